// Compositor frame time at 640 x 480 and 1920 x 1080: a full redraw of every cell and a
// typical frame in which one sprite moves (a few dirty cells), over a scene of an opaque
// background, three alpha-blended figures and a half-transparent message window. The
// frame budget at the 80 fps cap is 12 ms; budget_pct is the share of it one frame takes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/dirty.h"
#include "graphics/kernels.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "side_by_side.h"

namespace {

Page* Filled(int32_t w, int32_t h, uint32_t colour) {
  Page* p = CreatePage24(w, h, 1);
  PageRect all{0, 0, w, h};
  FillPageRect(p, &all, colour);
  return p;
}

Sprite* Show(Page* src, int32_t x, int32_t y, Page* front) {
  Sprite* s = CreateSprite(src, 0, 0, src->width, src->height, front);
  s->posX = x;
  s->posY = y;
  return s;
}

struct Scene {
  Page* front;
  Sprite* mover;
  Scene(int32_t w, int32_t h) {
    ResetScreenState();
    front = CreateClearPage24(w, h, 1);
    SetFrontbuffer(front);
    CreateFrontbufferDirtyMap(1);
    Show(Filled(w, h, 0x336699), 0, 0, front);
    const int32_t fw = w * 5 / 16, fh = h * 5 / 4 > h ? h : h * 5 / 4;
    for (int i = 0; i < 3; ++i) {
      Page* figure = Filled(fw, fh, 0x2040C0 + i * 0x101010);
      figure->alphaPage = CreatePage8(fw, fh, 1);
      figure->ownsAlpha = 1;
      // An outline-like mask: transparent edges, opaque body, a soft band between.
      for (int32_t y = 0; y < fh; ++y) {
        uint8_t* a = PageRow(figure->alphaPage, y);
        for (int32_t x = 0; x < fw; ++x) {
          const int32_t d = x < fw - 1 - x ? x : fw - 1 - x;
          a[x] = d < fw / 8 ? 255 : (d < fw / 6 ? 128 : 0);
        }
      }
      Show(figure, i * w / 3, h - fh, front);
    }
    Sprite* window = Show(Filled(w * 9 / 10, h / 4, 0x000000), w / 20, h - h / 4 - h / 40, front);
    window->transparency = 100;
    mover = Show(Filled(100, 100, 0xFFFFFF), 10, 10, front);
    UpdateSprites();
  }
  ~Scene() {
    ReleaseSpriteAll();
    SetFrontbuffer(nullptr);
    ResetScreenState();
    FreeAllPages();
  }
};

// Time per frame in ms and as a share of the 12 ms budget (rates of the iteration count,
// inverted: seconds per iteration, scaled).
void Report(benchmark::State& state) {
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = benchmark::Counter(n / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["budget_pct"] = benchmark::Counter(n * 0.012 / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every frame marks the whole page and recomposes it.
void RedrawAll(Page* front) {
  PageRect all{0, 0, front->width, front->height};
  MarkPageDirty(front, &all);
  UpdateSprites();
  benchmark::DoNotOptimize(front->bits[0]);
}

void RedrawInFull(benchmark::State& state, Page* front) {
  for (auto _ : state) RedrawAll(front);
  Report(state);
}

void BM_FullRedraw(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  RedrawInFull(state, scene.front);
}

void BM_FewDirtyCells(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  Sprite* s = scene.mover;
  int32_t x = 10;
  for (auto _ : state) {
    // One step of a move: the old and the new place are marked, as StepSprite does.
    PageRect old{s->posX, s->posY, s->cellW, s->cellH};
    MarkPageDirty(scene.front, &old);
    x = x >= scene.front->width - 120 ? 10 : x + 3;
    s->posX = x;
    PageRect now{s->posX, s->posY, s->cellW, s->cellH};
    MarkPageDirty(scene.front, &now);
    UpdateSprites();
    benchmark::DoNotOptimize(scene.front->bits[0]);
  }
  Report(state);
}

// The sprite scene of the cell test: a 1920 x 1080 background and 50 alpha sprites of
// 256 x 256 at places that do not line up with the cells, redrawn in full through the
// dirty cells, beside the same 51 blits done whole onto the page.
struct ManySprites {
  Page* front;
  std::vector<Sprite*> sprites;
  ManySprites() {
    ResetScreenState();
    front = CreateClearPage24(1920, 1080, 1);
    SetFrontbuffer(front);
    CreateFrontbufferDirtyMap(1);
    sprites.push_back(Show(Filled(1920, 1080, 0x336699), 0, 0, front));
    for (int k = 0; k < 50; ++k) {
      Page* p = Filled(256, 256, 0x204080 + k * 0x030507);
      p->alphaPage = CreatePage8(256, 256, 1);
      p->ownsAlpha = 1;
      for (int32_t y = 0; y < 256; ++y) {
        uint8_t* a = PageRow(p->alphaPage, y);
        for (int32_t x = 0; x < 256; ++x) {
          const int band = (x / 64 + y / 64 + k) % 4;
          a[x] = band == 0 ? 0 : band == 1 ? 255 : static_cast<uint8_t>((x * 7 + y) & 255);
        }
      }
      sprites.push_back(Show(p, (k * 331 + 17) % (1920 - 200) - 30, (k * 197 + 11) % (1080 - 180) - 20, front));
    }
    UpdateSprites();
  }
  ~ManySprites() {
    ReleaseSpriteAll();
    SetFrontbuffer(nullptr);
    ResetScreenState();
    FreeAllPages();
  }
};

// The 51 blits done whole onto the page, each clipped to it.
void BlitWhole(ManySprites& scene) {
  for (Sprite* s : scene.sprites) {
    PageRect sr{0, 0, s->source->width, s->source->height}, dr{s->posX, s->posY, sr.w, sr.h};
    if (!ClipRectPair(s->source, &sr, scene.front, &dr)) BlitSpriteRect(s->source, &sr, scene.front, &dr, 0);
  }
  benchmark::DoNotOptimize(scene.front->bits[0]);
}

void BM_FullRedraw50Sprites(benchmark::State& state) {
  ManySprites scene;
  RedrawInFull(state, scene.front);
}

void BM_Whole50SpriteBlits(benchmark::State& state) {
  ManySprites scene;
  for (auto _ : state) BlitWhole(scene);
  Report(state);
}

// Both in turn on one scene: "speed" is the whole blits' time over the redraw's.
void BM_Redraw50SpritesSideBySide(benchmark::State& state) {
  ManySprites scene;
  benchutil::SideBySide(
      state, [&] { return benchutil::TimedNs([&] { RedrawAll(scene.front); }); },
      [&] { return benchutil::TimedNs([&] { BlitWhole(scene); }); });
}

// The whole frame memcpy'd once: the floor any full redraw is measured against.
void BM_FrameMemcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 3;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  Report(state);
}

}  // namespace

BENCHMARK(BM_FullRedraw)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FewDirtyCells)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw50Sprites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Whole50SpriteBlits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw50SpritesSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMemcpy)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
