// One full frame of real play presented in full screen at 1920 x 1080: the game's page
// uploaded to the window's texture, the client area laid out and the picture scaled into
// it (whole steps, or smoothly with the fit setting), on SDL's software renderer (one
// core). Beside it, a plain copy of the same 1920 x 1080 frame's bytes. Time is per frame;
// the target is at most 4 ms, so that 60 frames a second leave room for the game.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/sdl/sdl_internal.h"

namespace {

constexpr int kScreenW = 1920, kScreenH = 1080;

void BM_PresentFullScreen(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const bool smooth = state.range(2) != 0;
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kScreenW, kScreenH, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* renderer = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
  SDL_Texture* texture = renderer ? plat::sdl::CreatePictureTexture(renderer, w, h) : nullptr;
  if (!texture) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::vector<uint8_t> page(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  plat::FrameView frame;
  frame.pixels = page.data();
  frame.width = w;
  frame.height = h;
  frame.stride = w * 3;
  const plat::sdl::ClientLayout layout = plat::sdl::FitArea(kScreenW, kScreenH, w, h, smooth);
  for (auto _ : state) {
    plat::sdl::UploadFrame(texture, frame);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    plat::sdl::DrawPicture(renderer, texture, layout, plat::ClientRect{}, 0);
    SDL_RenderPresent(renderer);
    benchmark::DoNotOptimize(static_cast<uint8_t*>(screen->pixels)[kScreenW * 2 + 7]);
  }
  state.counters["scale"] = layout.scale;
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(screen);
}
// Arguments: game width, game height, smooth (the fit setting).
BENCHMARK(BM_PresentFullScreen)
    ->Args({640, 480, 0})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bytes of one presented 1920 x 1080 frame, copied once.
void BM_CopyScreenBytes(benchmark::State& state) {
  std::vector<uint32_t> from(kScreenW * kScreenH, 0x00808080u), to(kScreenW * kScreenH);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * 4);
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_CopyScreenBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
