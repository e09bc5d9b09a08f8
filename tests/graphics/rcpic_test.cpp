/*
 * Decodes RC8 pictures (8 bits with a palette) and RCT pictures (24 bits) and compares the pages
 * with known pixels. Input comes from the picenc encoder, which compresses real pixels or wraps a
 * hand-written command stream in a header. The Memory readers take a buffer, while the Load
 * functions and size queries go through the content folder and use global state: the picture key,
 * the kept headers and the last difference base name. Order therefore matters in the tests that
 * touch these. Damaged data still gives a page with the undecoded part zero, whereas a bad header
 * gives null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/hash.h"
#include "gfx_support.h"
#include "graphics/image_cache.h"
#include "graphics/picname.h"
#include "graphics/rcpic.h"
#include "picenc.h"

namespace {

using gfxtest::ContentDir;

class RcPicTest : public ::testing::Test {
 protected:
  // Clears the graphics state before dir and its files go away.
  void TearDown() override { gfxtest::ResetGraphicsState(); }
  ContentDir dir;
};

// The three kinds exercise the encoder differently: flat data repeats everywhere, random data
// hardly at all, and the gradient changes by small steps.
std::vector<uint8_t> Pattern(const char* kind, int w, int h, int bpp) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * bpp);
  if (!std::strcmp(kind, "flat")) {
    std::fill(v.begin(), v.end(), 0x42);
  } else if (!std::strcmp(kind, "random")) {
    // The seed depends on the size alone, so a given size gets the same bytes on each run.
    v = gfxtest::RandomBytes(v.size(), static_cast<uint32_t>(w * 31 + h));
  } else {  // gradient
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c) v[(static_cast<size_t>(y) * w + x) * bpp + c] = static_cast<uint8_t>(x * 3 + y * 5 + c * 40);
  }
  return v;
}

TEST_F(RcPicTest, RoundTripThroughTheEncoder) {
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  // Width 4 fills its stride exactly in both depths, while 1 and 5 need padding, so decoding is
  // tried with and without it.
  for (const char* kind : {"flat", "random", "gradient"})
    for (int w : {1, 4, 5})
      for (int h : {1, 3, 40}) {
        SCOPED_TRACE(std::string(kind) + " " + std::to_string(w) + "x" + std::to_string(h));
        const auto px8 = Pattern(kind, w, h, 1);
        // Pointer and size come from two identical temporary files; both live until the end of
        // this statement, after the reader has returned.
        Page* p8 = ReadRc8Memory(picenc::MakeRc8File(px8.data(), w, h, palette).data(),
                                 picenc::MakeRc8File(px8.data(), w, h, palette).size());
        ASSERT_NE(p8, nullptr);
        ASSERT_EQ(p8->is8bit, 1);
        EXPECT_EQ(gfxtest::PagePixels(p8), px8);
        // The file's palette has three bytes per entry, blue first, so entry 255 starts at 765.
        // The two bytes checked are 235 and 249, which tells blue from red.
        EXPECT_EQ(p8->palette[255].blue, palette[765]);
        EXPECT_EQ(p8->palette[255].red, palette[767]);
        const auto px24 = Pattern(kind, w, h, 3);
        const auto file = picenc::MakeRctFile(px24.data(), w, h);
        Page* p24 = ReadRctMemory(file.data(), file.size(), nullptr);
        ASSERT_NE(p24, nullptr);
        EXPECT_EQ(gfxtest::PagePixels(p24), px24);
      }
}

// In both formats the first pixel is stored raw and a command byte below 0x80 announces that
// number plus one literal pixels. From 0x80 up it is a copy. In RC8 the low 3 bits plus 3 are the
// length and the 4 bits above choose where to copy from: 0x80 | (7 << 3) | 1 copies 4 bytes from
// the row above. Low bits of 7 add a following 16-bit number, so 0x87, 1, 0 copies 11.
TEST_F(RcPicTest, HandMadeCommandStreams) {
  struct Case {
    const char* what;
    // RCT copies count whole pixels: the low 2 bits plus 1 are the length, and the 5 bits above
    // choose the source, 0 for the pixel to the left and 9 for the one straight above. 0x80 | 1
    // thus repeats the left pixel twice. Low bits of 3 add a following 16-bit number.
    bool rct;
    int w, h;
    std::vector<uint8_t> data, pixels;
  } cases[] = {
      {"1x1 from its one byte", false, 1, 1, {0x33}, {0x33}},
      {"0x87: 10 + u16 bytes from one to the left", false, 12, 1, {9, 0x87, 1, 0}, std::vector<uint8_t>(12, 9)},
      {"literal then copy from the row above", false, 4, 2, {1, 2, 2, 3, 4, 0x80 | (7 << 3) | 1}, {1, 2, 3, 4, 1, 2, 3, 4}},
      {"RCT: straight above, count 3 + u16 0 = 4 pixels", true, 4, 2,
       {1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x80 | (9 << 2) | 3, 0, 0},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"RCT: one pixel left repeated", true, 3, 1, {5, 6, 7, 0x80 | 1}, {5, 6, 7, 5, 6, 7, 5, 6, 7}},
      // Damaged streams stop where they turn bad; the rest stays zero.
      {"reference before the start", false, 4, 1, {7, 0x80 | (7 << 3)}, {7, 0, 0, 0}},
      {"RCT reference before the start", true, 2, 2, {1, 1, 1, 0x80 | (9 << 2)}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"literal running past its block", false, 5, 1, {1, 0x7E, 2, 3}, {1, 2, 3, 0, 0}},
      {"copy longer than the picture is cut", false, 3, 1, {4, 0x80 | 6}, {4, 4, 4}},
      {"u16 missing at the end", false, 3, 1, {4, 0x87}, {4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The encoded file is a temporary, so it has to be built inside the reader's call to outlive
    // it.
    Page* p = c.rct ? ReadRctMemory(picenc::MakeRctFileFromData(c.w, c.h, c.data).data(),
                                    picenc::MakeRctFileFromData(c.w, c.h, c.data).size(), nullptr)
                    : ReadRc8Memory(picenc::MakeRc8FileFromData(c.w, c.h, nullptr, c.data).data(),
                                    picenc::MakeRc8FileFromData(c.w, c.h, nullptr, c.data).size());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gfxtest::PagePixels(p), c.pixels);
  }
}

TEST_F(RcPicTest, BadHeadersAreRefused) {
  const std::vector<uint8_t> one{1};
  // These fail on the header alone. The huge case asks for 2^40 pixels, a product that does not
  // fit in 32 bits.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool rct;
  } cases[] = {
      {"zero width", picenc::MakeRc8FileFromData(0, 5, nullptr, one), false},
      {"negative height", picenc::MakeRctFileFromData(3, -1, {1, 2, 3}), true},
      {"huge", picenc::MakeRctFileFromData(1 << 20, 1 << 20, {1, 2, 3}), true},
      {"wrong magic", std::vector<uint8_t>(800, 0), false},
      {"RC8 given to the RCT reader", picenc::MakeRc8FileFromData(1, 1, nullptr, one), true},
      {"RCT given to the RC8 reader", picenc::MakeRctFileFromData(1, 1, {1, 2, 3}), false},
      {"truncated header", std::vector<uint8_t>{0x98, 0x5A, 0x92, 0x9A, 'T', 'C', '0', '0', 1}, true},
  };
  for (const Case& c : cases) {
    Page* p = c.rct ? ReadRctMemory(c.file.data(), c.file.size(), nullptr) : ReadRc8Memory(c.file.data(), c.file.size());
    EXPECT_EQ(p, nullptr) << c.what;
  }
  // A data size beyond the file and a short palette are clamped to what the file holds.
  auto rc8 = picenc::MakeRc8FileFromData(2, 1, nullptr, {5, 0});
  // Bytes 16 to 19 hold the data size, low byte first, here 0x7FFFFFFF. In the data, 5 is the
  // first pixel and the command 0 asks for one literal that is not there, so the second pixel
  // stays 0.
  rc8[16] = 0xFF, rc8[17] = 0xFF, rc8[18] = 0xFF, rc8[19] = 0x7F;
  Page* p = ReadRc8Memory(rc8.data(), rc8.size());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(p), (std::vector<uint8_t>{5, 0}));
  auto shortPal = picenc::MakeRc8FileFromData(1, 1, nullptr, one);
  // Leaves the 20 header bytes and 30 palette bytes, which is 10 entries and no picture data. A
  // page is still expected.
  shortPal.resize(20 + 30);
  Page* q = ReadRc8Memory(shortPal.data(), shortPal.size());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->palette[200].red, 200);  // entries past the file keep the grey palette
}

// The stream holds rows back to back, but a page starts each at a multiple of its stride: row 2
// moves from byte 10 to 16 in 8 bits, and from 30 to 32 in 24 bits.
TEST_F(RcPicTest, RowsAreMovedToTheStride) {
  const auto px8 = Pattern("random", 5, 3, 1);
  const auto f8 = picenc::MakeRc8File(px8.data(), 5, 3, nullptr);
  Page* p8 = ReadRc8Memory(f8.data(), f8.size());
  ASSERT_EQ(p8->stride, 8);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(PageRow(p8, y), &px8[y * 5], 5), 0);
  const auto px24 = Pattern("random", 5, 3, 3);
  const auto f24 = picenc::MakeRctFile(px24.data(), 5, 3);
  Page* p24 = ReadRctMemory(f24.data(), f24.size(), nullptr);
  ASSERT_EQ(p24->stride, 16);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(PageRow(p24, y), &px24[y * 15], 15), 0);
}

TEST_F(RcPicTest, ScrambledPicturesNeedTheirKey) {
  const auto px = Pattern("gradient", 6, 4, 3);
  // The key is a global setting. LoadRct takes none as an argument, so it has to be set before the
  // load.
  SetPicKey("secret key");
  const auto file = picenc::MakeRctFile(px.data(), 6, 4, true);
  dir.Write("scr.rct", file);
  Page* good = LoadRct("scr.rct");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(gfxtest::PagePixels(good), px);
  SetPicKey("");  // ignored: the key stays
  SetPicKey(nullptr);
  EXPECT_EQ(gfxtest::PagePixels(LoadRct("scr.rct")), px);
  SetPicKey("another key");
  // The same file is decoded anew with the current key. A wrong key does not give null: the size
  // is right and the pixels are zero, so callers cannot recognise it by the pointer.
  Page* bad = LoadRct("scr.rct");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->width, 6);
  EXPECT_EQ(gfxtest::PagePixels(bad), std::vector<uint8_t>(px.size(), 0));
}

TEST_F(RcPicTest, HeaderCacheAndDifferenceBaseName) {
  const auto px = Pattern("flat", 3, 2, 3);
  dir.Write("d.rct", picenc::MakeRctFile(px.data(), 3, 2, false, "basepic"));
  dir.Write("tiny.rct", picenc::MakeRctFile(px.data(), 3, 2));
  // Makes sure that tiny.rct really is shorter than a full header, otherwise the size check
  // further down would prove nothing.
  ASSERT_LT(picenc::MakeRctFile(px.data(), 3, 2).size(), kPicHeaderSize);
  const uint8_t one = 1;
  dir.Write("p.rc8", picenc::MakeRc8File(&one, 1, 1, nullptr));
  dir.Write("junk.rc8", std::vector<uint8_t>(900, 'x'));

  ASSERT_NE(LoadRct("d.rct"), nullptr);
  EXPECT_STREQ(GetDiffBaseName(), "basepic");
  ASSERT_NE(LoadRc8("p.rc8"), nullptr);
  // Loading an RC8 picture clears the name that the RCT load left, so the name has to be fetched
  // before the next load.
  EXPECT_STREQ(GetDiffBaseName(), "");
  EXPECT_EQ(LoadRc8("junk.rc8"), nullptr);
  // A file smaller than the 788-byte header still answers its size.
  EXPECT_EQ(GetPicWidth("tiny.rct"), 3);
  EXPECT_EQ(GetPicHeight("tiny.rct"), 2);
  // The file is long enough but has no valid magic, and a width of 0 reports that.
  EXPECT_EQ(GetPicWidth("junk.rc8"), 0);
  EXPECT_EQ(GetPicHeight("p.rc8"), 1);
  // A kept header answers without the file.
  dir.Remove("p.rc8");
  EXPECT_EQ(GetPicWidth("p.rc8"), 1);

  // A stored name longer than the field allows is cut; the data still follows it.
  auto longName = picenc::MakeRctFile(px.data(), 3, 2, false, std::string(300, 'n'));
  // Receives the base name directly from the memory reader. Of 300 characters 259 are kept, yet
  // the reader must skip the full stored 300 to find the pixel data.
  std::string base;
  Page* p = ReadRctMemory(longName.data(), longName.size(), &base);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(base.size(), 259u);
  EXPECT_EQ(gfxtest::PagePixels(p), px);
}

TEST_F(RcPicTest, AlphaNames) {
  // The mark is an underscore at the very end of the name, before the extension if there is one.
  // One further forward, as in ev_01, does not count, nor does one inside the extension. A lone
  // underscore is a marked name with nothing left.
  struct Case {
    const char* name;
    int alpha;
    const char* unmarked;
  } cases[] = {{"ev01_", 1, "ev01"},          {"ev01_.png", 1, "ev01.png"}, {"bg\\ev01_.rct", 1, "bg\\ev01.rct"},
               {"ev01", 0, "ev01"},           {"ev_01.png", 0, "ev_01.png"}, {"a_b_.bmp", 1, "a_b.bmp"},
               {"_", 1, ""},                  {"x.y_z", 0, "x.y_z"},
               {"\x83\x5F.png", 0, "\x83\x5F.png"}};  // a double-byte character whose trail byte is '_'
  for (const Case& c : cases) {
    EXPECT_EQ(IsAlphaName(c.name), c.alpha) << c.name;
    EXPECT_EQ(RemoveAlphaMark(c.name), c.unmarked) << c.name;
  }
  // Folder and extension are dropped, and the letter case is kept.
  EXPECT_EQ(PicBaseName("bg\\EV01.png"), "EV01");
  EXPECT_TRUE(PicNameEquals("ev01", "EV01"));
  // The second bytes are 'A' and 'a', so folding case byte by byte would wrongly make these two
  // characters equal.
  EXPECT_FALSE(PicNameEquals("\x83\x41", "\x83\x61"));  // double-byte characters are not case-folded
}

}  // namespace
