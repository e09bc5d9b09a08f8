// Keys and buttons of the real keyboard and mouse as scripts see them, and a click-area
// menu worked with the arrows, the numeric keypad, hot keys, the buttons and the wheel.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

// Logs "in BUTTONS COUNT" whenever input_get_buttons or input_get_count changes.
const char* kWatchInput = R"(
  BUILTIN debugout("watching")
watch:
  BUILTIN_VALUE input_get_buttons()
  ASSIGN_INT_POP @b:int
  BUILTIN_VALUE input_get_count()
  ASSIGN_INT_POP @c:int
  PUSH_VAR @b:int
  PUSH_VAR @lb:int
  EQ_INT
  JUMP_IF_FALSE changed
  PUSH_VAR @c:int
  PUSH_VAR @lc:int
  EQ_INT
  JUMP_IF_TRUE same
changed:
  PUSH_VAR @b:int
  ASSIGN_INT_POP @lb:int
  PUSH_VAR @c:int
  ASSIGN_INT_POP @lc:int
  BUILTIN debugout("in", @b:int, @c:int)
same:
  BUILTIN wait(5)
  JUMP watch
)";

std::string In(int buttons, int count) { return "in " + std::to_string(buttons) + " " + std::to_string(count); }

TEST_F(GuiTest, KeysAndButtonsReachTheScriptAsTheirLogicalKeys) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  PictureRun run(X(), "GuiKeys", kWatchInput);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(run.game.WaitForLog("watching")) << run.velarn->Stderr();
  ASSERT_TRUE(X().Focus(run.window));
  // A held key must not repeat while the script looks at it.
  X().KeyRepeat(false);
  auto why = [&] { return ::testing::PrintToString(run.game.Log()) + "\n" + run.velarn->Stderr(); };

  // Held, each key shows its buttons (1 decide, 2 cancel, 4 skip, 8 Page Up, 16 Page Down)
  // and adds its presses to the count: its own code where it has one, and each logical key.
  struct Step {
    const char* key;  // xdotool key name, or "mouse N" for a button over the picture
    int buttons, presses;
  } steps[] = {
      {"Return", 1, 2},    {"space", 1, 2},     {"x", 1, 2},       {"Escape", 2, 2},    {"z", 2, 2},
      {"Delete", 2, 2},    {"End", 2, 2},       {"Insert", 2, 2},  {"KP_Insert", 2, 2}, {"Shift_L", 4, 2},
      {"Control_L", 4, 2}, {"Prior", 8, 1},     {"Next", 16, 1},   {"9", 0, 0},         {"8", 0, 1},
      {"a", 0, 1},         {"KP_Down", 0, 2},   {"mouse 1", 1, 1}, {"mouse 3", 2, 1},   {"mouse 2", 4, 1},
  };
  std::vector<std::string> expected = {"picture shown", "watching"};
  int count = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    std::string key = s.key;
    bool mouse = key.rfind("mouse ", 0) == 0;
    if (mouse) {
      ASSERT_TRUE(X().MoveTo(run.px + 320, run.py + 400));
      ASSERT_TRUE(X().Xdo({"mousedown", key.substr(6)}));
    } else {
      ASSERT_TRUE(X().Xdo({"keydown", key}));
    }
    count += s.presses;
    if (s.buttons != 0) {
      expected.push_back(In(s.buttons, count));
      EXPECT_TRUE(run.game.WaitForLog(expected.back())) << why();
    }
    ASSERT_TRUE(X().Xdo({mouse ? "mouseup" : "keyup", mouse ? key.substr(6) : key}));
    if (s.buttons != 0 || s.presses != 0) {
      expected.push_back(In(0, count));
      EXPECT_TRUE(run.game.WaitForLog(expected.back())) << why();
    }
  }
  EXPECT_EQ(run.game.Log(), expected) << run.velarn->Stderr();
}

TEST_F(GuiTest, WithEraseOnSpaceTheSpaceBarErasesAndNoLongerDecides) {
  GuiGame game(GameEnv("GuiErase", "ERASEONSPACE 1\n"), ForeverStart(kWatchInput));
  GuiVelarn velarn(X(), game);
  const Window w = velarn.MainWindow("GuiErase");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("watching")) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  X().KeyRepeat(false);
  // Space: its own code and the erase key, no decide; Return still decides.
  struct {
    const char *action, *key, *line;
  } steps[] = {{"key", "space", "in 0 2"}, {"keydown", "Return", "in 1 4"}, {"keyup", "Return", "in 0 4"}};
  for (const auto& s : steps) {
    ASSERT_TRUE(X().Xdo({s.action, s.key}));
    ASSERT_TRUE(game.WaitForLog(s.line)) << ::testing::PrintToString(game.Log()) << velarn.Stderr();
  }
  EXPECT_EQ(game.Log(), (std::vector<std::string>{"watching", "in 0 2", "in 1 4", "in 0 4"})) << velarn.Stderr();
}

// A menu of four keyed areas in a square; each handler logs what it was called with. The
// start of a run releases the pad's keys, which ends mouse mode: the menu comes after that.
const char* kMenu = R"(
  BUILTIN wait(50)
menu:
  BUILTIN clickarea_clear()
  BUILTIN areaevent_set(1, 60, 100, 200, 60, &$enter, &$leave, &$press, 0x31)
  BUILTIN areaevent_set(2, 340, 100, 200, 60, &$enter, &$leave, &$press, 0x32)
  BUILTIN areaevent_set(3, 60, 300, 200, 60, &$enter, &$leave, &$press, 0x33)
  BUILTIN areaevent_set(4, 340, 300, 200, 60, &$enter, &$leave, &$press, 0x34)
  BUILTIN clickarea_set_handlers(&$click, &$cancel, &$skip, &$scroll)
  PUSH_INT 0
  ASSIGN_INT_POP @route:int
  BUILTIN debugout("menu up")
choose:
  BUILTIN clickarea_update()
  BUILTIN wait(10)
  PUSH_VAR @route:int
  JUMP_IF_FALSE choose
  BUILTIN debugout("chosen", @route:int)
  JUMP menu
)";
const char* kMenuFunctions = R"(
.function $enter
  BUILTIN debugout("enter", _id:int/-2)
  RETURN
.function $leave
  BUILTIN debugout("leave", _id:int/-2)
  RETURN
.function $press
  PUSH_VAR _id:int/-2
  ASSIGN_INT_POP @route:int
  RETURN
.function $click
  BUILTIN debugout("click", _x:int/-2, _y:int/-3)
  RETURN
.function $cancel
  BUILTIN debugout("cancel", _x:int/-2, _y:int/-3)
  RETURN
.function $skip
  BUILTIN debugout("skip", _x:int/-2, _y:int/-3)
  RETURN
.function $scroll
  BUILTIN debugout("scroll", _bits:int/-4)
  RETURN
)";

TEST_F(GuiTest, AClickAreaMenuWorksWithKeysButtonsAndTheWheel) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  PictureRun run(X(), "GuiAreas", kMenu, kMenuFunctions);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(run.game.WaitForLog("menu up")) << run.velarn->Stderr();
  ASSERT_TRUE(X().Focus(run.window));
  auto why = [&] { return ::testing::PrintToString(run.game.Log()) + "\n" + run.velarn->Stderr(); };
  const int px = run.px, py = run.py;

  // Each step is one key (or a pointer action at a game point) and the lines it brings.
  struct Step {
    const char* key;  // xdotool key name; "click N" / "move" / "wheel N" at (x, y)
    int x, y;
    std::vector<std::string> lines;
  } steps[] = {
      // The first key focuses the first area; Down is also a scroll key.
      {"Down", 0, 0, {"scroll 16", "enter 1"}},
      {"Right", 0, 0, {"leave 1", "enter 2"}},
      // The keypad moves as the arrows do.
      {"KP_Down", 0, 0, {"scroll 16", "leave 2", "enter 4"}},
      {"KP_Left", 0, 0, {"leave 4", "enter 3"}},
      {"Up", 0, 0, {"scroll 8", "leave 3", "enter 1"}},
      {"Return", 0, 0, {"chosen 1", "menu up"}},
      // A hot key focuses its area and chooses it.
      {"4", 0, 0, {"enter 4", "chosen 4", "menu up"}},
      // The pointer: clicks outside the areas go to the frame's handlers with the pointer
      // in game coordinates.
      {"click 1", 150, 220, {"click 150 220"}},
      {"click 3", 600, 20, {"cancel 600 20"}},
      {"click 2", 10, 470, {"skip 10 470"}},
      {"move", 400, 130, {"enter 2"}},
      // The new menu finds the pointer in its area at once.
      {"click 1", 400, 130, {"chosen 2", "menu up", "enter 2"}},
      {"move", 300, 240, {"leave 2"}},
      {"wheel 4", 300, 240, {"scroll 1"}},
      {"wheel 5", 300, 240, {"scroll 2"}},
  };
  std::vector<std::string> expected = {"picture shown", "menu up"};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    std::string key = s.key;
    if (key == "move") {
      ASSERT_TRUE(X().MoveTo(px + s.x, py + s.y));
    } else if (key.rfind("click ", 0) == 0 || key.rfind("wheel ", 0) == 0) {
      ASSERT_TRUE(X().MoveTo(px + s.x, py + s.y));
      ASSERT_TRUE(X().Xdo({"click", key.substr(6)}));
    } else {
      ASSERT_TRUE(X().Xdo({"key", key}));
    }
    for (const std::string& line : s.lines) expected.push_back(line);
    EXPECT_TRUE(WaitUntil([&] { return run.game.Log().size() >= expected.size(); })) << why();
    ASSERT_EQ(run.game.Log(), expected) << why();
  }
}

// Logs "in window N" whenever mouse_in_window changes.
const char* kWatchPointer = R"(
  BUILTIN debugout("watching")
  PUSH_INT -1
  ASSIGN_INT_POP @last:int
watch:
  BUILTIN_VALUE mouse_in_window()
  ASSIGN_INT_POP @now:int
  PUSH_VAR @now:int
  PUSH_VAR @last:int
  EQ_INT
  JUMP_IF_TRUE same
  PUSH_VAR @now:int
  ASSIGN_INT_POP @last:int
  BUILTIN debugout("in window", @now:int)
same:
  BUILTIN wait(5)
  JUMP watch
)";

TEST_F(GuiTest, ThePointerLeavesTheGameOverTheMenuBarAndOutsideTheWindow) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  PictureRun run(X(), "GuiLeave", kWatchPointer);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(X().Focus(run.window));
  const Rect client = X().ClientRect(run.window);
  const int bar = run.py - client.y;
  ASSERT_GT(bar, 10);
  auto why = [&] { return ::testing::PrintToString(run.game.Log()) + "\n" + run.velarn->Stderr(); };
  std::vector<std::string> expected = {"picture shown", "watching", "in window 0"};
  ASSERT_TRUE(run.game.WaitForLog(expected.back())) << why();
  // After a leave the pointer counts as in the window again once a key has put the game
  // in keyboard mode and the pointer moved.
  struct Step {
    const char* what;
    int x, y;  // screen point
    const char* line;
  } steps[] = {
      {"move", run.px + 320, run.py + 240, "in window 1"},
      {"move", client.x + 300, client.y + bar / 2, "in window 0"},  // over the menu bar
      {"key", 0, 0, nullptr},
      {"move", run.px + 100, run.py + 100, "in window 1"},
      {"move", X().Width() - 5, X().Height() - 5, "in window 0"},  // off the window
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line ? s.line : s.what);
    if (std::string(s.what) == "key") ASSERT_TRUE(X().Xdo({"key", "a"}));
    else ASSERT_TRUE(X().MoveTo(s.x, s.y));
    if (!s.line) continue;
    expected.push_back(s.line);
    EXPECT_TRUE(WaitUntil([&] { return run.game.Log().size() >= expected.size(); })) << why();
    ASSERT_EQ(run.game.Log(), expected) << why();
  }
}

// The script hides the cursor, and shows it again when 'A' goes down.
const char* kHideCursor = R"(
  BUILTIN show_mouse_cursor(0)
  BUILTIN debugout("hidden")
hold:
  BUILTIN wait(5)
  BUILTIN_VALUE key_get_async(65)
  PUSH_INT 0
  LT_INT
  JUMP_IF_FALSE hold
  BUILTIN show_mouse_cursor(1)
  BUILTIN debugout("shown")
)";

TEST_F(GuiTest, AHiddenCursorShowsOverTheMenuBarAndWhileABoxIsOpen) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  ASSERT_TRUE(X().CursorShown());
  PictureRun run(X(), "GuiCursor", kHideCursor);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(run.game.WaitForLog("hidden")) << run.velarn->Stderr();
  const Rect client = X().ClientRect(run.window);
  const int bar = run.py - client.y;
  ASSERT_GT(bar, 10);
  struct Step {
    const char* where;
    int x, y;
    bool shown;
  } steps[] = {
      {"picture", run.px + 320, run.py + 240, false},
      {"menu bar", client.x + 300, client.y + bar / 2, true},
      {"picture again", run.px + 100, run.py + 300, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.where);
    ASSERT_TRUE(X().MoveTo(s.x, s.y));
    EXPECT_TRUE(WaitUntil([&] { return X().CursorShown() == s.shown; }, 3000));
  }
  // The exit question over the picture: the player points at its buttons. Answered, the
  // cursor is the game's again.
  X().Close(run.window);
  EXPECT_TRUE(WaitUntil([&] { return X().CursorShown(); }, 5000));
  ASSERT_TRUE(X().Key("n", run.window));
  ASSERT_TRUE(WaitUntil([&] { return run.velarn->Count("answered 7") == 1; })) << run.velarn->Stderr();
  ASSERT_TRUE(X().MoveTo(run.px + 300, run.py + 200));
  EXPECT_TRUE(WaitUntil([&] { return !X().CursorShown(); }, 3000));
  ASSERT_TRUE(X().Focus(run.window));
  ASSERT_TRUE(X().Xdo({"keydown", "a"}));
  EXPECT_TRUE(run.game.WaitForLog("shown")) << ::testing::PrintToString(run.game.Log()) << run.velarn->Stderr();
  ASSERT_TRUE(X().Xdo({"keyup", "a"}));
  EXPECT_TRUE(WaitUntil([&] { return X().CursorShown(); }, 3000));
}

// The gesture service with these left-button handlers, updated every 16 ms.
std::string LeftGestures(const std::string& handlers) {
  return "  BUILTIN mouse_capture_init()\n  BUILTIN mouse_set_left_handlers(" + handlers +
         ")\n  BUILTIN debugout(\"gestures on\")\ngestures:\n  BUILTIN do_mouse_capture()\n"
         "  BUILTIN wait(16)\n  JUMP gestures\n";
}
// What the left button's gestures called, logged.
const char* kLeftGestureFunctions = R"(
.function $click
  BUILTIN debugout("click", _x:int/-2, _y:int/-3)
  RETURN
.function $double
  BUILTIN debugout("double click", _x:int/-2, _y:int/-3)
  RETURN
.function $drag_start
  BUILTIN debugout("drag start", _x:int/-2, _y:int/-3)
  RETURN
.function $drag_end
  BUILTIN debugout("drag end", _x:int/-2, _y:int/-3)
  RETURN
.function $drag_cancel
  BUILTIN debugout("drag cancel", _x:int/-2, _y:int/-3)
  RETURN
)";

TEST_F(GuiTest, TwoQuickClicksAreADoubleClickOnlyOnOneSpot) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  PictureRun run(X(), "GuiClicks", LeftGestures("0, &$click, &$double"), kLeftGestureFunctions);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(run.game.WaitForLog("gestures on")) << run.velarn->Stderr();
  auto why = [&] { return ::testing::PrintToString(run.game.Log()) + "\n" + run.velarn->Stderr(); };
  // Two clicks 140 ms apart; the second one `dx` pixels to the right of the first, after the
  // pointer has been seen there (so the first click is decided on the move).
  struct Case {
    int x, dx;
    const char* line;
  } cases[] = {{100, 0, "double click 100 200"}, {300, 20, "click 320 200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    const std::string x1 = std::to_string(run.px + c.x), x2 = std::to_string(run.px + c.x + c.dx),
                      y = std::to_string(run.py + 200);
    ASSERT_TRUE(
        X().Xdo({"mousemove", x1, y, "click", "1", "sleep", "0.04", "mousemove", x2, y, "sleep", "0.1", "click", "1"}));
    EXPECT_TRUE(run.game.WaitForLog(c.line)) << why();
  }
  // Apart, the clicks are two single clicks; no double click comes of them.
  EXPECT_TRUE(WaitUntil([&] { return run.game.Log().size() >= 5; })) << why();
  EXPECT_EQ(run.game.Log(), (std::vector<std::string>{"picture shown", "gestures on", "double click 100 200",
                                                      "click 300 200", "click 320 200"}))
      << why();
}

TEST_F(GuiTest, AClickADragAndADragCancelledByTheOtherButton) {
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  // on_press (seen only when an update falls between press and release) and on_drag (every
  // update) are left out.
  PictureRun run(X(), "GuiDrag", LeftGestures("0, &$click, 0, &$drag_start, 0, &$drag_end, &$drag_cancel"),
                 kLeftGestureFunctions);
  ASSERT_TRUE(run.Shown()) << run.why;
  ASSERT_TRUE(run.game.WaitForLog("gestures on")) << run.velarn->Stderr();
  auto why = [&] { return ::testing::PrintToString(run.game.Log()) + "\n" + run.velarn->Stderr(); };
  // Each step: an xdotool command at a game point (or none) and the lines it brings.
  struct Step {
    std::vector<std::string> xdo;
    int x, y;
    std::vector<std::string> lines;
  } steps[] = {
      // Released where it was pressed: a click, once the time for a double click is over.
      {{"click", "1"}, 100, 100, {"click 100 100"}},
      {{"mousedown", "1"}, 200, 200, {}},
      {{}, 260, 200, {"drag start 200 200"}},
      {{"mouseup", "1"}, 260, 200, {"drag end 260 200"}},
      {{"mousedown", "1"}, 300, 300, {}},
      {{}, 350, 300, {"drag start 300 300"}},
      {{"mousedown", "3"}, 350, 300, {"drag cancel 300 300"}},
  };
  std::vector<std::string> expected = {"picture shown", "gestures on"};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    ASSERT_TRUE(X().MoveTo(run.px + s.x, run.py + s.y));
    if (!s.xdo.empty()) ASSERT_TRUE(X().Xdo(s.xdo));
    expected.insert(expected.end(), s.lines.begin(), s.lines.end());
    EXPECT_TRUE(WaitUntil([&] { return run.game.Log().size() >= expected.size(); })) << why();
    ASSERT_EQ(run.game.Log(), expected) << why();
  }
  ASSERT_TRUE(X().Xdo({"mouseup", "3"}));
  ASSERT_TRUE(X().Xdo({"mouseup", "1"}));
}

}  // namespace
}  // namespace guitest
