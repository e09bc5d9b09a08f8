// velarn --headless plays a real movie: its pictures reach the screen page, a file that
// is no movie is refused, and movie_wait returns when the movie has ended.
#include <algorithm>
#include <cmath>

#include "movie_files.h"
#include "shell/shell_fixture.h"

namespace shelltest {
namespace {

const char* kMovieStart = R"(
.function $init@GLOBAL
  RETURN
.entry
  PUSH_INT 120
  PUSH_INT 160
  PUSH_INT 0
  PUSH_INT 0
  PUSH_INT 0
  PUSH_STRING "noise.mpg"
  CALL_BUILTIN_DISCARD movie_play 6
  CALL_BUILTIN movie_stat 0
  PUSH_STRING "noise playing:"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD movie_stop 0

  PUSH_INT 120
  PUSH_INT 160
  PUSH_INT 0
  PUSH_INT 0
  PUSH_INT 1
  PUSH_STRING "OP.MPG"
  CALL_BUILTIN_DISCARD movie_play 6
  CALL_BUILTIN movie_stat 0
  PUSH_STRING "op playing:"
  CALL_BUILTIN_DISCARD debugout 2
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN get_frontbuffer 0
  ASSIGN_INT_POP @fb:int
  PUSH_INT 60
  PUSH_INT 20
  PUSH_VAR @fb:int
  CALL_BUILTIN grp_point_get 3
  PUSH_STRING "left:"
  PUSH_INT 60
  PUSH_INT 140
  PUSH_VAR @fb:int
  CALL_BUILTIN grp_point_get 3
  PUSH_STRING "right:"
  CALL_BUILTIN_DISCARD debugout 4
  PUSH_INT 0
  CALL_BUILTIN_DISCARD movie_wait 1
  CALL_BUILTIN movie_stat 0
  PUSH_STRING "after the wait playing:"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD movie_stop 0
  PUSH_INT 60
  PUSH_INT 20
  PUSH_VAR @fb:int
  CALL_BUILTIN grp_point_get 3
  PUSH_STRING "after the stop:"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD system_end 0
)";

TEST(MovieProcess, HeadlessRunPlaysARealMovieAndRefusesNoise) {
  TempDir home;
  std::string game = home / "game";
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR MovieTest\n");
  AssembleTo(game + "/fastdata/start.vlo", kMovieStart);
  fs::create_directories(game + "/movie");
  ASSERT_TRUE(movietest::MakeMovie(game + "/movie/op.mpg", movietest::Kind::Mpeg1Ps));
  std::string noise(20000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
  WriteFile(game + "/movie/noise.mpg", noise);

  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> log = LogLines(game + "/debugout.log");
  ASSERT_EQ(log.size(), 5u) << r.err;
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  SCOPED_TRACE(all);
  EXPECT_EQ(log[0], "noise playing: 0");
  EXPECT_EQ(log[1], "op playing: 1");
  // One second in: a picture of the movie's middle (colours 0x00BBGGRR; the exact times
  // are the in-process tests' business, this run is on a busy machine's real clock); the
  // right half blue.
  int left = -1, right = -1;
  ASSERT_EQ(std::sscanf(log[2].c_str(), "right: %d left: %d", &right, &left), 2) << log[2];
  int n = movietest::PictureOfColour(left & 0xFF, (left >> 8) & 0xFF, (left >> 16) & 0xFF);
  EXPECT_GE(n, 5) << log[2];
  EXPECT_LE(n, 45) << log[2];
  EXPECT_GT((right >> 16) & 0xFF, 230) << log[2];
  EXPECT_EQ(log[3], "after the wait playing: 0");
  EXPECT_EQ(log[4], "after the stop: 0") << "the game picture (black) is back";
  EXPECT_EQ(StoredSetting(home / "config", "AbnormalMovieTerminateFlg"), "0");
}

const char* kSkipStart = R"(
.function $init@GLOBAL
  RETURN
.entry
  PUSH_INT 120
  PUSH_INT 160
  PUSH_INT 0
  PUSH_INT 0
  PUSH_INT 0
  PUSH_STRING "op.mpg"
  CALL_BUILTIN_DISCARD movie_play 6
  PUSH_INT 1
  CALL_BUILTIN_DISCARD movie_wait 1
  CALL_BUILTIN movie_stat 0
  PUSH_STRING "after the click playing:"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD movie_stop 0
  CALL_BUILTIN movie_stat 0
  PUSH_STRING "after the stop playing:"
  CALL_BUILTIN_DISCARD debugout 2
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN_DISCARD system_end 0
)";

// RMS of the 16-bit stereo mix between two times (ms from the mix's start).
double MixRms(const std::string& wav, int64_t fromMs, int64_t toMs) {
  if (wav.size() < 44) return -1;
  const int16_t* s = reinterpret_cast<const int16_t*>(wav.data() + 44);
  const int64_t n = static_cast<int64_t>(wav.size() - 44) / 2;
  int64_t a = std::max<int64_t>(fromMs * 441 / 10 * 2, 0), b = std::min<int64_t>(toMs * 441 / 10 * 2, n);
  if (b <= a) return -1;
  double sum = 0;
  for (int64_t k = a; k < b; ++k) sum += double(s[k]) * s[k];
  return std::sqrt(sum / double(b - a));
}

// On the virtual clock of a scripted run the player is stepped by the game's own time: a
// click ends movie_wait at once, the movie's tone is in the mix until the stop.
TEST(MovieProcess, ScriptedClickSkipsTheWaitAndTheToneStopsWithTheMovie) {
  TempDir home;
  std::string game = home / "game";
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR MovieSkip\n");
  AssembleTo(game + "/fastdata/start.vlo", kSkipStart);
  fs::create_directories(game + "/movie");
  ASSERT_TRUE(movietest::MakeMovie(game + "/movie/op.mpg", movietest::Kind::Mpeg1Ps));
  WriteFile(home / "input.txt", "wait 800\nsay click\nclick 80 60\nwait 1500\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", "--mix", home / "mix.wav", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"),
            (std::vector<std::string>{"after the click playing: 1", "after the stop playing: 0"}));
  int64_t click = -1;
  size_t at = r.err.find("mix: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_EQ(std::sscanf(r.err.c_str() + at, "mix: %lld click", reinterpret_cast<long long*>(&click)), 1) << r.err;
  std::string mix = ReadFile(home / "mix.wav");
  EXPECT_GT(MixRms(mix, click - 500, click - 100), 1000.0) << "the movie's tone";
  EXPECT_LT(MixRms(mix, click + 200, click + 900), 5.0) << "silence after the stop";
}

}  // namespace
}  // namespace shelltest
