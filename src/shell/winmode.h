// The main window's geometry: the game size, the display size full screen uses, the
// switch between a window and full screen (the desktop-sized window with the game scaled
// in), the toggle keys and window events with their one-second debounce, always on top.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window.h"

struct ModeRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ModeRect&) const = default;
};

struct DisplayMode {
  int32_t width, height, bits;
};

struct WindowModeState {
  int32_t gameWidth = 800, gameHeight = 600;
  int32_t fullScreenWidth = 960, fullScreenHeight = 600;
  int32_t fullScreenWidthSetting = 0, fullScreenHeightSetting = 0;
  int32_t wideModeIndex = 0;
  int32_t refreshRate = 0, bitsPerPixel = 0;
  int32_t fitToScreen = 0;
  int32_t moviePlaying = 0;
  int32_t toggleKey = 0x73;  // F4
  int32_t (*topMostCallback)(int32_t value) = nullptr;
  void (*toWindowCallback)() = nullptr;
  void (*toFullScreenCallback)() = nullptr;
  uint32_t lastToggleTime = 0;
  int32_t switching = 0;
  int32_t isFullScreen = 0;
  int32_t handlerRegistered = 0;
  ModeRect windowedRect, fullScreenRect, fullScreenMenuRect, savedWindowRect;
  int32_t fitOffsetX = 0, fitOffsetY = 0;
  int32_t statusBarExtra = 0;
  int32_t menuExtra = 0;
};
WindowModeState& GetWindowModeState();
// Back to the start of the process; the handler leaves the chain.
void ResetWindowMode();

// The display's modes the search looks through; by default the desktop at 32 bits.
void SetDisplayModes(std::vector<DisplayMode> modes);
// Metrics of the window frame (caption, menu line, frame); all 0 here by default.
struct FrameMetrics {
  int32_t caption = 0, menu = 0, frame = 0;
};
void SetFrameMetrics(const FrameMetrics& metrics);
// The height of the development status bar that a backend draws itself; the game size
// then grows by it (0: by the caption height + 8, the frame's own bar).
void SetStatusBarHeight(int32_t height);

// 0 for 4:3 and narrower, 2 for 16:9 and wider, else 1.
int32_t AspectClass(int32_t width, int32_t height);
int32_t GetScreenAspectClass();

void SetGameSize(int32_t width, int32_t height, int32_t statusBar);
void SetWideModeIndex(int32_t index);
void SetFullScreenWidth(int32_t w);
void SetFullScreenHeight(int32_t h);
void SetFullScreenFormat(int32_t refreshRate, int32_t bitsPerPixel);
void SetFitToScreen(int32_t fit);
void SetFullScreenKey(int32_t vk);
void SetMoviePlaying(int32_t playing);
void SetTopMostCallback(int32_t (*callback)(int32_t value));
void SetToWindowCallback(void (*callback)());
void SetToFullScreenCallback(void (*callback)());

int32_t IsFullScreen();
int32_t GetFitOffsetX();
int32_t GetFitOffsetY();
int32_t FindDisplayWidth(int32_t w, int32_t h);
int32_t FindDisplayHeight(int32_t w, int32_t h);
int32_t GetBestDisplayWidth(int32_t w, int32_t h);
int32_t GetBestDisplayHeight(int32_t w, int32_t h);

void SwitchFullScreen(int32_t mode);
void ToggleScreenModeFromKey(int32_t mode);
void ToggleScreenModeFromWindow(int32_t mode);
void LeaveFullScreenRect();
int32_t ApplyDisplayMode();
void ComputeWindowRects();
void UpdateMenuBarHeight();
// Puts the full-screen window at its rectangle with or without the visible menu bar.
void ApplyMenuRevealPlacement(int32_t revealed);
int32_t HandleWindowModeMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Shell side.
void RequestScreenMode(int32_t mode);
void ToWindowCallback();
void ToFullScreenCallback();
int32_t SetTopMost(int32_t value);
int32_t GetTopMost();
int32_t GetFullScWideMode();
int32_t GetRegWidth();
int32_t GetRegHeight();
