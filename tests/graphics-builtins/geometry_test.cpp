// The bilinear scaler, the rotating copy, the stretched copy and the edging kernel,
// held against straightforward per-pixel forms of their rules.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/sysutil.h"
#include "graphics/kernels_geometry.h"
#include "graphics/kernels_isa.h"
#include "graphics/page.h"
#include "graphics/scaler.h"
#include "platform/headless/headless.h"

namespace {

// Fixed start value and no clock, so a picture depends only on this state. Tests that must compare
// several runs set it again first; the others simply go on from wherever the last test left it.
uint32_t gSeed = 1;
// Takes bits 16 to 23 of the state, because the low bits of a generator with a power-of-two
// modulus repeat after very few steps. From seed 1 the state becomes 1103527590, and the byte
// returned is 198.
uint8_t NextByte() {
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<uint8_t>(gSeed >> 16);
}

// Writes only the picture's own bytes, so row padding stays clear, and an 8-bit page draws 768
// more bytes for its palette. Width, height and depth thus decide how far the generator moves, and
// the same seed with the same arguments gives the same page.
Page* Noise(int32_t w, int32_t h, bool is8bit) {
  Page* p = is8bit ? CreateClearPage8(w, h, 0) : CreateClearPage24(w, h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * (is8bit ? 1 : 3); ++x) PageRow(p, y)[x] = NextByte();
  if (is8bit)
    for (int i = 0; i < 256; ++i) p->palette[i] = RgbQuad{NextByte(), NextByte(), NextByte(), 0};
  return p;
}

// Sets whole strides, padding included, so on a 24-bit page all three channels hold v. The tests
// use it as a marker background: a pixel that still equals v was not drawn on.
Page* Filled(int32_t w, int32_t h, bool is8bit, uint8_t v) {
  Page* p = is8bit ? CreateClearPage8(w, h, 0) : CreateClearPage24(w, h, 0);
  std::memset(p->bits, v, static_cast<size_t>(p->stride) * h);
  return p;
}

// Leaves out the row padding, so two pages compare equal whenever their visible pixels do,
// whatever lies between the rows.
std::vector<uint8_t> Pixels(const Page* p) {
  std::vector<uint8_t> out;
  const int32_t bytes = p->width * (p->is8bit ? 1 : 3);
  for (int32_t y = 0; y < p->height; ++y) out.insert(out.end(), PageRow(p, y), PageRow(p, y) + bytes);
  return out;
}

// Does no range check. The callers must keep x and y inside the page, which the reference
// functions do by clipping or trimming first.
uint8_t* Px(const Page* p, int32_t x, int32_t y) { return PageRow(p, y) + x * (p->is8bit ? 1 : 3); }

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCpus(4); }
  // Tests may leave their pages behind: the loop frees the head of the page list until the list is
  // empty. The processor override and the debug hook are process-wide too, so they are put back
  // here before another test can see them.
  void TearDown() override {
    while (GetPageListHead()) FreePage(GetPageListHead(), 1);
    plat::HeadlessSys().processorOverride = -1;
    ResetSystemCaches();
    SetGraphicsDebugOutput(nullptr);
  }
  // The processor count is cached, so setting the override has no effect until the caches are
  // reset. Both steps belong together in this order.
  static void SetCpus(int n) {
    plat::HeadlessSys().processorOverride = n;
    ResetSystemCaches();
  }
};

// The scaler's rules written out pixel by pixel, with no row reuse and no threads.
void ReferenceScale(const Page* src, PageRect s, Page* dst, PageRect d, double xs, double ys) {
  // Steps are source distance per destination pixel in 1/16384, cut to whole numbers: a scale of
  // 2.0 gives 8192, half a pixel. The centres are taken from the rectangles as passed, before the
  // clipping below, so that cutting an edge off does not shift the rest of the picture.
  const int64_t f = static_cast<int64_t>(16384 / xs), j = static_cast<int64_t>(16384 / ys);
  const int64_t cx = s.x + s.w / 2, cy = s.y + s.h / 2, dcx = d.x + d.w / 2, dcy = d.y + d.h / 2;
  if (ClipRect(src, &s) || ClipRect(dst, &d)) return;
  // Works on one axis and leaves the first sample position in p0. For 10 pixels doubled onto 20,
  // p0 starts at 81920 + 4096 - 81920 - 8192 = -4096, which lies before the source, so column 0 is
  // dropped and p0 becomes 4096, a quarter pixel. Returns false when nothing is left to draw.
  auto trim = [](int64_t c, int64_t dc, int64_t st, int64_t sp, int64_t sn, int64_t& dp, int64_t& dn, int64_t& p0) {
    p0 = c * 16384 + st / 2 - st * (dc - dp) - 8192;
    while (p0 < sp * 16384) {
      ++dp, --dn, p0 += st;
      if (dn == 0) return false;
    }
    // The last sample must lie strictly before the last source pixel, because the blend also reads
    // the pixel after it. In the doubling example, column 19 would sample at 151552, past 9 *
    // 16384 = 147456, so it is dropped and columns 1 to 18 remain.
    while (p0 + st * (dn - 1) >= (sp + sn - 1) * 16384)
      if (--dn == 0) return false;
    return true;
  };
  int64_t dx = d.x, dw = d.w, dy = d.y, dh = d.h, x0, y0;
  if (!trim(cx, dcx, f, s.x, s.w, dx, dw, x0) || !trim(cy, dcy, j, s.y, s.h, dy, dh, y0)) return;
  const int bpp = src->is8bit ? 1 : 3;
  for (int64_t i = 0; i < dh; ++i) {
    // Vertically only the top eight of the fourteen fraction bits count, while the horizontal
    // blend below uses all fourteen.
    const int64_t y = y0 + i * j, r0 = y >> 14, t = (y >> 6) & 255;
    for (int64_t k = 0; k < dw; ++k) {
      const int64_t x = x0 + k * f, p = x >> 14, fx = x & 16383;
      for (int c = 0; c < bpp; ++c) {
        auto h = [&](int64_t row) {
          return (Px(src, p, row)[c] * (16384 - fx) + Px(src, p + 1, row)[c] * fx) >> 14;
        };
        // The two weights add up to 257, not 256. At t = 0 the lower row therefore still counts
        // 1/256, and two rows of 255 give 65535 >> 8 = 255, so the byte cannot overflow.
        Px(dst, dx + k, dy + i)[c] = static_cast<uint8_t>(((t + 1) * h(r0 + 1) + (256 - t) * h(r0)) >> 8);
      }
    }
  }
}

TEST_F(GeometryTest, ScalerTrimsEdgeSamplesAndAveragesOnHalving) {
  // Doubling 10 x 10 onto 20 x 20: the outer columns and rows have no right or lower neighbour.
  Page* src = Noise(10, 10, false);
  Page* dst = Filled(20, 20, false, 7);
  const PageRect s{0, 0, 10, 10}, d{0, 0, 20, 20};
  HQGrpModifyCopy(src, &s, dst, &d, 2.0, 2.0);
  for (int32_t k = 0; k < 20; ++k) {
    for (const auto& [x, y] : {std::pair{0, k}, std::pair{19, k}, std::pair{k, 0}, std::pair{k, 19}})
      EXPECT_EQ(Px(dst, x, y)[0], 7) << x << "," << y;
  }
  // Shows that the inner area was drawn at all; the exact values are left to the comparison with
  // the reference below.
  EXPECT_NE(std::string(reinterpret_cast<char*>(Px(dst, 1, 1)), 3), std::string(3, '\7'));
  Page* ref = Filled(20, 20, false, 7);
  ReferenceScale(src, s, ref, d, 2.0, 2.0);
  EXPECT_EQ(Pixels(dst), Pixels(ref));

  // Halving 20 columns onto 10: each column is the mean of two, rounded down.
  Page* wide = Noise(20, 1 + 1, true);
  Page* half = Filled(10, 2, true, 0);
  const PageRect ws{0, 0, 20, 2}, hd{0, 0, 10, 2};
  // The horizontal step is 32768 and the first sample sits at 8192, half way between two source
  // pixels, so each column weighs its pair equally and all ten columns survive the trimming.
  HQGrpModifyCopy(wide, &ws, half, &hd, 0.5, 1.0);
  // Rows: yScale 1 over two rows keeps only row 0 (row 1 has no lower neighbour), with t = 0.
  for (int32_t jx = 0; jx < 10; ++jx) {
    // Each row is rounded down on its own before the rows are blended, so the two means must stay
    // separate integer divisions. The lower row then enters with weight 1 and the upper with 256.
    const int mean = (Px(wide, 2 * jx, 0)[0] + Px(wide, 2 * jx + 1, 0)[0]) / 2;
    const int row1 = (Px(wide, 2 * jx, 1)[0] + Px(wide, 2 * jx + 1, 1)[0]) / 2;
    EXPECT_EQ(Px(half, jx, 0)[0], (row1 + 256 * mean) >> 8) << jx;
  }
}

TEST_F(GeometryTest, ScalerBandsGiveTheSamePictureOnAnyThreadCount) {
  struct Case {
    int32_t sw, sh, dw, dh;
    double xs, ys;
    bool is8bit;
    int cpus;
    // Holds the count the scaler must report for the row and processor numbers beside it: three
    // processors give two threads, and eight give four.
    int threads;  // expected
  } cases[] = {
      {64, 99, 150, 200, 2.3, 2.1, false, 4, 1},   // under 100 source rows: inline
      {64, 100, 150, 200, 2.3, 2.1, false, 4, 4},
      {64, 100, 150, 200, 2.3, 2.1, false, 3, 2},
      {64, 100, 150, 200, 2.3, 2.1, false, 1, 1},
      {300, 240, 130, 97, 0.43, 0.4, true, 4, 4},
      {300, 240, 130, 97, 0.43, 0.4, true, 2, 2},
      {123, 211, 457, 333, 1.7, 1.31, false, 8, 4},
  };
  // Each instruction set level in turn, on workers kept from call to call.
  for (KernelIsa isa : {KernelIsa::Scalar, KernelIsa::Ssse3, KernelIsa::Avx2})
  for (const Case& c : cases) {
    ForceKernelIsa(isa);
    SetCpus(c.cpus);
    // Seeding again for every case gives each instruction set level the same picture.
    gSeed = 99;
    // The pages are larger than the rectangles on every side. A read past the source rectangle
    // would pick up foreign noise, and a write past the destination rectangle would change the
    // border of 3s; either breaks the comparison.
    Page* src = Noise(c.sw + 7, c.sh + 5, c.is8bit);
    Page* dst = Filled(c.dw + 9, c.dh + 3, c.is8bit, 3);
    Page* ref = Filled(c.dw + 9, c.dh + 3, c.is8bit, 3);
    const PageRect s{3, 2, c.sw, c.sh}, d{5, 1, c.dw, c.dh};
    HQGrpModifyCopy(src, &s, dst, &d, c.xs, c.ys);
    EXPECT_EQ(LastScalerThreadCount(), c.threads) << c.sh << " rows on " << c.cpus;
    ReferenceScale(src, s, ref, d, c.xs, c.ys);
    EXPECT_EQ(Pixels(dst), Pixels(ref)) << c.sw << "x" << c.sh << " on " << c.cpus << " isa " << int(isa);
  }
  // The forced level is process-wide and TearDown does not touch it, so it is put back here.
  ForceKernelIsa(BestKernelIsa());
}

// Every thread of the process on one core: the workers run late or not at all, so the
// calling thread takes their rows, and the rows still come out whole and right.
TEST_F(GeometryTest, ScalerRowsOfWorkersKeptOffTheCoreAreDoneByTheOthers) {
  // Keeps the old mask so that the last line can restore it. After the mask is narrowed the test
  // uses only EXPECT checks, which do not return early, so the restoring line is reached even when
  // a check fails.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the workers, started below, inherit it
  Page* src = Noise(211, 160, false);
  const PageRect s{0, 0, 211, 160}, d{0, 0, 317, 250};
  Page* ref = Filled(317, 250, false, 3);
  ReferenceScale(src, s, ref, d, 1.5, 1.56);
  // Repeated calls also cover workers still waking up from an earlier one. Each destination is
  // freed straight after its check, so every row has to be finished when the scaler returns.
  for (int call = 0; call < 6; ++call) {
    Page* dst = Filled(317, 250, false, 3);
    HQGrpModifyCopy(src, &s, dst, &d, 1.5, 1.56);
    // The count follows the overridden processor number, not the affinity mask, so four threads
    // are expected even on a single core.
    EXPECT_EQ(LastScalerThreadCount(), 4);
    EXPECT_EQ(Pixels(dst), Pixels(ref)) << "call " << call;
    FreePage(dst, 1);
  }
  sched_setaffinity(0, sizeof all, &all);
}

TEST_F(GeometryTest, ScalingWithinOnePageStaysOnTheCallingThread) {
  Page* page = Noise(300, 300, false);
  // The rectangles overlap from 100 to 149 on both axes, so bands on several threads could read
  // rows that another is writing. With 150 source rows and four processors, separate pages would
  // be split.
  const PageRect s{0, 0, 150, 150}, d{100, 100, 200, 200};
  HQGrpModifyCopy(page, &s, page, &d, 1.3, 1.3);
  EXPECT_EQ(LastScalerThreadCount(), 1);
}

// The hook is a lambda without captures, so it reaches the test's local vector through this
// pointer, which must be set before the hook is installed.
std::vector<std::string>* gDebugLines = nullptr;

TEST_F(GeometryTest, ScalerRefusesMixedDepthsAndBadScales) {
  std::vector<std::string> lines;
  gDebugLines = &lines;
  SetGraphicsDebugOutput([](const char* text) { gDebugLines->push_back(text); });
  // With 120 source rows and two processors the work is split in two, and each half reports the
  // mixed depths once.
  SetCpus(2);
  Page* src = Noise(50, 120, false);
  Page* dst = Filled(100, 200, true, 9);
  const PageRect s{0, 0, 50, 120}, d{0, 0, 100, 200};
  HQGrpModifyCopy(src, &s, dst, &d, 2.0, 1.6);
  EXPECT_EQ(lines, (std::vector<std::string>(2, "HQGrpModifyCopy NotSupportFormat\n")));  // once per worker
  EXPECT_EQ(Pixels(dst), Pixels(Filled(100, 200, true, 9)));

  lines.clear();
  Page* same = Filled(100, 200, false, 9);
  // Covers zero, negative, vanishingly small, not-a-number and infinite scales. Unlike mixed
  // depths, these are refused without a debug line.
  for (double bad : std::vector<double>{0.0, -1.0, 1e-9, std::nan(""), HUGE_VAL}) HQGrpModifyCopy(src, &s, same, &d, bad, 1.0);
  EXPECT_EQ(Pixels(same), Pixels(Filled(100, 200, false, 9)));
  EXPECT_TRUE(lines.empty());
}

// The rotation's rules as a scan: skip, run of inside pixels, stop at the first outside.
void ReferenceRotate(const Page* src, PageRect S, Page* dst, PageRect D, double angle, double xs, double ys) {
  // The centres come from the untouched S and D, the limits from the clipped copies. Taking the
  // centres from the clipped ones would shift the picture whenever a rectangle sticks out of its
  // page.
  PageRect s = S, d = D;
  if (ClipRect(src, &s) || ClipRect(dst, &d)) return;
  const int64_t cx = S.x + S.w / 2, cy = S.y + S.h / 2, dcx = D.x + D.w / 2, dcy = D.y + D.h / 2;
  const double a = -angle * 0.017453292519444445, k = std::cos(a) * 65536;
  // One step along a destination row moves the source point by (hx, dy), one step down by (gx,
  // cyy), in 1/65536 pixel. A quarter turn at scale 1 gives hx = 0, dy = -65536, gx = 65536 and
  // cyy = 0.
  const int64_t hx = static_cast<int64_t>(k / xs), dy = static_cast<int64_t>(std::sin(a) * 65536 / ys);
  const int64_t gx = static_cast<int64_t>(-std::sin(a) * 65536 / xs), cyy = static_cast<int64_t>(k / ys);
  for (int64_t Y = d.y; Y < d.y + d.h; ++Y) {
    bool entered = false;
    for (int64_t X = d.x; X < d.x + d.w; ++X) {
      const int64_t u = cx * 65536 + hx * (X - dcx) + gx * (Y - dcy), v = cy * 65536 + dy * (X - dcx) + cyy * (Y - dcy);
      const bool inside = u >= s.x * 65536LL && u < (s.x + s.w) * 65536LL && v >= s.y * 65536LL && v < (s.y + s.h) * 65536LL;
      if (!inside) {
        // A straight line crosses a rectangle in one unbroken run, so no later pixel of this row
        // can be inside again.
        if (entered) break;
        continue;
      }
      entered = true;
      const uint8_t* in = Px(src, u >> 16, v >> 16);
      uint8_t* out = Px(dst, X, Y);
      // The palette branch serves 8-bit onto 24-bit only; the cases below contain no 24-bit source
      // with an 8-bit destination.
      if (src->is8bit == dst->is8bit) std::memcpy(out, in, src->is8bit ? 1 : 3);
      else out[0] = src->palette[*in].blue, out[1] = src->palette[*in].green, out[2] = src->palette[*in].red;
      if (dst->alphaPage) *Px(dst->alphaPage, X, Y) = src->alphaPage ? *Px(src->alphaPage, u >> 16, v >> 16) : 0;
    }
  }
}

TEST_F(GeometryTest, RotationHalfTurnAndTheRunPerRow) {
  // 180 degrees of 4 x 2 onto 4 x 2: steps -65536 and 0, row 0 and column 0 untouched.
  Page* src = CreateClearPage8(4, 2, 0);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) *Px(src, x, y) = static_cast<uint8_t>(10 * y + x + 1);
  Page* dst = Filled(4, 2, true, 99);
  const PageRect r{0, 0, 4, 2};
  RotateScaleCopy(src, &r, dst, &r, 180.0, 1.0, 1.0);
  // With both centres at (2, 1), destination column X reads source column 4 - X and row Y reads
  // row 2 - Y. Column 0 and row 0 would need column 4 and row 2, which do not exist, so 14, 13 and
  // 12 start at column 1.
  const uint8_t want[2][4] = {{99, 99, 99, 99}, {99, 14, 13, 12}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(*Px(dst, x, y), want[y][x]) << x << "," << y;

  // Arbitrary angles, scales, mirrors and depths against the scan.
  struct Case {
    double angle, xs, ys;
    bool src8, dst8, alpha;
    PageRect s, d;
  } cases[] = {
      {33.3, 1.0, 1.0, false, false, true, {5, 3, 40, 30}, {-10, 4, 90, 70}},
      {-71.0, 1.7, 0.6, true, false, false, {-4, -2, 31, 29}, {3, -6, 60, 50}},
      {90.0, 1.0, 1.0, true, true, true, {0, 0, 37, 23}, {0, 0, 64, 64}},
      {200.5, 0.3, 2.5, false, false, false, {2, 2, 33, 33}, {1, 1, 62, 62}},
      {0.0, -1.0, 1.0, false, false, true, {0, 0, 40, 30}, {10, 10, 40, 30}},  // a mirror
      {45.0, -0.8, -1.3, true, false, true, {6, 6, 30, 20}, {-20, -20, 120, 120}},
  };
  for (const Case& c : cases) {
    gSeed = 5;
    Page* s = Noise(48, 40, c.src8);
    Page* a = Filled(64, 64, c.dst8, 1);
    Page* b = Filled(64, 64, c.dst8, 1);
    if (c.alpha) {
      s->alphaPage = Noise(48, 40, true);
      a->alphaPage = Filled(64, 64, true, 200);
      b->alphaPage = Filled(64, 64, true, 200);
    }
    RotateScaleCopy(s, &c.s, a, &c.d, c.angle, c.xs, c.ys);
    ReferenceRotate(s, c.s, b, c.d, c.angle, c.xs, c.ys);
    EXPECT_EQ(Pixels(a), Pixels(b)) << c.angle;
    if (c.alpha) {
      EXPECT_EQ(Pixels(a->alphaPage), Pixels(b->alphaPage)) << c.angle;
    }
    // Without this check, a case in which neither side drew anything would pass the comparison
    // above.
    EXPECT_NE(Pixels(a), Pixels(Filled(64, 64, c.dst8, 1))) << c.angle;
  }
}

TEST_F(GeometryTest, RotationWithoutTurnCopiesCentredOrScales) {
  gSeed = 11;
  Page* src = Noise(10, 6, false);
  src->alphaPage = Noise(10, 6, true);
  const PageRect s{0, 0, 10, 6}, d{20, 30, 15, 9};
  // Whole turns and a tiny angle all count as no turn; with both scales at 1 the pixels are then
  // copied unchanged.
  for (double angle : {360.0, 0.0004, -720.0}) {
    Page* dst = Filled(50, 50, false, 0);
    dst->alphaPage = Filled(50, 50, true, 255);
    RotateScaleCopy(src, &s, dst, &d, angle, 1.0, 1.0);
    // Placed at (20 + (15 - 10 + 1) / 2, 30 + (9 - 6 + 1) / 2) = (23, 32), alpha carried along.
    for (int32_t y = 0; y < 6; ++y) {
      EXPECT_EQ(0, std::memcmp(Px(dst, 23, 32 + y), Px(src, 0, y), 30)) << angle;
      EXPECT_EQ(0, std::memcmp(Px(dst->alphaPage, 23, 32 + y), Px(src->alphaPage, 0, y), 10)) << angle;
    }
    EXPECT_EQ(Px(dst, 22, 32)[0], 0);
  }
  // Too small a scale draws nothing; a 24-bit source never lands on an 8-bit page.
  for (auto [xs, ys] : {std::pair{0.002, 1.0}, std::pair{1.0, -0.001}, std::pair{std::nan(""), 1.0}}) {
    Page* dst = Filled(50, 50, false, 4);
    RotateScaleCopy(src, &s, dst, &d, 30.0, xs, ys);
    EXPECT_EQ(Pixels(dst), Pixels(Filled(50, 50, false, 4)));
  }
  Page* eight = Filled(50, 50, true, 4);
  RotateScaleCopy(src, &s, eight, &d, 30.0, 1.0, 1.0);
  EXPECT_EQ(Pixels(eight), Pixels(Filled(50, 50, true, 4)));

  // Scale only: the bilinear scaler, on the colours and on the alpha pages alike; without a
  // source alpha page the destination alpha rectangle becomes opaque.
  Page* big = Noise(40, 40, false);
  big->alphaPage = Noise(40, 40, true);
  // 40 * 1.75 = 70 and 40 * 1.5 = 60, so the scaled picture has the size of the destination
  // rectangle, which covers columns 2 to 71 and rows 2 to 61.
  const PageRect bs{0, 0, 40, 40}, bd{2, 2, 70, 60};
  Page* dst = Filled(80, 80, false, 0);
  dst->alphaPage = Filled(80, 80, true, 255);
  Page* ref = Filled(80, 80, false, 0);
  Page* refA = Filled(80, 80, true, 255);
  RotateScaleCopy(big, &bs, dst, &bd, 0.0, 1.75, 1.5);
  ReferenceScale(big, bs, ref, bd, 1.75, 1.5);
  ReferenceScale(big->alphaPage, bs, refA, bd, 1.75, 1.5);
  EXPECT_EQ(Pixels(dst), Pixels(ref));
  EXPECT_EQ(Pixels(dst->alphaPage), Pixels(refA));
  // Alpha 0 is the opaque value here. The page held 255 before the first call, so the corner
  // outside the rectangle must still read 255.
  big->alphaPage = nullptr;
  RotateScaleCopy(big, &bs, dst, &bd, 0.0, 1.75, 1.5);
  EXPECT_EQ(*Px(dst->alphaPage, 2, 2), 0);
  EXPECT_EQ(*Px(dst->alphaPage, 71, 61), 0);
  EXPECT_EQ(*Px(dst->alphaPage, 72, 62), 255);
}

TEST_F(GeometryTest, StretchByErrorTerms) {
  Page* src = CreateClearPage8(10, 2, 0);
  // Each value names its source pixel, 10 for each row plus the column, so the expected rows below
  // read as lists of source positions.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x) *Px(src, x, y) = static_cast<uint8_t>(10 * y + x);
  struct Case {
    PageRect s, d;
    std::vector<std::vector<int>> rows;  // expected destination pixels from (0, 0); -1 untouched
  } cases[] = {
      {{0, 0, 10, 1}, {0, 0, 20, 1}, {{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}}},
      {{0, 0, 10, 1}, {0, 0, 5, 1}, {{1, 3, 5, 7, 9, -1}}},
      {{0, 0, 1, 2}, {0, 0, 1, 5}, {{0}, {0}, {0}, {10}, {10}, {-1}}},
      // A source reaching left of its page moves the destination by the cut part; the
      // destination's new width, compared with the one passed in, then cuts the source to 2.
      {{-5, 0, 10, 1}, {0, 0, 20, 1}, {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, -1}}},
      // A destination reaching left of its page cuts the source the same way.
      {{0, 0, 10, 1}, {-10, 0, 20, 1}, {{5, 5, 6, 6, 7, 7, 8, 8, 9, 9, -1}}},
  };
  for (const Case& c : cases) {
    Page* dst = Filled(24, 8, true, 255);
    StretchCopy(src, &c.s, dst, &c.d);
    for (size_t y = 0; y < c.rows.size(); ++y)
      for (size_t x = 0; x < c.rows[y].size(); ++x) {
        const int want = c.rows[y][x] < 0 ? 255 : c.rows[y][x];
        EXPECT_EQ(*Px(dst, static_cast<int32_t>(x), static_cast<int32_t>(y)), want)
            << c.s.x << "," << c.d.x << "->" << c.d.w << " at " << x << "," << y;
      }
  }
  // Depths: 8 to 24 through the palette, 24 to 8 refused; wild rectangles stay inside.
  src->palette[3] = RgbQuad{1, 2, 3, 0};
  Page* full = Filled(30, 30, false, 0);
  const PageRect one{3, 0, 1, 1}, big{0, 0, 30, 30};
  StretchCopy(src, &one, full, &big);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Px(full, 29, 29)), 3), "\1\2\3");
  Page* eight = Filled(30, 30, true, 7);
  StretchCopy(full, &big, eight, &big);
  EXPECT_EQ(Pixels(eight), Pixels(Filled(30, 30, true, 7)));
  // The first rectangle starts two billion pixels to the left yet ends at column 10, so its right
  // edge falls on the page. Both pages in the loop below are 8-bit, so no pair is turned away for
  // its depth before the clipping runs.
  const PageRect wild[] = {{-2000000000, -5, 2000000010, 9}, {5, 1, 2000000000, 2000000000}, {0, 0, -3, 4},
                           {9, 1, 1, 1}, {-3, -1, 1, 1}};
  for (const PageRect& a : wild)
    for (const PageRect& b : wild) StretchCopy(src, &a, eight, &b);  // under the sanitizers: no stray access
}

TEST_F(GeometryTest, EdgingModes) {
  struct Case {
    // The top four bits choose the mode and the low 24 the colour, blue highest. In the table, 1
    // adds the colour to the source (240 + 16 stops at 255), 2 subtracts it (40 - 48 stops at 0),
    // and 5 and 6 do the same to the destination, leaving its alpha.
    uint32_t entry;
    uint8_t d, s, sa, da;
    uint8_t wantColour[3];  // B, G, R
    uint8_t wantAlpha;
  } cases[] = {
      {0x00000000u, 100, 40, 30, 200, {40, 40, 40}, 30},
      {0x08000000u, 150, 0, 30, 200, {80, 80, 80}, 30},   // 8/15 of the destination
      {0x10102030u, 100, 240, 30, 200, {255, 255, 255}, 30},
      {0x10102030u, 100, 10, 30, 200, {26, 42, 58}, 30},
      {0x20102030u, 100, 40, 30, 200, {24, 8, 0}, 30},
      {0x30ffffffu, 100, 40, 30, 200, {100, 100, 100}, 200},
      {0x50102030u, 100, 40, 30, 200, {116, 132, 148}, 200},
      {0x60102030u, 100, 40, 30, 200, {84, 68, 52}, 200},
      {0x80ff0000u, 100, 40, 255, 255, {255, 0, 0}, 254},  // pure blue
      {0x83102030u, 100, 40, 90, 200, {16, 32, 48}, 51},   // min(da, sa, 17 * 3)
      {0xc0102030u, 100, 40, 90, 200, {100, 100, 100}, 200},
  };
  for (const Case& c : cases) {
    Page* src = Filled(3, 2, false, c.s);
    Page* dst = Filled(3, 2, false, c.d);
    Page* table = Filled(3, 2, true, 7);
    src->alphaPage = Filled(3, 2, true, c.sa);
    dst->alphaPage = Filled(3, 2, true, c.da);
    uint32_t entries[256] = {};
    // The table page holds 7 everywhere, so every pixel uses this entry. Checking the last pixel
    // of the last row then also shows that the whole rectangle was covered.
    entries[7] = c.entry;
    const PageRect s{0, 0, 3, 2}, d{0, 0, 3, 2};
    FuchidoriKernel(src, dst, table, &s, &d, entries);
    EXPECT_EQ(std::vector<uint8_t>(Px(dst, 2, 1), Px(dst, 2, 1) + 3), std::vector<uint8_t>(c.wantColour, c.wantColour + 3))
        << std::hex << c.entry;
    EXPECT_EQ(*Px(dst->alphaPage, 2, 1), c.wantAlpha) << std::hex << c.entry;
  }
}

}  // namespace

namespace {

TEST(ResampleRowTest, BothDepthsWeighTheTwoNeighbours) {
  const uint8_t row24[] = {0, 100, 200, 255, 0, 50, 10, 20, 30};
  uint8_t line[9] = {};
  // Samples at 0, 0.25 and 1.5 pixels.
  HQResampleRow24(line, row24, 3, 0, 4096);
  EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{0, 100, 200, 63, 75, 162}));
  HQResampleRow24(line, row24, 1, 16384 + 8192, 0);
  EXPECT_EQ(std::vector<uint8_t>(line, line + 3), (std::vector<uint8_t>{132, 10, 40}));
  const uint8_t row8[] = {0, 255, 17};
  // Samples fall at 0.5, 1 and 1.5 pixels. The middle one lies exactly on a pixel and returns it
  // unchanged, 255; the last is (255 + 17) / 2 = 136.
  HQResampleRow8(line, row8, 3, 8192, 8192);
  EXPECT_EQ(std::vector<uint8_t>(line, line + 3), (std::vector<uint8_t>{127, 255, 136}));
}

}  // namespace
