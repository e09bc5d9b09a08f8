/*
 * Generates BMP files of known content, loads them through the graphics code and compares the
 * resulting pages byte by byte. Files are written to a content directory and loaded by name, while
 * damaged ones go to ReadBmpMemory directly. A 32-bit picture yields two pages: its colours under
 * its own name, and its inverted alpha under the same name with "_" before the extension, though
 * no such file exists on disk. An 8-bit picture comes back as a page with a palette. Expected
 * pixels are kept in picture order, top row first and without row padding, however the file stores
 * them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "gfx_support.h"
#include "graphics/bmp.h"

namespace {

using gfxtest::BmpSpec;

class BmpTest : public ::testing::Test {
 protected:
  void TearDown() override { gfxtest::ResetGraphicsState(); }
  gfxtest::ContentDir dir;
};

// Builds a picture from repeatable random bytes: the same seed gives the same file. The palette
// uses seed + 1 so that it differs from the pixels, and the unused fourth byte of each entry is
// set to 0.
BmpSpec Make(int bits, int w, int h, uint32_t headerSize, bool topDown, uint32_t seed) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.headerSize = headerSize;
  s.topDown = topDown;
  s.pixels = gfxtest::RandomBytes(static_cast<size_t>(w) * h * (bits / 8), seed);
  if (bits == 8) {
    s.palette = gfxtest::RandomBytes(256 * 4, seed + 1);
    for (size_t i = 3; i < s.palette.size(); i += 4) s.palette[i] = 0;
  }
  return s;
}

// Runs all 54 combinations. The widths matter for row padding, since stored rows are a multiple of
// 4 bytes: at 24 bits, widths 1, 5 and 8 need 1, 1 and 0 bytes of padding.
TEST_F(BmpTest, DepthsOrdersAndHeaderSizes) {
  int n = 0;
  for (int bits : {8, 24, 32})
    for (uint32_t header : {40u, 108u, 124u})
      for (bool topDown : {false, true})
        for (int w : {1, 5, 8}) {
          const BmpSpec s = Make(bits, w, 3, header, topDown, 100 + n);
          // The counter moves on here, so the names built further down use n - 1 to reach the same
          // file.
          const std::string name = "b" + std::to_string(n++) + ".bmp";
          SCOPED_TRACE(name + " bits " + std::to_string(bits) + " header " + std::to_string(header) +
                       (topDown ? " top-down" : ""));
          dir.Write(name, gfxtest::WriteBmp(s));
          Page* p = LoadBmpCopy(name.c_str());
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(GetBmpWidth(name.c_str()), w);
          EXPECT_EQ(GetBmpHeight(name.c_str()), 3);
          std::vector<uint8_t> colour, alpha;
          for (int i = 0; i < w * 3; ++i) {
            if (bits == 32) {
              colour.insert(colour.end(), {s.pixels[4 * i], s.pixels[4 * i + 1], s.pixels[4 * i + 2]});
              // The alpha page holds transparency, so the file's opaque 255 becomes 0.
              alpha.push_back(static_cast<uint8_t>(255 - s.pixels[4 * i + 3]));
            }
          }
          if (bits == 8) {
            EXPECT_EQ(p->is8bit, 1);
            EXPECT_EQ(gfxtest::PagePixels(p), s.pixels);
            // The palette comes from right after the header, whatever its size.
            for (int i = 0; i < 256; ++i) {
              ASSERT_EQ(p->palette[i].blue, s.palette[4 * i]);
              ASSERT_EQ(p->palette[i].red, s.palette[4 * i + 2]);
            }
          } else if (bits == 24) {
            EXPECT_EQ(p->is8bit, 0);
            EXPECT_EQ(gfxtest::PagePixels(p), s.pixels);
            EXPECT_EQ(BmpExists(("b" + std::to_string(n - 1) + "_.bmp").c_str()), 0);
          } else {
            EXPECT_EQ(gfxtest::PagePixels(p), colour);
            const std::string alphaName = "b" + std::to_string(n - 1) + "_.bmp";
            EXPECT_EQ(BmpExists(alphaName.c_str()), 1);
            Page* a = LoadBmpCopy(alphaName.c_str());
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(gfxtest::PagePixels(a), alpha);
          }
        }
}

TEST_F(BmpTest, AlphaChannelEdgeCases) {
  BmpSpec zero = Make(32, 4, 2, 40, false, 1);
  BmpSpec full = zero;
  // The two pictures share their colours and differ in alpha alone: 0 throughout in one, 255
  // throughout in the other.
  for (size_t i = 3; i < zero.pixels.size(); i += 4) zero.pixels[i] = 0, full.pixels[i] = 255;
  dir.Write("zero.bmp", gfxtest::WriteBmp(zero));
  dir.Write("full.bmp", gfxtest::WriteBmp(full));
  EXPECT_EQ(BmpExists("zero_.bmp"), 0);  // all alpha 0: an opaque picture without alpha
  Page* z = LoadBmpCopy("zero.bmp");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->is8bit, 0);
  // Alpha of 255 throughout is just as opaque, yet it counts as a real channel and gives a page of
  // eight zeros.
  EXPECT_EQ(BmpExists("full_.bmp"), 1);
  Page* a = LoadBmpCopy("full_.bmp");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(a), std::vector<uint8_t>(8, 0));
}

TEST_F(BmpTest, DamagedFilesAreRefusedOrClamped) {
  // Header claims, each against a real 4 x 2 24-bit file.
  const std::vector<uint8_t> good = gfxtest::WriteBmp(Make(24, 4, 2, 40, false, 5));
  // Overwrites four bytes of the header, low byte first. The offsets used are 2 for the file size,
  // 14 for the header size, 18 for the width, 22 for the height and 28 for the bit depth.
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> f = good;
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } refused[] = {
      {"not BM", std::vector<uint8_t>(good.begin() + 1, good.end())},
      {"16 bits", patched(28, 16)},
      {"huge width", patched(18, 0x7FFFFFFF)},
      {"huge negative height", patched(22, 0x80000000u)},
      {"zero width", patched(18, 0)},
      {"header size past the file", patched(14, 0x10000000)},
      {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
  };
  for (const Case& c : refused) {
    const BmpPages p = ReadBmpMemory(c.file.data(), c.file.size());
    EXPECT_EQ(p.colour, nullptr) << c.what;
    EXPECT_EQ(p.second, nullptr) << c.what;
  }
  // Truncated rows and a file-size field far beyond the file: what is there is read.
  std::vector<uint8_t> cut = patched(2, 0x7FFFFFFF);
  // A row takes 4 * 3 = 12 bytes with no padding, and rows are stored bottom up, so cutting 12
  // bytes removes the top of the picture.
  cut.resize(cut.size() - 12);  // the last stored row (picture row 0) is gone
  const BmpPages p = ReadBmpMemory(cut.data(), cut.size());
  ASSERT_NE(p.colour, nullptr);
  // The missing row reads as 0, and the row that is present keeps its place instead of moving up.
  EXPECT_EQ(PageRow(p.colour, 0)[0], 0);
  // Picture row 1 is stored first, right after the headers: bytes 54 to 65.
  EXPECT_EQ(std::vector<uint8_t>(PageRow(p.colour, 1), PageRow(p.colour, 1) + 12),
            std::vector<uint8_t>(good.begin() + 54, good.begin() + 66));
  FreePage(p.colour, 1);

  // A colour table shorter than 256 entries: the rest are black; the count moves the rows.
  BmpSpec small = Make(8, 4, 1, 40, false, 9);
  small.palette.resize(4 * 3);
  // With three entries the table takes 12 bytes rather than 1024. An 8-bit picture is returned in
  // second, not in colour.
  small.colorsUsed = 3;
  const auto f = gfxtest::WriteBmp(small);
  const BmpPages q = ReadBmpMemory(f.data(), f.size());
  ASSERT_NE(q.second, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(q.second), small.pixels);
  // Byte 9 is the green of entry 2: 4 * 2 + 1. Entry 3 is the first one past the table.
  EXPECT_EQ(q.second->palette[2].green, small.palette[9]);
  EXPECT_EQ(q.second->palette[3].green, 0);
  FreePage(q.second, 1);
}

TEST_F(BmpTest, ImageMagickVariants) {
  if (!gfxtest::HaveImageMagick()) GTEST_SKIP() << "convert not installed";
  gfxtest::PngSpec spec;
  spec.width = 7;
  spec.height = 5;
  spec.colorType = 6;
  spec.samples = gfxtest::RandomBytes(7 * 5 * 4, 77);
  // Setting the low bit keeps alpha from being 0, so the picture can't be taken for one without an
  // alpha channel.
  for (size_t i = 3; i < spec.samples.size(); i += 4) spec.samples[i] |= 1;
  dir.Write("src.png", gfxtest::WritePng(spec));
  const std::string src = dir.Path("src.png");
  ASSERT_TRUE(gfxtest::RunConvert(src + " -alpha off -type TrueColor BMP3:" + dir.Path("v3.bmp")));
  ASSERT_TRUE(gfxtest::RunConvert(src + " -alpha off -type TrueColor BMP:" + dir.Path("v5.bmp")));
  ASSERT_TRUE(gfxtest::RunConvert(src + " BMP:" + dir.Path("v5a.bmp")));
  std::vector<uint8_t> colour, alpha;
  for (int i = 0; i < 35; ++i) {
    // PNG samples run red, green, blue, alpha while pages hold blue first, so the outer two are
    // swapped. The colours must match in all three files, as removing alpha leaves them unchanged.
    colour.insert(colour.end(), {spec.samples[4 * i + 2], spec.samples[4 * i + 1], spec.samples[4 * i]});
    alpha.push_back(static_cast<uint8_t>(255 - spec.samples[4 * i + 3]));
  }
  for (const char* name : {"v3.bmp", "v5.bmp", "v5a.bmp"}) {
    Page* p = LoadBmpCopy(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(gfxtest::PagePixels(p), colour) << name;
  }
  Page* a = LoadBmpCopy("v5a_.bmp");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(a), alpha);
}

}  // namespace
