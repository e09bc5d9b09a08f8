// The bundled demo in a real window: the title appears, a click on its first button
// starts the story, the room and the first page of text are drawn and the morning music
// reaches SDL's audio device.
#include "gui/gui_fixture.h"
#include "foundation/sjis.h"

namespace guitest {
namespace {

TEST_F(GuiTest, DemoOpensItsTitleAndAClickStartsTheStoryWithMusic) {
  GuiGame game(GameEnv("placeholder"), ForeverStart(""));
  std::error_code ec;
  std::filesystem::remove_all(game.Folder(), ec);
  std::filesystem::copy(VELARN_DEMO_GAME, game.Folder(), std::filesystem::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  game.ClearLog();
  std::filesystem::remove_all(game.Folder() + "/savedata", ec);
  const std::string mix = game.Home() + "/mix.raw";
  GuiVelarn velarn(X(), game, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + mix});
  Window w = velarn.MainWindow("ふたりの放課後 - Velarn デモ");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("title: buttons ready")) << velarn.Stderr();
  Rect client = X().ClientRect(w);
  // The game picture's top: the title's dark ground begins 400 pixels below it (the
  // window may have a menu bar above the picture).
  int top = -1;
  ASSERT_TRUE(WaitUntil([&] {
    Screenshot s = X().Grab();
    int x;
    if (!s.Find(Rgb{24, 16, 40}, Rect{client.x + 20, client.y, 1, client.h}, &x, &top, 2)) return false;
    top -= 400;
    return top >= client.y;
  })) << Keep(X().Grab(), "title");
  // A player's click: the pointer rests on the button, then presses.
  ASSERT_TRUE(X().Xdo({"mousemove", "--sync", std::to_string(client.x + 320), std::to_string(top + 260)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(X().Xdo({"click", "1"}));
  ASSERT_TRUE(game.WaitForLog("music: bgm_day")) << Keep(X().Grab(), "after-click") << velarn.Stderr();
  // The room's wall at the top left, and light text on the first line of the window (the
  // window is drawn a little transparent over the room).
  EXPECT_TRUE(WaitUntil([&] {
    Screenshot s = X().Grab();
    int x, y;
    return s.At(client.x + 5, top + 5).Near(Rgb{236, 222, 196}, 12) &&
           s.Find(Rgb{235, 228, 222}, Rect{client.x + 44, top + 354, 520, 24}, &x, &y, 25);
  })) << Keep(X().Grab(), "room") << " picture top " << top << " client " << client << " wall "
         << X().Grab().At(client.x + 5, top + 5);
  // The music, loud, in SDL's output (the disk driver writes 16-bit stereo at real pace).
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::string bytes = ReadFile(mix);
        int loud = 0;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
          loud += std::abs(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8)) > 3000;
        return loud > 20000;
      },
      20000))
      << velarn.Stderr();
}

}  // namespace
}  // namespace guitest
