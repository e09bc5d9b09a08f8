// Glyph rendering throughput: platform-rasterised and reduced glyphs with and without
// effects, glyphs served from the glyph cache, and the bare 4 x 4 reduction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <memory>
#include <vector>

#include "foundation/sjis.h"
#include "side_by_side.h"
#include "graphics/page.h"
#include "platform/font_engine.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/font_engine_ft.h"
#include "text/text.h"

namespace {

// 26 full-width characters: one line of the template font.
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

// Rasterising the line's glyphs: the engine on a font it has not drawn yet (a fresh
// engine each round, the selection outside the timing), beside FreeType alone loading
// and rendering the same glyphs of the same file at the same size.
constexpr int32_t kRasterHeight = 96;  // a 24-pixel font at the 4 x 4 reduction

// One round of the engine: a fresh engine selects the font untimed, then the line's
// characters are measured (each new one rasterised).
struct EngineRounds {
  const std::string text = Line();
  int64_t chars = 0;
  EngineRounds() {
    for (const char* p = text.c_str(); *p; p += SjisCharLen(p)) ++chars;
  }
  bool Ready() { return Round() > 0; }
  double Round() {
    std::unique_ptr<FontEngine> engine = NewFreeTypeFontEngine();
    if (!engine->SelectFont(Utf8ToCp932("ＭＳ ゴシック").c_str(), kRasterHeight, kRasterHeight / 2, 128)) return 0;
    return benchutil::TimedNs([&] {
      for (const char* p = text.c_str(); *p; p += SjisCharLen(p))
        benchmark::DoNotOptimize(engine->TextExtent(p, SjisCharLen(p)));
    });
  }
};

// One round of FreeType alone on the same glyphs of the same file at the same size.
// Untimed, it does what a new engine's font selection does: the font matched, a library
// and a face made and sized (the cell height over ascent and descent). Timed, it loads
// and renders each distinct character of the line once, as the engine rasterises a
// repeated one only once.
struct FreeTypeRounds {
  FcPattern* pat = nullptr;
  std::vector<uint32_t> codes;
  int64_t chars = 0;
  FreeTypeRounds() {
    FcInit();
    pat = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    const std::string utf8 = Cp932ToUtf8(Line());
    for (size_t i = 0; i < utf8.size(); i += 3, ++chars) {
      const auto* p = reinterpret_cast<const unsigned char*>(utf8.data() + i);
      const uint32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (std::find(codes.begin(), codes.end(), cp) == codes.end()) codes.push_back(cp);
    }
  }
  ~FreeTypeRounds() { FcPatternDestroy(pat); }
  bool Ready() { return Round() > 0; }
  double Round() {
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) return 0;
    FT_Face face = nullptr;
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcChar8* file = nullptr;
    int index = 0;
    if (m) FcPatternGetString(m, FC_FILE, 0, &file), FcPatternGetInteger(m, FC_INDEX, 0, &index);
    const bool opened = file && FT_New_Face(lib, reinterpret_cast<const char*>(file), index, &face) == 0;
    if (m) FcPatternDestroy(m);
    double ns = 0;
    if (opened) {
      int32_t asc = face->ascender, desc = -face->descender;
      if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
        if (os2->usWinAscent + os2->usWinDescent > 0) asc = os2->usWinAscent, desc = os2->usWinDescent;
      FT_Set_Pixel_Sizes(face, kRasterHeight,
                         static_cast<FT_UInt>(int64_t{kRasterHeight} * face->units_per_EM / (asc + desc)));
      ns = benchutil::TimedNs([&] {
        for (uint32_t cp : codes) {
          FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
          benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
      });
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ns;
  }
};

template <typename Rounds>
void RasteriseRounds(benchmark::State& state) {
  Rounds rounds;
  if (!rounds.Ready()) {
    state.SkipWithError("no IPAGothic");
    return;
  }
  for (auto _ : state) state.SetIterationTime(rounds.Round() * 1e-9);
  state.SetItemsProcessed(state.iterations() * rounds.chars);
}
void BM_EngineRasterise(benchmark::State& s) { RasteriseRounds<EngineRounds>(s); }
void BM_BareFreeTypeRasterise(benchmark::State& s) { RasteriseRounds<FreeTypeRounds>(s); }

// Both in turn in one benchmark: "speed" is FreeType's time over the engine's.
void BM_RasteriseSideBySide(benchmark::State& state) {
  EngineRounds engine;
  FreeTypeRounds bare;
  if (!engine.Ready() || !bare.Ready()) {
    state.SkipWithError("no IPAGothic");
    return;
  }
  benchutil::SideBySide(state, [&] { return engine.Round(); }, [&] { return bare.Round(); });
}

// A line in the message font and one in a smaller name font, in turn: glyphs drawn
// before are not rasterised again after the switch.
void BM_RenderTwoFonts(benchmark::State& state) {
  Scratch scratch;
  ResetTextStateForTests();
  SetFontEngine(nullptr);
  ResetGlyphCacheForTests();
  Page* page = CreateClearPage24(640, 480, 0);
  FontRecord message = FontTemplate(), name = FontTemplate();
  message.effect = name.effect = -1;
  message.cacheUsable = name.cacheUsable = 0;
  name.size = message.size * 3 / 4;
  name.width = message.width * 3 / 4;
  const std::string text = Line();
  for (auto _ : state) {
    for (FontRecord* r : {&message, &name}) {
      r->x = 0;
      r->y = 100;
      benchmark::DoNotOptimize(RenderText(r, page, text.c_str(), nullptr, 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * 40);
  FreePage(page, 1);
  ResetTextStateForTests();
}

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
BENCHMARK(BM_EngineRasterise)->UseManualTime();
BENCHMARK(BM_BareFreeTypeRasterise)->UseManualTime();
BENCHMARK(BM_RasteriseSideBySide)->UseManualTime();
BENCHMARK(BM_RenderTwoFonts);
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
