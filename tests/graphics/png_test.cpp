/*
 * Generates PNG files from known samples, loads them through the PNG functions and compares the
 * pages with pixels computed separately from the same samples. Make builds a spec, WritePng
 * encodes it into the content folder, and Expect derives the colour and alpha bytes that the
 * loader must deliver. Transparency arrives as a second, 8-bit page under the file's name with an
 * underscore before the extension, where 0 is opaque and 255 fully transparent. The loader keeps
 * what it has read under its name, so a test that rewrites a file must call ResetPngLoader before
 * loading it again.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>

#include "gfx_support.h"
#include "graphics/png_loader.h"

namespace {

using gfxtest::PngSpec;

class PngTest : public ::testing::Test {
 protected:
  // Called before the members are destroyed, so the graphics state is reset while the content
  // folder still exists.
  void TearDown() override { gfxtest::ResetGraphicsState(); }
  gfxtest::ContentDir dir;
  gfxtest::BoxRecorder boxes;
};

// Bytes per pixel in a spec's samples. Palette pictures take the default: one index byte.
int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// The expected pages of a spec, worked out from its samples.
void Expect(const PngSpec& s, std::vector<uint8_t>* colour, std::vector<uint8_t>* alpha, bool* hasAlpha) {
  // Samples are packed without row padding, so pixel i starts at i * ch.
  const int ch = Channels(s.colorType);
  *hasAlpha = (s.colorType & PNG_COLOR_MASK_ALPHA) || !s.trns.empty() || s.trnsColor;
  colour->clear();
  alpha->clear();
  for (int i = 0; i < s.width * s.height; ++i) {
    const uint8_t* p = &s.samples[static_cast<size_t>(i) * ch];
    uint8_t b, g, r, a = 0;
    switch (s.colorType) {
      case PNG_COLOR_TYPE_GRAY:
        b = g = r = p[0];
        // A transparent colour is all or nothing: a pixel equal to it gets 255, another gets 0.
        a = s.trnsColor && p[0] == s.trnsGray ? 255 : 0;
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        b = g = r = p[0];
        // PNG counts 255 as opaque and the alpha page counts 0 as opaque, hence the inversion; a
        // stored 200 becomes 55.
        a = 255 - p[1];
        break;
      case PNG_COLOR_TYPE_RGB:
        r = p[0], g = p[1], b = p[2];
        a = s.trnsColor && r == s.trnsR && g == s.trnsG && b == s.trnsB ? 255 : 0;
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        r = p[0], g = p[1], b = p[2], a = 255 - p[3];
        break;
      default:
        r = s.palette[3 * p[0]], g = s.palette[3 * p[0] + 1], b = s.palette[3 * p[0] + 2];
        // The transparency table may be shorter than the palette, and indices past its end are
        // opaque. With {0, 128, 255}, index 1 gives 127 and index 3 gives 0.
        a = p[0] < s.trns.size() ? 255 - s.trns[p[0]] : 0;
    }
    // Pages hold blue first, while the samples hold red first.
    colour->insert(colour->end(), {b, g, r});
    alpha->push_back(a);
  }
}

// The same seed gives the same picture, so a failure can be repeated. trns has no effect on the
// two types that carry their own alpha channel.
PngSpec Make(int colorType, int w, int h, bool interlaced, bool trns, uint32_t seed) {
  PngSpec s;
  s.width = w;
  s.height = h;
  s.colorType = colorType;
  s.interlaced = interlaced;
  s.samples = gfxtest::RandomBytes(static_cast<size_t>(w) * h * Channels(colorType), seed);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    s.palette = gfxtest::RandomBytes(3 * 16, seed + 1);
    // The palette has 16 entries, so the random bytes are brought into 0..15 to be valid indices.
    for (auto& v : s.samples) v %= 16;
    if (trns) s.trns = {0, 128, 255};
  } else if (trns && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB)) {
    // Make the transparent colour occur: it is the first pixel's.
    s.trnsColor = true;
    s.trnsGray = s.samples[0];
    s.trnsR = s.samples[0];
    // Guarded by the type because a 1x1 grey picture has a single sample, and samples[1] would lie
    // past its end.
    if (colorType == PNG_COLOR_TYPE_RGB) s.trnsG = s.samples[1], s.trnsB = s.samples[2];
  }
  return s;
}

TEST_F(PngTest, EveryColourTypeMatchesItsSourcePixelForPixel) {
  const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA,
                       PNG_COLOR_TYPE_PALETTE};
  const int sizes[][2] = {{1, 1}, {3, 3}, {4, 9}, {9, 4}, {17, 13}, {37, 3}};  // 37: several vector steps
  int n = 0;
  for (int type : types)
    for (bool interlaced : {false, true})
      for (bool trns : {false, true})
        for (const auto& sz : sizes) {
          // n goes up once per picture, in the name below, which gives each picture its own seed
          // and its own name. Unique names keep the loader from answering with an earlier
          // picture's pages.
          const PngSpec spec = Make(type, sz[0], sz[1], interlaced, trns, 1000 + n);
          const std::string name = "p" + std::to_string(n++) + ".png";
          dir.Write(name, gfxtest::WritePng(spec));
          SCOPED_TRACE(name + " type " + std::to_string(type) + (interlaced ? " adam7" : "") + (trns ? " trns" : ""));
          std::vector<uint8_t> colour, alpha;
          bool hasAlpha;
          Expect(spec, &colour, &alpha, &hasAlpha);
          Page* page = LoadPngCopy(name.c_str());
          ASSERT_NE(page, nullptr);
          EXPECT_EQ(page->is8bit, 0);
          EXPECT_EQ(page->locked, 0);
          EXPECT_EQ(gfxtest::PagePixels(page), colour);
          // Drops the four characters of ".png" and adds the mark: p7.png becomes p7_.png.
          const std::string alphaName = name.substr(0, name.size() - 4) + "_.png";
          EXPECT_EQ(PngExists(alphaName.c_str()), hasAlpha ? 1 : 0);
          // Also asked for when the picture has no transparency; that must give null without a
          // message box, as the check after the loops confirms.
          Page* a = LoadPngCopy(alphaName.c_str());
          if (hasAlpha) {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->is8bit, 1);
            EXPECT_EQ(a->palette[77].green, 77);
            EXPECT_EQ(gfxtest::PagePixels(a), alpha);
          } else {
            EXPECT_EQ(a, nullptr);
          }
          FreePage(page, 0);
          // a may be null here, which FreePage accepts.
          FreePage(a, 0);
        }
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PngTest, SmallInterlacedPicturesFillEveryPixel) {
  // In pictures this small some interlace passes hold no pixels: the second pass starts at column
  // 4, so a width of 1, 2 or 3 has none.
  for (const auto& sz : {std::pair{3, 3}, std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}}) {
    PngSpec s = Make(PNG_COLOR_TYPE_RGB, sz.first, sz.second, true, false, 7);
    for (auto& v : s.samples) v |= 1;  // no zero bytes: an unfilled pixel shows
    dir.Write("i.png", gfxtest::WritePng(s));
    // The name i.png is reused with new contents; without the reset the first picture's kept pages
    // could be returned.
    ResetPngLoader();
    Page* p = LoadPngCopy("i.png");
    ASSERT_NE(p, nullptr);
    for (uint8_t v : gfxtest::PagePixels(p)) ASSERT_NE(v, 0) << sz.first << "x" << sz.second;
  }
}

TEST_F(PngTest, RefusedPicturesShowTheBoxOnceAndGiveNoPage) {
  PngSpec low = Make(PNG_COLOR_TYPE_PALETTE, 4, 4, false, false, 3);
  low.bitDepth = 4;
  PngSpec deep = Make(PNG_COLOR_TYPE_RGB, 4, 4, false, false, 4);
  deep.bitDepth = 16;
  // Two bytes for each of three channels make 96 bytes for 4x4 pixels; Make supplied 48 and the
  // rest is filled with zeros.
  deep.samples.resize(4 * 4 * 6);
  dir.Write("low.png", gfxtest::WritePng(low));
  dir.Write("deep.png", gfxtest::WritePng(deep));
  std::vector<uint8_t> broken = gfxtest::WritePng(Make(PNG_COLOR_TYPE_RGB, 30, 30, false, false, 5));
  // Half the file keeps a valid start, so reading fails in the middle of the picture and not at
  // the signature.
  broken.resize(broken.size() / 2);
  dir.Write("broken.png", broken);
  dir.Write("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  struct Code {
    const char* name;
    TPngResult result;
  } codes[] = {{"low.png", PNG_BAD_BIT_DEPTH}, {"deep.png", PNG_BAD_BIT_DEPTH}, {"broken.png", PNG_LIBPNG_ERROR},
               {"text.png", PNG_LIBPNG_ERROR}};
  // Calls the stream reader directly because LoadPng reports each of these failures as the same
  // -1. The reader leaves the file open, and the caller closes it.
  for (const Code& c : codes) {
    FILE* f = std::fopen(dir.Path(c.name).c_str(), "rb");
    PngPages pages;
    EXPECT_EQ(ReadPngStream(f, &pages), c.result) << c.name;
    std::fclose(f);
    EXPECT_EQ(pages.colour, nullptr);
  }
  for (const char* name : {"low.png", "deep.png", "broken.png", "text.png"}) {
    boxes.texts.clear();
    EXPECT_EQ(LoadPng(name), -1) << name;
    ASSERT_EQ(boxes.texts.size(), 1u) << name;
    EXPECT_EQ(boxes.texts[0], "PNG \xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc");  // "PNG エラー"
    // Asking again is still a failure, not a success without pages, and shows no box.
    EXPECT_EQ(LoadPng(name), -1);
    EXPECT_EQ(LoadPngCopy(name), nullptr);
    EXPECT_EQ(GetPngWidth(name), 0);
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
}

TEST_F(PngTest, OneReadServesSizeAlphaAndLoad) {
  dir.Write("ev01.png", gfxtest::WritePng(Make(PNG_COLOR_TYPE_RGB_ALPHA, 6, 2, false, false, 9)));
  // Asking for the width reads the whole picture and keeps both of its pages.
  EXPECT_EQ(GetPngWidth("ev01.png"), 6);
  dir.Remove("ev01.png");  // everything below comes from the kept pages
  // The kept picture is found whatever the letter case of the name.
  EXPECT_EQ(GetPngHeight("EV01.PNG"), 2);
  EXPECT_EQ(GetPngWidth("ev01_.png"), 6);
  Page* a = LoadPngCopy("ev01_.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->is8bit, 1);
  EXPECT_NE(LoadPngCopy("ev01.png"), nullptr);
}

TEST_F(PngTest, StreamReaderRefusesOversizedPictures) {
  PngSpec big = Make(PNG_COLOR_TYPE_GRAY, 1, 1, false, false, 1);
  // The width is stored high byte first at offset 16, behind the 8-byte signature and the first
  // chunk's 4-byte length and 4-byte type.
  std::vector<uint8_t> bytes = gfxtest::WritePng(big);
  // Patch the IHDR width to 2^30 (libpng's own limit check or ours refuses it).
  bytes[16] = 0x40, bytes[17] = 0, bytes[18] = 0, bytes[19] = 0;
  // The stream reads straight from bytes, which must stay alive and unresized until fclose.
  FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  PngPages pages;
  EXPECT_NE(ReadPngStream(f, &pages), PNG_OK);
  std::fclose(f);
  EXPECT_EQ(pages.colour, nullptr);
  EXPECT_EQ(pages.alpha, nullptr);
}

}  // namespace
