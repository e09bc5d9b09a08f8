// The development status bar: a strip below the picture, inside the window, showing the
// watch list's values as the game changes them.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

bool Dark(const Rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }

TEST_F(GuiTest, DevelopmentStatusBarShowsTheWatchListBelowThePicture) {
  const std::string setup = KnownPicture::Setup() +
                            "  PUSH_INT 7\n  ASSIGN_INT_POP @score:int\n"
                            "  BUILTIN debugout(\"score short\")\n"
                            "  BUILTIN wait(1500)\n"
                            "  PUSH_INT 1234567890\n  ASSIGN_INT_POP @score:int\n"
                            "  BUILTIN debugout(\"score long\")\n";
  GuiGame game(GameEnv("GuiStatus"), ForeverStart(setup));
  game.StoreSetting("WatchList", "@score");
  GuiVelarn velarn(X(), game);
  Window w = velarn.MainWindow("GuiStatus");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("score short")) << velarn.Stderr();
  const Rect client = X().ClientRect(w);
  // The window is taller than the picture by the bar, which is at its bottom.
  constexpr int kBar = 22;
  ASSERT_GE(client.h, KnownPicture::kHeight + kBar) << client;
  const Rect bar{client.x, client.y + client.h - kBar, client.w, kBar};
  auto ink = [&](const Screenshot& s) {
    int n = 0;
    for (int y = bar.y + 2; y < bar.y + bar.h; ++y)
      for (int x = bar.x; x < bar.x + bar.w; ++x) n += Dark(s.At(x, y)) ? 1 : 0;
    return n;
  };
  Screenshot shot;
  int shortInk = 0;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    shortInk = ink(shot);
    // "7 " replaces the long first text once the watch list runs.
    return shot.At(bar.x + bar.w - 2, bar.y + bar.h / 2).Near(Rgb{240, 240, 240}, 4) && shortInk > 5 &&
           shortInk < 200;
  })) << "no status bar with the short value at " << bar << " (" << shortInk << " dark pixels); screen in "
      << Keep(shot, "bar");
  // The picture ends just above the bar: its bottom-left block is blue.
  EXPECT_TRUE(shot.At(client.x + 4, bar.y - 4).Near(FromScriptColour(KnownPicture::kBlue))) << Keep(shot, "bar");
  // The longer value takes more ink.
  ASSERT_TRUE(game.WaitForLog("score long")) << velarn.Stderr();
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return ink(shot) > shortInk * 3;
  })) << "the bar did not follow the value (" << shortInk << " dark pixels before); screen in "
      << Keep(shot, "long");
}

}  // namespace
}  // namespace guitest
