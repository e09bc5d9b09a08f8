// Desktop services: the wallpaper, the input method switched off for the game window,
// centring of dialogs, and other programs' window placements around a display change.
// On Linux the wallpaper and other programs' windows are not the engine's to touch:
// the wallpaper answers "refused" and the placement routines do nothing.
#pragma once
#include <cstdint>

#include "platform/window.h"

// 0 success; 1 refused by the desktop; 2 the change was not applied; 3 the settings key
// cannot be opened; 4 the system refused the wallpaper (always 4 here).
int32_t SetDesktopWallpaper(const char* path, int32_t style);

void DisableIme();
void EnableIme();
bool IsImeFilterInstalled();
// 1 for the IME status-window notifications (handled, no default processing), else 0.
int32_t ImeNotifyFilter(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct DeskRect {
  int32_t left, top, right, bottom;
};
// Where a window of the given rectangle goes when centred over its owner, kept on a
// screen of screenW x screenH.
void CenterRectOver(const DeskRect& window, const DeskRect& owner, int32_t screenW, int32_t screenH, int32_t* x,
                    int32_t* y);
// Centres a window over another (null owner: the desktop), kept on the screen.
void CenterWindowOver(WindowHandle window, WindowHandle owner);
void CenterWindowOnScreen(WindowHandle window);

void SaveOtherWindowPlacements();
void RestoreOtherWindowPlacements();

// Fills the shell link disableIme.
void RegisterDesktopServices();
