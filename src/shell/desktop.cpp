// Desktop services on Linux: the IME filter and the centring arithmetic are kept; the
// wallpaper and other programs' windows have no form here.
#include "shell/desktop.h"

#include "foundation/hub.h"
#include "platform/platform.h"
#include "shell/links.h"

namespace {
constexpr uint32_t kWmImeNotify = 0x0282;
constexpr uintptr_t kImnCloseStatusWindow = 1;
constexpr uintptr_t kImnOpenStatusWindow = 2;
// True while ImeNotifyHandler is in the window handler list. DisableIme and EnableIme test it so
// that repeated calls neither add the handler twice nor remove one that is not there.
bool gImeFilter = false;

int32_t ImeNotifyHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return ImeNotifyFilter(window, message, wParam, lParam);
}
}  // namespace

int32_t SetDesktopWallpaper(const char*, int32_t) { return 4; }

int32_t ImeNotifyFilter(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
  return message == kWmImeNotify && (wParam == kImnCloseStatusWindow || wParam == kImnOpenStatusWindow) ? 1 : 0;
}

void DisableIme() {
  // The game window takes no composed text.
  if (WindowHandle window = GetMainWindow()) plat::Windows().SetTextInput(window, false);
  // Text input was already switched off above on this call, so a call made before the main window
  // existed can be repeated once it does. Only the handler installation is skipped the second
  // time.
  if (gImeFilter) return;
  AddWindowHandler(ImeNotifyHandler);
  gImeFilter = true;
}

void EnableIme() {
  if (WindowHandle window = GetMainWindow()) plat::Windows().SetTextInput(window, true);
  if (!gImeFilter) return;
  RemoveWindowHandler(ImeNotifyHandler);
  gImeFilter = false;
}

bool IsImeFilterInstalled() { return gImeFilter; }

void CenterRectOver(const DeskRect& window, const DeskRect& owner, int32_t screenW, int32_t screenH, int32_t* x,
                    int32_t* y) {
  // The sums are done in 64 bits so that differences of far-apart 32-bit coordinates cannot
  // overflow. A window 200 wide over an owner from 100 to 500 goes to 100 + (400 - 200) / 2 = 200.
  // A window wider than its owner gives a negative half-difference and starts to the left of it.
  int64_t w = static_cast<int64_t>(window.right) - window.left;
  int64_t h = static_cast<int64_t>(window.bottom) - window.top;
  int64_t px = owner.left + (static_cast<int64_t>(owner.right) - owner.left - w) / 2;
  int64_t py = owner.top + (static_cast<int64_t>(owner.bottom) - owner.top - h) / 2;
  // One correction at most is made per axis. With a screen 800 wide, a 200-wide window centred
  // over an owner from 700 to 900 would start at 700 and end at 900, so it moves back to 600.
  if (px < 0) px = 0;
  else if (px + w > screenW) px = screenW - w;
  if (py < 0) py = 0;
  else if (py + h > screenH) py = screenH - h;
  *x = static_cast<int32_t>(px);
  *y = static_cast<int32_t>(py);
}

namespace {
DeskRect OuterRect(WindowHandle window) {
  int x = 0, y = 0, w = 0, h = 0;
  plat::Windows().GetPosition(window, &x, &y);
  plat::Windows().GetClientSize(window, &w, &h);
  return {x, y, x + w, y + h};
}
}  // namespace

void CenterWindowOver(WindowHandle window, WindowHandle owner) {
  if (!plat::Windows().IsWindow(window)) return;
  int sw = 0, sh = 0;
  plat::Windows().DesktopSize(&sw, &sh);
  // A null owner, or a handle that is no longer a window, is replaced by the desktop rectangle at
  // the origin.
  DeskRect o = owner && plat::Windows().IsWindow(owner) ? OuterRect(owner) : DeskRect{0, 0, sw, sh};
  int32_t x, y;
  CenterRectOver(OuterRect(window), o, sw, sh, &x, &y);
  plat::Windows().SetPosition(window, x, y);
}

void CenterWindowOnScreen(WindowHandle window) {
  if (!plat::Windows().IsWindow(window)) return;
  int sw = 0, sh = 0;
  plat::Windows().DesktopSize(&sw, &sh);
  DeskRect r = OuterRect(window);
  // This does not go through CenterRectOver and does not clamp: a window 1000 wide on a screen 800
  // wide is placed at x = -100, overhanging both sides equally.
  plat::Windows().SetPosition(window, (sw - (r.right - r.left)) / 2, (sh - (r.bottom - r.top)) / 2);
}

// Other programs' windows belong to the desktop's window manager here.
void SaveOtherWindowPlacements() {}
void RestoreOtherWindowPlacements() {}

void RegisterDesktopServices() { ShellParts().disableIme = DisableIme; }
