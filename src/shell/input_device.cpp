// The keyboard and cursor state learned from the main window's messages.
#include "shell/input_device.h"

#include "foundation/hub.h"
#include "platform/platform.h"

namespace {

// Keeps a model of the keyboard and cursor in gDevice, learned from window messages by
// ObserveInputMessage and read back through DeviceKeyState, DeviceAsyncKeyState and
// DeviceCursorPos. The setters record a change in the model and ask the platform window to follow
// where it has to. Caps Lock is the delicate case: a sent press flips the toggle at once, and
// pendingCapsPresses makes the returning message leave it alone.
constexpr int32_t kVkCapital = 20;
InputDevice gDevice;

}  // namespace

InputDevice& GetInputDevice() { return gDevice; }
void ResetInputDevice() { gDevice = InputDevice(); }

void ObserveInputMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      uint32_t vk = static_cast<uint32_t>(wParam) & 0xFF;
      // Bit 30 tells that the key was already down. Either that or the held flag marks an
      // auto-repeat, which must not flip the toggle.
      bool repeat = ((static_cast<uint64_t>(lParam) >> 30) & 1) != 0 || gDevice.held[vk];
      if (!repeat) {
        // With Caps Lock on, a sent press sets the toggle to 0 and the count to 1; its message
        // takes the count back to 0 and the toggle stays 0.
        if (vk == kVkCapital && gDevice.pendingCapsPresses > 0) --gDevice.pendingCapsPresses;
        else gDevice.toggled[vk] ^= 1;
      }
      gDevice.held[vk] = 1;
      break;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: gDevice.held[static_cast<uint32_t>(wParam) & 0xFF] = 0; break;
    case WM_KILLFOCUS:
      // Keys released while another window has the focus never reach us.
      for (uint8_t& h : gDevice.held) h = 0;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP: {
      // The buttons are keys 1, 2 and 4 of the key state.
      bool left = message <= WM_LBUTTONDBLCLK, right = !left && message <= WM_RBUTTONDBLCLK;
      // The messages run 0x201 to 0x203 for left, 0x204 to 0x206 for right and 0x207 to 0x209 for
      // middle, so two upper bounds tell them apart.
      uint32_t vk = left ? 1 : right ? 2 : 4;
      bool up = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
      gDevice.held[vk] = up ? 0 : 1;
      gDevice.cursorKnown = true;
      // The signed cast keeps points left of or above the client area: 0xFFFF becomes -1.
      gDevice.cursorX = static_cast<int16_t>(lParam & 0xFFFF);
      gDevice.cursorY = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      break;
    }
    case WM_MOUSEMOVE:
      gDevice.cursorKnown = true;
      gDevice.cursorX = static_cast<int16_t>(lParam & 0xFFFF);
      gDevice.cursorY = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      break;
    case WM_MOUSELEAVE: gDevice.cursorKnown = false; break;
    default: break;
  }
}

int16_t DeviceKeyState(int32_t vk) {
  if (vk < 0 || vk > 255) return 0;
  return static_cast<int16_t>((gDevice.held[vk] ? 0x8000 : 0) | (gDevice.toggled[vk] & 1));
}

int16_t DeviceAsyncKeyState(int32_t vk) {
  if (vk < 0 || vk > 255) return 0;
  return static_cast<int16_t>(gDevice.held[vk] ? 0x8000 : 0);
}

void DeviceSendKey(int32_t vk, bool down) {
  if (vk <= 0 || vk > 255) return;
  // The toggle follows the press at once, as the system's key state does; the message
  // that comes back later must not flip it a second time.
  if (down && vk == kVkCapital) {
    gDevice.toggled[vk] ^= 1;
    ++gDevice.pendingCapsPresses;
  }
  WindowHandle window = GetMainWindow();
  intptr_t lParam = 1;
  // A key-up carries bits 30 and 31, meaning the key was down and is being released.
  if (!down) lParam |= (intptr_t{1} << 30) | (intptr_t{1} << 31);
  // With no window no message will come back, and a leftover count would swallow the toggle of the
  // next real press.
  if (window) plat::Windows().Post(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<uintptr_t>(vk), lParam);
  else if (down && vk == kVkCapital) --gDevice.pendingCapsPresses;
}

bool DeviceCursorPos(int32_t* x, int32_t* y) {
  if (!gDevice.cursorKnown) return false;
  *x = gDevice.cursorX;
  *y = gDevice.cursorY;
  return true;
}

void DeviceSetCursorPos(int32_t x, int32_t y) {
  gDevice.cursorKnown = true;
  gDevice.cursorX = x;
  gDevice.cursorY = y;
  if (WindowHandle window = GetMainWindow()) plat::Windows().WarpPointer(window, x, y);
}

void DeviceSetCapture() { gDevice.captured = true; }
void DeviceReleaseCapture() { gDevice.captured = false; }

void DeviceClipCursor(const int32_t* rect) {
  gDevice.clipped = rect != nullptr;
  WindowHandle window = GetMainWindow();
  if (!rect) {
    if (window) plat::Windows().ConfinePointer(window, nullptr);
    return;
  }
  gDevice.clipLeft = rect[0];
  gDevice.clipTop = rect[1];
  gDevice.clipRight = rect[2];
  gDevice.clipBottom = rect[3];
  // The window confines in its own client coordinates.
  int32_t ox = 0, oy = 0;
  DeviceClientOrigin(&ox, &oy);
  // With the client origin at (100, 50), a screen left of 110 becomes 10.
  const int client[4] = {rect[0] - ox, rect[1] - oy, rect[2] - ox, rect[3] - oy};
  if (window) plat::Windows().ConfinePointer(window, client);
}

void DeviceShowCursor(bool shown) {
  gDevice.cursorHidden = !shown;
  plat::Windows().ShowCursor(shown);
}

void DeviceClientOrigin(int32_t* x, int32_t* y) {
  int px = 0, py = 0;
  WindowHandle window = GetMainWindow();
  if (window) plat::Windows().GetPosition(window, &px, &py);
  *x = px;
  *y = py;
}
