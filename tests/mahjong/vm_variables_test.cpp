/*
 * Exercises the exchange between the script's variables and gMahjongState. The fixture declares a
 * variable for each entry of MahjongStateTable with known numbers; a test then loads them into the
 * state, changes the state, stores it and reads the variables again. Script errors are caught by a
 * hook and message boxes by the headless transcript, so a test can count both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "mahjong/scoring.h"
#include "mahjong/vm_variables.h"
#include "platform/headless/headless.h"
#include "vm/error.h"
#include "vm/runmode.h"
#include "vm/value.h"
#include "vm/variables.h"

namespace {

// The hook installed in SetUp captures nothing, so its reports go to this static list, which SetUp
// empties for each test.
std::vector<std::string>& Observed() {
  static std::vector<std::string> reports;
  return reports;
}

// Element i holds first + i, so a wrong offset shows up as a wrong number. The local reference is
// released once the variable is set; TearDown expects no array to stay alive.
void PutArray(const char* name, int32_t dim1, int32_t dim2, int32_t dim3, int32_t first) {
  ScriptValue v{};
  v.type = VT_INT_ARRAY;
  v.arr = NewScriptArray(0, dim1, dim2, dim3);
  for (size_t i = 0; i < v.arr->Count(); ++i) v.arr->words[i] = static_cast<uint32_t>(first + static_cast<int32_t>(i));
  SetVariableByName(name, &v);
  ReleaseValue(&v);
}

class MahjongVmVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().transcript.clear();
    SetRunMode(RUN_MODE_DEVELOPMENT);
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { Observed().emplace_back(text); };
    SetScriptErrorHooks(hooks);
    Observed().clear();
    ResetMahjongState(&gMahjongState);
    // Every variable of the table, as a script declares them.
    size_t n;
    const MahjongStateEntry* table = MahjongStateTable(&n);
    for (size_t i = 0; i < n; ++i) {
      const MahjongStateEntry& e = table[i];
      // A room of 0 marks a plain integer, which gets 100 plus its index: the score, expected as
      // 100, is entry 0.
      if (e.room == 0)
        SetIntVariable(e.name, 100 + static_cast<int32_t>(i));
      else if (e.room == 42 || e.room == 120)
        PutArray(e.name, 1, 3, e.room / 3, 1000 * static_cast<int32_t>(i));
      else
        PutArray(e.name, 1, 1, e.room, 1000 * static_cast<int32_t>(i));
    }
  }
  void TearDown() override {
    // Both tables must be cleared before the arrays are counted, since variables still hold
    // theirs.
    ClearVarTable(&gGlobalVars);
    ClearVarTable(&gEternalVars);
    EXPECT_EQ(LiveScriptArrays(), 0);
    SetScriptErrorHooks(ScriptErrorHooks{});
    ResetMahjongState(&gMahjongState);
  }
  static int32_t Element(const char* name, size_t i) { return static_cast<int32_t>(FindVariableByName(name)->arr->words[i]); }
};

}  // namespace

TEST_F(MahjongVmVariablesTest, ExchangesWithTheScriptTables) {
  LoadMahjongState();
  EXPECT_TRUE(plat::HeadlessMessageBoxes().transcript.empty());
  EXPECT_EQ(gMahjongState.myScore, 100);
  EXPECT_EQ(gMahjongState.comTiles[41], Element("@M_com_pre_te#@GLOBAL", 41));
  EXPECT_EQ(gMahjongState.ruleKuitan, FindVariableByName("#kuitan@CONFIG")->i);  // eternal table
  gMahjongState.myScore = -7;
  gMahjongState.comTiles[41] = 555;
  gMahjongState.resultYakuNo[2] = 61;
  // Plain variables start at 100 or more, so 99 could only have come from the store.
  gMahjongState.ruleKuitan = 99;  // options are never stored
  StoreMahjongState();
  EXPECT_EQ(FindVariableByName("@M_my_score@GLOBAL")->i, -7);
  EXPECT_EQ(Element("@M_com_pre_te#@GLOBAL", 41), 555);
  EXPECT_EQ(Element("@M_yaku_no#@GLOBAL", 2), 61);
  EXPECT_NE(FindVariableByName("#kuitan@CONFIG")->i, 99);
}

TEST_F(MahjongVmVariablesTest, ArrayElementsComeFromTheTwoInnerDimensions) {
  // 2 x 3 x 14 gives 84 elements, of which the first 42 are exchanged; element 42 must keep its
  // own value.
  PutArray("@M_com_pre_te#@GLOBAL", 2, 3, 14, 0);  // a leading dimension beyond them is left alone
  // The hand takes 14 of these 20 elements, so the store changes 0 to 13 and leaves 14 alone.
  PutArray("@M_my_pre_te#@GLOBAL", 1, 1, 20, 0);
  LoadMahjongState(MahjongScriptVariables());
  EXPECT_EQ(gMahjongState.comTiles[41], 41);
  for (int32_t& t : gMahjongState.myTiles) t = -3;
  StoreMahjongState(MahjongScriptVariables());
  EXPECT_EQ(Element("@M_my_pre_te#@GLOBAL", 13), -3);
  EXPECT_EQ(Element("@M_my_pre_te#@GLOBAL", 14), 14);
  EXPECT_EQ(Element("@M_com_pre_te#@GLOBAL", 42), 42);
}

TEST_F(MahjongVmVariablesTest, MissingAndMistypedVariables) {
  // A string where the score should be, a float array where the tiles should be, and
  // an option the script never declared.
  SetStringVariable("@M_my_score@GLOBAL", "abc");
  ScriptValue floats{};
  floats.type = VT_FLOAT_ARRAY;
  floats.arr = NewScriptArray(1, 1, 1, 14);
  SetVariableByName("@M_my_pre_te#@GLOBAL", &floats);
  ReleaseValue(&floats);
  // SetUp declared the options too, so the table is emptied and all but one are declared again.
  ClearVarTable(&gEternalVars);
  size_t n;
  const MahjongStateEntry* table = MahjongStateTable(&n);
  for (size_t i = 0; i < n; ++i) {
    std::string name = table[i].name;
    if (name.find("@CONFIG") != std::string::npos && name != "#kuitan@CONFIG") SetIntVariable(table[i].name, 1);
  }
  // The fives are sentinels: a variable that is missing or has the wrong type must leave its field
  // as it was.
  gMahjongState.myScore = 5;
  gMahjongState.myTiles[0] = 5;
  gMahjongState.ruleKuitan = 5;
  LoadMahjongState(MahjongScriptVariables());
  EXPECT_EQ(gMahjongState.myScore, 5);
  EXPECT_EQ(gMahjongState.myTiles[0], 5);
  EXPECT_EQ(gMahjongState.ruleKuitan, 5);
  EXPECT_EQ(gMahjongState.ruleAkau, 1);
  const auto& boxes = plat::HeadlessMessageBoxes().transcript;
  // Two mistyped variables give two script errors with a box each, and the missing option adds one
  // box without a script error: three boxes.
  ASSERT_EQ(boxes.size(), 1u + Observed().size());  // the script errors show their own boxes
  EXPECT_EQ(Observed().size(), 2u);
  bool found = false;
  for (const auto& b : boxes) found |= b.request.textUtf8 == "item[#kuitan@CONFIG]が発見できませんでした";
  EXPECT_TRUE(found);
  StoreMahjongState(MahjongScriptVariables());
  EXPECT_EQ(FindVariableByName("@M_my_score@GLOBAL")->type, VT_STRING);
  // Storing reports the same two mismatches again, 2 + 2 = 4, and the string variable keeps its
  // type.
  EXPECT_EQ(Observed().size(), 4u);
}
