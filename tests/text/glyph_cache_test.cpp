/*
 * Exercises the glyph cache from first drawing to saved file and back, using a fake engine whose
 * recorded drawings show whether a glyph came from the platform or from the cache. SetFontCache
 * picks the face and size and loads a matching file, drawing adds what is absent, and
 * WriteGlyphCache saves it if something new was added. The tests read and patch the saved bytes
 * directly, so they also pin down the file layout. Damaged files, mismatched fonts, disabled
 * saving and pregeneration of a fixed character list are covered too.
 */
#include <set>
#include <fstream>
#include <iterator>

#include "text_fixture.h"

namespace {

// A file that is not there yields an empty vector, so a failed save shows up as a size mismatch.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Little-endian. The top byte is made unsigned before the shift, as a value of 0x80 or more would
// not fit a signed int shifted by 24.
int32_t Rd32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}
// Going through unsigned gives negative values their two's complement bytes: -5 is written as FB
// FF FF FF.
void Wr32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

class GlyphCacheTest : public TextTest {
 protected:
  std::string Face() { return FontTemplate().face; }
  // The sizes in the name are four times the template's 10 x 20. The face is converted to UTF-8
  // for the disk, whereas GlyphCacheFileName returns CP932 with a backslash.
  std::string CachePath() { return "savedata/fc_" + Cp932ToUtf8(Face()) + "_040x080.fcd"; }
  // Draws text with the template record (cache test done as fontout_font does it).
  void Draw(const std::string& text) {
    Page* page = CreateClearPage24(320, 64, 0);
    FontRecord r = FontTemplate();
    // Has to be set before rendering, since RenderText goes by the record's flag when choosing
    // between cache and platform.
    r.cacheUsable = TestCacheUsable(&r);
    RenderText(&r, page, text.c_str(), nullptr, 0);
    FreePage(page, 1);
  }
};

// Width comes before height, each padded to three digits. Slashes and backslashes in a face become
// underscores so they cannot form directories, and smart mode changes the prefix so the two kinds
// of cache never share a file.
TEST_F(GlyphCacheTest, FileNamesFollowFaceSizeAndMode) {
  EXPECT_EQ(GlyphCacheFileName(Face().c_str(), 40, 80), "savedata\\fc_" + Face() + "_040x080.fcd");
  EXPECT_EQ(GlyphCacheFileName("a/b\\c", 4, 8), "savedata\\fc_a_b_c_004x008.fcd");
  Env("FONTCACHESMART 1\n");
  EXPECT_EQ(GlyphCacheFileName("X", 40, 80), "savedata\\fca_X_040x080.fcd");
}

TEST_F(GlyphCacheTest, DrawnGlyphsAreCachedSavedAndServedAgain) {
  SetFontCache(Face().c_str(), 20, 10);
  const std::string text = J(u8"あい") + "A";
  Draw(text);
  ASSERT_EQ(fake_.draws.size(), 3u);
  const uint32_t a = 0xA082;  // "あ": lead byte low
  EXPECT_EQ(GlyphCacheAdvance(a), 20);
  EXPECT_EQ(GlyphCacheAdvance('A'), 9);
  uint8_t rows[20 * 20];
  ASSERT_EQ(FetchGlyph(a, rows, 20), 20);
  EXPECT_EQ(rows[1 * 20 + 1], 0);    // the fake glyph's one solid pixel
  EXPECT_EQ(rows[5 * 20 + 5], 255);
  // A second drawing is served from the cache: no platform drawing.
  fake_.draws.clear();
  Draw(text);
  EXPECT_TRUE(fake_.draws.empty());

  WriteGlyphCache();
  const std::vector<uint8_t> file = ReadBytes(CachePath());
  // Just the used part of the blob is saved, without its spare capacity.
  ASSERT_EQ(file.size(), kGlyphHeaderBytes + static_cast<size_t>(Rd32(file, kGlyphUsedAt)));
  EXPECT_EQ(Rd32(file, kGlyphLfWidthAt), 40);
  EXPECT_EQ(Rd32(file, kGlyphLfHeightAt), 80);
  // Each glyph takes its advance times 20 rows, one byte per pixel, and the first one starts at
  // offset 4: 4 + 800 + 180 = 984.
  EXPECT_EQ(Rd32(file, kGlyphUsedAt), 4 + 20 * 20 * 2 + 9 * 20);
  // The offset table has four bytes per character code, and the advance table one.
  EXPECT_EQ(Rd32(file, kGlyphOffsetAt + 4 * a), 4);
  EXPECT_EQ(file[kGlyphAdvanceAt + a], 20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), Face());

  // Loading gives the same bytes back; only the capacity is the loader's own.
  SetFontCache(Face().c_str(), 20, 10);
  std::vector<uint8_t> again = SerialiseGlyphCache();
  EXPECT_EQ(Rd32(again, kGlyphCapacityAt), Rd32(file, kGlyphUsedAt) + kGlyphBlobStep);
  // Puts the saved capacity back so that the remaining bytes can be compared in one go.
  Wr32(again, kGlyphCapacityAt, Rd32(file, kGlyphCapacityAt));
  EXPECT_EQ(again, file);
  fake_.draws.clear();
  Draw(text);
  EXPECT_TRUE(fake_.draws.empty());
  // Nothing new drawn: not rewritten.
  std::filesystem::remove(CachePath());
  WriteGlyphCache();
  EXPECT_FALSE(std::filesystem::exists(CachePath()));
}

// Each damaged image must be refused as a whole. The cache then starts empty for the requested
// font, draws again, and saves a file identical to the good one.
TEST_F(GlyphCacheTest, DamagedFilesGiveAnEmptyCacheThatReplacesThem) {
  SetFontCache(Face().c_str(), 20, 10);
  Draw(J(u8"あい"));
  WriteGlyphCache();
  const std::vector<uint8_t> good = ReadBytes(CachePath());
  const uint32_t a = 0xA082;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 1000)});
  cases.push_back({"short blob", std::vector<uint8_t>(good.begin(), good.end() - 1)});
  std::vector<uint8_t> b = good;
  // The glyph needs 20 x 20 = 400 bytes, but just 10 are left after this offset.
  Wr32(b, kGlyphOffsetAt + 4 * a, Rd32(good, kGlyphUsedAt) - 10);
  cases.push_back({"glyph past the blob", b});
  b = good;
  Wr32(b, kGlyphUsedAt, -5);
  cases.push_back({"negative used", b});
  b = good;
  // Close to the largest signed 32-bit value, so adding the header size in 32 bits would overflow
  // instead of failing a size check.
  Wr32(b, kGlyphUsedAt, 0x7FFFFFF0);
  cases.push_back({"huge used", b});
  b = good;
  Wr32(b, kGlyphLfHeightAt, 84);
  cases.push_back({"other size", b});
  b = good;
  // Fills the whole face field, leaving no terminator for a string comparison to stop at.
  std::fill(b.begin(), b.begin() + kGlyphFaceBytes, 'x');
  cases.push_back({"face without NUL", b});
  cases.push_back({"empty", {}});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WriteBytes(CachePath(), k.bytes);
    SetFontCache(Face().c_str(), 20, 10);
    // An advance of 0 means the character is not in the cache.
    EXPECT_EQ(GlyphCacheAdvance(a), 0);
    EXPECT_EQ(std::string(GlyphCacheFace()), Face());
    EXPECT_EQ(GlyphCacheLfHeight(), 80);
    fake_.draws.clear();
    Draw(J(u8"あい"));
    EXPECT_EQ(fake_.draws.size(), 2u);
    WriteGlyphCache();
    // Byte equality works because the same two characters are drawn in the same order, giving the
    // same offsets.
    EXPECT_EQ(ReadBytes(CachePath()), good);
  }
}

TEST_F(GlyphCacheTest, CacheServesOnlyItsFaceAndSizeAtFourTimes) {
  SetFontCache(Face().c_str(), 20, 10);
  FontRecord r = FontTemplate();
  EXPECT_EQ(TestCacheUsable(&r), 1);
  r.size = 21;
  EXPECT_EQ(TestCacheUsable(&r), 0);
  r = FontTemplate();
  gAntialiasMode = 0;
  EXPECT_EQ(TestCacheUsable(&r), 0);
  gAntialiasMode = 1;
  SetRecordFace(&r, "Other");
  EXPECT_EQ(TestCacheUsable(&r), 0);
  // A record that still claims the cache after a switch draws through the platform.
  r = FontTemplate();
  // Sets the flag by hand, as if the record had been tested before the cache changed font.
  r.cacheUsable = 1;
  SetFontCache("Other", 30, 15);
  Page* page = CreateClearPage24(100, 40, 0);
  fake_.draws.clear();
  RenderText(&r, page, J(u8"あ").c_str(), nullptr, 0);
  EXPECT_EQ(fake_.draws.size(), 1u);
  // The glyph drawn in the record's face must not be stored in the cache that now belongs to
  // another face.
  EXPECT_EQ(GlyphCacheAdvance(0xA082), 0);
  FreePage(page, 1);
}

// With saving disabled the cache never takes a face, so drawing leaves nothing to save.
TEST_F(GlyphCacheTest, NothingIsWrittenWhileSavingIsDisabled) {
  Env("LOADSAVEDISABLE 1\n");
  SetFontCache(Face().c_str(), 20, 10);
  Draw(J(u8"あ"));
  WriteGlyphCache();
  EXPECT_FALSE(std::filesystem::exists(CachePath()));
  EXPECT_FALSE(GlyphCacheDirty());
  EXPECT_EQ(GlyphCacheFace()[0], '\0');
}

TEST_F(GlyphCacheTest, SetFontCacheBuiltinSwitchesAndSaves) {
  Call("set_font_cache", {Str{Face()}, 20, 10});
  Draw(J(u8"あ"));
  // Switching away saves the newly drawn glyph without a separate WriteGlyphCache call.
  Call("set_font_cache", {Str{""}, 0, 0});
  EXPECT_TRUE(std::filesystem::exists(CachePath()));
  EXPECT_EQ(GlyphCacheFace()[0], '\0');
}

TEST_F(GlyphCacheTest, PregenerationWritesTheListOnceForConfiguredFonts) {
  const std::string path = "savedata/fc_Pre_040x080.fcd";
  // A width of 0 counts as not configured, so no file may appear.
  Env("FC_NAME Pre\nFC_HEIGHT 20\nFC_WIDTH 0\n");
  PregenGlyphCache();
  EXPECT_FALSE(std::filesystem::exists(path));
  Env("FC_NAME Pre\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  PregenGlyphCache();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(fake_.charset, 128);
  EXPECT_EQ(fake_.height, 80);
  EXPECT_EQ(fake_.width, 40);
  EXPECT_EQ(fake_.draws.size(), 2222u);
  const std::vector<uint8_t> file = ReadBytes(path);
  // 2222 glyphs of 400 bytes plus the 4 leading bytes come to 888804.
  EXPECT_EQ(Rd32(file, kGlyphUsedAt), 4 + 2222 * 20 * 20);
  EXPECT_EQ(file[kGlyphAdvanceAt + 0x4081], 20);  // the ideographic space
  EXPECT_EQ(file[kGlyphAdvanceAt + 0xFA93], 20);  // 日, a common kanji
  EXPECT_EQ(file[kGlyphAdvanceAt + 0x7B96], 20);  // 本
  std::set<uint32_t> distinct;
  // The list holds lead and trail byte pairs, combined with the lead byte low as in the cache's
  // own codes. A repeated character would make the set smaller than 2222.
  for (size_t i = 0; i < sizeof kPregenChars; i += 2) distinct.insert(kPregenChars[i] | kPregenChars[i + 1] << 8);
  EXPECT_EQ(distinct.size(), 2222u);
  EXPECT_TRUE(ValidateGlyphCacheImage(file.data(), file.size(), "Pre", 40, 80));
  // The running cache is untouched; an existing file is left alone.
  EXPECT_EQ(GlyphCacheFace()[0], '\0');
  fake_.draws.clear();
  PregenGlyphCache();
  EXPECT_TRUE(fake_.draws.empty());
  Env("FC_NAME2 Two\nFC_HEIGHT2 21\nFC_WIDTH2 10\n");
  PregenGlyphCache2();
  EXPECT_EQ(fake_.width, 42);  // odd height
  // The file name keeps 4 x 10 = 40 for the width although the font selected for the odd height
  // was 42 wide.
  EXPECT_TRUE(std::filesystem::exists("savedata/fc_Two_040x084.fcd"));
}

}  // namespace
