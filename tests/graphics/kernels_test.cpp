/*
 * Checks the pixel kernels against plain integer formulas, at each instruction set level from the
 * lowest to the best one available. Row kernels are run over all pairs of input bytes, and often
 * over all transparencies, so rounding is compared exactly. Rectangle kernels are run on small
 * random pages, where a duplicate taken beforehand supplies the expected pixels inside the
 * rectangle and proves those outside untouched. The forced level is global state: a test sets it
 * before calling kernels, and the fixture restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx_support.h"
#include "graphics/dirty.h"
#include "graphics/kernels.h"
#include "graphics/kernels_isa.h"

// A comparison cheap enough for loops over millions of bytes.
#define FAST_EQ(a, b)                                    \
  if (static_cast<int>(a) == static_cast<int>(b)) {      \
  } else                                                 \
    FAIL() << #a << " = " << static_cast<int>(a) << ", expected " << static_cast<int>(b) << " "

namespace {

// The formulas, one line each.
int Blend(int t, int a, int b) { return ((t + 1) * a + (256 - t) * b) >> 8; }
// Each product is shifted before the sum, as with two lookup tables, so both remainders are lost
// and the result can be 1 below Blend. For t = 127 and both bytes 3, Blend gives 771 >> 8 = 3,
// while this gives 1 + 1 = 2.
int Table(int t, int a, int b) { return ((a * (t + 1)) >> 8) + ((b * (256 - t)) >> 8); }
// The weight w is alpha + transparency + 1. From 255 up the destination stays, up to 2 the source
// replaces it, and between them the weights add up to 257: w = 128, d = 200, s = 100 gives 38500
// >> 8 = 150. The largest sum, 255 * 257, still shifts down to 255.
int Alpha(int w, int d, int s) { return w >= 255 ? d : w <= 2 ? s : (d * w + s * (257 - w)) >> 8; }
// The sum saturates: k = 255, d = 200, s = 100 gives 200 + 99, held at 255. Even k = 255 adds
// slightly less than the source, as a byte of 255 counts for 254.
int Add(int k, int d, int s) { return std::min(255, d + ((s * k) >> 8)); }
// The + 1 makes 255 neutral: s = 255 returns d unchanged, and s = 0 returns 0.
int Mul(int d, int s) { return ((s + 1) * d) >> 8; }
// Multiplies the inverted bytes, so the ends swap roles: s = 0 returns d unchanged and s = 255
// returns 255.
int RevMul(int d, int s) { return 255 - (((255 - d) * (256 - s)) >> 8); }

// Relies on the KernelIsa values being consecutive from 0 and ordered, so that every level up to
// the best can run on this machine.
std::vector<KernelIsa> Levels() {
  std::vector<KernelIsa> v;
  for (int i = 0; i <= static_cast<int>(BestKernelIsa()); ++i) v.push_back(static_cast<KernelIsa>(i));
  return v;
}

class KernelTest : public ::testing::Test {
 protected:
  // FAST_EQ leaves a test at the first mismatch, so the level is restored here and not at the end
  // of each test.
  void TearDown() override {
    ForceKernelIsa(BestKernelIsa());
    gfxtest::ResetGraphicsState();
  }
};

// Byte i of these rows holds the pair (i >> 8, i & 255): every pair once.
struct Pairs {
  std::vector<uint8_t> hi, lo;
  // The default of 65538 bytes is 21846 whole pixels. The two extra bytes wrap round to the pairs
  // (0, 0) and (0, 1).
  explicit Pairs(size_t n = 65536 + 2) : hi(n), lo(n) {
    for (size_t i = 0; i < n; ++i) {
      hi[i] = static_cast<uint8_t>((i >> 8) & 255);
      lo[i] = static_cast<uint8_t>(i & 255);
    }
  }
};

TEST_F(KernelTest, ByteRowKernelsMatchTheirFormulasForEveryTriple) {
  const Pairs p;
  std::vector<uint8_t> out(p.hi.size());
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    SCOPED_TRACE(static_cast<int>(isa));
    for (int t = 0; t < 256; ++t) {
      // 256 transparencies times 65536 pairs cover all 16777216 inputs of the formula.
      BlendRow8(out.data(), p.hi.data(), p.lo.data(), 65536, t);
      for (size_t i = 0; i < 65536; ++i) FAST_EQ(out[i], Blend(t, p.hi[i], p.lo[i])) << "BlendRow8 t=" << t;
      // 24-bit rows: 21846 pixels = 65538 bytes, also at an odd start.
      std::fill(out.begin(), out.end(), 0);
      // The row starts at an odd address, and its 65535 bytes end at index 65535. The output was
      // cleared first, since BlendRow8 left the same expected values there.
      BlendRow24(out.data() + 1, p.hi.data() + 1, p.lo.data() + 1, 21845, t);
      for (size_t i = 1; i < 65536; ++i) FAST_EQ(out[i], Blend(t, p.hi[i], p.lo[i])) << "BlendRow24 t=" << t;
      // As t runs from 0 to 255, k takes each level once, in falling order.
      const int k = 255 - t;
      // AddRow, MulRow8 and RevMulRow8 work in place, so the output first receives the destination
      // bytes.
      out = p.hi;
      AddRow(out.data(), p.lo.data(), 65536, k);
      for (size_t i = 0; i < 65536; ++i) FAST_EQ(out[i], Add(k, p.hi[i], p.lo[i])) << "AddRow k=" << k;
    }
    out = p.hi;
    MulRow8(out.data(), p.lo.data(), 65536);
    for (size_t i = 0; i < 65536; ++i) FAST_EQ(out[i], Mul(p.hi[i], p.lo[i]));
    out = p.hi;
    RevMulRow8(out.data(), p.lo.data(), 65536);
    for (size_t i = 0; i < 65536; ++i) FAST_EQ(out[i], RevMul(p.hi[i], p.lo[i]));
  }
}

// At the ends Blend returns one row unchanged: t = 0 gives (a + 256 * b) >> 8 = b, and t = 255
// gives (256 * a + b) >> 8 = a. The INT32 limits would overflow or wrap in t + 1 or 256 - t if a
// kernel computed them before clamping.
TEST_F(KernelTest, TransparenciesOutsideTheRangeActAsItsEnds) {
  const std::vector<uint8_t> a = gfxtest::RandomBytes(300, 1), b = gfxtest::RandomBytes(300, 2);
  const std::vector<uint8_t> alpha = gfxtest::RandomBytes(100, 3);
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    for (auto [outside, end] : {std::pair{-5, 0}, std::pair{INT32_MIN, 0}, std::pair{300, 255}, std::pair{INT32_MAX, 255}}) {
      std::vector<uint8_t> x(300), y(300);
      BlendRow24(x.data(), a.data(), b.data(), 100, outside);
      BlendRow24(y.data(), a.data(), b.data(), 100, end);
      EXPECT_EQ(x, y) << outside;
      // The alpha kernel blends into its first row, so both runs need the same starting bytes.
      x = a, y = a;
      BlendRowAlpha24(x.data(), b.data(), 100, alpha.data(), outside);
      BlendRowAlpha24(y.data(), b.data(), 100, alpha.data(), end);
      EXPECT_EQ(x, y) << outside;
    }
  }
}

TEST_F(KernelTest, PaletteBlendUsesTheTableFormThroughAColourPalette) {
  RgbQuad pal[256];
  // The three colour bytes follow different ramps, so a kernel that swaps channels fails the
  // comparison.
  for (int i = 0; i < 256; ++i)
    pal[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 7) & 255), 9};
  std::vector<uint8_t> dst(3 * 65536), out(3 * 65536), idx(65536);
  for (int i = 0; i < 65536; ++i) {
    // The index is the low byte of i and the destination the high byte, which pairs every palette
    // entry with every destination value.
    idx[i] = static_cast<uint8_t>(i & 255);
    dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = static_cast<uint8_t>(i >> 8);
  }
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    for (int t = 0; t < 256; ++t) {
      BlendRowPal(out.data(), dst.data(), idx.data(), pal, 65536, t);
      for (int i = 0; i < 65536; ++i) {
        const RgbQuad& c = pal[idx[i]];
        // All three destination channels hold the same byte, so dst[3 * i] serves for each of
        // them.
        FAST_EQ(out[3 * i], Table(t, dst[3 * i], c.blue)) << "isa " << static_cast<int>(isa);
        FAST_EQ(out[3 * i + 1], Table(t, dst[3 * i], c.green));
        FAST_EQ(out[3 * i + 2], Table(t, dst[3 * i], c.red));
      }
    }
  }
  // The two forms differ where the remainders add up: t = 1, both bytes 1.
  uint8_t one[3] = {1, 1, 1}, res[3];
  // Here (2 * 1 + 255 * 1) >> 8 = 257 >> 8 = 1.
  BlendRow24(res, one, one, 1, 1);
  EXPECT_EQ(res[0], 1);
  RgbQuad ones[256] = {};
  ones[0] = RgbQuad{1, 1, 1, 0};
  // A row of one index, pointing at the only palette entry that is not black.
  uint8_t zero = 0;
  // The same inputs give (2 >> 8) + (255 >> 8) = 0.
  BlendRowPal(res, one, &zero, ones, 1, 1);
  EXPECT_EQ(res[0], 0);
}

// Short rows and the last pixels of a row, whatever their count, give the rule's bytes
// and leave every byte past the row alone.
TEST_F(KernelTest, RowTailsOfEveryLengthFollowTheRules) {
  uint32_t seed = 5;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    // Lengths 1 to 70 exercise short rows as well as long ones with different remainders. The 8
    // bytes after each row are guards that must keep their values.
    for (size_t n = 1; n <= 70; ++n) {
      std::vector<uint8_t> d(3 * n + 8), s(3 * n + 8), a(n + 8), out;
      for (auto& v : d) v = next();
      for (auto& v : s) v = next();
      // About a third of the alphas are forced to 0, mixing fully opaque pixels with random ones
      // inside a row.
      for (auto& v : a) v = next() % 3 == 0 ? 0 : next();
      // With t up to 39 the weight can reach 255 + 39 + 1 = 295, which no longer fits a byte, so a
      // kernel that wraps would be caught.
      const int t = next() % 40;
      out = d;
      BlendRowAlpha24(out.data(), s.data(), n, a.data(), t);
      for (size_t i = 0; i < 3 * n; ++i) ASSERT_EQ(out[i], Alpha(a[i / 3] + t + 1, d[i], s[i])) << n << " isa " << int(isa);
      for (size_t i = 3 * n; i < out.size(); ++i) ASSERT_EQ(out[i], d[i]);
      out = d;
      // Output and first input are the same row here, so the kernel must not read a byte it has
      // already overwritten.
      BlendRow8(out.data(), out.data(), s.data(), n, t);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], Blend(t, d[i], s[i])) << n;
      for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], d[i]);
      out = d;
      AddRow(out.data(), s.data(), n, 255 - t);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], Add(255 - t, d[i], s[i])) << n;
      for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], d[i]);
    }
  }
}

TEST_F(KernelTest, AlphaRowMatchesItsRuleForEveryTriple) {
  // 3 * 21846 = 65538 bytes hold every destination and source pair, in whole pixels.
  const Pairs p(3 * 21846);
  const size_t n = 21846;
  std::vector<uint8_t> out(3 * n), alpha(n);
  auto check = [&](int a, int t, const char* what) {
    std::fill(alpha.begin(), alpha.end(), static_cast<uint8_t>(a));
    out = p.hi;
    BlendRowAlpha24(out.data(), p.lo.data(), n, alpha.data(), t);
    // The rule depends only on the sum of alpha and t, so varying one while the other is 0 covers
    // all weights.
    const int w = a + t + 1;
    for (size_t i = 0; i < 3 * n; ++i) FAST_EQ(out[i], Alpha(w, p.hi[i], p.lo[i])) << what << " a=" << a << " t=" << t;
  };
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    SCOPED_TRACE(static_cast<int>(isa));
    // Alpha 0 to 254 gives the weights 1 to 255, and so does t in the second call. Alpha 255
    // follows on its own with weight 256, while t = 255 is tested apart as the case that skips the
    // row.
    for (int v = 0; v < 255; ++v) {
      check(v, 0, "alpha");
      check(0, v, "transparency");
    }
    check(255, 0, "alpha");
    // Mixed alphas within one vector, against the rule pixel by pixel.
    const std::vector<uint8_t> d = gfxtest::RandomBytes(3 * 1000, 1), s = gfxtest::RandomBytes(3 * 1000, 2);
    const std::vector<uint8_t> a = gfxtest::RandomBytes(1000, 3);
    // The values sit at the limits of the rule: for alpha 0, t = 1 gives weight 2 and copies the
    // source, t = 2 gives 3 and blends, t = 253 gives 254 and still blends, t = 254 gives 255 and
    // keeps the destination.
    for (int t : {0, 1, 2, 3, 100, 253, 254}) {
      std::vector<uint8_t> o = d;
      BlendRowAlpha24(o.data(), s.data(), 1000, a.data(), t);
      for (size_t i = 0; i < 3000; ++i) FAST_EQ(o[i], Alpha(a[i / 3] + t + 1, d[i], s[i])) << t;
    }
  }
  // t of 255 or more leaves the row alone.
  std::vector<uint8_t> o = p.hi;
  std::fill(alpha.begin(), alpha.end(), 0);
  BlendRowAlpha24(o.data(), p.lo.data(), n, alpha.data(), 255);
  EXPECT_EQ(o, p.hi);
}

TEST_F(KernelTest, PaletteAlphaAndColourMaskRows) {
  RgbQuad pal[256];
  for (int i = 0; i < 256; ++i) pal[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0xA5), static_cast<uint8_t>(255 - i), 0};
  std::vector<uint8_t> idx(65536), d(3 * 65536), a(65536), o;
  for (int i = 0; i < 65536; ++i) {
    idx[i] = static_cast<uint8_t>(i & 255);
    d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = static_cast<uint8_t>(i >> 8);
  }
  for (int av = 0; av < 256; ++av) {
    std::fill(a.begin(), a.end(), static_cast<uint8_t>(av));
    for (KernelIsa isa : Levels()) {
      ForceKernelIsa(isa);
      o = d;
      BlendRowPalAlpha(o.data(), idx.data(), pal, 65536, a.data(), 0);
      for (int i = 0; i < 65536; ++i) {
        const RgbQuad& c = pal[idx[i]];
        // With t = 0 the weight is the alpha plus 1. The destination byte is the same in all three
        // channels.
        FAST_EQ(o[3 * i], Alpha(av + 1, d[3 * i], c.blue)) << "isa " << static_cast<int>(isa);
        FAST_EQ(o[3 * i + 1], Alpha(av + 1, d[3 * i], c.green));
        FAST_EQ(o[3 * i + 2], Alpha(av + 1, d[3 * i], c.red));
      }
    }
    // Mask rows: mask m gives w = m + 1 against a colour, over every (d, colour byte).
    for (int cv = 0; cv < 256; cv += 1) {
      // Bits 16 to 23 go to the first byte of a pixel and the low byte to the third. For cv = 10
      // the three bytes are 10, 245 and 54. These mask rows run outside the level loop, so they
      // use the level it set last, which is the best one.
      const uint32_t colour = static_cast<uint32_t>(cv) << 16 | static_cast<uint32_t>(255 - cv) << 8 | (cv ^ 0x3C);
      std::vector<uint8_t> row(3 * 256), m(256, static_cast<uint8_t>(av));
      for (int x = 0; x < 256; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<uint8_t>(x);
      BlendRowColorMask(row.data(), m.data(), 256, colour);
      for (int x = 0; x < 256; ++x) {
        FAST_EQ(row[3 * x], Alpha(av + 1, x, cv));
        FAST_EQ(row[3 * x + 1], Alpha(av + 1, x, 255 - cv));
        FAST_EQ(row[3 * x + 2], Alpha(av + 1, x, cv ^ 0x3C));
      }
    }
  }
}

// Pages filled with a pattern, and the reference pixel of a page.
Page* Patterned(int w, int h, int is8bit, uint32_t seed) {
  Page* p = CreatePage(w, h, is8bit, 0);
  // The random bytes fill whole strides, padding included. The same size and seed give the same
  // page again.
  const std::vector<uint8_t> bytes = gfxtest::RandomBytes(static_cast<size_t>(p->stride) * h, seed);
  std::memcpy(p->bits, bytes.data(), bytes.size());
  if (is8bit)
    for (int i = 0; i < 256; ++i)
      p->palette[i] = RgbQuad{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i ^ 0x5A), 0};
  return p;
}

// Address of a pixel's first byte, for pages of 1 or 3 bytes per pixel.
const uint8_t* Px(const Page* p, int x, int y) { return PageRow(p, y) + x * (p->is8bit ? 1 : 3); }

TEST_F(KernelTest, RectangleKernelsForWidthsOneToSeventeen) {
  for (KernelIsa isa : Levels()) {
    ForceKernelIsa(isa);
    // Widths from 1 to 17 include a lone pixel and one more than 16, so short rows and leftovers
    // both occur.
    for (int w = 1; w <= 17; ++w) {
      SCOPED_TRACE(w);
      Page* s24 = Patterned(20, 6, 0, 10 + w);
      Page* s8 = Patterned(20, 6, 1, 20 + w);
      s24->alphaPage = Patterned(20, 6, 1, 30 + w);
      // Both sources share one alpha page, which is why the checks below read it from s24 for
      // either depth.
      s8->alphaPage = s24->alphaPage;
      const PageRect s{2, 1, w, 4};
      // The two rectangles start at different x and y, so swapped offsets show up. At width 17
      // they still fit: the source ends at column 18 of 20, the destination at column 17 of 19.
      const PageRect d{1, 2, w, 4};
      struct Op {
        const char* name;
        const Page* src;
        int depth;  // destination depth flag
      };
      for (int t : {0, 77, 255}) {
        Page* d24 = Patterned(19, 7, 0, 40 + w);
        Page* d8 = Patterned(19, 7, 1, 50 + w);
        Page* before24 = DuplicatePage(d24, 0);
        Page* before8 = DuplicatePage(d8, 0);
        // Visits every destination pixel and hands over its matching source position: x = 3 maps
        // to 3 - 1 + 2 = 4. The callback returns void because FAIL contains a return, so a
        // mismatch ends that one call and the loops go on.
        auto each = [&](auto fn) {
          for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 19; ++x) {
              const bool in = x >= d.x && x < d.x + w && y >= d.y && y < d.y + 4;
              fn(x, y, in, in ? x - d.x + s.x : 0, in ? y - d.y + s.y : 0);
            }
        };
        // BlendCopy 24 -> 24, 8 -> 24, 8 -> 8
        BlendCopy(s24, &s, d24, &d, t);
        each([&](int x, int y, bool in, int sx, int sy) {
          for (int c = 0; c < 3; ++c)
            FAST_EQ(Px(d24, x, y)[c], in ? Blend(t, Px(before24, x, y)[c], Px(s24, sx, sy)[c]) : Px(before24, x, y)[c]);
        });
        // Each operation starts from the saved pixels, otherwise the expected values would have to
        // include the blend before it.
        std::memcpy(d24->bits, before24->bits, d24->stride * 7);
        BlendCopy(s8, &s, d24, &d, t);
        each([&](int x, int y, bool in, int sx, int sy) {
          // The palette source is blended with the Table form, not with Blend.
          const RgbQuad& q = s8->palette[*Px(s8, sx, sy)];
          const int sc[3] = {q.blue, q.green, q.red};
          for (int c = 0; c < 3; ++c)
            FAST_EQ(Px(d24, x, y)[c], in ? Table(t, Px(before24, x, y)[c], sc[c]) : Px(before24, x, y)[c]);
        });
        // Between two 8-bit pages the indices themselves are blended, and no palette is looked up.
        BlendCopy(s8, &s, d8, &d, t);
        each([&](int x, int y, bool in, int sx, int sy) {
          FAST_EQ(*Px(d8, x, y), in ? Blend(t, *Px(before8, x, y), *Px(s8, sx, sy)) : *Px(before8, x, y));
        });
        std::memcpy(d8->bits, before8->bits, d8->stride * 7);
        BlendCopy(s24, &s, d8, &d, t);  // 24 -> 8 does nothing
        EXPECT_EQ(gfxtest::PagePixels(d8), gfxtest::PagePixels(before8));

        // AlphaBlendCopy from both depths, with the destination's alpha page multiplied.
        for (const Page* src : {static_cast<const Page*>(s24), static_cast<const Page*>(s8)}) {
          std::memcpy(d24->bits, before24->bits, d24->stride * 7);
          d24->alphaPage = Patterned(19, 7, 1, 60 + w);
          Page* alphaBefore = DuplicatePage(d24->alphaPage, 0);
          AlphaBlendCopy(src, &s, d24, &d, t);
          each([&](int x, int y, bool in, int sx, int sy) {
            const int a = *Px(s24->alphaPage, sx, sy);
            int sc[3];
            if (src->is8bit) {
              const RgbQuad& q = src->palette[*Px(src, sx, sy)];
              sc[0] = q.blue, sc[1] = q.green, sc[2] = q.red;
            } else {
              for (int c = 0; c < 3; ++c) sc[c] = Px(src, sx, sy)[c];
            }
            for (int c = 0; c < 3; ++c) {
              const int old = Px(before24, x, y)[c];
              // At t = 255 the colours stay as they were even where the source alpha is low.
              FAST_EQ(Px(d24, x, y)[c], in && t < 255 ? Alpha(a + t + 1, old, sc[c]) : old);
            }
            const int da = *Px(alphaBefore, x, y);
            // The destination's alpha is multiplied by the source alpha alone, and this happens at
            // t = 255 as well, when no colour changes.
            FAST_EQ(*Px(d24->alphaPage, x, y), in ? Mul(da, a) : da);
          });
          // Detached so that the AddCopy24 check below runs on a page without alpha. The alpha
          // page itself is freed with all the others.
          d24->alphaPage = nullptr;
        }

        // AddCopy24 with level t
        std::memcpy(d24->bits, before24->bits, d24->stride * 7);
        // The level is inverse: t = 0 adds with k = 255, and t = 255 adds nothing.
        AddCopy24(s24, &s, d24, &d, t);
        each([&](int x, int y, bool in, int sx, int sy) {
          for (int c = 0; c < 3; ++c)
            FAST_EQ(Px(d24, x, y)[c], in ? Add(255 - t, Px(before24, x, y)[c], Px(s24, sx, sy)[c]) : Px(before24, x, y)[c]);
        });
      }
      // Copies: 24 -> 24, 8 -> 8, 8 -> 24 through the palette; 24 -> 8 nothing.
      Page* d24 = Patterned(19, 7, 0, 70 + w);
      Page* d8 = Patterned(19, 7, 1, 80 + w);
      Page* before24 = DuplicatePage(d24, 0);
      Page* before8 = DuplicatePage(d8, 0);
      CopyPageRect(s8, &s, d24, &d);
      CopyPageRect(s8, &s, d8, &d);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x) {
          const bool in = x >= d.x && x < d.x + w && y >= d.y && y < d.y + 4;
          const int sx = in ? x - d.x + s.x : 0, sy = in ? y - d.y + s.y : 0;
          const RgbQuad q = in ? s8->palette[*Px(s8, sx, sy)] : RgbQuad{};
          FAST_EQ(Px(d24, x, y)[0], in ? q.blue : Px(before24, x, y)[0]);
          FAST_EQ(Px(d24, x, y)[1], in ? q.green : Px(before24, x, y)[1]);
          FAST_EQ(Px(d24, x, y)[2], in ? q.red : Px(before24, x, y)[2]);
          FAST_EQ(*Px(d8, x, y), in ? *Px(s8, sx, sy) : *Px(before8, x, y));
        }
      CopyPageRect(s24, &s, d8, &d);
      CopyPageRect(s24, &s, d24, &d);
      for (int y = 0; y < 4; ++y) FAST_EQ(std::memcmp(Px(d24, d.x, d.y + y), Px(s24, s.x, s.y + y), 3 * w), 0);
      // Every width at every level makes a new set of pages, so they are freed here instead of
      // piling up until TearDown.
      FreeAllPages();
    }
  }
}

TEST_F(KernelTest, OverlappingCopiesAndSwapsOnOnePage) {
  // All six offsets leave the 7 x 5 target overlapping its source, so a copy that runs in the
  // wrong direction reads pixels it has already replaced. The offset (2, 3) also reaches the last
  // row of the page, 4 + 3 + 5 = 12.
  struct Dir {
    int dx, dy;
  } dirs[] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}, {2, 3}, {-3, -2}};
  for (int is8 : {0, 1})
    for (const Dir& dir : dirs) {
      Page* p = Patterned(16, 12, is8, 99);
      Page* before = DuplicatePage(p, 0);
      const PageRect s{4, 4, 7, 5};
      const PageRect d{4 + dir.dx, 4 + dir.dy, 7, 5};
      CopyPageRect(p, &s, p, &d);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
          const bool in = x >= d.x && x < d.x + 7 && y >= d.y && y < d.y + 5;
          // The expected pixel comes from the duplicate, which the overlapping copy cannot have
          // changed.
          const uint8_t* want = in ? Px(before, x - dir.dx, y - dir.dy) : Px(before, x, y);
          FAST_EQ(std::memcmp(Px(p, x, y), want, is8 ? 1 : 3), 0) << dir.dx << "," << dir.dy;
        }
      // Whole rows moved up or down on one page.
      if (dir.dx == 0) {
        Page* full = Patterned(16, 12, is8, 98);
        Page* fullBefore = DuplicatePage(full, 0);
        const PageRect fs{0, 3, 16, 6}, fd{0, 3 + dir.dy, 16, 6};
        CopyPageRect(full, &fs, full, &fd);
        for (int y = 0; y < 12; ++y) {
          const bool in = y >= fd.y && y < fd.y + 6;
          ASSERT_EQ(std::memcmp(PageRow(full, y), PageRow(fullBefore, in ? y - dir.dy : y), is8 ? 16 : 48), 0) << y;
        }
      }
      // Swapping two separate rectangles of one page exchanges them.
      Page* q = Patterned(16, 12, is8, 7);
      Page* qb = DuplicatePage(q, 0);
      const PageRect a{0, 0, 5, 4}, b{8, 6, 5, 4};
      SwapPageRect(q, &a, q, &b);
      // Both rectangles are checked, since a plain copy would get one of them right.
      for (int y = 0; y < 4; ++y) {
        FAST_EQ(std::memcmp(Px(q, 0, y), Px(qb, 8, 6 + y), is8 ? 5 : 15), 0);
        FAST_EQ(std::memcmp(Px(q, 8, 6 + y), Px(qb, 0, y), is8 ? 5 : 15), 0);
      }
      FreeAllPages();
    }
}

TEST_F(KernelTest, FillsClipMarkDirtyAndBlendFills) {
  Page* p24 = CreateClearPage24(250, 120, 0);
  Page* p8 = CreateClearPage8(10, 10, 0);
  DirtyCellMap* m = CreateDirtyMapAtHead(p24);
  PageRect r{-5, 110, 300, 50};
  FillPageRect(p24, &r, 0x00112233);
  // The fill clips the caller's rectangle in place: 5 columns are cut on the left, the width ends
  // at 250, and 120 - 110 leaves 10 rows.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.w, 250);
  EXPECT_EQ(r.h, 10);
  for (int x = 0; x < 250; ++x) {
    FAST_EQ(Px(p24, x, 119)[0], 0x11);
    FAST_EQ(Px(p24, x, 119)[1], 0x22);
    FAST_EQ(Px(p24, x, 119)[2], 0x33);
  }
  // Row 109 lies just above the fill and must stay clear.
  EXPECT_EQ(Px(p24, 0, 109)[0], 0);
  // The fill marks the dirty map attached to the page. The first cell lies above row 110 and stays
  // 0.
  EXPECT_EQ(m->cells[1 * m->columns + 2], 1);
  EXPECT_EQ(m->cells[0], 0);
  PageRect r8{0, 0, 10, 10};
  FillPageRect(p8, &r8, 0xFFFFFF7B);  // only the low byte is the index
  EXPECT_EQ(*Px(p8, 9, 9), 0x7B);

  for (int k : {1, 2, 128, 256}) {
    // The blend works in place, so the background is laid again for each k.
    PageRect all{0, 0, 10, 10};
    FillPageRect(p8, &all, 200);
    BlendFillPageRect(p8, &all, 0x1234, k);
    // k weighs the existing index and 257 - k the whole value 0x1234, which is cut to a byte only
    // at the end. For k = 256 that is (51200 + 4660) >> 8 = 218; using only the low byte 0x34
    // would give 200.
    EXPECT_EQ(*Px(p8, 3, 3), ((k * 200 + (257 - k) * 0x1234) >> 8) & 255) << k;
    PageRect one{5, 119, 1, 1};
    FillPageRect(p24, &one, 0x00102030);
    BlendFillPageRect(p24, &one, 0x00F0E0D0, k);
    // At k = 1 the fill colour wins, (16 + 240 * 256) >> 8 = 240, and at k = 256 the old byte 16
    // stays.
    EXPECT_EQ(Px(p24, 5, 119)[0], (0x10 * k + 0xF0 * (257 - k)) >> 8);
    EXPECT_EQ(Px(p24, 5, 119)[2], (0x30 * k + 0xD0 * (257 - k)) >> 8);
  }
  // ResetGraphicsState does not call this, so the test drops its own map.
  FreeAllDirtyMaps();
}

TEST_F(KernelTest, MaskMultiplyAndTableKernels) {
  Page* mask = Patterned(9, 5, 1, 5);
  Page* dst = Patterned(9, 5, 0, 6);
  dst->alphaPage = Patterned(9, 5, 1, 8);
  Page* before = DuplicatePage(dst, 0);
  Page* alphaBefore = DuplicatePage(dst->alphaPage, 0);
  const PageRect s{1, 1, 7, 3}, d{0, 2, 7, 3};
  BlendColorThroughMask(mask, &s, dst, &d, 0x00C08040);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      // The mask rectangle starts at (1, 1) and the target at (0, 2), hence the different offsets.
      // A mask byte of 0 or 1 puts the colour in whole, and 254 or 255 keeps the pixel.
      const int m = *Px(mask, x + 1, y + 1);
      const int c[3] = {0xC0, 0x80, 0x40};
      for (int k = 0; k < 3; ++k) FAST_EQ(Px(dst, x, y + 2)[k], Alpha(m + 1, Px(before, x, y + 2)[k], c[k]));
      // The mask multiplies into the destination's alpha page as well.
      FAST_EQ(*Px(dst->alphaPage, x, y + 2), Mul(*Px(alphaBefore, x, y + 2), m));
    }

  Page* a = Patterned(6, 6, 1, 11);
  Page* b = Patterned(6, 6, 1, 12);
  Page* bb = DuplicatePage(b, 0);
  const PageRect r{0, 0, 6, 6};
  MulCopy8(a, &r, b, &r);
  // A sample along the diagonal is enough here, as the row kernels are tested for every pair
  // above.
  for (int i = 0; i < 6; ++i) FAST_EQ(*Px(b, i, i), Mul(*Px(bb, i, i), *Px(a, i, i)));
  // The second operation needs the original bytes, which the multiply has overwritten.
  std::memcpy(b->bits, bb->bits, b->stride * 6);
  RevMulCopy8(a, &r, b, &r);
  for (int i = 0; i < 6; ++i) FAST_EQ(*Px(b, i, i), RevMul(*Px(bb, i, i), *Px(a, i, i)));

  uint8_t table[256];
  // An inverting table changes every byte, so a pixel that was skipped cannot pass.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  Page* small = Patterned(3, 8, 1, 13);
  Page* big = Patterned(5, 4, 1, 14);
  Page* bigBefore = DuplicatePage(big, 0);
  MapTable8(small, big, table);  // only the common 3 x 4 area
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      FAST_EQ(*Px(big, x, y), x < 3 ? 255 - *Px(small, x, y) : *Px(bigBefore, x, y));
  // Returns a new unlocked page of the source's full size; (2, 7) is its last pixel.
  Page* mapped = MapAlphaTable(small, table);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(mapped->locked, 0);
  EXPECT_EQ(*Px(mapped, 2, 7), 255 - *Px(small, 2, 7));
}

}  // namespace
