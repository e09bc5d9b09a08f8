// Pieces the SDL backend's files share.
#pragma once
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/presenter.h"
#include "platform/sdl/sdl_backend.h"

struct ImGuiContext;

namespace plat::sdl {

// A Dear ImGui context drawing into the renderer in the Japanese UI font, made current;
// the destruction puts the previous context back (none when it was this one).
ImGuiContext* CreateImGuiContext(SDL_Window* window, SDL_Renderer* renderer, float fontPixels);
void DestroyImGuiContext(ImGuiContext* context);

MessageBoxes& SdlMessageBoxes();
void ReleaseImGuiFor(SDL_Renderer* renderer);
Painter CurrentPainter();
WindowHandle HandleOfSdlWindow(uint32_t sdlId);
// Inside a modal loop: dispatches queued messages other than input and quit.
size_t DispatchQueuedForModal();  // the messages it dispatched
void InstallPresenter();
// Draws the window's own content again now (after a box or dialog closed over it).
void RepaintWindow(WindowHandle window);
// Where a window's client area (the engine's coordinates) lies in its pixels: client
// point (cx, cy) is pixel (x + cx * scale, y + cy * scale).
struct ClientLayout {
  double x = 0, y = 0, scale = 1;
  bool smooth = false;  // filtered scaling; else nearest (sharp)
  int width = 0, height = 0;
};
ClientLayout LayoutOf(WindowHandle window);
// A width x height area fitted into a window, centred with its proportions kept: the largest
// whole factor unless smooth (any factor; below 1 always smooth).
ClientLayout FitArea(int windowWidth, int windowHeight, int width, int height, bool smooth);
// The window's picture texture, and a frame (24-bit B,G,R or 8-bit with its palette)
// copied into one of the frame's size.
SDL_Texture* CreatePictureTexture(SDL_Renderer* renderer, int width, int height);
void UploadFrame(SDL_Texture* texture, const plat::FrameView& frame);
// Draws a picture texture at dst (client units, w or h 0: the whole client area) with the
// client area around it in the border colour 0x00RRGGBB.
void DrawPicture(SDL_Renderer* renderer, SDL_Texture* texture, const ClientLayout& layout, const plat::ClientRect& dst,
                 uint32_t borderRgb);
// What the window draws over its picture in every frame: the menu bar.
void DrawChrome(WindowHandle window, SDL_Renderer* renderer);
// Modal boxes drawn over the window count themselves here; meanwhile the window's own
// frames only keep their picture (the box redraws it under itself).
void EnterModal();
void LeaveModal();
bool InModal();

// The menu bar (sdl_menu.cpp): its own Dear ImGui context per window.
constexpr int kMenuBarPixels = 21;
void MenuProcessEvent(WindowHandle window, SDL_Window* sdlWindow, SDL_Renderer* renderer, const SDL_Event& e);
bool MenuIsOpen(WindowHandle window);
bool MenuWantsMouse(WindowHandle window);
struct MenuOutcome {
  uint32_t command = 0;  // the chosen item
  bool opened = false;   // a popup opened this frame
  bool closed = false;   // the last popup closed this frame
};
MenuOutcome DrawMenuBar(WindowHandle window, SDL_Window* sdlWindow, SDL_Renderer* renderer,
                        const std::vector<MenuEntry>& bar);
void ForgetMenu(WindowHandle window);
// "セーブ(&S)\tF2" as the label "セーブ(S)" and the hint "F2".
void SplitMenuLabel(const std::string& text, std::string* label, std::string* hint);

// Drops what the presenter keeps for a window that is going away.
void ForgetPresented(WindowHandle window);
// The development status bar along the bottom of the client area (when the window has a
// status text and is not full screen); drawn with every picture.
void DrawStatusBar(WindowHandle window, SDL_Renderer* renderer);

}  // namespace plat::sdl
