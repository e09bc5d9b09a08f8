// The input built-ins, the script calls that input services start, and the wiring of
// the input layer into the interpreter, the dispatcher and start-up.
#include <algorithm>

#include "foundation/env.h"
#include "foundation/registry.h"
#include "graphics/screen.h"
#include "shell/clickarea.h"
#include "shell/cursor.h"
#include "shell/input.h"
#include "shell/input_device.h"
#include "shell/joystick.h"
#include "shell/links.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm/services.h"
#include "vm/value.h"

namespace {

// Gives scripts their input calls and connects the input layer to the interpreter and start-up.
// InitInput fills the hook tables with input functions, some through small adapters that fit the
// hook's signature, and RegisterInputBuiltins hands over the built-in table. The built-ins defined
// here read arguments with BuiltinArgInt and answer through Done, which pushes one result. In the
// other direction CallScriptWithArgs pushes arguments and starts a script function, unless an
// observer is set and receives the call instead.
ScriptCallObserver gObserver = nullptr;

int32_t Done(int32_t value) {
  PushInt(value);
  return BUILTIN_DONE;
}

int32_t BuiltinMouseInWindow(int32_t) {
  int32_t x = 0, y = 0;
  // DeviceCursorPos has to succeed before IsPointInView runs, since x and y otherwise stay at 0
  // and could pass for a real point.
  bool in = GetInputState().pointer_in_window && DeviceCursorPos(&x, &y) && IsPointInView(x, y);
  return Done(in ? 1 : 0);
}

// Answers 1 only on the call that starts the block, 0 if it was already on. Mouse buttons keep
// working, since RouteKeyEvent does not check keyboard_blocked.
int32_t BuiltinKeybdDisable(int32_t) {
  InputState& s = GetInputState();
  int32_t wasClear = s.keyboard_blocked ? 0 : 1;
  s.keyboard_blocked = 1;
  return Done(wasClear);
}

int32_t BuiltinKeybdEnable(int32_t) {
  GetInputState().keyboard_blocked = 0;
  // Key-ups cleared no flags during the block, so keys held at its start would stay down without
  // this reset.
  ResetInput();
  return Done(0);
}

int32_t BuiltinKeyGetAsync(int32_t) {
  // Out-of-range codes are clamped, so 200 reads key 127 and anything below 1 gives 0. A held key
  // gives -32768, the sign bit of the 16-bit state.
  int32_t vk = std::clamp(BuiltinArgInt(1), 0, 127);
  return Done(vk == 0 ? 0 : static_cast<int32_t>(DeviceAsyncKeyState(vk)));
}

int32_t BuiltinInputGetCount(int32_t) { return Done(GetInputState().press_count); }
int32_t BuiltinMouseGetX(int32_t) { return Done(GetMouseX()); }
int32_t BuiltinMouseGetY(int32_t) { return Done(GetMouseY()); }

int32_t BuiltinInputGetButtons(int32_t) {
  int32_t bits = 0;
  if (IsKeyDown(LKEY_DECIDE)) bits |= 1;
  if (IsKeyDown(LKEY_CANCEL)) bits |= 2;
  if (IsKeyDown(LKEY_SKIP)) bits |= 4;
  // 33 and 34 are VK_PRIOR and VK_NEXT, so a wheel turn can also set these bits for a moment.
  if (IsKeyDown(33)) bits |= 8;
  if (IsKeyDown(34)) bits |= 16;
  return Done(bits);
}

int32_t BuiltinJoySetEnable(int32_t) {
  int32_t mode = BuiltinArgInt(1);
  ApplyJoyUse(mode);
  return Done(mode);
}

// Reads the stored setting, which does not change when PollJoystick turns off a pad it cannot
// read.
int32_t BuiltinJoyIsEnable(int32_t) { return Done(ReadRegInt(GetRegGlobal(), GetRegLocal(), "JoyUse", 0)); }

int32_t BuiltinSetJoy(int32_t) {
  int32_t mode = BuiltinArgInt(1);
  // Lasts only until the next ResetInput, which goes back to key mode 1.
  SetJoystickKeyMode(mode);
  return Done(mode);
}

const BuiltinEntry kInputBuiltins[] = {
    {0x3670B283u, "mouse_in_window", BuiltinMouseInWindow, nullptr},
    {0xD5999D46u, "keybd_disable", BuiltinKeybdDisable, nullptr},
    {0x05B1A6E8u, "keybd_enable", BuiltinKeybdEnable, nullptr},
    {0xD34E9B28u, "key_get_async", BuiltinKeyGetAsync, nullptr},
    {0xF65AA4C0u, "input_get_count", BuiltinInputGetCount, nullptr},
    {0xEFD49BC9u, "mouse_get_x", BuiltinMouseGetX, nullptr},
    {0x72DB7ABFu, "mouse_get_y", BuiltinMouseGetY, nullptr},
    {0x2075C300u, "input_get_buttons", BuiltinInputGetButtons, nullptr},
    {0x4E1EB9D0u, "clickarea_clear", BuiltinClickareaClear, nullptr},
    {0xF8D18340u, "areaevent_set", BuiltinAreaeventSet, nullptr},
    {0xA7C6E918u, "clickarea_set_handlers", BuiltinClickareaSetHandlers, nullptr},
    {0x3A3BFB29u, "clickarea_update", nullptr, BuiltinClickareaUpdate},
    {0xA909A32Au, "mouse_capture_init", BuiltinMouseCaptureInit, nullptr},
    {0xAF6571ABu, "mouse_capture_end", BuiltinMouseCaptureEnd, nullptr},
    {0x163C0878u, "mouse_set_left_handlers", BuiltinMouseSetLeftHandlers, nullptr},
    {0xD215E29Au, "mouse_set_right_handlers", BuiltinMouseSetRightHandlers, nullptr},
    {0xAD0F8767u, "do_mouse_capture", nullptr, BuiltinDoMouseCapture},
    {0x50846AD3u, "mouse_nop", BuiltinMouseNop, nullptr},
    {0xF9D94E91u, "joy_set_enable", BuiltinJoySetEnable, nullptr},
    {0xB1681699u, "joy_is_enable", BuiltinJoyIsEnable, nullptr},
    {0xCA30043Au, "set_joy", BuiltinSetJoy, nullptr},
};

int LockInputHook() {
  // Takes the raw flag before locking so that the caller can restore it; IsInputLocked would
  // report 0 during a request.
  int was = GetInputState().input_locked ? 1 : 0;
  LockInput();
  return was;
}

int IsCtrlHeld() { return DeviceAsyncKeyState(VK_CONTROL) < 0 ? 1 : 0; }
void RestoreCursorHook() { RestoreCursor(); }
int32_t IsKeyDownHook(int32_t key) { return IsKeyDown(key); }
int IsKeyDownThunk(int32_t key) { return IsKeyDownHook(key); }
int IsCapsLockOnThunk() { return IsCapsLockOn(); }
void ForceCapsLockThunk(int on) { ForceCapsLock(on); }
int IsCursorVisibleThunk() { return IsCursorVisible(); }
void SetSpaceEraseThunk(int on) { SetSpaceErase(on); }

}  // namespace

void CallScriptWithArgs(uint32_t function, int32_t count, const int32_t* values) {
  if (!function) return;
  count = std::clamp(count, 0, 20);
  if (gObserver) {
    gObserver(function, count, values);
    return;
  }
  // Pushed from last to first: for 7, 8, 9 the order is 9, 8, 7, which leaves 7 on top.
  for (int32_t i = count; i-- > 0;) PushInt(values[i]);
  CallFunctionByHash(function, count);
}

void SetScriptCallObserver(ScriptCallObserver observer) { gObserver = observer; }

bool RegisterInputBuiltins() { return RegisterBuiltinTable(kInputBuiltins, std::size(kInputBuiltins)); }

void InitInput() {
  VmHooks& vm = GetVmHooks();
  vm.snapshotInput = SnapshotInput;
  vm.takeKeyPress = TakeKeyPress;
  vm.releaseCapsLockClaim = ReleaseCapsLockClaim;
  vm.pollJoystick = PollJoystick;
  VmServiceHooks& services = GetVmServiceHooks();
  services.takeKeyPress = TakeKeyPress;
  services.isKeyDown = IsKeyDownThunk;
  services.isCapsLockOn = IsCapsLockOnThunk;
  services.forceCapsLock = ForceCapsLockThunk;
  services.pulseSkipButton = PulseSkipButton;
  services.isCtrlHeld = IsCtrlHeld;
  services.lockInput = LockInputHook;
  services.unlockInput = UnlockInput;
  services.setVirtualPointer = SetVirtualPointer;
  services.warpPointer = WarpPointer;
  services.isCursorVisible = IsCursorVisibleThunk;
  services.restoreCursor = RestoreCursorHook;
  services.hideCursor = HideCursor;
  ShellPartsLink& parts = ShellParts();
  parts.resetInput = ResetInput;
  parts.setSpaceErase = SetSpaceEraseThunk;
  // A setter installed earlier is kept, so SelectJoyUse is only the default.
  if (!parts.setJoyUse) parts.setJoyUse = SelectJoyUse;
  InstallClickAreaReset();
}
