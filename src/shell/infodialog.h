// The information dialogs the menu opens: the About box (with the development options in
// development mode), the user-support box and the screen options. Each runs modally on
// the platform's dialog host and returns what it ended with (1 OK, 2 cancel).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

int32_t OpenAboutDialog();
int32_t OpenSupportDialog();

// Figures the About box shows while Ctrl is held; each null routine gives 0.
struct InfoDialogStats {
  int32_t (*spriteCount)() = nullptr;
  int32_t (*pageCount)() = nullptr;        // pages minus image-cache entries
  int32_t (*dirtyMapCount)() = nullptr;
  int32_t (*cacheBudgetMiB)() = nullptr;
  int32_t (*cacheHitPercent)() = nullptr;
};
InfoDialogStats& GetInfoDialogStats();

// The About text of control 1007 (CP932): the statistics with Ctrl held, else the
// application name and version.
std::string AboutText(bool ctrlHeld);
// SUPPORTSTR with every "▼" turned into a line feed (CP932, stepped by characters).
std::string SupportText(const char* cp932);
// Opens a link's text with the desktop's handler (http and https only).
void OpenLinkText(const std::string& text);

enum : int32_t {
  ID_INFO_TEXT = 1007,
  ID_INFO_LINK = 1012,
  ID_SUPPORT_TEXT = 1060,
  ID_REPORT_NO_VOICE = 1004,
  ID_REPORT_NO_PIC = 1005,
  ID_AUTO_OPEN_ERROR_LINE = 1006,
  ID_FAST_VOICE_PLAY = 1008,
  ID_EDITOR = 1010,
  ID_WATCH_LIST = 1011,
  ID_LOG_NO_VOICE = 1013,
  ID_LOG_NO_PIC = 1014,
};

// The screen options: full-screen display mode, always on top, fit to screen.
int32_t OpenScreenOptionDialog();
// One display mode the system offers (frequency 0: not reported).
struct ScreenOptionMode {
  int32_t width, height, bits, frequency;
};
using ScreenOptionModeSource = std::vector<ScreenOptionMode> (*)();
// Null: the system offers no modes of its own (only the standard entries are listed).
void SetScreenOptionModeSource(ScreenOptionModeSource source);
bool HasScreenOptionModeSource();
// One list entry: its text (CP932) and its five values.
struct ScreenOptionEntry {
  std::string text;
  int32_t frequency, bits, wideIndex, width, height;
};
// The list as the dialog builds it, and the position it selects.
std::vector<ScreenOptionEntry> BuildScreenOptionEntries(int32_t* selected);

// Hands the menu commands their About, support and screen-options boxes.
void InstallInfoDialogs();

enum : int32_t { ID_SCREEN_MODE_LIST = 1009, ID_TOPMOST = 1005, ID_FIT_TO_SCREEN = 1006 };
