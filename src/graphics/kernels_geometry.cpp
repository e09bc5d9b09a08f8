/*
 * Copies rectangles of one page onto another with rotation, scaling or a per-pixel operation.
 * Rectangles are clipped or checked before a pixel address is formed, because the inner loops test
 * no bounds. The pixel loops of the rotating and stretching copies expand an 8-bit source through
 * its palette when the destination is 24-bit, while a 24-bit source onto an 8-bit destination
 * draws nothing. Alpha lives in a page of its own, so the rotating and edging copies update it
 * beside the colours, using the same positions.
 */
#include "graphics/kernels_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/kernels.h"
#include "graphics/scaler.h"

namespace {

// Equals 3.1415926535 / 180, slightly less than the closest double to pi / 180. The steps derived
// from it are truncated to integers, so a more exact value could move single pixels.
constexpr double kDegToRad = 0.017453292519444445;

// Coordinates are not checked here. They are 64-bit so that y * stride is not computed in 32 bits.
inline uint8_t* At(const Page* p, int64_t x, int64_t y) {
  return p->bits + y * p->stride + x * (p->is8bit ? 1 : 3);
}

// The sums are 64-bit, so x + w near INT32_MAX cannot wrap and pass as inside. An empty rectangle
// counts as outside.
bool InPage(const Page* p, const PageRect& r) {
  return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && static_cast<int64_t>(r.x) + r.w <= p->width &&
         static_cast<int64_t>(r.y) + r.h <= p->height;
}

// The alpha page of a page when it matches the page's size (the invariant of attaching).
const Page* AlphaOf(const Page* p) {
  const Page* a = p->alphaPage;
  return a && a->is8bit && a->width == p->width && a->height == p->height ? a : nullptr;
}
Page* AlphaOf(Page* p) { return const_cast<Page*>(AlphaOf(static_cast<const Page*>(p))); }

int32_t ClampInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The destination alpha rectangle set to 0 (opaque), clipped to the alpha page.
void ClearAlphaRect(Page* alpha, PageRect r) {
  if (!alpha || ClipRect(alpha, &r)) return;
  for (int32_t y = 0; y < r.h; ++y) std::memset(At(alpha, r.x, r.y + y), 0, r.w);
}

// Plain division rounds toward zero, which is wrong for negative range ends: FloorDiv(-7, 2) gives
// -((7 + 1) / 2) = -4, where -7 / 2 gives -3.
inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The steps k in [0, n) for which lo <= a + b * k < hi, as [first, last); empty when first >= last.
void StepRange(int64_t a, int64_t b, int64_t lo, int64_t hi, int64_t n, int64_t* first, int64_t* last) {
  // The range found is intersected with what first and last already hold, so the caller sets them
  // to the full row and calls once per axis.
  int64_t k0 = 0, k1 = n;
  if (b == 0) {
    if (a < lo || a >= hi) k1 = 0;
  } else if (b > 0) {
    k0 = std::max<int64_t>(k0, CeilDiv(lo - a, b));
    k1 = std::min<int64_t>(k1, FloorDiv(hi - 1 - a, b) + 1);
  } else {
    // With a falling value the upper bound limits the first step and the lower bound the last. For
    // a = 10, b = -3, lo = 0, hi = 8 the values run 10, 7, 4, 1, -2, giving k0 = 1 and k1 = 4.
    k1 = std::min<int64_t>(k1, FloorDiv(a - lo, -b) + 1);
    k0 = std::max<int64_t>(k0, CeilDiv(a - (hi - 1), -b));
  }
  *first = std::max(*first, k0);
  *last = std::min(*last, k1);
}

// Casting NaN, infinity or an out-of-range double to an integer is undefined, so such steps are
// refused and the caller draws nothing.
bool TruncStep(double v, int64_t* out) {
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

// Walks destination rows and steps through the source by the inverse transform in 16.16 fixed
// point. Both scales must be nonzero because they divide; a negative one reverses the walk and so
// mirrors the picture.
void RotatePath(const Page* src, const PageRect* S, Page* dst, const PageRect* D, double angle, double xScale,
                double yScale) {
  PageRect sc = *S, dc = *D;
  if (ClipRect(src, &sc) || ClipRect(dst, &dc)) return;
  // The centres come from the unclipped rectangles. Taking them from sc and dc would shift the
  // picture whenever an edge is cut off.
  const int64_t cx = static_cast<int64_t>(S->x) + S->w / 2, cy = static_cast<int64_t>(S->y) + S->h / 2;
  const int64_t dcx = static_cast<int64_t>(D->x) + D->w / 2, dcy = static_cast<int64_t>(D->y) + D->h / 2;
  const double a = -angle * kDegToRad;
  const double k = std::cos(a) * 65536;
  int64_t hx, dy, gx, cyStep;
  // hx and dy are the source movement for one destination column, gx and cyStep for one row. At
  // scale 2 without rotation hx is 32768, so each source column serves two destination columns.
  if (!TruncStep(k / xScale, &hx) || !TruncStep(std::sin(a) * 65536 / yScale, &dy) ||
      !TruncStep(-std::sin(a) * 65536 / xScale, &gx) || !TruncStep(k / yScale, &cyStep))
    return;
  const int64_t uLo = static_cast<int64_t>(sc.x) << 16, uHi = static_cast<int64_t>(sc.x + sc.w) << 16;
  const int64_t vLo = static_cast<int64_t>(sc.y) << 16, vHi = static_cast<int64_t>(sc.y + sc.h) << 16;
  const Page* sa = AlphaOf(src);
  Page* da = AlphaOf(dst);
  const int mode = src->is8bit ? (dst->is8bit ? 0 : 1) : 2;  // 8 to 8, 8 to 24, 24 to 24
  for (int32_t row = 0; row < dc.h; ++row) {
    const int64_t Y = dc.y + row;
    const int64_t u0 = cx * 65536 + hx * (dc.x - dcx) + gx * (Y - dcy);
    const int64_t v0 = cy * 65536 + dy * (dc.x - dcx) + cyStep * (Y - dcy);
    // Inside is the meet of two linear ranges: one skip, one run, the rest untouched.
    int64_t first = 0, last = dc.w;
    // After both calls each step in [first, last) lies inside the clipped source on both axes,
    // which is why the pixel loop reads without a test.
    StepRange(u0, hx, uLo, uHi, dc.w, &first, &last);
    StepRange(v0, dy, vLo, vHi, dc.w, &first, &last);
    if (first >= last) continue;
    int64_t u = u0 + hx * first, v = v0 + dy * first;
    uint8_t* out = At(dst, dc.x + first, Y);
    uint8_t* outA = da ? At(da, dc.x + first, Y) : nullptr;
    for (int64_t x = first; x < last; ++x, u += hx, v += dy) {
      const int64_t px = u >> 16, py = v >> 16;
      const uint8_t* in = At(src, px, py);
      switch (mode) {
        case 0: *out++ = *in; break;
        case 1: {
          const RgbQuad& c = src->palette[*in];
          out[0] = c.blue, out[1] = c.green, out[2] = c.red;
          out += 3;
          break;
        }
        default:
          out[0] = in[0], out[1] = in[1], out[2] = in[2];
          out += 3;
      }
      // Only pixels really drawn change the destination alpha. A source without a matching alpha
      // page counts as opaque and writes 0.
      if (outA) *outA++ = sa ? *At(sa, px, py) : 0;
    }
  }
}

// Source column (or row) of each destination column by the error terms of the stretch.
void StretchMap(int32_t sn, int32_t dn, std::vector<int32_t>& map) {
  map.resize(dn);
  if (sn == dn) {
    for (int32_t i = 0; i < dn; ++i) map[i] = i;
  } else if (sn > dn) {
    // Shrinking walks the source and takes a column when the error goes negative. For sn = 5, dn =
    // 2 the error starts at 2, and columns 1 and 3 are taken.
    int64_t e = sn / 2;
    int32_t written = 0;
    for (int32_t i = 0; i < sn && written < dn; ++i) {
      e -= dn;
      if (e < 0) {
        map[written++] = i;
        e += sn;
      }
    }
    for (; written < dn; ++written) map[written] = sn - 1;
  } else {
    // Enlarging walks the destination and advances the source on a negative error. For sn = 2, dn
    // = 5 the map is 0, 0, 0, 1, 1.
    int64_t c = dn - 1;
    int32_t cur = 0;
    map[0] = 0;
    for (int32_t i = 1; i < dn; ++i) {
      c -= sn;
      if (c < 0) {
        ++cur;
        c += dn;
      }
      map[i] = std::min(cur, sn - 1);
    }
  }
}

}  // namespace

void RotateScaleCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, double angle, double xScale,
                     double yScale) {
  if (!src || !dst || !s || !d) return;
  if (!(xScale < -0.002 || xScale > 0.002) || !(yScale < -0.002 || yScale > 0.002)) return;  // also NaN
  if (!src->is8bit && dst->is8bit) return;
  // The angle is cut to thousandths of a degree, so 0.0004 counts as no rotation and 720 as full
  // turns. The 9e18 limit keeps the cast within int64_t.
  const double milli = angle * 1000;
  if (!std::isfinite(milli) || std::fabs(milli) > 9e18) return;
  const int64_t r = static_cast<int64_t>(milli);
  if (r % 360000 != 0) {
    RotatePath(src, s, dst, d, angle, xScale, yScale);
    return;
  }
  if (xScale != 1.0 || yScale != 1.0) {
    if (xScale < 0 || yScale < 0) {
      // A mirror: the nearest-pixel mapping handles negative steps; the bilinear scaler does not.
      RotatePath(src, s, dst, d, angle, xScale, yScale);
      return;
    }
    HQGrpModifyCopy(src, s, dst, d, xScale, yScale);
    Page* da = AlphaOf(dst);
    if (!da) return;
    if (const Page* sa = AlphaOf(src)) HQGrpModifyCopy(sa, s, da, d, xScale, yScale);
    else ClearAlphaRect(da, *d);
    return;
  }
  // Centred copy at the original size.
  PageRect sc = *s;
  // The rectangle d only supplies the centre and nothing here cuts the copy to its size. For
  // widths 10 and 4 the offset is (10 - 4 + 1) / 2 = 3.
  PageRect dc{ClampInt(static_cast<int64_t>(d->x) + (static_cast<int64_t>(d->w) - s->w + 1) / 2),
              ClampInt(static_cast<int64_t>(d->y) + (static_cast<int64_t>(d->h) - s->h + 1) / 2), 0, 0};
  if (ClipRectPair(src, &sc, dst, &dc)) return;
  CopyPageRect(src, &sc, dst, &dc);
  Page* da = AlphaOf(dst);
  if (!da) return;
  if (const Page* sa = AlphaOf(src)) CopyPageRect(sa, &sc, da, &dc);
  else ClearAlphaRect(da, dc);
}

// Clips the source first and the destination second, carrying each cut over to the other side in
// proportion. The alpha pages are not touched.
void StretchCopy(const Page* src, const PageRect* S, Page* dst, const PageRect* D) {
  if (!src || !dst || !S || !D) return;
  if (!src->is8bit && dst->is8bit) return;
  PageRect s = *S, d = *D;
  if (ClipRect(src, &s)) return;
  int64_t dx = d.x, dy = d.y, dw = d.w, dh = d.h;
  if (s.w != S->w) {
    // A source starting at -10 with width 100, stretched to 200, loses 10 columns, so the
    // destination moves right by 20 and narrows to 180.
    if (S->x < 0) dx -= (static_cast<int64_t>(D->w) * S->x) / S->w;
    dw = (dw * s.w) / S->w;
  }
  if (s.h != S->h) {
    if (S->y < 0) dy -= (static_cast<int64_t>(D->h) * S->y) / S->h;
    dh = (dh * s.h) / S->h;
  }
  d = PageRect{ClampInt(dx), ClampInt(dy), ClampInt(dw), ClampInt(dh)};
  if (ClipRect(dst, &d)) return;
  int64_t sx = s.x, sy = s.y, sw = s.w, sh = s.h;
  if (d.w != D->w) {
    // With an uncut source 100 wide and a destination at -50 with width 200, the source start
    // moves by 25 and its width becomes 75.
    if (D->x < 0) sx -= (static_cast<int64_t>(D->x) * sw) / D->w;
    sw = (static_cast<int64_t>(d.w) * sw) / D->w;
  }
  if (d.h != D->h) {
    if (D->y < 0) sy -= (static_cast<int64_t>(D->y) * sh) / D->h;
    sh = (static_cast<int64_t>(d.h) * sh) / D->h;
  }
  s = PageRect{ClampInt(sx), ClampInt(sy), ClampInt(sw), ClampInt(sh)};
  // A source cut down to nothing has no pixel to take.
  if (!InPage(src, s) || !InPage(dst, d)) return;

  std::vector<int32_t> cols;
  StretchMap(s.w, d.w, cols);
  const int mode = src->is8bit ? (dst->is8bit ? 0 : 1) : 2;
  auto scaleRow = [&](int32_t srcRow, int32_t dstRow) {
    const uint8_t* in = At(src, s.x, s.y + srcRow);
    uint8_t* out = At(dst, d.x, d.y + dstRow);
    // Equal widths make the column map the identity, so whole rows can be copied, except where
    // palette indices must become colours.
    if (s.w == d.w && mode != 1) {
      std::memcpy(out, in, static_cast<size_t>(d.w) * (mode == 0 ? 1 : 3));
      return;
    }
    switch (mode) {
      case 0:
        for (int32_t x = 0; x < d.w; ++x) out[x] = in[cols[x]];
        break;
      case 1:
        for (int32_t x = 0; x < d.w; ++x, out += 3) {
          const RgbQuad& c = src->palette[in[cols[x]]];
          out[0] = c.blue, out[1] = c.green, out[2] = c.red;
        }
        break;
      default:
        for (int32_t x = 0; x < d.w; ++x, out += 3) {
          const uint8_t* p = in + 3 * static_cast<int64_t>(cols[x]);
          out[0] = p[0], out[1] = p[1], out[2] = p[2];
        }
    }
  };
  const size_t rowBytes = static_cast<size_t>(d.w) * (dst->is8bit ? 1 : 3);
  // Rows follow the same error terms as StretchMap. Equal heights also come here and take each row
  // once.
  if (s.h >= d.h) {
    int64_t e = s.h / 2;
    int32_t written = 0;
    for (int32_t i = 0; i < s.h && written < d.h; ++i) {
      e -= d.h;
      if (e < 0) {
        scaleRow(i, written++);
        e += s.h;
      }
    }
  } else {
    scaleRow(0, 0);
    int64_t c = d.h - 1;
    int32_t cur = 0;
    for (int32_t i = 1; i < d.h; ++i) {
      c -= s.h;
      if (c < 0 && cur + 1 < s.h) {
        ++cur;
        c += d.h;
        scaleRow(cur, i);
      } else {
        // A finished row is duplicated rather than scaled again.
        std::memcpy(At(dst, d.x, d.y + i), At(dst, d.x, d.y + i - 1), rowBytes);
      }
    }
  }
}

// The size comes from s alone; the width and height in d are ignored. Rectangles that do not fit
// are not clipped, they make the call draw nothing.
void FuchidoriKernel(const Page* src, Page* dst, const Page* table, const PageRect* s, const PageRect* d,
                     const uint32_t entries[256]) {
  if (!src || !dst || !table || !s || !d || !entries) return;
  if (src->is8bit || dst->is8bit || !table->is8bit) return;
  const PageRect dd{d->x, d->y, s->w, s->h};
  if (!InPage(src, *s) || !InPage(table, *s) || !InPage(dst, dd)) return;
  const Page* sa = AlphaOf(src);
  Page* da = AlphaOf(dst);
  const bool alpha = sa && da;
  for (int32_t y = 0; y < s->h; ++y) {
    const uint8_t* in = At(src, s->x, s->y + y);
    const uint8_t* sel = At(table, s->x, s->y + y);
    uint8_t* out = At(dst, d->x, d->y + y);
    const uint8_t* inA = alpha ? At(sa, s->x, s->y + y) : nullptr;
    uint8_t* outA = alpha ? At(da, d->x, d->y + y) : nullptr;
    for (int32_t x = 0; x < s->w; ++x, in += 3, out += 3) {
      const uint32_t e = entries[sel[x]];
      const int m = static_cast<int>(e >> 24), v = m & 15;
      const int c[3] = {static_cast<int>((e >> 16) & 255), static_cast<int>((e >> 8) & 255), static_cast<int>(e & 255)};
      // Mode bytes matched by no branch below, such as 48 to 79, leave both colour and alpha as
      // they are.
      int alphaRule = 0;  // 0 unchanged, 1 copy, 2 multiply, 3 minimum
      if (m == 0) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        alphaRule = 1;
      } else if (m < 16) {
        // v weighs the destination in fifteenths: with v = 5, destination 30 and source 90 the
        // result is (150 + 900) / 15 = 70.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((v * out[k] + (15 - v) * in[k]) / 15);
        alphaRule = 1;
      } else if (m < 32) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, in[k] + c[k]));
        alphaRule = 1;
      } else if (m < 48) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::max(0, in[k] - c[k]));
        alphaRule = 1;
      } else if (m >= 80 && m < 96) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::min(255, out[k] + c[k]));
      } else if (m >= 96 && m < 112) {
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::max(0, out[k] - c[k]));
      } else if (m >= 128 && m < 192) {
        out[0] = static_cast<uint8_t>(c[0]), out[1] = static_cast<uint8_t>(c[1]), out[2] = static_cast<uint8_t>(c[2]);
        alphaRule = m == 128 ? 2 : 3;
      }
      if (alpha) {
        const int a = inA[x];
        if (alphaRule == 1) outA[x] = static_cast<uint8_t>(a);
        else if (alphaRule == 2) outA[x] = static_cast<uint8_t>((outA[x] * a) >> 8);
        else if (alphaRule == 3) outA[x] = static_cast<uint8_t>(std::min({static_cast<int>(outA[x]), a, 17 * v}));
      }
    }
  }
}
