// The instruction set: calls and frames, locals and arguments, jumps, switch, key and
// exit jumps, and malformed code that must end its thread without harm.
#include "vm_fixture.h"

namespace {

// frames[depth - 1] is the frame that called the running function, so this may only be called from
// a function that was itself called by another. It still pushes one result, as the calling
// convention expects, and the discarding call drops it.
int32_t ZeroCallerPc(int32_t) {
  gCurrentThread->frames[gCurrentThread->depth - 1].pc = 0;
  PushInt(0);
  return BUILTIN_DONE;
}
// The registry keeps pointers to the entries, so the table must live as long as the program.
const BuiltinEntry kInterpBuiltins[] = {{0x7E570010, "t_zero_caller", ZeroCallerPc, nullptr}};

class InterpTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // Registering a hash again returns false and keeps the first binding, so the result is not
    // checked here.
    RegisterBuiltinTable(kInterpBuiltins, 1);
  }
};

// Slots below zero are arguments: -1 is the argument count, -2 the last argument pushed and -3 the
// one before it. With 20 and 10 pushed, _a is 10 and _b is 20, so the local in slot 0 becomes -10
// and the result is 2 * 1000 - 10 = 1990.
const char kCallProgram[] = R"(
.function $main
.entry $main
  PUSH_INT 20
  PUSH_INT 10
  CALL $sub 2
  ASSIGN_INT_POP @r:int
  RETURN
.function $sub
  CHECK_ARGS int int
  ALLOC_LOCALS int
  PUSH_VAR _a:int/-2
  PUSH_VAR _b:int/-3
  SUB_INT
  ASSIGN_INT_POP _l:int/0
  PUSH_VAR _n:int/-1
  PUSH_INT 1000
  MUL_INT
  PUSH_VAR _l:int/0
  ADD_INT
  RETURN
)";

TEST_F(InterpTest, CallPassesArgumentsAndReturnsTheResult) {
  HeadlessRunResult r = Run(kCallProgram);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(Global("@r"), "int 1990");  // argc 2, 10 - 20
  EXPECT_TRUE(Reports().empty());
  // The call patched its address cache; a second run uses it even when the function
  // table no longer names the function.
  ScriptObject* o = FindObjectByName("start");
  uint32_t cached;
  // Two PUSH_INT take 6 bytes each, then come 2 bytes of opcode and 4 of operand before the cached
  // address. memcpy is used because that offset, 18, need not be aligned for a uint32_t.
  std::memcpy(&cached, o->code + 12 + 2 + 4, 4);
  EXPECT_EQ(cached, o->base + o->functions[1].codeOffset);
  // Function 1 is $sub. Without its hash it can no longer be found by name, which leaves only the
  // cached address.
  o->functions[1].nameHash = 0;
  NewScriptThread(0);
  SelectScriptThread(FindThreadById(0));
  // The new thread is placed at the entry point by hand, since starting the object from its source
  // again would also replace the patched code.
  gCurrentFrame->pc = ObjectEntryAddress(o);
  RunThreadsHeadless(100);
  EXPECT_EQ(Global("@r"), "int 1990");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(InterpTest, CheckArgsReportsShortageAndMismatch) {
  std::string oneArg = kCallProgram;
  oneArg.replace(oneArg.find("  PUSH_INT 20\n"), 14, "");
  oneArg.replace(oneArg.find("CALL $sub 2"), 11, "CALL $sub 1");
  Run(oneArg);
  EXPECT_TRUE(Reported("関数のパラメータが不足しています。"));
  // CHECK_ARGS corrects the count to 2 before the body runs, so the result is 2 * 1000 + (0 - 0).
  EXPECT_EQ(Global("@r"), "int 2000");  // two default arguments, argc 2

  Fresh();
  std::string wrongType = kCallProgram;
  wrongType.replace(wrongType.find("PUSH_INT 10"), 11, "PUSH_STRING \"x\"");
  Run(wrongType);
  // Parameters are counted from the top of the stack: the replaced value was pushed last and is
  // reported as number 1.
  EXPECT_TRUE(Reported("関数のパラメータが(2個中、1番目)間違っています。"));
}

TEST_F(InterpTest, ReturnPassesThroughFramesWhosePcIsZero) {
  const char* program = R"(
.function $main
.entry $main
  CALL $a 0
  ASSIGN_INT_POP @r:int
  RETURN
.function $a
  %s
  CALL $b 0
  PUSH_INT 99
  RETURN
resume:
  PUSH_INT 5
  RETURN
.function $b
  CALL_BUILTIN_DISCARD t_zero_caller 0
  PUSH_INT 7
  RETURN
)";
  char text[512];
  // The program doubles as the format string, so it must hold no '%' other than the one %s.
  std::snprintf(text, sizeof text, program, "");
  Run(text);
  // The 99 in $a is never pushed, because a frame whose pc is 0 has no place to continue and the
  // return goes on to $main.
  EXPECT_EQ(Global("@r"), "int 7");  // $a returned at once with $b's result
  Fresh();
  std::snprintf(text, sizeof text, program, "SET_RESUME_JUMP resume");
  Run(text);
  EXPECT_EQ(Global("@r"), "int 5");  // $a continued at its resume code
}

TEST_F(InterpTest, JumpTableTakesTheLastEntryOutOfRange) {
  struct Case {
    // The table has three entries, and the last one also serves as the default: 2 selects it
    // directly, while -1, 3 and 99 fall back to it.
    int k;
    const char* expected;
  } cases[] = {{0, "int 10"}, {1, "int 11"}, {2, "int 12"}, {-1, "int 12"}, {3, "int 12"}, {99, "int 12"}};
  for (const Case& c : cases) {
    std::string body = "PUSH_INT " + std::to_string(c.k) +
                       "\n JUMP_TABLE e0 e1 e2\ne0:\n PUSH_INT 10\n JUMP out\ne1:\n PUSH_INT 11\n JUMP out\n"
                       "e2:\n PUSH_INT 12\nout:";
    EXPECT_EQ(Eval(body), c.expected) << c.k;
    Fresh();
  }
}

TEST_F(InterpTest, SwitchComparesWithTheSelector) {
  struct Case {
    const char* selector;
    // The pushed value is the left side of the comparison and the selector the right: 4 matches
    // CASE_GT against a selector of 3. Strings are compared without regard to case.
    const char* top;
    const char* op;
    bool match;
  } cases[] = {
      {"PUSH_INT 3", "PUSH_INT 3", "CASE_EQ", true},      {"PUSH_INT 3", "PUSH_INT 4", "CASE_EQ", false},
      {"PUSH_INT 3", "PUSH_INT 4", "CASE_GT", true},      {"PUSH_INT 3", "PUSH_INT -4", "CASE_GT", false},
      {"PUSH_INT 3", "PUSH_INT 2", "CASE_LT", true},      {"PUSH_INT 3", "PUSH_INT 3", "CASE_LE", true},
      {"PUSH_INT 3", "PUSH_INT 3", "CASE_GE", true},      {"PUSH_INT 3", "PUSH_INT 2", "CASE_GE", false},
      {"PUSH_FLOAT 1.5", "PUSH_FLOAT 2.5", "CASE_GT", true},
      {"PUSH_STRING \"Abc\"", "PUSH_STRING \"aBC\"", "CASE_EQ", true},
      {"PUSH_STRING \"Abc\"", "PUSH_STRING \"abd\"", "CASE_EQ", false},
  };
  for (const Case& c : cases) {
    // A case instruction jumps to its label when the comparison fails, so the code right after it
    // is the matching branch and leaves 1.
    std::string body = std::string(c.selector) + "\n SWITCH l\nl:\n " + c.top + "\n " + c.op +
                       " no\n PUSH_INT 1\n JUMP out\nno:\n PUSH_INT 0\nout:";
    EXPECT_EQ(Eval(body), c.match ? "int 1" : "int 0") << c.selector << " " << c.top << " " << c.op;
    Fresh();
  }
}

int32_t gDecideAtPass = 0;
int32_t gPass = 0;
// Unlike a real key, the press is not used up: every query for the decide key during the chosen
// pass gets the same nonzero time.
int32_t TakeKeyPress(int32_t key) {
  if (key == LKEY_DECIDE && gPass == gDecideAtPass) return 1234;
  return 0;
}
void CountPass() { ++gPass; }

TEST_F(InterpTest, KeyJumpsAreTakenForwardOnly) {
  VmHooks hooks;
  hooks.snapshotInput = CountPass;
  hooks.takeKeyPress = TakeKeyPress;
  SetVmHooks(hooks);
  // Forward: the decide press in pass 2 leaves the wait and takes the jump.
  gPass = 0;
  gDecideAtPass = 2;
  Run(Main("SET_DECIDE_JUMP pressed\n PUSH_INT 100\n CALL_BUILTIN_DISCARD t_wait 1\n PUSH_INT 1\n"
           " ASSIGN_INT_POP @r:int\n JUMP out\npressed:\n PUSH_INT 2\n ASSIGN_INT_POP @r:int\nout:"));
  EXPECT_EQ(Global("@r"), "int 2");
  // The wait alone would have needed about a hundred calls, so a small number shows that the press
  // ended it.
  EXPECT_LT(gWaitCalls, 10);
  // Backward: a target before the frame's pc is not taken.
  Fresh();
  SetVmHooks(hooks);
  gPass = 0;
  // The press comes in pass 2 again, during the wait. As the target lies before the waiting code,
  // the wait runs to its end and the script stores 1.
  Run(Main("JUMP over\nback:\n PUSH_INT 2\n ASSIGN_INT_POP @r:int\n RETURN\nover:\n SET_DECIDE_JUMP back\n"
           " PUSH_INT 5\n CALL_BUILTIN_DISCARD t_wait 1\n PUSH_INT 1\n ASSIGN_INT_POP @r:int"));
  EXPECT_EQ(Global("@r"), "int 1");
  // A decide flag already set makes SET_DECIDE_JUMP jump at once and clears it.
  Fresh();
  SetVmHooks(VmHooks{});
  // The hooks are empty now, so this flag is the only possible source of a decide key.
  FindThreadById(0)->decideKey = 77;
  Run(Main("SET_DECIDE_JUMP yes\n PUSH_INT 1\n ASSIGN_INT_POP @r:int\n RETURN\nyes:\n PUSH_INT 2\n ASSIGN_INT_POP @r:int"));
  EXPECT_EQ(Global("@r"), "int 2");
}

TEST_F(InterpTest, TakeExitJumpRedirectsTheCallingFrame) {
  // SET_EXIT_JUMP stores the target in the frame of $main, and $f, called from there, makes that
  // frame continue at out. The 1 after the call is therefore not stored.
  Run(R"(
.function $main
.entry $main
  SET_EXIT_JUMP out
  CALL $f 0
  PUSH_INT 1
  ASSIGN_INT_POP @r:int
  RETURN
out:
  PUSH_INT 2
  ASSIGN_INT_POP @r:int
  RETURN
.function $f
  TAKE_EXIT_JUMP
  PUSH_INT 0
  RETURN
)");
  EXPECT_EQ(Global("@r"), "int 2");
}

TEST_F(InterpTest, AllocLocalsPushesDefaults) {
  // Slots count from 0 in the order of the types, so 2 is the string and 3 the array.
  EXPECT_EQ(Eval("ALLOC_LOCALS int float string int_array\n PUSH_VAR _s:string/2"), "string \"\"");
  Fresh();
  EXPECT_EQ(Eval("ALLOC_LOCALS int float string int_array\n PUSH_VAR _a:int_array/3"), "int_array 1x1x1 [0]");
}

TEST_F(InterpTest, UnknownOpcodeIsReportedAndSkipped) {
  // Only the opcode word itself is skipped. The bytes after it are decoded as the next
  // instruction, which here is a whole PUSH_INT.
  Run(Main(".word 0x0999\n PUSH_INT 3\n ASSIGN_INT_POP @r:int"));
  EXPECT_TRUE(Reported("コード[0999]は定義されていません"));
  EXPECT_EQ(Global("@r"), "int 3");
}

TEST_F(InterpTest, MalformedCodeEndsItsThread) {
  struct Case {
    // Each body breaks one bound: a jump target, a local slot, the stack height or an operand. In
    // the JUMP_TABLE row, index 7 falls back to the only entry, so its target of 4000 is what gets
    // refused.
    const char* body;
    const char* report;
  } cases[] = {
      {"JUMP 1000", "ジャンプ先がスクリプトの外です"},
      {"JUMP -1000", "ジャンプ先がスクリプトの外です"},
      {"PUSH_INT 0\n JUMP_IF_FALSE 5000", "ジャンプ先がスクリプトの外です"},
      {"PUSH_INT 7\n JUMP_TABLE 4000", "ジャンプ先がスクリプトの外です"},
      {"PUSH_VAR _x:int/5", "ローカル変数[5]がスタックの範囲外です"},
      {"PUSH_INT 1\n ASSIGN_INT_POP _x:int/-40", "ローカル変数[-40]がスタックの範囲外です"},
      {"POP", "スタックが壊れています"},
      {"ADD_INT", "スタックが壊れています"},
      {"PUSH_INT 1\n ADD_STRING", "スタックが壊れています"},
      {"CALL $main 50", "スタックが壊れています"},
      {"CALL_BUILTIN t_capture 3", "スタックが壊れています"},
      {".word 0x0801 0xFFFB", "オペランドが壊れています"},
      {".word 0x0850 0x0000", "オペランドが壊れています"},
      {".word 0x0829 0x0001\n .byte 9", "オペランドが壊れています"},
      {"PUSH_VAR @x:int flags=0x00A0", "オペランドが壊れています"},
      {"PUSH_INT 4\n PUSH_ELEM @x:int[1] flags=0x0320", "オペランドが壊れています"},
  };
  for (const Case& c : cases) {
    HeadlessRunResult r = Run(Main(c.body));
    // A report alone is not enough; the thread must also end within the run instead of going on
    // with damaged state.
    EXPECT_TRUE(r.finished) << c.body;
    EXPECT_TRUE(Reported(c.report)) << c.body << " -> " << (Reports().empty() ? "(none)" : Reports()[0]);
    Fresh();
  }
  // Code that runs off its end, and code whose last instruction is cut.
  for (const char* source : {".entry 0\n PUSH_INT 1", ".entry 0\n .word 0x0800 0x0001"}) {
    HeadlessRunResult r = Run(source);
    EXPECT_TRUE(r.finished) << source;
    EXPECT_TRUE(Reported("スクリプトの外です")) << source;
    Fresh();
  }
  // A LINE whose operand is cut by the end of the code, reached in order and by a jump.
  for (const char* source : {".entry 0\n .word 0x083A\n .byte 5", ".entry 0\n JUMP next\nnext:\n .word 0x083A\n .byte 5"}) {
    HeadlessRunResult r = Run(source);
    EXPECT_TRUE(r.finished) << source;
    EXPECT_TRUE(Reported("オペランドが壊れています")) << source;
    Fresh();
  }
}

}  // namespace

namespace {

// The hooks of the next test capture nothing and record what they receive here.
std::vector<std::string> gTextSeen;
int gMessageSteps = 0;
std::vector<int32_t> gLines;

TEST_F(InterpTest, TextInstructionsReachTheirHooks) {
  VmHooks hooks;
  // n includes the terminating NUL, so the text itself is n - 1 bytes.
  hooks.text = [](const char* bytes, int32_t n) { gTextSeen.push_back("text:" + Cp932ToUtf8(std::string(bytes, n - 1))); };
  // The hook must fetch the word itself. Otherwise 77 would still be in the code stream and would
  // be decoded as an opcode.
  hooks.textCtrl = [](const char* bytes, int32_t n) {
    // A control code reads a following code word and a value from the stack.
    gTextSeen.push_back("ctrl:" + std::string(bytes, n - 1) + ":" + std::to_string(FetchCodeWord()) + ":" +
                        std::to_string(GetStackTop()->i));
    // The value is only read above, so it has to be removed here to bring the stack back to its
    // height before PUSH_INT 9.
    PopValue();
  };
  hooks.message = [] {
    // The first two calls ask to be repeated and yield, the third reports that the message is
    // done. That makes 3 steps over three passes.
    if (++gMessageSteps < 3) {
      SetVMState(VM_YIELD);
      return true;  // not done: run again next pass
    }
    return false;
  };
  hooks.debuggerLineHook = [](int32_t line) { gLines.push_back(line); };
  SetVmHooks(hooks);
  gTextSeen.clear();
  gMessageSteps = 0;
  gLines.clear();
  Run(Main("LINE 4\n TEXT \"本文\"\n PUSH_INT 9\n TEXT_CTRL \"w\"\n .word 77\n MESSAGE\n LINE 5"));
  EXPECT_EQ(gTextSeen, (std::vector<std::string>{"text:本文", "ctrl:w:77:9"}));
  EXPECT_EQ(gMessageSteps, 3);
  EXPECT_EQ(gLines, (std::vector<int32_t>{4, 5}));
}

TEST_F(InterpTest, EngineCallsAScriptFunction) {
  // $main stays in a long wait, so its thread is still there when the engine calls $handler. With
  // one argument passed, slot -2 is that argument.
  ScriptObject* o = vlasm::AssembleAndInstall("start", R"(
.function $main
.entry $main
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD t_wait 1
  RETURN
.function $handler
  PUSH_VAR _a:int/-2
  PUSH_INT 1
  ADD_INT
  ASSIGN_INT_POP @got:int
  PUSH_INT 0
  RETURN
)");
  ASSERT_NE(o, nullptr);
  StartScriptObject("start");
  RunThreadsHeadless(1);
  // The height is taken before the argument is pushed, so the argument must be gone again for the
  // final check to hold.
  int32_t before = GetStackHeight();
  PushInt(41);
  // Arguments go on the stack first, and the call is told how many there are. The function's code
  // runs in the pass that follows.
  CallFunctionByHash(vlasm::FunctionNameHash("$handler"), 1);
  RunThreadsHeadless(1);
  EXPECT_EQ(Global("@got"), "int 42");
  EXPECT_EQ(GetStackHeight(), before + 1);  // the handler's result stays on the caller's stack
}

}  // namespace
