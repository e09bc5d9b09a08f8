// The movie window and built-ins over the headless fake player: name lookup, the crash
// guard in the settings store, the one-start volume, waits, hides and the skip test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/movie.h"
#include "platform/platform.h"
#include "platform/settings_store.h"
#include "shell/input.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"
#include "shell-movie/movie_fixture.h"

namespace {

using namespace movietest;

// Plays movies on the fake player and compares its log of commands with the built-ins' results,
// the window state and the guard value in the settings store. Tests create small files in the game
// folder, run built-ins through Call and advance the clock to let a movie end. Script errors and
// sound resets are collected by hooks, in function-level variables that SetUp clears for each
// test.
std::vector<std::string>& Errors() {
  static std::vector<std::string> e;
  return e;
}
// Reached through a function, so the hook, a lambda without captures, can count here.
int& SoundResets() {
  static int n = 0;
  return n;
}

class MovieTest : public movietest::MovieFixture {
 protected:
  // The 640 x 480 page is where the default place 0,0 640x480 in the logs comes from.
  MovieTest() : MovieFixture(5000, 640, 480) {}
  void SetUp() override {
    MovieFixture::SetUp();
    // A fresh configuration also drops the log, the failure flag and the file lengths set by an
    // earlier test.
    plat::FakeMovies() = plat::FakeMovieConfig{};
    SoundResets() = 0;
    SoundSystem().resetSoundAll = [] { ++SoundResets(); };
    Errors().clear();
    ScriptErrorHooks h;
    h.observe = [](const char* t) { Errors().push_back(t); };
    SetScriptErrorHooks(h);
  }
  void TearDown() override {
    SetScriptErrorHooks(ScriptErrorHooks{});
    MovieFixture::TearDown();
  }
  void File(const std::string& rel) { std::ofstream(dir_ + "/game/" + rel) << "movie"; }
  // Gives (none) when the value was never written, which differs from the 0 of a completed start.
  std::string Guard() {
    char buf[16] = {};
    ReadRegString(GetRegGlobal(), GetRegLocal(), kMovieGuardValue, "(none)", buf, sizeof buf);
    return buf;
  }
  const std::vector<std::string>& Log() { return plat::FakeMovies().log; }
};

}  // namespace

TEST_F(MovieTest, NameIsTriedAsGivenThenInsideTheMovieFolder) {
  File("op.mpg");
  File("movie/ed.mpg");
  File("movie/sub.mpg");
  // Lookup ignores case but returns the name as it is on disk, with backslashes turned into
  // slashes. The name ../op.mpg must fail although movie/../op.mpg would lead to an existing file,
  // and so must an absolute path.
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"op.mpg", "op.mpg"}, {"ed.mpg", "movie/ed.mpg"}, {"movie\\sub.mpg", "movie/sub.mpg"},
      {"none.mpg", ""},     {"../op.mpg", ""},          {"/etc/passwd", ""},
      {"movie", ""},  // a folder is no movie
      {"OP.MPG", "op.mpg"},  {"Movie\\SUB.mpg", "movie/sub.mpg"}, {"ED.Mpg", "movie/ed.mpg"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindMovieFile(c.name), c.path) << c.name;
  // An overlong name gives the same empty result as a missing file.
  EXPECT_EQ(FindMovieFile(std::string(300, 'a').c_str()), "");
}

TEST_F(MovieTest, PlayOpensPlacesSetsVolumeAndResetsTheGuard) {
  File("movie/op.mpg");
  EXPECT_EQ(Call(kVolume, {500}), 0);
  // After the name come stop_audio, the position 10,20 and the size 320 x 240. The log shows the
  // order: open, place, set the volume, then play, so the movie never starts at the wrong place or
  // loudness.
  EXPECT_EQ(Call(kPlay, {std::string("op.mpg"), 1, 10, 20, 320, 240}), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"open movie/op.mpg", "place 10,20 320x240", "volume 500", "play"}));
  EXPECT_EQ(Guard(), "0");
  EXPECT_EQ(SoundResets(), 1);
  MovieWindowState s = GetMovieWindowState();
  EXPECT_EQ(s.next_volume, 1000) << "the volume serves one start only";
  EXPECT_EQ(s.movie_active, 1);
  EXPECT_EQ(Call(kStat), 1);
  // A second play while the window exists replays the open movie; new name and rect ignored.
  File("other.mpg");
  plat::FakeMovies().log.clear();
  EXPECT_EQ(Call(kPlay, {std::string("other.mpg"), 0, 0, 0, 64, 64}), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"play"}));
  EXPECT_EQ(SoundResets(), 1) << "stop_audio 0 leaves the sound alone";
  clock_.Advance(1000);
  EXPECT_EQ(Call(kStat), 0) << "the movie ended";
  EXPECT_TRUE(MovieWindowExists()) << "the window stays until movie_stop";
  EXPECT_EQ(Call(kStop), 0);
  EXPECT_FALSE(MovieWindowExists());
  EXPECT_EQ(GetMovieWindowState().movie_active, 0);
}

TEST_F(MovieTest, DefaultRectangleIsTheGameScreen) {
  File("op.mpg");
  // With only a name given, the sound is stopped too, as the single reset below shows.
  EXPECT_EQ(Call(kPlay, {std::string("op.mpg")}), 0);
  MovieWindowState s = GetMovieWindowState();
  EXPECT_EQ(s.movie_w, GetClientWidth());
  EXPECT_EQ(s.movie_h, GetClientHeight());
  EXPECT_EQ(SoundResets(), 1);
}

TEST_F(MovieTest, GuardLeftAtOneSkipsEveryMovie) {
  File("op.mpg");
  // Sets up the state that an unfinished start would leave behind. All three start calls then
  // return 0 without reaching the player, and they leave the guard at 1.
  ASSERT_EQ(WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), kMovieGuardValue, "1"), 0);
  for (uint32_t h : {kPlay, kRepeat}) EXPECT_EQ(Call(h, {std::string("op.mpg")}), 0);
  EXPECT_EQ(Call(kRange, {std::string("op.mpg"), 0, 100}), 0);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Guard(), "1");
  EXPECT_EQ(SoundResets(), 0);
}

TEST_F(MovieTest, MissingFileReportsAndPlaysNothing) {
  EXPECT_EQ(Call(kPlay, {std::string("gone.mpg")}), 0);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("movie_play : \203\200\201[\203r\201[\203t\203@\203C\203\213[gone.mpg]"
                             "\202\252\221\266\215\335\202\265\202\334\202\271\202\361"),
            std::string::npos)
      << Errors()[0];
  EXPECT_FALSE(MovieWindowExists());
  // The guard is written as 0 even though nothing was opened, so a missing file does not block the
  // next movie.
  EXPECT_EQ(Guard(), "0");
  EXPECT_EQ(GetMovieWindowState().movie_active, 0);
}

TEST_F(MovieTest, UnopenableMovieKeepsTheVolumeAndTheWindow) {
  File("bad.mpg");
  plat::FakeMovies().failOpen = true;
  Call(kVolume, {300});
  EXPECT_EQ(Call(kPlay, {std::string("bad.mpg")}), 0);
  // The volume is used up by a successful start; a failed open keeps 300 for the next one.
  EXPECT_EQ(GetMovieWindowState().next_volume, 300);
  EXPECT_EQ(Call(kStat), 0);
  EXPECT_EQ(CloseMovieWindow(), 1) << "a created window stays until closed";
  // The second close finds no window and returns 0.
  EXPECT_EQ(CloseMovieWindow(), 0);
}

TEST_F(MovieTest, RepeatReplacesTheWindowAndLoops) {
  File("a.mpg");
  File("b.mpg");
  Call(kPlay, {std::string("a.mpg")});
  plat::FakeMovies().log.clear();
  // Unlike a second movie_play, which would replay a.mpg, this opens the new file.
  Call(kRepeat, {std::string("b.mpg"), 0});
  EXPECT_EQ(Log(), (std::vector<std::string>{"open b.mpg", "place 0,0 640x480", "volume 1000", "repeat on", "play"}));
  // Far beyond the 1000 ms after which a plain play of such a file is over, so only the loop can
  // keep it running.
  clock_.Advance(5500);
  EXPECT_EQ(Call(kStat), 1);
}

TEST_F(MovieTest, RangePlaysBetweenTheTimesAndIgnoresTheSkipTest) {
  File("a.mpg");
  // Longer than the range, so the stop at 3000 comes from the range and not from the end of the
  // file.
  plat::FakeMovies().durations["a.mpg"] = 10000;
  // The skip test needs both values here; the check of ShouldSkip makes sure the case is really
  // set up.
  gCurrentFrame->decideJump = 77;
  gSkipAll = 1;
  ASSERT_EQ(ShouldSkip(), 1);
  EXPECT_EQ(Call(kPlay, {std::string("a.mpg")}), 0);
  EXPECT_FALSE(MovieWindowExists()) << "skipping inside a decide jump plays nothing";
  EXPECT_EQ(Guard(), "0");
  EXPECT_EQ(Call(kRange, {std::string("a.mpg"), 2000, 3000, 0}), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"open a.mpg", "place 0,0 640x480", "volume 1000", "stop", "seek 2000",
                                             "playto 3000"}));
  // The range lasts 3000 - 2000 = 1000 ms: still playing at 999, over at 1000.
  clock_.Advance(999);
  EXPECT_EQ(Call(kStat), 1);
  clock_.Advance(1);
  EXPECT_EQ(Call(kStat), 0);
  // The skip flag is global and would make later tests skip their movies.
  gSkipAll = 0;
  gCurrentFrame->decideJump = 0;
}

TEST_F(MovieTest, WaitRepeatsUntilTheEndOrASkippablePress) {
  File("a.mpg");
  Call(kPlay, {std::string("a.mpg")});
  EXPECT_EQ(Call(kWait, {1}), -999);
  // Script time 1000 plus 10: the wait is repeated in short steps and not set to the movie's
  // length.
  EXPECT_EQ(gCurrentFrame->waitUntil, 1010);
  gCurrentThread->cancelKey = 1;
  EXPECT_EQ(Call(kWait, {0}), -999) << "not skippable: presses do not end it";
  // The press survived the call that could not be skipped. This one uses it up, clearing both the
  // key and the wait time.
  EXPECT_EQ(Call(kWait, {1}), 0);
  EXPECT_EQ(gCurrentThread->cancelKey, 0);
  EXPECT_EQ(gCurrentFrame->waitUntil, 0);
  EXPECT_EQ(Call(kStat), 1) << "the movie keeps playing";
  clock_.Advance(1000);
  // The end of the movie finishes the wait even when presses do not count.
  EXPECT_EQ(Call(kWait, {0}), 0);
  EXPECT_EQ(Call(kWait), 0);
}

TEST_F(MovieTest, NestedHidesRestoreOnceAtTheOuterEnd) {
  File("a.mpg");
  Call(kPlay, {std::string("a.mpg"), 0, 100, 50, 200, 100});
  plat::FakeMovies().log.clear();
  HideMovieWindow();
  HideMovieWindow();
  // The second hide does not move the window another 5000 to the left; hides are counted, and the
  // first show just lowers the count.
  EXPECT_EQ(GetMovieWindowState().movie_x, 100 - 5000);
  ShowMovieWindow();
  EXPECT_EQ(GetMovieWindowState().movie_x, 100 - 5000);
  ShowMovieWindow();
  EXPECT_EQ(GetMovieWindowState().movie_x, 100);
  // The player is moved once for the outer hide and once for the outer show. Its hidden place is a
  // small rectangle off the screen, not the shifted movie_x.
  EXPECT_EQ(Log(), (std::vector<std::string>{"place -100,-100 50x50", "place 100,50 200x100"}));
  int32_t l, t, r, b;
  ASSERT_TRUE(ValidateMovieRect(&l, &t, &r, &b));
  // Returned as edges, not as a size: 100 + 200 = 300 and 50 + 100 = 150.
  EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({100, 50, 300, 150}));
  ShellParts().closeMovieWindow();
  EXPECT_FALSE(ValidateMovieRect(&l, &t, &r, &b));
}
