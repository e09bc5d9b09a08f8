/*
 * Checks the click-area builtins by feeding window messages to the fixture and comparing the
 * script calls that come out. Most tests follow one path: kClear, one or more Area()
 * registrations, a mouse or key message, then Update(), which takes the input snapshot and runs
 * clickarea_update. The areas form a linked list on the current script thread, while the focus
 * handles and the frame-wide handlers sit in the current call frame. The fixture's observer
 * records each started call as a function value with its arguments, so the order of the recorded
 * sequence matters as much as its content.
 */
#include <array>

#include "input_fixture.h"
#include "vm/error.h"

namespace {

constexpr uint32_t kClear = 0x4E1EB9D0u, kSet = 0xF8D18340u, kHandlers = 0xA7C6E918u, kUpdate = 0x3A3BFB29u;
// These are plain markers for script functions. They need to be distinct so that a recorded call
// shows which callback was chosen.
constexpr uint32_t kEnter = 0xE0, kLeave = 0xE1, kPress = 0xE2;
constexpr uint32_t kClick = 0xC0, kCancel = 0xC1, kSkip = 0xC2, kScroll = 0xC3;

class ClickAreaTest : public InputTest {
 protected:
  // A negative key leaves the ninth argument out altogether, which registers an area that arrow
  // keys and hot keys do not reach. The three callbacks are the same for each area, so the id in
  // the recorded call tells areas apart.
  void Area(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, int32_t key = -1) {
    std::vector<int32_t> args = {id, x, y, w, h, static_cast<int32_t>(kEnter), static_cast<int32_t>(kLeave),
                                 static_cast<int32_t>(kPress)};
    if (key >= 0) args.push_back(key);
    EXPECT_EQ(CallBuiltin(kSet, args), 0);
  }
  // One frame: a pass, then clickarea_update; returns the calls it started.
  std::vector<ScriptCall> Update() {
    Pass();
    // Cleared after the pass and before the builtin, so the returned list holds just what this one
    // update started.
    Calls().clear();
    EXPECT_EQ(CallBuiltin(kUpdate, {7, 8}), 0);
    return Calls();
  }
  static ScriptCall AreaCall(uint32_t f, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    return {f, {id, x, y, w, h}};
  }
  // Pressing a letter key switches from mouse to keyboard mode. The noted key is wiped afterwards,
  // or the next update would still find 'Q' as the latest key.
  void KeyboardMode() {
    KeyDown('Q');
    KeyUp('Q');
    S().last_key = 0;
  }
};

using Seq = std::vector<ScriptCall>;

}  // namespace

// An update reports one transition at a time. At x = 100 the pointer has left area 1 (0 to 99) and
// is already inside area 2, yet the leave comes in one update and the enter in the next.
TEST_F(ClickAreaTest, PointerEntersLeavesAndPresses) {
  CallBuiltin(kClear);
  Area(1, 0, 0, 100, 50);
  Area(2, 100, 0, 100, 50);
  Mouse(WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 1, 0, 0, 100, 50)});
  EXPECT_EQ(Update(), Seq{}) << "still inside: nothing";
  Mouse(WM_MOUSEMOVE, 100, 10);  // x + w is outside the first area
  EXPECT_EQ(Update(), Seq{AreaCall(kLeave, 1, 0, 0, 100, 50)});
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 2, 100, 0, 100, 50)});
  gScriptTime += 500;
  Mouse(WM_LBUTTONDOWN, 100, 10);
  EXPECT_EQ(Update(), Seq{AreaCall(kPress, 2, 100, 0, 100, 50)});
  // Area 2 is the second node, so the list keeps the order of registration. State 2 is what a
  // press leaves behind.
  EXPECT_EQ(GetClickAreas(gCurrentThread)->next->state, 2);
  Mouse(WM_MOUSEMOVE, 300, 300);
  EXPECT_EQ(Update(), Seq{AreaCall(kLeave, 2, 100, 0, 100, 50)}) << "a pressed area is left too";
}

TEST_F(ClickAreaTest, FrameHandlersTakeDecideCancelAndSkip) {
  CallBuiltin(kClear);
  EXPECT_EQ(CallBuiltin(kHandlers, {kClick, kCancel, kSkip}), 0);
  Area(1, 0, 0, 50, 50);
  Mouse(WM_MOUSEMOVE, 200, 100);
  struct {
    uint32_t down, up;
    uint32_t handler;
  } cases[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, kClick},
               {WM_RBUTTONDOWN, WM_RBUTTONUP, kCancel},
               {WM_MBUTTONDOWN, WM_MBUTTONUP, kSkip}};
  for (const auto& c : cases) {
    gScriptTime += 500;
    Mouse(c.down, 200, 100);
    // The button is already up again when the update runs. The handler still fires because a press
    // is kept by its time and does not depend on the button being held.
    Mouse(c.up, 200, 100);
    EXPECT_EQ(Update(), (Seq{{c.handler, {200, 100}}}));
    EXPECT_EQ(Update(), Seq{}) << "taken";
  }
  // Without a skip handler a skip press falls through to the hover walk.
  CallBuiltin(kHandlers, {kClick, kCancel});
  // Registering fewer handlers zeroes the slots that were not passed; the earlier kSkip does not
  // linger.
  EXPECT_EQ(gCurrentFrame->areaHandlers[2], 0u);
  gScriptTime += 500;
  Mouse(WM_MBUTTONDOWN, 20, 20);
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 1, 0, 0, 50, 50)});
}

TEST_F(ClickAreaTest, ScrollHandlerGetsBitsAndSurvivesClear) {
  CallBuiltin(kHandlers, {kClick, kCancel, kSkip, kScroll});
  CallBuiltin(kClear);
  EXPECT_EQ(gCurrentFrame->areaHandlers[3], kScroll);
  // Clearing drops the click handler in slot 0 but keeps the scroll handler in slot 3, which is
  // why the wheel below is still answered.
  EXPECT_EQ(gCurrentFrame->areaHandlers[0], 0u);
  Mouse(WM_MOUSEMOVE, 5, 6);
  Post(WM_MOUSEWHEEL, uintptr_t{120} << 16, 0);
  // The third argument is a bit set: wheel up gives 1 here and the down arrow gives 16 below.
  EXPECT_EQ(Update(), (Seq{{kScroll, {5, 6, 1}}}));
  gScriptTime += 100;
  KeyDown(VK_DOWN);
  // A key press can leave mouse mode, so it is set again before the update.
  SetMouseMode(1);
  EXPECT_EQ(Update(), (Seq{{kScroll, {5, 6, 16}}}));
}

TEST_F(ClickAreaTest, ClearResetsTheScreenState) {
  Area(1, 0, 0, 10, 10);
  gSkipRead = 1;
  S().last_key = 65;
  S().mouse_mode = 0;
  // Clearing claims Caps Lock for the current call depth. With depth 0 the claim becomes 0, which
  // differs from -1, the value for no claim.
  gCurrentThread->depth = 0;
  CallBuiltin(kClear);
  EXPECT_EQ(GetClickAreas(gCurrentThread), nullptr);
  EXPECT_EQ(gSkipRead, 0);
  EXPECT_EQ(S().last_key, 0);
  EXPECT_EQ(IsMouseMode(), 1);
  EXPECT_EQ(S().caps_claim, 0);
}

TEST_F(ClickAreaTest, ArrowKeysWalkKeyedAreasByNearestNeighbour) {
  struct Case {
    const char* name;
    std::vector<std::array<int32_t, 5>> others;  // id, x, y, w, h (each keyed)
    int32_t key;
    int32_t expectedId;  // 0: the focus stays
  };
  // Area 1 at (0, 0), 100 by 50, is the start. In the first case area 2 at x = 300 shares its rows
  // 0 to 49 and beats area 3, which is nearer at x = 130 but lies in rows 100 to 149. Without such
  // an overlap the target must be more than 16 px away along the arrow's direction: 130 passes, 16
  // does not.
  const Case cases[] = {
      {"overlap beats nearer", {{2, 300, 0, 100, 50}, {3, 130, 100, 100, 50}}, VK_RIGHT, 2},
      {"no overlap: more than 16 px", {{2, 130, 100, 100, 50}}, VK_RIGHT, 2},
      {"16 px is not enough", {{2, 16, 200, 100, 50}}, VK_RIGHT, 0},
      {"same x is never a target", {{2, 0, 0, 100, 50}}, VK_LEFT, 0},
      {"same id does not count", {{1, 200, 0, 100, 50}}, VK_RIGHT, 0},
      {"numpad 2 is down", {{2, 0, 200, 100, 50}, {3, 0, 100, 100, 50}}, VK_NUMPAD2, 3},
      {"up", {{2, 0, -100, 100, 50}}, VK_UP, 2},
      {"numpad 4 is left", {{2, -200, 0, 100, 50}}, VK_NUMPAD4, 2},
      {"equal distance: the earlier", {{2, 200, 0, 100, 50}, {3, 200, 0, 100, 50}}, VK_RIGHT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallBuiltin(kClear);
    Area(1, 0, 0, 100, 50, 'A');
    // Ids 1, 2 and 3 get the keys 'C', 'D' and 'E', so none collides with the 'A' of the first
    // area or the 'Q' of KeyboardMode().
    for (const auto& o : c.others) Area(o[0], o[1], o[2], o[3], o[4], 'B' + o[0]);
    KeyboardMode();
    Update();  // focuses the first keyed area and centres the pointer on it
    ClickArea* first = GetClickAreas(gCurrentThread);
    ASSERT_EQ(gCurrentFrame->areaFocus, first->handle);
    EXPECT_EQ(GetMouseX(), 50);
    EXPECT_EQ(GetMouseY(), 25);
    KeyDown(c.key);
    Update();
    int32_t focusedId = 0;
    // The frame stores the focus as a handle, so the list is walked to turn it back into the id
    // the table speaks of.
    for (ClickArea* a = first; a; a = a->next)
      if (a->handle == gCurrentFrame->areaFocus) focusedId = a->id;
    if (c.expectedId == 0) {
      EXPECT_EQ(gCurrentFrame->areaFocus, first->handle);
    } else {
      EXPECT_EQ(focusedId, c.expectedId);
      EXPECT_EQ(gCurrentFrame->areaLastFocus, gCurrentFrame->areaFocus);
      // The first keyed area with that id wins ties.
      for (ClickArea* a = first; a; a = a->next)
        if (a->id == c.expectedId) {
          EXPECT_EQ(a->handle, gCurrentFrame->areaFocus);
          EXPECT_EQ(GetMouseX(), a->x + a->w / 2);
          break;
        }
    }
    // The arrow must not be seen again by the first update of the next case, which expects the
    // focus on the first area.
    S().last_key = 0;
  }
}

TEST_F(ClickAreaTest, KeyboardModeWithoutKeyedAreasFocusesNothing) {
  CallBuiltin(kClear);
  Area(1, 0, 0, 100, 50);
  Mouse(WM_MOUSEMOVE, 10, 10);
  KeyboardMode();
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 1, 0, 0, 100, 50)}) << "the pointer still hovers";
  KeyDown(VK_RIGHT);
  Update();
  // Without a keyed area the arrow has nothing to focus, so the pointer stays at 10 and is not
  // centred at 50.
  EXPECT_EQ(GetMouseX(), 10);
}

// A hot key works in two steps. The first 'K' moves focus and pointer to the middle of area 2, x =
// 200 + 100 / 2 = 250, and enters it; the second finds it hovered and presses it, which also
// clears the last focus and latches the key.
TEST_F(ClickAreaTest, HotKeyOnAHoveredAreaDecides) {
  CallBuiltin(kClear);
  Area(1, 0, 0, 100, 50);
  Area(2, 200, 0, 100, 50, 'K');
  KeyboardMode();
  KeyDown('K');
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 2, 200, 0, 100, 50)}) << "focus and pointer moved onto it";
  EXPECT_EQ(GetMouseX(), 250);
  EXPECT_EQ(gCurrentFrame->areaLastFocus, gCurrentFrame->areaFocus);
  KeyDown('K');
  EXPECT_EQ(Update(), Seq{AreaCall(kPress, 2, 200, 0, 100, 50)});
  EXPECT_EQ(gCurrentFrame->areaLastFocus, 0);
  EXPECT_EQ(GetClickAreas(gCurrentThread)->next->key_latched, 1);
}

TEST_F(ClickAreaTest, AreasOfOuterCallsWaitForTheirDepth) {
  CallBuiltin(kClear);
  gCurrentThread->depth = 0;
  Area(1, 0, 0, 100, 50);
  gCurrentThread->depth = 1;
  Area(2, 0, 0, 100, 50);
  Mouse(WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 2, 0, 0, 100, 50)}) << "the outer area is inactive";
  gCurrentThread->depth = 0;
  Mouse(WM_MOUSEMOVE, 300, 300);
  // This update lets area 2 be left first, so that the next one has a fresh enter to report. Area
  // 1 then wins over the identical rectangle because it comes earlier in the list.
  Update();
  Mouse(WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(Update(), Seq{AreaCall(kEnter, 1, 0, 0, 100, 50)}) << "both active at the shallower depth";
}

TEST_F(ClickAreaTest, UpdateStartsTheCallOnTheThread) {
  // Without the observer the update makes a real script call, whose frame and stack can be
  // inspected.
  SetScriptCallObserver(nullptr);
  // The handler is not loaded: the missing-function report gives up after one box.
  SetScriptRetryLimit(1);
  plat::HeadlessMessageBoxes().writeToStderr = false;
  CallBuiltin(kClear);
  Area(9, 0, 0, 100, 50);
  Mouse(WM_MOUSEMOVE, 10, 10);
  Pass();
  // Depth and stack height are noted before the argument is pushed. The call makes a new frame
  // current, so the caller has to be found again by its old depth.
  int32_t depth = gCurrentThread->depth;
  int32_t sp = gCurrentFrame->sp;
  PushInt(1);
  ::CallBuiltin(kUpdate, 1, true);
  ASSERT_EQ(gCurrentThread->depth, depth + 1);
  CallFrame& caller = gCurrentThread->frames[depth];
  EXPECT_EQ(caller.sp, sp) << "its argument removed, nothing left for the discarding call";
  // Arguments are pushed last first: h = 50 lands in s[0], the id 9 in s[4], and the count 5
  // follows in s[5].
  ScriptValue* s = gCurrentThread->stack + caller.sp;
  EXPECT_EQ(s[4].i, 9) << "the first argument on top";
  EXPECT_EQ(s[0].i, 50);
  EXPECT_EQ(s[5].i, 5) << "the argument count";
  // Both settings outlive the test and would change how later tests report errors.
  SetScriptRetryLimit(0);
  plat::HeadlessMessageBoxes().writeToStderr = true;
}

TEST_F(ClickAreaTest, ThreadResetFreesTheAreas) {
  Area(1, 0, 0, 10, 10);
  Area(2, 0, 0, 10, 10);
  ResetScriptThread(gCurrentThread);
  EXPECT_EQ(GetClickAreas(gCurrentThread), nullptr);
}
