/*
 * Fills the function-pointer tables of the script machine, save data, graphics, movie, shell and
 * dialog parts with small adapters, so that those parts reach one another and the window system
 * without direct calls. WireSubsystems stores the pointers and needs no window, because the
 * adapters ask for the main window each time they run. WireMainWindow follows once the window
 * exists: it hands over the display modes and publishes the window to which sound reports are
 * posted. A report then travels from the queuing thread through NotifySoundReport as a posted
 * message, and SoundReportHandler shows it when the window's messages are handled.
 */
#include "shell/engine_wiring.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "audio/sound_reports.h"
#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "graphics/compositor.h"
#include "graphics/dirty.h"
#include "graphics/image_cache.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/platform.h"
#include "save/dialogs.h"
#include "save/hooks.h"
#include "shell/clickarea.h"
#include "shell/commands.h"
#include "shell/config_dialog.h"
#include "shell/desktop.h"
#include "shell/infodialog.h"
#include "shell/input.h"
#include "shell/link_check.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "shell/script_dialogs.h"
#include "shell/winmode.h"
#include "shell/wiring.h"
#include "vm/builtins_general.h"
#include "vm/devtools.h"
#include "vm/runmode.h"

namespace {

// The message that wakes the main thread for a sound report queued by another thread.
constexpr uint32_t WM_APP_SOUND_REPORT = 0x8F01;
// Atomic because NotifySoundReport may read it on another thread while WireMainWindow stores it.
// Zero means that no window can be woken yet.
std::atomic<WindowHandle> gReportWindow{0};

// Runs on whichever thread queued the report, so it only posts a message and shows nothing itself.
// Before WireMainWindow has stored a window it does nothing.
void NotifySoundReport() {
  WindowHandle window = gReportWindow.load();
  if (window) plat::Windows().Post(window, WM_APP_SOUND_REPORT, 0, 0);
}

// Returns 1 for its own message, which marks it as handled, and 0 for others so that they go on to
// the remaining processing.
int32_t SoundReportHandler(WindowHandle, uint32_t message, uintptr_t, intptr_t) {
  if (message != WM_APP_SOUND_REPORT) return 0;
  ShowPendingSoundReports();
  return 1;
}

// The development title and the text report's heading take the same script position.
void ShowScriptPositionForReport() {
  ShowScriptPosition();
  SetEditorPosition(gEditorScriptName, gEditorLine);
}

// Null text is treated as the empty string before the conversion to UTF-8.
void StatusBarText(const char* cp932) {
  if (WindowHandle window = GetMainWindow()) plat::Windows().SetStatusText(window, Cp932ToUtf8(cp932 ? cp932 : ""));
}

// ---- the script machine's services ----

void ArmRepeatGuardHook(int32_t mask, int32_t) { ArmRepeatGuard(mask); }
void AcceptDroppedFilesHook(bool accept) {
  if (WindowHandle window = GetMainWindow()) plat::Windows().AcceptDroppedFiles(window, accept);
}
// The script machine's single open/close switch is split here between two routines that also
// install or remove the IME message filter.
void SetImeOpenHook(bool open) {
  if (open) EnableIme();
  else DisableIme();
}

// ---- the desktop and the main window's place ----

bool WindowPosition(int32_t* x, int32_t* y) {
  WindowHandle window = GetMainWindow();
  // On failure the outputs are left untouched, so the caller must test the result before reading x
  // and y.
  if (!window || !plat::Windows().IsWindow(window)) return false;
  int px = 0, py = 0;
  plat::Windows().GetPosition(window, &px, &py);
  *x = px;
  *y = py;
  return true;
}

// The display the main window is on (the first display before it exists).
bool DesktopRectangle(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  int l = 0, t = 0, r = 0, b = 0;
  // An empty or inverted rectangle counts as a failure even when the call itself succeeds. The
  // locals keep such values out of the caller's variables.
  if (!plat::Windows().DisplayBounds(GetMainWindow(), &l, &t, &r, &b) || r <= l || b <= t) return false;
  *left = l;
  *top = t;
  *right = r;
  *bottom = b;
  return true;
}

void PlaceWindow(bool defaultX, int32_t x, int32_t y) {
  WindowHandle window = GetMainWindow();
  if (!window) return;
  int px = 0, py = 0;
  plat::Windows().GetPosition(window, &px, &py);
  // With defaultX set, the window keeps its present column and the passed x is ignored; y is
  // applied in both cases.
  plat::Windows().SetPosition(window, defaultX ? px : x, y);
}

// The window takes the size the window-mode layer computes for the game (windowed only;
// full screen keeps the desktop-sized window).
void MoveWindowToCorner() {
  WindowHandle window = GetMainWindow();
  if (!window || IsFullScreen()) return;
  // The rectangles must be recomputed before windowedRect is read, or the window would get the
  // size of an earlier mode. Only the width and height are used; the position is not changed here.
  ComputeWindowRects();
  const ModeRect& r = GetWindowModeState().windowedRect;
  plat::Windows().SetClientSize(window, r.right - r.left, r.bottom - r.top);
}

// The modes of the display the main window is on, as the system lists them.
std::vector<plat::DisplayModeInfo> SystemDisplayModes() {
  std::vector<plat::DisplayModeInfo> modes;
  plat::DisplayModeInfo m;
  // Indices are tried from 0 until the first one the system refuses. The bound of 4096 ends the
  // loop even if no index is ever refused.
  for (int i = 0; modes.size() < 4096 && plat::Windows().EnumDisplayMode(GetMainWindow(), i, &m); ++i) modes.push_back(m);
  return modes;
}

bool EnumDisplayMode(int32_t index, DisplayModeInfo* out) {
  plat::DisplayModeInfo m;
  // Negative indices are refused before they reach the window system, and the output is written
  // only on success.
  if (index < 0 || !plat::Windows().EnumDisplayMode(GetMainWindow(), index, &m)) return false;
  *out = DisplayModeInfo{m.width, m.height, m.bitsPerPixel, m.refreshRate};
  return true;
}

std::vector<ScreenOptionMode> ScreenOptionModes() {
  std::vector<ScreenOptionMode> out;
  for (const plat::DisplayModeInfo& m : SystemDisplayModes()) out.push_back({m.width, m.height, m.bitsPerPixel, m.refreshRate});
  return out;
}

// ---- the About box's figures ----

int32_t SpriteCount() { return CountSprites(); }
// Cached images are counted as pages too, so they are taken off: 120 pages with 90 cache entries
// show as 30.
int32_t PagesOutsideCache() { return CountPages() - CountImageCacheEntries(); }
int32_t DirtyMapCount() { return CountDirtyMaps(); }
// The capacity is in bytes and the division drops any fraction: 67108864 gives 64.
int32_t CacheBudgetMiB() { return static_cast<int32_t>(GetImageCacheCapacity() / 1048576u); }
int32_t CacheHitPercent() { return GetImageCacheHitRatio(); }

}  // namespace

// Call this after the subsystems have installed their own hooks, since the assignments below
// replace whatever those fields held.
void WireSubsystems() {
  WireTextSettings(ShowScriptPositionForReport);

  GeneralBuiltinHooks& general = GetGeneralBuiltinHooks();
  general.updateScreen = UpdateSprites;
  general.armRepeatGuard = ArmRepeatGuardHook;
  general.acceptDroppedFiles = AcceptDroppedFilesHook;
  general.resetInput = ResetInput;
  general.setImeOpen = SetImeOpenHook;

  SaveHooks& save = GetSaveHooks();
  save.parkClickAreas = ParkClickAreas;
  save.restoreClickAreas = RestoreClickAreas;
  save.freeParkedClickAreas = FreeParkedClickAreas;

  ScreenShellLink& screen = ScreenShell();
  screen.getFitOffsetX = GetFitOffsetX;
  screen.getFitOffsetY = GetFitOffsetY;
  screen.setGameSize = SetGameSize;
  screen.moveWindowToCorner = MoveWindowToCorner;
  screen.updateMenuBarHeight = UpdateMenuBarHeight;
  screen.bestDisplayWidth = GetBestDisplayWidth;
  screen.bestDisplayHeight = GetBestDisplayHeight;
  GetMovieHooks().invalidateMainWindow = InvalidateMainWindow;

  ShellPartsLink& parts = ShellParts();
  parts.getWindowPosition = WindowPosition;
  parts.getDesktopRect = DesktopRectangle;
  parts.placeWindow = PlaceWindow;
  GetScreenModeOps().enumDisplayMode = EnumDisplayMode;
  SetScreenOptionModeSource(ScreenOptionModes);

  InfoDialogStats& stats = GetInfoDialogStats();
  stats.spriteCount = SpriteCount;
  stats.pageCount = PagesOutsideCache;
  stats.dirtyMapCount = DirtyMapCount;
  stats.cacheBudgetMiB = CacheBudgetMiB;
  stats.cacheHitPercent = CacheHitPercent;

  // Every script dialog on the platform's dialog host.
  SetDialogs(&PlatformHostDialogs());
  SetSaveFileChooser(&PlatformSaveFileChooser());
  SetSoundReportNotify(NotifySoundReport);
}

void WireMainWindow(WindowHandle window) {
  std::vector<DisplayMode> modes;
  for (const plat::DisplayModeInfo& m : SystemDisplayModes()) modes.push_back({m.width, m.height, m.bitsPerPixel});
  // When the system lists no modes, the mode list already in place is kept rather than replaced by
  // an empty one.
  if (!modes.empty()) SetDisplayModes(modes);
  // The flag lasts for the whole process, so a second call with a new window stores that window
  // below without registering the handler again.
  static bool handlerAdded = false;
  if (!handlerAdded) AddWindowHandler(SoundReportHandler);
  handlerAdded = true;
  // Stored after the handler is registered, so the first posted wake-up already finds a handler to
  // take it.
  gReportWindow.store(window);
  if (GetRunMode() != RUN_MODE_DEVELOPMENT) return;
  SetStatusBarSink(StatusBarText);
  plat::Windows().SetStatusText(window,
                                "ヘルプ -> バージョン情報で変数のウオッチが可能です　↑この部分にゴミが出るのはデバッグモードでの仕様です。製品では大丈夫です");
}

void ReportUnsetLinks() {
  if (GetRunMode() != RUN_MODE_DEVELOPMENT) return;
  for (const std::string& name : UnsetEngineLinks()) std::fprintf(stderr, "velarn: link not set: %s\n", name.c_str());
}
