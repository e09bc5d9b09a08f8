// The tabbed configuration dialog: the speed and skip page, sound, screen and
// font pages over one tab control, remembering the last tab.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Runs CONFIG_ALL modally; after OK stores the sound values, applies the sound switches
// and stores the speeds. Returns 1 (OK) or 2 (cancel).
int32_t OpenConfigDialog();

// One display mode as the system lists it.
struct DisplayModeInfo {
  int32_t width = 0, height = 0, bits = 0, frequency = 0;
};

// The window-mode layer's operations the screen page uses (stock: the window-mode
// layer's own routines; no display-mode list until one is given); a null routine does
// nothing or answers 0.
struct ScreenModeOps {
  int32_t (*isFullScreen)() = nullptr;
  int32_t (*getTopMost)() = nullptr;
  int32_t (*setTopMost)(int32_t value) = nullptr;  // previous value
  int32_t (*getScreenAspectClass)() = nullptr;
  int32_t (*getFullScWideMode)() = nullptr;
  int32_t (*getRegWidth)() = nullptr;
  int32_t (*getRegHeight)() = nullptr;
  void (*requestScreenMode)(int32_t mode) = nullptr;  // 0 window, 1 full screen
  void (*setWideModeIndex)(int32_t index) = nullptr;
  void (*setFullScreenWidth)(int32_t width) = nullptr;
  void (*setFullScreenHeight)(int32_t height) = nullptr;
  void (*setGameSize)(int32_t width, int32_t height, int32_t statusBar) = nullptr;
  void (*setFullScreenFormat)(int32_t frequency, int32_t bits) = nullptr;
  void (*updateMenuBarHeight)() = nullptr;
  // Mode number index of the primary display; false past the last one.
  bool (*enumDisplayMode)(int32_t index, DisplayModeInfo* out) = nullptr;
};
ScreenModeOps& GetScreenModeOps();
void ResetScreenModeOps();  // back to the stock routines

// One entry of the full-screen mode list and the list the screen page offers (at most
// 256 entries).
struct FullScreenModeEntry {
  std::string text;  // as shown (UTF-8)
  int32_t frequency = 0, bits = 0, wide = 0, width = 0, height = 0;
  bool operator==(const FullScreenModeEntry&) const = default;
};
std::vector<FullScreenModeEntry> BuildFullScreenModeList();
// The index of the first standard entry (0 to 2) after the list.
inline constexpr int32_t kStandardModeEntries = 3;

// Control ids of the tabbed dialog.
enum : int32_t { ID_CONFIG_TAB = 1048 };
