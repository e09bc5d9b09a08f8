// The editor and compiler launches, the watch list and the text report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "vm/devtools.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/variables.h"

namespace fs = std::filesystem;

namespace {

// Checks how the developer tools build command lines, watch text and the text report, using a
// throwaway game folder and a launcher whose recorded calls the tests read back. The fixture
// resets the run mode, mounts, editor command and watch list before each test. Tests then write
// the command or watch list straight into the buffers the getters return, run the function and
// compare argument vectors or text. gStatus collects the status bar texts; it has namespace scope
// so that the captureless sink can reach it.
std::vector<std::string> gStatus;

class DevTools : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MarkMainThread();
    plat::HeadlessMessageBoxes().writeToStderr = false;
    SetRunMode(0);
    SetDevToolLauncher(&launcher_);
    BindDevToolSettings(nullptr, nullptr);
    GetEditorCommand()[0] = '\0';
    GetWatchList()[0] = '\0';
    EnsureScriptState();
    old_ = fs::current_path();
    // The process id keeps test processes that run side by side out of each other's folders.
    root_ = fs::temp_directory_path() / ("velarn-devtools-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "game" / "scenario");
    // The current folder is process-wide state, and relative paths in the tests resolve against
    // it, so TearDown has to put the old one back.
    fs::current_path(root_ / "game");
    ResetMounts();
  }
  void TearDown() override {
    ResetMounts();
    // Leave the temporary tree before deleting it, or the process would keep a current folder that
    // no longer exists.
    fs::current_path(old_);
    fs::remove_all(root_);
    // launcher_ is destroyed with the fixture, so the registered pointer must be dropped first.
    SetDevToolLauncher(nullptr);
    SetStatusBarSink(nullptr);
    ShutdownScriptState();
    SetRunMode(0);
  }
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

  RecordingDevToolLauncher launcher_;
  fs::path old_, root_;
};

using Argv = std::vector<std::string>;

TEST_F(DevTools, EditorTemplateBecomesAnArgvVector) {
  struct Case {
    const char* commandTemplate;
    std::string path;
    int32_t line;
    Argv expect;
  } cases[] = {
      {"sakura -Y=%line% \"%fn%\"", "/g/START.txt", 15, {"sakura", "-Y=15", "/g/START.txt"}},
      // Blanks and shell characters in the file name stay inside its one argument.
      {"ed \"%fn%\" +%line%", "/a b/x;rm -rf ~ $(id).txt", 3, {"ed", "/a b/x;rm -rf ~ $(id).txt", "+3"}},
      // Only the first occurrence of each placeholder is replaced.
      {"ed %fn% %fn% %line% %line%", "f", 7, {"ed", "f", "%fn%", "7", "%line%"}},
      {"\"/opt/my editor/bin\"  -n", "f", 1, {"/opt/my editor/bin", "-n"}},
      {"vi +%line%%fn%", "f", 9, {"vi", "+9f"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildEditorArgv(c.commandTemplate, c.path, c.line), c.expect) << c.commandTemplate;
}

TEST_F(DevTools, OpenEditorFindsTheSourceBesideTheObjectFolder) {
  Touch("scenario/START.vlo");
  ASSERT_EQ(MountArchiveOrFolder("scenario", 0), 0);
  std::strcpy(GetEditorCommand(), "sakura -Y=%line% \"%fn%\"");
  // Canonical form, because the temporary folder may be reached through a symbolic link and the
  // expected paths are compared as text.
  const std::string game = fs::canonical(root_ / "game").string();

  // START.vls does not exist either: it is the fallback name, passed on without having to be
  // present.
  OpenEditorAtLine("START.VLO", 15);  // no .txt yet: the .vls
  Touch("START.txt");
  // The folder prefix, the backslash and the lower case must not matter: the result carries the
  // spelling START.
  OpenEditorAtLine("scenario\\start.vlo", 16);
  ASSERT_EQ(launcher_.calls.size(), 2u);
  EXPECT_EQ(launcher_.calls[0].argv, (Argv{"sakura", "-Y=15", game + "/START.vls"}));
  EXPECT_EQ(launcher_.calls[1].argv, (Argv{"sakura", "-Y=16", game + "/START.txt"}));

  // Without %fn% nothing is looked up; product mode and an empty command start nothing.
  std::strcpy(GetEditorCommand(), "notify %line%");
  OpenEditorAtLine("MISSING.VLO", 4);
  ASSERT_EQ(launcher_.calls.size(), 3u);
  EXPECT_EQ(launcher_.calls[2].argv, (Argv{"notify", "4"}));
  SetRunMode(2);
  OpenEditorAtLine("START.VLO", 1);
  // Back in mode 0, so that only the empty command can explain why the next call starts nothing.
  SetRunMode(0);
  GetEditorCommand()[0] = '\0';
  OpenEditorAtLine("START.VLO", 1);
  EXPECT_EQ(launcher_.calls.size(), 3u);
}

TEST_F(DevTools, CompilerStartsOnlyForAConfinedDroppedSource) {
  fs::create_directories("src dir");
  Touch("src dir/main.vls");
  const std::string folder = fs::canonical("src dir").string();
  SetDroppedFileName((folder + "/main.vls").c_str());
  ASSERT_EQ(RunScriptCompiler(), 1);
  ASSERT_EQ(launcher_.calls.size(), 1u);
  // The blank in "src dir" must not split anything: /s and the whole path form one argument.
  EXPECT_EQ(launcher_.calls[0].argv,
            (Argv{folder + "/VelarnCompile.exe", "/f", "/t", "/d", "/txt", "/s" + folder + "/main.vls"}));
  EXPECT_EQ(launcher_.calls[0].workingFolder, folder);

  // This file exists, so its refusal must come from lying above the game folder; nothere.vls
  // covers the absent file.
  Touch(root_ / "outside.vls");
  for (std::string bad : {(root_ / "outside.vls").string(), std::string("../outside.vls"), std::string("nothere.vls"),
                          std::string("")}) {
    SetDroppedFileName(bad.c_str());
    EXPECT_EQ(RunScriptCompiler(), 0) << bad;
  }
  // The source that was accepted above, so only the run mode can cause the 0.
  SetDroppedFileName((folder + "/main.vls").c_str());
  SetRunMode(2);
  EXPECT_EQ(RunScriptCompiler(), 0);
  EXPECT_EQ(launcher_.calls.size(), 1u);
  ClearDroppedFileName();
}

TEST_F(DevTools, WatchListShowsEternalAndGlobalVariables) {
  SetIntVariable("@score", 42);
  SetStringVariable("#flag", "on");
  ScriptValue f{};
  f.type = VT_FLOAT;
  f.f = 1.5f;
  SetVariableByName("@rate", &f);
  // Each value is followed by a blank, and x, which has no prefix, adds nothing.
  EXPECT_EQ(FormatWatchList("@score #flag x"), "42 \"on\" ");
  EXPECT_EQ(FormatWatchList("@rate  @missing %thread"), "1.500000e+00 ??? ");
  EXPECT_EQ(FormatWatchList("@score@GLOBAL"), "42 ");
  // Long lists are cut to 511 bytes.
  std::string many;
  // 200 values of "42 " would take 600 bytes.
  for (int k = 0; k < 200; ++k) many += "@score ";
  EXPECT_EQ(FormatWatchList(many.c_str()).size(), 511u);

  std::strcpy(GetWatchList(), "@score");
  plat::FakeClock clock(1000);
  plat::SetClock(&clock);
  gStatus.clear();
  UpdateWatchList();  // no status bar: nothing
  SetStatusBarSink([](const char* text) { gStatus.push_back(text); });
  // The call without a sink did not use up the interval: this one shows "42 " at the same clock
  // time.
  UpdateWatchList();
  clock.Advance(5);
  UpdateWatchList();  // within 10 ms
  // Now exactly 10 ms have passed since the last display, which is enough for a new one.
  clock.Advance(5);
  SetIntVariable("@score", 7);
  UpdateWatchList();
  // The clock is a local object, so it is unset before it goes out of scope.
  plat::SetClock(nullptr);
  EXPECT_EQ(gStatus, (std::vector<std::string>{"42 ", "7 "}));
}

TEST_F(DevTools, TextReportKeepsThePositionAndWholePiecesOfText) {
  SetEditorPosition("START", 12);
  ResetTextReport();
  AppendTextReport("hello");
  AppendTextReport("\n");
  EXPECT_STREQ(GetTextReport(), "START.vls(12)\nhello\n");
  ResetTextReport();
  // The header "START.vls(12)\n" takes 14 bytes, so this text fills the report to exactly 8191.
  const std::string big(8191 - 14, 'a');
  AppendTextReport(big.c_str());
  AppendTextReport("b");  // no room left: not appended
  EXPECT_EQ(std::string(GetTextReport()).size(), 8191u);
  EXPECT_EQ(std::string(GetTextReport()).back(), 'a');

  // Product mode keeps no report.
  SetRunMode(2);
  SetEditorPosition("OTHER", 1);
  ResetTextReport();
  AppendTextReport("x");
  // The old length remains, so in mode 2 even the reset leaves the earlier report in place.
  EXPECT_EQ(std::string(GetTextReport()).size(), 8191u);
}

}  // namespace
