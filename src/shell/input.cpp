// The input layer: key map, live state and its per-pass snapshot, the repeat guard,
// the pointer and mouse mode, Caps Lock as the skip lock, and the input built-ins.
#include "shell/input.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "graphics/screen.h"
#include "shell/input_device.h"
#include "shell/joystick.h"
#include "vm/skip.h"
#include "vm/thread.h"

namespace {

// Turns window messages into held flags and press times for raw and logical key codes, and answers
// key and pointer queries from a snapshot of them. HandleInputMessage updates the live fields of
// gInput, with mapped keys and mouse buttons going through RouteKeyEvent. SnapshotInput then
// copies those fields, so a key pressed between two snapshots shows up in IsKeyDown and
// TakeKeyPress only after the next one. ResetInput has to run before messages can arrive, since it
// registers the handler. The input lock blanks key queries while the live state keeps running.
InputState gInput;
InputLink gLinks;

// Key map bits and the codes they press, in the order a key-down applies them.
constexpr uint16_t kMapOwn = 0x001;
struct MapBit {
  uint16_t bit;
  int32_t code;
};
constexpr MapBit kMapBits[] = {{0x002, LKEY_DECIDE}, {0x004, LKEY_CANCEL}, {0x080, LKEY_SKIP},
                               {0x008, LKEY_UP},     {0x010, LKEY_DOWN},   {0x020, LKEY_RIGHT},
                               {0x040, LKEY_LEFT},   {0x100, LKEY_ERASE}};

// An entry is kMapOwn plus bits of kMapBits: Z holds 0x005, so it presses its own code and
// LKEY_CANCEL. An entry of 0 presses nothing.
uint16_t gKeyMap[kInputKeyCodes];
uint16_t gKeepMouseMode[kInputKeyCodes];

void BuildTables() {
  std::memset(gKeyMap, 0, sizeof gKeyMap);
  std::memset(gKeepMouseMode, 0, sizeof gKeepMouseMode);
  for (int vk : std::initializer_list<int>{VK_XBUTTON1, VK_TAB, VK_CLEAR, VK_JUNJA, VK_PRIOR, VK_NEXT, VK_HOME, VK_HELP, 64, 89, VK_NUMLOCK,
                 VK_SCROLL, 97, 99, 101, 103})
    gKeyMap[vk] = 0x001;
  for (int vk = '0'; vk <= '8'; ++vk) gKeyMap[vk] = 0x001;
  for (int vk = 'A'; vk <= 'W'; ++vk) gKeyMap[vk] = 0x001;
  for (int vk = 105; vk <= VK_DIVIDE; ++vk) gKeyMap[vk] = 0x001;
  gKeyMap[VK_RETURN] = 0x003;
  gKeyMap[VK_SHIFT] = gKeyMap[VK_CONTROL] = gKeyMap[VK_CAPITAL] = 0x081;
  gKeyMap[VK_ESCAPE] = 0x005;
  gKeyMap[VK_SPACE] = 0x003;
  gKeyMap[VK_END] = gKeyMap[VK_INSERT] = gKeyMap[VK_DELETE] = 0x005;
  gKeyMap[VK_LEFT] = 0x041;
  gKeyMap[VK_UP] = 0x009;
  gKeyMap[VK_RIGHT] = 0x021;
  gKeyMap[VK_DOWN] = 0x011;
  gKeyMap['X'] = 0x003;
  gKeyMap['Z'] = 0x005;
  gKeyMap[VK_NUMPAD0] = 0x005;
  gKeyMap[VK_NUMPAD2] = 0x011;
  gKeyMap[VK_NUMPAD4] = 0x021;
  gKeyMap[VK_NUMPAD6] = 0x041;
  gKeyMap[VK_NUMPAD8] = 0x009;
  gKeepMouseMode[VK_SHIFT] = gKeepMouseMode[VK_CONTROL] = gKeepMouseMode[VK_SPACE] = 1;
  // These keys have no map entry, which matters because F17 to F24 share the numbers 128 to 135
  // with logical codes such as LKEY_TAB.
  for (int vk = VK_F1; vk <= VK_F24; ++vk) gKeepMouseMode[vk] = 1;
}

struct TablesInit {
  TablesInit() { BuildTables(); }
} gTablesInit;

int32_t Now() { return GetScriptTime(); }

// Subtracts in 64 bits so far-apart times cannot overflow. The limit itself is outside: 349 is
// within 350, 350 is not.
bool Within(int32_t a, int32_t b, int64_t limit) { return std::llabs(static_cast<int64_t>(a) - b) < limit; }

// The lock gives way while getLastRequest reports a nonzero request, so the raw input_locked flag
// alone does not decide.
bool LockInForce() {
  return gInput.input_locked && (gLinks.getLastRequest ? gLinks.getLastRequest() : 0) == 0;
}

// A press of a code that passes no guard: down flag, press time and count.
void PressPlain(int32_t code) {
  ++gInput.press_count;
  gInput.key_down[code] = 1;
  gInput.press_time[code] = Now();
}

void KeyDown(int32_t vk) {
  if (vk < 0 || vk >= kInputKeyCodes) return;
  // last_key and mouse_mode are updated before the block check, so they follow the keyboard even
  // while it is blocked.
  gInput.last_key = vk;
  if (!gKeepMouseMode[vk]) gInput.mouse_mode = 0;
  if (!gInput.keyboard_blocked) {
    uint16_t entry = gKeyMap[vk];
    if (vk == VK_TAB && (gKeyMap[VK_TAB] & kMapOwn)) {
      if (DeviceKeyState(VK_SHIFT) < 0) {
        PressPlain(LKEY_BACKTAB);
        PressPlain(LKEY_RIGHT);
      } else {
        PressPlain(LKEY_TAB);
        PressPlain(LKEY_LEFT);
      }
    }
    if (entry & kMapOwn) RouteKeyEvent(vk, vk, kMapOwn, true);
    for (const MapBit& b : kMapBits)
      if (entry & b.bit) RouteKeyEvent(vk, b.code, b.bit, true);
  }
  // Shift and Ctrl change the skip mode even with the keyboard blocked. The auto mode is saved
  // first so that KeyUp can return to mode 3 instead of 0.
  if (vk == VK_SHIFT || vk == VK_CONTROL) {
    gInput.saved_auto_mode = IsAutoMode();
    if (!IsSkippingToChoice()) SetSkipMode(vk == VK_SHIFT ? 2 : (GetCtrlKeyDef() ? 1 : 4));
  }
}

void KeyUp(int32_t vk) {
  if (vk < 0 || vk >= kInputKeyCodes) return;
  if (!gKeepMouseMode[vk]) gInput.mouse_mode = 0;
  if (!gInput.keyboard_blocked) {
    uint16_t entry = gKeyMap[vk];
    if (vk == VK_TAB && (gKeyMap[VK_TAB] & kMapOwn)) {
      // Shift may have changed since Tab went down, so the codes of both branches are released.
      for (int32_t c : {LKEY_TAB, LKEY_BACKTAB, LKEY_RIGHT, LKEY_LEFT}) gInput.key_down[c] = 0;
    }
    // press_time is left alone so that a tap released before the next snapshot is still found.
    if (entry & kMapOwn) gInput.key_down[vk] = 0;
    for (const MapBit& b : kMapBits)
      if (entry & b.bit) gInput.key_down[b.code] = 0;
  }
  if (vk == VK_SHIFT || vk == VK_CONTROL) {
    if (!IsSkippingToChoice()) SetSkipMode(gInput.saved_auto_mode ? 3 : 0);
    gInput.saved_auto_mode = 0;
  }
}

void PointerFromMessage(intptr_t lParam) {
  int32_t x = static_cast<int32_t>(lParam & 0xFFFF);
  int32_t y = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
  if (!IsPointInView(x, y)) {
    gInput.key_down[LKEY_DECIDE] = gInput.key_down[LKEY_SKIP] = gInput.key_down[LKEY_CANCEL] = 0;
    return;
  }
  // Only a changed position brings mouse mode back; a click at the old spot leaves keyboard mode
  // in place.
  if (gInput.mouse_mode == 0 && (x != gInput.message_x || y != gInput.message_y)) {
    gInput.mouse_mode = 1;
    gInput.pointer_in_window = 1;
  }
  gInput.message_x = x;
  gInput.message_y = y;
  if (gInput.mouse_mode == 1) {
    gInput.pointer_x = gInput.real_pointer_x = x;
    gInput.pointer_y = gInput.real_pointer_y = y;
  }
}

int32_t ButtonCode(uint32_t message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: return LKEY_DECIDE;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP: return LKEY_CANCEL;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP: return LKEY_SKIP;
    default: return 0;
  }
}

}  // namespace

InputState& GetInputState() { return gInput; }
InputLink& InputLinks() { return gLinks; }

void ResetInputModule() {
  if (gInput.handler_registered) RemoveWindowHandler(HandleInputMessage);
  std::memset(&gInput, 0, sizeof gInput);
  // 0 would mean a claim held at depth 0, so "no claim" has to be -1.
  gInput.caps_claim = -1;
  BuildTables();
}

uint16_t GetKeyMapEntry(int32_t vk) { return vk >= 0 && vk < kInputKeyCodes ? gKeyMap[vk] : 0; }

void ResetInput() {
  if (!gInput.handler_registered) {
    AddWindowHandler(HandleInputMessage);
    gInput.handler_registered = 1;
  }
  std::memset(gInput.key_down, 0, sizeof gInput.key_down);
  std::memset(gInput.press_time, 0, sizeof gInput.press_time);
  std::memset(gInput.snapshot_key_down, 0, sizeof gInput.snapshot_key_down);
  std::memset(gInput.snapshot_press_time, 0, sizeof gInput.snapshot_press_time);
  gInput.caps_claim = -1;
  // A toggle left on is pressed off, and the posted pair later returns through HandleInputMessage
  // like a real key.
  if ((DeviceKeyState(VK_CAPITAL) & 1) && !LockInForce()) {
    DeviceSendKey(VK_CAPITAL, true);
    DeviceSendKey(VK_CAPITAL, false);
  }
  gInput.keyboard_blocked = 0;
  SetJoystickKeyMode(1);
}

int32_t HandleInputMessage(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ObserveInputMessage(message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN: KeyDown(static_cast<int32_t>(wParam & 0xFFFFFFFFu)); break;
    case WM_KEYUP: KeyUp(static_cast<int32_t>(wParam & 0xFFFFFFFFu)); break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      if (gInput.keyboard_blocked && wParam == static_cast<uintptr_t>(VK_MENU)) {
        SetWindowResult(1);
        return 1;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: std::memset(gInput.key_down, 0, sizeof gInput.key_down); break;
    case WM_MOUSEWHEEL: {
      // The high word is signed: 0xFF88 is -120, a turn toward VK_NEXT. The wheel leaves only a
      // press time, with no down flag or count, so it reads as a brief tap.
      auto delta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
      if (delta > 0) gInput.press_time[VK_PRIOR] = Now();
      else if (delta < 0) gInput.press_time[VK_NEXT] = Now();
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      DeviceSetCapture();
      // Source -1 skips the key map check. Routing comes before PointerFromMessage, which clears
      // the down flag again if the point is outside the view.
      RouteKeyEvent(-1, ButtonCode(message), 0, true);
      PointerFromMessage(lParam);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      DeviceReleaseCapture();
      RouteKeyEvent(-1, ButtonCode(message), 0, false);
      PointerFromMessage(lParam);
      break;
    case WM_PARENTNOTIFY: {
      uint32_t event = static_cast<uint32_t>(wParam & 0xFFFF);
      int32_t code = event == WM_LBUTTONDOWN ? LKEY_DECIDE
                     : event == WM_RBUTTONDOWN ? LKEY_CANCEL
                     : event == WM_MBUTTONDOWN ? LKEY_SKIP
                                               : 0;
      if (code) {
        RouteKeyEvent(-1, code, 0, true);
        RouteKeyEvent(-1, code, 0, false);
      }
      break;
    }
    case WM_MOUSELEAVE: gInput.pointer_in_window = 0; break;
    case WM_MOUSEMOVE:
      // The leave notification is re-armed here; the backends report every leave.
      PointerFromMessage(lParam);
      break;
    default: break;
  }
  return 0;
}

void RouteKeyEvent(int32_t source, int32_t code, uint32_t bit, bool down) {
  if (code < 0 || code >= kInputKeyCodes) return;
  if (source >= 0 && (source >= kInputKeyCodes || !(gKeyMap[source] & bit))) return;
  if (!down) {
    gInput.key_down[code] = 0;
    return;
  }
  if (code == LKEY_DECIDE || code == LKEY_CANCEL) {
    // Skipping stops even when the guard then swallows the press.
    if (!IsSkippingToChoice()) SetSkipMode(0);
    if (ApplyRepeatGuard(code == LKEY_DECIDE ? 1 : 2)) return;
  } else if (code == LKEY_SKIP) {
    if (ApplyRepeatGuard(4)) return;
  }
  PressPlain(code);
}

// guard_last_press stays as it was, so the first press after arming is measured against the last
// decide, cancel or skip press before it.
void ArmRepeatGuard(int32_t mask) {
  gInput.guard_mask = mask;
  gInput.guard_count = 3;
}

// Returns 1 when the press must be swallowed. Armed with mask 1 after a press at 1000, decide
// presses at 1100, 1200 and 1300 are swallowed while guard_count falls from 3 to 0, and one at
// 1310 passes. A first press at 1400 would pass at once, as would one of a kind outside the mask,
// and either disarms the guard.
int32_t ApplyRepeatGuard(int32_t mask) {
  int32_t now = Now();
  if ((gInput.guard_mask & mask) && Within(now, gInput.guard_last_press, 350)) {
    gInput.guard_last_press = now;
    if (--gInput.guard_count <= 0) gInput.guard_mask = 0;
    return 1;
  }
  gInput.guard_last_press = now;
  gInput.guard_mask = 0;
  return 0;
}

// Follows the same guard rule as ApplyRepeatGuard with mask 4, but leaves the down flag clear, so
// the press is seen as a tap and needs no release.
void PulseSkipButton() {
  int32_t now = Now();
  if ((gInput.guard_mask & 4) && Within(now, gInput.guard_last_press, 350)) {
    gInput.guard_last_press = now;
    if (--gInput.guard_count <= 0) gInput.guard_mask = 0;
    gInput.key_down[LKEY_SKIP] = 0;
    return;
  }
  gInput.guard_last_press = now;
  gInput.guard_mask = 0;
  ++gInput.press_count;
  gInput.press_time[LKEY_SKIP] = now;
  gInput.key_down[LKEY_SKIP] = 0;
}

void SnapshotInput() {
  if (!LockInForce()) {
    std::memcpy(gInput.snapshot_key_down, gInput.key_down, sizeof gInput.key_down);
    std::memcpy(gInput.snapshot_press_time, gInput.press_time, sizeof gInput.press_time);
    gInput.snapshot_pointer_x = gInput.pointer_x;
    gInput.snapshot_pointer_y = gInput.pointer_y;
    gInput.snapshot_mouse_mode = gInput.mouse_mode;
    gInput.caps_snapshot = DeviceKeyState(VK_CAPITAL) & 1;
  } else {
    // Blanking the copy hides presses made before the lock; the pointer position is not refreshed.
    std::memset(gInput.snapshot_key_down, 0, sizeof gInput.snapshot_key_down);
    std::memset(gInput.snapshot_press_time, 0, sizeof gInput.snapshot_press_time);
    gInput.snapshot_mouse_mode = gInput.mouse_mode;
    gInput.caps_snapshot = 0;
  }
}

// Reads the snapshot but clears the live time, so a press can answer repeatedly within one pass
// and is gone after the next snapshot. With a press at 5000, a call at 5059 returns 5000 and one
// at 5060 returns 0.
int32_t TakeKeyPress(int32_t code) {
  if (code < 0 || code >= kInputKeyCodes || LockInForce()) return 0;
  int32_t t = gInput.snapshot_press_time[code];
  gInput.press_time[code] = 0;
  return Within(t, Now(), 60) ? t : 0;
}

int32_t IsKeyDown(int32_t code) {
  if (code < 0 || code >= kInputKeyCodes || LockInForce()) return 0;
  if (gInput.snapshot_key_down[code]) return 1;
  int32_t t = gInput.snapshot_press_time[code];
  // A tap released before the snapshot still counts as down for less than 15 units. The zero test
  // keeps an unpressed code from matching while the script time is near 0.
  return t != 0 && Within(t, Now(), 15) ? 1 : 0;
}

int32_t TakeLastKey() {
  int32_t k = gInput.last_key;
  gInput.last_key = 0;
  return k;
}

void ClearLastKey() { gInput.last_key = 0; }
int32_t IsMouseMode() { return gInput.snapshot_mouse_mode; }

void SetMouseMode(int32_t flag) {
  gInput.mouse_mode = flag;
  gInput.snapshot_mouse_mode = flag;
}

int32_t GetMouseX() { return WindowToGameX(gInput.snapshot_pointer_x); }
int32_t GetMouseY() { return WindowToGameY(gInput.snapshot_pointer_y); }

void SetVirtualPointer(int32_t x, int32_t y) {
  // An x of -10000 ends the virtual position and goes back to the last real one; y is then
  // ignored. Live and snapshot fields are both written, so the running pass sees the change.
  if (x == -10000) {
    gInput.pointer_x = gInput.snapshot_pointer_x = gInput.real_pointer_x;
    gInput.pointer_y = gInput.snapshot_pointer_y = gInput.real_pointer_y;
    return;
  }
  gInput.pointer_x = gInput.snapshot_pointer_x = GameToWindowX(x);
  gInput.pointer_y = gInput.snapshot_pointer_y = GameToWindowY(y);
}

void WarpPointer(int32_t x, int32_t y) {
  SetVirtualPointer(x, y);
  DeviceSetCursorPos(gInput.pointer_x, gInput.pointer_y);
}

int32_t IsCapsLockOn() { return gInput.caps_snapshot; }

// Does nothing while a claim is held. wanted must be 0 or 1, because another value always differs
// from on and would toggle the key on every call.
void ForceCapsLock(int32_t wanted) {
  if (gInput.caps_claim >= 0) return;
  int32_t on = LockInForce() ? 0 : (DeviceKeyState(VK_CAPITAL) & 1);
  if (on != wanted) {
    DeviceSendKey(VK_CAPITAL, true);
    DeviceSendKey(VK_CAPITAL, false);
  }
}

void ClaimCapsLock() {
  // The first claim wins, and ReleaseCapsLockClaim accepts only the depth recorded here.
  if (gInput.caps_claim == -1) gInput.caps_claim = gCurrentThread ? gCurrentThread->depth : 0;
}

void ReleaseCapsLockClaim(int32_t depth) {
  if (gInput.caps_claim >= 0 && gInput.caps_claim == depth) gInput.caps_claim = -1;
}

void SetSpaceErase(int32_t flag) {
  if (flag == 0) gKeyMap[VK_SPACE] = 0x003;
  else if (flag == 1) gKeyMap[VK_SPACE] = 0x101;
}

// A flag, not a count: one UnlockInput ends any number of LockInput calls.
void LockInput() { gInput.input_locked = 1; }
void UnlockInput() { gInput.input_locked = 0; }
int32_t IsInputLocked() { return LockInForce() ? 1 : 0; }
