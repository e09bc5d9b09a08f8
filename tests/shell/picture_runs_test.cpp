// Pictures and drawing seen through the real velarn binary, headless: the engine's own
// picture formats loaded by a game (the scrambled kind with the script's key), the
// rotating, scaling and stretching copies, the smooth zoom of the displayed screen, and
// the freeze of screen updates; each checked on the frames the input script shot.
#include "foundation/hash.h"
#include "picenc.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

const char* kNoInit = ".function $init@GLOBAL\n  RETURN\n";

// Colours as scripts write them (0xBBGGRR) and as frames read them (0xRRGGBB).
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// A picture of packed B, G, R pixels from a function of the position giving 0xRRGGBB.
template <typename Fn>
std::vector<uint8_t> Pixels(int w, int h, Fn rgb) {
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = rgb(x, y);
      px.insert(px.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)});
    }
  return px;
}
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Script lines that make a page of one colour (0xBBGGRR), kept in @NAME, and show it by a
// sprite at (x, y) on top of what is there.
std::string ShownPage(const std::string& name, int x, int y, int w, int h, uint32_t colour) {
  const std::string page = "@" + name + ":int", sprite = "@" + name + "_sprite:int";
  const std::string at = std::to_string(x) + ", " + std::to_string(y);
  return "  BUILTIN_VALUE page_create(" + std::to_string(w) + ", " + std::to_string(h) + ")\n  ASSIGN_INT_POP " + page +
         "\n  BUILTIN grp_boxfill(" + page + ", 0, 0, " + std::to_string(w) + ", " + std::to_string(h) + ", " +
         std::to_string(colour) + ")\n  BUILTIN_VALUE sprite_create(" + page + ")\n  ASSIGN_INT_POP " + sprite +
         "\n  BUILTIN sprite_move(" + sprite + ", " + at + ")\n";
}
// A white screen-sized page under everything the script adds.
const std::string kWhiteScreen = ShownPage("screen", 0, 0, 640, 480, 0xFFFFFF);

// Runs a development game whose entry is `body`, then two seconds and the end, shooting
// the frames at the given game times; returns them in order.
std::vector<Frame> RunAndShoot(const TempDir& home, const std::string& body, const std::vector<GameFile>& files,
                               const std::vector<int>& shotTimes) {
  std::string game = home / "game";
  MakeGame(game, {{"start.vlo", std::string(kNoInit) + ".entry\n" + body + "  BUILTIN wait(2000)\n  BUILTIN system_end()\n"}}, false, files);
  std::string input;
  int now = 0;
  for (size_t k = 0; k < shotTimes.size(); ++k) {
    input += "wait " + std::to_string(shotTimes[k] - now) + "\nshot " + home / ("shot" + std::to_string(k) + ".ppm") + "\n";
    now = shotTimes[k];
  }
  WriteFile(home / "input.txt", input);
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("[box]"), std::string::npos) << r.err;
  std::vector<Frame> frames;
  for (size_t k = 0; k < shotTimes.size(); ++k) {
    frames.push_back(ReadPpm(home / ("shot" + std::to_string(k) + ".ppm")));
    EXPECT_TRUE(frames.back().Ok()) << r.err;
  }
  return frames;
}

// Pixels of the frame's w x h area at (x0, y0) that differ from expected(x, y).
template <typename Fn>
int Mismatches(const Frame& f, int x0, int y0, int w, int h, Fn expected) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (f.At(x0 + x, y0 + y) != expected(x, y)) ++n;
  return n;
}

TEST(ShellPictureRun, RctAndRc8PicturesShowTheirPixelsAndTheScrambledOnesNeedTheKey) {
  const int w = 16, h = 12;
  auto plain = [](int x, int y) { return static_cast<uint32_t>((100 + x * 5) << 16 | (y * 20) << 8 | (x * 15)); };
  auto locked = [](int x, int y) { return static_cast<uint32_t>(30 << 16 | (50 + y * 10) << 8 | (200 - x * 10)); };
  // Pure red marks the pixels a difference picture takes from its base.
  auto diff = [](int x, int) { return x < 8 ? 0xFF0000u : 0x00C000u; };
  std::vector<uint8_t> indices, palette;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices.push_back(static_cast<uint8_t>(x + y * w));
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
  auto paletted = [](int x, int y) {
    uint32_t i = static_cast<uint32_t>(x + y * 16);
    return ((i * 3) & 255) << 16 | (255 - i) << 8 | i;
  };
  BuildPictureKeystream("secret");
  std::vector<GameFile> files = {
      {"data/plain.rct", Bytes(picenc::MakeRctFile(Pixels(w, h, plain).data(), w, h))},
      {"data/paletted.rc8", Bytes(picenc::MakeRc8File(indices.data(), w, h, palette.data()))},
      {"data/locked.rct", Bytes(picenc::MakeRctFile(Pixels(w, h, locked).data(), w, h, true))},
      {"data/wrongkey.rct", Bytes(picenc::MakeRctFile(Pixels(w, h, locked).data(), w, h, true))},
      {"data/diff.rct", Bytes(picenc::MakeRctFile(Pixels(w, h, diff).data(), w, h, false, "plain.rct"))},
  };
  BuildPictureKeystream("");
  // Each picture shown by a sprite at (x, 20), the scrambled ones after their key.
  auto shown = [](const std::string& name, int x) {
    return "  BUILTIN_VALUE sprite_create_file(\"" + name + "\")\n  ASSIGN_INT_POP @" + name +
           ":int\n  BUILTIN sprite_move(@" + name + ":int, " + std::to_string(x) + ", 20)\n";
  };
  const std::string body = kWhiteScreen + shown("plain", 0) + shown("paletted", 20) +
                           "  BUILTIN pic_key_set(\"secret\")\n" + shown("locked", 40) +
                           "  BUILTIN pic_key_set(\"another\")\n" + shown("wrongkey", 60) + shown("diff", 80);
  TempDir home;
  std::vector<Frame> f = RunAndShoot(home, body, files, {1000});
  ASSERT_TRUE(f[0].Ok());
  EXPECT_EQ(Mismatches(f[0], 0, 20, w, h, plain), 0);
  EXPECT_EQ(Mismatches(f[0], 20, 20, w, h, paletted), 0);
  EXPECT_EQ(Mismatches(f[0], 40, 20, w, h, locked), 0);
  // The wrong key leaves the picture's pixels unwritten (black), with no report.
  EXPECT_EQ(Mismatches(f[0], 60, 20, w, h, [](int, int) { return kBlack; }), 0);
  EXPECT_EQ(Mismatches(f[0], 80, 20, w, h, [&](int x, int y) { return x < 8 ? plain(x, y) : 0x00C000u; }), 0);
  // Between the pictures the white screen shows.
  EXPECT_EQ(f[0].At(17, 25), kWhite);
}

TEST(ShellPictureRun, RotatingScalingAndStretchingCopiesDrawWhereTheyShould) {
  // Rotated half a turn: left half red, right half blue.
  auto halves = [](int x, int) { return x < 20 ? kRed : kBlue; };
  // Stretched from 10 x 2 onto 20 x 5: columns alternate, the rows differ.
  auto stripes = [](int x, int y) { return y == 0 ? (x % 2 ? kBlack : kRed) : (x % 2 ? kGreen : kBlue); };
  std::vector<GameFile> files = {
      {"data/halves.rct", Bytes(picenc::MakeRctFile(Pixels(40, 20, halves).data(), 40, 20))},
      {"data/solid.rct", Bytes(picenc::MakeRctFile(Pixels(10, 10, [](int, int) { return kGreen; }).data(), 10, 10))},
      {"data/stripes.rct", Bytes(picenc::MakeRctFile(Pixels(10, 2, stripes).data(), 10, 2))},
  };
  const std::string body = kWhiteScreen + R"(
  BUILTIN_VALUE page_create_file("halves")
  ASSIGN_INT_POP @halves:int
  BUILTIN grp_modify_copy(@halves:int, 0, 0, 40, 20, @screen:int, 100, 100, 40, 20, 180.0, 1.0, 1.0)
  BUILTIN_VALUE page_create_file("solid")
  ASSIGN_INT_POP @solid:int
  BUILTIN grp_modify_copy(@solid:int, 0, 0, 10, 10, @screen:int, 200, 100, 20, 20, 0.0, 2.0, 2.0)
  BUILTIN_VALUE page_create_file("stripes")
  ASSIGN_INT_POP @stripes:int
  BUILTIN grp_modcopy(@stripes:int, 0, 0, 10, 2, @screen:int, 300, 100, 20, 5)
)";
  TempDir home;
  std::vector<Frame> f = RunAndShoot(home, body, files, {1000});
  ASSERT_TRUE(f[0].Ok());
  const Frame& s = f[0];
  // Half a turn about the centres: destination column 100 + k takes source column 40 - k;
  // the first row and column map outside the source and stay untouched.
  EXPECT_EQ(Mismatches(s, 101, 101, 39, 19, [](int x, int) { return x + 1 <= 20 ? kBlue : kRed; }), 0);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(s.At(100 + k, 100), kWhite) << k;
  for (int k = 0; k < 20; ++k) EXPECT_EQ(s.At(100, 100 + k), kWhite) << k;
  // Doubled with the smooth scaler, centre on centre: the outer ring has no sample pair.
  EXPECT_EQ(Mismatches(s, 201, 101, 18, 18, [](int, int) { return kGreen; }), 0);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(s.At(200, 100 + k), kWhite) << k;
    EXPECT_EQ(s.At(219, 100 + k), kWhite) << k;
    EXPECT_EQ(s.At(200 + k, 100), kWhite) << k;
    EXPECT_EQ(s.At(200 + k, 119), kWhite) << k;
  }
  // Stretched: each source column twice; source row 0 fills three rows, row 1 two.
  EXPECT_EQ(Mismatches(s, 300, 100, 20, 5, [&](int x, int y) { return stripes(x / 2, y < 3 ? 0 : 1); }), 0);
  EXPECT_EQ(s.At(320, 100), kWhite);
  EXPECT_EQ(s.At(300, 105), kWhite);
}

TEST(ShellPictureRun, ZoomedScreenIsScaledSmoothlyOverTheWholePicture) {
  // A black square in the middle of the white screen, then the view zoomed twice about
  // the centre. The frame shown is the screen scaled twice (game (x, y) at (2x, 2y)),
  // which the window shows from (320, 240).
  const std::string body = kWhiteScreen + R"(
  BUILTIN grp_boxfill(@screen:int, 300, 220, 40, 40, 0)
  BUILTIN wait(100)
  BUILTIN grp_zoom(2.0)
)";
  TempDir home;
  std::vector<Frame> f = RunAndShoot(home, body, {}, {1000});
  ASSERT_TRUE(f[0].Ok());
  const Frame& s = f[0];
  ASSERT_GE(s.width, 1280);
  ASSERT_GE(s.height, 960);
  // Down the middle column, over every band the scaler splits the rows into: the square
  // covers game rows 220 to 259, frame rows 440 to 519, give or take the filtered edge.
  // (The outermost frame rows have no pair of source rows to blend and stay unwritten.)
  for (int y = 1; y < 959; ++y) {
    if (y <= 437 || y >= 522) EXPECT_EQ(s.At(640, y), kWhite) << y;
    else if (y >= 441 && y <= 518) EXPECT_EQ(s.At(640, y), kBlack) << y;
  }
  EXPECT_EQ(s.At(2, 2), kWhite);
  EXPECT_EQ(s.At(1277, 957), kWhite);
  EXPECT_EQ(s.At(603, 443), kBlack);
  EXPECT_EQ(s.At(676, 516), kBlack);
  // The edges are filtered: grey steps between the white and the black.
  int grey = 0;
  for (int x = 594; x <= 606; ++x) {
    uint32_t c = s.At(x, 480);
    if (c != kWhite && c != kBlack) ++grey;
  }
  EXPECT_GE(grey, 1);
}

TEST(ShellPictureRun, FrozenScreenUpdatesCountAndForgetWhatWasDrawn) {
  // A red square; then, frozen twice, it is painted blue. The screen shows blue only once
  // both freezes are undone and the page is marked again.
  const std::string body = ShownPage("p", 500, 300, 100, 100, 0x0000FF) + R"(
  BUILTIN wait(1000)
  BUILTIN invalidate_disable()
  BUILTIN invalidate_disable()
  BUILTIN grp_boxfill(@p:int, 0, 0, 100, 100, 0xFF0000)
  BUILTIN wait(1000)
  BUILTIN invalidate_enable()
  BUILTIN invalidate_rect(@p:int)
  BUILTIN wait(1000)
  BUILTIN invalidate_enable()
  BUILTIN wait(1000)
  BUILTIN invalidate_rect(@p:int)
)";
  TempDir home;
  std::vector<Frame> f = RunAndShoot(home, body, {}, {500, 1500, 2500, 3500, 4500});
  const uint32_t expected[] = {kRed, kRed, kRed, kRed, kBlue};
  for (size_t k = 0; k < f.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(f[k].Ok());
    EXPECT_EQ(f[k].At(550, 350), expected[k]);
    EXPECT_EQ(f[k].At(501, 301), expected[k]);
  }
}

}  // namespace
}  // namespace shelltest
