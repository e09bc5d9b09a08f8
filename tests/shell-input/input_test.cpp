/*
 * Covers the input layer from window message to what a script can ask for. A message updates the
 * live state (down flags, press times, press count, last key), SnapshotInput() freezes it for one
 * pass, and TakeKeyPress, IsKeyDown and the button builtins answer from that view. Tests therefore
 * check the live state right after a message but take a snapshot before asking the query
 * functions. Press times come from gScriptTime, which the tests set by hand to hit exact limits.
 */
#include <algorithm>

#include "input_fixture.h"

namespace {

// Lists the held codes in ascending order, so expected lists have to be sorted too.
std::vector<int32_t> DownCodes() {
  std::vector<int32_t> out;
  for (int32_t c = 0; c < kInputKeyCodes; ++c)
    if (GetInputState().key_down[c]) out.push_back(c);
  return out;
}

struct KeyCase {
  int32_t vk;
  std::vector<int32_t> codes;
};

}  // namespace

TEST_F(InputTest, KeysPressTheirMappedCodesAndReleaseThem) {
  // A key usually presses its own code and a logical one from 128 upwards, such as 130 for decide,
  // 131 for cancel and 136 for skip. An empty list marks a key that presses nothing but is still
  // noted as the last key.
  const KeyCase cases[] = {
      {VK_RETURN, {13, 130}},  {VK_SPACE, {32, 130}},  {'X', {88, 130}},      {VK_ESCAPE, {27, 131}},
      {VK_END, {35, 131}},     {VK_INSERT, {45, 131}}, {VK_DELETE, {46, 131}}, {'Z', {90, 131}},
      {VK_NUMPAD0, {96, 131}}, {VK_UP, {38, 132}},     {VK_NUMPAD8, {104, 132}}, {VK_DOWN, {40, 133}},
      {VK_NUMPAD2, {98, 133}}, {VK_RIGHT, {39, 134}},  {VK_NUMPAD4, {100, 134}}, {VK_LEFT, {37, 135}},
      {VK_NUMPAD6, {102, 135}}, {VK_SHIFT, {16, 136}}, {VK_CONTROL, {17, 136}}, {VK_CAPITAL, {20, 136}},
      {VK_TAB, {9, 128, 135}}, {'8', {56}},            {'9', {}},             {'A', {65}},
      {VK_PRIOR, {33}},        {VK_F1, {}},            {VK_NUMLOCK, {144}},   {146, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.vk);
    int32_t count = S().press_count;
    gScriptTime += 100;
    KeyDown(c.vk);
    EXPECT_EQ(DownCodes(), c.codes);
    // Each code counts as a press of its own, so Tab with its three codes raises the count by 3.
    EXPECT_EQ(S().press_count - count, static_cast<int32_t>(c.codes.size()));
    for (int32_t code : c.codes) EXPECT_EQ(S().press_time[code], gScriptTime);
    EXPECT_EQ(S().last_key, c.vk);
    KeyUp(c.vk);
    EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
    for (int32_t code : c.codes) EXPECT_EQ(S().press_time[code], gScriptTime) << "press times stay";
    // Shift, Ctrl and Caps Lock change the skip modes, which must not carry over to the next key.
    SetSkipMode(0);
  }
  // Codes of 148 and above are ignored altogether.
  KeyDown(200);
  EXPECT_NE(S().last_key, 200);
}

TEST_F(InputTest, ShiftTabPressesBackTabAndRight) {
  KeyDown(VK_SHIFT);
  // Clears Shift's own flags so that the list below shows what Tab adds. Sending a key-up instead
  // would end the Shift state that turns Tab into back-tab.
  S().key_down[16] = S().key_down[136] = 0;
  KeyDown(VK_TAB);
  EXPECT_EQ(DownCodes(), (std::vector<int32_t>{9, 129, 134}));
  KeyUp(VK_TAB);
  EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
}

TEST_F(InputTest, SpaceErasesInsteadOfDecidingWhenAsked) {
  SetSpaceErase(1);
  KeyDown(VK_SPACE);
  EXPECT_EQ(DownCodes(), (std::vector<int32_t>{32, 147}));
  KeyUp(VK_SPACE);
  SetSpaceErase(7);  // no change
  EXPECT_EQ(GetKeyMapEntry(VK_SPACE), 0x101);
  SetSpaceErase(0);
  KeyDown(VK_SPACE);
  EXPECT_EQ(DownCodes(), (std::vector<int32_t>{32, 130}));
}

TEST_F(InputTest, PressesAreSeenThroughThePassSnapshotForALimitedTime) {
  KeyDown(VK_RETURN);
  KeyUp(VK_RETURN);
  // The press at 1000 is 59 ms old, the last age that still counts; the second half of the test
  // shows that 60 ms is too late.
  gScriptTime = 1059;
  SnapshotInput();
  EXPECT_EQ(TakeKeyPress(LKEY_DECIDE), 1000);
  EXPECT_EQ(TakeKeyPress(LKEY_DECIDE), 1000) << "the same pass still sees it";
  SnapshotInput();
  EXPECT_EQ(TakeKeyPress(LKEY_DECIDE), 0) << "gone from the next snapshot on";

  gScriptTime = 1000;
  KeyDown('X');
  KeyUp('X');
  gScriptTime = 1060;
  SnapshotInput();
  EXPECT_EQ(TakeKeyPress(LKEY_DECIDE), 0) << "60 ms is too late";

  // A released key still reads as down for less than 15 ms: 14 passes and 15 does not. At 986 the
  // clock is 14 ms before the press and the key also counts as down. A held key has no such limit,
  // as the case at 5000 shows.
  struct {
    int32_t at;
    bool held;
    int32_t down;
  } downCases[] = {{1014, false, 1}, {1015, false, 0}, {986, false, 1}, {5000, true, 1}};
  for (const auto& c : downCases) {
    gScriptTime = 1000;
    KeyDown(VK_ESCAPE);
    if (!c.held) KeyUp(VK_ESCAPE);
    gScriptTime = c.at;
    SnapshotInput();
    EXPECT_EQ(IsKeyDown(LKEY_CANCEL), c.down) << c.at;
    KeyUp(VK_ESCAPE);
  }
}

TEST_F(InputTest, WheelSetsPageKeysWithoutCountingOrHolding) {
  Post(WM_MOUSEWHEEL, uintptr_t{120} << 16, 0);
  EXPECT_EQ(S().press_time[33], 1000);
  EXPECT_EQ(S().press_time[34], 0);
  gScriptTime = 1200;
  // The wheel delta is the signed high word of wParam. Casting -120 to 16 bits first keeps its
  // sign from spilling into the higher bits.
  Post(WM_MOUSEWHEEL, uintptr_t{static_cast<uint16_t>(-120)} << 16, 0);
  EXPECT_EQ(S().press_time[34], 1200);
  EXPECT_EQ(S().press_count, 0);
  EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
  SnapshotInput();
  // The wheel-up press is 200 ms old by now, so the answer holds the wheel-down bit alone.
  EXPECT_EQ(CallBuiltin(0x2075C300u), 16) << "input_get_buttons: wheel down";
}

TEST_F(InputTest, MouseButtonsAreDecideCancelAndSkip) {
  struct {
    uint32_t down, up;
    int32_t code;
  } cases[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, 130},
               {WM_LBUTTONDBLCLK, WM_LBUTTONUP, 130},
               {WM_RBUTTONDOWN, WM_RBUTTONUP, 131},
               {WM_MBUTTONDOWN, WM_MBUTTONUP, 136}};
  for (const auto& c : cases) {
    gScriptTime += 500;
    int32_t count = S().press_count;
    Mouse(c.down, 100, 100);
    EXPECT_EQ(DownCodes(), std::vector<int32_t>{c.code});
    EXPECT_TRUE(GetInputDevice().captured);
    Mouse(c.up, 100, 100);
    EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
    EXPECT_FALSE(GetInputDevice().captured);
    // A mouse button presses just its logical code, so it counts once where Enter counts twice.
    EXPECT_EQ(S().press_count, count + 1);
    EXPECT_EQ(S().press_time[c.code], gScriptTime);
  }
  // A click in the letterbox outside the view: the press counts, its down flag is cleared.
  int32_t count = S().press_count;
  gScriptTime += 500;
  // The view is 640 pixels wide, so x = 700 lies outside it.
  Mouse(WM_LBUTTONDOWN, 700, 100);
  EXPECT_EQ(S().key_down[130], 0);
  EXPECT_EQ(S().press_time[130], gScriptTime);
  EXPECT_EQ(S().press_count, count + 1);
  // A button in the movie window: pressed and released at once.
  Post(WM_PARENTNOTIFY, WM_RBUTTONDOWN, 0);
  EXPECT_EQ(S().key_down[131], 0);
  EXPECT_EQ(S().press_time[131], gScriptTime);
}

TEST_F(InputTest, RepeatGuardDropsQuickRepeatsOfDecide) {
  gScriptTime = 10000;
  KeyDown(VK_RETURN);  // the press the distances are measured from
  KeyUp(VK_RETURN);
  ArmRepeatGuard(1);
  // Three presses at 300 ms intervals are swallowed and the fourth goes through, ending the guard.
  // The second comes 600 ms after the Enter press yet is still dropped, so the distance is taken
  // from the latest attempt, swallowed ones included.
  for (int i = 1; i <= 4; ++i) {
    gScriptTime += 300;
    int32_t count = S().press_count;
    Mouse(WM_LBUTTONDOWN, 10, 10);
    Mouse(WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(S().press_count - count, i <= 3 ? 0 : 1) << i;
  }
  EXPECT_EQ(S().guard_mask, 0);

  ArmRepeatGuard(1);
  // A gap of 400 ms is long enough to pass at once, without using up the three swallowed presses.
  gScriptTime += 400;
  int32_t count = S().press_count;
  Mouse(WM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(S().press_count - count, 1);
  EXPECT_EQ(S().guard_mask, 0) << "a late press ends the guard";

  // A cancel press outside the mask ends a decide guard and goes through.
  ArmRepeatGuard(1);
  gScriptTime += 100;
  count = S().press_count;
  KeyDown(VK_ESCAPE);
  // Escape presses two codes, 27 and 131, and both are counted.
  EXPECT_EQ(S().press_count - count, 2);
  EXPECT_EQ(S().guard_mask, 0);
}

TEST_F(InputTest, PulseSkipButtonPressesSkipThroughTheGuard) {
  gScriptTime = 2000;
  PulseSkipButton();
  EXPECT_EQ(S().press_time[136], 2000);
  EXPECT_EQ(S().key_down[136], 0);
  EXPECT_EQ(S().press_count, 1);
  // The mask 4 guards skip, as 1 guards decide. One swallowed pulse lowers the remaining count
  // from 3 to 2 and leaves the recorded press time alone.
  ArmRepeatGuard(4);
  gScriptTime = 2100;
  PulseSkipButton();
  EXPECT_EQ(S().press_time[136], 2000) << "swallowed";
  EXPECT_EQ(S().press_count, 1);
  EXPECT_EQ(S().guard_count, 2);
}

TEST_F(InputTest, BlockedKeyboardStillNotesKeysAndSkipModes) {
  // The blocking builtin answers 1 when it changes the state and 0 when the keyboard was blocked
  // before.
  EXPECT_EQ(CallBuiltin(0xD5999D46u), 1);
  EXPECT_EQ(CallBuiltin(0xD5999D46u), 0) << "already blocked";
  KeyDown(VK_RIGHT);
  EXPECT_EQ(S().last_key, VK_RIGHT);
  EXPECT_EQ(S().press_count, 0);
  EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
  // Shift's effect on skipping is handled apart from the key codes, so it works while no press is
  // recorded.
  KeyDown(VK_SHIFT);
  EXPECT_NE(gSkipRead, 0);
  KeyUp(VK_SHIFT);
  EXPECT_EQ(gSkipRead, 0);
  // Alt is swallowed so the menu bar stays closed.
  EXPECT_EQ(plat::Windows().Send(window_, WM_SYSKEYDOWN, VK_MENU, 0), 1);
  EXPECT_EQ(CallBuiltin(0x05B1A6E8u), 0);
  EXPECT_EQ(S().keyboard_blocked, 0);
  EXPECT_EQ(plat::Windows().Send(window_, WM_SYSKEYDOWN, VK_MENU, 0), 0);
}

TEST_F(InputTest, ShiftAndCtrlDriveSkipAndAutoModes) {
  // Mode 3 turns auto mode on. Shift overlays skipping for as long as it is held, and its release
  // has to bring auto mode back.
  SetSkipMode(3);
  ASSERT_NE(IsAutoMode(), 0);
  KeyDown(VK_SHIFT);
  EXPECT_NE(gSkipRead, 0);
  KeyUp(VK_SHIFT);
  EXPECT_NE(IsAutoMode(), 0) << "auto mode comes back";
  SetSkipMode(0);
  KeyDown(VK_CONTROL);
  EXPECT_NE(gSkipAll, 0) << "forced skip without CTRLKEYDEF";
  KeyUp(VK_CONTROL);
  EXPECT_EQ(gSkipAll, 0);
  // A decide press switches skip modes off.
  SetSkipMode(2);
  KeyDown(VK_RETURN);
  EXPECT_EQ(gSkipRead, 0);
}

TEST_F(InputTest, MouseModeAndPointerInWindow) {
  Mouse(WM_MOUSEMOVE, 100, 50);
  EXPECT_EQ(S().mouse_mode, 1);
  EXPECT_EQ(S().pointer_in_window, 1);
  SnapshotInput();
  EXPECT_EQ(CallBuiltin(0xEFD49BC9u), 100);
  EXPECT_EQ(CallBuiltin(0x72DB7ABFu), 50);
  EXPECT_EQ(CallBuiltin(0x3670B283u), 1);
  // Leaving the window is remembered: a later move alone does not bring the pointer back in. It
  // takes a switch to keyboard mode, here by 'A', and then a move to a new position.
  Post(WM_MOUSELEAVE);
  EXPECT_EQ(CallBuiltin(0x3670B283u), 0);
  Mouse(WM_MOUSEMOVE, 120, 60);
  EXPECT_EQ(CallBuiltin(0x3670B283u), 0) << "still out until keyboard mode and a move";
  KeyDown(VK_SHIFT);
  EXPECT_EQ(S().mouse_mode, 1) << "Shift keeps mouse mode";
  KeyDown('A');
  EXPECT_EQ(S().mouse_mode, 0);
  Mouse(WM_MOUSEMOVE, 130, 60);
  EXPECT_EQ(S().mouse_mode, 1);
  EXPECT_EQ(CallBuiltin(0x3670B283u), 1);
  // In keyboard mode the pointer keeps the virtual pointer's value.
  KeyDown('B');
  SetVirtualPointer(300, 200);
  Mouse(WM_MOUSEMOVE, 130, 60);  // same as the previous message: no switch
  SnapshotInput();
  EXPECT_EQ(GetMouseX(), 300);
  // An x of -10000 turns the virtual pointer off, so the last real mouse position is answered
  // again.
  SetVirtualPointer(-10000, 0);
  EXPECT_EQ(GetMouseX(), 130);
  EXPECT_EQ(GetMouseY(), 60);
}

TEST_F(InputTest, LockHidesInputUnlessARequestWasDispatched) {
  KeyDown(VK_RETURN);
  LockInput();
  // Locking hides input from the snapshot while the live state goes on: Enter stays held, and it
  // shows up again below once a snapshot is taken with a request present.
  SnapshotInput();
  EXPECT_EQ(IsInputLocked(), 1);
  EXPECT_EQ(TakeKeyPress(LKEY_DECIDE), 0);
  EXPECT_EQ(IsKeyDown(LKEY_DECIDE), 0);
  EXPECT_EQ(S().snapshot_key_down[130], 0);
  // Static storage lets the lambda read it without a capture, and changing it later alters what
  // the link answers.
  static int32_t request = 0;
  InputLinks().getLastRequest = [] { return request; };
  request = 3;
  SnapshotInput();
  EXPECT_EQ(IsInputLocked(), 0);
  EXPECT_EQ(IsKeyDown(LKEY_DECIDE), 1);
  // The link is global and would otherwise still be called in later tests.
  InputLinks().getLastRequest = nullptr;
  UnlockInput();
}

TEST_F(InputTest, FocusChangesReleaseEveryKey) {
  KeyDown(VK_RETURN);
  KeyDown('A');
  Post(WM_KILLFOCUS);
  EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
  // Losing focus clears the down flags but keeps the press times, just as a normal key-up does.
  EXPECT_EQ(S().press_time['A'], 1000);
}

TEST_F(InputTest, CapsLockIsTheSkipLock) {
  KeyDown(VK_CAPITAL);
  KeyUp(VK_CAPITAL);
  SnapshotInput();
  EXPECT_EQ(IsCapsLockOn(), 1);
  // A claim keeps it on.
  gCurrentThread->depth = 2;
  // The claim records the current depth, 2. While it stands, forcing the lock off posts nothing.
  // Releasing at depth 1 leaves it alone; releasing at depth 2 sets it to -1, meaning no claim.
  ClaimCapsLock();
  ForceCapsLock(0);
  EXPECT_TRUE(Drain().empty());
  ReleaseCapsLockClaim(1);
  EXPECT_EQ(S().caps_claim, 2);
  ReleaseCapsLockClaim(2);
  EXPECT_EQ(S().caps_claim, -1);
  gCurrentThread->depth = 0;
  // Forcing it off sends one synthetic press and release.
  ForceCapsLock(0);
  std::vector<plat::Message> sent = Drain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, WM_KEYDOWN);
  EXPECT_EQ(sent[0].wParam, uintptr_t{VK_CAPITAL});
  EXPECT_EQ(sent[1].message, WM_KEYUP);
  // The lock changes when the synthetic messages are handled, not when they are sent. Drain() took
  // them off the queue unhandled, so they are posted again here.
  for (const plat::Message& m : sent) Post(m.message, m.wParam, m.lParam);
  SnapshotInput();
  EXPECT_EQ(IsCapsLockOn(), 0);
  ForceCapsLock(0);
  EXPECT_TRUE(Drain().empty()) << "already off";
  // ResetInput switches it off too.
  KeyDown(VK_CAPITAL);
  KeyUp(VK_CAPITAL);
  ResetInput();
  for (const plat::Message& m : Drain()) Post(m.message, m.wParam, m.lParam);
  SnapshotInput();
  EXPECT_EQ(IsCapsLockOn(), 0);
  EXPECT_EQ(DownCodes(), std::vector<int32_t>{});
}

TEST_F(InputTest, CountAndAsyncKeyBuiltins) {
  KeyDown('8');
  KeyDown('9');
  EXPECT_EQ(CallBuiltin(0xF65AA4C0u), 1) << "'9' is not counted";
  // The answer is the 16-bit value with its top bit set, -32768, in the manner of
  // GetAsyncKeyState.
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {'8'}), -32768);
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {'A'}), 0);
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {-5}), 0);
  // Key 127 is held so that the out-of-range 400 has something to find after clamping. A negative
  // code finds nothing and answers 0.
  KeyDown(127);
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {400}), -32768) << "clamped to 127";
  Mouse(WM_RBUTTONDOWN, 10, 10);
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {VK_RBUTTON}), -32768) << "buttons are keys too";
  Mouse(WM_RBUTTONUP, 10, 10);
  EXPECT_EQ(CallBuiltin(0xD34E9B28u, {VK_RBUTTON}), 0);
  KeyDown(VK_RETURN);
  KeyDown(VK_ESCAPE);
  SnapshotInput();
  // Decide and cancel are separate bits, which together make 3; the other keys still held add
  // nothing.
  EXPECT_EQ(CallBuiltin(0x2075C300u), 3);
}
