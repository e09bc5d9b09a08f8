// Full screen: the chosen display size is fitted to the display, centred with its proportions
// kept (whole steps, or smoothly with the fit setting); the pointer maps back into game
// coordinates; the always-on-top state after a round trip is the player's setting.
#include <cmath>

#include "gui/gui_fixture.h"

namespace guitest {
namespace {

// Logs each click's game position.
const char* kClickLogger = R"(
clicks:
  CALL_BUILTIN_DISCARD wait_click 0
  CALL_BUILTIN mouse_get_y 0
  CALL_BUILTIN mouse_get_x 0
  PUSH_STRING "click at"
  CALL_BUILTIN_DISCARD debugout 3
  JUMP clicks
)";

// The picture fills `area` (screen pixels); each probe's colour is where it belongs.
void ExpectPictureIn(const Screenshot& shot, double x0, double y0, double scale) {
  for (const KnownPicture::Probe& p : KnownPicture::Probes()) {
    int sx = static_cast<int>(x0 + (p.x + 0.5) * scale), sy = static_cast<int>(y0 + (p.y + 0.5) * scale);
    EXPECT_TRUE(shot.At(sx, sy).Near(FromScriptColour(p.colour))) << "game (" << p.x << "," << p.y << ") at screen ("
                                                                  << sx << "," << sy << "): " << shot.At(sx, sy);
  }
}

bool WaitForFullScreen(XSession& x, Window w, bool on) {
  return WaitUntil([&] { return x.HasState(w, "_NET_WM_STATE_FULLSCREEN") == on; });
}

TEST_F(GuiTest, FullScreenCentresThePictureAtTheLargestWholeScale) {
  PictureRun run(X(), "GuiFullSharp", kClickLogger);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(X().Key("F4", run.window));
  ASSERT_TRUE(WaitForFullScreen(X(), run.window, true)) << run.velarn->Stderr();
  // 640 x 480 on 1600 x 1000: twice the size, 1280 x 960 at (160, 20).
  const Rgb red = FromScriptColour(KnownPicture::kRed), field = FromScriptColour(KnownPicture::kField);
  Screenshot shot;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return shot.At(160, 20) == red;
  })) << Keep(shot, "sharp");
  ExpectPictureIn(shot, 160, 20, 2);
  // Sharp edges: the last pixel of the corner block and the first of the field.
  EXPECT_EQ(shot.At(160 + 127, 21), red);
  EXPECT_EQ(shot.At(160 + 128, 21), field);
  EXPECT_EQ(shot.At(159, 500), (Rgb{0, 0, 0}));
  EXPECT_EQ(shot.At(1440, 500), (Rgb{0, 0, 0}));
  EXPECT_EQ(shot.At(800, 19), (Rgb{0, 0, 0}));
  EXPECT_TRUE(shot.At(1439, 979).Near(FromScriptColour(KnownPicture::kYellow)));
  // The pointer in game coordinates: screen (160 + 2x, 20 + 2y) is game (x, y).
  ASSERT_TRUE(X().Click(160 + 2 * 400 + 1, 20 + 2 * 300 + 1));
  EXPECT_TRUE(run.game.WaitForLog("click at 400 300")) << ::testing::PrintToString(run.game.Log());
}

TEST_F(GuiTest, FullScreenWithTheFitSettingFillsTheDisplaySmoothly) {
  PictureRun run(X(), "GuiFullFit", "", "", {{"FullScreenFit", "1"}});
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(X().Key("F4", run.window));
  ASSERT_TRUE(WaitForFullScreen(X(), run.window, true)) << run.velarn->Stderr();
  // 1000 / 480 of the size: 1333 x 1000, centred at x = 133.
  const double k = 1000.0 / 480.0, x0 = std::floor((1600 - 640 * k) / 2);
  Screenshot shot;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return shot.At(static_cast<int>(x0) + 2, 2).Near(FromScriptColour(KnownPicture::kRed));
  })) << Keep(shot, "fit");
  ExpectPictureIn(shot, x0, 0, k);
  EXPECT_EQ(shot.At(static_cast<int>(x0) - 2, 500), (Rgb{0, 0, 0}));
  EXPECT_EQ(shot.At(static_cast<int>(x0 + 640 * k) + 2, 500), (Rgb{0, 0, 0}));
  EXPECT_TRUE(shot.At(static_cast<int>(x0 + 640 * k) - 3, 997).Near(FromScriptColour(KnownPicture::kYellow)));
}

// In full screen the menu bar comes down while the pointer touches the top edge and goes
// away below it.
TEST_F(GuiTest, FullScreenMenuBarIsRevealedAtTheTopEdge) {
  PictureRun run(X(), "GuiReveal");
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(X().Key("F4", run.window));
  ASSERT_TRUE(WaitForFullScreen(X(), run.window, true));
  ASSERT_TRUE(X().Xdo({"mousemove", "--sync", "800", "500"}));
  // Above the picture (which starts at y = 20) the screen is black while the bar hides.
  auto barShown = [&] { return X().Grab().At(800, 10).r > 150; };
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(800, 10) == (Rgb{0, 0, 0}); })) << Keep(X().Grab(), "hidden");
  ASSERT_TRUE(X().Xdo({"mousemove", "--sync", "800", "1"}));
  EXPECT_TRUE(WaitUntil(barShown)) << Keep(X().Grab(), "not-revealed");
  ASSERT_TRUE(X().Xdo({"mousemove", "--sync", "800", "600"}));
  EXPECT_TRUE(WaitUntil([&] { return !barShown(); })) << Keep(X().Grab(), "not-hidden");
}

// Minimising the full-screen window takes the game back to a window.
TEST_F(GuiTest, MinimisingInFullScreenReturnsToAWindow) {
  PictureRun run(X(), "GuiMinimise");
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(X().Key("F4", run.window));
  ASSERT_TRUE(WaitForFullScreen(X(), run.window, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the one-second debounce
  ASSERT_TRUE(X().Xdo({"windowminimize", std::to_string(run.window)}));
  EXPECT_TRUE(WaitForFullScreen(X(), run.window, false)) << ::testing::PrintToString(X().WmState(run.window));
}

// After full screen and back the window is no longer on top, unless the player asked for
// it; it has its game size again.
TEST_F(GuiTest, AlwaysOnTopAfterAFullScreenRoundTripIsThePlayersSetting) {
  for (const char* topmost : {"0", "1"}) {
    SCOPED_TRACE(topmost);
    PictureRun run(X(), std::string("GuiOnTop") + topmost, "", "", {{"TOPMOST", topmost}});
    ASSERT_TRUE(run.Shown()) << run.why;
    const Rect before = X().ClientRect(run.window);
    EXPECT_EQ(X().HasState(run.window, "_NET_WM_STATE_ABOVE"), topmost[0] == '1');
    ASSERT_TRUE(X().Key("F4", run.window));
    ASSERT_TRUE(WaitForFullScreen(X(), run.window, true));
    EXPECT_TRUE(X().HasState(run.window, "_NET_WM_STATE_ABOVE"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the toggle key's debounce
    ASSERT_TRUE(X().Key("F4", run.window));
    ASSERT_TRUE(WaitForFullScreen(X(), run.window, false));
    EXPECT_TRUE(WaitUntil([&] { return X().HasState(run.window, "_NET_WM_STATE_ABOVE") == (topmost[0] == '1'); }))
        << ::testing::PrintToString(X().WmState(run.window));
    EXPECT_TRUE(WaitUntil([&] { return X().ClientRect(run.window) == before; }))
        << X().ClientRect(run.window) << " was " << before;
  }
}

}  // namespace
}  // namespace guitest
