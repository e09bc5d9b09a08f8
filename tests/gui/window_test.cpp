// The main window as a player sees it: the picture, the window's size and place.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

TEST_F(GuiTest, WindowShowsTheGamePictureAtItsOwnSize) {
  PictureRun run(X(), "GuiPicture");
  ASSERT_TRUE(run.Shown()) << run.why;
  const Rect client = X().ClientRect(run.window);
  EXPECT_EQ(client.w, KnownPicture::kWidth);
  EXPECT_EQ(run.px, client.x);
  EXPECT_LE(run.py + KnownPicture::kHeight, client.y + client.h);
  const Screenshot shot = X().Grab();
  for (const KnownPicture::Probe& p : KnownPicture::Probes())
    EXPECT_TRUE(shot.At(run.px + p.x, run.py + p.y).Near(FromScriptColour(p.colour)))
        << "at game (" << p.x << "," << p.y << "): " << shot.At(run.px + p.x, run.py + p.y);
  // No free resizing: the window keeps the game size.
  X().Xdo({"windowsize", std::to_string(run.window), "900", "700"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(WaitUntil([&] { return X().ClientRect(run.window) == client; })) << X().ClientRect(run.window);
}

// Ends a run through the close box and its question.
void CloseAndConfirm(XSession& x, GuiVelarn& velarn, Window w) {
  x.Close(w);
  ASSERT_TRUE(WaitUntil([&] {
    x.Key("y");
    return !velarn.Running();
  })) << velarn.Stderr();
  EXPECT_EQ(velarn.Wait(), 0) << velarn.Stderr();
}

TEST_F(GuiTest, WindowPositionAndFullScreenSurviveARestart) {
  PictureRun run(X(), "GuiPlace");
  GuiGame& game = run.game;
  {
    GuiVelarn& first = *run.velarn;
    const Window w = run.window;
    ASSERT_TRUE(run.Shown()) << run.why;
    ASSERT_TRUE(X().Xdo({"windowmove", "--sync", std::to_string(w), "300", "200"}));
    ASSERT_TRUE(WaitUntil([&] { return X().FrameRect(w).x == 300 && X().FrameRect(w).y == 200; }))
        << X().FrameRect(w);
    CloseAndConfirm(X(), first, w);
  }
  EXPECT_EQ(game.Setting("WinPosX"), "300");
  EXPECT_EQ(game.Setting("WinPosY"), "200");
  EXPECT_EQ(game.Setting("WinStat"), "0");
  game.ClearLog();
  {
    GuiVelarn second(X(), game);
    Window w = second.MainWindow("GuiPlace");
    ASSERT_NE(w, 0u) << second.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return X().FrameRect(w).x == 300 && X().FrameRect(w).y == 200; }))
        << X().FrameRect(w);
    ASSERT_TRUE(game.WaitForLog("picture shown"));
    // Closed in full screen: the next start is in full screen again.
    ASSERT_TRUE(X().Key("F4", w));
    ASSERT_TRUE(WaitUntil([&] { return X().HasState(w, "_NET_WM_STATE_FULLSCREEN"); }));
    CloseAndConfirm(X(), second, w);
  }
  EXPECT_EQ(game.Setting("WinStat"), "1");
  EXPECT_EQ(game.Setting("WinPosX"), "300");
  GuiVelarn third(X(), game);
  Window w = third.MainWindow("GuiPlace");
  ASSERT_NE(w, 0u) << third.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return X().HasState(w, "_NET_WM_STATE_FULLSCREEN"); }))
      << ::testing::PrintToString(X().WmState(w));
  EXPECT_EQ(game.Setting("WinStat"), "0");  // until this run ends in order
}

// The window manager offers maximise; maximising goes to full screen instead, the way
// back is a window of the game size again, and an exit in full screen is remembered.
TEST_F(GuiTest, MaximisingTheWindowGoesToFullScreen) {
  PictureRun run(X(), "GuiMaximise");
  ASSERT_TRUE(run.Shown()) << run.why;
  const Window w = run.window;
  const Rect client = X().ClientRect(w);
  EXPECT_TRUE(X().Allows(w, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
  auto fullScreen = [&](bool on) {
    return WaitUntil([&] {
      return X().HasState(w, "_NET_WM_STATE_FULLSCREEN") == on && !X().HasState(w, "_NET_WM_STATE_MAXIMIZED_VERT");
    });
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the one-second debounce
  X().Maximise(w);
  ASSERT_TRUE(fullScreen(true)) << ::testing::PrintToString(X().WmState(w)) << run.velarn->Stderr();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(X().Key("F4", w));
  ASSERT_TRUE(fullScreen(false)) << ::testing::PrintToString(X().WmState(w));
  EXPECT_TRUE(WaitUntil([&] { return X().ClientRect(w) == client; })) << X().ClientRect(w) << " was " << client;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  X().Maximise(w);
  ASSERT_TRUE(fullScreen(true)) << ::testing::PrintToString(X().WmState(w));
  CloseAndConfirm(X(), *run.velarn, w);
  EXPECT_EQ(run.game.Setting("WinStat"), "1");
}

}  // namespace
}  // namespace guitest
