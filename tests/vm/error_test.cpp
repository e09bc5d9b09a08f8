// The error reporter: call-chain prefixes, product-mode silence, the services it
// calls, and object names that contain '%'.
#include "vm_fixture.h"

namespace {

using ErrorTest = VmTest;

// $f1 .. $fn each set their line and call the next; the deepest calls an unbound
// built-in, which is reported.
std::string Chain(int depth) {
  std::string s = ".function $main\n.entry $main\n LINE 10\n";
  s += depth ? " CALL_DISCARD $f1 0\n" : " CALL_BUILTIN_DISCARD {DEADBEEF} 0\n";
  s += " RETURN\n";
  for (int d = 1; d <= depth; ++d) {
    s += ".function $f" + std::to_string(d) + "\n LINE " + std::to_string(10 + d) + "\n";
    s += d < depth ? " CALL_DISCARD $f" + std::to_string(d + 1) + " 0\n" : " CALL_BUILTIN_DISCARD {DEADBEEF} 0\n";
    s += " RETURN\n";
  }
  return s;
}

TEST_F(ErrorTest, PrefixFollowsTheCallDepth) {
  const char* msg = "組み込み関数[DEADBEEF]は定義されていません";
  struct Case {
    int depth;
    std::string expected;
  } cases[] = {
      {0, std::string("START.VLO(10) : ") + msg},
      {1, std::string("START.VLO(10).START.VLO(11) : ") + msg},
      {2, std::string("START.VLO(10).START.VLO(11).START.VLO(12) : ") + msg},
      {5, std::string("START.VLO(12).START.VLO(13).START.VLO(14).START.VLO(15) : \n") + msg},
  };
  for (const Case& c : cases) {
    Run(Chain(c.depth));
    ASSERT_EQ(Reports().size(), 1u) << c.depth;
    EXPECT_EQ(Reports()[0], c.expected);
    // The box shows the same text with Retry and Cancel.
    ASSERT_FALSE(plat::HeadlessMessageBoxes().transcript.empty());
    const plat::BoxRecord& box = plat::HeadlessMessageBoxes().transcript.back();
    EXPECT_EQ(box.request.textUtf8, c.expected);
    EXPECT_EQ(box.request.buttons, plat::BoxButtons::RetryCancel);
    // Every row expects exactly one report, so the machine is made new between rows.
    Fresh();
  }
}

// The hooks below capture nothing and leave their results in these globals, which the test clears
// before its first run.
int gSkipOff = 0;
std::vector<std::string> gLog;
std::vector<std::string> gEditor;

TEST_F(ErrorTest, DevelopmentModeCallsItsServicesAndProductModeIsSilent) {
  // Starting from a copy of the installed hooks keeps those that are not replaced here.
  ScriptErrorHooks hooks = GetScriptErrorHooks();
  hooks.skipModeOff = [] { ++gSkipOff; };
  // The text arrives in code page 932 and is converted so that it can be compared with the UTF-8
  // reports.
  hooks.writeDebugLog = [](const char* text) { gLog.push_back(Cp932ToUtf8(text)); };
  hooks.autoOpenErrorLine = [] { return true; };
  hooks.openEditorAtLine = [](const char* name, int32_t line) {
    gEditor.push_back(std::string(name) + ":" + std::to_string(line));
  };
  SetScriptErrorHooks(hooks);
  gSkipOff = 0;
  gLog.clear();
  gEditor.clear();
  Run(Chain(0));
  EXPECT_EQ(gSkipOff, 1);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0], Reports()[0]);
  ASSERT_FALSE(gEditor.empty());
  EXPECT_EQ(gEditor[0], "START.VLO:10");

  Fresh();
  // The record of boxes is global. Emptying it makes sure that a box found at the end belongs to
  // the second run.
  plat::HeadlessMessageBoxes().transcript.clear();
  SetRunMode(2);
  Run(Chain(2));
  EXPECT_TRUE(Reports().empty());
  // Both counts are still those of the first run, so run mode 2 called neither service.
  EXPECT_EQ(gSkipOff, 1);
  EXPECT_EQ(gLog.size(), 1u);
  EXPECT_TRUE(plat::HeadlessMessageBoxes().transcript.empty());
}

TEST_F(ErrorTest, PercentInAnObjectNameIsPrintedAsItIs) {
  std::string error;
  ASSERT_NE(vlasm::AssembleAndInstall("x%s%n%d", ".entry 0\n LINE 3\n CALL_BUILTIN_DISCARD {DEADBEEF} 0\n RETURN", &error),
            nullptr)
      << error;
  StartScriptObject("x%s%n%d");
  RunThreadsHeadless(10);
  ASSERT_EQ(Reports().size(), 1u);
  // The name is stored in capitals with .VLO added. Were it used as a format string, %S, %N and %D
  // would be taken as conversions instead of being printed.
  EXPECT_EQ(Reports()[0], "X%S%N%D.VLO(3) : 組み込み関数[DEADBEEF]は定義されていません");
}

TEST_F(ErrorTest, WithoutAnObjectThereIsNoPrefix) {
  ScriptError("plain %d", 5);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "plain 5");
}

}  // namespace
