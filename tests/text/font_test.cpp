/*
 * Checks how text is measured and drawn, mostly against a fake font engine that records its calls,
 * and at the end against FreeType itself. The fixture tests set the mode globals or configuration,
 * fill in a font record, render onto a cleared 24-bit page, then compare pixels, drawn rectangles,
 * cursor positions or the engine's counters. Because those settings are global, loops over cases
 * reset the text state before each row. The FreeType tests need the IPA Gothic fonts on disk and
 * skip themselves otherwise. They compare engine output with ink counts, with glyph widths in a
 * font collection built on the spot, and with bitmaps rendered directly through the library.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "graphics/kernels_isa.h"
#include "text/font_engine_ft.h"
#include "text_fixture.h"

namespace {

using Offsets = std::vector<std::pair<int, int>>;

// Takes its argument by value so callers can pass temporaries or constants. Sorting both sides
// lets pixel lists compare equal whatever order they were collected in.
Offsets Sorted(Offsets v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FontTest : public TextTest {
 protected:
  // Position (100, 100) leaves room on a 320 x 240 page for effect copies at negative offsets,
  // which would be clipped at the origin and missed.
  FontRecord Record(int32_t size, int32_t effect) {
    FontRecord r = FontTemplate();
    r.size = size;
    r.width = size / 2;
    r.effect = effect;
    r.x = 100;
    r.y = 100;
    return r;
  }
};

// One expected picture. Offsets count from the text's own ink pixel, so {2, 1} means two pixels
// right and one down from it.
struct EffectCase {
  int32_t size;
  int32_t mode;  // -1: no effect
  // Switches copied into fontBold_, fontShadow_ and fuchidori_. The table varies them only in the
  // mode 4 and 5 rows.
  int bold, shadow, fuchidori;
  // Pixels added to the character's square cell in the reported rectangle: size 40 in mode 0 is
  // expected as 45 x 42.
  int32_t growW, growH;
  Offsets effect;  // where the effect colour lands, from the text's own pixel
  Offsets grey;    // where c | 0x808080 (mode 3) or c | 0x505050 (modes 4, 5) lands
  Offsets text;    // extra pixels in the text colour (FontBold's overstrike)
};

TEST_F(FontTest, EffectModesDrawTheirCopiesAndGrowTheDrawnArea) {
  // The eight neighbours at distance one. Modes 2 and 3 start from this ring; mode 2 adds {2, 2}
  // and {2, 1} in the same colour, while mode 3 puts those two in grey.
  const Offsets ring1 = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}};
  Offsets ring1plus = ring1;
  ring1plus.push_back({2, 2});
  ring1plus.push_back({2, 1});
  // The right-hand copies sit at x + 2 because the row using this list also has bold on, which
  // puts text colour at {1, 0}. The outline has to go round both text pixels.
  const Offsets fuchi = {{2, 1}, {-1, 1}, {2, -1}, {-1, -1}, {2, 0}, {-1, 0}, {0, -1}, {0, 2}};
  const std::vector<EffectCase> cases = {
      {20, 0, 0, 0, 0, 3, 1, {{2, 1}}, {}, {}},
      {40, 0, 0, 0, 0, 5, 2, {{4, 2}}, {}, {}},
      {18, 1, 0, 0, 0, 3, 1, ring1, {}, {}},
      {36, 1, 0, 0, 0, 5, 2, {{2, 2}, {-2, 2}, {2, -2}, {-2, -2}, {2, 0}, {-2, 0}, {0, -2}, {0, 2}}, {}, {}},
      {20, 2, 0, 0, 0, 5, 2, ring1plus, {}, {}},
      {20, 3, 0, 0, 0, 5, 2, ring1, {{2, 2}, {2, 1}}, {}},
      {20, 4, 0, 0, 0, 5, 2, {}, {}, {}},
      {20, 4, 1, 1, 1, 5, 2, fuchi, {{3, 2}}, {{1, 0}}},
      {20, 4, 0, 1, 0, 5, 2, {}, {{2, 2}}, {}},
      {20, 5, 0, 1, 0, 5, 2, {}, {{3, 2}}, {}},
      {20, -1, 0, 0, 0, 0, 0, {}, {}, {}},
  };
  // Chosen so the colours searched for cannot be confused: the greys become 0x8080FF and 0x5050FF,
  // and the text itself is 0xFFFFFF.
  const uint32_t c = 0x0000FF;
  for (const EffectCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "size " << k.size << " mode " << k.mode);
    ResetTextStateForTests();
    fontBold_ = k.bold, fontShadow_ = k.shadow, fuchidori_ = k.fuchidori;
    Page* page = CreateClearPage24(320, 240, 0);
    ASSERT_NE(page, nullptr);
    // The effect field packs the mode into the top byte above a 24-bit colour, so mode 3 gives
    // 0x030000FF. No effect is the whole value -1, not a mode byte.
    FontRecord r = Record(k.size, k.mode < 0 ? -1 : static_cast<int32_t>((k.mode << 24) | c));
    PageRect drawn{};
    const std::string text = J(u8"あ");
    const int32_t w = RenderText(&r, page, text.c_str(), &drawn, 0);
    EXPECT_EQ(w, k.size);  // 2 x width at 4x, reduced by 4
    EXPECT_EQ(drawn.x, 100);
    EXPECT_EQ(drawn.y, 100);
    EXPECT_EQ(drawn.w, k.size + k.growW);
    EXPECT_EQ(drawn.h, k.size + k.growH);
    Offsets textAt = {{0, 0}};
    textAt.insert(textAt.end(), k.text.begin(), k.text.end());
    // The fake glyph has one solid pixel at (1, 1) of its cell, so a record at (100, 100) puts
    // text ink at (101, 101). Each drawn copy then shows up as exactly one pixel.
    EXPECT_EQ(Sorted(Where(page, 0xFFFFFF, 101, 101)), Sorted(textAt));
    Offsets effect = k.effect;
    if (k.bold) std::erase(effect, std::pair<int, int>{1, 0});
    EXPECT_EQ(Sorted(Where(page, c, 101, 101)), Sorted(effect));
    // Rows that expect no grey still search for it with an empty list, so a stray shadow pixel
    // fails the row.
    const uint32_t grey = k.mode == 3 ? (c | 0x808080) : (c | 0x505050);
    EXPECT_EQ(Sorted(Where(page, grey, 101, 101)), Sorted(k.grey));
    FreePage(page, 1);
  }
}

struct AdvanceCase {
  int32_t antialias;
  const char8_t* ch;
  int32_t extent;  // platform extent at the drawing scale
  int32_t advance;
};

// Feeds the engine a chosen extent and checks the rounding. At antialias 1 the extent is at four
// times size, so 81 becomes (81 + 3) / 4 = 21. At antialias 0 it is used undivided, yet a
// single-byte character still loses its pixel: 9 becomes 8.
TEST_F(FontTest, AdvancesFollowTheScaleAndTheCharacterWidth) {
  const std::vector<AdvanceCase> cases = {
      {1, u8"A", 17, 4},   // (17 + 3) / 4 - 1
      {1, u8"A", 40, 9},   // a single-byte character loses one pixel
      {1, u8"あ", 80, 20},
      {1, u8"あ", 81, 21},  // rounded up
      {0, u8"A", 9, 8},
      {0, u8"あ", 20, 20},
  };
  for (const AdvanceCase& k : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(k.ch));
    ResetTextStateForTests();
    gAntialiasMode = k.antialias;
    const std::string ch = J(k.ch);
    // The key is built from the character's CP932 bytes, so one- and two-byte characters go
    // through the same table.
    fake_.extents[FakeFontEngine::Code(ch.data(), ch.size())] = k.extent;
    FontRecord r = FontTemplate();
    int32_t w = 0, h = 0;
    // The character is doubled so that both the total and the advances kept per character are
    // checked.
    EXPECT_EQ(MeasureText(&r, (ch + ch).c_str(), 1, &w, &h), 2 * k.advance);
    EXPECT_EQ(h, 20);
    int32_t n = 0;
    const int32_t* adv = KeptAdvances(&n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(adv[0], k.advance);
    fake_.extents.clear();
  }
}

// The selected font is the record's size times the antialias factor. An odd height shows how the
// width is derived: 21 at four times is 84 high and 42 wide, half the scaled height rather than 4
// x 10. In mode 2 skipping drops the factor to 1, but in mode 7 it stays at 4.
TEST_F(FontTest, PlatformFontFollowsFaceSizeAndScale) {
  struct Case {
    int32_t antialias, size, width;
    int skipping;
    int32_t lfHeight, lfWidth;
  };
  const std::vector<Case> cases = {
      {1, 20, 10, 0, 80, 40}, {1, 21, 10, 0, 84, 42}, {0, 21, 10, 0, 21, 10},
      {2, 20, 10, 1, 20, 10}, {2, 20, 10, 0, 80, 40}, {7, 20, 10, 1, 80, 40},
  };
  for (const Case& k : cases) {
    ResetTextStateForTests();
    gAntialiasMode = k.antialias;
    skipping_ = k.skipping;
    FontRecord r = FontTemplate();
    r.size = k.size;
    r.width = k.width;
    // AntialiasFactor() depends on the mode and the skipping flag, so both must be set before this
    // call.
    SelectGlyphFont(&r, AntialiasFactor());
    EXPECT_EQ(fake_.height, k.lfHeight) << k.antialias << " " << k.size;
    EXPECT_EQ(fake_.width, k.lfWidth) << k.antialias << " " << k.size;
    EXPECT_EQ(fake_.face, r.face);
  }
  // The same face and size again builds nothing.
  ResetTextStateForTests();
  // Read after the reset, which has to forget the selected font: the last row above used this same
  // face, size and scale, and the first call below must still count as a new selection.
  const int before = fake_.selects;
  FontRecord r = FontTemplate();
  SelectGlyphFont(&r, 4);
  SelectGlyphFont(&r, 4);
  EXPECT_EQ(fake_.selects, before + 1);
}

// Counts platform drawings for two characters: 8 at four times scale, 4 at plain scale, and 2 when
// FONTCACHESMART leaves a single pass for each character.
TEST_F(FontTest, MinchoFacesOverstrikeUnlessTheCacheIsSmart) {
  struct Case {
    int32_t antialias;
    const char* env;
    size_t drawsPerChar;
  };
  for (const Case& k : std::vector<Case>{{1, "", 4}, {0, "", 2}, {1, "FONTCACHESMART 1\n", 1}}) {
    ResetTextStateForTests();
    Env(k.env);
    gAntialiasMode = k.antialias;
    // Keeps the fake engine's drawing unit in step with the scale chosen by the antialias mode.
    fake_.unitFour = k.antialias != 0;
    Page* page = CreateClearPage24(200, 100, 0);
    FontRecord r = FontTemplate();
    SetRecordFace(&r, J(u8"ＭＳ 明朝").c_str());
    r.bold = 1;
    fake_.draws.clear();
    RenderText(&r, page, J(u8"あい").c_str(), nullptr, 0);
    EXPECT_EQ(fake_.draws.size(), 2 * k.drawsPerChar) << k.antialias << k.env;
    FreePage(page, 1);
  }
}

// The page is 200 pixels wide, so the cut comes from the 50-pixel line buffer and not from page
// clipping. The returned width still covers the whole text.
TEST_F(FontTest, TextPastTheLineBufferIsCut) {
  Env("CLIENT_WIDTH 50\n");
  Page* page = CreateClearPage24(200, 100, 0);
  FontRecord r = FontTemplate();
  r.x = 0, r.y = 0;
  const std::string text = J(u8"あいうえお");  // 100 pixels on a 50-pixel buffer
  PageRect drawn{};
  // The third character's ink is at column 41 and survives the cut, while the fourth would start
  // at 60, past the buffer.
  EXPECT_EQ(RenderText(&r, page, text.c_str(), &drawn, 0), 100);
  // Characters at 0, 20 and 40 are drawn (the third is cut to 10 columns).
  EXPECT_EQ(Sorted(Where(page, 0xFFFFFF, 1, 1)), Sorted(Offsets{{0, 0}, {20, 0}, {40, 0}}));
  FreePage(page, 1);
}

TEST_F(FontTest, FontoutBuiltinsDrawAtTheCursorAndInBoxes) {
  Page* page = CreateClearPage24(640, 480, 0);
  // Script built-ins name a page by its handle, not by a pointer.
  const int32_t h = static_cast<int32_t>(page->handle);
  Call("fontout_locate", {h, 10, 20});
  const std::string text = J(u8"あいうえおか");  // 6 x 20 = 120 pixels
  // Without an alignment the text is centred both ways: (200 - 120) / 2 = 40 across and (40 - 20)
  // / 2 = 10 down. The cursor moves to the end of the text, but its y stays at the top of the box.
  Call("fontout", {Str{text}, 200, 40});
  FontRecord* r = TopFontRecord();
  EXPECT_EQ(r->x, 10 + 40 + 120);
  EXPECT_EQ(r->y, 20);
  EXPECT_EQ(Pixel(page, 10 + 40 + 1, 20 + 10 + 1), 0xFFFFFFu);
  // Right-aligned and left-kept boxes, then plain text at the cursor.
  struct Case {
    int32_t align, startX;
  };
  // With 120 pixels of text in a 200-pixel box, -2 starts at 200 - 120 = 80 and -1 at 0. The value
  // 5 centres at 40, like the call with no alignment.
  for (const Case& k : std::vector<Case>{{-2, 80}, {-1, 0}, {5, 40}}) {
    Call("fontout_locate", {h, 0, 100});
    Call("fontout", {Str{text}, 200, 20, k.align});
    EXPECT_EQ(TopFontRecord()->x, k.startX + 120) << k.align;
  }
  Call("fontout_locate", {h, 0, 200});
  Call("fontout", {Str{text}});
  EXPECT_EQ(TopFontRecord()->x, 120);
  EXPECT_TRUE(TakeErrors().empty());

  Call("fontout_color", {0x123456});
  EXPECT_EQ(TopFontRecord()->colour, 0x123456u);
  EXPECT_EQ(TopFontRecord()->effect, -1);
  // Only the face and size are passed; the rest is derived. The width is 30 / 2, the line height
  // 37 is 30 x 5 / 4 cut to a whole number, and bold comes on for this face.
  Call("fontout_font", {Str{J(u8"ＭＳ 明朝")}, 30});
  EXPECT_EQ(TopFontRecord()->size, 30);
  EXPECT_EQ(TopFontRecord()->width, 15);
  EXPECT_EQ(TopFontRecord()->lineHeight, 37);
  EXPECT_EQ(TopFontRecord()->bold, 1);
  // The pushed record starts at size 20 instead of copying the 30 below it, and popping brings the
  // 30 back.
  Call("fontout_push");
  EXPECT_EQ(TopFontRecord()->size, 20);
  Call("fontout_pop");
  EXPECT_EQ(TopFontRecord()->size, 30);
  FreePage(page, 1);
}

TEST_F(FontTest, FontBuiltinsReportBadPagesAndMissingFiles) {
  Call("fontout_locate", {12345, 1, 2});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"fontout_locate: 出力先ページが存在しません")});
  // Locates on a live page and then frees it. The later fontout must notice that the page is gone,
  // so the handle has to be checked at drawing time too.
  Page* page = CreateClearPage24(64, 64, 0);
  Call("fontout_locate", {static_cast<int32_t>(page->handle), 0, 0});
  FreePage(page, 1);
  Call("fontout", {Str{"a"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"fontout: 出力先ページが存在しません")});
  Call("load_font", {Str{"nothere.ttf"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"load_font: ファイル[nothere.ttf]が存在しません")});
  EXPECT_TRUE(fake_.added.empty());
  // load_font looks in the font directory under the working directory. An empty file is enough,
  // since the fake engine just records the path it is given.
  std::filesystem::create_directory("font");
  { FILE* f = std::fopen("font/extra.ttf", "wb"); std::fclose(f); }
  Call("load_font", {Str{"extra.ttf"}});
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(fake_.added, std::vector<std::string>{"font/extra.ttf"});
  // Removal must hand the engine the same path that was added, directory included.
  RemoveFont();
  EXPECT_EQ(fake_.removed, std::vector<std::string>{"font/extra.ttf"});
}

// Thirty single bytes plus one double-byte character make 32, with no room left for the
// terminator. Dropping just the last byte would leave a lone lead byte, so the whole character
// goes.
TEST_F(FontTest, LongFaceNamesAreCutOnACharacterBoundary) {
  FontRecord r = FontTemplate();
  std::string face(30, 'a');
  face += J(u8"明");  // the double-byte character would end at byte 32
  SetRecordFace(&r, face.c_str());
  EXPECT_EQ(std::string(r.face), std::string(30, 'a'));
}

// A plain TEST, so the fixture's fake engine is not installed and real glyphs are measured and
// drawn.
TEST(FreeTypeSmoke, IpaGothicRendersJapanese) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) GTEST_SKIP() << "no IPA font";
  SetFontEngine(nullptr);
  ResetTextStateForTests();
  Page* page = CreateClearPage24(200, 50, 0);
  FontRecord r = FontTemplate();
  const std::string text = J(u8"あ漢A");
  int32_t w = 0;
  MeasureText(&r, text.c_str(), 1, &w, nullptr);
  int32_t n = 0;
  const int32_t* adv = KeptAdvances(&n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(adv[0], 20);
  EXPECT_EQ(adv[1], 20);
  // A range, because the Latin advance depends on the font's own metrics, on rounding and on the
  // pixel taken from single-byte characters.
  EXPECT_GE(adv[2], 8);
  EXPECT_LE(adv[2], 10);
  RenderText(&r, page, text.c_str(), nullptr, 0);
  int inked = 0, partial = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < w; ++x) {
      // White text on a black page has equal channels, so the first of a pixel's three bytes is
      // enough to tell full ink from a smoothed edge.
      const uint8_t v = PageRow(page, y)[3 * x];
      inked += v == 255;
      partial += v > 0 && v < 255;
    }
  EXPECT_GT(inked, 20);
  EXPECT_GT(partial, 10);  // the 4 x 4 reduction smooths the edges
  FreePage(page, 1);
  ResetTextStateForTests();
}

// A collection of two faces made from two installed fonts, each family renamed (same
// length, so no offset moves): the fixed-pitch and the proportional Gothic.
std::string MakeTwoFaceCollection(const std::string& path) {
  auto read = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Both names must have the same length: the loop indexes them together, and an equal-sized
  // replacement keeps the file's offsets valid. Both the single-byte and the two-byte spelling are
  // replaced wherever they occur.
  auto rename = [](std::string& font, const std::string& from, const std::string& to) {
    std::string wideFrom, wideTo;  // UTF-16BE, as the name table keeps Windows names
    for (size_t k = 0; k < from.size(); ++k) wideFrom += std::string{'\0', from[k]}, wideTo += std::string{'\0', to[k]};
    for (const auto& [f, t] : {std::pair{from, to}, std::pair{wideFrom, wideTo}})
      for (size_t at = font.find(f); at != std::string::npos; at = font.find(f, at + 1)) font.replace(at, f.size(), t);
  };
  std::string a = read("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
  std::string b = read("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf");
  // An unreadable file comes back as an empty string. Twelve bytes is the font header, which
  // shift() reads before it walks the table records.
  if (a.size() < 12 || b.size() < 12) return "";
  rename(a, "IPAGothic", "VlnTtcAAA");
  rename(b, "IPAPGothic", "VlnTtcBBBB");
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto rd32 = [](const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
  };
  // Each font's table offsets count from the start of the collection.
  auto shift = [&](std::string& font, uint32_t by) {
    // The table count is a big-endian 16-bit value at byte 4. Records of 16 bytes follow from byte
    // 12 with the offset 8 bytes in, so the first offset is at byte 20.
    uint32_t tables = uint32_t(uint8_t(font[4])) << 8 | uint8_t(font[5]);
    for (uint32_t k = 0; k < tables; ++k) font.replace(12 + 16 * k + 8, 4, be32(rd32(font, 12 + 16 * k + 8) + by));
  };
  // The collection header takes 20 bytes: tag, version, count and two offsets, four bytes each.
  // The second font starts on a four-byte boundary: a first font of 1001 bytes would be padded to
  // 1004 and put it at 1024.
  const uint32_t atA = 20, atB = atA + ((static_cast<uint32_t>(a.size()) + 3) & ~3u);
  shift(a, atA);
  shift(b, atB);
  a.resize(atB - atA, '\0');
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before the path is returned.
  std::ofstream(path, std::ios::binary) << "ttcf" << be32(0x00010000) << be32(2) << be32(atA) << be32(atB) << a << b;
  return path;
}

TEST(FreeTypeSmoke, TwoFacesOfOneCollectionAreBothSelectable) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf")) GTEST_SKIP() << "no IPA font";
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char dir[] = "/tmp/velarn-ttc-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string ttc = MakeTwoFaceCollection(std::string(dir) + "/two.ttc");
  ASSERT_FALSE(ttc.empty());
  std::unique_ptr<FontEngine> engine = NewFreeTypeFontEngine();
  ASSERT_TRUE(engine->AddFontFile(ttc.c_str()));
  auto widthOfI = [&](const char* face) {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // must return one.
    EXPECT_TRUE(engine->SelectFont(face, 40, 0, 128));
    return engine->TextExtent("i", 1);
  };
  const int32_t fixed = widthOfI("VlnTtcAAA");
  const int32_t proportional = widthOfI("VlnTtcBBBB");
  EXPECT_GT(fixed, 0);
  EXPECT_LT(proportional, fixed);  // a narrow "i" only in the proportional face
  // Going back to the first face must give its width again, so nothing from the second face may
  // linger in the engine.
  EXPECT_EQ(widthOfI("VlnTtcAAA"), fixed);
  engine->RemoveFontFile(ttc.c_str());
  std::filesystem::remove_all(dir);
}

}  // namespace

// Glyphs kept across font switches draw exactly what a fresh rasterisation draws, ink
// for every set bit of FreeType's own bitmap.
TEST(FreeTypeSmoke, GlyphsKeptAcrossSizeSwitchesMatchAFreshRasterisation) {
  if (!std::filesystem::exists("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf")) GTEST_SKIP() << "no IPA font";
  // Both ways of turning 1-bit rows into bytes: the vector one and the table.
  struct RestoreIsa {
    // Done in a destructor so the best instruction set comes back even when a failed ASSERT leaves
    // the test early.
    ~RestoreIsa() { ForceKernelIsa(BestKernelIsa()); }
  } restore;
  for (KernelIsa isa : {BestKernelIsa(), KernelIsa::Scalar}) {
    SCOPED_TRACE("instruction set " + std::to_string(static_cast<int>(isa)));
    ForceKernelIsa(isa);
    const std::string face = J(u8"ＭＳ ゴシック"), ch = J(u8"漢");
    const int32_t w = 160, h = 96;
    // Draws onto 255 paper, where ink is 0. The x argument is the glyph's centre and y its top,
    // and the raster is large enough to hold the whole character.
    auto draw = [&](FontEngine* e) {
      std::vector<uint8_t> raster(static_cast<size_t>(w) * h, 255);
      e->DrawChar(raster.data(), w, h, w, w / 2, 0, ch.c_str(), ch.size());
      return raster;
    };
    std::unique_ptr<FontEngine> engine = NewFreeTypeFontEngine();
    ASSERT_TRUE(engine->SelectFont(face.c_str(), 80, 40, 128));
    const std::vector<uint8_t> first = draw(engine.get());
    // Size 80 comes back twice with other sizes in between, so a glyph kept under the wrong size
    // would show as a difference.
    for (int32_t size : {60, 81, 33, 80, 47, 80}) {
      ASSERT_TRUE(engine->SelectFont(face.c_str(), size, size / 2, 128));
      if (size == 80) {
        EXPECT_EQ(draw(engine.get()), first);
      }
    }
    std::unique_ptr<FontEngine> fresh = NewFreeTypeFontEngine();
    ASSERT_TRUE(fresh->SelectFont(face.c_str(), 80, 40, 128));
    EXPECT_EQ(draw(fresh.get()), first);

    FT_Library lib;
    FT_Face ft;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0, &ft), 0);
    // FreeType gives the descender as a negative number below the baseline, so it is negated to
    // make the two add up to the line height.
    int32_t asc = ft->ascender, desc = -ft->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)))
      if (os2->usWinAscent + os2->usWinDescent > 0) asc = os2->usWinAscent, desc = os2->usWinDescent;
    // The requested 80 pixels cover ascent plus descent, while FreeType wants the em size. With
    // 1000 units per em and a combined height of 1100, for example, 80 becomes 72.
    FT_Set_Pixel_Sizes(ft, 80, static_cast<FT_UInt>(int64_t{80} * ft->units_per_EM / (asc + desc)));
    // 0x6F22 is the code point of the character in ch. The monochrome flags give one bit per pixel
    // without smoothing.
    ASSERT_EQ(FT_Load_Glyph(ft, FT_Get_Char_Index(ft, 0x6F22), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
    const FT_Bitmap& b = ft->glyph->bitmap;
    int bits = 0;
    // Bits run from the high end of each byte: column 10 is in byte 1, bit 5. Rows are pitch bytes
    // apart, which may be more than the width needs.
    for (unsigned r = 0; r < b.rows; ++r)
      for (unsigned c = 0; c < b.width; ++c) bits += (b.buffer[r * b.pitch + (c >> 3)] >> (7 - (c & 7))) & 1;
    EXPECT_GT(bits, 100);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), bits);
    // And each ink pixel where FreeType's bit is: centred on its advance, below the ascent,
    // clipped at every edge. The raster's rows are longer than its width and its last row
    // ends the buffer: bytes past the width and paper keep what they held.
    const int32_t advance = static_cast<int32_t>((ft->glyph->advance.x + 32) >> 6);
    const int32_t ascent = static_cast<int32_t>(int64_t{80} * asc / (asc + desc));
    const int32_t rw = 101, rh = 90, rs = 133;
    struct Place {
      int32_t x, y;
    };
    // Covers a glyph inside the raster, glyphs near or over its edges, and one at x = -200 that
    // must leave every byte alone.
    for (const Place at : {Place{rw / 2, 0}, Place{3, 5}, Place{-20, -30}, Place{rw - 9, 4}, Place{rw / 2, rh - 30},
                           Place{rw / 2 + 5, 40}, Place{-200, 0}}) {
      SCOPED_TRACE("at " + std::to_string(at.x) + "," + std::to_string(at.y));
      std::vector<uint8_t> raster(static_cast<size_t>(rh - 1) * rs + rw);
      // Fills with 1 to 254 and never 0 or 255, so that both a wrongly written ink byte and a
      // wrongly written paper byte change the comparison.
      for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(1 + i % 254);
      std::vector<uint8_t> expected = raster;
      // Turns the centre and top into the bitmap's corner: back by half the advance, then over by
      // the left bearing. bitmap_top counts upwards from the baseline, so it is subtracted.
      const int32_t ox = at.x - advance / 2 + ft->glyph->bitmap_left, oy = at.y + ascent - ft->glyph->bitmap_top;
      for (unsigned r = 0; r < b.rows; ++r)
        for (unsigned c = 0; c < b.width; ++c)
          if ((b.buffer[r * b.pitch + (c >> 3)] >> (7 - (c & 7))) & 1) {
            const int32_t x = ox + static_cast<int32_t>(c), y = oy + static_cast<int32_t>(r);
            // Clips against the width rw, not the row stride rs, since the 32 bytes between rows
            // must stay as they were.
            if (x >= 0 && x < rw && y >= 0 && y < rh) expected[static_cast<size_t>(y) * rs + x] = 0;
          }
      // This engine is still at size 80, the last size in the switching loop, which is what the
      // reference bitmap was made for.
      engine->DrawChar(raster.data(), rw, rh, rs, at.x, at.y, ch.c_str(), ch.size());
      EXPECT_EQ(raster, expected);
    }
    // The face goes before the library, because closing the library would destroy the face as
    // well.
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
  }
}
