// Operators, assignments and variable reads with their fixed edge-case results.
#include "vm_fixture.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "vm/opcodes.h"

namespace {

using OpsTest = VmTest;

struct Case {
  const char* body;
  const char* expected;
};

TEST_F(OpsTest, BinaryAndUnaryOperators) {
  const Case cases[] = {
      {"PUSH_INT 7\n PUSH_INT 0\n DIV_INT", "int 70000"},
      {"PUSH_INT 300000\n PUSH_INT 0\n DIV_INT", "int -1294967296"},
      {"PUSH_INT 7\n PUSH_INT 0\n MOD_INT", "int 0"},
      {"PUSH_INT -7\n PUSH_INT 3\n MOD_INT", "int -1"},
      {"PUSH_INT -7\n PUSH_INT 2\n DIV_INT", "int -3"},
      {"PUSH_INT -2147483648\n PUSH_INT -1\n DIV_INT", "int -2147483648"},
      {"PUSH_INT -2147483648\n PUSH_INT -1\n MOD_INT", "int 0"},
      {"PUSH_INT 65536\n PUSH_INT 65536\n MUL_INT", "int 0"},
      {"PUSH_INT 2147483647\n PUSH_INT 1\n ADD_INT", "int -2147483648"},
      {"PUSH_INT -2147483648\n PUSH_INT 1\n SUB_INT", "int 2147483647"},
      {"PUSH_INT 1\n PUSH_INT 33\n SHL_INT", "int 2"},
      {"PUSH_INT -8\n PUSH_INT 1\n SHR_INT", "int -4"},
      {"PUSH_INT -8\n PUSH_INT 33\n SHR_INT", "int -4"},
      {"PUSH_INT 3\n PUSH_INT 3\n GE_INT", "int -1"},
      {"PUSH_INT 2\n PUSH_INT 3\n GE_INT", "int 0"},
      {"PUSH_INT 2\n PUSH_INT 3\n LT_INT", "int 1"},
      {"PUSH_INT 3\n PUSH_INT 3\n LE_INT", "int 1"},
      {"PUSH_INT 3\n PUSH_INT 2\n GT_INT", "int 1"},
      {"PUSH_INT 3\n PUSH_INT 2\n EQ_INT", "int 0"},
      {"PUSH_INT 3\n PUSH_INT 2\n NE_INT", "int 1"},
      {"PUSH_INT 12\n PUSH_INT 10\n XOR_INT", "int 6"},
      {"PUSH_INT 12\n PUSH_INT 10\n AND_INT", "int 8"},
      {"PUSH_INT 12\n PUSH_INT 10\n OR_INT", "int 14"},
      {"PUSH_INT 2\n PUSH_INT 3\n LAND_INT", "int 1"},
      {"PUSH_INT 2\n PUSH_INT 0\n LAND_INT", "int 0"},
      {"PUSH_INT 0\n PUSH_INT 0\n LOR_INT", "int 0"},
      {"PUSH_INT 0\n PUSH_INT -4\n LOR_INT", "int 1"},
      {"PUSH_FLOAT 1.5\n PUSH_FLOAT 0.0\n DIV_FLOAT", "float 150000"},
      {"PUSH_FLOAT 1.5\n PUSH_INT 2\n ADD_FLOAT", "float 3.5"},
      {"PUSH_INT 3\n PUSH_FLOAT 0.5\n MUL_FLOAT", "float 1.5"},
      {"PUSH_FLOAT 1.0\n PUSH_FLOAT 0.25\n SUB_FLOAT", "float 0.75"},
      {"PUSH_FLOAT 2.0\n PUSH_FLOAT 3.0\n LT_FLOAT", "int -1"},
      {"PUSH_FLOAT 3.0\n PUSH_FLOAT 3.0\n GE_FLOAT", "int -1"},
      {"PUSH_FLOAT 2.0\n PUSH_FLOAT 1.0\n GT_FLOAT", "int 1"},
      {"PUSH_FLOAT 2.0\n PUSH_FLOAT 2.0\n LE_FLOAT", "int 1"},
      {"PUSH_FLOAT 2.0\n PUSH_FLOAT 2.0\n EQ_FLOAT", "int 1"},
      {"PUSH_FLOAT 2.0\n PUSH_FLOAT 2.0\n NE_FLOAT", "int 0"},
      {"PUSH_STRING \"abc\"\n PUSH_STRING \"ABC\"\n EQ_STRING", "int 1"},
      {"PUSH_STRING \"ａｂ\"\n PUSH_STRING \"ＡＢ\"\n EQ_STRING", "int 1"},
      {"PUSH_STRING \"abc\"\n PUSH_STRING \"ABD\"\n LT_STRING", "int 1"},
      {"PUSH_STRING \"b\"\n PUSH_STRING \"A\"\n GE_STRING", "int 1"},
      {"PUSH_STRING \"b\"\n PUSH_STRING \"A\"\n GT_STRING", "int 1"},
      {"PUSH_STRING \"b\"\n PUSH_STRING \"B\"\n LE_STRING", "int 1"},
      {"PUSH_STRING \"b\"\n PUSH_STRING \"c\"\n NE_STRING", "int 1"},
      {"PUSH_STRING \"ab\"\n PUSH_STRING \"漢字\"\n ADD_STRING", "string \"ab漢字\""},
      {"PUSH_STRING \"\"\n PUSH_STRING \"\"\n ADD_STRING", "string \"\""},
      {"PUSH_VAR @a:int_array\n PUSH_VAR @a:int_array\n EQ_INT_ARRAY", "int 1"},
      {"PUSH_VAR @a:int_array\n PUSH_VAR @b:int_array\n EQ_INT_ARRAY", "int 0"},
      {"PUSH_VAR @a:string_array\n PUSH_VAR @b:string_array\n NE_STRING_ARRAY", "int 1"},
      {"PUSH_INT 0\n LNOT_INT", "int 1"},
      {"PUSH_INT 5\n LNOT_INT", "int 0"},
      {"PUSH_INT 0\n NOT_INT", "int -1"},
      {"PUSH_INT 5\n NEG_INT", "int -5"},
      {"PUSH_INT -2147483648\n NEG_INT", "int -2147483648"},
      {"PUSH_FLOAT 1.5\n NEG_FLOAT", "float -1.5"},
      {"PUSH_FLOAT 2.5\n LNOT_FLOAT", "float 2.5"},
      {"PUSH_INT 4\n PLUS_INT", "int 4"},
      {"PUSH_FLOAT 2.9\n TO_INT", "int 2"},
      {"PUSH_FLOAT -2.9\n TO_INT", "int -2"},
      {"PUSH_FLOAT 1e20\n TO_INT", "int -2147483648"},
      {"PUSH_INT 3\n TO_FLOAT", "float 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.body;
    EXPECT_TRUE(Reports().empty()) << c.body << ": " << (Reports().empty() ? "" : Reports()[0]);
    Fresh();
  }
}

// Each case sets @x (or the array @a) first; expected: the value left on the stack and
// the variable afterwards.
struct AssignCase {
  const char* body;
  const char* left;
  const char* variable;
};

TEST_F(OpsTest, AssignmentsLeaveTheirValues) {
  const AssignCase cases[] = {
      {"PUSH_FLOAT 2.9\n ASSIGN_INT @x:int", "int 2", "int 2"},
      {"PUSH_FLOAT -2.9\n ASSIGN_INT @x:int", "int -2", "int -2"},
      {"PUSH_INT 3\n ASSIGN_FLOAT @x:float", "float 3", "float 3"},
      {"PUSH_STRING \"s\"\n ASSIGN_STRING @x:string", "string \"s\"", "string \"s\""},
      {"PUSH_INT 7\n ASSIGN_INT_POP @x:int\n PUSH_INT 0\n DIV_ASSIGN_INT @x:int", "int 70000", "int 70000"},
      {"PUSH_INT 7\n ASSIGN_INT_POP @x:int\n PUSH_INT 0\n MOD_ASSIGN_INT @x:int", "int 0", "int 7"},
      {"PUSH_INT 7\n ASSIGN_INT_POP @x:int\n PUSH_INT 3\n MOD_ASSIGN_INT @x:int", "int 1", "int 1"},
      {"PUSH_INT 5\n ASSIGN_INT_POP @x:int\n PUSH_INT 5\n ADD_ASSIGN_INT @x:int", "int 10", "int 10"},
      {"PUSH_INT 5\n ASSIGN_INT_POP @x:int\n PUSH_INT 7\n SUB_ASSIGN_INT @x:int", "int -2", "int -2"},
      {"PUSH_INT 5\n ASSIGN_INT_POP @x:int\n PUSH_INT 3\n MUL_ASSIGN_INT @x:int", "int 15", "int 15"},
      {"PUSH_INT 1\n ASSIGN_INT_POP @x:int\n PUSH_INT 33\n SHL_ASSIGN_INT @x:int", "int 2", "int 2"},
      {"PUSH_INT -8\n ASSIGN_INT_POP @x:int\n PUSH_INT 1\n SHR_ASSIGN_INT @x:int", "int -4", "int -4"},
      {"PUSH_INT 12\n ASSIGN_INT_POP @x:int\n PUSH_INT 10\n AND_ASSIGN_INT @x:int", "int 8", "int 8"},
      {"PUSH_INT 12\n ASSIGN_INT_POP @x:int\n PUSH_INT 10\n XOR_ASSIGN_INT @x:int", "int 6", "int 6"},
      {"PUSH_INT 12\n ASSIGN_INT_POP @x:int\n PUSH_INT 10\n OR_ASSIGN_INT @x:int", "int 14", "int 14"},
      {"PUSH_INT -2147483648\n ASSIGN_INT_POP @x:int\n PUSH_INT -1\n DIV_ASSIGN_INT @x:int", "int -2147483648",
       "int -2147483648"},
      {"PUSH_FLOAT 1.5\n ASSIGN_FLOAT_POP @x:float\n PUSH_FLOAT 0.0\n DIV_ASSIGN_FLOAT @x:float", "float 150000",
       "float 150000"},
      {"PUSH_FLOAT 1.5\n ASSIGN_FLOAT_POP @x:float\n PUSH_INT 2\n ADD_ASSIGN_FLOAT @x:float", "float 3.5",
       "float 3.5"},
      {"PUSH_FLOAT 1.5\n ASSIGN_FLOAT_POP @x:float\n PUSH_FLOAT 2.0\n MUL_ASSIGN_FLOAT @x:float", "float 3",
       "float 3"},
      {"PUSH_STRING \"a\"\n ASSIGN_STRING_POP @x:string\n PUSH_STRING \"b\"\n ADD_ASSIGN_STRING @x:string",
       "string \"ab\"", "string \"ab\""},
      {"PUSH_INT 5\n ADD_ASSIGN_INT @x:int", "int 5", "int 5"},  // created on first use
      // Element forms: the keeping form leaves the operand, except the product and the
      // string concatenation.
      {"PUSH_INT 3\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 5\n PUSH_INT 0\n ELEM_ADD_ASSIGN_INT @a:int[1]",
       "int 5", "int_array 1x1x1 [8]"},
      {"PUSH_INT 3\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 5\n PUSH_INT 0\n ELEM_MUL_ASSIGN_INT @a:int[1]",
       "int 15", "int_array 1x1x1 [15]"},
      {"PUSH_INT 3\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 0\n PUSH_INT 0\n ELEM_DIV_ASSIGN_INT @a:int[1]",
       "int 0", "int_array 1x1x1 [30000]"},
      {"PUSH_INT 3\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 0\n PUSH_INT 0\n ELEM_MOD_ASSIGN_INT @a:int[1]",
       "int 0", "int_array 1x1x1 [0]"},
      {"PUSH_INT 1\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 33\n PUSH_INT 0\n ELEM_SHL_ASSIGN_INT @a:int[1]",
       "int 33", "int_array 1x1x1 [2]"},
      {"PUSH_FLOAT 1.5\n PUSH_INT 0\n ELEM_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_FLOAT 0.0\n PUSH_INT 0\n "
       "ELEM_DIV_ASSIGN_FLOAT @a:float[1]",
       "float 0", "float_array 1x1x1 [15000]"},
      {"PUSH_FLOAT 1.5\n PUSH_INT 0\n ELEM_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_FLOAT 2.0\n PUSH_INT 0\n "
       "ELEM_MUL_ASSIGN_FLOAT @a:float[1]",
       "float 2", "float_array 1x1x1 [3]"},
      {"PUSH_STRING \"x\"\n PUSH_INT 0\n ELEM_ASSIGN_STRING_POP @a:string[1]\n PUSH_STRING \"y\"\n PUSH_INT 0\n "
       "ELEM_ADD_ASSIGN_STRING @a:string[1]",
       "string \"xy\"", "string_array 1x1x1 [\"xy\"]"},
      {"PUSH_STRING \"x\"\n PUSH_INT 7\n ELEM_ASSIGN_STRING @a:string[1]", "string \"x\"",
       "string_array 1x1x1 [\"x\"]"},
  };
  for (const AssignCase& c : cases) {
    std::string left = Eval(c.body);
    EXPECT_EQ(left, c.left) << c.body;
    std::string var = std::string(c.body).find("@a:") != std::string::npos ? Global("@a") : Global("@x");
    EXPECT_EQ(var, c.variable) << c.body;
    if (std::string(c.body).find("@a:") == std::string::npos) {
      EXPECT_TRUE(Reports().empty()) << c.body;
    }
    Fresh();
  }
}

struct IncCase {
  const char* read;
  const char* pushed;
  const char* after;
};

TEST_F(OpsTest, IncrementModesAndModifiers) {
  const IncCase cases[] = {
      {"PUSH_VAR @x:int post++", "int 5", "int 6"},  {"PUSH_VAR @x:int pre++", "int 6", "int 6"},
      {"PUSH_VAR @x:int post--", "int 5", "int 4"},  {"PUSH_VAR @x:int pre-- neg", "int -4", "int 4"},
      {"PUSH_VAR @x:int post++ lnot", "int 0", "int 6"}, {"PUSH_VAR @x:int bnot", "int -6", "int 5"},
      {"PUSH_VAR @x:int neg", "int -5", "int 5"},    {"PUSH_VAR @x:int pre++ lnot", "int 0", "int 6"},
  };
  for (const IncCase& c : cases) {
    EXPECT_EQ(Eval(std::string("PUSH_INT 5\n ASSIGN_INT_POP @x:int\n ") + c.read), c.pushed) << c.read;
    EXPECT_EQ(Global("@x"), c.after) << c.read;
    Fresh();
  }
  const IncCase floats[] = {
      {"PUSH_VAR @f:float pre++", "float 2.5", "float 2.5"},
      {"PUSH_VAR @f:float post--", "float 1.5", "float 0.5"},
      {"PUSH_VAR @f:float neg", "float -1.5", "float 1.5"},
      {"PUSH_VAR @f:float post++ bnot", "float 1.5", "float 2.5"},  // only negate applies
  };
  for (const IncCase& c : floats) {
    EXPECT_EQ(Eval(std::string("PUSH_FLOAT 1.5\n ASSIGN_FLOAT_POP @f:float\n ") + c.read), c.pushed) << c.read;
    EXPECT_EQ(Global("@f"), c.after) << c.read;
    Fresh();
  }
  // On an element, in place.
  EXPECT_EQ(Eval("PUSH_INT 5\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 0\n PUSH_ELEM @a:int[1] post++ neg"),
            "int -5");
  EXPECT_EQ(Global("@a"), "int_array 1x1x1 [6]");
  // On a local.
  Fresh();
  EXPECT_EQ(Eval("ALLOC_LOCALS int\n PUSH_INT 5\n ASSIGN_INT_POP _i:int/0\n PUSH_VAR _i:int/0 pre--\n POP\n PUSH_VAR _i:int/0"),
            "int 4");
}

TEST_F(OpsTest, ReadingAVariableOfAnotherTypeIsReportedAndSafe) {
  // A string read of an int variable reports the mismatch and yields the default.
  EXPECT_EQ(Eval("PUSH_INT 4\n ASSIGN_INT_POP @x:int\n PUSH_VAR @x:string"), "string \"\"");
  EXPECT_TRUE(Reported("発見した変数のタイプが違うエラー"));
  // A float read accepts an int: its value, without a report.
  Reports().clear();
  EXPECT_EQ(Eval("PUSH_INT 4\n ASSIGN_INT_POP @y:int\n PUSH_VAR @y:float"), "float 4");
  EXPECT_TRUE(Reports().empty());
  // A missing array is reported and made 1 x 1 x 1.
  EXPECT_EQ(Eval("PUSH_INT 9\n PUSH_ELEM @nope:int[1]"), "int 0");
  EXPECT_TRUE(Reported("Array : イニシャライズされていない配列を参照しました"));
  EXPECT_EQ(Global("@nope"), "int_array 1x1x1 [0]");
}

TEST_F(OpsTest, ConditionalJumpsFollowTruth) {
  const Case cases[] = {
      {"PUSH_STRING \"\"", "int 0"},   {"PUSH_STRING \"0\"", "int 1"}, {"PUSH_FLOAT 0.0", "int 0"},
      {"PUSH_FLOAT -0.5", "int 1"},    {"PUSH_INT 0", "int 0"},        {"PUSH_INT -1", "int 1"},
      {"PUSH_VAR @arr:int_array", "int 1"},
  };
  for (const Case& c : cases) {
    std::string body = std::string(c.body) +
                       "\n JUMP_IF_TRUE yes\n PUSH_INT 0\n JUMP out\nyes:\n PUSH_INT 1\nout:";
    EXPECT_EQ(Eval(body), c.expected) << c.body;
    Fresh();
  }
}

}  // namespace

namespace {

// Every assignment opcode of the table: the keeping form leaves one value, the popping
// form none, and nothing leaks either way.
TEST_F(OpsTest, EveryAssignmentLeavesTheStackAsItsFormSays) {
  const char* values[6] = {"PUSH_INT 3", "PUSH_FLOAT 1.5", "PUSH_STRING \"s\"", "PUSH_VAR @ia:int_array",
                           "PUSH_VAR @fa:float_array", "PUSH_VAR @sa:string_array"};
  const char* types[6] = {"int", "float", "string", "int_array", "float_array", "string_array"};
  int checked = 0;
  for (size_t k = 0; k < OpCount(); ++k) {
    const OpInfo& op = OpAt(k);
    if (op.code < OP_ASSIGN || op.code >= 0x800) continue;
    int rel = op.code - OP_ASSIGN;
    int band = rel / OP_ASSIGN_POP_DELTA, type = op.code & 7;
    bool pop = band == 1 || band == 3, element = band >= 2;
    std::string body = std::string(values[type]) + "\n";
    if (element) body += " PUSH_INT 0\n " + std::string(op.name) + " @e:" + types[type] + "[1]\n";
    else body += " " + std::string(op.name) + " @v:" + types[type] + "\n";
    body += " PUSH_INT 0\n CALL_BUILTIN_DISCARD t_capture 1";
    Run(Main(body));
    ASSERT_EQ(gCapturedHeights.size(), 1u) << op.name;
    EXPECT_EQ(gCapturedHeights[0], pop ? 1 : 2) << op.name;
    ++checked;
    Fresh();
  }
  EXPECT_EQ(checked, 42 + 36);
}

TEST_F(OpsTest, MoreElementForms) {
  const Case cases[] = {
      {"PUSH_INT 12\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 10\n PUSH_INT 0\n ELEM_AND_ASSIGN_INT_POP @a:int[1]\n"
       " PUSH_INT 0\n PUSH_ELEM @a:int[1]",
       "int 8"},
      {"PUSH_INT 12\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 10\n PUSH_INT 0\n ELEM_XOR_ASSIGN_INT_POP @a:int[1]\n"
       " PUSH_INT 0\n PUSH_ELEM @a:int[1]",
       "int 6"},
      {"PUSH_INT 12\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 10\n PUSH_INT 0\n ELEM_OR_ASSIGN_INT_POP @a:int[1]\n"
       " PUSH_INT 0\n PUSH_ELEM @a:int[1]",
       "int 14"},
      {"PUSH_INT -8\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 33\n PUSH_INT 0\n ELEM_SHR_ASSIGN_INT_POP @a:int[1]\n"
       " PUSH_INT 0\n PUSH_ELEM @a:int[1]",
       "int -4"},
      {"PUSH_INT 3\n PUSH_INT 0\n ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 10\n PUSH_INT 0\n ELEM_SUB_ASSIGN_INT_POP @a:int[1]\n"
       " PUSH_INT 0\n PUSH_ELEM @a:int[1]",
       "int -7"},
      // The float element forms take the operand's bits as a float, without converting.
      {"PUSH_FLOAT 1.5\n PUSH_INT 0\n ELEM_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_FLOAT 0.25\n PUSH_INT 0\n "
       "ELEM_SUB_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_INT 0\n PUSH_ELEM @a:float[1]",
       "float 1.25"},
      {"PUSH_FLOAT 1.5\n PUSH_INT 0\n ELEM_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_INT 1\n PUSH_INT 0\n "
       "ELEM_ADD_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_INT 0\n PUSH_ELEM @a:float[1]",
       "float 1.5"},
      {"PUSH_INT 7\n PUSH_INT 0\n ELEM_ASSIGN_FLOAT_POP @a:float[1]\n PUSH_INT 0\n PUSH_ELEM @a:int[1]", "int 7"},
      // Two and three indices address the innermost dimensions, wrapping each.
      {"PUSH_INT 5\n PUSH_INT 4\n PUSH_INT -1\n ELEM_ASSIGN_INT_POP @a:int[2]\n PUSH_INT 0\n PUSH_INT 0\n "
       "PUSH_ELEM @a:int[2]",
       "int 5"},
      // A string element assigned to an int array is refused (reported), nothing changes.
      {"PUSH_STRING \"x\"\n PUSH_INT 0\n ELEM_ASSIGN_STRING_POP @a:string[1]\n PUSH_INT 4\n PUSH_INT 0\n "
       "ELEM_ASSIGN_INT_POP @a:int[1]\n PUSH_INT 0\n PUSH_ELEM @a:string[1]",
       "string \"x\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.body), c.expected) << c.body;
    Fresh();
  }
}

}  // namespace

namespace {

using FusedStepsTest = VmTest;

// The loop test (a variable, a constant, an int comparison, a conditional jump) and
// the constant assignment are run as single steps: every comparison and both jumps,
// over a local and a global, give the branch and the values of the plain instructions.
TEST_F(FusedStepsTest, LoopTestAndConstantAssignmentKeepTheirResults) {
  const char* cmps[] = {"LT_INT", "LE_INT", "GT_INT", "GE_INT", "EQ_INT", "NE_INT"};
  auto truth = [](int k, int32_t x, int32_t y) {
    return k == 0 ? x < y : k == 1 ? x <= y : k == 2 ? x > y : k == 3 ? x >= y : k == 4 ? x == y : x != y;
  };
  const std::pair<int32_t, int32_t> values[] = {{3, 5}, {5, 5}, {7, 5}, {-2147483647 - 1, 2147483647}};
  for (const char* var : {"_v:int/0", "@v:int"})
    for (int k = 0; k < 6; ++k)
      for (bool ifTrue : {false, true})
        for (auto [x, y] : values) {
          SCOPED_TRACE(std::string(var) + " " + cmps[k] + (ifTrue ? " if true " : " if false ") + std::to_string(x) +
                       " " + std::to_string(y));
          SetUp();
          const std::string v = var;
          Run(Main(" ALLOC_LOCALS int\n PUSH_INT " + std::to_string(x) + "\n ASSIGN_INT_POP " + v + "\n PUSH_VAR " + v +
                   "\n PUSH_INT " + std::to_string(y) + "\n " + cmps[k] + "\n " +
                   (ifTrue ? "JUMP_IF_TRUE" : "JUMP_IF_FALSE") +
                   " taken\n PUSH_INT 0\n ASSIGN_INT_POP @r:int\n JUMP done\ntaken:\n PUSH_INT 1\n ASSIGN_INT_POP @r:int\n"
                   "done:\n PUSH_INT 5\n ADD_ASSIGN_INT_POP " + v + "\n PUSH_INT 2\n SUB_ASSIGN_INT_POP " + v +
                   "\n PUSH_VAR " + v + "\n ASSIGN_INT_POP @out:int"));
          const bool jumped = truth(k, x, y) == ifTrue;
          EXPECT_EQ(Global("@r"), jumped ? "int 1" : "int 0");
          EXPECT_EQ(Global("@out"), "int " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(x) + 3u)));
          TearDown();
        }
  SetUp();
  // GE yields -1 for true, which the jump and a later read both see.
  EXPECT_EQ(Eval(" PUSH_INT 4\n ASSIGN_INT_POP @g:int\n PUSH_VAR @g:int\n PUSH_INT 4\n GE_INT\n JUMP_IF_FALSE no\n"
                 " PUSH_INT 9\n ASSIGN_INT_POP @g:int\nno:\n PUSH_VAR @g:int"),
            "int 9");
}

// t_fill paints the slots above the top with a pattern; t_stack keeps the raw bytes of
// the stack from slot 0 to 16 slots above the top, less the addresses of strings and
// arrays, which differ from run to run.
std::vector<unsigned char> gStackBytes;
int32_t FillAboveTop(int32_t) {
  std::memset(&gCurrentThread->stack[gCurrentFrame->sp], 0xA5, 16 * sizeof(ScriptValue));
  PushInt(0);
  return BUILTIN_DONE;
}
int32_t KeepStack(int32_t) {
  std::vector<ScriptValue> slots(gCurrentThread->stack, gCurrentThread->stack + gCurrentFrame->sp + 16);
  for (ScriptValue& v : slots)
    if (IsObjectType(v.type)) v.ptr = nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(slots.data());
  gStackBytes.assign(p, p + slots.size() * sizeof(ScriptValue));
  PushInt(0);
  return BUILTIN_DONE;
}
const BuiltinEntry kStackBuiltins[] = {
    {0x7E570010, "t_fill", FillAboveTop, nullptr},
    {0x7E570011, "t_stack", KeepStack, nullptr},
};

// Each loop runs as written, where the fused steps hand over to one another, and again
// with a CLEAR_KEY_JUMPS between every two instructions (no key jump is set, so it does
// nothing, and the interpreter never runs it fast or steps over it), which keeps each
// instruction apart. Both must leave the same variables, reports and stack bytes, stale
// slots above the top included: the shapes the fused steps take and the neighbours
// they must leave alone.
TEST_F(FusedStepsTest, FusedLoopsLeaveWhatTheSeparateInstructionsLeave) {
  const char* loops[] = {
      // while (i < 5) i += 1, over a local: the shape of the counting benchmark.
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0\nPUSH_INT 5\nLT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 1\nADD_ASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      // Over a global whose cache word is wrong at first, overshooting the bound.
      "PUSH_INT 0\nASSIGN_INT_POP @i:int/7\nloop:\nPUSH_VAR @i:int/7\nPUSH_INT 10\nLT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 3\nADD_ASSIGN_INT_POP @i:int/7\nJUMP loop\ndone:",
      // Counting down, and GE whose true is -1.
      "PUSH_INT 9\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0\nPUSH_INT 0\nGT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 4\nSUB_ASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      "PUSH_INT 2\nASSIGN_INT_POP @i:int\nloop:\nPUSH_VAR @i:int\nPUSH_INT -3\nGE_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 1\nSUB_ASSIGN_INT_POP @i:int\nJUMP loop\ndone:",
      // A test at the bottom that jumps back when true; LE and NE.
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_INT 2\nADD_ASSIGN_INT_POP _i:int/0\nPUSH_VAR _i:int/0\n"
      "PUSH_INT 9\nLE_INT\nJUMP_IF_TRUE loop",
      "PUSH_INT 0\nASSIGN_INT_POP @i:int\nloop:\nPUSH_INT 1\nADD_ASSIGN_INT_POP @i:int\nPUSH_VAR @i:int\n"
      "PUSH_INT 4\nNE_INT\nJUMP_IF_TRUE loop",
      // EQ leaving by a true jump, and the plain constant assignment.
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0\nPUSH_INT 3\nEQ_INT\nJUMP_IF_TRUE done\n"
      "PUSH_INT 3\nASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      // The sum wraps past the largest int and ends the loop.
      "PUSH_INT 2147483645\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0\nPUSH_INT 0\nGT_INT\n"
      "JUMP_IF_FALSE done\nPUSH_INT 1\nADD_ASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      // Neighbours that are not the usual ones: a jump onto a read with an increment, onto
      // a float test, onto a string test and onto a constant; a loop test that falls onto a
      // constant feeding an addition; a loop test over a variable that holds a string.
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0 post++\nPUSH_INT 5\nLT_INT\n"
      "JUMP_IF_FALSE done\nJUMP loop\ndone:",
      "PUSH_FLOAT 0\nASSIGN_FLOAT_POP @f:float\nloop:\nPUSH_VAR @f:float\nPUSH_FLOAT 2\nLT_FLOAT\nJUMP_IF_FALSE done\n"
      "PUSH_FLOAT 0.5\nADD_ASSIGN_FLOAT_POP @f:float\nJUMP loop\ndone:",
      "PUSH_STRING \"\"\nASSIGN_STRING_POP @s:string\nloop:\nPUSH_VAR @s:string\nPUSH_STRING \"aaa\"\nNE_STRING\n"
      "JUMP_IF_FALSE done\nPUSH_STRING \"a\"\nADD_ASSIGN_STRING_POP @s:string\nJUMP loop\ndone:",
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_INT 7\nPUSH_VAR _i:int/0\nGT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 2\nADD_ASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      "PUSH_INT 0\nASSIGN_INT_POP _i:int/0\nloop:\nPUSH_VAR _i:int/0\nPUSH_INT 3\nLT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 1\nPUSH_VAR _i:int/0\nADD_INT\nASSIGN_INT_POP _i:int/0\nJUMP loop\ndone:",
      "PUSH_STRING \"x\"\nASSIGN_STRING_POP @i:string\nPUSH_VAR @i:int\nPUSH_INT 1\nLT_INT\nJUMP_IF_FALSE done\n"
      "PUSH_INT 5\nADD_ASSIGN_INT_POP @i:int\ndone:",
      // Constant assignments in a row, the last one's constant left above the top, then a
      // jump onto something else than a loop test.
      "PUSH_INT 5\nASSIGN_INT_POP _i:int/0\nPUSH_INT 6\nADD_ASSIGN_INT_POP _i:int/0\nPUSH_INT 1\n"
      "SUB_ASSIGN_INT_POP _i:int/0\nJUMP end\nend:",
      // A local read from above the top and a constant assigned to slot 0 are refused.
      "PUSH_VAR _i:int/40\nPUSH_INT 1\nLT_INT\nJUMP_IF_FALSE done\ndone:",
      "PUSH_INT 4\nADD_ASSIGN_INT_POP _z:int/-1",
  };
  RegisterBuiltinTable(kStackBuiltins, sizeof kStackBuiltins / sizeof kStackBuiltins[0]);
  struct Outcome {
    std::vector<unsigned char> stack;
    std::vector<std::string> reports, vars;
  };
  auto run = [&](const std::string& loop, bool apart) {
    std::string body = " ALLOC_LOCALS int int\n CALL_BUILTIN_DISCARD t_fill 0\n";
    std::istringstream in(loop);
    for (std::string l; std::getline(in, l);) {
      if (apart && l.back() != ':') body += " CLEAR_KEY_JUMPS\n";
      body += " " + l + "\n";
    }
    gStackBytes.clear();
    Run(Main(body + " CALL_BUILTIN_DISCARD t_stack 0"));
    Outcome o{gStackBytes, Reports(), {}};
    for (const char* v : {"@i", "@f", "@s"}) o.vars.push_back(Global(v));
    Fresh();
    RegisterBuiltinTable(kStackBuiltins, sizeof kStackBuiltins / sizeof kStackBuiltins[0]);
    return o;
  };
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    Outcome fused = run(loop, false), apart = run(loop, true);
    EXPECT_EQ(fused.vars, apart.vars);
    EXPECT_EQ(fused.reports, apart.reports);
    EXPECT_EQ(fused.stack.size(), apart.stack.size());
    EXPECT_TRUE(fused.stack == apart.stack) << "the stack bytes differ";
  }
}

// The lines of the debugger's hook, and a built-in that replaces the read-mark record
// of START.VLO while its code runs, as a reload with another line count does.
std::vector<int32_t> gHookLines;
int32_t ReplaceStartMarks(int32_t) {
  FreeReadMark(FindReadMark("START.VLO"));
  FindObjectByName("start")->readMark = CreateReadMark("START.VLO", 4);
  PushInt(0);
  return BUILTIN_DONE;
}
const BuiltinEntry kLineBuiltins[] = {{0x7E570012, "t_remark", ReplaceStartMarks, nullptr}};

// Counting loops with a LINE before each statement, where compiled scripts put them: the
// backward jump and the loop test hand over past them. After each loop an unbound
// built-in is reported with the frames' lines; the read marks of START.VLO and the read
// flag show the read-mark step of every LINE; and with a debugger attached (its hook set)
// every line reaches it in order and leaves the same lines, marks and flag.
TEST_F(FusedStepsTest, LinesBetweenFusedStepsAreRecordedAndMarked) {
  // i = 0; while (i < bound) i += 1; with the loop test's line (testLine, 0 = none) at
  // the top of the loop and the body's at bodyLine; extra goes into the body.
  auto loop = [](int testLine, int bodyLine, int bound, const std::string& extra = "") {
    std::string s = " ALLOC_LOCALS int\n LINE 1\n PUSH_INT 0\n ASSIGN_INT_POP _i:int/0\nloop:\n";
    if (testLine) s += " LINE " + std::to_string(testLine) + "\n";
    s += " PUSH_VAR _i:int/0\n PUSH_INT " + std::to_string(bound) + "\n LT_INT\n JUMP_IF_FALSE done\n LINE " +
         std::to_string(bodyLine) + "\n" + extra + " PUSH_INT 1\n ADD_ASSIGN_INT_POP _i:int/0\n JUMP loop\ndone:\n" +
         " CALL_BUILTIN_DISCARD {DEADBEEF} 0\n RETURN\n";
    return s;
  };
  const std::string main = ".function $main\n.entry $main\n";
  const std::string called = ".function $main\n.entry $main\n CALL_DISCARD $f 0\n RETURN\n.function $f\n";
  struct Case {
    const char* name;
    std::string source;
    int32_t thread;       // the thread that runs $main (0: the main thread)
    const char* filter;   // the read filter
    int32_t readBefore;   // gLineRead before the run
    const char* at;       // the report's position
    int32_t marks;        // the first byte of START.VLO's read marks, -1 for none
    int32_t read;         // gLineRead after the run
    std::vector<int32_t> lines;
  };
  const std::vector<int32_t> threeTurns = {1, 2, 3, 2, 3, 2, 3, 2};
  const Case cases[] = {
      {"main thread", main + loop(2, 3, 3), 0, "", 0, "START.VLO(2)", 0x0E, 1, threeTurns},
      {"no turn: the test's line is new", main + loop(2, 3, 0), 0, "", 1, "START.VLO(2)", 0x06, 0, {1, 2}},
      {"body line last", main + loop(0, 3, 3), 0, "", 0, "START.VLO(3)", 0x0A, 1, {1, 3, 3, 3}},
      {"other thread: no marks, flag kept", ".function $idle\n.entry $idle\n RETURN\n.function $main\n" + loop(2, 3, 3),
       4, "", 1, "START.VLO(2)", 0x00, 1, threeTurns},
      {"read filter", main + loop(2, 3, 0), 0, "A.VLO START.VLO", 0, "START.VLO(2)", 0x06, 1, {1, 2}},
      {"no read marks, frame 0", ".lines 0\n" + main + loop(2, 3, 3), 0, "", 1, "START.VLO(2)", -1, 0, threeTurns},
      {"no read marks, a called frame", ".lines 0\n" + called + loop(2, 3, 3), 0, "", 1, "START.VLO(0).START.VLO(2)",
       -1, 1, threeTurns},
      {"lines past the bitmap", ".lines 2\n" + main + loop(200, 201, 3), 0, "", 1, "START.VLO(200)", 0x02, 0,
       {1, 200, 201, 200, 201, 200, 201, 200}},
      {"negative lines", main + loop(-3, -2, 3), 0, "", 1, "START.VLO(-3)", 0x02, 0, {1, -3, -2, -3, -2, -3, -2, -3}},
      // Every body turn replaces the record; the last loop test marks the new one.
      {"record replaced", main + loop(2, 3, 3, " CALL_BUILTIN_DISCARD t_remark 0\n"), 0, "", 1, "START.VLO(2)", 0x04,
       0, threeTurns},
  };
  for (const Case& c : cases)
    for (bool debugger : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (debugger ? ", debugger" : ""));
      Fresh();
      RegisterBuiltinTable(kLineBuiltins, 1);
      VmHooks hooks;
      if (debugger) hooks.debuggerLineHook = [](int32_t line) { gHookLines.push_back(line); };
      SetVmHooks(hooks);
      gHookLines.clear();
      std::snprintf(gReadFilter, sizeof gReadFilter, "%s", c.filter);
      std::string error;
      ASSERT_NE(vlasm::AssembleAndInstall("start", c.source, &error), nullptr) << error;
      StartScriptObject("start");
      if (c.thread) NewScriptThread(c.thread)->frames[0].pc = FindFunction(vlasm::FunctionNameHash("$main"));
      gLineRead = c.readBefore;
      RunThreadsHeadless(10);
      EXPECT_EQ(Reports(), std::vector<std::string>{std::string(c.at) + " : 組み込み関数[DEADBEEF]は定義されていません"});
      ReadMark* m = FindReadMark("START.VLO");
      EXPECT_EQ(m ? m->bits[0] : -1, c.marks);
      EXPECT_EQ(gLineRead, c.read);
      if (debugger) EXPECT_EQ(gHookLines, c.lines);
      gReadFilter[0] = '\0';
    }
  SetVmHooks(VmHooks{});
}

}  // namespace
