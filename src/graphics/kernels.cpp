/*
 * Fills, copies and blends pixel rows and rectangles on 8-bit and 24-bit pages. The heavier byte
 * arithmetic goes through a table of row functions, picked at first use for what the processor
 * supports and held in one shared state. A rectangle kernel checks that its rectangles lie inside
 * the pages, settles the row order where source and destination may overlap, and then runs a row
 * operation per line. The two fills clip and mark the page dirty; after the other kernels, marking
 * is left to the caller.
 */
#include "graphics/kernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/dirty.h"
#include "graphics/kernels_isa.h"
#include "graphics/kernels_simd.h"

namespace {

using kernel_rows::RowSet;

KernelIsa DetectIsa() {
#if defined(__x86_64__) || defined(__i386__)
  // Kernels may be called from static constructors, where the support flags might not be set up
  // yet; this call fills them.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return KernelIsa::Avx2;
  if (__builtin_cpu_supports("ssse3")) return KernelIsa::Ssse3;
  if (__builtin_cpu_supports("sse2")) return KernelIsa::Sse2;
#endif
  return KernelIsa::Scalar;
}

const RowSet* RowsFor(KernelIsa isa) {
#if defined(__x86_64__) || defined(__i386__)
  switch (isa) {
    case KernelIsa::Avx2: return &kernel_rows::kAvx2;
    case KernelIsa::Ssse3: return &kernel_rows::kSsse3;
    case KernelIsa::Sse2: return &kernel_rows::kSse2;
    default: break;
  }
#endif
  return &kernel_rows::kScalar;
}

// Members are initialised in declaration order, so best has to stay first: the other two are
// derived from it.
struct IsaState {
  KernelIsa best = DetectIsa();
  KernelIsa current = best;
  const RowSet* rows = RowsFor(best);
};

IsaState& Isa() {
  static IsaState state;
  return state;
}

inline const RowSet& Rows() { return *Isa().rows; }

constexpr size_t kPalChunk = 256;

// B, G, R of each index's palette entry, packed; out has room for 3 * n + 1 bytes
// (four-byte stores that overlap by one).
inline void ExpandPalette(uint8_t* out, const uint8_t* indices, const RgbQuad* palette, size_t n) {
  // Must run upwards: pixel 1 writes bytes 3 to 6 and so replaces the spare palette byte that
  // pixel 0 left at 3. The last pixel's spare byte is why out needs one byte more.
  for (size_t i = 0; i < n; ++i) std::memcpy(out + 3 * i, &palette[indices[i]], 4);
}

inline int ClampT(int t) { return t < 0 ? 0 : (t > 255 ? 255 : t); }

inline uint8_t* At(const Page* p, int32_t x, int32_t y) {
  return p->bits + static_cast<int64_t>(y) * p->stride + static_cast<int64_t>(x) * (p->is8bit ? 1 : 3);
}

// Rows top-down when the destination lies above the source, else bottom-up.
template <typename Fn>
void ForRows(const PageRect* s, const PageRect* d, bool topDown, Fn fn) {
  // When rows 0 to 9 of a page move to rows 5 to 14, row 9 has to go first; running downwards
  // would overwrite row 5 before it was read.
  if (topDown) {
    for (int32_t y = 0; y < s->h; ++y) fn(y);
  } else {
    for (int32_t y = s->h - 1; y >= 0; --y) fn(y);
  }
}

bool InPage(const Page* p, const PageRect* r) {
  // The sums are made in 64 bits so that a large x plus w cannot overflow and pass. Empty
  // rectangles fail too.
  return r->x >= 0 && r->y >= 0 && r->w > 0 && r->h > 0 && static_cast<int64_t>(r->x) + r->w <= p->width &&
         static_cast<int64_t>(r->y) + r->h <= p->height;
}

// Every rectangle kernel trusts its caller's clip; these checks only refuse a pair that
// would reach outside either page.
bool PairOk(const Page* src, const PageRect* s, const Page* dst, const PageRect* d) {
  if (!src || !dst || !s || !d || !InPage(src, s)) return false;
  // The size comes from the source rectangle; w and h of the destination rectangle are ignored.
  const PageRect dd{d->x, d->y, s->w, s->h};
  return InPage(dst, &dd);
}

// Multiplies transparencies, so what was drawn opaque makes the destination opaque there: 255 with
// source 0 gives (1 * 255) >> 8 = 0, while source 255 keeps the old value. The alpha page's depth
// and bounds must have been checked by the caller.
void AlphaRowsUpdate(const Page* srcAlpha, const PageRect* s, Page* dst, const PageRect* d) {
  if (!dst->alphaPage || !srcAlpha) return;
  Page* da = dst->alphaPage;
  for (int32_t y = 0; y < s->h; ++y) Rows().mul8(At(da, d->x, d->y + y), At(srcAlpha, s->x, s->y + y), s->w);
}

}  // namespace

KernelIsa BestKernelIsa() { return Isa().best; }
KernelIsa CurrentKernelIsa() { return Isa().current; }
void ForceKernelIsa(KernelIsa isa) {
  // Asking for more than the processor has gives the best it has. The comparison needs the enum
  // values to rise with capability.
  if (static_cast<int>(isa) > static_cast<int>(Isa().best)) isa = Isa().best;
  Isa().current = isa;
  Isa().rows = RowsFor(isa);
}

// ---- row kernels -------------------------------------------------------------------------

// Transparencies outside 0..255 are taken as the nearer end, in every form alike.
void BlendRow8(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t) {
  // Both ends are exact: t = 255 gives (256 * a + b) >> 8 = a, and t = 0 gives (a + 256 * b) >> 8
  // = b. Between them, a = 100, b = 200 and t = 127 give 38600 >> 8 = 150.
  Rows().blend8(out, a, b, n, ClampT(t));
}

void BlendRow24(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t) {
  Rows().blend8(out, a, b, 3 * n, ClampT(t));
}

namespace {

// T2 of the table form applied to every palette entry.
void PaletteTimesT2(const RgbQuad* palette, int t, RgbQuad p2[256]) {
  for (int i = 0; i < 256; ++i)
    p2[i] = RgbQuad{static_cast<uint8_t>((palette[i].blue * (256 - t)) >> 8),
                    static_cast<uint8_t>((palette[i].green * (256 - t)) >> 8),
                    static_cast<uint8_t>((palette[i].red * (256 - t)) >> 8), 0};
}

// T1 on the destination bytes, plus the prepared palette colours.
void BlendRowPalPrepared(uint8_t* out, const uint8_t* a, const uint8_t* indices, const RgbQuad* p2, size_t n, int t) {
  // The two products are rounded down separately, so the sum stays within a byte but can be one
  // below BlendRow24: for a = b = 1 and t = 127 it is 0 + 0, where BlendRow24 gives 257 >> 8 = 1.
  // p2 must have been prepared with the same t.
  uint8_t colours[3 * kPalChunk + 1];
  while (n > 0) {
    const size_t k = n < kPalChunk ? n : kPalChunk;
    ExpandPalette(colours, indices, p2, k);
    Rows().scaleAdd(out, a, colours, 3 * k, t + 1);
    out += 3 * k, a += 3 * k, indices += k, n -= k;
  }
}

}  // namespace

void BlendRowPal(uint8_t* out, const uint8_t* a, const uint8_t* indices, const RgbQuad* palette, size_t n, int t) {
  t = ClampT(t);
  RgbQuad p2[256];
  PaletteTimesT2(palette, t, p2);
  BlendRowPalPrepared(out, a, indices, p2, n, t);
}

void BlendRowAlpha24(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha, int t) {
  if (t >= 255) return;
  Rows().alpha24(dst, src, n, alpha, t < 0 ? 0 : t);
}

void BlendRowPalAlpha(uint8_t* dst, const uint8_t* indices, const RgbQuad* palette, size_t n, const uint8_t* alpha,
                      int t) {
  if (t >= 255) return;
  t = t < 0 ? 0 : t;
  // The palette colours as a 24-bit source row, then the 24-bit alpha rule.
  uint8_t colours[3 * kPalChunk + 1];
  while (n > 0) {
    const size_t k = n < kPalChunk ? n : kPalChunk;
    ExpandPalette(colours, indices, palette, k);
    Rows().alpha24(dst, colours, k, alpha, t);
    dst += 3 * k, indices += k, alpha += k, n -= k;
  }
}

void BlendRowColorMask(uint8_t* dst, const uint8_t* mask, size_t n, uint32_t colour) {
  const int cb = (colour >> 16) & 255, cg = (colour >> 8) & 255, cr = colour & 255;
  for (size_t i = 0; i < n; ++i, dst += 3) {
    // Mask values 254 and 255 leave the pixel, 0 and 1 set the colour outright. Between them, mask
    // 127 gives weights 128 and 129, so 200 under colour 100 becomes 38500 >> 8 = 150.
    const int w = mask[i] + 1;
    if (w >= 255) continue;
    if (w <= 2) {
      dst[0] = static_cast<uint8_t>(cb);
      dst[1] = static_cast<uint8_t>(cg);
      dst[2] = static_cast<uint8_t>(cr);
      continue;
    }
    const int v = 257 - w;
    dst[0] = static_cast<uint8_t>((dst[0] * w + cb * v) >> 8);
    dst[1] = static_cast<uint8_t>((dst[1] * w + cg * v) >> 8);
    dst[2] = static_cast<uint8_t>((dst[2] * w + cr * v) >> 8);
  }
}

void AddRow(uint8_t* dst, const uint8_t* src, size_t bytes, int k) { Rows().add(dst, src, bytes, k); }

void MulRow8(uint8_t* dst, const uint8_t* src, size_t n) { Rows().mul8(dst, src, n); }

void RevMulRow8(uint8_t* dst, const uint8_t* src, size_t n) {
  // Source 0 leaves dst as it is and source 255 makes it 255. In between, dst 100 with source 127
  // gives 255 - ((155 * 129) >> 8) = 255 - 78 = 177.
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(255 - (((255u - dst[i]) * (256u - src[i])) >> 8));
}

// ---- fills ---------------------------------------------------------------------------------

void FillPageRect(Page* page, PageRect* r, uint32_t colour) {
  // ClipRect shrinks the caller's r itself and returns nonzero when nothing is left; the mark at
  // the end then covers just the pixels written.
  if (!page || !r || ClipRect(page, r)) return;
  if (page->is8bit) {
    for (int32_t y = 0; y < r->h; ++y) std::memset(At(page, r->x, r->y + y), static_cast<int>(colour & 255), r->w);
  } else {
    uint8_t* first = At(page, r->x, r->y);
    const uint8_t b = (colour >> 16) & 255, g = (colour >> 8) & 255, rr = colour & 255;
    for (int32_t x = 0; x < r->w; ++x) {
      first[3 * x] = b;
      first[3 * x + 1] = g;
      first[3 * x + 2] = rr;
    }
    for (int32_t y = 1; y < r->h; ++y) std::memcpy(At(page, r->x, r->y + y), first, 3 * static_cast<size_t>(r->w));
  }
  MarkPageDirty(page, r);
}

void BlendFillPageRect(Page* page, PageRect* r, uint32_t colour, int k) {
  if (!page || !r || ClipRect(page, r)) return;
  // k weighs the old pixel: 256 keeps it and 1 replaces it with the colour. The limits keep both
  // weights, k and 257 - k, within 1 to 256.
  k = k < 1 ? 1 : (k > 256 ? 256 : k);
  if (page->is8bit) {
    // On 8-bit pages the whole colour counts as one signed number, not just its low byte, so the
    // products are made in 64 bits.
    const int64_t c = static_cast<int32_t>(colour);
    for (int32_t y = 0; y < r->h; ++y) {
      uint8_t* p = At(page, r->x, r->y + y);
      for (int32_t x = 0; x < r->w; ++x) p[x] = static_cast<uint8_t>((k * static_cast<int64_t>(p[x]) + (257 - k) * c) >> 8);
    }
  } else {
    const int c[3] = {static_cast<int>((colour >> 16) & 255), static_cast<int>((colour >> 8) & 255),
                      static_cast<int>(colour & 255)};
    for (int32_t y = 0; y < r->h; ++y) {
      uint8_t* p = At(page, r->x, r->y + y);
      for (int32_t x = 0; x < 3 * r->w; ++x) p[x] = static_cast<uint8_t>((p[x] * k + c[x % 3] * (257 - k)) >> 8);
    }
  }
  MarkPageDirty(page, r);
}

// ---- copies --------------------------------------------------------------------------------

void CopyPageRect(const Page* src, const PageRect* s, Page* dst, const PageRect* d) {
  if (!PairOk(src, s, dst, d)) return;
  if (src->is8bit == dst->is8bit) {
    const size_t bytes = static_cast<size_t>(s->w) * (src->is8bit ? 1 : 3);
    if (s->x == 0 && d->x == 0 && s->w == src->width && s->w == dst->width && src->stride == dst->stride) {
      // Whole rows of equal pages lie back to back: one move does them all (and an
      // overlapping move on one page gives the same shifted picture as the row order).
      const size_t span = static_cast<size_t>(src->stride) * (s->h - 1) + bytes;
      // The span ends with the last pixel of the last row, so padding after it is not touched.
      std::memmove(At(dst, 0, d->y), At(src, 0, s->y), span);
      return;
    }
    const bool topDown = (src == dst && s->y == d->y) || d->y < s->y;
    ForRows(s, d, topDown, [&](int32_t y) { std::memmove(At(dst, d->x, d->y + y), At(src, s->x, s->y + y), bytes); });
  } else if (src->is8bit) {
    const RgbQuad* pal = src->palette;
    for (int32_t y = 0; y < s->h; ++y) {
      const uint8_t* in = At(src, s->x, s->y + y);
      uint8_t* out = At(dst, d->x, d->y + y);
      int32_t x = 0;
      // Four-byte stores that overlap by one: the fourth byte is overwritten by the next pixel.
      for (; x + 1 < s->w; ++x, out += 3) std::memcpy(out, &pal[in[x]], 4);
      // The last pixel is written byte by byte: a four-byte store would spill into the pixel right
      // of the rectangle or past the row.
      for (; x < s->w; ++x, out += 3) {
        const RgbQuad& c = pal[in[x]];
        out[0] = c.blue;
        out[1] = c.green;
        out[2] = c.red;
      }
    }
  }
}

void SwapPageRect(Page* src, const PageRect* s, Page* dst, const PageRect* d) {
  if (!PairOk(src, s, dst, d) || src->is8bit != dst->is8bit) return;
  const size_t bytes = static_cast<size_t>(s->w) * (src->is8bit ? 1 : 3);
  std::vector<uint8_t> row(bytes);
  const bool topDown = (src == dst && s->y == d->y) || d->y < s->y;
  ForRows(s, d, topDown, [&](int32_t y) {
    uint8_t* a = At(src, s->x, s->y + y);
    uint8_t* b = At(dst, d->x, d->y + y);
    std::memcpy(row.data(), b, bytes);
    std::memmove(b, a, bytes);
    std::memcpy(a, row.data(), bytes);
  });
}

// ---- blends --------------------------------------------------------------------------------

void BlendCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int t) {
  if (!PairOk(src, s, dst, d) || (!src->is8bit && dst->is8bit)) return;
  t = ClampT(t);
  const bool topDown = d->y < s->y;
  if (src->is8bit && dst->is8bit) {
    ForRows(s, d, topDown, [&](int32_t y) {
      uint8_t* out = At(dst, d->x, d->y + y);
      BlendRow8(out, out, At(src, s->x, s->y + y), s->w, t);
    });
  } else if (!src->is8bit) {
    ForRows(s, d, topDown, [&](int32_t y) {
      uint8_t* out = At(dst, d->x, d->y + y);
      BlendRow24(out, out, At(src, s->x, s->y + y), s->w, t);
    });
  } else {
    RgbQuad p2[256];
    PaletteTimesT2(src->palette, t, p2);
    ForRows(s, d, topDown, [&](int32_t y) {
      uint8_t* out = At(dst, d->x, d->y + y);
      BlendRowPalPrepared(out, out, At(src, s->x, s->y + y), p2, s->w, t);
    });
  }
}

void AlphaBlendCopyWith(const Page* src, const Page* alpha, const PageRect* s, Page* dst, const PageRect* d, int t) {
  // alpha is read at the source's coordinates, so it has to contain s as well. Without an alpha
  // page nothing is drawn.
  if (!PairOk(src, s, dst, d) || dst->is8bit || !alpha || !alpha->is8bit || !InPage(alpha, s)) return;
  if (t < 255) {
    t = t < 0 ? 0 : t;
    for (int32_t y = 0; y < s->h; ++y) {
      uint8_t* out = At(dst, d->x, d->y + y);
      const uint8_t* a = At(alpha, s->x, s->y + y);
      if (src->is8bit) BlendRowPalAlpha(out, At(src, s->x, s->y + y), src->palette, s->w, a, t);
      else BlendRowAlpha24(out, At(src, s->x, s->y + y), s->w, a, t);
    }
  }
  // The alpha update does not depend on t and runs even when t = 255 skipped the colours. The
  // alpha page may be smaller than dst, hence its own bounds check.
  if (dst->alphaPage && dst->alphaPage->is8bit) {
    const PageRect dd{d->x, d->y, s->w, s->h};
    if (InPage(dst->alphaPage, &dd)) AlphaRowsUpdate(alpha, s, dst, d);
  }
}

void AlphaBlendCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int t) {
  if (!src) return;
  AlphaBlendCopyWith(src, src->alphaPage, s, dst, d, t);
}

void AddCopy24(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int level) {
  if (!PairOk(src, s, dst, d) || src->is8bit || dst->is8bit) return;
  // Limiting level first keeps the subtraction from overflowing for very negative values. Level
  // 155 gives k = 100, so a source byte of 200 adds 20000 >> 8 = 78; from level 255 up nothing is
  // added.
  int k = 255 - (level < -255 ? -255 : level);
  k = k < 0 ? 0 : (k > 255 ? 255 : k);
  if (k == 0) return;
  const bool topDown = d->y < s->y;
  ForRows(s, d, topDown, [&](int32_t y) { AddRow(At(dst, d->x, d->y + y), At(src, s->x, s->y + y), 3 * static_cast<size_t>(s->w), k); });
}

void BlendColorThroughMask(const Page* mask, const PageRect* s, Page* dst, const PageRect* d, uint32_t colour) {
  if (!PairOk(mask, s, dst, d) || !mask->is8bit || dst->is8bit) return;
  for (int32_t y = 0; y < s->h; ++y) BlendRowColorMask(At(dst, d->x, d->y + y), At(mask, s->x, s->y + y), s->w, colour);
  if (dst->alphaPage && dst->alphaPage->is8bit) {
    const PageRect dd{d->x, d->y, s->w, s->h};
    if (InPage(dst->alphaPage, &dd)) AlphaRowsUpdate(mask, s, dst, d);
  }
}

void MulCopy8(const Page* src, const PageRect* s, Page* dst, const PageRect* d) {
  if (!PairOk(src, s, dst, d) || !src->is8bit || !dst->is8bit) return;
  for (int32_t y = 0; y < s->h; ++y) MulRow8(At(dst, d->x, d->y + y), At(src, s->x, s->y + y), s->w);
}

void RevMulCopy8(const Page* src, const PageRect* s, Page* dst, const PageRect* d) {
  if (!PairOk(src, s, dst, d) || !src->is8bit || !dst->is8bit) return;
  for (int32_t y = 0; y < s->h; ++y) RevMulRow8(At(dst, d->x, d->y + y), At(src, s->x, s->y + y), s->w);
}

void MapTable8(const Page* src, Page* dst, const uint8_t table[256]) {
  if (!src || !dst || !src->is8bit || !dst->is8bit) return;
  // src and dst may be the same page, since each byte is read before it is written.
  const int32_t w = std::min(src->width, dst->width), h = std::min(src->height, dst->height);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = PageRow(src, y);
    uint8_t* out = PageRow(dst, y);
    for (int32_t x = 0; x < w; ++x) out[x] = table[in[x]];
  }
}

Page* MapAlphaTable(const Page* page, const uint8_t table[256]) {
  if (!page) return nullptr;
  Page* out = CreateClearPage8(page->width, page->height, 0);
  // A 24-bit page is refused by MapTable8, so the result then stays cleared.
  if (out) MapTable8(page, out, table);
  return out;
}
