// Glyph rendering throughput: platform-rasterised and reduced glyphs with and without
// effects, glyphs served from the glyph cache, and the bare 4 x 4 reduction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/sjis.h"
#include "graphics/page.h"
#include "platform/font_engine.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/text.h"

namespace {

// 20 distinct full-width characters: one line of the template font.
std::string Line() { return Utf8ToCp932("吾輩は猫である。名前はまだ無い。どこで生れたかとんと"); }

struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/velarn-text-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~Scratch() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir, old;
};

void RenderLine(benchmark::State& state, int32_t effect, bool cached) {
  Scratch scratch;
  ResetTextStateForTests();
  SetFontEngine(nullptr);  // FreeType on the IPA fonts
  Page* page = CreateClearPage24(640, 480, 0);
  FontRecord r = FontTemplate();
  r.effect = effect;
  const std::string text = Line();
  int32_t chars = 0;
  for (const char* p = text.c_str(); *p; p += SjisCharLen(p)) ++chars;
  if (cached) {
    SetFontCache(r.face, r.size, r.width);
    r.cacheUsable = TestCacheUsable(&r);
    RenderText(&r, page, text.c_str(), nullptr, 0);  // fills the cache
  } else {
    ResetGlyphCacheForTests();
    r.cacheUsable = 0;
  }
  for (auto _ : state) {
    r.x = 0;
    r.y = 100;
    benchmark::DoNotOptimize(RenderText(&r, page, text.c_str(), nullptr, 0));
  }
  state.SetItemsProcessed(state.iterations() * chars);
  FreePage(page, 1);
  ResetTextStateForTests();
}

void BM_RenderPlain(benchmark::State& s) { RenderLine(s, -1, false); }
void BM_RenderShadow(benchmark::State& s) { RenderLine(s, 0 << 24, false); }
void BM_RenderOutline(benchmark::State& s) { RenderLine(s, 2 << 24, false); }
void BM_CachedPlain(benchmark::State& s) { RenderLine(s, -1, true); }
void BM_CachedOutline(benchmark::State& s) { RenderLine(s, 2 << 24, true); }

void BM_Reduce4(benchmark::State& state) {
  const int32_t a = 20, size = 20, rw = 160, rh = 80;
  std::vector<uint8_t> raster(static_cast<size_t>(rw) * rh, 128), out(static_cast<size_t>(a) * size);
  for (auto _ : state) {
    ReduceRaster4(raster.data(), rw, rh, rw, 2 * a, a, size, out.data(), a);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raster.size()));
}

BENCHMARK(BM_RenderPlain);
BENCHMARK(BM_RenderShadow);
BENCHMARK(BM_RenderOutline);
BENCHMARK(BM_CachedPlain);
BENCHMARK(BM_CachedOutline);
BENCHMARK(BM_Reduce4);

}  // namespace

#include "text/console.h"

namespace {

// One message of 200 full-width characters laid out and drawn line by line (20 per
// line) with cached glyphs: lines per second.
void BM_MessageLines(benchmark::State& state) {
  Scratch scratch;
  ResetTextStateForTests();
  SetFontEngine(nullptr);
  Page* page = CreateClearPage24(640, 480, 0);
  gConsole = FontTemplate();
  gConsole.page = page;
  gConsole.areaX = 0, gConsole.areaY = 0, gConsole.areaW = 400, gConsole.areaH = 100000;
  gConsoleShown = 1;
  SetFontCache(gConsole.face, gConsole.size, gConsole.width);
  gConsole.cacheUsable = TestCacheUsable(&gConsole);
  std::string text;
  for (int k = 0; k < 10; ++k) text += Line().substr(0, 40);
  int64_t lines = 0;
  for (auto _ : state) {
    gConsole.x = 0, gConsole.y = 0;
    AppendMessageText(text.c_str(), static_cast<int32_t>(text.size() + 1));
    while (MessageStep()) ++lines;
  }
  state.SetItemsProcessed(lines);
  FreePage(page, 1);
  ResetTextStateForTests();
}
BENCHMARK(BM_MessageLines);

}  // namespace
