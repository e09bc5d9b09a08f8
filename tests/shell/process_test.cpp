// The real velarn binary, headless, on game folders made here: start-up, the debug log,
// the teardown titles, single instance, the environment-file search and the signals.
#include <fcntl.h>

#include <csignal>
#include <optional>
#include <sstream>

#include "shell_fixture.h"
#include "platform/platform.h"
#include "vlarc/arc_writer.h"

namespace shelltest {
namespace {

// Runs the velarn binary as a child process on throwaway home folders and judges it by exit
// status, standard error, debugout.log and the settings left under config/. MakeDevGame lays out a
// loose development folder, while the product cases assemble the same start source and pack it
// into update.arc. Two start scripts serve most tests: one logs and ends itself, the other loops
// until a signal ends it. Tests that act on a live run first poll the log, because a line there
// proves the script has started. The death test differs: it calls the shell's signal and window
// functions directly in its own process.
const char* kEnv = "TITLEBAR ShellTest\n";

// Writes a development folder: fastdata/ with the environment file and the start object.
void MakeDevGame(const std::string& game, const std::string& startSource, const std::string& env = kEnv) {
  WriteFile(game + "/fastdata/velarn.env", env);
  AssembleTo(game + "/fastdata/start.vlo", startSource);
}

// The line after system_end must not reach the log, which shows that the script stops at that
// call. The assignment to @g leaves one global for the teardown to free, and the first test looks
// for its title.
const char* kLoggingStart = R"(
.function $init@GLOBAL
  PUSH_STRING "init"
  CALL_BUILTIN_DISCARD debugout 1
  RETURN
.entry
  PUSH_INT 5
  ASSIGN_INT_POP @g:int
  PUSH_STRING "first line"
  CALL_BUILTIN_DISCARD debugout 1
  PUSH_STRING "second line"
  CALL_BUILTIN_DISCARD debugout 1
  CALL_BUILTIN_DISCARD system_end 0
  PUSH_STRING "after the end"
  CALL_BUILTIN_DISCARD debugout 1
)";

// The single logged line tells a test that the entry is running. The jump repeats the wait
// whenever it returns, so only a signal ends this script.
const char* kForeverStart = R"(
.function $init@GLOBAL
  RETURN
.entry
  PUSH_STRING "running"
  CALL_BUILTIN_DISCARD debugout 1
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)";

// The teardown as development builds show it, after the per-value titles of globals.
std::vector<std::string> TeardownTitles(const std::vector<std::string>& titles) {
  std::vector<std::string> out;
  // The prefix includes the underscore, so the step title "global" stays while "global_Item_free :
  // ..." and "global_free : ..." go. "save_global" stays too, since rfind at position 0 matches
  // only at the start.
  for (const std::string& t : titles)
    if (t.rfind("global_", 0) != 0) out.push_back(t);
  return out;
}

// Compared as a whole vector, so a missing, extra or reordered title fails the test.
const std::vector<std::string> kTeardown = {
    "thumbnail",       "eternal",   "global",       "save_global",      "save_threadglobal",
    "save_local",      "VELARN",    "ReleaseSpriteAll", "ReleaseEventAll", "FreeVelList",
    "RemoveFont",      "ForExec",   "ExecOut - END", "KATAZUKE",        "KATAZUKE - END"};

TEST(ShellProcess, DevelopmentRunLogsEndsWithSystemEndAndShowsTheTeardownInOrder) {
  TempDir home;
  std::string game = home / "game";
  MakeDevGame(game, kLoggingStart);
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"init", "first line", "second line"}));
  std::vector<std::string> titles = Titles(r.err);
  // The filtered copy serves only this comparison; the checks below need the unfiltered list,
  // since the filter drops the very titles they read.
  EXPECT_EQ(TeardownTitles(titles), kTeardown) << r.err;
  // One global: its own title, then the table's, between "global" and "save_global".
  auto global = std::find(titles.begin(), titles.end(), "global");
  // Guards global[1] and global[2] below. If "global" was not found the distance is 0, and the
  // test stops here instead of reading past the end.
  ASSERT_GE(titles.end() - global, 3);
  EXPECT_EQ(global[1].rfind("global_Item_free : ", 0), 0u) << global[1];
  EXPECT_NE(global[1].find(" / type : 0"), std::string::npos) << global[1];
  EXPECT_EQ(global[2].rfind("global_free : ", 0), 0u) << global[2];
  EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
  EXPECT_EQ(StoredSetting(home / "config", "WinStat"), "0");
  // The orderly exit leaves its settings in the synced store, nothing waiting beside it.
  plat::SettingsStore store(home / "config/velarn");
  EXPECT_FALSE(fs::exists(store.FilePath("VELARN_SYSTEM", "VELARN_RUNTIME") + ".pending"));
}

// Counting loops of the shapes the interpreter runs as fused steps, each logging where
// its counter ended: up and down, over locals and a global, tests at the top and at the
// bottom, a sum that wraps past the largest int.
std::string CountingLoopsStart() {
  // One loop as data: var is the assembler operand, cmp and step are instruction names pasted into
  // the source, and atBottom puts the test after the step.
  struct Loop {
    const char* name;
    const char* var;
    int32_t from;
    const char* cmp;
    int32_t bound;
    const char* step;
    int32_t by;
    bool atBottom;
  };
  // Each bound is chosen for where the counter stops: 7 steps over 100 to 105, 50 less 17 threes
  // is -1, and 4 lands exactly on 12, as NE_INT needs in order to end. The wrapping loop goes
  // 2147483640, 643, 646, and the next 3 carries it to -2147483647, which fails the test against
  // 0.
  const Loop loops[] = {
      {"up", "_a:int/0", 0, "LT_INT", 1000000, "ADD_ASSIGN_INT_POP", 1, false},
      {"global", "@g:int", 0, "LT_INT", 100, "ADD_ASSIGN_INT_POP", 7, false},
      {"down", "_b:int/1", 50, "GT_INT", 0, "SUB_ASSIGN_INT_POP", 3, false},
      {"ge", "_b:int/1", 5, "GE_INT", 0, "SUB_ASSIGN_INT_POP", 2, false},
      {"ne", "_a:int/0", 0, "NE_INT", 12, "ADD_ASSIGN_INT_POP", 4, false},
      {"wrap", "_a:int/0", 2147483640, "GT_INT", 0, "ADD_ASSIGN_INT_POP", 3, false},
      {"bottom", "_b:int/1", 0, "LE_INT", 9, "ADD_ASSIGN_INT_POP", 2, true},
  };
  // The two locals are the slots that /0 and /1 name. Loops share them, which works because each
  // loop assigns its start value first.
  std::string s = ".function $init@GLOBAL\n  RETURN\n.entry\n  ALLOC_LOCALS int int\n";
  for (const Loop& l : loops) {
    // All loops go into one entry function, so the labels are built from the loop's name, and
    // names must stay unique in the table.
    std::string v = l.var, top = std::string(l.name) + "_top", end = std::string(l.name) + "_end";
    std::string test = "  PUSH_VAR " + v + "\n  PUSH_INT " + std::to_string(l.bound) + "\n  " + l.cmp + "\n";
    std::string step = "  PUSH_INT " + std::to_string(l.by) + "\n  " + l.step + " " + v + "\n";
    s += "  PUSH_INT " + std::to_string(l.from) + "\n  ASSIGN_INT_POP " + v + "\n" + top + ":\n";
    // The bottom form steps before it tests, so its body runs at least once and it needs no end
    // label. The top form leaves through the end label as soon as the test fails.
    s += l.atBottom ? step + test + "  JUMP_IF_TRUE " + top + "\n"
                    : test + "  JUMP_IF_FALSE " + end + "\n" + step + "  JUMP " + top + "\n" + end + ":\n";
    // The name is pushed last yet logged first: counter 105 and then "global" give the line
    // "global 105".
    s += "  PUSH_VAR " + v + "\n  PUSH_STRING \"" + l.name + "\"\n  CALL_BUILTIN_DISCARD debugout 2\n";
  }
  return s + "  CALL_BUILTIN_DISCARD system_end 0\n";
}

TEST(ShellProcess, CountingLoopsEndWhereTheirTestsSay) {
  TempDir home;
  std::string game = home / "game";
  MakeDevGame(game, CountingLoopsStart());
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"),
            (std::vector<std::string>{"up 1000000", "global 105", "down -1", "ge -1", "ne 12", "wrap -2147483647",
                                      "bottom 10"}));
}

// Takes the strings by value because argv needs writable pointers that live until the spawn.
// posix_spawn does not search PATH, so the first argument must be a path. A failed spawn and a
// child killed by a signal both give -1.
int RunCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Settings-file syncs of a traced run before "$init@GLOBAL" logs its first line, and in
// the whole run. Null when the run cannot be traced here.
struct SyncCount {
  int beforeInit = 0, total = 0;
};
std::optional<SyncCount> CountSettingsSyncs(const std::string& home, const std::string& game, std::string binary) {
  // Finding strace is not enough, since a system may forbid tracing; a trial run on a trivial
  // command settles it.
  if (access("/usr/bin/strace", X_OK) != 0 || RunCommand({"/usr/bin/strace", "-o", "/dev/null", "true"}) != 0)
    return std::nullopt;
  std::string trace = home + "/trace.txt";
  // The leak checker does not run under a tracer.
  Velarn v(home,
           {"-f", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=fsync,fdatasync,openat", "-o", trace, binary,
            "--headless", game},
           "/usr/bin/strace");
  // The trace is read only after the wait, when strace has finished writing it.
  RunResult r = v.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  SyncCount c;
  bool init = false;
  std::istringstream in(ReadFile(trace));
  for (std::string line; std::getline(in, line);) {
    // The opening of the log stands for the first line "$init@GLOBAL" writes. Once set, the mark
    // stays, so later syncs count only in the total.
    if (line.find("openat(") != std::string::npos && line.find("debugout.log") != std::string::npos) init = true;
    // Both names are searched because "fdatasync(" does not contain "fsync(". The open parenthesis
    // also keeps a call that strace splits into an unfinished and a resumed line from counting
    // twice.
    bool sync = line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
    // The file can be recognised because -y makes strace print the path beside each descriptor.
    if (!sync || line.find("VELARN_RUNTIME") == std::string::npos) continue;
    ++c.total;
    if (!init) ++c.beforeInit;
  }
  return c;
}

TEST(ShellProcess, StartUpSyncsTheSettingsTwiceAndAKilledRunKeepsThem) {
  TempDir home;
  std::string game = home / "game";
  MakeDevGame(game, kLoggingStart);
  std::optional<SyncCount> syncs = CountSettingsSyncs(home.Path(), game, VELARN_BINARY);
  if (!syncs) GTEST_SKIP() << "strace cannot trace here";
  // The crash flag and the window state; everything else waits beside the synced file.
  EXPECT_LE(syncs->beforeInit, 2) << syncs->beforeInit << " syncs before the start-up script, " << syncs->total
                                  << " in the run";
  // The lower bound keeps the check honest: if the filter matched nothing, a count of 0 would
  // satisfy the upper bound alone.
  EXPECT_GE(syncs->beforeInit, 1);
  EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");

  // Killed at any moment of start-up or play: the store reads, the earlier run's values
  // are all there, and once the game runs the crash flag is set.
  plat::SettingsStore store(home / "config/velarn");
  // Written once, between runs, and read back after every kill below, so it has to survive all the
  // rounds in a row.
  ASSERT_TRUE(store.Write("VELARN_SYSTEM", "VELARN_RUNTIME", "MusicVolume", {true, "345"}, false));
  std::string forever = home / "forever";
  MakeDevGame(forever, kForeverStart);
  // Milliseconds from launch to kill; -1 instead waits for the log, for at most 500 polls of 10
  // ms, or about five seconds.
  for (int delay : {0, 2, 5, 10, 20, 40, 80, -1}) {
    SCOPED_TRACE(delay);
    // A log left by the round before would make this run look started at once.
    fs::remove(forever + "/debugout.log");
    Velarn v(home.Path(), {"--headless", forever});
    if (delay >= 0) usleep(delay * 1000);  // -1: until the game runs
    for (int i = 0; delay < 0 && i < 500 && LogLines(forever + "/debugout.log").empty(); ++i) usleep(10000);
    // Sampled before the kill. The game may still start between this look and the signal, so a run
    // not seen running may leave the flag at either value.
    bool running = !LogLines(forever + "/debugout.log").empty();
    if (delay < 0) {
      EXPECT_TRUE(running);
    }
    v.Signal(SIGKILL);
    v.Wait();
    EXPECT_EQ(StoredSetting(home / "config", "MusicVolume"), "345");
    std::string flag = StoredSetting(home / "config", "AbnormalTerminateFlg");
    if (running) {
      EXPECT_EQ(flag, "1");
    } else {
      EXPECT_TRUE(flag == "0" || flag == "1") << flag;
    }
  }
}

TEST(ShellProcess, ProductRunShowsNoStepTitles) {
  TempDir home;
  std::string game = home / "game";
  // The tables have to be registered before Assemble is called directly.
  RegisterTablesForAssembly();
  vlasm::AsmResult start = vlasm::Assemble(kLoggingStart);
  ASSERT_TRUE(start.ok) << start.error;
  std::vector<uint8_t> bytes;
  std::string error;
  // The length comes from strlen, so the environment file is packed without the string's
  // terminating zero.
  ASSERT_TRUE(vlarc::BuildArchive({{"velarn.env", std::vector<uint8_t>(kEnv, kEnv + std::strlen(kEnv))},
                                   {"start.vlo", start.Bytes()}},
                                  1, bytes, &error))
      << error;
  fs::create_directories(game);
  ASSERT_TRUE(vlarc::WriteFileAtomically(game + "/update.arc", bytes));
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Titles(r.err).empty()) << r.err;
  EXPECT_FALSE(fs::exists(game + "/debugout.log"));
  EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
}

TEST(ShellProcess, SecondInstanceIsTurnedAwayAndSignalsEndTheFirstInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir home;
    std::string game = home / "game";
    MakeDevGame(game, kForeverStart);
    Velarn first(home.Path(), {"--headless", game});
    ASSERT_TRUE(first.WaitFor("created"));
    // Waits up to 30 seconds for the script's line, so the flag is read, and the second instance
    // launched, only once the first is in play.
    for (int i = 0; i < 3000 && LogLines(game + "/debugout.log").empty(); ++i) usleep(10000);
    EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "1");

    RunResult second = RunVelarn(home.Path(), {"--headless", game});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_NE(second.err.find("既に起動中です"), std::string::npos) << second.err;
    // The first instance printed "created" on its way up; its absence here shows the second gave
    // up before that point.
    EXPECT_EQ(second.err.find("created"), std::string::npos) << second.err;

    // Sent after the second instance has gone, so the full teardown below also shows that the
    // rejected launch did not disturb the first.
    first.Signal(sig);
    RunResult r = first.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TeardownTitles(Titles(r.err)), kTeardown) << r.err;
    EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
  }
}

// A signal while exit() is already tearing the process down (the window system destroyed)
// posts nothing: the run ends with its own status.
TEST(ShellProcess, ASignalWhileTheProcessEndsLeavesItsOwnStatus) {
  // In this style the child re-executes the test binary instead of continuing from a bare fork, so
  // it does not inherit a copy of a process whose other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Death by SIGTERM is not an exit with code 0, so a signal that took effect would fail the
  // predicate.
  EXPECT_EXIT(
      {
        // Registered first, so it runs last: after the window system's destructor.
        std::atexit([] {
          kill(getpid(), SIGTERM);
          // Holds the process open for 300 ms, giving a reaction to the signal time to show before
          // the exit completes.
          usleep(300000);
        });
        InstallShutdownSignals();
        WindowHandle window = plat::Windows().CreateMainWindow(plat::WindowDesc{"ending", 64, 64, nullptr});
        SetShutdownSignalWindow(window);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ShellProcess, MissingEnvironmentFileEndsWithTheMessageAndStatus255) {
  TempDir home;
  fs::create_directories(home / "empty");
  RunResult r = RunVelarn(home.Path(), {"--headless", home / "empty"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_NE(r.err.find("起動に必要なファイルが不足しています。\nインストールの異常終了、起動するフォルダ異常、等を確認してください。\n"
                       "ショートカットからの起動は作業フォルダの設定をご確認ください。"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("created"), std::string::npos);
}

TEST(ShellProcess, EnvironmentFileBesideTheExecutableIsFoundOnTheSecondTry) {
  TempDir home;
  std::string bin = home / "bin";
  fs::create_directories(bin);
  // A copy in the test's own folder lets the game files lie beside the executable without touching
  // the build's folder.
  fs::copy_file(VELARN_BINARY, bin + "/velarn");
  fs::permissions(bin + "/velarn", fs::perms::owner_all);
  MakeDevGame(bin, kLoggingStart);
  fs::create_directories(home / "elsewhere");
  // The folder given on the command line exists but is empty, so the first search has to fail.
  Velarn v(home.Path(), {"--headless", home / "elsewhere"}, bin + "/velarn");
  RunResult r = v.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The working folder became the executable's: the log lies there.
  EXPECT_EQ(LogLines(bin + "/debugout.log"), (std::vector<std::string>{"init", "first line", "second line"}));
  EXPECT_FALSE(fs::exists(home / "elsewhere/debugout.log"));
}

TEST(ShellProcess, StartObjectsWithoutTheirFunctionsEndWithoutRunningAnything) {
  struct Case {
    const char* name;
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      // No entry function: reported, then the end of the program instead of a start at -1.
      {"no entry", ".function $init@GLOBAL\n  PUSH_STRING \"init\"\n  CALL_BUILTIN_DISCARD debugout 1\n  RETURN\n",
       "[start.vls]実行関数が設定されていません。"},
      // No "$init@GLOBAL": the box, then the teardown; the entry never runs.
      {"no init", ".entry\n  PUSH_STRING \"entry\"\n  CALL_BUILTIN_DISCARD debugout 1\n  CALL_BUILTIN_DISCARD system_end 0\n",
       "[start.vsl]に $init@GLOBAL 関数がありません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::string game = home / "game";
    MakeDevGame(game, c.source);
    RunResult r = RunVelarn(home.Path(), {"--headless", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("実行位置"), std::string::npos) << r.err;
    EXPECT_EQ(TeardownTitles(Titles(r.err)), kTeardown) << r.err;
    // The first case may log "init" and the second has only "entry" to log, so counting that one
    // word suits both.
    std::vector<std::string> log = LogLines(game + "/debugout.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), "entry"), 0);
    EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
  }
}

TEST(ShellProcess, AbnormalEndOfThePreviousRunIsAskedAboutInDevelopmentOnly) {
  for (bool development : {true, false}) {
    SCOPED_TRACE(development ? "development" : "product");
    TempDir home;
    std::string game = home / "game";
    if (development) {
      MakeDevGame(game, kLoggingStart);
    } else {
      RegisterTablesForAssembly();
      vlasm::AsmResult start = vlasm::Assemble(kLoggingStart);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(vlarc::BuildArchive({{"velarn.env", std::vector<uint8_t>(kEnv, kEnv + std::strlen(kEnv))},
                                       {"start.vlo", start.Bytes()}},
                                      1, bytes, nullptr));
      fs::create_directories(game);
      ASSERT_TRUE(vlarc::WriteFileAtomically(game + "/update.arc", bytes));
    }
    plat::SettingsStore store(home / "config/velarn");
    // Plants the mark an interrupted run would leave; this home folder has had no run yet.
    ASSERT_TRUE(store.Write("VELARN_SYSTEM", "VELARN_RUNTIME", "AbnormalTerminateFlg", {true, "1"}, false));
    RunResult r = RunVelarn(home.Path(), {"--headless", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    bool asked = r.err.find("[box] caption \"異常終了の検出\" text \"前回のプログラム実行時に異常終了が確認されました。") !=
                 std::string::npos;
    // Equality checks both ways: the question must appear in development and must be absent in
    // product mode. The flag must be back at "0" in either case.
    EXPECT_EQ(asked, development) << r.err;
    EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
  }
}

}  // namespace
}  // namespace shelltest
