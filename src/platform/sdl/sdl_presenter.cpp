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
      shown.texture = CreatePictureTexture(renderer, frame.width, frame.height);
      shown.width = frame.width;
      shown.height = frame.height;
      shown.renderer = renderer;
    }
    if (!shown.texture) return;
    UploadFrame(shown.texture, frame);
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
    DrawPicture(renderer, it->second.texture, LayoutOf(window), it->second.dst, it->second.border);
    DrawStatusBar(window, renderer);  // below the picture, which never covers it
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
};

}  // namespace

// 32-bit pixels: the renderers scale them without a conversion of their own per frame.
SDL_Texture* CreatePictureTexture(SDL_Renderer* renderer, int width, int height) {
  return SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
}

void UploadFrame(SDL_Texture* texture, const FrameView& frame) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* src = frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride);
    auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
    if (frame.bitsPerPixel == 24) {
      for (int x = 0; x < frame.width; ++x, src += 3) dst[x] = src[0] | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    } else {
      for (int x = 0; x < frame.width; ++x) dst[x] = frame.palette ? frame.palette[src[x]] & 0xFFFFFFu : src[x] * 0x010101u;
    }
  }
  SDL_UnlockTexture(texture);
}

void DrawPicture(SDL_Renderer* renderer, SDL_Texture* texture, const ClientLayout& l, const ClientRect& dst,
                 uint32_t border) {
  // Whole pixels: the edges of a sharp whole-number scale stay exact.
  auto px = [&](double v, double origin) { return static_cast<int>(std::lround(origin + v * l.scale)); };
  auto toWindow = [&](const ClientRect& c) {
    SDL_Rect r{px(c.x, l.x), px(c.y, l.y), 0, 0};
    r.w = px(c.x + c.w, l.x) - r.x;
    r.h = px(c.y + c.h, l.y) - r.y;
    return r;
  };
  // The client area around the picture in the page's border colour; beyond it (the
  // margins of a fitted full screen) stays as cleared.
  const SDL_Rect client = toWindow(ClientRect{0, 0, l.width, l.height});
  SDL_SetRenderDrawColor(renderer, static_cast<uint8_t>(border >> 16), static_cast<uint8_t>(border >> 8),
                         static_cast<uint8_t>(border), 255);
  SDL_RenderFillRect(renderer, &client);
  ClientRect d = dst;
  if (d.w <= 0 || d.h <= 0) d = ClientRect{0, 0, l.width, l.height};
  SDL_Rect rect = toWindow(d);
  bool whole = l.scale == std::floor(l.scale);
  SDL_SetTextureScaleMode(texture, l.smooth && !whole ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_RenderCopy(renderer, texture, nullptr, &rect);
}

namespace {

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
