// The demo played from the title to its end by `velarn --headless` with its input script
// on the virtual clock: both branches of the choice, a save and a load in the middle.
// At each checkpoint the captured frame is compared with the demo's own pictures (drawn
// by the same generator the build uses), the debug log must tell the whole story, and
// the null device's mix must sound where music plays and be silent where it stops.
#include <cmath>
#include <cstdlib>
#include <map>

#include "demoart/demoart.h"
#include "foundation/sjis.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

// The colour of a picture pixel as the screen shows it (alpha ignored).
uint32_t Rgb(const demoart::Picture& p, int x, int y) { return p.At(x, y) & 0xFFFFFF; }

// Pixels of a band of the message window whose colour is near the given one: the text
// of one line.
int TextPixels(const Frame& f, int top, int height, uint32_t colour, int x0 = 44, int x1 = 596) {
  int n = 0;
  for (int y = top; y < top + height; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t c = f.At(x, y);
      int dr = std::abs(static_cast<int>(c >> 16) - static_cast<int>(colour >> 16));
      int dg = std::abs(static_cast<int>((c >> 8) & 255) - static_cast<int>((colour >> 8) & 255));
      int db = std::abs(static_cast<int>(c & 255) - static_cast<int>(colour & 255));
      if (dr + dg + db < 90) ++n;
    }
  return n;
}
// The message window's text lines: area at (44, 354), 27 pixels a line.
int LineBand(int line) { return 354 + 27 * line + 2; }
constexpr uint32_t kWhite = 0xFFFFFF;

struct Mix {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
  // Root mean square over [fromMs, toMs) of the mix's own time.
  double Rms(int64_t fromMs, int64_t toMs) const {
    int64_t a = fromMs * rate / 1000 * channels, b = toMs * rate / 1000 * channels;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, static_cast<int64_t>(samples.size()));
    if (b <= a) return -1;
    double sum = 0;
    for (int64_t k = a; k < b; ++k) sum += double(samples[k]) * samples[k];
    return std::sqrt(sum / double(b - a));
  }
  int64_t LengthMs() const { return rate && channels ? int64_t(samples.size()) * 1000 / rate / channels : 0; }
};

Mix ReadWav(const std::string& path) {
  Mix m;
  std::string b = ReadFile(path);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0) return m;
  auto u16 = [&](size_t at) { return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8; };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  m.channels = u16(22);
  m.rate = static_cast<int>(u32(24));
  size_t n = std::min<size_t>(u32(40), b.size() - 44) / 2;
  m.samples.resize(n);
  std::memcpy(m.samples.data(), b.data() + 44, n * 2);
  return m;
}

// "<prefix> <ms> <text>" lines of the run's standard error ("input:" game time, "mix:"
// the mix's own time).
std::map<std::string, int64_t> Markers(const std::string& err, const char* prefix) {
  std::map<std::string, int64_t> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    long long ms;
    int used = 0;
    if (line.rfind(prefix, 0) != 0) continue;
    if (std::sscanf(line.c_str() + std::strlen(prefix), " %lld %n", &ms, &used) == 1)
      out[line.substr(std::strlen(prefix) + static_cast<size_t>(used))] = ms;
  }
  return out;
}

// The input script with its checkpoint files moved into the test's folder.
std::string InputScriptInto(const std::string& folder) {
  std::istringstream in(ReadFile(VELARN_DEMO_SOURCE "/playthrough.txt"));
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("shot ", 0) == 0) line = "shot " + folder + "/" + line.substr(5);
    out += line + "\n";
  }
  return out;
}

class DemoPlaythrough : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TempDir;
    game_ = *home_ / "game";
    fs::copy(VELARN_DEMO_GAME, game_, fs::copy_options::recursive);
    std::error_code ignored;
    fs::remove(game_ + "/debugout.log", ignored);
    fs::remove_all(game_ + "/savedata", ignored);
    WriteFile(*home_ / "input.txt", InputScriptInto(home_->Path()));
    run_ = new RunResult(RunVelarn(home_->Path(), {"--headless", "--input", *home_ / "input.txt", "--mix",
                                                   *home_ / "mix.wav", game_}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete home_;
  }
  static Frame Shot(const std::string& name) {
    Frame f = ReadPpm(*home_ / (name + ".ppm"));
    EXPECT_TRUE(f.Ok()) << name << "\n" << run_->err;
    return f;
  }
  static inline TempDir* home_ = nullptr;
  static inline std::string game_;
  static inline RunResult* run_ = nullptr;
};

TEST_F(DemoPlaythrough, EndsByItselfWithExitCodeZeroAndNoErrorBox) {
  EXPECT_EQ(run_->exitCode, 0) << run_->err;
  // The only box of the run is the quick save's notice.
  std::istringstream in(run_->err);
  std::string line;
  int boxes = 0;
  while (std::getline(in, line))
    if (line.rfind("[box]", 0) == 0) {
      ++boxes;
      EXPECT_NE(line.find("クイックセーブしました"), std::string::npos) << line;
    }
  EXPECT_EQ(boxes, 1) << run_->err;
  EXPECT_EQ(run_->err.find("did not end"), std::string::npos) << run_->err;
}

TEST_F(DemoPlaythrough, TheLogTellsBothBranchesTheSaveAndTheLoad) {
  std::vector<std::string> log = LogLines(game_ + "/debugout.log");
  for (std::string& l : log) l = Cp932ToUtf8(l);
  const std::vector<std::string> expected = {
      "init: event handlers registered", "start: fresh run", "title: buttons ready", "title: button 3",
      "title: settings closed", "title: button 2", "title: button 1",
      "chapter: 第一話∵朝の教室", "background: bg_room", "music: bgm_day", "character: chara_hina 200", "name: ひな",
      "name: 蒼", "name: ひな", "backlog: screen 2 from 39804", "backlog: screen 3 from 39647", "name: ひな",
      "backlog: back", "name: ひな", "choice: waiting",
      "saved to slot 101", "choice: route 1", "chapter: 第二話∵公園のベンチ", "background: bg_park",
      "music: bgm_evening", "character: chara_hina 320", "name: ひな", "name: 蒼", "loading slot 101",
      "resume: rebuilding scene 1", "choice: waiting", "choice: route 2", "chapter: 第二話∵夕暮れの教室",
      "music: bgm_evening", "character: chara_hina 240", "name: ひな", "name: 蒼", "chapter: 第三話∵ひなの秘密",
      "name: ひな", "movie: start", "movie: end", "music: bgm_day", "character: chara_hina 200", "name: ひな"};
  ASSERT_GE(log.size(), expected.size() + 3) << run_->err;
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
  // The hand of mahjong is played out (the wall is shuffled, so who wins varies).
  size_t k = expected.size();
  EXPECT_EQ(log[k], "mahjong: the hand is dealt");
  EXPECT_EQ(log[k + 1], "mahjong: discard slot 0");  // the player's click on the first tile
  while (k < log.size() && log[k].rfind("mahjong: ", 0) == 0) ++k;
  EXPECT_EQ(log[k - 1].rfind("mahjong: winner ", 0), 0u) << log[k - 1];
  ASSERT_EQ(log.size(), k + 2);
  EXPECT_EQ(log[k], "name: ひな");
  EXPECT_EQ(log[k + 1], "the end");
  // Slot 1 and the first quick slot were written, with thumbnails.
  for (const char* file : {"/savedata/velarn_0101.sav", "/savedata/velarn_quick1.sav"}) {
    std::string save = ReadFile(game_ + file);
    ASSERT_GT(save.size(), 41952u) << file;
    EXPECT_EQ(save.compare(0, 15, "VelarnSavV1.103"), 0) << file;
    EXPECT_EQ(static_cast<uint8_t>(save[148]), 160) << file;  // thumbnail 160 x 120
    EXPECT_EQ(static_cast<uint8_t>(save[152]), 120) << file;
  }
}

TEST_F(DemoPlaythrough, TitleButtonsAndTheHoveredOne) {
  demoart::Picture bg = demoart::Draw("bg_title.png"), button = demoart::Draw("button.png");
  Frame f = Shot("title");
  ASSERT_TRUE(f.Ok());
  for (auto [x, y] : {std::pair{10, 10}, {600, 300}, {20, 450}, {630, 470}}) EXPECT_EQ(f.At(x, y), Rgb(bg, x, y)) << x << "," << y;
  // Buttons 2-4 as drawn; button 1, under the pointer, lit.
  for (int top : {290, 340, 390}) EXPECT_EQ(f.At(224, top + 4), Rgb(button, 4, 4)) << top;
  EXPECT_NE(f.At(224, 244), Rgb(button, 4, 4));
  // Each label is drawn: white pixels in the middle of its button.
  for (int top : {290, 340, 390}) EXPECT_GT(TextPixels(f, top + 8, 24, kWhite, 260, 380), 30) << top;
}

TEST_F(DemoPlaythrough, ScenesShowTheirBackgroundCharacterAndEveryLineOfText) {
  demoart::Picture room = demoart::Draw("bg_room.png"), park = demoart::Draw("bg_park.png"),
                   hina = demoart::Draw("chara_hina.png"), plate = demoart::Draw("nameplate.png");
  struct Check {
    const char* shot;
    const demoart::Picture* bg;
    int charaX;    // -1: no character on screen
    int lines;     // text lines on the page
    bool named;    // the name plate shows
  } checks[] = {
      {"room", &room, -1, 2, false},      {"hina", &room, 200, 1, true},     {"codes", &room, 200, 2, true},
      {"kinsoku", &room, 200, 3, false},  {"park", &park, -1, 2, false},    {"loaded", &room, 200, 0, false},
      // Page Up twice: the two screens before, the second with its speaker; then back.
      {"backlog", &room, 200, 3, false},  {"backlog2", &room, 200, 2, true}, {"backlog_back", &room, 200, 2, false},
      {"evening", &room, -1, 2, false},   {"mahjong", &room, 200, 1, false}, {"end", &room, -1, 1, false},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(c.shot);
    Frame f = Shot(c.shot);
    if (!f.Ok()) continue;
    EXPECT_EQ(f.At(5, 5), Rgb(*c.bg, 5, 5));
    EXPECT_EQ(f.At(635, 320), Rgb(*c.bg, 635, 320));
    if (c.charaX >= 0) {
      // The face and a strand of hair, opaque; and the soft edge blends with the room.
      EXPECT_EQ(f.At(c.charaX + 120, 170), Rgb(hina, 120, 90));
      EXPECT_EQ(f.At(c.charaX + 120, 146), Rgb(hina, 120, 66));
    } else {
      EXPECT_EQ(f.At(320, 170), Rgb(*c.bg, 320, 170));
    }
    for (int line = 0; line < 4; ++line) {
      int n = TextPixels(f, LineBand(line), 23, kWhite);
      if (line < c.lines) EXPECT_GT(n, 25) << "line " << line;
      else if (c.shot != std::string("loaded")) EXPECT_LT(n, 10) << "line " << line;
    }
    EXPECT_EQ(f.At(30 + 158, 308 + 15) == Rgb(plate, 158, 15), c.named);
  }
  // The player's hand during the mahjong: fourteen tiles on the felt, each with its name.
  Frame hand = Shot("mahjong_hand");
  if (hand.Ok()) {
    EXPECT_EQ(hand.At(21, 263), 0x205020u);
    for (int slot = 0; slot < 14; ++slot) {
      int x = 20 + 4 + slot * 41 + (slot == 13 ? 10 : 0);
      EXPECT_EQ(hand.At(x + 2, 268), 0xF8F4E8u) << slot;
      EXPECT_GT(TextPixels(hand, 268, 44, 0x000000, x + 4, x + 34), 20) << slot;
    }
  }
  // The coloured words of the codes page.
  Frame codes = Shot("codes");
  if (codes.Ok()) EXPECT_GT(TextPixels(codes, LineBand(0), 23, 0xFFC060), 60);
  // The two choices, in their own colour, at the click areas.
  Frame choice = Shot("choice");
  if (choice.Ok()) {
    EXPECT_GT(TextPixels(choice, 364, 24, 0xFFFF80), 60);
    EXPECT_GT(TextPixels(choice, 404, 24, 0xFFFF80), 60);
  }
  // After the load the choice is back, over the room that the resume handler rebuilt.
  Frame loaded = Shot("loaded");
  if (loaded.Ok()) EXPECT_GT(TextPixels(loaded, 404, 24, 0xFFFF80), 60);
}

TEST_F(DemoPlaythrough, MusicSoundsWhileItPlaysAndStopsForTheMovieAndTheEnd) {
  Mix m = ReadWav(*home_ / "mix.wav");
  ASSERT_GT(m.rate, 0);
  std::map<std::string, int64_t> at = Markers(run_->err, "mix:");
  ASSERT_TRUE(at.count("start") && at.count("movie") && at.count("the end")) << run_->err;
  auto rel = [&](const char* marker, int64_t offset) { return at[marker] + offset; };
  // Morning music under the first scene.
  EXPECT_GT(m.Rms(rel("start", 3000), rel("start", 15000)), 300.0);
  // The music fades out before the movie, which then releases the sound device (the mix
  // pauses while it plays); the next music fades in after it.
  double quietest = 1e9;
  for (int64_t t = rel("movie", 0); t < rel("movie", 2000); t += 50) quietest = std::min(quietest, m.Rms(t, t + 50));
  EXPECT_LT(quietest, 20.0);
  EXPECT_GT(m.Rms(rel("movie", 2500), rel("movie", 4000)), 300.0);
  // And after the last page it has faded to nothing.
  EXPECT_LT(m.Rms(m.LengthMs() - 800, m.LengthMs()), 5.0);
  EXPECT_GT(m.LengthMs(), rel("the end", 0));
}

// The same game packed by vlarc runs in product mode: the title is the same picture.
TEST(DemoPacked, ProductModeShowsTheTitleAndQuitsFromIt) {
  TempDir home;
  std::string game = home / "game";
  fs::copy(VELARN_DEMO_GAME "-packed", game, fs::copy_options::recursive);
  WriteFile(home / "input.txt", "wait 1500\nmove 320 200\nwait 200\nshot " + (home / "title.ppm") +
                                    "\nmove 320 410\nwait 200\nclick 320 410\nwait 2000\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("[box]"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(game + "/debugout.log"));  // product mode keeps no log
  Frame f = ReadPpm(home / "title.ppm");
  ASSERT_TRUE(f.Ok()) << r.err;
  demoart::Picture bg = demoart::Draw("bg_title.png");
  EXPECT_EQ(f.At(10, 10), Rgb(bg, 10, 10));
  EXPECT_GT(TextPixels(f, 398, 24, kWhite, 260, 380), 30);
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// A scripted run is reproducible: the random generator starts from the same seed.
TEST(ScriptedRun, TheSameScriptDrawsTheSameRandomNumbers) {
  std::vector<std::string> logs;
  for (int run = 0; run < 2; ++run) {
    // The second run starts in another second of the wall clock, which would seed a
    // generator that followed the time differently.
    if (run) {
      const time_t first = time(nullptr);
      while (time(nullptr) == first) usleep(20000);
    }
    TempDir home;
    std::string game = home / "game";
    WriteFile(game + "/fastdata/velarn.env", "TITLEBAR SeedTest\n[EOF]\n");
    AssembleTo(game + "/fastdata/start.vlo", R"(
.function $init@GLOBAL
  RETURN
.entry
  BUILTIN_VALUE rand(1000000)
  BUILTIN_VALUE rand(1000000)
  BUILTIN_VALUE rand(1000000)
  CALL_BUILTIN_DISCARD debugout 3
  BUILTIN system_end()
)");
    WriteFile(home / "input.txt", "wait 1000\n");
    RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> log = LogLines(game + "/debugout.log");
    ASSERT_EQ(log.size(), 1u) << r.err;
    logs.push_back(log[0]);
  }
  EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
}  // namespace shelltest
