// The display page as a streaming texture, scaled by the renderer into the window.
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
    SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(frame.borderRgb >> 16), static_cast<uint8_t>(frame.borderRgb >> 8),
                           static_cast<uint8_t>(frame.borderRgb), 255);
    SDL_RenderClear(renderer);
    Draw(window, renderer);
    SDL_RenderPresent(renderer);
  }

  void ClientSize(WindowHandle window, int* width, int* height) override {
    *width = *height = 0;
    if (SDL_Renderer* r = RendererOf(window)) SDL_GetRendererOutputSize(r, width, height);
  }

  // Draws the last frame (also under modal boxes).
  void Draw(WindowHandle window, SDL_Renderer* renderer) {
    DrawStatusBar(window, renderer);  // below the picture, which never covers it
    auto it = shown_.find(window);
    if (it == shown_.end() || !it->second.texture || it->second.renderer != renderer) return;
    const ClientRect& d = it->second.dst;
    SDL_Rect rect{d.x, d.y, d.w, d.h};
    SDL_RenderCopy(renderer, it->second.texture, nullptr, (d.w > 0 && d.h > 0) ? &rect : nullptr);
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
