// Joystick key emulation: one or two pads polled once per interpreter pass, each change
// of a stick direction or button sent as a synthetic key of the main window, in key
// mode 1 (menu keys) or 2 (a key set per pad); stopped while the window has no focus or
// a menu is open.
#pragma once
#include <cstdint>

#include "platform/window.h"

struct JoystickState {
  int32_t pad_selection;         // -1 off, 0 pad 0, 1 pad 1, -2 both
  int32_t remembered_selection;
  int32_t key_mode;              // 1 or 2
  uint32_t last_poll;
  int32_t pad_state;
  int32_t pad1_state;
  int32_t suppressed;
  int32_t focus_handler_registered;
};

JoystickState& GetJoystickState();
// Back to the start of the process (off, key mode 1); removes the focus handler.
void ResetJoystickModule();

void PollJoystick();
// 0 pad 0, 1 pad 1, 2 both pads, anything else off.
void SelectJoystick(int32_t selection);
void SetJoystickKeyMode(int32_t mode);
int32_t JoystickFocusHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void EndJoystick();
// The joystick setting: the shell's SetJoyUse when one is linked, else the pad selection
// and the stored value JoyUse.
void ApplyJoyUse(int32_t mode);
// State bits of a pad position: 1 A, 2 B, 4 left, 8 right, 16 up, 32 down.
// What the setting does when the shell links nothing else: stores JoyUse and selects
// the pads (0 none, 1 pad 0, 2 both).
void SelectJoyUse(int32_t mode);
int32_t JoystickBits(uint32_t x, uint32_t y, uint32_t buttons);
