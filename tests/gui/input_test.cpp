// The pointer as scripts drive it: mouse_move warps the system pointer, a held button of
// the gesture service keeps it inside the picture, and a right double click arrives.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

TEST_F(GuiTest, MouseMoveWarpsThePointerToTheGamePoint) {
  PictureRun run(X(), "GuiWarp",
                 "  PUSH_INT 300\n  CALL_BUILTIN_DISCARD wait 1\n"
                 "  BUILTIN mouse_move(100, 50)\n  PUSH_STRING \"moved\"\n  CALL_BUILTIN_DISCARD debugout 1\n");
  ASSERT_TRUE(run.Shown()) << run.why;
  const int px = run.px, py = run.py;
  ASSERT_TRUE(run.game.WaitForLog("moved")) << run.velarn->Stderr();
  int x = 0, y = 0;
  EXPECT_TRUE(WaitUntil([&] { return X().Pointer(&x, &y) && x == px + 100 && y == py + 50; }))
      << "pointer at (" << x << "," << y << "), picture at (" << px << "," << py << ")";
}

// The gesture service: its callbacks log the right double click and the drag.
const char* kGestures = R"(
  BUILTIN mouse_capture_init(&$nop, &$nop, &$nop)
  BUILTIN mouse_set_left_handlers(&$nop, &$nop, &$nop, &$left_drag, &$nop, &$nop, &$nop)
  BUILTIN mouse_set_right_handlers(&$nop, &$nop, &$right_double, &$nop, &$nop, &$nop, &$nop)
  PUSH_STRING "gestures on"
  CALL_BUILTIN_DISCARD debugout 1
gestures:
  CALL_BUILTIN_DISCARD do_mouse_capture 0
  PUSH_INT 16
  CALL_BUILTIN_DISCARD wait 1
  JUMP gestures
)";
const char* kGestureFunctions = R"(
.function $nop
  RETURN
.function $right_double
  PUSH_STRING "right double click"
  CALL_BUILTIN_DISCARD debugout 1
  RETURN
.function $left_drag
  PUSH_STRING "left drag"
  CALL_BUILTIN_DISCARD debugout 1
  RETURN
)";

TEST_F(GuiTest, AHeldButtonKeepsThePointerInThePictureAndRightDoubleClicksArrive) {
  PictureRun run(X(), "GuiGesture", kGestures, kGestureFunctions);
  ASSERT_TRUE(run.Shown()) << run.why;
  GuiGame& game = run.game;
  const int px = run.px, py = run.py;
  ASSERT_TRUE(game.WaitForLog("gestures on")) << run.velarn->Stderr();

  const std::string midX = std::to_string(px + 320), midY = std::to_string(py + 240);
  ASSERT_TRUE(X().DoubleClick(px + 320, py + 240, 3));
  EXPECT_TRUE(game.WaitForLog("right double click", 20000)) << ::testing::PrintToString(game.Log());

  // Held: the pointer cannot leave the picture (moved as a mouse moves, relatively). The
  // engine confines it once it has seen the press: until then the move is tried again
  // from the middle. Confined, the move ends at the picture's edge, not outside.
  ASSERT_TRUE(X().Xdo({"mousedown", "1"}));
  int x = 0, y = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        X().Xdo({"mousemove", midX, midY});
        X().Xdo({"mousemove_relative", "--", "-700", "-500"});
        return X().Pointer(&x, &y) && !(x == px + 320 && y == py + 240) && x >= px && y >= py && x < px + 640 &&
               y < py + 480;
      },
      20000, 100))
      << "pointer at (" << x << "," << y << "), picture at (" << px << "," << py << ")";
  EXPECT_TRUE(game.WaitForLog("left drag", 20000)) << ::testing::PrintToString(game.Log());
  // Released: it goes anywhere again.
  ASSERT_TRUE(X().Xdo({"mouseup", "1"}));
  EXPECT_TRUE(WaitUntil(
      [&] {
        X().Xdo({"mousemove", "5", "5"});
        return X().Pointer(&x, &y) && x == 5 && y == 5;
      },
      20000, 100))
      << x << "," << y;
}

}  // namespace
}  // namespace guitest
