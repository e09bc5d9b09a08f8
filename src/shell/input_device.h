// What the input layer needs of the operating system beyond the message queue: the
// keyboard's own state (held keys, the Caps Lock toggle), synthetic key events, the
// system cursor (position, capture, clip, the empty cursor). The state is learned from
// the main window's messages as they pass the input handler, so it works the same on
// every backend; synthetic keys come back as ordinary key messages of the main window.
#pragma once
#include <cstdint>

struct InputDevice {
  // Held keys (bit 15 of the key state) and the toggles (bit 0), by virtual key 0..255.
  uint8_t held[256] = {};
  uint8_t toggled[256] = {};
  // Synthetic Caps Lock presses whose toggle was already applied when they were sent.
  int32_t pendingCapsPresses = 0;
  // The system cursor in client coordinates of the main window.
  bool cursorKnown = false;
  int32_t cursorX = 0, cursorY = 0;
  // Capture and clip as last asked for (the clip in screen coordinates).
  bool captured = false;
  bool clipped = false;
  int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  bool cursorHidden = false;
};

InputDevice& GetInputDevice();
void ResetInputDevice();

// Learns key and cursor state from one message of the main window.
void ObserveInputMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// GetKeyState: negative while the key is held, bit 0 the toggle.
int16_t DeviceKeyState(int32_t vk);
// GetAsyncKeyState: negative while the key is held.
int16_t DeviceAsyncKeyState(int32_t vk);
// keybd_event: a key-down or key-up message for the main window.
void DeviceSendKey(int32_t vk, bool down);
// GetCursorPos + ScreenToClient of the main window; false when unknown.
bool DeviceCursorPos(int32_t* x, int32_t* y);
// ClientToScreen + SetCursorPos.
void DeviceSetCursorPos(int32_t x, int32_t y);
void DeviceSetCapture();
void DeviceReleaseCapture();
// ClipCursor to a screen rectangle (left, top, right, bottom), or with none.
void DeviceClipCursor(const int32_t* rect);
// SetCursor of the empty cursor (hidden) or of the cursor it replaced (shown).
void DeviceShowCursor(bool shown);
// The main window's client origin on the screen (ClientToScreen of (0, 0)).
void DeviceClientOrigin(int32_t* x, int32_t* y);
