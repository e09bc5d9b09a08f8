/*
 * Creates small pages, calls the page functions on them and compares the outcome with values
 * worked out by hand. Pages live in a global list that creation, locking, freeing and counting
 * share, so the fixture resets the graphics state after each test and tests may leave pages
 * behind. A page pointer is dead once FreePage accepts it; a handle needed later is copied
 * beforehand and checked with IsPageInvalid.
 */
#include <gtest/gtest.h>

#include "gfx_support.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/kernels.h"
#include "graphics/page.h"
#include "graphics/page_frame.h"

namespace {

class PageTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early. Exact counts, such as CountPages() being 1
  // below, rely on the previous test's pages being gone.
  void TearDown() override { gfxtest::ResetGraphicsState(); }
};

TEST_F(PageTest, StrideAndHeaderFollowDepthAndWidth) {
  struct Case {
    // A row is width times 1 or 3 bytes, rounded up to a multiple of 4: 5 pixels at 24 bits are 15
    // bytes, stored as 16.
    int width, is8bit, stride;
  } cases[] = {{1, 1, 4}, {1, 0, 4}, {4, 1, 4}, {5, 1, 8}, {5, 0, 16}, {4, 0, 12}, {3, 0, 12}, {640, 0, 1920}};
  for (const Case& c : cases) {
    Page* p = CreatePage(c.width, 3, c.is8bit, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->stride, c.stride) << c.width << " " << c.is8bit;
    EXPECT_EQ(p->bitmapInfo->header.biBitCount, c.is8bit ? 8 : 24);
    // A negative height in a bitmap header means that the top row comes first in memory.
    EXPECT_EQ(p->bitmapInfo->header.biHeight, -3);
    EXPECT_EQ(p->bitmapInfo->header.biClrUsed, c.is8bit ? 256u : 0u);
    EXPECT_EQ(p->palette != nullptr, c.is8bit == 1);
    // Counts up to the stride, not the width, so padding bytes must be zero as well.
    for (int i = 0; i < p->stride * p->height; ++i) ASSERT_EQ(p->bits[i], 0);
  }
}

TEST_F(PageTest, NegativeHeightIsTakenAbsoluteAndSizesAreCapped) {
  Page* p = CreatePage24(2, -7, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->height, 7);
  EXPECT_EQ(CreatePage24(0, 5, 0), nullptr);
  EXPECT_EQ(CreatePage24(kMaxPageSide + 1, 1, 0), nullptr);
  // INT32_MIN has no positive counterpart in an int, so it has to be refused instead of negated.
  EXPECT_EQ(CreatePage8(1, INT32_MIN, 0), nullptr);
  EXPECT_EQ(CreatePage24(kMaxPageSide, kMaxPageSide, 0), nullptr);  // over the byte cap
}

TEST_F(PageTest, PalettesOfTheCreationVariants) {
  Page* grey = CreateClearPage8(2, 2, 0);
  // CreatePage with is8bit set leaves the palette zero, while the two Page8 functions fill in a
  // grey ramp where entry i is (i, i, i).
  Page* plain = CreatePage(2, 2, 1, 0);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(grey->palette[i].blue, i);
    EXPECT_EQ(grey->palette[i].green, i);
    EXPECT_EQ(grey->palette[i].red, i);
    EXPECT_EQ(grey->palette[i].reserved, 0);
    EXPECT_EQ(plain->palette[i].red, 0);
  }
  EXPECT_EQ(CreatePage8(2, 2, 0)->palette[200].green, 200);
}

TEST_F(PageTest, HandlesAreSequentialValidatedAndNeverReused) {
  Page* a = CreatePage24(1, 1, 0);
  Page* b = CreatePage24(1, 1, 0);
  EXPECT_EQ(b->handle, a->handle + 1);
  EXPECT_GE(a->handle, kFirstPageHandle);
  EXPECT_EQ(IsPageInvalid(a->handle), 0);
  EXPECT_EQ(PageFromHandle(b->handle), b);
  const uint32_t old = a->handle;
  EXPECT_EQ(FreePage(a, 0), 0);
  EXPECT_EQ(IsPageInvalid(old), 1);
  Page* c = CreatePage24(1, 1, 0);
  // The freed number is not handed out again, so a stale handle cannot come to mean a newer page.
  EXPECT_GT(c->handle, b->handle);
  for (uint32_t v : {0u, 1u, 12345u, c->handle + 1, 0xFFFFFFFFu}) EXPECT_EQ(IsPageInvalid(v), 1) << v;
}

TEST_F(PageTest, LockingFreeingAndTheList) {
  Page* locked = CreatePage24(1, 1, 1);
  Page* loose = CreatePage8(1, 1, 0);
  EXPECT_EQ(GetPageListHead(), loose);  // new pages go to the head
  EXPECT_EQ(FreePage(nullptr, 0), 0);
  // With 0 as second argument a locked page is refused: the result is 1 and the page stays valid.
  // Passing 1, as at the end of this test, frees it despite the lock.
  EXPECT_EQ(FreePage(locked, 0), 1);
  EXPECT_EQ(IsPageInvalid(locked->handle), 0);
  const uint32_t looseHandle = loose->handle;
  FreeUnlockedPages();
  EXPECT_EQ(IsPageInvalid(looseHandle), 1);
  EXPECT_EQ(CountPages(), 1);

  Page* later = CreatePage24(1, 1, 0);
  // Locks the pages that exist now, so the next FreeUnlockedPages has to spare the page made just
  // above.
  LockAllPages();
  FreeUnlockedPages();
  EXPECT_EQ(IsPageInvalid(later->handle), 0);
  const uint32_t lockedHandle = locked->handle;
  EXPECT_EQ(FreePage(locked, 1), 0);
  EXPECT_EQ(IsPageInvalid(lockedHandle), 1);
}

TEST_F(PageTest, FreeingAPageLeavesItsOwnedAlphaPageAlive) {
  Page* page = CreatePage24(4, 4, 0);
  Page* alpha = CreateClearPage8(4, 4, 0);
  page->alphaPage = alpha;
  // Even with this flag set, FreePage leaves the alpha page to the caller, who must free it
  // separately.
  page->ownsAlpha = 1;
  FreePage(page, 0);
  EXPECT_EQ(IsPageInvalid(alpha->handle), 0);
  // The other way round: a page whose alpha page is freed no longer points at it.
  Page* other = CreatePage24(4, 4, 0);
  other->alphaPage = alpha;
  FreePage(alpha, 0);
  EXPECT_EQ(other->alphaPage, nullptr);
}

// The lambdas below capture nothing, so what they share with the test lives at namespace scope.
Page* gFront = nullptr;
int gDetached = 0;

TEST_F(PageTest, FreeAllPagesDetachesTheFrontbufferFirst) {
  gFront = CreatePage24(1, 1, 1);
  SetFrontbufferAccess([]() { return gFront; }, [](Page* p) {
    // Adds 1 when the setter receives null, so gDetached counts detachments and not other changes.
    gDetached += p == nullptr;
    gFront = p;
  });
  CreatePage8(1, 1, 0);
  FreeAllPages();
  EXPECT_EQ(gDetached, 1);
  // The front page was created locked, so FreeAllPages does not stop at locks.
  EXPECT_EQ(CountPages(), 0);
  SetFrontbufferAccess(nullptr, nullptr);
}

TEST_F(PageTest, ClipRect) {
  Page* p = CreatePage24(15, 10, 0);
  // The result is 0 when something stays visible, otherwise 1 with the rectangle zeroed. On 15
  // pixels, x -10 with width 30 reaches up to 20 and is cut to 0..15; x -5 with width 5 ends
  // exactly at 0 and is empty.
  struct Case {
    PageRect in, out;
    int result;
  } cases[] = {
      {{-10, 0, 30, 5}, {0, 0, 15, 5}, 0},  {{20, 0, 5, 5}, {0, 0, 0, 0}, 1},   {{3, -4, 2, 6}, {3, 0, 2, 2}, 0},
      {{14, 9, 9, 9}, {14, 9, 1, 1}, 0},    {{0, 0, 0, 5}, {0, 0, 0, 0}, 1},    {{-5, 0, 5, 5}, {0, 0, 0, 0}, 1},
      {{0, 0, INT32_MAX, INT32_MAX}, {0, 0, 15, 10}, 0},
  };
  for (const Case& c : cases) {
    PageRect r = c.in;
    EXPECT_EQ(ClipRect(p, &r), c.result);
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.w, c.out.w);
    EXPECT_EQ(r.h, c.out.h);
  }
}

TEST_F(PageTest, ClipRectPair) {
  Page* src = CreatePage24(20, 10, 0);
  Page* dst = CreatePage24(12, 8, 0);
  // One size, the source's, serves both rectangles. Source (-3, -2) with 10x6 loses 3 columns and
  // 2 rows, which leaves 7x4 and moves the destination to (3, 2). The INT32_MIN case needs a shift
  // that does not fit in an int.
  struct Case {
    PageRect s, d, so, dout;
    int result;
  } cases[] = {
      // destination x of -5: source moves right by 5 and both shrink by 5; d's size is ignored
      {{0, 0, 10, 4}, {-5, 0, 999, 999}, {5, 0, 5, 4}, {0, 0, 5, 4}, 0},
      {{-3, -2, 10, 6}, {0, 0, 0, 0}, {0, 0, 7, 4}, {3, 2, 7, 4}, 0},
      {{15, 0, 10, 10}, {0, 0, 0, 0}, {15, 0, 5, 8}, {0, 0, 5, 8}, 0},
      {{0, 0, 20, 10}, {8, 6, 1, 1}, {0, 0, 4, 2}, {8, 6, 4, 2}, 0},
      {{0, 0, 5, 5}, {12, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
      {{25, 0, 5, 5}, {0, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
      {{INT32_MIN, 0, 5, 5}, {INT32_MAX, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    PageRect s = c.s, d = c.d;
    EXPECT_EQ(ClipRectPair(src, &s, dst, &d), c.result);
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.w, s.h}), (std::vector<int>{c.so.x, c.so.y, c.so.w, c.so.h}));
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.w, d.h}), (std::vector<int>{c.dout.x, c.dout.y, c.dout.w, c.dout.h}));
  }
}

TEST_F(PageTest, FrameViewShowsThePageThroughItsPalette) {
  Page* p8 = CreateClearPage8(5, 3, 0);
  // One channel rises, one falls and one is constant, so a swapped channel or a wrong index shows
  // up.
  for (int i = 0; i < 256; ++i) p8->palette[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  // Fills 24 bytes, 3 rows of stride 8, with differing values; a view that took padding for pixels
  // would not match.
  for (int i = 0; i < p8->stride * 3; ++i) p8->bits[i] = static_cast<uint8_t>(i * 37);
  Page* p24 = CreateClearPage24(5, 3, 0);
  const PageRect r{0, 0, 5, 3};
  CopyPageRect(p8, &r, p24, &r);
  std::vector<uint8_t> shown8, shown24;
  plat::FrameToBgr(PageFrameView(p8), shown8);
  plat::FrameToBgr(PageFrameView(p24), shown24);
  EXPECT_EQ(shown8, gfxtest::PagePixels(p24));
  EXPECT_EQ(shown24, gfxtest::PagePixels(p24));
}

}  // namespace
