// Closing the window: one close, one exit question; the picture comes back when the box
// closes; the box's (Y) and (N) keys answer it.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

TEST_F(GuiTest, OneCloseAsksOneQuestionAndTheKeysAnswerIt) {
  PictureRun run(X(), "GuiClose");
  ASSERT_TRUE(run.Shown()) << run.why;
  GuiVelarn& velarn = *run.velarn;
  GuiGame& game = run.game;
  const Window w = run.window;
  const int px = run.px, py = run.py;
  const Rgb magenta = FromScriptColour(KnownPicture::kMagenta), red = FromScriptColour(KnownPicture::kRed);
  auto middle = [&] { return X().Grab().At(px + 320, py + 240); };
  auto corner = [&] { return X().Grab().At(px + 8, py + 8); };
  const std::string question = "終了してよろしいですか？";

  X().Close(w);
  // The box covers the middle of the picture and dims the rest.
  ASSERT_TRUE(WaitUntil([&] { return !middle().Near(magenta, 40) && !corner().Near(red, 20); }))
      << Keep(X().Grab(), "no-box");
  // The box is drawn in the main window: the keys go there.
  ASSERT_TRUE(X().Key("n", w));
  ASSERT_TRUE(WaitUntil([&] { return velarn.Count("[box] \"" + question + "\" answered 7") == 1; }))
      << velarn.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return middle().Near(magenta) && corner().Near(red); }))
      << "the box's picture stayed: " << Keep(X().Grab(), "after-no");
  // No second question follows the first close.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(middle().Near(magenta)) << Keep(X().Grab(), "second-box");
  EXPECT_EQ(velarn.Count("[box] "), 1) << velarn.Stderr();
  EXPECT_TRUE(velarn.Running());
  EXPECT_EQ(game.Setting("AbnormalTerminateFlg"), "1");

  X().Close(w);
  ASSERT_TRUE(WaitUntil([&] { return !middle().Near(magenta, 40); })) << Keep(X().Grab(), "no-second-box");
  ASSERT_TRUE(X().Key("y", w));
  EXPECT_EQ(velarn.Wait(20000), 0) << velarn.Stderr();
  EXPECT_EQ(velarn.Count("[box] \"" + question + "\" answered 6"), 1) << velarn.Stderr();
  EXPECT_EQ(velarn.Count("[box] "), 2) << velarn.Stderr();
  EXPECT_EQ(game.Setting("AbnormalTerminateFlg"), "0");
}

// An open message box waits for events: it leaves the processor idle (under 5%).
TEST_F(GuiTest, OpenMessageBoxLeavesTheProcessorIdle) {
  GuiGame game(GameEnv("GuiIdleBox"),
               ForeverStart(KnownPicture::Setup() +
                            "  PUSH_STRING \"box open\"\n  CALL_BUILTIN_DISCARD debugout 1\n"
                            "  PUSH_STRING \"waiting\"\n  CALL_BUILTIN_DISCARD dialog_ok 1\n"
                            "  PUSH_STRING \"box closed\"\n  CALL_BUILTIN_DISCARD debugout 1\n"));
  GuiVelarn velarn(X(), game);
  Window w = velarn.MainWindow("GuiIdleBox");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("box open"));
  // The box is up and drawn (its light face in the window, above the light status bar);
  // then its drawing has settled (no processor time over a quarter of a second).
  Rect client = X().ClientRect(w);
  client.h -= 22;
  int bx = 0, by = 0;
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().Find(Rgb{235, 235, 235}, client, &bx, &by, 20); }, 20000))
      << Keep(X().Grab(), "no-box");
  for (int k = 0; k < 40; ++k) {
    const int64_t start = velarn.CpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (velarn.CpuMs() - start <= 10) break;
  }
  const int64_t before = velarn.CpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  const int64_t used = velarn.CpuMs() - before;
  ASSERT_GE(before, 0);
  EXPECT_LT(used, 100) << "ms of processor time in 2 s with the box open";
  // The box still answers its keys.
  ASSERT_TRUE(X().Key("Return", w));
  EXPECT_TRUE(game.WaitForLog("box closed")) << velarn.Stderr();
}

}  // namespace
}  // namespace guitest
