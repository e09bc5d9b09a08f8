// A script machine on a fake clock with scripted input, for the services tests.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "vlasm/vlasm.h"
#include "vm/calls.h"
#include "vm/dispatcher_builtins.h"
#include "vm/error.h"
#include "vm/events.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark.h"
#include "vm/readmark_file.h"
#include "vm/runmode.h"
#include "vm/script_clock.h"
#include "vm/services.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/variables.h"

// Keys the test presses and holds; presses are visible until taken.
struct ScriptedInput {
  std::map<int32_t, int32_t> presses;  // key -> press time
  // Keys that are down now. Asking about them does not use them up, unlike presses.
  std::set<int32_t> held;
  int caps = 0;
  bool ctrl = false;
  bool locked = false;
  bool cursorVisible = true;
  bool fullScreen = false;
  std::vector<std::string> calls;  // actions in order

  // A time of 0 would look like no press at all to the caller of TakeKey, so a script time of 0 is
  // stored as 1.
  void Press(int32_t key) { presses[key] = gScriptTime ? gScriptTime : 1; }
};

// The hooks below are lambdas without captures, so they reach the running fixture through these
// two pointers. They are valid from SetUp to TearDown and null outside it.
inline ScriptedInput* gInput = nullptr;
inline std::vector<std::string>* gErrors = nullptr;

class ServicesTest : public ::testing::Test {
 protected:
  plat::FakeClock clock_{100000};
  ScriptedInput input_;
  std::vector<std::string> errors_;

  void SetUp() override {
    plat::SetClock(&clock_);
    gInput = &input_;
    gErrors = &errors_;
    SetRunMode(0);
    SetScriptRetryLimit(1);
    VmHooks hooks;
    hooks.takeKeyPress = &TakeKey;
    // Sleeping goes to the installed clock, which is the fake one here.
    hooks.sleepMs = [](uint32_t ms) { plat::GetClock().SleepMs(ms); };
    SetVmHooks(hooks);
    ScriptErrorHooks errorHooks;
    errorHooks.observe = [](const char* text) { gErrors->push_back(text); };
    SetScriptErrorHooks(errorHooks);
    VmServiceHooks s;
    // Both hook sets share TakeKey, so a press taken through one is gone for the other.
    s.takeKeyPress = &TakeKey;
    s.isKeyDown = [](int32_t key) { return gInput->held.count(key) ? 1 : 0; };
    s.isCapsLockOn = [] { return gInput->caps; };
    // The request is logged and also carried out, so a later isCapsLockOn sees the new state.
    s.forceCapsLock = [](int on) {
      gInput->calls.push_back("caps" + std::to_string(on));
      gInput->caps = on;
    };
    s.pulseSkipButton = [] { gInput->calls.push_back("pulse"); };
    s.isCtrlHeld = [] { return gInput->ctrl ? 1 : 0; };
    // Returns the state before the call: 0 for the first lock, 1 for a second one without an
    // unlock between them.
    s.lockInput = [] {
      int was = gInput->locked;
      gInput->locked = true;
      return was;
    };
    s.unlockInput = [] { gInput->locked = false; };
    s.isCursorVisible = [] { return gInput->cursorVisible ? 1 : 0; };
    s.restoreCursor = [] { gInput->cursorVisible = true; };
    s.hideCursor = [] { gInput->cursorVisible = false; };
    s.switchFullScreen = [](int on) { gInput->fullScreen = on; };
    s.isFullScreen = [] { return gInput->fullScreen ? 1 : 0; };
    s.refreshMenu = [] { gInput->calls.push_back("menu"); };
    s.skipNextSoundReset = [] { gInput->calls.push_back("keepsound"); };
    s.systemEnd = [] { gInput->calls.push_back("end"); };
    SetVmServiceHooks(s);
    InstallVmServices();
    EnsureScriptState();
    // Gives Press a time from the fake clock even before the first pass.
    gScriptTime = ComputeScriptTime();
  }

  void TearDown() override {
    // The machine's state is global and outlives a fixture, so whatever a test may have changed is
    // put back here. The script state is shut down while the hooks are still in place, and the
    // hooks are emptied before gInput and gErrors become null, because they dereference both.
    ShutdownScriptState();
    SetEventLock(false);
    ReleaseEventAll();
    ClearSkipFlags();
    gAutoSkip = 0;
    gFastModeFlag = 0;
    ResetRuntimeState();
    ForgetReadMarksLoaded();
    gFrameCounter = 0;
    gDrawPending = false;
    SetVmServiceHooks(VmServiceHooks{});
    SetVmHooks(VmHooks{});
    SetScriptErrorHooks(ScriptErrorHooks{});
    plat::SetClock(nullptr);
    gInput = nullptr;
    gErrors = nullptr;
  }

  // Returns the press time once and forgets the press; 0 means that the key was not pressed.
  static int32_t TakeKey(int32_t key) {
    auto it = gInput->presses.find(key);
    if (it == gInput->presses.end()) return 0;
    int32_t t = it->second;
    gInput->presses.erase(it);
    return t;
  }

  ScriptObject* Install(const char* name, const std::string& source) {
    std::string error;
    ScriptObject* o = vlasm::AssembleAndInstall(name, source, &error);
    // A fatal assertion cannot be used in a function that returns a value, so after a failed
    // assembly the test goes on and the caller gets null.
    EXPECT_NE(o, nullptr) << error;
    return o;
  }

  // Installs the object and starts its entry function in thread 0.
  void Start(const char* name, const std::string& source) {
    Install(name, source);
    EnsureScriptState();
    StartScriptObject(name);
  }

  // One pass, then the clock moves by ms.
  int32_t Pass(uint32_t advanceMs = 1) {
    int32_t r = RunScriptPass();
    // The clock moves after the pass, so the first pass still sees the starting time.
    clock_.Advance(advanceMs);
    return r;
  }
  // Passes until no thread is left or the bound is reached; the number of passes.
  int Run(int maxPasses = 1000, uint32_t advanceMs = 1) {
    for (int n = 1; n <= maxPasses; ++n)
      if (Pass(advanceMs) != VM_RUN) return n;
    // The bound was reached with threads still running.
    return -1;
  }

  static int32_t Global(const char* name) {
    ScriptValue* v = FindVariableByName(name);
    // A missing variable and one that is not an int both give -12345, so a comparison fails
    // visibly instead of reading a null pointer.
    return v && v->type == VT_INT ? v->i : -12345;
  }
  static bool HasGlobal(const char* name) { return FindVariableByName(name) != nullptr; }
};
