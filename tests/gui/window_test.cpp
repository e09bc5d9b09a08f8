// The main window as a player sees it: the picture, the window's size and place.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

// Where the known picture's top-left corner is on the screen, found by its red block.
bool FindPicture(const Screenshot& shot, const Rect& within, int* x, int* y) {
  return shot.Find(FromScriptColour(KnownPicture::kRed), within, x, y, 4);
}

TEST_F(GuiTest, WindowShowsTheGamePictureAtItsOwnSize) {
  GuiGame game(GameEnv("GuiPicture"), ForeverStart(KnownPicture::Setup()));
  GuiVelarn velarn(X(), game);
  Window w = velarn.MainWindow("GuiPicture");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("picture shown")) << velarn.Stderr();
  Rect client = X().ClientRect(w);
  EXPECT_EQ(client.w, KnownPicture::kWidth);
  int px = 0, py = 0;
  Screenshot shot;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return FindPicture(shot, client, &px, &py);
  })) << "no picture in the window at " << client << "; screen in " << Keep(shot, "picture") << "\n" << velarn.Stderr();
  client = X().ClientRect(w);
  EXPECT_EQ(px, client.x);
  EXPECT_LE(py + KnownPicture::kHeight, client.y + client.h) << Keep(shot, "layout");
  for (const KnownPicture::Probe& p : KnownPicture::Probes())
    EXPECT_TRUE(shot.At(px + p.x, py + p.y).Near(FromScriptColour(p.colour)))
        << "at game (" << p.x << "," << p.y << "): " << shot.At(px + p.x, py + p.y);
}

}  // namespace
}  // namespace guitest
