// Joystick key emulation and the joystick built-ins.
#include "shell/joystick.h"

#include <cstdlib>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "platform/clock.h"
#include "platform/joystick.h"
#include "shell/input.h"
#include "shell/input_device.h"
#include "shell/links.h"

namespace {

// Turns joystick movement into ordinary key messages. PollJoystick reads the selected pads,
// JoystickBits packs a reading into six bits, and SendChanges sends a key-down or key-up through
// DeviceSendKey for bits that differ from the last poll. key_mode picks the columns of kJoyKeys,
// while pad_selection holds a pad number, -2 for both pads or -1 for none. JoystickFocusHandler
// sets suppressed, which holds keys back while the window lacks focus or a menu is open.
JoystickState gJoy = {-1, -1, 1, 0, 0, 0, 0, 0};

// Bits in the order a poll handles them, with the keys of each column.
struct JoyKeys {
  int32_t bit;
  int32_t mode1, pad0, pad1;
};
constexpr JoyKeys kJoyKeys[] = {
    {0x01, VK_ESCAPE, 'Z', VK_RIGHT}, {0x02, VK_RETURN, 'X', VK_LEFT},  {0x10, VK_UP, 'I', VK_NUMPAD8},
    {0x20, VK_DOWN, 'M', VK_NUMPAD2}, {0x04, VK_LEFT, 'J', VK_NUMPAD4}, {0x08, VK_RIGHT, 'L', VK_NUMPAD6},
};

enum class Column { Mode1, Pad0, Pad1 };

// A change from 0x11 to 0x01 differs in 0x10 only and sends one key-up. While suppressed nothing
// is sent, and since the caller has already stored the new state, the change is not made up later.
void SendChanges(int32_t before, int32_t after, Column column) {
  int32_t changed = before ^ after;
  for (const JoyKeys& k : kJoyKeys) {
    if (!(changed & k.bit)) continue;
    int32_t vk = column == Column::Mode1 ? k.mode1 : column == Column::Pad0 ? k.pad0 : k.pad1;
    if (!gJoy.suppressed) DeviceSendKey(vk, (after & k.bit) != 0);
  }
}

bool ReadPad(int pad, int32_t* bits) {
  plat::JoyPos pos;
  if (!plat::Joy().GetPos(pad, &pos)) return false;
  *bits = JoystickBits(pos.x, pos.y, pos.buttons);
  return true;
}

void RegisterFocusHandler() {
  if (gJoy.focus_handler_registered) return;
  // The handler can be registered many times in one run, but the exit call must be added only
  // once.
  static bool atExit = false;
  if (!atExit) {
    atExit = true;
    std::atexit(EndJoystick);
  }
  AddWindowHandler(JoystickFocusHandler);
  gJoy.focus_handler_registered = 1;
  gJoy.suppressed = 0;
  gJoy.pad_state = 0;
}

void RemoveFocusHandler() {
  if (!gJoy.focus_handler_registered) return;
  RemoveWindowHandler(JoystickFocusHandler);
  gJoy.focus_handler_registered = 0;
}

void TurnOff() {
  gJoy.pad_selection = -1;
  RemoveFocusHandler();
  // Cleared too, or SetJoystickKeyMode(1) would select the failed pad again.
  gJoy.remembered_selection = -1;
}

}  // namespace

JoystickState& GetJoystickState() { return gJoy; }

void ResetJoystickModule() {
  RemoveFocusHandler();
  gJoy = {-1, -1, 1, 0, 0, 0, 0, 0};
}

// An x of 5000, a y of 60000 and buttons 0x4 give 0x04, 0x20 and 0x01, so 0x25.
int32_t JoystickBits(uint32_t x, uint32_t y, uint32_t buttons) {
  int32_t bits = 0;
  if (buttons & 0x5) bits |= 0x01;
  if (buttons & 0xA) bits |= 0x02;
  if (x < 10922) bits |= 0x04;
  if (x > 54612) bits |= 0x08;
  if (y < 10922) bits |= 0x10;
  if (y > 54612) bits |= 0x20;
  return bits;
}

void PollJoystick() {
  uint32_t now = TimeGetTime();
  // Polls less than 10 ms apart are skipped. The unsigned difference survives a clock wrap: from
  // 0xFFFFFFFE to 5 is 7.
  if (std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - gJoy.last_poll))) < 10) return;
  gJoy.last_poll = now;
  if (gJoy.pad_selection == -1) return;
  int32_t state = 0;
  if (gJoy.key_mode == 1) {
    if (gJoy.pad_selection == -2) {
      // Both pads act as one here: pad 0 must answer, while pad 1 only adds its bits when present.
      if (!ReadPad(0, &state)) return TurnOff();
      int32_t other = 0;
      if (ReadPad(1, &other)) state |= other;
    } else if (!ReadPad(gJoy.pad_selection, &state)) {
      return TurnOff();
    }
    if (state != gJoy.pad_state) {
      int32_t before = gJoy.pad_state;
      gJoy.pad_state = state;
      SendChanges(before, state, Column::Mode1);
    }
    return;
  }
  int32_t pad = gJoy.pad_selection;
  if (gJoy.pad_selection == -2) {
    int32_t bits1 = 0;
    if (!ReadPad(1, &bits1)) {
      // Pad 1 is missing: pad 0 alone from now on.
      gJoy.pad_selection = 0;
      gJoy.remembered_selection = 0;
      RegisterFocusHandler();
    } else if (bits1 != gJoy.pad1_state) {
      int32_t before = gJoy.pad1_state;
      gJoy.pad1_state = bits1;
      SendChanges(before, bits1, Column::Pad1);
    }
    pad = 0;
  }
  // A single selected pad uses the Pad0 column, even when it is pad 1.
  if (!ReadPad(pad, &state)) return TurnOff();
  if (state != gJoy.pad_state) {
    int32_t before = gJoy.pad_state;
    gJoy.pad_state = state;
    SendChanges(before, state, Column::Pad0);
  }
}

void SelectJoystick(int32_t selection) {
  if (selection == 0 || selection == 1 || selection == 2) {
    gJoy.pad_selection = selection == 2 ? -2 : selection;
    RegisterFocusHandler();
  } else {
    gJoy.pad_selection = -1;
    RemoveFocusHandler();
  }
  gJoy.remembered_selection = gJoy.pad_selection;
}

void SetJoystickKeyMode(int32_t mode) {
  gJoy.key_mode = mode;
  gJoy.pad_selection = mode == 2 ? -2 : gJoy.remembered_selection;
  // Covers the keys of all three columns, because a key held under the old mode could otherwise
  // stay down once changes map to another column.
  static constexpr int32_t kKeys[] = {VK_ESCAPE,  VK_RETURN,  VK_UP,      VK_DOWN,    VK_LEFT, VK_RIGHT,
                                      VK_RIGHT,   VK_LEFT,    VK_NUMPAD8, VK_NUMPAD2, VK_NUMPAD4,
                                      VK_NUMPAD6, 'Z',        'X',        'I',        'M',     'J', 'L'};
  for (int32_t vk : kKeys)
    if (!gJoy.suppressed) DeviceSendKey(vk, false);
}

int32_t JoystickFocusHandler(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
  // A menu also suppresses keys; its closing message has 0xFFFF in the high word and lets them
  // through again.
  if (message == WM_SETFOCUS) gJoy.suppressed = 0;
  else if (message == WM_KILLFOCUS) gJoy.suppressed = 1;
  else if (message == WM_MENUSELECT) gJoy.suppressed = ((wParam >> 16) & 0xFFFF) == 0xFFFF ? 0 : 1;
  return 0;
}

void EndJoystick() { RemoveFocusHandler(); }

void ApplyJoyUse(int32_t mode) {
  if (ShellParts().setJoyUse) ShellParts().setJoyUse(mode);
  else SelectJoyUse(mode);
}

void SelectJoyUse(int32_t mode) {
  // The value is stored even when it is none of 0, 1 and 2; the selection then stays as it is.
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "JoyUse", mode);
  if (mode == 0) SelectJoystick(-1);
  else if (mode == 1) SelectJoystick(0);
  else if (mode == 2) SelectJoystick(2);
}
