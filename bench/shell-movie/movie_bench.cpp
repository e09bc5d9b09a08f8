// Movie playback costs: decoding a 1920x1080 H.264 movie on one thread, with and without
// the conversion to B,G,R at full size (frames per second; real time is 30), and drawing
// a converted picture into the screen page against a plain copy of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/page.h"
#include "platform/ffmpeg/movie_ffmpeg.h"
#include "shell-ffmpeg/movie_files.h"
#include "shell/movie.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Made once per run: four seconds of moving colour bars, 30 pictures a second.
const std::string& BigMovie() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/velarn-movie-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    std::string p = dir + "/bars.mp4";
    if (!movietest::MakeBigMovie(p, 4.0)) std::fprintf(stderr, "movie_bench: ffmpeg could not make %s\n", p.c_str());
    return p;
  }();
  return path;
}

void Decode(benchmark::State& state, bool convert) {
  plat::MovieFile file(::open(BigMovie().c_str(), O_RDONLY | O_CLOEXEC), BigMovie());
  plat::MovieDecoder dec;
  std::string why;
  if (!dec.Open(file.Fd(), &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int32_t stride = (kW * 3 + 3) & ~3;
  std::vector<uint8_t> out(static_cast<size_t>(stride) * kH + 64);
  int64_t pictures = 0;
  double t = 0;
  for (auto _ : state) {
    if (!dec.NextPicture(&t)) {
      state.PauseTiming();
      dec.Seek(0);
      state.ResumeTiming();
      continue;
    }
    if (convert) dec.Convert(out.data(), stride, kW, kH);
    benchmark::DoNotOptimize(out.data());
    ++pictures;
  }
  state.SetItemsProcessed(pictures);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
  state.counters["x_real_time_30fps"] =
      benchmark::Counter(static_cast<double>(pictures) / 30.0, benchmark::Counter::kIsRate);
}

void BM_Decode1080pH264(benchmark::State& state) { Decode(state, false); }
void BM_DecodeAndConvert1080pH264(benchmark::State& state) { Decode(state, true); }
BENCHMARK(BM_Decode1080pH264)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndConvert1080pH264)->Unit(benchmark::kMillisecond)->UseRealTime();

// One converted picture drawn into a screen page of its size.
void BM_DrawPictureIntoScreenPage(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Page* page = CreatePage24(w, h, 1);
  std::vector<uint8_t> bgr(static_cast<size_t>((w * 3 + 3) & ~3) * h, 0x5A);
  plat::MoviePicture pic;
  pic.bgr = bgr.data();
  pic.width = w;
  pic.height = h;
  pic.stride = (w * 3 + 3) & ~3;
  for (auto _ : state) {
    DrawMoviePicture(page, 0, 0, pic);
    benchmark::DoNotOptimize(page->bits);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h * 3);
  FreePage(page, 1);
}
BENCHMARK(BM_DrawPictureIntoScreenPage)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The same bytes in one memcpy: the floor of the draw.
void BM_MemcpyOfThePicture(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * 3;
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyOfThePicture)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
