// The bilinear scaler on 1, 2 and 4 threads, and the rotating and stretched copies, in
// destination pixels per second beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/sysutil.h"
#include "graphics/kernels_geometry.h"
#include "graphics/page.h"
#include "graphics/scaler.h"
#include "platform/headless/headless.h"
#include "side_by_side.h"

namespace {

Page* Noise(int32_t w, int32_t h) {
  Page* p = CreateClearPage24(w, h, 0);
  uint32_t s = 7;
  for (int64_t i = 0; i < static_cast<int64_t>(p->stride) * h; ++i) {
    s = s * 1103515245u + 12345u;
    p->bits[i] = static_cast<uint8_t>(s >> 16);
  }
  return p;
}

void Count(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels * 3);
}

// Destination w x h (range 0 and 1) from a source 2/3 of its size (a window at 150 %),
// on a machine of range(2) processors.
struct ScalerCase {
  explicit ScalerCase(const benchmark::State& state)
      : ScalerCase(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), state.range(2)) {}
  ScalerCase(int32_t w, int32_t h, int64_t processors) : w(w), h(h) {
    UseProcessors(processors);
    src = Noise(w * 2 / 3, h * 2 / 3);
    dst = CreateClearPage24(w, h, 0);
    s = PageRect{0, 0, src->width, src->height};
    d = PageRect{0, 0, w, h};
  }
  ~ScalerCase() {
    FreePage(src, 1);
    FreePage(dst, 1);
    UseProcessors(-1);
  }
  // The machine seems to have this many processors (-1: as many as it has).
  static void UseProcessors(int64_t n) {
    plat::HeadlessSys().processorOverride = n;
    ResetSystemCaches();
  }
  void Scale() {
    HQGrpModifyCopy(src, &s, dst, &d, 1.5, 1.5);
    benchmark::DoNotOptimize(dst->bits[0]);
  }
  int32_t w, h;
  Page* src;
  Page* dst;
  PageRect s, d;
};

void BM_Scaler(benchmark::State& state) {
  ScalerCase c(state);
  for (auto _ : state) c.Scale();
  state.counters["threads"] = LastScalerThreadCount();
  Count(state, static_cast<int64_t>(c.w) * c.h);
}
BENCHMARK(BM_Scaler)
    ->Args({640, 480, 1})->Args({640, 480, 2})->Args({640, 480, 4})
    ->Args({1920, 1080, 1})->Args({1920, 1080, 2})->Args({1920, 1080, 4})
    ->UseRealTime()->Unit(benchmark::kMicrosecond);

// 4 threads and 1 in turn, each round eight back-to-back calls after four untimed ones
// that wake the workers (a worker that slept through the other side's round takes a few
// calls to be back in step): "speed" is the 4-thread speed-up.
void BM_ScalerSideBySide(benchmark::State& state) {
  ScalerCase c(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), 4);
  auto round = [&](int64_t processors) {
    ScalerCase::UseProcessors(processors);
    for (int k = 0; k < 4; ++k) c.Scale();
    return benchutil::TimedNs([&] {
             for (int k = 0; k < 8; ++k) c.Scale();
           }) /
           8;
  };
  benchutil::SideBySide(state, [&] { return round(4); }, [&] { return round(1); });
}
BENCHMARK(BM_ScalerSideBySide)->Args({640, 480})->Args({1920, 1080})->UseManualTime()->Unit(benchmark::kMicrosecond);

// As BM_Scaler, one call per 4 ms as the window's scaled copy comes once a frame: the
// band workers have gone to sleep by each call. Only the calls are timed.
void BM_ScalerEachFrame(benchmark::State& state) {
  ScalerCase c(state);
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    const auto start = std::chrono::steady_clock::now();
    c.Scale();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["threads"] = LastScalerThreadCount();
}
BENCHMARK(BM_ScalerEachFrame)
    ->Args({640, 480, 1})->Args({640, 480, 4})->Args({1920, 1080, 1})->Args({1920, 1080, 4})
    ->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_Rotate(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  Page* src = Noise(w, h);
  Page* dst = CreateClearPage24(w, h, 0);
  const PageRect r{0, 0, w, h};
  for (auto _ : state) {
    RotateScaleCopy(src, &r, dst, &r, 30.0, 0.7, 0.7);
    benchmark::DoNotOptimize(dst->bits[0]);
  }
  Count(state, static_cast<int64_t>(w) * h);
  FreePage(src, 1);
  FreePage(dst, 1);
}
BENCHMARK(BM_Rotate)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// Stretch from a source of range(2) percent of the destination size.
void BM_Stretch(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int64_t pct = state.range(2);
  Page* src = Noise(static_cast<int32_t>(w * pct / 100), static_cast<int32_t>(h * pct / 100));
  Page* dst = CreateClearPage24(w, h, 0);
  const PageRect s{0, 0, src->width, src->height}, d{0, 0, w, h};
  for (auto _ : state) {
    StretchCopy(src, &s, dst, &d);
    benchmark::DoNotOptimize(dst->bits[0]);
  }
  Count(state, static_cast<int64_t>(w) * h);
  FreePage(src, 1);
  FreePage(dst, 1);
}
BENCHMARK(BM_Stretch)
    ->Args({640, 480, 50})->Args({640, 480, 150})->Args({1920, 1080, 50})->Args({1920, 1080, 150})
    ->Unit(benchmark::kMicrosecond);

// The natural limit: the destination's bytes moved by memcpy.
void BM_Memcpy(benchmark::State& state) {
  const int64_t w = state.range(0), h = state.range(1);
  std::vector<uint8_t> a(static_cast<size_t>(w * h * 3), 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  Count(state, w * h);
}
BENCHMARK(BM_Memcpy)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
