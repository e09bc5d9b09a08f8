// Pieces the SDL backend's files share.
#pragma once
#include <SDL2/SDL.h>

#include "platform/dialogs.h"
#include "platform/sdl/sdl_backend.h"

namespace plat::sdl {

MessageBoxes& SdlMessageBoxes();
void ReleaseImGuiFor(SDL_Renderer* renderer);
Painter CurrentPainter();
WindowHandle HandleOfSdlWindow(uint32_t sdlId);
// Inside a modal loop: dispatches queued messages other than input and quit.
void DispatchQueuedForModal();
void InstallPresenter();
// Draws the window's own content again now (after a box or dialog closed over it).
void RepaintWindow(WindowHandle window);
// Drops what the presenter keeps for a window that is going away.
void ForgetPresented(WindowHandle window);
// The development status bar along the bottom of the client area (when the window has a
// status text and is not full screen); drawn with every picture.
void DrawStatusBar(WindowHandle window, SDL_Renderer* renderer);

}  // namespace plat::sdl
