// A movie in the window: its pictures appear on screen one after another, over the whole
// game picture, and follow the window into full screen.
#include "gui/gui_fixture.h"
#include "shell-ffmpeg/movie_files.h"

namespace guitest {
namespace {

const char* kMovieSetup = R"(
  PUSH_INT 480
  PUSH_INT 640
  PUSH_INT 0
  PUSH_INT 0
  PUSH_INT 0
  PUSH_STRING "op.mpg"
  CALL_BUILTIN_DISCARD movie_play_repeat 6
  PUSH_STRING "movie started"
  CALL_BUILTIN_DISCARD debugout 1
)";

// The picture a screen pixel of the movie's left half shows; -1 for none.
int PictureAt(const Screenshot& shot, int x, int y) {
  Rgb c = shot.At(x, y);
  return movietest::PictureOfColour(c.r, c.g, c.b);
}

TEST_F(GuiTest, MoviePicturesPlayInTheWindowAndInFullScreen) {
  GuiGame game(GameEnv("GuiMovie"), ForeverStart(kMovieSetup));
  std::filesystem::create_directories(game.Folder() + "/movie");
  ASSERT_TRUE(movietest::MakeMovie(game.Folder() + "/movie/op.mpg", movietest::Kind::Mpeg1Ps, 2.0, 320, 240));
  GuiVelarn velarn(X(), game, {"SDL_AUDIODRIVER=dummy"});
  Window w = velarn.MainWindow("GuiMovie");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("movie started")) << velarn.Stderr();
  // The 320x240 movie fills the 640x480 picture: the left half shows the picture number,
  // the right half is blue. Over a second and a half the number moves on many times.
  Rect client = X().ClientRect(w);
  const int lx = client.x + 160, rx = client.x + 480, my = client.y + 240;
  std::vector<int> seen;
  Screenshot shot;
  ASSERT_TRUE(WaitUntil(
      [&] {
        shot = X().Grab();
        int n = PictureAt(shot, lx, my);
        if (n >= 0 && (seen.empty() || seen.back() != n)) seen.push_back(n);
        return seen.size() >= 8;
      },
      10000, 20))
      << ::testing::PrintToString(seen) << " at " << shot.At(lx, my) << "; screen in " << Keep(shot, "movie") << "\n"
      << velarn.Stderr();
  EXPECT_TRUE(shot.At(rx, my).Near(Rgb{0, 0, 255}, 24)) << shot.At(rx, my) << " in " << Keep(shot, "right");
  // In full screen the movie is scaled with the rest of the picture.
  ASSERT_TRUE(X().Key("F4", w));
  ASSERT_TRUE(WaitUntil([&] { return X().HasState(w, "_NET_WM_STATE_FULLSCREEN"); }));
  Rect full = X().ClientRect(w);
  seen.clear();
  ASSERT_TRUE(WaitUntil(
      [&] {
        shot = X().Grab();
        int n = PictureAt(shot, full.x + full.w / 4, full.y + full.h / 2);
        if (n >= 0 && (seen.empty() || seen.back() != n)) seen.push_back(n);
        return seen.size() >= 4;
      },
      10000, 20))
      << ::testing::PrintToString(seen) << "; screen in " << Keep(shot, "full") << "\n" << velarn.Stderr();
  EXPECT_TRUE(shot.At(full.x + full.w * 3 / 4, full.y + full.h / 2).Near(Rgb{0, 0, 255}, 24)) << Keep(shot, "fullright");
}

}  // namespace
}  // namespace guitest
