/*
 * Measures and draws Shift_JIS text from a FontRecord through an 8-bit line buffer in which 255 is
 * paper and 0 is ink. RenderText measures the text, which selects the platform font and keeps the
 * advances, then fills the buffer character by character from the glyph cache or the font engine.
 * The finished line is blended onto the page as a mask, first at the offsets of the effect and
 * last in the text colour. The selected font, its raster, the line buffer and the kept advances
 * are shared state, so another call can replace them. Each script thread also has a stack of
 * records for its own text.
 */
#include "text/font.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "graphics/dirty.h"
#include "graphics/kernels.h"
#include "graphics/screen.h"
#include "platform/font_engine.h"
#include "text/font_engine_ft.h"
#include "text/glyph_cache.h"
#include "text/texts.h"
#include "vm/skip.h"
#include "vm/thread.h"

FontRecord gConsole{};
int32_t gAntialiasMode = 1;
int32_t gLineWidthOverride = 0;

namespace {

TextHooks gHooks;
// Largest platform font asked for (4 x a 512-pixel font): bounds the raster to 16 MB.
constexpr int64_t kMaxPlatformFont = 2048;

FontRecord MakeTemplate() {
  FontRecord r{};
  std::strcpy(r.face, kTemplateFace);
  r.size = 20;
  r.width = 10;
  r.lineHeight = 25;
  r.colour = 0xFFFFFF;
  r.effect = -1;
  r.speed = -1;
  r.areaW = 640;
  r.areaH = 480;
  return r;
}
const FontRecord kTemplate = MakeTemplate();

// The platform font in use and its raster.
struct GlyphFontState {
  bool exists = false;
  char face[32] = {};
  int32_t lfHeight = 0, lfWidth = 0;
  std::vector<uint8_t> raster;
  int32_t rw = 0, rh = 0;
} gFont;

Page* gLineBuffer = nullptr;
// Shows whether the page behind gLineBuffer still exists, since other code may free it.
uint32_t gLineBufferHandle = 0;
std::vector<int32_t> gAdvances;
int32_t gAdvanceCount = 0;

int Setting(int (*hook)()) { return hook ? hook() : 0; }

uint32_t CodeOf(const char* ch, size_t n) {
  // The first byte is the low one: the bytes 0x82 0xA0 give 0xA082.
  return static_cast<uint8_t>(ch[0]) | (n > 1 ? static_cast<uint32_t>(static_cast<uint8_t>(ch[1])) << 8 : 0u);
}

// The record's flag alone is not enough: the drawing factor or the loaded cache can change after
// the flag was set, so the match is tested again.
bool UsableNow(const FontRecord* r) { return r->cacheUsable && TestCacheUsable(r); }

bool EnsureLineBuffer(int32_t size) {
  const int32_t w = GetClientWidth();
  // The pointer is dropped before anything reads through it, and without a second free.
  if (gLineBuffer && PageFromHandle(gLineBufferHandle) != gLineBuffer) gLineBuffer = nullptr;  // freed elsewhere
  if (gLineBuffer && gLineBuffer->width == w && gLineBuffer->height == size) return true;
  FreeLineBuffer();
  if (size <= 0 || w <= 0) return false;
  gLineBuffer = CreatePage8(w, size, 1);
  gLineBufferHandle = PageHandle(gLineBuffer);
  return gLineBuffer != nullptr;
}

void DrawThrough(Page* page, int32_t dx, int32_t dy, int32_t total, int32_t size, int32_t W, int32_t H, uint32_t colour) {
  PageRect s{0, 0, total, size}, d{dx, dy, W, H};
  if (ClipRectPair(gLineBuffer, &s, page, &d) == 0) BlendColorThroughMask(gLineBuffer, &s, page, &d, colour & 0xFFFFFF);
}

void FreeFontStack(ScriptThread* thread) {
  auto* r = static_cast<FontRecord*>(thread->fontStack);
  while (r) {
    FontRecord* below = r->previous;
    delete r;
    r = below;
  }
  thread->fontStack = nullptr;
}

}  // namespace

const FontRecord& FontTemplate() { return kTemplate; }

void SetRecordFace(FontRecord* record, const char* face) {
  size_t n = 0;
  while (face[n]) {
    size_t len = SjisCharLen(face + n);
    if (n + len > sizeof record->face - 1) break;
    n += len;
  }
  std::memcpy(record->face, face, n);
  record->face[n] = '\0';
}

void SetTextHooks(const TextHooks& hooks) { gHooks = hooks; }
TextHooks& GetTextHooks() { return gHooks; }
Page* TextFrontbuffer() { return gHooks.frontbuffer ? gHooks.frontbuffer() : GetFrontbuffer(); }

FontEngine* GetTextFontEngine() {
  FontEngine* e = GetFontEngine();
  return e ? e : GetFreeTypeFontEngine();
}

int32_t AntialiasFactor() {
  if (gAntialiasMode == 0) return 1;
  if (gAntialiasMode == 2) return (gHooks.shouldSkip ? gHooks.shouldSkip() : ShouldSkip()) ? 1 : 4;
  return 4;
}

int32_t TestCacheUsable(const FontRecord* record) {
  const int64_t m = AntialiasFactor();
  // The cache must have been made for exactly this face and scaled size: size 20 and width 10 at
  // factor 4 need a height of 80 and a width of 40.
  return GlyphCacheFace()[0] && GlyphCacheLfHeight() == m * record->size && GlyphCacheLfWidth() == m * record->width &&
                 std::strcmp(GlyphCacheFace(), record->face) == 0
             ? 1
             : 0;
}

int32_t SelectGlyphFont(FontRecord* record, int32_t m) {
  const int64_t lfHeight64 = int64_t{m} * record->size;
  // An odd size widens the font by half a factor: size 25 and width 12 give 4 * 12 + 2 = 50 at
  // factor 4, but 12 at factor 1, where m / 2 is 0.
  const int64_t lfWidth64 = int64_t{m} * record->width + ((record->size & 1) ? m / 2 : 0);
  const int32_t lfHeight = static_cast<int32_t>(std::clamp<int64_t>(lfHeight64, 0, kMaxPlatformFont));
  const int32_t lfWidth = static_cast<int32_t>(std::clamp<int64_t>(lfWidth64, 0, kMaxPlatformFont));
  // The same font at the same scaled size keeps its selection and raster, so repeated calls cost
  // little.
  if (gFont.exists && std::strcmp(gFont.face, record->face) == 0 && gFont.lfHeight == lfHeight &&
      gFont.lfWidth == lfWidth)
    return record->cacheUsable;
  std::memcpy(gFont.face, record->face, sizeof gFont.face);
  gFont.face[sizeof gFont.face - 1] = '\0';
  gFont.lfHeight = lfHeight;
  gFont.lfWidth = lfWidth;
  gFont.rw = 4 * lfWidth;
  gFont.rh = lfHeight;
  gFont.raster.assign(static_cast<size_t>(gFont.rw) * gFont.rh, 0);
  GetTextFontEngine()->SelectFont(gFont.face, lfHeight, lfWidth, 1);
  gFont.exists = true;
  return record->cacheUsable;
}

int32_t CharAdvance(const FontRecord* record, const char* ch, size_t length, int32_t m, bool usable,
                    bool reduceSingle) {
  const uint32_t code = CodeOf(ch, length);
  if (usable) {
    // A cached advance of 0 means that the glyph is not stored yet, so the platform font is asked.
    // A cached advance is returned without the reduction below.
    if (int32_t a = GlyphCacheAdvance(code)) return a;
  }
  int32_t cx = GetTextFontEngine()->TextExtent(ch, length);
  // The 4x extent is rounded up to whole pixels: 80 gives 20 and 81 gives 21. This holds only if m
  // is the factor the font was selected with.
  int32_t a = m == 1 ? cx : (cx + 3) / 4;
  if (reduceSingle && length == 1) a -= 1;
  return std::max(0, a);
}

int32_t MeasureText(FontRecord* record, const char* text, int keepAdvances, int32_t* width, int32_t* height) {
  const int32_t m = AntialiasFactor();
  SelectGlyphFont(record, m);  // measure with the record's own font
  const bool usable = UsableNow(record);
  int64_t total = 0;
  int32_t count = 0;
  if (keepAdvances) gAdvances.clear();
  for (const char* p = text; *p;) {
    size_t n = SjisCharLen(p);
    int32_t a = CharAdvance(record, p, n, m, usable, true);
    if (keepAdvances) gAdvances.push_back(a);
    total += a;
    ++count;
    p += n;
  }
  if (keepAdvances) gAdvanceCount = count;
  const int32_t w = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  if (width) *width = w;
  if (height) *height = record->size;
  return w;
}

const int32_t* KeptAdvances(int32_t* count) {
  if (count) *count = gAdvanceCount;
  // The pointer lasts until the next measuring that keeps advances, which RenderText also does, as
  // that may reallocate the vector.
  return gAdvances.data();
}

void ReduceRaster4(const uint8_t* raster, int32_t rw, int32_t rh, int32_t stride, int32_t col0, int32_t cols,
                   int32_t rows, uint8_t* out, int32_t outStride) {
  // When all the 4 x 4 blocks lie in the raster, the bounds test for single pixels in the slower
  // loop can be left out.
  const bool inside = col0 >= 0 && int64_t{col0} + 4 * int64_t{cols} <= rw && 4 * int64_t{rows} <= rh;
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* o = out + static_cast<int64_t>(i) * outStride;
    if (inside) {
      const uint8_t* r0 = raster + static_cast<int64_t>(4 * i) * stride + col0;
      const uint8_t* r1 = r0 + stride;
      const uint8_t* r2 = r1 + stride;
      const uint8_t* r3 = r2 + stride;
      for (int32_t j = 0; j < cols; ++j) {
        const int32_t c = 4 * j;
        const uint32_t outer = r0[c] + r0[c + 1] + r0[c + 2] + r0[c + 3] + r1[c] + r1[c + 3] + r2[c] + r2[c + 3] +
                               r3[c] + r3[c + 1] + r3[c + 2] + r3[c + 3];
        const uint32_t inner = r1[c + 1] + r1[c + 2] + r2[c + 1] + r2[c + 2];
        // Twelve outer pixels and four inner ones counted twice make 20 weights, so all paper
        // stays 255. One inner ink pixel gives (5100 - 510) / 20, cut to 229.
        o[j] = static_cast<uint8_t>((outer + 2 * inner) / 20);
      }
      continue;
    }
    for (int32_t j = 0; j < cols; ++j) {
      uint32_t sum = 0;
      for (int32_t dy = 0; dy < 4; ++dy)
        for (int32_t dx = 0; dx < 4; ++dx) {
          const int64_t y = 4 * int64_t{i} + dy, x = int64_t{col0} + 4 * j + dx;
          const uint32_t v = (y >= 0 && y < rh && x >= 0 && x < rw) ? raster[y * stride + x] : 255;
          sum += ((dy == 1 || dy == 2) && (dx == 1 || dx == 2)) ? 2 * v : v;
        }
      o[j] = static_cast<uint8_t>(sum / 20);
    }
  }
}

int32_t RenderText(FontRecord* record, Page* page, const char* text, PageRect* drawn, int keepAdvances) {
  if (!text || !*text) return 0;
  FontRecord tmpl;
  if (!record) {
    tmpl = kTemplate;
    record = &tmpl;
  }
  const int32_t size = record->size;
  if (!page || !EnsureLineBuffer(size)) return 0;
  std::memset(gLineBuffer->bits, 255, static_cast<size_t>(gLineBuffer->stride) * gLineBuffer->height);
  int32_t total = 0, h = 0;
  // The advances are kept because the drawing loop below steps by them, so the line is as wide as
  // it was measured.
  MeasureText(record, text, 1, &total, &h);
  PageRect area{record->x, record->y, total, size};
  if (gLineWidthOverride != 0) {
    // The override widens only the reported and dirty area, not the glyph spacing. It is cleared
    // at once so that it does not reach the next line.
    area.w = gLineWidthOverride + 1;
    gLineWidthOverride = 0;
  }
  // Effect offsets grow with the font but stay at least 1: size 20 gives 2 and 1, size 36 gives 4
  // and 2.
  const int32_t d1 = std::max(1, size / 9), d2 = std::max(1, size / 18);
  const int32_t m = AntialiasFactor();
  SelectGlyphFont(record, m);
  const bool usable = UsableNow(record);
  const bool overstrike = record->bold && GetFontCacheSmart() == 0;
  FontEngine* engine = GetTextFontEngine();
  const int32_t bufW = gLineBuffer->width, bufH = gLineBuffer->height;
  // Taken after SelectGlyphFont, which may reallocate the raster and change its dimensions.
  uint8_t* raster = gFont.raster.data();
  const int32_t rw = gFont.rw, rh = gFont.rh;
  std::vector<uint8_t> tile;

  int64_t cx = 0;
  int32_t index = 0;
  for (const char* p = text; *p; ++index) {
    const size_t n = SjisCharLen(p);
    const uint32_t code = CodeOf(p, n);
    const int32_t a = index < static_cast<int32_t>(gAdvances.size()) ? gAdvances[index] : 0;
    if (cx >= bufW) break;  // the rest lies past the line buffer
    // A glyph goes to or comes from the cache only when it fits whole; one cut by the buffer's
    // right edge is drawn and clipped to cols.
    const bool fits = bufH >= size && cx + a <= bufW;
    uint8_t* dst = gLineBuffer->bits + cx;
    const int32_t cols = static_cast<int32_t>(std::min<int64_t>(a, bufW - cx));
    if (usable && fits && GlyphCacheAdvance(code) != 0) {
      FetchGlyph(code, dst, gLineBuffer->stride);
    } else if (a > 0 && rw > 0) {
      // One raster serves all characters, so the previous one's ink must be wiped to paper first.
      std::memset(raster, 255, gFont.raster.size());
      if (m == 4) {
        // The character is drawn around column 4a, and the reduction reads the 4a columns from 2a
        // on, leaving room for ink that overhangs. With an advance of 20, that is columns 80 and
        // 40 to 119. Overstrike adds three copies shifted by a pixel or two of the raster, which
        // thickens strokes by less than one final pixel.
        engine->DrawChar(raster, rw, rh, rw, 4 * a + 1, 1, p, n);
        if (overstrike) {
          engine->DrawChar(raster, rw, rh, rw, 4 * a - 1, 1, p, n);
          engine->DrawChar(raster, rw, rh, rw, 4 * a + 1, -1, p, n);
          engine->DrawChar(raster, rw, rh, rw, 4 * a - 1, -1, p, n);
        }
        ReduceRaster4(raster, rw, rh, rw, 2 * a, cols, std::min(size, bufH), dst, gLineBuffer->stride);
      } else {
        engine->DrawChar(raster, rw, rh, rw, a, 0, p, n);
        if (overstrike) engine->DrawChar(raster, rw, rh, rw, a + 1, 0, p, n);
        // The same centring at 1x: an advance of 20 draws around column 20 and copies columns 10
        // to 29, fewer if the raster ends sooner.
        const int32_t from = a / 2;
        const int32_t copy = std::max(0, std::min(cols, rw - from));
        for (int32_t i = 0; i < size && i < rh && i < bufH; ++i)
          std::memcpy(dst + static_cast<int64_t>(i) * gLineBuffer->stride, raster + static_cast<int64_t>(i) * rw + from,
                      copy);
      }
      // Stored as drawn, overstrike excluded or included alike, so that the next use can fetch it
      // instead of rasterising it again.
      if (usable && fits && GlyphCacheAdvance(code) == 0) StoreGlyph(code, a, dst, gLineBuffer->stride);
    }
    cx += a;
    p += n;
  }

  const int32_t W = std::min(total, bufW), H = std::min(size, bufH);
  const int32_t x = record->x, y = record->y;
  // -1 becomes mode 0x7F, which matches no case below, so the text is drawn plain. Otherwise
  // 0x01FF0000 means mode 1 with effect colour 0xFF0000.
  const int32_t mode = record->effect == -1 ? 0x7F : (record->effect >> 24) & 0x7F;
  const uint32_t c = static_cast<uint32_t>(record->effect) & 0xFFFFFF;
  const int32_t s = d2 + (Setting(gHooks.fontBold) ? 1 : 0);
  // Later draws cover earlier ones, which is why the text colour comes after the switch.
  auto draw = [&](int32_t dx, int32_t dy, uint32_t colour) { DrawThrough(page, dx, dy, total, size, W, H, colour); };
  auto outline = [&](int32_t d) {
    draw(x + d, y + d, c), draw(x - d, y + d, c), draw(x + d, y - d, c), draw(x - d, y - d, c);
    draw(x + d, y, c), draw(x - d, y, c), draw(x, y - d, c), draw(x, y + d, c);
  };
  switch (mode) {
    case 0:
      area.w += d1 + 1, area.h += d2;
      draw(x + d1, y + d2, c);
      break;
    case 1:
      area.w += d1 + 1, area.h += d2;
      outline(d2);
      break;
    case 2:
      area.w += 2 * d1 + 1, area.h += 2 * d2;
      outline(d2);
      draw(x + 2 * d2, y + 2 * d2, c), draw(x + 2 * d2, y + d2, c);
      break;
    case 3:
      area.w += 2 * d1 + 1, area.h += 2 * d2;
      // The OR lifts each channel to at least 128 for a paler shadow. It goes first so that the
      // outline covers it where they overlap.
      draw(x + 2 * d2, y + 2 * d2, c | 0x808080), draw(x + 2 * d2, y + d2, c | 0x808080);
      outline(d2);
      break;
    case 4:
    case 5: {
      area.w += 2 * d1 + 1, area.h += 2 * d2;
      // In modes 4 and 5 the shadow, the outline and the extra bold pass depend on separate user
      // settings; with all of them off the text is plain.
      if (Setting(gHooks.fontShadow)) {
        const int32_t sx = x + s + d2 + (mode == 5 ? 1 : 0);
        draw(sx, y + 2 * d2, c | 0x505050), draw(sx, y + 2 * d2, c | 0x505050);
      }
      if (Setting(gHooks.fuchidori)) {
        draw(x + s, y + d2, c), draw(x - d2, y + d2, c), draw(x + s, y - d2, c), draw(x - d2, y - d2, c);
        draw(x + s, y, c), draw(x - d2, y, c), draw(x, y - d2, c), draw(x, y + s, c);
      }
      if (Setting(gHooks.fontBold)) draw(x + 1, y, record->colour);
      break;
    }
    default:
      break;
  }
  draw(x, y, record->colour);
  MarkPageDirty(page, &area);
  if (drawn) *drawn = area;
  return total;
}

void FreeLineBuffer() {
  // Freed only while the handle still leads to this page; otherwise it is already gone and the
  // pointer is just forgotten.
  if (gLineBuffer && PageFromHandle(gLineBufferHandle) == gLineBuffer) FreePage(gLineBuffer, 1);
  gLineBuffer = nullptr;
}

FontRecord* TopFontRecord() {
  ScriptThread* t = gCurrentThread;
  if (!t) return nullptr;
  if (!t->fontStack) PushFontRecord();
  return static_cast<FontRecord*>(t->fontStack);
}

void PushFontRecord() {
  ScriptThread* t = gCurrentThread;
  if (!t) return;
  static bool hooked = false;
  if (!hooked) {
    // Registered once, at the first push, so that a thread reset frees the records still on that
    // thread's stack.
    AddThreadResetHook(FreeFontStack);
    hooked = true;
  }
  auto* r = new FontRecord(kTemplate);
  r->page = TextFrontbuffer();
  r->previous = static_cast<FontRecord*>(t->fontStack);
  t->fontStack = r;
}

void PopFontRecord() {
  ScriptThread* t = gCurrentThread;
  if (!t || !t->fontStack) return;
  auto* r = static_cast<FontRecord*>(t->fontStack);
  t->fontStack = r->previous;
  delete r;
}

void NoOpHook() {}

bool IsLivePage(const Page* page) {
  // Compares addresses without reading through page, so a pointer to a freed page may be passed.
  for (Page* p = GetPageListHead(); p; p = p->next)
    if (p == page) return true;
  return false;
}

void ResetFontStateForTests() {
  gFont = GlyphFontState{};
  FreeLineBuffer();
  gAdvances.clear();
  gAdvanceCount = 0;
  gAntialiasMode = 1;
  gLineWidthOverride = 0;
}
