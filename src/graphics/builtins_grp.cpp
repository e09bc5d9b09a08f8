// The drawing built-ins: pixels, fills and tints, copies, exchanges and blends between
// pages, table maps, rotation, scaling and stretching, mosaics and the edging copy.
// Each validates its pages, clips, calls a kernel and marks what changed.
#include <algorithm>
#include <cstring>

#include "graphics/builtins.h"
#include "graphics/builtins_common.h"
#include "graphics/builtins_texts.h"
#include "graphics/dirty.h"
#include "graphics/kernels.h"
#include "graphics/kernels_geometry.h"
#include "platform/clock.h"
#include "vm/error.h"

using namespace gfxbi;

namespace {

// Does no bounds check, so coordinates must be clipped first. The 64-bit products keep the offset
// of a large page from overflowing.
inline uint8_t* At(const Page* p, int32_t x, int32_t y) {
  return p->bits + static_cast<int64_t>(y) * p->stride + static_cast<int64_t>(x) * (p->is8bit ? 1 : 3);
}

// Both pages of a copy, or a refusal with the built-in's own message.
bool PagePair(Page** src, Page** dst, int32_t srcArg, int32_t dstArg, const char* srcMissing, const char* dstMissing) {
  *src = ArgPage(srcArg);
  // The source is tested first and ends the check, so a call with two bad handles reports one
  // error.
  if (!*src) {
    ScriptError("%s", srcMissing);
    return false;
  }
  *dst = ArgPage(dstArg);
  if (!*dst) {
    ScriptError("%s", dstMissing);
    return false;
  }
  return true;
}

Page* OnePage(const char* missing) {
  Page* page = ArgPage(1);
  if (!page) ScriptError("%s", missing);
  return page;
}

// The rectangle and destination position of the grp_copy family, clipped together.
bool CopyRects(const Page* src, const Page* dst, PageRect* s, PageRect* d) {
  *s = ArgRect(2);
  *d = PageRect{BuiltinArgInt(7), BuiltinArgInt(8), 0, 0};
  // Arguments 2 to 5 give the source rectangle, while 7 and 8 give only a position; the
  // destination size comes out of the joint clip. False means that nothing is left to draw.
  return ClipRectPair(src, s, dst, d) == 0;
}

bool BothAlpha(const Page* a, const Page* b) { return a->alphaPage && b->alphaPage; }

int32_t BiGrpPointGet(int32_t) {
  const Page* page = OnePage(kMsgGrpPointGetPageMissing);
  if (!page) return Done();
  const int32_t x = BuiltinArgInt(2), y = BuiltinArgInt(3);
  // -1 marks a point outside the page. It cannot be mistaken for a colour, since those run from 0
  // to 0xFFFFFF.
  if (x < 0 || y < 0 || x >= page->width || y >= page->height) return Done(-1);
  const uint8_t* p = At(page, x, y);
  if (page->is8bit) {
    const RgbQuad& c = page->palette[*p];
    return Done(c.red | (c.green << 8) | (c.blue << 16));
  }
  // Pixels are stored B, G, R, while script colours have red in the low byte: red 10, green 20 and
  // blue 30 give 10 + 5,120 + 1,966,080 = 1,971,210.
  return Done(p[2] | (p[1] << 8) | (p[0] << 16));
}

int32_t BiGrpPointSet(int32_t) {
  Page* page = OnePage(kMsgGrpPointSetPageMissing);
  if (!page) return Done();
  // A 1 by 1 rectangle lets the shared clip do the bounds test and serves again for the dirty
  // mark. A point outside changes nothing and answers 0.
  PageRect r{BuiltinArgInt(2), BuiltinArgInt(3), 1, 1};
  if (ClipRect(page, &r)) return Done();
  const uint32_t colour = static_cast<uint32_t>(BuiltinArgInt(4));
  uint8_t* p = At(page, r.x, r.y);
  // On an 8-bit page the low byte is a palette index, not a colour, whereas grp_point_get answers
  // with the palette's colour.
  if (page->is8bit) {
    *p = static_cast<uint8_t>(colour & 255);
  } else {
    p[0] = static_cast<uint8_t>((colour >> 16) & 255);
    p[1] = static_cast<uint8_t>((colour >> 8) & 255);
    p[2] = static_cast<uint8_t>(colour & 255);
  }
  MarkPageDirty(page, &r);
  return Done();
}

int32_t BiGrpBoxfill(int32_t) {
  Page* page = OnePage(kMsgGrpBoxfillPageMissing);
  if (!page) return Done();
  PageRect r = ArgRect(2);
  FillPageRect(page, &r, static_cast<uint32_t>(BuiltinArgInt(6)));
  return Done();
}

int32_t BiGrpExtboxfill(int32_t) {
  Page* page = OnePage(kMsgGrpExtboxfillPageMissing);
  if (!page) return Done();
  PageRect r = ArgRect(2);
  // Widened before the 1 is added, so the largest script int cannot overflow. 0 becomes 1, 255
  // becomes 256, and values outside 0..255 end at the nearer limit.
  const int64_t k = std::clamp<int64_t>(static_cast<int64_t>(BuiltinArgInt(7)) + 1, 1, 256);
  BlendFillPageRect(page, &r, static_cast<uint32_t>(BuiltinArgInt(6)), static_cast<int>(k));
  return Done();
}

// A per-channel rewrite of the clipped rectangle of a 24-bit page.
template <typename Fn>
int32_t Tint24(const char* missing, const char* no8bit, Fn fn) {
  Page* page = OnePage(missing);
  if (!page) return Done();
  // fn rewrites three bytes per pixel, which on an 8-bit page would be three neighbouring palette
  // indexes.
  if (page->is8bit) {
    ScriptError("%s", no8bit);
    return Done();
  }
  PageRect r = ArgRect(2);
  if (ClipRect(page, &r)) return Done();
  for (int32_t y = 0; y < r.h; ++y) {
    uint8_t* p = At(page, r.x, r.y + y);
    for (int32_t x = 0; x < r.w; ++x, p += 3) fn(p);
  }
  MarkPageDirty(page, &r);
  return Done();
}

int32_t BiGrpMulboxfill(int32_t) {
  const uint32_t colour = static_cast<uint32_t>(BuiltinArgInt(6));
  // The added 1 makes 255 neutral, as the products are shifted down by 8: a channel of 200 stays
  // 200 with 255, becomes 100 with 127, and 0 with 0.
  const unsigned mb = ((colour >> 16) & 255) + 1, mg = ((colour >> 8) & 255) + 1, mr = (colour & 255) + 1;
  return Tint24(kMsgGrpMulboxfillPageMissing, kMsgGrpMulboxfillNo8bit, [&](uint8_t* p) {
    p[0] = static_cast<uint8_t>((p[0] * mb) >> 8);
    p[1] = static_cast<uint8_t>((p[1] * mg) >> 8);
    p[2] = static_cast<uint8_t>((p[2] * mr) >> 8);
  });
}

int32_t BiGrpReverse(int32_t) {
  return Tint24(kMsgGrpReversePageMissing, kMsgGrpReverseNo8bit, [](uint8_t* p) {
    p[0] = static_cast<uint8_t>(255 - p[0]);
    p[1] = static_cast<uint8_t>(255 - p[1]);
    p[2] = static_cast<uint8_t>(255 - p[2]);
  });
}

// Two-colour toning of the bytes B, G, R in place.
struct Sepia {
  int dark[3], light[3];  // B, G, R
  bool blend;
  int h;
  void Apply(uint8_t& b, uint8_t& g, uint8_t& r) const {
    // A weighted brightness, green counting most, from 1 for black to 7 * 255 + 1 = 1,786 for
    // white. It stays below 2,049, so neither weight in the mix below is negative.
    const int l = b + 4 * g + 2 * r + 1;
    uint8_t* ch[3] = {&b, &g, &r};
    int toned[3];
    // The weights add up to 2,049 and the shift divides by 2,048. Black gives exactly the dark
    // colour; white with dark 0 and light 255 gives 1,786 * 255 >> 11 = 222.
    for (int k = 0; k < 3; ++k) toned[k] = ((2049 - l) * dark[k] + l * light[k]) >> 11;
    // h weighs the old value. For old 100 and toned 200, h 256 gives 25,800 / 256 = 100 and h 1
    // gives 51,300 / 256 = 200. The weights total 257, yet 257 * 255 / 256 is still 255, so the
    // byte cannot overflow.
    for (int k = 0; k < 3; ++k)
      *ch[k] = static_cast<uint8_t>(blend ? (h * *ch[k] + (257 - h) * toned[k]) / 256 : toned[k]);
  }
};

int32_t BiGrpSepia(int32_t) {
  Page* page = OnePage(kMsgGrpSepiaPageMissing);
  if (!page) return Done();
  PageRect r = ArgRect(2);
  if (ClipRect(page, &r)) return Done();
  const uint32_t dark = static_cast<uint32_t>(BuiltinArgInt(6)), light = static_cast<uint32_t>(BuiltinArgInt(7));
  Sepia sepia{};
  for (int k = 0; k < 3; ++k) {
    // The colour 0x00102030 is split with shifts 16, 8 and 0 into B 16, G 32 and R 48.
    const int shift = 16 - 8 * k;  // B, G, R from 0x00BBGGRR
    sepia.dark[k] = static_cast<int>((dark >> shift) & 255);
    sepia.light[k] = static_cast<int>((light >> shift) & 255);
  }
  // Without an eighth argument the toned colour replaces the old one outright, and h has no
  // effect.
  sepia.blend = BuiltinArgc() >= 8;
  // The transparency is taken within 0..255, where the blend's terms stay non-negative.
  sepia.h = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(BuiltinArgInt(8)) + 1, 1, 256));
  // The colours of an 8-bit page are in its palette, so all 256 entries are toned whatever the
  // rectangle's size. The rectangle still decides whether anything happens at all, and what is
  // marked.
  if (page->is8bit) {
    for (int i = 0; i < 256; ++i) sepia.Apply(page->palette[i].blue, page->palette[i].green, page->palette[i].red);
  } else {
    for (int32_t y = 0; y < r.h; ++y) {
      uint8_t* p = At(page, r.x, r.y + y);
      for (int32_t x = 0; x < r.w; ++x, p += 3) sepia.Apply(p[0], p[1], p[2]);
    }
  }
  MarkPageDirty(page, &r);
  return Done();
}

int32_t BiGrpCopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpCopySrcMissing, kMsgGrpCopyDstMissing)) return Done();
  // The one pairing refused is 24-bit into 8-bit; an 8-bit source may go to either kind.
  if (!src->is8bit && dst->is8bit) {
    ScriptError("%s", kMsgGrpCopy24To8);
    return Done();
  }
  PageRect s, d;
  if (!CopyRects(src, dst, &s, &d)) return Done();
  CopyPageRect(src, &s, dst, &d);
  // Uses the rectangles already clipped for the colours, so both planes move by the same amount.
  // If either page lacks alpha, the destination's alpha stays as it is.
  if (BothAlpha(src, dst)) CopyPageRect(src->alphaPage, &s, dst->alphaPage, &d);
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiGrpSwap(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpSwapSrcMissing, kMsgGrpSwapDstMissing)) return Done();
  if (!src->is8bit && dst->is8bit) {
    ScriptError("%s", kMsgGrpSwap24To8);
    return Done();
  }
  // Unlike grp_copy, this direction is refused too, because a swap writes to both pages.
  if (src->is8bit && !dst->is8bit) {
    ScriptError("%s", kMsgGrpSwap8To24);
    return Done();
  }
  PageRect s, d;
  if (!CopyRects(src, dst, &s, &d)) return Done();
  SwapPageRect(src, &s, dst, &d);
  if (BothAlpha(src, dst)) SwapPageRect(src->alphaPage, &s, dst->alphaPage, &d);
  // Both pages have new content, so each is marked with its own rectangle.
  MarkPageDirty(src, &s);
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiGrpExtcopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpExtcopySrcMissing, kMsgGrpExtcopyDstMissing)) return Done();
  // An 8-bit destination accepts only an 8-bit source without an alpha page.
  if (dst->is8bit && !(src->is8bit && !src->alphaPage)) {
    ScriptError("%s", kMsgGrpExtcopyDst8bit);
    return Done();
  }
  PageRect s, d;
  if (!CopyRects(src, dst, &s, &d)) return Done();
  // The ninth argument is optional and counts as 0 when left out.
  const int t = BuiltinArgc() >= 9 ? BuiltinArgInt(9) : 0;
  if (src->alphaPage) AlphaBlendCopy(src, &s, dst, &d, t);
  else BlendCopy(src, &s, dst, &d, t);
  MarkPageDirty(dst, &d);
  return Done();
}

// The kernel is a template argument, so the 8-bit built-ins share the checks, the clip and the
// dirty mark and differ only in the kernel and their messages.
template <void (*Kernel)(const Page*, const PageRect*, Page*, const PageRect*)>
int32_t Copy8(const char* srcMissing, const char* dstMissing, const char* only8bit) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, srcMissing, dstMissing)) return Done();
  if (!src->is8bit || !dst->is8bit) {
    ScriptError("%s", only8bit);
    return Done();
  }
  PageRect s, d;
  if (!CopyRects(src, dst, &s, &d)) return Done();
  Kernel(src, &s, dst, &d);
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiGrpMulcopy(int32_t) {
  return Copy8<MulCopy8>(kMsgGrpMulcopySrcMissing, kMsgGrpMulcopyDstMissing, kMsgGrpMulcopyOnly8bit);
}
int32_t BiGrpRevmulcopy(int32_t) {
  return Copy8<RevMulCopy8>(kMsgGrpRevmulcopySrcMissing, kMsgGrpRevmulcopyDstMissing, kMsgGrpRevmulcopyOnly8bit);
}

int32_t BiRgb(int32_t) {
  // Each part is limited before it is shifted, so a large value cannot spill into the next
  // channel: 300, 0, 0 gives 255 and leaves green at 0.
  return Done(Clamp255(BuiltinArgInt(1)) | (Clamp255(BuiltinArgInt(2)) << 8) | (Clamp255(BuiltinArgInt(3)) << 16));
}

int32_t BiRgba(int32_t) {
  // Built unsigned, because a fourth part of 128 or more reaches the sign bit. 0, 0, 0, 255 gives
  // 0xFF000000, which the script sees as -16,777,216.
  const uint32_t v = static_cast<uint32_t>(Clamp255(BuiltinArgInt(1))) |
                     (static_cast<uint32_t>(Clamp255(BuiltinArgInt(2))) << 8) |
                     (static_cast<uint32_t>(Clamp255(BuiltinArgInt(3))) << 16) |
                     (static_cast<uint32_t>(Clamp255(BuiltinArgInt(4))) << 24);
  return Done(static_cast<int32_t>(v));
}

int32_t BiGrpAlfaTabledCopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpAlfaTabledCopySrcMissing, kMsgGrpAlfaTabledCopyDstMissing)) return Done();
  const Page* base = ArgPage(9);
  if (!base) {
    ScriptError("%s", kMsgGrpAlfaTabledCopyBaseMissing);
    return Done();
  }
  if (!base->is8bit) {
    ScriptError("%s", kMsgGrpAlfaTabledCopyBaseNot8bit);
    return Done();
  }
  if (!src->is8bit && dst->is8bit) {
    ScriptError("%s", kMsgGrpAlfaTabledCopy24To8);
    return Done();
  }
  uint8_t table[256];
  if (!ArgByteTable(10, table)) {
    ScriptError("%s", kMsgGrpAlfaTabledCopyTable);
    return Done();
  }
  PageRect s, d;
  if (!CopyRects(src, dst, &s, &d)) return Done();
  // The alpha is read at the source positions: a smaller alpha base covers only its part.
  s.w = d.w = std::min(s.w, base->width - s.x);
  s.h = d.h = std::min(s.h, base->height - s.y);
  // A source area beyond the base gives a negative size here: s.x 120 on a base 100 wide leaves
  // -20.
  if (s.w <= 0 || s.h <= 0) return Done();
  // The table is applied to a temporary page, so the script's base page keeps its values. The
  // temporary belongs to this function and is freed once the blend is done.
  Page* alpha = MapAlphaTable(base, table);
  if (!alpha) return Done();
  AlphaBlendCopyWith(src, alpha, &s, dst, &d, 0);
  FreePage(alpha, 1);
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiMakeAlfaTable(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 2, kMsgMakeAlfaTableSrcMissing, kMsgMakeAlfaTableDstMissing)) return Done();
  if (!src->is8bit) {
    ScriptError("%s", kMsgMakeAlfaTableSrcNot8bit);
    return Done();
  }
  if (!dst->is8bit) {
    ScriptError("%s", kMsgMakeAlfaTableDstNot8bit);
    return Done();
  }
  uint8_t table[256];
  if (!ArgByteTable(3, table)) {
    ScriptError("%s", kMsgMakeAlfaTableTable);
    return Done();
  }
  MapTable8(src, dst, table);
  // This built-in takes no rectangle, so the whole destination counts as changed.
  const PageRect all{0, 0, dst->width, dst->height};
  MarkPageDirty(dst, &all);
  return Done();
}

int32_t BiGrpModifyCopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpModifyCopySrcMissing, kMsgGrpModifyCopyDstMissing)) return Done();
  // Source and destination have sizes of their own, so the joint clip of the grp_copy family,
  // which works with one shared size, does not fit; the rectangles are passed on as given.
  const PageRect s = ArgRect(2), d = ArgRect(7);
  RotateScaleCopy(src, &s, dst, &d, BuiltinArgFloat(11), BuiltinArgFloat(12), BuiltinArgFloat(13));
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiMakeMosaic(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgMakeMosaicSrcMissing, kMsgMakeMosaicDstMissing)) return Done();
  if (src->is8bit || dst->is8bit) {
    ScriptError("%s", kMsgMakeMosaicNo8bit);
    return Done();
  }
  PageRect s = ArgRect(2);
  // A size of zero or less becomes one pixel before the clip, so such a call still produces a
  // mosaic.
  if (s.w <= 0) s.w = 1;
  if (s.h <= 0) s.h = 1;
  PageRect d{BuiltinArgInt(7), BuiltinArgInt(8), 0, 0};
  if (ClipRectPair(src, &s, dst, &d)) return Done();
  // A cell needs at least one pixel.
  const int32_t c = std::max(1, BuiltinArgInt(9));
  const int64_t right = static_cast<int64_t>(d.x) + d.w, bottom = static_cast<int64_t>(d.y) + d.h;
  // Centres the grid by starting half the remainder in, less one cell. Width 100 with cells of 30
  // at d.x 0 gives 5 - 30 = -25, so the columns start at -25, 5, 35, 65 and 95 and show widths of
  // 5, 30, 30, 30 and 5.
  const int64_t gx0 = d.x + (d.w % c) / 2 - static_cast<int64_t>(c);
  const int64_t gy0 = d.y + (d.h % c) / 2 - static_cast<int64_t>(c);
  for (int64_t gx = gx0; gx < right; gx += c) {
    const int64_t x0 = std::max<int64_t>(gx, d.x);
    // A cell that starts left of the rectangle keeps only the part inside it: gx -25 with c 30
    // leaves 5. The outer minimum cuts the last column at the right edge.
    const int64_t cw = std::min<int64_t>(gx < d.x ? gx + c - d.x : c, right - x0);
    for (int64_t gy = gy0; gy < bottom; gy += c) {
      const int64_t y0 = std::max<int64_t>(gy, d.y);
      const int64_t ch = std::min<int64_t>(gy < d.y ? gy + c - d.y : c, bottom - y0);
      // When the cell size divides the width or height exactly, the extra first cell lies wholly
      // outside and has size 0. Skipping it also keeps the remainders below from dividing by zero.
      if (cw <= 0 || ch <= 0) continue;
      const int32_t sx0 = static_cast<int32_t>(s.x + (x0 - d.x)), sy0 = static_cast<int32_t>(s.y + (y0 - d.y));
      int sum[3] = {0, 0, 0};
      // The cell's colour is the mean of three random pixels, not of the whole cell, and one pixel
      // may be drawn twice. Each sample draws the row before the column; changing that order would
      // pick other pixels from the same random sequence.
      for (int k = 0; k < 3; ++k) {
        const int32_t ry = static_cast<int32_t>(EngineRand() % ch);
        const int32_t rx = static_cast<int32_t>(EngineRand() % cw);
        const uint8_t* p = At(src, sx0 + rx, sy0 + ry);
        sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
      }
      const uint8_t colour[3] = {static_cast<uint8_t>(sum[0] / 3), static_cast<uint8_t>(sum[1] / 3),
                                 static_cast<uint8_t>(sum[2] / 3)};
      // The samples are complete before the cell is written, and cells do not overlap. A mosaic
      // made in place, with the same page and position for both, therefore never samples a
      // finished cell.
      for (int64_t y = 0; y < ch; ++y) {
        uint8_t* out = At(dst, static_cast<int32_t>(x0), static_cast<int32_t>(y0 + y));
        for (int64_t x = 0; x < cw; ++x, out += 3) std::memcpy(out, colour, 3);
      }
    }
  }
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiGrpModcopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 6, kMsgGrpModcopySrcMissing, kMsgGrpModcopyDstMissing)) return Done();
  // As in grp_modify_copy, each side has its own width and height, and their ratio sets the
  // stretch.
  const PageRect s = ArgRect(2), d = ArgRect(7);
  StretchCopy(src, &s, dst, &d);
  // The alpha is stretched with the same two rectangles, so it stays aligned with the colours.
  if (BothAlpha(src, dst)) StretchCopy(src->alphaPage, &s, dst->alphaPage, &d);
  MarkPageDirty(dst, &d);
  return Done();
}

int32_t BiFuchidoriCopy(int32_t) {
  Page *src, *dst;
  if (!PagePair(&src, &dst, 1, 2, kMsgFuchidoriCopySrcMissing, kMsgFuchidoriCopyDstMissing)) return Done();
  const Page* table = ArgPage(3);
  if (!table) {
    ScriptError("%s", kMsgFuchidoriCopyTableMissing);
    return Done();
  }
  if (!table->is8bit) {
    ScriptError("%s", kMsgFuchidoriCopyTableNot8bit);
    return Done();
  }
  if (src->is8bit || dst->is8bit) {
    ScriptError("%s", kMsgFuchidoriCopyNo8bit);
    return Done();
  }
  uint32_t entries[256];
  // Unlike the byte tables, these entries are taken as full 32-bit words without a limit.
  if (!ArgWordTable(6, entries)) {
    ScriptError("%s", kMsgFuchidoriCopyEntries);
    return Done();
  }
  // Limited to the area that the source and the table page share: a source 640 wide with a table
  // 600 wide gives 600. The clip can only reduce this, so the kernel is not given positions beyond
  // either page.
  PageRect s{0, 0, std::min(src->width, table->width), std::min(src->height, table->height)};
  PageRect d{BuiltinArgInt(4), BuiltinArgInt(5), 0, 0};
  if (ClipRectPair(src, &s, dst, &d)) return Done();
  FuchidoriKernel(src, dst, table, &s, &d, entries);
  MarkPageDirty(dst, &d);
  return Done();
}

const BuiltinEntry kGrpBuiltins[] = {
    {0x4C310B4Bu, "grp_point_get", BiGrpPointGet, nullptr},
    {0x7E277952u, "grp_point_set", BiGrpPointSet, nullptr},
    {0xD01BE374u, "grp_boxfill", BiGrpBoxfill, nullptr},
    {0xFDDF6C40u, "grp_extboxfill", BiGrpExtboxfill, nullptr},
    {0x61BAE53Cu, "grp_mulboxfill", BiGrpMulboxfill, nullptr},
    {0x053FAC99u, "grp_reverse", BiGrpReverse, nullptr},
    {0xFD128A61u, "grp_sepia", BiGrpSepia, nullptr},
    {0x56BBBA3Au, "grp_copy", BiGrpCopy, nullptr},
    {0x87113971u, "grp_swap", BiGrpSwap, nullptr},
    {0x30636D6Eu, "grp_extcopy", BiGrpExtcopy, nullptr},
    {0xA361D9F7u, "grp_mulcopy", BiGrpMulcopy, nullptr},
    {0x4697D2DDu, "grp_revmulcopy", BiGrpRevmulcopy, nullptr},
    {0x924EE3EBu, "rgb", BiRgb, nullptr},
    {0x54EF8174u, "rgba", BiRgba, nullptr},
    {0xE5E4E2FFu, "grp_alfa_tabled_copy", BiGrpAlfaTabledCopy, nullptr},
    {0x3CAD3884u, "make_alfa_table", BiMakeAlfaTable, nullptr},
    {0xAC796720u, "grp_modify_copy", BiGrpModifyCopy, nullptr},
    {0x9AC11F47u, "make_mosaic", BiMakeMosaic, nullptr},
    {0xDA675785u, "grp_modcopy", BiGrpModcopy, nullptr},
    {0x4AFC5C07u, "fuchidori_copy", BiFuchidoriCopy, nullptr},
};

}  // namespace

// The count comes from the array itself, so a new row is registered without any other change.
bool RegisterGrpBuiltins() { return RegisterBuiltinTable(kGrpBuiltins, sizeof(kGrpBuiltins) / sizeof(kGrpBuiltins[0])); }
