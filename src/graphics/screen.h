// Screen presentation: which page is the frontbuffer, the part of it shown (view), its
// per-mille scale, the origin and offsets in the window, the window rectangles to
// repaint, painting through the platform presenter, and pointer coordinate conversion.
#pragma once
#include <cstdint>

#include "graphics/page.h"
#include "platform/window.h"

struct ScreenState {
  Page* frontbuffer;
  Page* scaledCopy;  // exists exactly while the scale is not 1:1
  int32_t sourceWidth, sourceHeight;
  int32_t viewWidth, viewHeight;
  int32_t copyWidth, copyHeight;
  int32_t scaleX, scaleY;
  int32_t originX, originY;
  int32_t scaledOriginX, scaledOriginY;
  int32_t viewOffsetX, viewOffsetY;
  int32_t fullscreenOffsetX, fullscreenOffsetY;
  int32_t offsetsActive;
  int32_t repaintPending;
  int32_t initialised;
  // The union of the window rectangles invalidated since the last paint (left, top,
  // right, bottom); paintQueued while a paint message waits in the queue.
  int32_t invalid;
  int32_t invalidL, invalidT, invalidR, invalidB;
  int32_t paintQueued;
};

const ScreenState& GetScreenState();
// The menu bar's height while it is revealed in full screen (written by the menu-reveal
// code); the picture is drawn that much higher.
extern int32_t gMenuRevealOffset;

void SetFrontbuffer(Page* page);
Page* GetFrontbuffer();
void SetScreenView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t scaleX, int32_t scaleY);
void SetScreenScale(int32_t w, int32_t h, int32_t scaleX, int32_t scaleY);
void SetViewOffset(int32_t x, int32_t y);
int32_t GetViewOffsetX();
int32_t GetViewOffsetY();
void SetFullscreenOffset(int32_t x, int32_t y);
void InvalidateGameRect(const PageRect* rect);
void ClearFrontbuffer();
int32_t GameToWindowX(int32_t x);
int32_t GameToWindowY(int32_t y);
int32_t WindowToGameX(int32_t x);
int32_t WindowToGameY(int32_t y);
int IsPointInView(int32_t x, int32_t y);
void GetVisibleFrontbufferRect(PageRect* out);
int32_t ScreenPaintHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// What WM_PAINT does: hands the picture to the presenter at its window position.
void PaintScreen(WindowHandle window);
void ResetScreenCentringOffsets();
// The whole main window to repaint (a movie window closed over it).
void InvalidateMainWindow();
// Back to the state before the first SetFrontbuffer (tests; the scaled copy is freed).
void ResetScreenState();

// What the screen built-ins need of the window-mode layer; null routines do nothing or
// answer 0 (for the display sizes: the size asked for).
struct ScreenShellLink {
  int32_t (*getFitOffsetX)() = nullptr;
  int32_t (*getFitOffsetY)() = nullptr;
  void (*setGameSize)(int32_t width, int32_t height, int statusBar) = nullptr;
  // MoveWindow to its own top-left corner with size 0, then the menu-bar height, then again.
  void (*moveWindowToCorner)() = nullptr;
  void (*updateMenuBarHeight)() = nullptr;
  int32_t (*bestDisplayWidth)(int32_t w, int32_t h) = nullptr;
  int32_t (*bestDisplayHeight)(int32_t w, int32_t h) = nullptr;
};
ScreenShellLink& ScreenShell();
extern int32_t gWindowCentringX, gWindowCentringY;
struct ClientViewRect {
  int32_t x, y, w, h;
};
extern ClientViewRect gClientView;
