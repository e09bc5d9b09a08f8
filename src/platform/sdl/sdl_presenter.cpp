// The display page as a streaming texture, scaled by the renderer into the window.
#include <cmath>
#include <map>
#include <vector>

#include "platform/platform.h"
#include "platform/presenter.h"
#include "platform/sdl/sdl_internal.h"

namespace plat::sdl {
namespace {

class SdlPresenter : public Presenter {
 public:
  void Present(WindowHandle window, const FrameView& frame, const ClientRect& dst) override {
    SDL_Renderer* renderer = RendererOf(window);
    if (!renderer || !frame.pixels || frame.width <= 0 || frame.height <= 0) return;
    Shown& shown = shown_[window];
    if (!shown.texture || shown.width != frame.width || shown.height != frame.height || shown.renderer != renderer) {
      if (shown.texture) SDL_DestroyTexture(shown.texture);
      shown.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                        frame.height);
      shown.width = frame.width;
      shown.height = frame.height;
      shown.renderer = renderer;
    }
    if (!shown.texture) return;
    if (frame.bitsPerPixel == 24) {
      SDL_UpdateTexture(shown.texture, nullptr, frame.pixels, frame.stride);
    } else {
      FrameToBgr(frame, bgr_);
      SDL_UpdateTexture(shown.texture, nullptr, bgr_.data(), frame.width * 3);
    }
    shown.dst = dst;
    shown.border = frame.borderRgb;
    // Under a modal box the box's own loop draws this picture beneath it.
    if (InModal()) return;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    Draw(window, renderer);
    DrawChrome(window, renderer);
    SDL_RenderPresent(renderer);
  }

  void ClientSize(WindowHandle window, int* width, int* height) override {
    ClientLayout l = LayoutOf(window);
    *width = l.width;
    *height = l.height;
  }

  // Draws the last frame at its place in the client area (also under modal boxes).
  void Draw(WindowHandle window, SDL_Renderer* renderer) {
    auto it = shown_.find(window);
    if (it == shown_.end() || !it->second.texture || it->second.renderer != renderer) {
      DrawStatusBar(window, renderer);
      return;
    }
    ClientLayout l = LayoutOf(window);
    // Whole pixels: the edges of a sharp whole-number scale stay exact.
    auto px = [&](double v, double origin) { return static_cast<int>(std::lround(origin + v * l.scale)); };
    auto toWindow = [&](const ClientRect& c) {
      SDL_Rect r{px(c.x, l.x), px(c.y, l.y), 0, 0};
      r.w = px(c.x + c.w, l.x) - r.x;
      r.h = px(c.y + c.h, l.y) - r.y;
      return r;
    };
    // The client area around the picture in the page's border colour; beyond it (the
    // margins of a fitted full screen) stays black.
    const uint32_t b = it->second.border;
    const SDL_Rect client = toWindow(ClientRect{0, 0, l.width, l.height});
    SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b), 255);
    SDL_RenderFillRect(renderer, &client);
    DrawStatusBar(window, renderer);  // below the picture, which never covers it
    ClientRect d = it->second.dst;
    if (d.w <= 0 || d.h <= 0) d = ClientRect{0, 0, l.width, l.height};
    SDL_Rect rect = toWindow(d);
    bool whole = l.scale == std::floor(l.scale);
    SDL_SetTextureScaleMode(it->second.texture, l.smooth && !whole ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer, it->second.texture, nullptr, &rect);
  }

  void Forget(WindowHandle window) {
    auto it = shown_.find(window);
    if (it == shown_.end()) return;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    shown_.erase(it);
  }

 private:
  struct Shown {
    SDL_Texture* texture = nullptr;
    SDL_Renderer* renderer = nullptr;
    int width = 0, height = 0;
    ClientRect dst;
    uint32_t border = 0;  // 0x00RRGGBB
  };
  std::map<WindowHandle, Shown> shown_;
  std::vector<uint8_t> bgr_;
};

SdlPresenter& ThePresenter() {
  static SdlPresenter presenter;
  return presenter;
}

}  // namespace

void ForgetPresented(WindowHandle window) { ThePresenter().Forget(window); }

void InstallPresenter() {
  SetPresenter(&ThePresenter());
  SetPainter([](WindowHandle window, SDL_Renderer* renderer) { ThePresenter().Draw(window, renderer); });
}

}  // namespace plat::sdl
