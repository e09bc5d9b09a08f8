// The SDL2 backend: real windows (a menu bar drawn with Dear ImGui above the client area,
// full screen as the desktop-sized window with the engine's area fitted into it), SDL
// events translated to window messages in client coordinates (keys to virtual-key
// codes), message boxes drawn with Dear ImGui in a Japanese font, and the SDL clipboard. Other services (presenter, dialogs, input) reach the window through
// WindowOf / RendererOf and draw inside modal loops through the painter.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace plat::sdl {

// Initialises SDL video and installs the SDL window system, boxes, presenter and system
// services; false (with the reason) when no display answers, SDL's offscreen and dummy
// drivers included.
bool Install(std::string* error);
SDL_Window* WindowOf(WindowHandle window);
SDL_Renderer* RendererOf(WindowHandle window);
// Draws the window's own content under a modal box (set by the screen presenter).
using Painter = void (*)(WindowHandle window, SDL_Renderer* renderer);
void SetPainter(Painter painter);

// Virtual-key code of an SDL key (0 when it has none); keypad digits follow NumLock.
uint32_t KeyToVk(SDL_Keycode key, bool numLock);
// The height in pixels of the development status bar the backend draws.
int StatusBarHeight();
// Path of the Japanese UI font found through fontconfig ("" when none).
std::string JapaneseFontPath();

}  // namespace plat::sdl
