// The menu bar over the picture: it opens under the pointer, and a command reaches the
// script's event.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

TEST_F(GuiTest, MenuBarOpensAndItsLoadCommandRaisesTheScriptsEvent) {
  // The load menu's event.
  PictureRun run(X(), "GuiMenu", "",
                 ".function $on_load_menu\n  PUSH_STRING \"load menu event\"\n  CALL_BUILTIN_DISCARD debugout 1\n  RETURN\n",
                 {}, "  BUILTIN event_add(0xAAF02220, &$on_load_menu)\n");
  ASSERT_TRUE(run.Shown()) << run.why;
  GuiGame& game = run.game;
  GuiVelarn& velarn = *run.velarn;
  const Rect client = X().ClientRect(run.window);
  const int py = run.py;
  // The bar lies between the top of the window and the picture.
  const int bar = py - client.y;
  EXPECT_GT(bar, 10);
  // The first popup opens below its title, over the picture.
  const Rgb field = FromScriptColour(KnownPicture::kField);
  const int popupX = client.x + 120, popupY = client.y + bar + 60;
  ASSERT_TRUE(X().Grab().At(popupX, popupY).Near(field));
  ASSERT_TRUE(X().Click(client.x + 30, client.y + bar / 2));
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).r > 200; })) << Keep(X().Grab(), "no-popup");
  // Its third entry is the load command (セーブ, 名前を付けてセーブ, ロード), 17 pixels a line.
  ASSERT_TRUE(X().Click(client.x + 40, client.y + bar + 8 + 2 * 17 + 8));
  EXPECT_TRUE(game.WaitForLog("load menu event")) << Keep(X().Grab(), "no-event") << velarn.Stderr();
  // The popup closed and the picture is back under it.
  EXPECT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).Near(field); })) << Keep(X().Grab(), "stayed");
}

}  // namespace
}  // namespace guitest
