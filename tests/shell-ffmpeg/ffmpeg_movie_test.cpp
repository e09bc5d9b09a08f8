// The FFmpeg movie player behind the movie built-ins, on movies made by the ffmpeg tool:
// pictures at their times in the screen page, the sound in the null device's mix,
// refusal of files that are no movies, skipping and stopping, hiding, repeating.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_state.h"
#include "foundation/env.h"
#include "foundation/registry.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "movie_files.h"
#include "platform/clock.h"
#include "platform/ffmpeg/movie_ffmpeg.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_null.h"
#include "platform/movie.h"
#include "platform/settings_store.h"
#include "shell-movie/movie_fixture.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace {

namespace fs = std::filesystem;
using movietest::Kind;

using namespace movietest;
constexpr uint32_t kStart = 100000;  // the fake clock when a test begins
constexpr int32_t kX = 40, kY = 30;  // where the 160x120 movies are placed on the 320x240 page
constexpr uint8_t kUnder = 0x40;     // the page's grey before the movie

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the pictures of a made movie are not stamped 40 ms apart, the first such picture;
// empty when all are. The tests' times rest on these stamps, so a movie the tool stamped
// otherwise is reported as such rather than as a late player.
std::string StampFault(const std::string& path) {
  plat::MovieFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
  plat::MovieDecoder dec;
  std::string why;
  if (!file || !dec.Open(file.Fd(), &why)) return "cannot open " + path + ": " + why;
  const double first = dec.LastPictureMs();
  double t = first;
  for (int n = 0;; ++n) {
    if (std::abs(t - first - 40.0 * n) > 1)
      return path + ": picture " + std::to_string(n) + " at " + std::to_string(t - first) + " ms";
    if (!dec.NextPicture(&t)) return n >= 24 ? "" : path + ": only " + std::to_string(n + 1) + " pictures";
  }
}

std::string& MovieDir() {
  static std::string dir;
  return dir;
}

class FfmpegMovieTest : public movietest::MovieFixture {
 protected:
  FfmpegMovieTest() : MovieFixture(kStart, 320, 240) {}
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/velarn-ffmpeg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    MovieDir() = tmpl;
    ASSERT_TRUE(movietest::MakeMovie(MovieDir() + "/a.mpg", Kind::Mpeg1Ps)) << "the ffmpeg tool is needed";
    ASSERT_TRUE(movietest::MakeMovie(MovieDir() + "/b.mp4", Kind::H264Mp4));
    ASSERT_TRUE(movietest::MakeMovie(MovieDir() + "/silent.mpg", Kind::Mpeg1Silent, 1.0));
    for (const char* f : {"a.mpg", "b.mp4", "silent.mpg"}) ASSERT_EQ(StampFault(MovieDir() + "/" + f), "");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(MovieDir(), ec);
  }

  void SetUp() override {
    MovieFixture::SetUp();
    for (const char* f : {"a.mpg", "b.mp4", "silent.mpg"}) fs::copy_file(MovieDir() + "/" + f, dir_ + "/game/movie/" + f);
    std::fill(page_->bits, page_->bits + static_cast<size_t>(page_->stride) * page_->height, kUnder);
    SoundSystem().resetSoundAll = [] {};
    plat::SetMoviePlayerFactory(plat::CreateFfmpegMoviePlayer);
    plat::HeadlessSound().keepMix = true;
  }
  void TearDown() override {
    ResetMovieModule();
    ReleaseDirectSound();
    plat::HeadlessSound().keepMix = false;
    plat::HeadlessSound().TakeMix();
    plat::SetMoviePlayerFactory(nullptr);
    SoundSystem().resetSoundAll = nullptr;
    MovieFixture::TearDown();
  }

  // Plays a movie at (kX, kY) in 160x120, the sound kept.
  void Play(const std::string& name, uint32_t hash = kPlay) {
    Begin();
    ASSERT_EQ(Call(hash, {name, 0, kX, kY, 160, 120}), 0);
  }
  plat::FfmpegMoviePlayer* Player() { return dynamic_cast<plat::FfmpegMoviePlayer*>(CurrentMoviePlayer()); }
  // Moves the clock to `ms` after the start, lets the player catch up and shows its picture.
  // A new time origin a little later (the sound device's clock never runs backwards).
  void Begin() { start_ = clock_.NowMs() + 1000; clock_.Set(start_); }
  void At(uint32_t ms) {
    clock_.Set(start_ + ms);
    if (plat::FfmpegMoviePlayer* p = Player()) ASSERT_TRUE(p->WaitIdle());
    UpdateMoviePicture();
  }
  // Steps of 20 ms, as a player's clock moves; a jump longer than the sound written ahead
  // would leave the sound behind, as on a stalled machine.
  void RunTo(uint32_t from, uint32_t to) {
    for (uint32_t t = from; t < to; t += 20) At(t);
    At(to);
  }
  const uint8_t* Pixel(int x, int y) { return page_->bits + y * page_->stride + x * 3; }
  // The picture the left half shows; -1 for anything else.
  int Shown() {
    const uint8_t* p = Pixel(kX + 20, kY + 60);
    return movietest::PictureOfColour(p[2], p[1], p[0]);
  }
  bool ShowsUnderlay(int x, int y) {
    const uint8_t* p = Pixel(x, y);
    return p[0] == kUnder && p[1] == kUnder && p[2] == kUnder;
  }
  // First and last sample of the mix louder than the threshold, in stereo frames.
  static std::pair<int64_t, int64_t> LoudSpan(const std::vector<int16_t>& mix, int threshold = 300) {
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < mix.size(); ++i) {
      if (std::abs(mix[i]) > threshold) {
        if (first < 0) first = static_cast<int64_t>(i / 2);
        last = static_cast<int64_t>(i / 2);
      }
    }
    return {first, last};
  }
  static int Peak(const std::vector<int16_t>& mix) {
    int peak = 0;
    for (int16_t s : mix) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
  }

  uint32_t start_ = kStart;
};

}  // namespace

TEST_F(FfmpegMovieTest, PicturesAppearAtTheirTimesAndTheSoundReachesTheMixer) {
  // The container is told by the content, not the name: an MP4 named .mpg plays too.
  fs::copy_file(MovieDir() + "/b.mp4", dir_ + "/game/movie/mp4.mpg");
  for (const char* name : {"a.mpg", "b.mp4", "mp4.mpg"}) {
    SCOPED_TRACE(name);
    plat::HeadlessSound().TakeMix();
    Play(name);
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(Call(kStat), 1);
    std::vector<int> seen;
    for (uint32_t t = 0; t <= 2200 && Call(kStat) == 1; t += 10) {
      At(t);
      int n = Shown();
      ASSERT_GE(n, 0) << "at " << t << " ms";
      EXPECT_LE(std::abs(n - static_cast<int>(t / 40)), 1) << "at " << t << " ms";
      if (seen.empty() || seen.back() != n) seen.push_back(n);
      // The right half is blue, and nothing is drawn outside the movie's rectangle.
      const uint8_t* right = Pixel(kX + 140, kY + 60);
      EXPECT_GT(right[0], 230);
      EXPECT_LT(right[1] + right[2], 30);
      EXPECT_TRUE(ShowsUnderlay(kX - 1, kY)) << t;
      EXPECT_TRUE(ShowsUnderlay(kX + 160, kY + 119)) << t;
    }
    std::vector<int> all(50);
    for (int i = 0; i < 50; ++i) all[i] = i;
    EXPECT_EQ(seen, all) << "every picture once, in order";
    EXPECT_EQ(Player()->PicturesShown(), 50);
    EXPECT_EQ(Call(kStat), 0) << "the movie ended";
    EXPECT_EQ(Shown(), 49) << "the last picture stays";
    // Two seconds of tone at 44,100 Hz.
    At(2600);
    auto [first, last] = LoudSpan(plat::HeadlessSound().TakeMix());
    ASSERT_GE(first, 0);
    EXPECT_NEAR(static_cast<double>(last - first) / 44100.0, 2.0, 0.06);
    EXPECT_EQ(Call(kStop), 0);
    EXPECT_TRUE(ShowsUnderlay(kX + 20, kY + 60)) << "the game picture is back";
  }
}

TEST_F(FfmpegMovieTest, FilesThatAreNoMoviesAreRefusedAndNeverPlay) {
  std::string mp4 = ReadAll(MovieDir() + "/b.mp4");
  std::string mpg = ReadAll(MovieDir() + "/a.mpg");
  std::mt19937 random(7);
  std::string noise(65536, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"noise.mpg", noise},
      {"empty.mpg", ""},
      {"text.mpg", "This is not a movie.\n"},
      {"half.mp4", mp4.substr(0, mp4.size() / 2)},  // the index at the end is lost
      {"head.mpg", mpg.substr(0, 300)},              // no whole picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(std::string("movie/") + c.name, std::ios::binary) << c.bytes;
    Call(kVolume, {400});
    Play(c.name);
    EXPECT_EQ(Call(kStat), 0);
    At(500);
    EXPECT_EQ(Call(kStat), 0);
    EXPECT_TRUE(ShowsUnderlay(kX + 20, kY + 60));
    EXPECT_EQ(GetMovieWindowState().next_volume, 400) << "the volume waits for a movie that opens";
    EXPECT_EQ(plat::MovieDecoder::Live(), 0) << "nothing of the refused file stays open";
    EXPECT_EQ(Call(kStop), 0);
  }
  // A movie cut in the middle plays what it has and ends.
  std::ofstream("movie/cut.mpg", std::ios::binary) << mpg.substr(0, mpg.size() / 2);
  Play("cut.mpg");
  EXPECT_EQ(Call(kStat), 1);
  for (uint32_t t = 0; t <= 2000 && Call(kStat) == 1; t += 20) At(t);
  EXPECT_EQ(Call(kStat), 0);
  EXPECT_GE(Shown(), 10);
  EXPECT_LT(Shown(), 45);
}

TEST_F(FfmpegMovieTest, SkipReturnsAtOnceAndStopReleasesEverything) {
  const int buffersBefore = (InitDirectSound(), CountSoundBuffers());
  Play("a.mpg");
  RunTo(0, 400);
  EXPECT_EQ(Call(kWait, {1}), -999) << "waits while the movie plays";
  EXPECT_EQ(CountSoundBuffers(), buffersBefore + 1) << "the movie's sound ring";
  EXPECT_EQ(plat::MovieDecoder::Live(), 1);
  gCurrentThread->decideKey = 1;
  EXPECT_EQ(Call(kWait, {1}), 0) << "a click ends the wait at once";
  EXPECT_EQ(Call(kStat), 1);
  EXPECT_EQ(Call(kStop), 0);
  EXPECT_EQ(Call(kStat), 0);
  EXPECT_EQ(plat::MovieDecoder::Live(), 0);
  EXPECT_EQ(CountSoundBuffers(), buffersBefore);
  EXPECT_TRUE(ShowsUnderlay(kX + 20, kY + 60));
}

TEST_F(FfmpegMovieTest, StopAudioReleasesTheDeviceAndTheMovieBringsItBack) {
  InitDirectSound();
  const uint32_t life = SoundDeviceGeneration();
  Begin();
  ASSERT_EQ(Call(kPlay, {std::string("a.mpg"), 1, kX, kY, 160, 120}), 0);
  EXPECT_GT(SoundDeviceGeneration(), life) << "the device was released";
  EXPECT_EQ(IsDirectSoundUp(), 1) << "and is up again for the movie's sound";
  plat::HeadlessSound().TakeMix();
  RunTo(0, 300);
  EXPECT_GT(Peak(plat::HeadlessSound().TakeMix()), 1000);
  // A release while the movie plays ends its ring; the pictures go on on the clock.
  ReleaseDirectSound();
  RunTo(300, 700);
  EXPECT_LE(std::abs(Shown() - 700 / 40), 1);
  EXPECT_EQ(Call(kStat), 1);
}

TEST_F(FfmpegMovieTest, VolumeAppliesToTheNextStartOnly) {
  int peaks[2];
  for (int k = 0; k < 2; ++k) {
    if (k == 1) Call(kVolume, {500});
    plat::HeadlessSound().TakeMix();
    Begin();
    ASSERT_EQ(Call(kRange, {std::string("a.mpg"), 0, 500, 0, kX, kY, 160, 120}), 0);
    for (uint32_t t = 0; t <= 700; t += 20) At(t);
    EXPECT_EQ(Call(kStat), 0) << "the range ended at 500 ms";
    EXPECT_LE(std::abs(Shown() - 500 / 40), 1);
    peaks[k] = Peak(plat::HeadlessSound().TakeMix());
    Call(kStop);
  }
  ASSERT_GT(peaks[0], 1000);
  EXPECT_NEAR(static_cast<double>(peaks[1]) / peaks[0], 0.5, 0.05);
  EXPECT_EQ(GetMovieWindowState().next_volume, 1000);
}

TEST_F(FfmpegMovieTest, HiddenMovieDrawsNothingAndComesBackWhenShown) {
  Play("a.mpg");
  RunTo(0, 400);
  ASSERT_GE(Shown(), 9);
  HideMovieWindow();
  EXPECT_TRUE(ShowsUnderlay(kX + 20, kY + 60)) << "the game picture is back under a system menu";
  RunTo(400, 800);
  EXPECT_TRUE(ShowsUnderlay(kX + 20, kY + 60));
  ShowMovieWindow();
  RunTo(800, 1200);
  EXPECT_LE(std::abs(Shown() - 1200 / 40), 1);
}

TEST_F(FfmpegMovieTest, RepeatingMovieStartsOverAndAMovieWithoutSoundRunsOnTheClock) {
  Play("silent.mpg", kRepeat);
  std::vector<int> seen;
  for (uint32_t t = 0; t <= 1500; t += 10) {
    At(t);
    if (seen.empty() || seen.back() != Shown()) seen.push_back(Shown());
  }
  EXPECT_EQ(Call(kStat), 1) << "a repeating movie keeps playing";
  ASSERT_GE(seen.size(), 30u);
  EXPECT_EQ(seen[24], 24);
  EXPECT_EQ(seen[25], 0) << "after the last picture comes the first";
  EXPECT_LE(std::abs(seen.back() - (1500 - 1000) / 40), 1);
}

TEST_F(FfmpegMovieTest, DamagedSoundDoesNotStopThePictures) {
  // A long movie whose sound packets after the first few are renamed to a private stream the
  // reader skips: the sound decoder waits for data that never comes.
  ASSERT_TRUE(movietest::MakeMovie("movie/long.mpg", Kind::Mpeg1Ps, 40.0));
  std::string mpg = ReadAll("movie/long.mpg");
  int renamed = 0, seen = 0;
  for (size_t k = 0; k + 4 < mpg.size(); ++k) {
    if (mpg.compare(k, 4, std::string("\0\0\1\xC0", 4)) != 0) continue;
    if (++seen > 3) {
      mpg[k + 3] = static_cast<char>(0xBF);
      ++renamed;
    }
  }
  ASSERT_GT(renamed, 100);
  std::ofstream("movie/long.mpg", std::ios::binary) << mpg;
  Play("long.mpg");
  ASSERT_EQ(Call(kStat), 1);
  RunTo(0, 1500);
  EXPECT_GE(Shown(), 15) << "the pictures went on after a short wait for sound";
}

TEST_F(FfmpegMovieTest, TheMoviePlayedIsTheFileOpenedWhateverHappensToItsNameAfterwards) {
  // Between the lookup and the play the name is taken away or made to point at another
  // movie (silent, one second long), also one outside the game folder through a link: the
  // two-second movie with its tone plays all the same.
  struct Case {
    const char* what;
    void (*change)();
  } cases[] = {
      {"removed", [] { fs::remove("movie/a.mpg"); }},
      {"replaced", [] { fs::rename("movie/silent.mpg", "movie/a.mpg"); }},
      {"linked outside", [] {
         fs::remove("movie/a.mpg");
         fs::create_symlink(MovieDir() + "/silent.mpg", "movie/a.mpg");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("movie/a.mpg");
    fs::copy_file(MovieDir() + "/a.mpg", "movie/a.mpg");
    fs::copy_file(MovieDir() + "/silent.mpg", "movie/silent.mpg", fs::copy_options::overwrite_existing);
    plat::MovieFile file = OpenMovieFile("a.mpg");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.Name(), "movie/a.mpg");
    c.change();
    plat::HeadlessSound().TakeMix();
    Begin();
    PlayMovieWindow(std::move(file), kX, kY, 160, 120);
    ASSERT_EQ(Call(kStat), 1);
    RunTo(0, 1600);
    EXPECT_EQ(Call(kStat), 1) << "longer than the other movie";
    EXPECT_LE(std::abs(Shown() - 1600 / 40), 1);
    EXPECT_GT(Peak(plat::HeadlessSound().TakeMix()), 1000) << "with its own sound";
    EXPECT_EQ(Call(kStop), 0);
  }
  // Nothing to open: no file, and nothing plays.
  fs::remove("movie/a.mpg");
  EXPECT_FALSE(OpenMovieFile("a.mpg"));
  PlayMovieWindow(OpenMovieFile("a.mpg"), kX, kY, 160, 120);
  EXPECT_EQ(Call(kStat), 0);
  EXPECT_EQ(plat::MovieDecoder::Live(), 0);
}
