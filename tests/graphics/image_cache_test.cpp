/*
 * Checks how picture names resolve to files, what the image cache keeps, and how difference
 * pictures are put together from their bases. Each test writes small fixtures into its own content
 * folder, loads them through the cache, and compares pages, counters and recorded message boxes.
 * Several tests delete a file after loading it, so that a later success can come only from the
 * cache. Loads come in two kinds: LoadImageCopy gives a page freed with FreePage, while
 * LoadImageShared gives one that must go back through ReleaseImageShared.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "gfx_support.h"
#include "graphics/image_cache.h"
#include "graphics/rcpic.h"
#include "picenc.h"

namespace {

// TearDown runs before the members are destroyed, so the graphics state is reset while the folder
// and the box recorder still exist.
class ImageCacheTest : public ::testing::Test {
 protected:
  // Some tests shrink the capacity, so every test starts again from 64 MiB.
  void SetUp() override { SetImageCacheCapacity(64u << 20); }
  void TearDown() override { gfxtest::ResetGraphicsState(); }
  gfxtest::ContentDir dir;
  gfxtest::BoxRecorder boxes;

  void WriteRgbPng(const std::string& name, int w, int h, uint32_t seed) {
    gfxtest::PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = PNG_COLOR_TYPE_RGB;
    s.samples = gfxtest::RandomBytes(static_cast<size_t>(w) * h * 3, seed);
    dir.Write(name, gfxtest::WritePng(s));
  }
  // Bytes are in B, G, R order, the order of page pixels, unlike the R, G, B samples of a PngSpec.
  std::vector<uint8_t> Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> v;
    for (int i = 0; i < w * h; ++i) v.insert(v.end(), {b, g, r});
    return v;
  }
};

TEST_F(ImageCacheTest, LookupOrderAndNames) {
  WriteRgbPng("ev01.png", 2, 2, 1);
  gfxtest::BmpSpec bmp;
  bmp.width = 3;
  bmp.pixels = gfxtest::RandomBytes(9, 2);
  dir.Write("ev01.bmp", gfxtest::WriteBmp(bmp));
  dir.Write("only.bmp", gfxtest::WriteBmp(bmp));
  const auto px = Solid(1, 1, 1, 2, 3);
  dir.Write("pic.rct", picenc::MakeRctFile(px.data(), 1, 1));
  const uint8_t idx = 0;
  dir.Write("pic.rc8", picenc::MakeRc8File(&idx, 1, 1, nullptr));
  dir.Write("eight.rc8", picenc::MakeRc8File(&idx, 1, 1, nullptr));
  char path[260];
  // The cases cover a folder and extension that are ignored, PNG preferred to BMP, and RCT
  // preferred to RC8. On a miss the name itself comes back in path.
  struct Case {
    const char* name;
    int result;
    const char* path;
  } cases[] = {{"bg\\ev01.bmp", 0, "ev01.png"}, {"only", 0, "only.bmp"},   {"pic.png", 0, "pic.rct"},
               {"eight", 0, "eight.rc8"},       {"missing", -1, "missing"}, {"ev01_", -1, "ev01_"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveImageFile(c.name, path), c.result) << c.name;
    EXPECT_STREQ(path, c.path) << c.name;
  }
  // A miss is not remembered: the picture is found once it appears.
  WriteRgbPng("missing.png", 1, 1, 3);
  EXPECT_EQ(ResolveImageFile("missing", path), 0);
  EXPECT_STREQ(path, "missing.png");
  // The alpha companion of a PNG exists only when the PNG has transparency.
  gfxtest::PngSpec withAlpha;
  withAlpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  // One pixel with alpha 4.
  withAlpha.samples = {1, 2, 3, 4};
  dir.Write("sprite.png", gfxtest::WritePng(withAlpha));
  EXPECT_EQ(ResolveImageFile("sprite_", path), 0);
  EXPECT_STREQ(path, "sprite_.png");
  Page* alpha = LoadImageCopy(path);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->is8bit, 1);
  // The companion page holds the inverse of the PNG's alpha: 255 - 4 = 251.
  EXPECT_EQ(alpha->bits[0], 251);
  EXPECT_EQ(IsFullColorImage("pic.rct"), 1);
  EXPECT_EQ(IsFullColorImage("ev01.png"), 1);
  EXPECT_EQ(IsFullColorImage("eight.rc8"), 0);
}

TEST_F(ImageCacheTest, AFileIsReadOnceAndFoundByAnyFormOfItsName) {
  WriteRgbPng("ev01.png", 4, 3, 5);
  Page* first = LoadImageCopy("ev01.png");
  ASSERT_NE(first, nullptr);
  const std::vector<uint8_t> pixels = gfxtest::PagePixels(first);
  dir.Remove("ev01.png");  // from here on only the cache has it
  char path[260];
  // The result is the cached file's name, whatever folder, extension or letter case was asked for.
  for (const char* name : {"bg\\ev01.bmp", "ev01", "EV01.png"}) {
    EXPECT_EQ(ResolveImageFile(name, path), 0) << name;
    EXPECT_STREQ(path, "ev01.png");
  }
  Page* second = LoadImageCopy("EV01.png");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->locked, 0);
  EXPECT_EQ(gfxtest::PagePixels(second), pixels);
  Page* shared = LoadImageShared("ev01.png");
  EXPECT_EQ(shared->locked, 1);  // the cached page itself
  // A shared page is locked, so FreePage returns 1 and leaves it to be given back by
  // ReleaseImageShared.
  EXPECT_EQ(FreePage(shared, 0), 1);
  ReleaseImageShared(shared);
  // Three loads, one miss and two hits: 200 / 3 is cut to 66. The three name lookups are not
  // counted, or the figure would be higher.
  EXPECT_EQ(GetImageCacheHitRatio(), 66);
  EXPECT_EQ(CountImageCacheEntries(), 1);
}

TEST_F(ImageCacheTest, HitRatioBudgetAndEviction) {
  // With no loads yet the ratio is 0 rather than a division by zero.
  EXPECT_EQ(GetImageCacheHitRatio(), 0);
  WriteRgbPng("a.png", 10, 10, 1);  // charge 32 * 10 + 628 = 948
  WriteRgbPng("b.png", 10, 10, 2);
  WriteRgbPng("big.png", 100, 100, 3);
  // Room for two small pictures, 2 * 948 = 1896, but not for three, 2844.
  SetImageCacheCapacity(2000);
  FreePage(LoadImageCopy("a.png"), 0);
  EXPECT_EQ(GetImageCacheHitRatio(), 0);
  FreePage(LoadImageCopy("a.png"), 0);
  EXPECT_EQ(GetImageCacheHitRatio(), 50);
  EXPECT_EQ(GetImageCacheCharge(), 948u);
  FreePage(LoadImageCopy("b.png"), 0);
  EXPECT_EQ(CountImageCacheEntries(), 2);
  // Over budget alone: returned but not kept, and it pushes nothing it does not replace.
  Page* big = LoadImageCopy("big.png");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 100);
  // The pixels of the big picture alone take 30000 bytes against a budget of 2000. Its load leaves
  // the cache empty: a and b are gone too.
  EXPECT_EQ(CountImageCacheEntries(), 0);
  // LRU: touching a keeps it when c arrives.
  WriteRgbPng("c.png", 10, 10, 4);
  FreePage(LoadImageCopy("a.png"), 0);
  FreePage(LoadImageCopy("b.png"), 0);
  FreePage(LoadImageCopy("a.png"), 0);
  FreePage(LoadImageCopy("c.png"), 0);
  // With the files deleted, only a cached entry can still resolve, which tells which of the two
  // was evicted.
  dir.Remove("a.png");
  dir.Remove("b.png");
  char path[260];
  EXPECT_EQ(ResolveImageFile("a", path), 0);
  EXPECT_EQ(ResolveImageFile("b", path), -1);
  // Capacity 0 keeps nothing.
  SetImageCacheCapacity(0);
  WriteRgbPng("d.png", 2, 2, 9);
  FreePage(LoadImageCopy("d.png"), 0);
  FreePage(LoadImageCopy("c.png"), 0);  // the last hit on c takes it out of the cache
  // Both a and c were cached when the capacity fell to 0. One entry is still counted, so lowering
  // the capacity does not empty the cache at once.
  EXPECT_EQ(CountImageCacheEntries(), 1);
}

TEST_F(ImageCacheTest, SharedPagesOutliveTheirEviction) {
  WriteRgbPng("one.png", 10, 10, 1);
  WriteRgbPng("two.png", 10, 10, 2);
  // One entry is charged 948, two would need 1896.
  SetImageCacheCapacity(1000);  // room for one entry
  // This first load fills the cache, so the shared load that follows gets the cached page and not
  // a fresh one.
  FreePage(LoadImageCopy("one.png"), 0);
  Page* one = LoadImageShared("one.png");  // the cached page
  ASSERT_NE(one, nullptr);
  const std::vector<uint8_t> pixels = gfxtest::PagePixels(one);
  Page* two = LoadImageShared("two.png");  // evicts one's entry while one is out
  EXPECT_EQ(CountImageCacheEntries(), 1);
  ASSERT_EQ(IsPageInvalid(one->handle), 0);
  EXPECT_EQ(gfxtest::PagePixels(one), pixels);
  // The handles are saved first because both releases free their pages, after which the structures
  // can't be read.
  const uint32_t oneHandle = one->handle, twoHandle = two->handle;
  ReleaseImageShared(one);
  ReleaseImageShared(two);  // a fresh load: freed
  // The evicted page lived on only for its borrower, so giving it back frees it.
  EXPECT_EQ(IsPageInvalid(oneHandle), 1);
  EXPECT_EQ(IsPageInvalid(twoHandle), 1);
  Page* again = LoadImageShared("two.png");  // cached: stays after its release
  ReleaseImageShared(again);
  // Reading the page after its release is valid here because the cache still owns it.
  EXPECT_EQ(IsPageInvalid(again->handle), 0);
}

TEST_F(ImageCacheTest, DifferencePictures) {
  const int w = 3, h = 2;
  auto base = Solid(w, h, 10, 20, 30);
  dir.Write("base.rct", picenc::MakeRctFile(base.data(), w, h));
  // Pure red, stored as 0, 0, 255, marks a pixel to be taken from the base picture.
  auto diff = Solid(w, h, 0, 0, 255);
  diff[0] = 1, diff[1] = 2, diff[2] = 3;  // pixel 0 is its own, the rest come from the base
  dir.Write("diff.rct", picenc::MakeRctFile(diff.data(), w, h, false, "base.rct"));
  Page* p = LoadImageCopy("diff.rct");
  ASSERT_NE(p, nullptr);
  auto want = base;
  want[0] = 1, want[1] = 2, want[2] = 3;
  EXPECT_EQ(gfxtest::PagePixels(p), want);

  // A chain: diff2 on diff on base.
  auto diff2 = Solid(w, h, 0, 0, 255);
  // Pixel 1 belongs to diff2, pixel 0 still comes from diff, and the other four come from base as
  // 10, 20, 30.
  diff2[3] = 9, diff2[4] = 9, diff2[5] = 9;
  dir.Write("diff2.rct", picenc::MakeRctFile(diff2.data(), w, h, false, "diff.rct"));
  // Emptying the cache makes the load read all three files of the chain again.
  ResetImageCache();
  Page* q = LoadImageCopy("diff2.rct");
  want[3] = want[4] = want[5] = 9;
  EXPECT_EQ(gfxtest::PagePixels(q), want);
  EXPECT_TRUE(boxes.texts.empty());

  // A missing base: the box once per load, the red pixels stay.
  dir.Write("orphan.rct", picenc::MakeRctFile(diff.data(), w, h, false, "nothere.rct"));
  Page* o = LoadImageCopy("orphan.rct");
  // Without a base nothing replaces the marker pixels, so the page equals the stored picture.
  EXPECT_EQ(gfxtest::PagePixels(o), diff);
  ASSERT_EQ(boxes.texts.size(), 1u);
  // The text is compared as UTF-8 bytes, with the name of the missing base in square brackets.
  EXPECT_EQ(boxes.texts[0], "\xe5\xb7\xae\xe5\x88\x86\xe5\x85\x83\xe7\x94\xbb\xe5\x83\x8f[nothere.rct]"
                            "\xe3\x81\x8c\xe5\xad\x98\xe5\x9c\xa8\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93");

  // Naming itself, or a cycle of two: loading stops and gives the picture as stored.
  dir.Write("self.rct", picenc::MakeRctFile(diff.data(), w, h, false, "self.rct"));
  dir.Write("ping.rct", picenc::MakeRctFile(diff.data(), w, h, false, "pong.rct"));
  dir.Write("pong.rct", picenc::MakeRctFile(diff2.data(), w, h, false, "ping.rct"));
  ResetImageCache();
  Page* s = LoadImageCopy("self.rct");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(s), diff);
  Page* ping = LoadImageCopy("ping.rct");
  // For the cycle of two, only the return of a page is checked, not its pixels.
  ASSERT_NE(ping, nullptr);
}

TEST_F(ImageCacheTest, UnreadablePicturesGiveNoPageAndStayOutOfTheCache) {
  dir.Write("bad.png", {'x', 'y', 'z'});
  dir.Write("bad.rct", std::vector<uint8_t>(40, 1));
  // Both kinds of load report an unreadable file as a null page, and neither leaves an entry
  // behind.
  EXPECT_EQ(LoadImageCopy("bad.png"), nullptr);
  EXPECT_EQ(LoadImageShared("bad.rct"), nullptr);
  EXPECT_EQ(CountImageCacheEntries(), 0);
  EXPECT_EQ(IsFullColorImage("bad.png"), 0);
}

}  // namespace
