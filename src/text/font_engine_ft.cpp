#include "text/font_engine_ft.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/sjis.h"
#include "graphics/kernels_isa.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

struct Alias {
  const char* from;
  const char* to;
};
// The faces games name most, as their UTF-8 spellings.
constexpr Alias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},   {"MS Gothic", "IPAGothic"},     {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},     {"ＭＳ 明朝", "IPAMincho"},      {"MS Mincho", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},     {"MS PMincho", "IPAPMincho"},    {"ＭＳ ＵＩ Gothic", "IPAPGothic"},
    {"メイリオ", "IPAPGothic"},        {"Meiryo", "IPAPGothic"},
};

uint32_t DecodeUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (s.empty()) return 0;
  if (p[0] < 0x80) return p[0];
  if ((p[0] & 0xE0) == 0xC0 && s.size() >= 2) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
  if ((p[0] & 0xF0) == 0xE0 && s.size() >= 3) return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  if (s.size() >= 4) return ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
  return 0;
}

// The Unicode code point of one CP932 character (its first byte low in code), 0 for
// none. Each is converted once per process and then looked up: the converter's code,
// run between glyph loads, would push FreeType's out of the instruction cache.
uint32_t CodePointOf(uint32_t code, const char* ch, size_t length) {
  static auto* known = new std::atomic<uint32_t>[65536]{};  // code point + 1; 0 = not yet
  std::atomic<uint32_t>& slot = known[code & 0xFFFF];
  uint32_t v = slot.load(std::memory_order_relaxed);
  if (v == 0) {
    v = DecodeUtf8(Cp932ToUtf8(std::string_view(ch, length))) + 1;
    slot.store(v, std::memory_order_relaxed);
  }
  return v - 1;
}

// The paper-or-ink bytes of the eight pixels of one 1-bit byte, the first in the top bit:
// 255 keeps the paper when ANDed, 0 draws ink.
const std::array<uint64_t, 256>& MonoMasks() {
  static const auto table = [] {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k)
        if (!((b >> (7 - k)) & 1)) t[b] |= uint64_t{0xFF} << (8 * k);
    return t;
  }();
  return table;
}

// Draws one 1-bit row's pixels [c0, c1) into a raster row, pixel c at dst[ox + c]: a
// set bit clears the byte, a clear one leaves it. Whole source bytes go eight pixels a
// step through the mask table.
inline void InkRowBytes(const uint8_t* row, int32_t c0, int32_t c1, uint8_t* rasterRow, int32_t ox) {
  uint8_t* dst = rasterRow + ox + c0;  // pixel c at dst[c - c0]; ox + c0 is never negative
  int32_t c = c0;
  for (; c < c1 && (c & 7); ++c)
    if ((row[c >> 3] >> (7 - (c & 7))) & 1) dst[c - c0] = 0;
  const auto& masks = MonoMasks();
  for (; c + 8 <= c1; c += 8) {
    uint64_t d;
    std::memcpy(&d, dst + (c - c0), 8);
    d &= masks[row[c >> 3]];
    std::memcpy(dst + (c - c0), &d, 8);
  }
  for (; c < c1; ++c)
    if ((row[c >> 3] >> (7 - (c & 7))) & 1) dst[c - c0] = 0;
}

// A kept glyph's rows [r0, r1) and pixels [c0, c1) drawn into a raster whose bytes end
// at raster + end: glyph pixel (r, c) lands at raster[(oy + r) * stride + ox + c].
struct InkJob {
  const uint8_t* bits;
  int32_t pitch, r0, r1, c0, c1;
  uint8_t* raster;
  int64_t stride, end;
  int32_t ox, oy;
};

void InkRows(const InkJob& j) {
  for (int32_t r = j.r0; r < j.r1; ++r)
    InkRowBytes(j.bits + static_cast<int64_t>(r) * j.pitch, j.c0, j.c1, j.raster + (j.oy + r) * j.stride, j.ox);
}

#if defined(__x86_64__)
// As InkRows, 32 pixels from four source bytes per step: each byte spread over eight
// lanes, a lane whose bit is set made 0, the rest 255, and ANDed in. A row's last step
// keeps the lanes past its end at 255, so the bytes it reads there are written back as
// they were; only a step that would pass the raster's end goes pixel by pixel. Source
// reads may run up to 3 bytes past a row, which the bitmap's padding covers.
__attribute__((target("avx2"))) void InkRowsAvx2(const InkJob& j) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3,
                                          3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(0x0102040810204080);
  const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  for (int32_t r = j.r0; r < j.r1; ++r) {
    const uint8_t* row = j.bits + static_cast<int64_t>(r) * j.pitch;
    const int64_t at = (j.oy + r) * j.stride + j.ox;  // raster offset of the row's pixel 0
    int32_t c = j.c0;
    if (c & 7) {  // a clipped start: up to the next whole byte one pixel at a time
      const int32_t e = std::min(j.c1, (c + 7) & ~7);
      InkRowBytes(row, c, e, j.raster + (at - j.ox), j.ox);
      c = e;
    }
    for (; c < j.c1; c += 32) {
      if (c + 32 > j.c1 && at + c + 32 > j.end) {
        InkRowBytes(row, c, j.c1, j.raster + (at - j.ox), j.ox);
        break;
      }
      uint32_t word;
      std::memcpy(&word, row + (c >> 3), 4);
      const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(word)), spread);
      __m256i paper = _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), _mm256_setzero_si256());
      if (c + 32 > j.c1)  // lanes past the row's end stay paper
        paper = _mm256_or_si256(paper, _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(j.c1 - c - 1))));
      __m256i* p = reinterpret_cast<__m256i*>(j.raster + at + c);
      _mm256_storeu_si256(p, _mm256_and_si256(_mm256_loadu_si256(p), paper));
    }
  }
}
#else
inline void InkRowsAvx2(const InkJob& j) { InkRows(j); }
#endif

class FreeTypeEngine final : public FontEngine {
 public:
  // Only the process-wide engine shuts fontconfig down; further engines share it.
  explicit FreeTypeEngine(bool ownsFontconfig) : ownsFontconfig_(ownsFontconfig) {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    FcInit();
  }
  ~FreeTypeEngine() override {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
    if (ownsFontconfig_) FcFini();
  }

  bool SelectFont(const char* face, int32_t height, int32_t width, int32_t charset) override {
    height_ = std::max<int32_t>(1, height);
    std::string path = MatchPath(face);
    if (face_ && (path != path_ || index_ != openIndex_)) {  // a collection holds several faces
      FT_Done_Face(face_);
      face_ = nullptr;
    }
    if (!face_ && library_ && !path.empty()) {
      if (FT_New_Face(library_, path.c_str(), index_, &face_) != 0) face_ = nullptr;
      path_ = face_ ? path : std::string();
      openIndex_ = index_;
    }
    if (!face_) return false;
    // The cell height covers ascent and descent; the em is scaled to fit it, and the
    // em's width is twice the average character width.
    int32_t asc = face_->ascender, desc = -face_->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
      if (os2->usWinAscent + os2->usWinDescent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
      }
    }
    int32_t units = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
    int32_t cell = std::max(1, asc + desc);
    int32_t emH = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(height_) * units / cell));
    int32_t emW = width > 0 ? 2 * width : 0;
    FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(emW), static_cast<FT_UInt>(emH));
    ascent_ = static_cast<int32_t>(static_cast<int64_t>(height_) * asc / cell);
    UseMemo(path_ + '\n' + std::to_string(openIndex_) + '\n' + std::to_string(emW) + 'x' + std::to_string(emH));
    return true;
  }

  int32_t TextExtent(const char* ch, size_t length) override {
    const Glyph* g = Load(ch, length);
    return g ? g->advance : 0;
  }

  void DrawChar(uint8_t* raster, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y, const char* ch,
                size_t length) override {
    const Glyph* g = Load(ch, length);
    if (!g) return;
    int32_t ox = x - g->advance / 2 + g->left;
    int32_t oy = y + ascent_ - g->top;
    const int32_t c0 = std::max(0, -ox), c1 = std::min(g->width, w - ox);
    if (c0 >= c1) return;
    const InkJob job{g->bits.get(), g->pitch, std::max(0, -oy), std::min(g->rows, h - oy), c0, c1, raster,
                     stride, static_cast<int64_t>(h - 1) * stride + w, ox, oy};
    if (job.r0 >= job.r1) return;
    if (CurrentKernelIsa() >= KernelIsa::Avx2)
      InkRowsAvx2(job);
    else
      InkRows(job);
  }

  bool AddFontFile(const char* path) override {
    std::string p = path;
    bool ok = FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(p.c_str())) == FcTrue;
    if (ok) matches_.clear();
    return ok;
  }

  void RemoveFontFile(const char* path) override {
    // fontconfig keeps application fonts until its configuration is cleared.
    FcConfigAppFontClear(nullptr);
    matches_.clear();
  }

 private:
  struct Glyph {
    int32_t advance = 0, left = 0, top = 0, width = 0, rows = 0, pitch = 0;
    std::unique_ptr<uint8_t[]> bits;  // 1 bit a pixel, the first in the top bit, set = ink
  };

  std::string MatchPath(const char* faceCp932) {
    std::string key = faceCp932 ? faceCp932 : "";
    auto it = matches_.find(key);
    if (it != matches_.end()) {
      index_ = it->second.second;
      return it->second.first;
    }
    std::string family = MapFaceAlias(Cp932ToUtf8(key).c_str());
    FcPattern* pat = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcLangSet* ls = FcLangSetCreate();
    FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pat, FC_LANG, ls);
    FcLangSetDestroy(ls);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    std::string path;
    int index = 0;
    if (m) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<char*>(file);
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    matches_[key] = {path, index};
    index_ = index;
    return path;
  }

  const Glyph* Load(const char* ch, size_t length) {
    if (!face_ || length == 0) return nullptr;
    uint32_t code = static_cast<uint8_t>(ch[0]) | (length > 1 ? static_cast<uint32_t>(static_cast<uint8_t>(ch[1])) << 8 : 0);
    auto it = cache_->find(code);
    if (it != cache_->end()) return &it->second;
    uint32_t cp = CodePointOf(code, ch, length);
    FT_UInt gi = cp ? FT_Get_Char_Index(face_, cp) : 0;
    const bool loaded = FT_Load_Glyph(face_, gi, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
    FT_GlyphSlot slot = face_->glyph;
    // Kept 1-bit as FreeType renders it (an eighth of a byte bitmap to write and keep),
    // in FreeType's own row pitch when it runs downwards; a gray bitmap, as an embedded
    // strike may give, is thresholded to the same form.
    const bool mono = loaded && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO && slot->bitmap.pitch > 0;
    const int32_t pitch =
        !loaded ? 0 : mono ? slot->bitmap.pitch : static_cast<int32_t>((slot->bitmap.width + 7) >> 3);
    const size_t bytes = static_cast<size_t>(pitch) * (loaded ? slot->bitmap.rows : 0);
    MakeRoom(bytes + sizeof(Glyph));
    Glyph& g = (*cache_)[code];
    memo_->bytes += bytes + sizeof(Glyph);
    memoBytes_ += bytes + sizeof(Glyph);
    if (!loaded) return &g;
    g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int32_t>(slot->bitmap.width);
    g.rows = static_cast<int32_t>(slot->bitmap.rows);
    g.pitch = pitch;
    g.bits.reset(new uint8_t[bytes + kBitsPadding]);
    std::memset(g.bits.get() + bytes, 0, kBitsPadding);
    if (bytes == 0) return &g;
    if (mono) {
      std::memcpy(g.bits.get(), slot->bitmap.buffer, bytes);
      return &g;
    }
    std::memset(g.bits.get(), 0, bytes);
    const int32_t from = slot->bitmap.pitch;  // a negative pitch keeps the top row last
    for (int32_t r = 0; r < g.rows; ++r) {
      const uint8_t* row = slot->bitmap.buffer + static_cast<int64_t>(from > 0 ? r : r - (g.rows - 1)) * from;
      uint8_t* out = g.bits.get() + static_cast<size_t>(r) * pitch;
      if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        std::memcpy(out, row, static_cast<size_t>(pitch));
      else
        for (int32_t c = 0; c < g.width; ++c)
          if (row[c] >= 128) out[c >> 3] |= static_cast<uint8_t>(0x80u >> (c & 7));
    }
    return &g;
  }

  // Room after a bitmap for the 4-byte reads of the last row's vector steps.
  static constexpr size_t kBitsPadding = 4;

  // Rasterised glyphs are kept per face and size, so that text switching between a few
  // fonts (a name and a message) rasterises each glyph once. The oldest sizes go when
  // more than kMemoSizes are in use or the bitmaps pass kMemoBytes (the glyph-cache
  // files draw thousands of glyphs once each).
  static constexpr size_t kMemoSizes = 8;
  static constexpr size_t kMemoBytes = size_t{8} << 20;
  struct Memo {
    std::unordered_map<uint32_t, Glyph> glyphs;
    size_t bytes = 0;
  };
  void UseMemo(const std::string& key) {
    auto it = memos_.find(key);
    if (it == memos_.end()) {
      if (memoOrder_.size() >= kMemoSizes) DropOldestMemo();
      it = memos_.emplace(key, Memo{}).first;
      memoOrder_.push_back(key);
    }
    memo_ = &it->second;
    cache_ = &memo_->glyphs;
  }
  void DropOldestMemo() {
    auto it = memos_.find(memoOrder_.front());
    memoBytes_ -= it->second.bytes;
    memos_.erase(it);
    memoOrder_.erase(memoOrder_.begin());
  }
  // Room for a new bitmap: older sizes go first, then the current size starts afresh.
  void MakeRoom(size_t bytes) {
    while (memoBytes_ + bytes > kMemoBytes && memoOrder_.size() > 1 && &memos_[memoOrder_.front()] != memo_)
      DropOldestMemo();
    if (memoBytes_ + bytes > kMemoBytes) {
      memoBytes_ -= memo_->bytes;
      memo_->bytes = 0;
      cache_->clear();
    }
  }

  bool ownsFontconfig_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string path_;
  int index_ = 0;      // face index of the last match
  int openIndex_ = 0;  // face index of face_
  int32_t height_ = 1, ascent_ = 0;
  std::unordered_map<std::string, std::pair<std::string, int>> matches_;
  std::unordered_map<std::string, Memo> memos_;
  std::vector<std::string> memoOrder_;  // oldest first
  Memo* memo_ = nullptr;
  std::unordered_map<uint32_t, Glyph>* cache_ = nullptr;
  size_t memoBytes_ = 0;
};

}  // namespace

const char* MapFaceAlias(const char* faceUtf8) {
  for (const Alias& a : kAliases)
    if (std::strcmp(a.from, faceUtf8) == 0) return a.to;
  return faceUtf8;
}

FontEngine* GetFreeTypeFontEngine() {
  static FreeTypeEngine engine(true);
  return &engine;
}

// Both make sure the process-wide engine exists: it shuts fontconfig down at exit.
std::unique_ptr<FontEngine> NewFreeTypeFontEngine() {
  GetFreeTypeFontEngine();
  return std::make_unique<FreeTypeEngine>(false);
}

std::vector<InstalledFontFamily> ListInstalledFontFamilies() {
  std::vector<InstalledFontFamily> out;
  GetFreeTypeFontEngine();
  FcPattern* pat = FcPatternCreate();
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_LANG, FC_OUTLINE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  const auto* ja = reinterpret_cast<const FcChar8*>("ja");
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* f = set->fonts[i];
    FcBool outline = FcTrue;
    if (FcPatternGetBool(f, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;  // bitmap fonts
    // The family's Japanese name when it has one, else its first name.
    std::string name;
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(f, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      FcChar8* lang = nullptr;
      if (k == 0) name = reinterpret_cast<const char*>(family);
      if (FcPatternGetString(f, FC_FAMILYLANG, k, &lang) == FcResultMatch && FcStrCmp(lang, ja) == 0) {
        name = reinterpret_cast<const char*>(family);
        break;
      }
    }
    // Names the engine's code page cannot spell cannot be chosen.
    if (name.empty() || Cp932ToUtf8(Utf8ToCp932(name)) != name) continue;
    FcLangSet* langs = nullptr;
    bool japanese = FcPatternGetLangSet(f, FC_LANG, 0, &langs) == FcResultMatch && FcLangSetHasLang(langs, ja) == FcLangEqual;
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(f, FC_SPACING, 0, &spacing);
    bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
    auto it = std::find_if(out.begin(), out.end(), [&](const InstalledFontFamily& e) { return e.nameUtf8 == name; });
    if (it == out.end()) {
      out.push_back({name, japanese, fixed});
    } else {
      it->japanese = it->japanese || japanese;
      it->fixedPitch = it->fixedPitch || fixed;
    }
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  std::stable_sort(out.begin(), out.end(), [](const InstalledFontFamily& a, const InstalledFontFamily& b) {
    if (a.japanese != b.japanese) return a.japanese;
    return a.nameUtf8 < b.nameUtf8;
  });
  return out;
}
