// Keyboard and mouse input: a down flag and a press time for each of 148 key codes
// (raw virtual keys and the logical keys they map to), the press counter, the last raw
// key, the pointer, mouse mode, the repeat guard and Caps Lock as the skip lock. One
// handler in the main window's chain feeds it; the interpreter snapshots it per pass.
#pragma once
#include <cstdint>

#include "platform/window.h"
#include "vm/interp.h"  // LKEY_DECIDE, LKEY_CANCEL, LKEY_SKIP

constexpr int32_t kInputKeyCodes = 148;

enum : int32_t {
  LKEY_TAB = 128,
  LKEY_BACKTAB = 129,
  LKEY_UP = 132,
  LKEY_DOWN = 133,
  LKEY_RIGHT = 134,
  LKEY_LEFT = 135,
  LKEY_ERASE = 147,
};

// Virtual-key codes the engine names.
enum : int32_t {
  VK_LBUTTON = 1, VK_RBUTTON = 2, VK_MBUTTON = 4, VK_XBUTTON1 = 5,
  VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
  VK_CAPITAL = 20, VK_JUNJA = 23, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34,
  VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
  VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47,
  VK_NUMPAD0 = 96, VK_NUMPAD2 = 98, VK_NUMPAD4 = 100, VK_NUMPAD6 = 102, VK_NUMPAD8 = 104,
  VK_DIVIDE = 111, VK_F1 = 112, VK_F24 = 135, VK_NUMLOCK = 144, VK_SCROLL = 145,
};

constexpr uint32_t WM_PARENTNOTIFY = 0x0210;

struct InputState {
  uint8_t key_down[kInputKeyCodes];
  int32_t press_time[kInputKeyCodes];
  uint8_t snapshot_key_down[kInputKeyCodes];
  int32_t snapshot_press_time[kInputKeyCodes];
  int32_t press_count;
  int32_t last_key;
  int32_t mouse_mode, snapshot_mouse_mode;
  int32_t pointer_x, pointer_y;
  int32_t snapshot_pointer_x, snapshot_pointer_y;
  int32_t real_pointer_x, real_pointer_y;
  int32_t message_x, message_y;
  int32_t pointer_in_window;
  int32_t caps_claim;
  int32_t caps_snapshot;
  int32_t input_locked;
  int32_t keyboard_blocked;
  int32_t guard_mask, guard_count, guard_last_press;
  int32_t saved_auto_mode;
  int32_t handler_registered;
};

// The module state (tests read it); the reset puts everything back to the start of the
// process and forgets the handler registration.
InputState& GetInputState();
void ResetInputModule();

// What the input layer asks of the request queue; null reads as "no request this pass".
struct InputLink {
  int32_t (*getLastRequest)() = nullptr;
};
InputLink& InputLinks();

// Installs the interpreter's and the dispatcher's input and cursor hooks, the start-up's
// input links (ResetInput, SetSpaceErase, the joystick setting when nobody gave one) and
// the click-area thread reset. The handler itself is registered by the first ResetInput.
void InitInput();
// The built-ins of the input layer, click areas, cursor gestures and joystick.
bool RegisterInputBuiltins();

void ResetInput();
int32_t HandleInputMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void SnapshotInput();
int32_t TakeKeyPress(int32_t code);
int32_t IsKeyDown(int32_t code);
int32_t TakeLastKey();
void ClearLastKey();
void ArmRepeatGuard(int32_t mask);
int32_t ApplyRepeatGuard(int32_t mask);
void RouteKeyEvent(int32_t source, int32_t code, uint32_t bit, bool down);
void PulseSkipButton();
int32_t IsMouseMode();
void SetMouseMode(int32_t flag);
int32_t GetMouseX();
int32_t GetMouseY();
void SetVirtualPointer(int32_t x, int32_t y);
void WarpPointer(int32_t x, int32_t y);
int32_t IsCapsLockOn();
void ForceCapsLock(int32_t wanted);
void ClaimCapsLock();
void ReleaseCapsLockClaim(int32_t depth);
void SetSpaceErase(int32_t flag);
void LockInput();
void UnlockInput();
int32_t IsInputLocked();
// The key map entry of a virtual key below 148 (0 for others).
uint16_t GetKeyMapEntry(int32_t vk);

// Starts a script function with int arguments (the first ends on top of the stack, at
// most 20) through CallFunctionByHash; function 0 is skipped. With an observer set the
// calls go to the observer instead (tests).
void CallScriptWithArgs(uint32_t function, int32_t count, const int32_t* values);
using ScriptCallObserver = void (*)(uint32_t function, int32_t count, const int32_t* values);
void SetScriptCallObserver(ScriptCallObserver observer);
