// A main window on the headless backend, a 640x480 frontbuffer shown 1:1, a fake
// millisecond clock and a settable script clock, thread 0, and the input layer reset.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/joystick.h"
#include "platform/platform.h"
#include "shell/clickarea.h"
#include "shell/cursor.h"
#include "shell/input.h"
#include "shell/input_device.h"
#include "shell/joystick.h"
#include "shell/links.h"
#include "vm/dispatch.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

// One started script call, with its arguments in script order. The defaulted comparison lets whole
// sequences be checked with EXPECT_EQ.
struct ScriptCall {
  uint32_t function;
  std::vector<int32_t> args;
  bool operator==(const ScriptCall&) const = default;
};

// The list lives outside the fixture because the observer lambda captures nothing and could not
// reach a member.
inline std::vector<ScriptCall>& Calls() {
  static std::vector<ScriptCall> calls;
  return calls;
}


class InputTest : public ::testing::Test {
 protected:
  // Module state is global, so each test resets it before building anything. The fake clock goes
  // in first, and builtins are unregistered before being registered anew.
  void SetUp() override {
    plat::SetClock(&clock_);
    FreeEnvList();
    ResetEnvCaches();
    ResetLinks();
    ResetInputModule();
    ResetInputDevice();
    ResetJoystickModule();
    ResetCursorModule();
    EnsureScriptState();
    UnregisterAllBuiltins();
    InitInput();
    ASSERT_TRUE(RegisterInputBuiltins());
    SetSkipMode(0);
    gSkipToChoice = 0;
    page_ = CreateClearPage24(640, 480, 1);
    SetFrontbuffer(page_);
    window_ = CreateHubWindow("input", 640, 480);
    ResetInput();
    // Resetting the input can post synthetic Caps Lock messages; they are thrown away so that no
    // test starts with them waiting.
    Drain();
    gScriptTime = 1000;
    Calls().clear();
    SetScriptCallObserver([](uint32_t f, int32_t n, const int32_t* v) {
      // The arguments are copied, so a record stays valid after the call has used up its stack
      // values.
      Calls().push_back({f, std::vector<int32_t>(v, v + n)});
    });
  }
  void TearDown() override {
    SetScriptCallObserver(nullptr);
    ResetCursorModule();
    ResetJoystickModule();
    ResetInputModule();
    // A failed assertion in SetUp() still leads here, possibly before a window was created.
    if (window_) plat::Windows().DestroyWindow(window_);
    Drain();
    SetMainWindow(0);
    ResetScreenState();
    FreePage(page_, 1);
    ShutdownScriptState();
    UnregisterAllBuiltins();
    plat::SetClock(nullptr);
  }

  // Messages posted to the main window and pumped through the handler chain.
  void Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    plat::Windows().Post(window_, message, wParam, lParam);
    PumpMessages();
  }
  void KeyDown(int32_t vk) { Post(WM_KEYDOWN, vk, 1); }
  // Bits 30 and 31 mark a key that was down and is now released, as Windows does for WM_KEYUP.
  void KeyUp(int32_t vk) { Post(WM_KEYUP, vk, 1 | (intptr_t{3} << 30)); }
  // Packs y into the high and x into the low 16 bits: (100, 10) becomes 10 * 65536 + 100 = 655460.
  void Mouse(uint32_t message, int32_t x, int32_t y) { Post(message, 0, (y << 16) | (x & 0xFFFF)); }
  // Takes every waiting message off the queue without handling it.
  std::vector<plat::Message> Drain() {
    std::vector<plat::Message> out;
    plat::Message m;
    while (plat::Windows().Peek(m)) out.push_back(m);
    return out;
  }
  // One interpreter pass's view: the snapshot, then the decide/cancel/skip handed over.
  void Pass() {
    // The snapshot has to come first, since TakeKeyPress answers from it.
    SnapshotInput();
    gCurrentThread->decideKey = TakeKeyPress(LKEY_DECIDE);
    gCurrentThread->cancelKey = TakeKeyPress(LKEY_CANCEL);
    gCurrentThread->skipKey = TakeKeyPress(LKEY_SKIP);
  }
  // Pushes the arguments last first, which leaves the first on top, and expects the builtin to
  // replace them with exactly one value. That value is popped, so the stack height is unchanged
  // afterwards.
  int32_t CallBuiltin(uint32_t hash, std::vector<int32_t> args = {}) {
    int32_t height = gCurrentFrame->sp;
    for (size_t k = args.size(); k-- > 0;) PushInt(args[k]);
    ::CallBuiltin(hash, static_cast<int32_t>(args.size()), false);
    EXPECT_EQ(gCurrentFrame->sp, height + 1);
    int32_t v = gCurrentThread->stack[gCurrentFrame->sp - 1].i;
    PopValue();
    return v;
  }

  plat::FakeClock clock_{5000};
  Page* page_ = nullptr;
  WindowHandle window_ = 0;
  InputState& S() { return GetInputState(); }
};
