/*
 * Moves the game window between windowed and full-screen mode and works out the sizes, scale and
 * offsets each needs. SetGameSize settles the target display size and, through ComputeWindowRects,
 * the rectangles and the message handler. Key and window messages reach HandleWindowModeMessage,
 * which limits how often they may start a switch and then runs either a registered callback or a
 * direct path ending in SwitchBody. The steps share gState, whose switching flag keeps one switch
 * from starting inside another while messages are pumped. The last functions read stored display
 * preferences.
 */
#include "shell/winmode.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "shell/commands.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "shell/requests.h"
#include "shell/shell.h"

namespace {

WindowModeState gState;
std::vector<DisplayMode> gModes;
bool gModesSet = false;
FrameMetrics gMetrics;
int32_t gStatusBarHeight = 0;  // the backend's own status bar; 0: caption + 8
int32_t gScreenAspectClass = -1;

int32_t RegInt(const char* name, int32_t fallback) { return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, fallback); }

// Without a list from SetDisplayModes, the desktop size at 32 bits is the one mode on offer. It is
// read once and kept until ResetWindowMode or a new list.
const std::vector<DisplayMode>& Modes() {
  if (!gModesSet) {
    int w = 0, h = 0;
    plat::Windows().DesktopSize(&w, &h);
    gModes = {{w, h, 32}};
    gModesSet = true;
  }
  return gModes;
}

// The classes each wide-mode index tries, in order (none: the game size itself).
std::vector<int32_t> ClassesOf(int32_t index) {
  if (index == 1) return {1, 2};
  if (index == 2) return {2, 1};
  return {};
}

// The smallest mode of a tried class that holds w x h; false when none.
bool SearchMode(int32_t w, int32_t h, DisplayMode* out) {
  // Classes are tried in order and the first with a fitting mode wins, even if a later class has a
  // smaller one. For a 1280x720 game and index 2, a listed 1920x1080 is taken first and then
  // replaced by a later 1366x768.
  for (int32_t cls : ClassesOf(gState.wideModeIndex)) {
    DisplayMode best{10000, 10000, 0};
    bool found = false;
    for (const DisplayMode& m : Modes()) {
      if (m.bits < 15 || AspectClass(m.width, m.height) != cls || m.width < w || m.height < h) continue;
      if (m.width <= best.width && m.height <= best.height) {
        best = m;
        found = true;
      }
    }
    if (found) {
      *out = best;
      return true;
    }
  }
  return false;
}

WindowHandle Win() { return GetMainWindow(); }

ModeRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return ModeRect{l, t, r, b}; }

ModeRect CurrentWindowRect() {
  int x = 0, y = 0, w = 0, h = 0;
  if (Win()) {
    plat::Windows().GetPosition(Win(), &x, &y);
    plat::Windows().GetClientSize(Win(), &w, &h);
  }
  return Rect(x, y, x + w, y + h);
}

// Moves the window to a rectangle; here the window has no frame, so the rectangle is the
// client area.
void MoveWindowTo(const ModeRect& r) {
  if (!Win()) return;
  plat::Windows().SetPosition(Win(), r.left, r.top);
  plat::Windows().SetClientSize(Win(), r.right - r.left, r.bottom - r.top);
}

void Pump() { PumpMessages(); }

void Topmost(bool on) {
  if (Win()) plat::Windows().SetTopmost(Win(), on);
}

void ToFullScreen() {
  if (gState.topMostCallback) Topmost(true);
  if (gState.fullScreenWidthSetting == 0)
    gState.fullScreenWidthSetting = FindDisplayWidth(gState.gameWidth, gState.gameHeight);
  if (gState.fullScreenHeightSetting == 0)
    gState.fullScreenHeightSetting = FindDisplayHeight(gState.gameWidth, gState.gameHeight);
  int32_t gw = std::max(gState.gameWidth, 1), gh = std::max(gState.gameHeight, 1);
  // The scale is counted in fiftieths, 50 being full size, and the tighter axis decides. A
  // 1280x720 game on 1920x1080 gives 75 on both axes, so s is 1500 and the offsets become 320 and
  // 180. Rounding down to whole fiftieths keeps the picture within the display.
  int32_t d = std::min(gState.fullScreenWidthSetting * 50 / gw, gState.fullScreenHeightSetting * 50 / gh);
  if (gState.fitToScreen && d != 50) {
    int32_t s = d * 1000 / 50;
    SetScreenView(0, 0, gState.gameWidth, gState.gameHeight, s, s);
    gState.fitOffsetX = -((gState.gameWidth - gState.gameWidth * s / 1000) / 2);
    gState.fitOffsetY = -((gState.gameHeight - gState.gameHeight * s / 1000) / 2);
    SetViewOffset(GetViewOffsetX() + gState.fitOffsetX, GetViewOffsetY() + gState.fitOffsetY);
  }
  // Taken before ApplyDisplayMode changes the window, because LeaveFullScreenRect puts the window
  // back here if that fails.
  gState.savedWindowRect = CurrentWindowRect();
  ShellPartsLink& parts = ShellParts();
  if (parts.disableIme) parts.disableIme();
  if (ApplyDisplayMode() != 0) {
    MoveWindowTo(gState.windowedRect);
    LeaveFullScreenRect();
    return;
  }
  RevealMenuBar(0);
  gState.isFullScreen = 1;
  SetMenuRevealEnabled(1);
  // The bar hides above the picture; its height in the picture's units follows the scale.
  ApplyMenuRevealPlacement(0);
  SetMenuBarHeight(plat::Windows().MenuBarHeight(Win()));
  // Half the spare room on each axis, negated: 1920x1080 around a 1280x720 game gives -320 and
  // -180.
  SetFullscreenOffset(-((gState.fullScreenWidth - gState.gameWidth) / 2),
                      -((gState.fullScreenHeight - gState.gameHeight) / 2));
}

void ToWindow() {
  if (gState.fitToScreen) {
    SetScreenView(0, 0, gState.gameWidth, gState.gameHeight, 1000, 1000);
    // Takes off just the shift ToFullScreen added, so any other view offset survives; the stored
    // shift must not be cleared before this.
    SetViewOffset(GetViewOffsetX() - gState.fitOffsetX, GetViewOffsetY() - gState.fitOffsetY);
  }
  gState.fitOffsetX = gState.fitOffsetY = 0;
  gState.savedWindowRect = CurrentWindowRect();
  if (Win()) plat::Windows().SetFullscreen(Win(), false);
  // The player's always-on-top setting once the window has left full screen: a window
  // still in full screen keeps its on-top state whatever it is told.
  if (gState.topMostCallback) gState.topMostCallback(-1);
  ShellPartsLink& parts = ShellParts();
  if (parts.disableIme) parts.disableIme();
  gState.isFullScreen = 0;
  SetMenuRevealEnabled(0);
  SetFullscreenOffset(0, 0);
}

// The body every entry shares; false when the window already was in that mode.
bool SwitchBody(int32_t mode) {
  if (mode && !gState.isFullScreen) {
    ToFullScreen();
  } else if (!mode && gState.isFullScreen) {
    ToWindow();
  } else {
    return false;
  }
  if (!gState.isFullScreen) RevealMenuBar(0);
  return true;
}

// At least 1,000 ms since the last key- or window-started switch; then it becomes now.
bool Debounced() {
  // With the last switch at 5000, a call at 5600 is refused and leaves that time alone, so one at
  // 6000 passes. A call that passes uses up the interval, so make it once per event. The
  // difference is taken in 64 bits: after the 32-bit clock wraps, the old time looks far away and
  // the call passes.
  uint32_t now = TimeGetTime();
  int64_t diff = static_cast<int64_t>(now) - static_cast<int64_t>(gState.lastToggleTime);
  if (std::llabs(diff) < 1000) return false;
  gState.lastToggleTime = now;
  return true;
}

// Pumping can deliver messages that come back into HandleWindowModeMessage, so the flag is raised
// before the first pump and dropped after the last. The rectangles are computed first because
// ToFullScreen falls back on windowedRect.
void GuardedFromWindow(int32_t mode) {
  if (gState.switching) return;
  gState.switching = 1;
  ComputeWindowRects();
  Pump();
  ToggleScreenModeFromWindow(mode);
  Pump();
  gState.switching = 0;
}

void LeaveFromWindowEvent() {
  if (!Debounced()) return;
  if (gState.toWindowCallback)
    gState.toWindowCallback();
  else
    GuardedFromWindow(0);
}

}  // namespace

WindowModeState& GetWindowModeState() { return gState; }

void ResetWindowMode() {
  // The handler must go before the state is cleared: handlerRegistered would be lost, and
  // ComputeWindowRects would later register a second time.
  if (gState.handlerRegistered) RemoveWindowHandler(HandleWindowModeMessage);
  gState = WindowModeState{};
  gModes.clear();
  gModesSet = false;
  gMetrics = FrameMetrics{};
  gScreenAspectClass = -1;
}

void SetDisplayModes(std::vector<DisplayMode> modes) {
  gModes = std::move(modes);
  gModesSet = true;
}
void SetFrameMetrics(const FrameMetrics& metrics) { gMetrics = metrics; }

int32_t AspectClass(int32_t width, int32_t height) {
  if (height <= 0) return 2;
  // The ratio is in hundredths, rounded down: 1024x768 gives 133 and class 0, 1280x800 gives 160
  // and class 1, 1920x1080 gives 177 and class 2.
  int64_t r = int64_t{width} * 100 / height;
  if (r <= 135) return 0;
  if (r >= 175) return 2;
  return 1;
}

int32_t GetScreenAspectClass() {
  if (gScreenAspectClass < 0) {
    int w = 0, h = 0;
    plat::Windows().DesktopSize(&w, &h);
    gScreenAspectClass = AspectClass(w, h);
  }
  return gScreenAspectClass;
}

// Set this before SetGameSize: once a search has filled the full-screen width and height settings,
// a new index does not change them until they are set back to 0.
void SetWideModeIndex(int32_t index) { gState.wideModeIndex = index; }
void SetFullScreenWidth(int32_t w) { gState.fullScreenWidthSetting = w; }
void SetFullScreenHeight(int32_t h) { gState.fullScreenHeightSetting = h; }
void SetFullScreenFormat(int32_t refreshRate, int32_t bitsPerPixel) {
  gState.refreshRate = refreshRate;
  gState.bitsPerPixel = bitsPerPixel;
}
void SetFitToScreen(int32_t fit) { gState.fitToScreen = fit; }
void SetFullScreenKey(int32_t vk) { gState.toggleKey = vk; }
void SetMoviePlaying(int32_t playing) { gState.moviePlaying = playing; }
void SetTopMostCallback(int32_t (*callback)(int32_t)) { gState.topMostCallback = callback; }
void SetToWindowCallback(void (*callback)()) { gState.toWindowCallback = callback; }
void SetToFullScreenCallback(void (*callback)()) { gState.toFullScreenCallback = callback; }

int32_t IsFullScreen() { return gState.isFullScreen; }
int32_t GetFitOffsetX() { return gState.fitOffsetX; }
int32_t GetFitOffsetY() { return gState.fitOffsetY; }

// Width and height are searched separately, so both calls need the same w and h to describe one
// mode. With no fitting mode the given size comes back.
int32_t FindDisplayWidth(int32_t w, int32_t h) {
  DisplayMode m;
  return SearchMode(w, h, &m) ? m.width : w;
}
int32_t FindDisplayHeight(int32_t w, int32_t h) {
  DisplayMode m;
  return SearchMode(w, h, &m) ? m.height : h;
}
int32_t GetBestDisplayWidth(int32_t w, int32_t h) {
  if (gState.fullScreenWidthSetting == 0) gState.fullScreenWidthSetting = FindDisplayWidth(w, h);
  return gState.fullScreenWidthSetting;
}
int32_t GetBestDisplayHeight(int32_t w, int32_t h) {
  if (gState.fullScreenHeightSetting == 0) gState.fullScreenHeightSetting = FindDisplayHeight(w, h);
  return gState.fullScreenHeightSetting;
}

void SetStatusBarHeight(int32_t height) { gStatusBarHeight = height; }

void SetGameSize(int32_t width, int32_t height, int32_t statusBar) {
  gState.statusBarExtra = statusBar ? (gStatusBarHeight > 0 ? gStatusBarHeight : gMetrics.caption + 8) : 0;
  gState.menuExtra = 0;  // the menu bar is drawn inside the window and never wraps here
  gState.gameWidth = width;
  gState.gameHeight = height;
  if (gState.fullScreenWidthSetting == 0) gState.fullScreenWidthSetting = FindDisplayWidth(width, height);
  if (gState.fullScreenHeightSetting == 0) gState.fullScreenHeightSetting = FindDisplayHeight(width, height);
  // ApplyDisplayMode uses these copies, so a later SetFullScreenWidth or SetFullScreenHeight
  // reaches it with the next SetGameSize.
  gState.fullScreenWidth = gState.fullScreenWidthSetting;
  gState.fullScreenHeight = gState.fullScreenHeightSetting;
  ComputeWindowRects();
  // The window takes the game size (and the status bar below it) at once.
  if (Win() && !gState.isFullScreen)
    plat::Windows().SetClientSize(Win(), gState.windowedRect.right - gState.windowedRect.left,
                                  gState.windowedRect.bottom - gState.windowedRect.top);
}

void ComputeWindowRects() {
  if (!gState.handlerRegistered) {
    AddWindowHandler(HandleWindowModeMessage);
    gState.handlerRegistered = 1;
  }
  ModeRect cur = CurrentWindowRect();
  // Keeps the window's corner but takes its size from the game: at 100,50 with a 1280x720 game and
  // a status bar of 30 the result is 100,50 to 1380,800.
  gState.windowedRect = Rect(cur.left, cur.top, cur.left + gState.gameWidth,
                             cur.top + gState.gameHeight + gState.statusBarExtra + gState.menuExtra);
  gState.fullScreenRect =
      Rect(0, -gState.menuExtra, gState.fullScreenWidth, gState.fullScreenHeight + gState.statusBarExtra + 8);
  gState.fullScreenMenuRect = Rect(0, gMetrics.menu + gMetrics.caption, gState.fullScreenWidth,
                                   gState.fullScreenHeight + gState.statusBarExtra + 8);
}

void UpdateMenuBarHeight() {
  int w = 0, h = 0;
  plat::Windows().DesktopSize(&w, &h);
  int32_t bar = gMetrics.menu + gMetrics.caption;
  if (Win() && bar == 0) bar = plat::Windows().MenuBarHeight(Win());
  if (h > gState.gameHeight) SetMenuBarHeight(bar + gState.menuExtra);
}

// The desktop-sized window stands in for the display mode: the game is scaled into the
// chosen size by the screen presentation, so only the window itself changes here.
int32_t ApplyDisplayMode() {
  if (!Win()) return -1;
  // The chosen display size becomes the window's client area, fitted to the display:
  // smoothly with the fit setting, else in whole steps.
  plat::Windows().SetFullscreenArea(Win(), gState.fullScreenWidth, gState.fullScreenHeight, gState.fitToScreen != 0);
  plat::Windows().SetFullscreen(Win(), true);
  // The platform is asked afterwards whether the window really is full screen; ToFullScreen treats
  // -1 as a failed switch.
  return plat::Windows().IsFullscreen(Win()) ? 0 : -1;
}

void ApplyMenuRevealPlacement(int32_t revealed) {
  // The full-screen window keeps its desktop placement; the revealed bar is drawn over
  // the top of the picture.
  if (Win()) plat::Windows().ShowMenuBar(Win(), revealed != 0);
}

void LeaveFullScreenRect() {
  gState.isFullScreen = 0;
  SetMenuRevealEnabled(0);
  MoveWindowTo(gState.savedWindowRect);
}

// Has no time limit of its own, unlike the key and window paths. A call made during another switch
// is dropped, not queued.
void SwitchFullScreen(int32_t mode) {
  if (gState.switching) return;
  gState.switching = 1;
  ComputeWindowRects();
  Pump();
  SwitchBody(mode);
  Pump();
  gState.switching = 0;
}

void ToggleScreenModeFromKey(int32_t mode) {
  if (!Debounced()) return;
  void (*callback)() = mode ? gState.toFullScreenCallback : gState.toWindowCallback;
  if (callback) {
    callback();
    return;
  }
  SwitchFullScreen(mode);
}

// Does no guarding: the caller must hold the switching flag and have computed the rectangles, as
// GuardedFromWindow does.
void ToggleScreenModeFromWindow(int32_t mode) { SwitchBody(mode); }

int32_t HandleWindowModeMessage(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t) {
  bool full = gState.isFullScreen != 0;
  switch (message) {
    case WM_KEYDOWN:
      if (static_cast<int32_t>(wParam) != gState.toggleKey) break;
      if (full)
        LeaveFromWindowEvent();
      else
        ToggleScreenModeFromKey(1);
      break;
    case WM_SYSKEYDOWN:
      if (static_cast<int32_t>(wParam) != VK_RETURN) break;
      if (full)
        LeaveFromWindowEvent();
      else
        ToggleScreenModeFromKey(1);
      break;
    case WM_WINDOWPOSCHANGED:
      if (wParam == plat::kWindowMinimised) {
        if (full) LeaveFromWindowEvent();
      } else if (wParam == plat::kWindowMaximised) {
        // Maximising stands for a request to change mode, so the maximised state itself is undone
        // first.
        if (Win()) plat::Windows().RestoreWindow(Win());
        if (full) {
          LeaveFromWindowEvent();
        } else if (Debounced()) {
          if (gState.toFullScreenCallback)
            gState.toFullScreenCallback();
          else
            GuardedFromWindow(1);
        }
      } else if (!full && !gState.switching) {
        // A window holds its game size whatever moved it.
        int w = 0, h = 0;
        plat::Windows().GetClientSize(Win(), &w, &h);
        // An empty rectangle means no game size has been computed yet, and the window is left as
        // it is.
        const ModeRect& r = gState.windowedRect;
        if (Win() && r.right > r.left && (w != r.right - r.left || h != r.bottom - r.top))
          plat::Windows().SetClientSize(Win(), r.right - r.left, r.bottom - r.top);
      }
      PlaceMovieWindow();
      break;
    case WM_KILLFOCUS:
      if (full && !gState.moviePlaying) LeaveFromWindowEvent();
      break;
    case WM_DISPLAYCHANGE:
      if (!full) break;
      gState.savedWindowRect = CurrentWindowRect();
      if (ShellParts().disableIme) ShellParts().disableIme();
      gState.isFullScreen = 0;
      SetMenuRevealEnabled(0);
      SetFullscreenOffset(0, 0);
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this parameter itself, so they are masked off before the
      // comparison.
      if (full && (wParam & 0xFFF0) == SC_KEYMENU) RevealMenuBar(1);
      break;
    case WM_MENUSELECT:
      // A high word of 0xFFFF is how Windows reports that the menu has closed.
      if (full && (wParam >> 16 & 0xFFFF) == 0xFFFF) RevealMenuBar(0);
      break;
    case WM_POWERBROADCAST:
      if (wParam != PBT_APMQUERYSUSPEND) break;
      if (full && Debounced()) {
        if (gState.toWindowCallback)
          gState.toWindowCallback();
        else
          SwitchFullScreen(0);
      }
      // The suspend query is granted with 1 even when Debounced refused the switch.
      SetWindowResult(1);
      return 1;
  }
  return 0;
}

void RequestScreenMode(int32_t mode) {
  if (GetIgnoreScreenMode() == 0) {
    SwitchFullScreen(mode);
    return;
  }
  PostSystemRequest(mode ? REQ_FULL_SCREEN : REQ_WINDOW);
}

void ToWindowCallback() { RequestScreenMode(0); }
void ToFullScreenCallback() { RequestScreenMode(1); }

int32_t SetTopMost(int32_t value) {
  int32_t previous = gTopMost;
  // -1 keeps the current value and just applies it again, matching the -1 that ToWindow passes to
  // its callback.
  if (value != -1) gTopMost = value;
  Topmost(gTopMost != 0);
  return previous;
}
int32_t GetTopMost() { return gTopMost; }

int32_t GetFullScWideMode() {
  int32_t cls = GetScreenAspectClass();
  // A class 0 screen returns first, so a stored choice is ignored there. Then DEFAULTISWIDE makes
  // the screen's own class the default for FullScWide5; without it an absent value, read as -1,
  // leads to the mode search.
  if (cls == 0) return 0;
  if (GetEnvInt("DEFAULTISWIDE", 0)) return RegInt("FullScWide5", cls);
  int32_t stored = RegInt("FullScWide5", -1);
  if (stored != -1) return stored;
  for (const DisplayMode& m : Modes())
    if (m.bits >= 15 && m.width >= GetClientWidth() && m.height == GetClientHeight() && AspectClass(m.width, m.height) == cls)
      return 1;
  return 0;
}

int32_t GetRegWidth() {
  int32_t w = RegInt("RegWidth3", 0);
  if (w == 0) return 0;
  // Raised to the client width first and capped last, so the cap wins: a stored 800 with a 1280
  // client gives 1280, and a 2560 client gives 1920.
  return std::min(std::max(w, GetClientWidth()), 1920);
}

int32_t GetRegHeight() {
  int32_t h = RegInt("RegHeight3", 0);
  if (h == 0) return 0;
  int32_t game = GetClientHeight();
  // WideMode lowers the floor to three quarters: with a client height of 960, a stored 720 stands
  // instead of being raised to 960.
  if (RegInt("WideMode", 0)) game = game * 3 / 4;
  return std::min(std::max(h, game), 1200);
}
