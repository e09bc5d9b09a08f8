// The roads out and the main loop inside one process: the calls each road makes in
// order, the latch, and the start event with the states 2 and 5.
#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "shell/links.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/services.h"
#include "vm/variables.h"
#include "vm/thread.h"

namespace shelltest {
namespace {

// Points at the running test's log_ from SetUp to TearDown. Outside that span it is null and Log
// drops the line.
std::vector<std::string>* gLog = nullptr;
void Log(const std::string& s) {
  if (gLog) gLog->push_back(s);
}

// Throws instead of returning, so no code after the exit call runs, just as when a process ends.
// Run catches the exception and turns it into the code.
void LoggingExit(int code) {
  Log("exit " + std::to_string(code));
  throw plat::ProcessExit{code};
}

// Records its arguments in push order (the last argument first).
int32_t RecordBuiltin(int32_t argc) {
  std::string s;
  // BuiltinArg counts back from the last argument pushed, so going from argc down to 1 gives push
  // order. Three pushed values come out as, for example, int 0|string ""|int 0.
  for (int32_t i = argc; i >= 1; --i) s += (s.empty() ? "" : "|") + FormatScriptValue(*BuiltinArg(i));
  Log(s);
  PushInt(0);
  return BUILTIN_DONE;
}

// Set by the script through test_request_load and taken back by the dispatchSystemRequest hook of
// the start event test, so one call leads to one load.
bool gLoadRequested = false;
int32_t RequestLoadBuiltin(int32_t) {
  gLoadRequested = true;
  PushInt(0);
  return BUILTIN_DONE;
}

// Scripts call these by name, which works because the table is registered before a test assembles
// its source.
const BuiltinEntry kTestBuiltins[] = {
    {0x7E570001u, "test_record", RecordBuiltin, nullptr},
    {0x7E570002u, "test_request_load", RequestLoadBuiltin, nullptr},
};

// Runs the engine's shutdown roads and main loop in the test process, with a fake clock, a
// temporary store and an exit that throws. Whatever happens is written to log_, and the tests
// compare its whole content, so an extra call fails as surely as a missing one.
class EngineTest : public ::testing::Test {
 protected:
  plat::FakeClock clock_{1000};
  // Declared before store_, whose folder lies inside it, so the store is destroyed before the
  // folder.
  TempDir dir_;
  plat::SettingsStore store_{dir_ / "config"};
  std::vector<std::string> log_;
  WindowHandle window_ = 0;
  // Copies of the process-wide link tables, taken in SetUp before they are reset and written back
  // in TearDown.
  struct Links {
    SaveDataLink save;
    TextLink text;
    SoundLink sound;
    GraphicsLink graphics;
    ShellPartsLink shell;
    VmHooks vm;
  } savedLinks_;

  void SetUp() override {
    // A static initialiser runs once per process, so the hooks and the test table are installed by
    // the first test only.
    static bool registered = [] {
      InstallEngineHooks();
      return RegisterBuiltinTable(kTestBuiltins, std::size(kTestBuiltins));
    }();
    ASSERT_TRUE(registered);
    // These tests run on bare links; the wiring start-up made is put back afterwards, for
    // the tests that run later in this process.
    savedLinks_ = {SaveData(), TextSystem(), SoundSystem(), GraphicsSystem(), ShellParts(), GetVmHooks()};
    gLog = &log_;
    plat::SetClock(&clock_);
    plat::SetSettings(&store_);
    plat::SetExitHook(LoggingExit);
    // A sleep of 0 counts as 1 ms. The fake clock moves only when told to, so a loop that waits
    // for time with zero sleeps would otherwise never end.
    GetVmHooks().sleepMs = [](uint32_t ms) { plat::GetClock().SleepMs(ms ? ms : 1); };
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().whileOpen = [](const plat::BoxRequest& box) { Log("box " + box.textUtf8); };
    ShutdownScriptState();
    ResetLinks();
    // No sound here: the audio service thread, once started, outlives the test process's
    // static objects.
    SoundSystem().resetSoundAll = nullptr;
    // Nor files in the working folder.
    SaveData().writeSystemFile = nullptr;
    // Clears the shutdown latch; if it stayed set from an earlier test, the roads would return
    // without doing anything.
    ResetShutdownState();
    FreeEnvList();
    ResetEnvCaches();
    SetRunMode(0);
    SetScriptRetryLimit(1);
    // This is what runs when the retry box of a fatal error is cancelled.
    SetShutdownHook(ShutdownOnFatal);
    gLoadRequested = false;
    window_ = CreateHubWindow("engine", 640, 480);
    AddWindowHandler(MainWindowHandler);
  }

  void TearDown() override {
    // The handler goes before the window is destroyed, so the destruction does not start the
    // engine's own handling of the main window.
    RemoveWindowHandler(MainWindowHandler);
    if (plat::Windows().IsWindow(window_)) plat::Windows().DestroyWindow(window_);
    plat::Message m;
    // Drops what is still queued, so a message posted by this test cannot reach the next one.
    while (plat::Windows().Peek(m)) {
    }
    SetMainWindow(0);
    SetShutdownHook(nullptr);
    // Script state is freed while this test's links are still in place; the saved links come back
    // only after that.
    ShutdownScriptState();
    ResetShutdownState();
    plat::HeadlessMessageBoxes().whileOpen = nullptr;
    plat::HeadlessMessageBoxes().Script({});
    SaveData() = savedLinks_.save;
    TextSystem() = savedLinks_.text;
    SoundSystem() = savedLinks_.sound;
    GraphicsSystem() = savedLinks_.graphics;
    ShellParts() = savedLinks_.shell;
    GetVmHooks() = savedLinks_.vm;
    // The exit hook, the store, the clock and the log are detached here because the last three
    // belong to this fixture object and are about to be destroyed.
    plat::SetExitHook(nullptr);
    plat::SetSettings(nullptr);
    plat::SetClock(nullptr);
    gLog = nullptr;
  }

  // The teardown routines replaced by recorders; the exit stays the logging one.
  void RecordTeardown() {
    // These five entries are replaced in a process-wide table. The recorders free nothing and post
    // nothing, so a road can be followed to its end and another one run in the same test.
    ShutdownCalls& c = GetShutdownCalls();
    c.saveSettingsOnExit = [] { Log("SaveSettingsOnExit"); };
    c.execOut = [] { Log("ExecOut"); };
    c.releaseScriptObjects = [] { Log("ReleaseVelarn"); };
    c.doKatazuke = [] { Log("DoKatazuke"); };
    c.postQuit = [](int code) { Log("PostQuit " + std::to_string(code)); };
  }

  // Runs f; an exit becomes its code, no exit gives -1000.
  int Run(const std::function<void()>& f) {
    // -1000 is not an exit code used by the roads here, so it plainly means that f returned by
    // itself.
    try {
      f();
    } catch (const plat::ProcessExit& e) {
      return e.code;
    }
    return -1000;
  }

  // "(none)" is the default for a value that is absent, which keeps it apart from a stored "0" or
  // an empty text.
  std::string Setting(const char* name) {
    char out[64];
    ReadRegString(GetRegGlobal(), GetRegLocal(), name, "(none)", out, sizeof out);
    return out;
  }

  void Install(const char* name, const std::string& source) {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on to its next statement.
    ASSERT_NE(vlasm::AssembleAndInstall(name, source, &error), nullptr) << error;
  }
};

// The log line of the exit question: the "box " prefix from the whileOpen hook, then the engine's
// text in UTF-8. It must match the engine's wording exactly.
const char* kQuestion = "box 終了してよろしいですか？";

// The roads differ in when the settings are saved. Closing saves them before the question, so even
// a No has saved them; system_end and the end of WinMain save them after the script objects are
// released; the fatal road does not save them at all. The end of WinMain is also the one full
// teardown that returns to its caller instead of exiting.
TEST_F(EngineTest, EachRoadMakesItsCallsInOrder) {
  struct Case {
    const char* name;
    const char* env;
    std::vector<int> answers;
    std::function<void(WindowHandle)> road;
    std::vector<std::string> calls;
    int exitCode;  // -1000: the program goes on / returns
  };
  auto send = [](uint32_t message) {
    return [message](WindowHandle w) { plat::Windows().Send(w, message, 0, 0); };
  };
  const Case cases[] = {
      {"close, Yes", "", {plat::IDYES}, send(WM_CLOSE),
       {"SaveSettingsOnExit", kQuestion, "ExecOut", "ReleaseVelarn", "DoKatazuke", "PostQuit 0", "exit 0"}, 0},
      {"close, No", "", {plat::IDNO}, send(WM_CLOSE), {"SaveSettingsOnExit", kQuestion}, -1000},
      {"close with GUIEXITDLG", "GUIEXITDLG 1\n", {}, send(WM_CLOSE), {"request 95"}, -1000},
      {"shutdown message", "", {}, send(WM_APP_SHUTDOWN),
       {"SaveSettingsOnExit", "ExecOut", "ReleaseVelarn", "DoKatazuke", "PostQuit 0", "exit 0"}, 0},
      {"system_end", "", {}, [](WindowHandle) { GetVmServiceHooks().systemEnd(); },
       {"ExecOut", "ReleaseVelarn", "SaveSettingsOnExit", "DoKatazuke", "PostQuit 0", "exit 0"}, 0},
      {"fatal box cancelled", "", {plat::IDCANCEL}, [](WindowHandle) { ShowRetryErrorBox("fatal"); },
       {"box fatal", "ExecOut", "ReleaseVelarn", "DoKatazuke", "PostQuit -1", "exit -1"}, -1},
      {"end of WinMain", "", {}, [](WindowHandle) { EndOfWinMainRoad(); },
       {"ExecOut", "ReleaseVelarn", "SaveSettingsOnExit", "DoKatazuke", "PostQuit 0"}, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // The latch set by the previous row has to be cleared, or this row's road would log nothing.
    // The recorders are put in again after the reset.
    ResetShutdownState();
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(c.env, std::strlen(c.env));
    RecordTeardown();
    // Permits every request, so with GUIEXITDLG set the close becomes request 95: no question is
    // shown and nothing is torn down.
    ShellParts().mayRequest = [](int32_t) { return 1; };
    ShellParts().queueRequest = [](int32_t code) { Log("request " + std::to_string(code)); };
    plat::HeadlessMessageBoxes().Script(c.answers);
    EXPECT_EQ(Run([&] { c.road(window_); }), c.exitCode);
    EXPECT_EQ(log_, c.calls);
    // The close road never lets the window be destroyed.
    EXPECT_TRUE(plat::Windows().IsWindow(window_));
  }
}

TEST_F(EngineTest, AnsweringNoKeepsTheCrashFlagAndAllowsTheNextClose) {
  RecordTeardown();
  // One answer for each close. The second close can reach its question only if answering No left
  // the latch open.
  plat::HeadlessMessageBoxes().Script({plat::IDNO, plat::IDYES});
  EXPECT_EQ(Run([&] { plat::Windows().Send(window_, WM_CLOSE, 0, 0); }), -1000);
  // saveSettingsOnExit only logs in this test, so the two values checked here were not written by
  // that routine.
  EXPECT_EQ(Setting("AbnormalTerminateFlg"), "1");
  EXPECT_EQ(Setting("WinStat"), "0");
  EXPECT_EQ(Run([&] { plat::Windows().Send(window_, WM_CLOSE, 0, 0); }), 0);
}

TEST_F(EngineTest, RoadStartedInsideTheExitQuestionTearsDownOnceAndExits) {
  // The real teardown over a running program: the question's modal loop delivers the
  // shutdown message; that road frees everything and ends the process, so the close
  // road never returns into the freed state, and no later road runs a teardown again.
  Install("start", ".entry\nforever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n");
  EnsureScriptState();
  StartScriptObject("start");
  SetIntVariable("@g", 5);
  // The message is sent while the box is open, so the shutdown road runs nested inside the close
  // road. Its exit throws through the box and both sends up to Run, which is why no answer is
  // scripted.
  plat::HeadlessMessageBoxes().whileOpen = [](const plat::BoxRequest& box) {
    Log("box " + box.textUtf8);
    plat::Windows().Send(GetMainWindow(), WM_APP_SHUTDOWN, 0, 0);
  };
  ShutdownCalls& c = GetShutdownCalls();
  // Static because lambdas without captures must reach it. The copy is taken before the entries
  // are overwritten; otherwise each recorder would call itself.
  static ShutdownCalls real;
  real = c;
  c.saveSettingsOnExit = [] { Log("SaveSettingsOnExit"); real.saveSettingsOnExit(); };
  c.execOut = [] { Log("ExecOut"); real.execOut(); };
  c.doKatazuke = [] { Log("DoKatazuke"); real.doKatazuke(); };
  EXPECT_EQ(Run([&] { plat::Windows().Send(window_, WM_CLOSE, 0, 0); }), 0);
  // The settings are saved twice, once by the close road before its question and once by the
  // nested shutdown. ExecOut and DoKatazuke appear once each. The release of the script objects
  // and the quit have no recorder here, so they leave no line.
  EXPECT_EQ(log_, (std::vector<std::string>{"SaveSettingsOnExit", kQuestion, "SaveSettingsOnExit", "ExecOut",
                                            "DoKatazuke", "exit 0"}));
  // The program started above had a thread, a global variable and an object; all three must be
  // gone once the exit is reached.
  EXPECT_EQ(GetThreadCount(), 0);
  EXPECT_EQ(gGlobalVars.records, nullptr);
  EXPECT_EQ(gObjectList, nullptr);
  EXPECT_EQ(Setting("AbnormalTerminateFlg"), "0");

  // Later roads find the latch: nothing is torn down again and nothing exits.
  log_.clear();
  plat::HeadlessMessageBoxes().whileOpen = nullptr;
  EXPECT_TRUE(ShutdownStarted());
  // Five ways out in a row, each of which must return. The result -1000 shows that none of them
  // reached the exit hook.
  EXPECT_EQ(Run([&] {
              plat::Windows().Send(window_, WM_APP_SHUTDOWN, 0, 0);
              plat::Windows().Send(window_, WM_CLOSE, 0, 0);
              SystemEndRoad();
              ShutdownOnFatal();
              EndOfWinMainRoad();
            }),
            -1000);
  EXPECT_TRUE(log_.empty()) << log_[0];
}

TEST_F(EngineTest, StartEventValuesRestartsAndTheResumeOfAPreparedSave) {
  // The script takes the handler's hash as a number, so it is computed here and spliced into the
  // source as text.
  char handlerHash[16];
  std::snprintf(handlerHash, sizeof handlerHash, "0x%08X", vlasm::FunctionNameHash("$onstart"));
  // The handler records the three values in the order they were pushed.
  Install("start", std::string(R"(
.function $init@GLOBAL
  PUSH_INT )") + handlerHash + R"(
  PUSH_INT 0x38579896
  CALL_BUILTIN_DISCARD event_add 2
  RETURN
.function $onstart
  PUSH_VAR _flag:int/-4
  PUSH_VAR _text:string/-3
  PUSH_VAR _resume:int/-2
  CALL_BUILTIN_DISCARD test_record 3
  RETURN
.function $resumed
  PUSH_STRING "resumed"
  CALL_BUILTIN_DISCARD test_record 1
  CALL_BUILTIN_DISCARD system_end 0
.entry
  PUSH_INT 1
  ADD_ASSIGN_INT #runs:int
  CALL_BUILTIN_DISCARD test_record 1
  PUSH_VAR #runs:int
  PUSH_INT 1
  EQ_INT
  JUMP_IF_FALSE notfirst
  PUSH_STRING "second"
  CALL_BUILTIN_DISCARD system_restart_file 1
notfirst:
  CALL_BUILTIN_DISCARD test_request_load 0
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)");
  // Has no init function and no handler of its own, yet the handler added by "start" still runs
  // before its entry code, as the expected log shows.
  Install("second", R"(
.entry
  PUSH_STRING "second"
  CALL_BUILTIN_DISCARD test_record 1
  PUSH_INT 0
  CALL_BUILTIN_DISCARD exit 1
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)");
  // Static for the same reason as above: the lambda captures nothing. The original is kept and
  // called, so the reset is logged and still takes place.
  static void (*realReset)() = nullptr;
  realReset = SaveData().resetScriptState;
  SaveData().resetScriptState = [] {
    Log("reset");
    realReset();
  };
  SaveData().loadSaveFile = [] {
    Log("LoadSaveFile");
    // Takes the place of a real load by moving the current frame to $resumed. The run therefore
    // goes on there and not at the entry point, and "resumed" is logged after the start event.
    gCurrentFrame->pc = FindFunctionQuiet(vlasm::FunctionNameHash("$resumed"), nullptr);
  };
  // 7 appears as the first start event value after the load, where a fresh run has 0.
  SaveData().getSavedConsoleFlag = [] { return int32_t{7}; };
  SoundSystem().restartSavedSound = [] { Log("RestartSavedSound"); };
  // Reports the request once and clears it. If the flag stayed set, each later dispatch would ask
  // for another load.
  GetVmHooks().dispatchSystemRequest = [] {
    bool load = gLoadRequested;
    gLoadRequested = false;
    return load ? 1 : 0;
  };
  GetShutdownCalls().releaseScriptObjects = [] { Log("ReleaseVelarn"); ReleaseVelarn(); };

  int code = Run([] {
    ASSERT_TRUE(RunStartupScript());
    RunMainLoop();
  });
  EXPECT_EQ(code, 0);
  // The start event values of a run that was not loaded from a save: flag 0, empty text and resume
  // 0. After the load they are 7, empty text and 1.
  const std::string fresh = "int 0|string \"\"|int 0";
  // #runs survives the resets, and that steers the whole sequence. The first run makes it 1, so
  // the script restarts into "second"; that one exits and "start" runs again. Now #runs is 2, the
  // comparison with 1 fails, and the script asks for the load.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "reset",                               // start-up script
                      "reset", fresh, "int 1",               // first run, then the named object
                      "reset", fresh, "string \"second\"",   // which restarts from "start"
                      "reset", fresh, "int 2",               // which prepares a save
                      "reset", "LoadSaveFile", "RestartSavedSound", "int 7|string \"\"|int 1",
                      "string \"resumed\"", "ReleaseVelarn", "exit 0"}));
  // The name given to system_restart_file has been used up, so a further restart would not go to
  // "second" again.
  EXPECT_STREQ(GetNextScriptName(), "");
}

TEST_F(EngineTest, MissingEntryFunctionEndsTheProgramInsteadOfRunning) {
  // An init function but no .entry. The start-up call still succeeds; the main loop is where the
  // absence is reported.
  Install("start", ".function $init@GLOBAL\n  RETURN\n");
  RecordTeardown();
  std::vector<std::string> reports;
  int code = Run([] {
    ASSERT_TRUE(RunStartupScript());
    RunMainLoop();
  });
  EXPECT_EQ(code, -1000);
  // One box, then the same teardown order as the end of WinMain. No exit follows, so Run gives
  // -1000.
  EXPECT_EQ(log_, (std::vector<std::string>{"box [start.vls]実行関数が設定されていません。", "ExecOut", "ReleaseVelarn",
                                            "SaveSettingsOnExit", "DoKatazuke", "PostQuit 0"}));
}

// Both actions end the run through the state that RunScriptPass returns, not by a call out. The
// script loops for ever, so a change of state can only come from the action.
TEST_F(EngineTest, ReturnToTitleAndStopForRestartEndTheRunWithState5) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    void (*action)();
    int32_t state;  // VM_RUN when the program goes on
  };
  const Case cases[] = {
      {"title, Yes", {plat::IDYES}, ReturnToTitle, VM_RESTART},
      {"title, No", {plat::IDNO}, ReturnToTitle, VM_RUN},
      {"stop for restart", {}, StopAllThreadsForRestart, VM_RESTART},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a new program, because a row that ended with VM_RESTART has stopped the
    // threads of the last one.
    ShutdownScriptState();
    Install("start", ".entry\nforever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n");
    EnsureScriptState();
    StartScriptObject("start");
    gReturnToTitle = false;
    // One pass brings the script into its wait before the action is taken.
    ASSERT_EQ(RunScriptPass(), VM_RUN);
    plat::HeadlessMessageBoxes().Script(c.answers);
    c.action();
    int32_t state = VM_RUN;
    // The new state may take a few passes to show, so up to five are run, stopping at the first
    // that is not VM_RUN. The No row runs all five and must still be running.
    for (int i = 0; i < 5 && state == VM_RUN; ++i) state = RunScriptPass();
    EXPECT_EQ(state, c.state);
  }
  // A global that TearDown does not touch, so it is cleared here for the tests that follow.
  gReturnToTitle = false;
}

TEST_F(EngineTest, ExitSettingsAndTheDisplayCleanUpFollowTheScreenMode) {
  struct Case {
    const char* name;
    int fullScreen;
    const char* winStat;
    const char* winPosX;  // "(none)": not written
  };
  const Case cases[] = {
      {"windowed", 0, "0", "-40"},
      {"full screen", 1, "1", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each row: a WinPosX left by the windowed row would otherwise hide that the
    // full screen row writes none.
    TempDir fresh;
    plat::SettingsStore store(fresh / "config");
    plat::SetSettings(&store);
    // Static so that the lambda can read it without a capture. It is assigned on a separate line
    // because a static initialiser would run for the first row only.
    static int fullScreen;
    fullScreen = c.fullScreen;
    // A value other than the 0 put back at the end, so the stored "3" must come from this call.
    SetNanido(3);
    ShellParts().getMenuRevealEnabled = [] { return fullScreen; };
    // A negative x is a valid place, for instance on a screen to the left, and must be stored with
    // its sign as "-40".
    ShellParts().getWindowPosition = [](int32_t* x, int32_t* y) {
      *x = -40;
      *y = 25;
      return true;
    };
    SaveSettingsOnExit();
    EXPECT_EQ(Setting("AbnormalTerminateFlg"), "0");
    EXPECT_EQ(Setting("WinStat"), c.winStat);
    EXPECT_EQ(Setting("NANIDO"), "3");
    EXPECT_EQ(Setting("WinPosX"), c.winPosX);

    // The clean-up leaves full screen, detaches the frontbuffer and keeps the reveal flag.
    log_.clear();
    ShellParts().switchFullScreen = [](int on) { Log("SwitchFullScreen " + std::to_string(on)); };
    ShellParts().setMenuRevealEnabled = [](int on) { Log("SetMenuRevealEnabled " + std::to_string(on)); };
    GraphicsSystem().setFrontbuffer = [](Page* page) { Log(page ? "SetFrontbuffer page" : "SetFrontbuffer null"); };
    DoKatazuke();
    // The order matters: full screen is left first, then the frontbuffer is detached. The reveal
    // flag is set last to the value it had, 1 in the full screen row, although the switch to
    // windowed came before it.
    EXPECT_EQ(log_, (std::vector<std::string>{"SwitchFullScreen 0", "SetFrontbuffer null",
                                              "SetMenuRevealEnabled " + std::to_string(c.fullScreen)}));
    // The title is held in CP932 and is converted for the comparison.
    EXPECT_EQ(Cp932ToUtf8(GetMainWindowTitle()), "KATAZUKE - END");
    // The global goes back to the fixture's store before the row's own store is destroyed at the
    // end of the loop body.
    plat::SetSettings(&store_);
  }
  SetNanido(0);
}

// The expected lists fix the order of the calls as well as the item numbers, so moving a step in
// PruneMenu means changing them.
TEST_F(EngineTest, MenuIsPrunedByTheKeysAndTheStoredSettings) {
  struct Case {
    const char* name;
    const char* env;
    std::vector<std::pair<const char*, const char*>> settings;
    bool product;
    std::vector<std::string> calls;
    const char* movieDisableMenu;  // stored afterwards
  };
  // Item 40040 shows how the movie setting works. By default it is deleted and nothing is stored;
  // after an abnormal movie end it is checked and MovieDisableMenu becomes 1; with that 1 already
  // stored it is not deleted. Item 40037 is deleted only in the product row.
  const Case cases[] = {
      {"defaults", "", {}, false,
       {"delete 40028", "delete 40047", "delete 40035", "delete 40038", "delete 40039", "delete 40040",
        "delete 40049", "fit 0"},
       "(none)"},
      {"every key set", "HELP_FILE game.chm\nLOADSAVEDISABLE 1\nNOSAVEAS 1\nRETLASTSEL_ENABLE 1\nFONTSEL 1\n"
       "VOICESEL 1\nJOYUSE 2\nCAPTUREDISABLE 1\nFNDISABLE 1\nWIDEMODEMENU 1\n",
       {{"JoyUse", "1"}, {"AbnormalMovieTerminateFlg", "1"}, {"WideMode", "1"}, {"FullScreenFit", "1"}}, true,
       {"gray 40009", "gray 40011", "gray 40010", "gray 40012", "delete 40011", "delete 40012", "joy 2",
        "gray 40007", "delete 40014", "delete 40013", "delete 40008", "delete 40030", "check 40040",
        "check 40049", "fit 1", "delete 40037"},
       "1"},
      // The joystick setting off in the registry switches it off whatever JOYUSE offers;
      // a movie item kept once stays.
      {"joystick off, movie item kept", "HELP_FILE NONE\nJOYUSE 2\nQONMENU 1\n", {{"MovieDisableMenu", "1"}}, false,
       {"delete 40028", "delete 40035", "delete 40038", "joy 0", "delete 40049", "fit 0"},
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    plat::SettingsStore store(fresh / "config");
    plat::SetSettings(&store);
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(c.env, std::strlen(c.env));
    for (auto& [name, value] : c.settings) WriteRegString(GetRegGlobal(), GetRegLocal(), name, value);
    // Run mode 2 stands for the product in this table and 0 for the other rows. SetUp sets the
    // mode back to 0 for the next test.
    SetRunMode(c.product ? 2 : 0);
    ShellParts().deleteMenuItem = [](uint32_t id) { Log("delete " + std::to_string(id)); };
    ShellParts().grayMenuItem = [](uint32_t id) { Log("gray " + std::to_string(id)); };
    ShellParts().checkMenuItem = [](uint32_t id, int on) { Log((on ? "check " : "uncheck ") + std::to_string(id)); };
    ShellParts().setJoyUse = [](int32_t mode) { Log("joy " + std::to_string(mode)); };
    ShellParts().setFitToScreen = [](int32_t fit) { Log("fit " + std::to_string(fit)); };
    // Gray requests made through this hook land in the same recorder as those made through the
    // link, so the log keeps them in order with the deletions.
    SetMenuGrayHook([](uint32_t id) { ShellParts().grayMenuItem(id); });
    log_.clear();
    PruneMenu();
    EXPECT_EQ(log_, c.calls);
    EXPECT_EQ(Setting("MovieDisableMenu"), c.movieDisableMenu);
    plat::SetSettings(&store_);
  }
  // Neither SetUp nor TearDown resets this hook, so the test has to clear it.
  SetMenuGrayHook(nullptr);
  FreeEnvList();
  ResetEnvCaches();
}

TEST_F(EngineTest, StoredFullScreenSizeThatCannotHoldTheGameIsForgotten) {
  struct Case {
    const char* env;
    const char* wideMode;
    const char* height;
    const char* after;  // RegWidth3 afterwards
  };
  const Case cases[] = {
      {"", "0", "600", "800"},                       // at least the game: kept
      {"", "0", "0", "0"},                           // 0 reads as 0, below the game
      {"CLIENT_HEIGHT 1280\n", "0", "1300", "0"},    // at most 1200, below a 1280 game
      {"CLIENT_HEIGHT 1280\n", "1", "1300", "800"},  // wide mode keeps it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.height);
    TempDir fresh;
    plat::SettingsStore store(fresh / "config");
    plat::SetSettings(&store);
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(c.env, std::strlen(c.env));
    WriteRegString(GetRegGlobal(), GetRegLocal(), "WideMode", c.wideMode);
    // The width is 800 in every row, so afterwards "800" means the size was kept and "0" that it
    // was forgotten.
    WriteRegString(GetRegGlobal(), GetRegLocal(), "RegWidth3", "800");
    WriteRegString(GetRegGlobal(), GetRegLocal(), "RegHeight3", c.height);
    CheckStoredFullScreenSize();
    EXPECT_EQ(Setting("RegWidth3"), c.after);
    plat::SetSettings(&store_);
  }
  FreeEnvList();
  ResetEnvCaches();
}

TEST(ShellPlacement, SavedPositionsFarOffTheDesktopFallBackAndTopEdgesStayInside) {
  // For a 640 wide window, 0 - 640 + 128 = -512 is the leftmost x and 1920 - 128 = 1792 the
  // rightmost. The rows take each limit and the value one past it: -512 stays, -513 falls back to
  // the default. A top edge outside its range is moved to the nearest limit instead, so 921
  // becomes 920 and -5 becomes 0.
  const DesktopRect desktop{0, 0, 1920, 1080};
  struct Case {
    int32_t x, y;
    bool defaultX;
    int32_t placedX, placedY;
  };
  // 640 x 480: the left edge may go 512 left of the desktop and must stay 128 from its
  // right edge; the top stays between 0 and 1080 - 160.
  const Case cases[] = {
      {-9999, -9999, true, 0, 0},  // never saved
      {-512, 100, false, -512, 100},
      {-513, 100, true, 0, 100},
      {1792, 100, false, 1792, 100},
      {1793, 100, true, 0, 100},
      {300, 920, false, 300, 920},
      {300, 921, false, 300, 920},
      {300, -5, false, 300, 0},
  };
  for (const Case& c : cases) {
    WindowPlacement p = PlaceMainWindow(desktop, 640, 480, c.x, c.y);
    EXPECT_EQ(p.defaultX, c.defaultX) << c.x;
    EXPECT_EQ(p.dropFullScreen, c.defaultX) << c.x;
    // With the default position the x is left to the system and not compared; the 0 in those rows
    // is only a filler.
    if (!c.defaultX) EXPECT_EQ(p.x, c.placedX) << c.x;
    EXPECT_EQ(p.y, c.placedY) << c.x << "," << c.y;
  }
}

TEST(ShellBudget, ImageCacheBudgetIsHalfTheFreeMemoryWithinItsBounds) {
  struct Case {
    uint64_t available;
    uint32_t budget;
  };
  // Half of 6 MiB is 3 MiB, below the 4 MiB floor; half of 512 MiB is exactly the 256 MiB ceiling.
  // The row of 4 GiB plus 6 MiB catches a cut to 32 bits, which would leave 6 MiB and give the
  // floor. The 6 GiB row would not, since its remainder of 2 GiB still reaches the ceiling.
  const Case cases[] = {
      {0, 4194304u},                          // unknown: the floor
      {6ull << 20, 4194304u},                 // half below the floor
      {100ull << 20, 50u << 20},
      {512ull << 20, 256u << 20},
      {6ull << 30, 256u << 20},               // above 4 GiB: no wrap into a small budget
      {(4ull << 30) + (6ull << 20), 256u << 20},
      {UINT64_MAX, 256u << 20},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageCacheBudget(c.available), c.budget) << c.available;
}

}  // namespace
}  // namespace shelltest
