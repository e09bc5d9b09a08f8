/*
 * Turns window messages into mouse gestures and checks which script callbacks each
 * do_mouse_capture starts, then checks hiding and restoring the cursor. Start() must run first, as
 * it places the pointer and registers the callbacks; after it, messages change the gesture state
 * and Update() collects the results. Click timing follows the fixture's fake clock, whereas key
 * presses are stamped with gScriptTime, so the tests advance whichever clock the case depends on.
 */
#include "input_fixture.h"
#include "vm/services.h"

namespace {

constexpr uint32_t kInit = 0xA909A32Au, kEnd = 0xAF6571ABu, kLeft = 0x163C0878u, kRight = 0xD215E29Au,
                   kUpdate = 0xAD0F8767u, kNop = 0x50846AD3u;
constexpr uint32_t kFrame = 0xF0, kMove = 0xF1, kScroll = 0xF2;
// Left callbacks 0x10..0x16, right 0x20..0x26, in the order press, click, double-click,
// drag start, drag, drag end, drag cancel.
enum { Press, Click, DoubleClick, DragStart, Drag, DragEnd, DragCancel };
// The offset keeps the buttons apart: a drag start is 0x13 for the left button and 0x23 for the
// right one.
constexpr uint32_t L(int what) { return 0x10 + what; }
constexpr uint32_t R(int what) { return 0x20 + what; }

using Seq = std::vector<ScriptCall>;

class GestureTest : public InputTest {
 protected:
  void Start() {
    // The pointer is placed and snapshotted before the callbacks exist, so each test starts from
    // the known position (50, 60).
    Mouse(WM_MOUSEMOVE, 50, 60);
    SnapshotInput();
    EXPECT_EQ(CallBuiltin(kInit, {kFrame, kMove, kScroll}), 0);
    std::vector<int32_t> left, right;
    for (int i = 0; i < 7; ++i) {
      left.push_back(static_cast<int32_t>(L(i)));
      right.push_back(static_cast<int32_t>(R(i)));
    }
    EXPECT_EQ(CallBuiltin(kLeft, left), 0);
    EXPECT_EQ(CallBuiltin(kRight, right), 0);
  }
  // One do_mouse_capture; the calls it started other than the frame callback.
  Seq Update() {
    Pass();
    Calls().clear();
    EXPECT_EQ(CallBuiltin(kUpdate, {1, 2, 3}), 0);
    Seq out;
    for (const ScriptCall& c : Calls())
      if (c.function != kFrame) out.push_back(c);
    EXPECT_FALSE(Calls().empty());
    // The frame callback comes after the gesture and move callbacks, so the last recorded call is
    // the one to keep for separate checks.
    if (!Calls().empty()) lastFrame_ = Calls().back();
    return out;
  }
  ScriptCall lastFrame_;
};

}  // namespace

TEST_F(GestureTest, FirstUpdateReportsAMove) {
  Start();
  // The first update reports a move although the pointer has been still since Start(), because no
  // earlier position was reported.
  EXPECT_EQ(Update(), (Seq{{kMove, {50, 60, 0, 0}}}));
  EXPECT_EQ(lastFrame_, (ScriptCall{kFrame, {50, 60, 0, 0}}));
  EXPECT_EQ(Update(), Seq{});
}

TEST_F(GestureTest, ClickIsReportedAfterTheDoubleClickTime) {
  Start();
  Update();
  Mouse(WM_LBUTTONDOWN, 50, 60);
  EXPECT_TRUE(GetInputDevice().captured);
  EXPECT_TRUE(GetInputDevice().clipped);
  // The clip rectangle ends at the last pixel of the 640x480 view, hence 639 and 479.
  EXPECT_EQ(GetInputDevice().clipRight, 639);
  EXPECT_EQ(GetInputDevice().clipBottom, 479);
  EXPECT_EQ(Update(), (Seq{{L(Press), {50, 60}}}));
  Mouse(WM_LBUTTONUP, 50, 60);
  EXPECT_FALSE(GetInputDevice().clipped);
  clock_.Advance(250);
  EXPECT_EQ(Update(), Seq{}) << "250 ms is not yet past the decision";
  // The press is reported at once, but a click has to wait until no double-click can follow: at
  // 250 ms it is still held back, at 251 ms it is sent.
  clock_.Advance(1);
  EXPECT_EQ(Update(), (Seq{{L(Click), {50, 60}}}));
  EXPECT_EQ(Update(), Seq{});
}

TEST_F(GestureTest, DoubleClickDropsThePendingClick) {
  Start();
  Update();
  Mouse(WM_RBUTTONDOWN, 50, 60);
  EXPECT_EQ(Update(), (Seq{{R(Press), {50, 60}}}));
  Mouse(WM_RBUTTONUP, 50, 60);
  clock_.Advance(100);
  EXPECT_EQ(Update(), Seq{}) << "the click is still open";
  Mouse(0x0206, 50, 60);  // right double-click
  // The second press falls within the waiting time, so it is reported as a press and a
  // double-click and the waiting click is discarded.
  EXPECT_EQ(Update(), (Seq{{R(Press), {50, 60}}, {R(DoubleClick), {50, 60}}}));
  Mouse(WM_RBUTTONUP, 50, 60);
  clock_.Advance(1000);
  EXPECT_EQ(Update(), Seq{}) << "no click for the first press";
}

TEST_F(GestureTest, DragStartsMovesAndEnds) {
  Start();
  Update();
  Mouse(WM_LBUTTONDOWN, 50, 60);
  EXPECT_EQ(Update(), (Seq{{L(Press), {50, 60}}}));
  Mouse(WM_MOUSEMOVE, 59, 60);
  // Nine pixels of travel are enough to start a drag. The start callback gets the point of the
  // press, (50, 60), while the move callback gets the current point and a 1 for the held left
  // button.
  EXPECT_EQ(Update(), (Seq{{L(DragStart), {50, 60}}, {kMove, {59, 60, 1, 0}}}));
  Mouse(WM_MOUSEMOVE, 70, 61);
  EXPECT_EQ(Update(), (Seq{{L(Drag), {70, 61}}, {kMove, {70, 61, 1, 0}}}));
  EXPECT_EQ(Update(), (Seq{{L(Drag), {70, 61}}})) << "every update while held";
  Mouse(WM_LBUTTONUP, 70, 61);
  EXPECT_EQ(Update(), (Seq{{L(DragEnd), {70, 61}}}));
  EXPECT_EQ(Update(), Seq{});
}

TEST_F(GestureTest, BothButtonsCancelADrag) {
  Start();
  Update();
  Mouse(WM_LBUTTONDOWN, 50, 60);
  Update();
  Mouse(WM_MOUSEMOVE, 80, 60);
  Update();
  Mouse(WM_RBUTTONDOWN, 80, 60);
  EXPECT_FALSE(GetInputDevice().captured);
  // The cancel callback gets the point where the drag began. The move and frame callbacks of that
  // update get zeros, so the next update sees a change to (80, 60) and reports another move.
  EXPECT_EQ(Update(), (Seq{{L(DragCancel), {50, 60}}, {kMove, {0, 0, 0, 0}}}));
  EXPECT_EQ(lastFrame_, (ScriptCall{kFrame, {0, 0, 0, 0}}));
  EXPECT_EQ(Update(), (Seq{{kMove, {80, 60, 0, 0}}}));
  Mouse(WM_RBUTTONUP, 80, 60);
  EXPECT_EQ(Update(), Seq{}) << "both idle until pressed again";
}

TEST_F(GestureTest, ScrollTakesPagePresses) {
  Start();
  Update();
  Post(WM_MOUSEWHEEL, uintptr_t{static_cast<uint16_t>(-120)} << 16, 0);
  EXPECT_EQ(Update(), (Seq{{kScroll, {50, 60, 2}}}));
  SetSpaceErase(1);
  gScriptTime += 100;
  KeyDown(VK_SPACE);
  KeyDown(VK_PRIOR);
  // Page Up contributes 1 and Space, while it is set to erase, contributes 4, which makes 5.
  EXPECT_EQ(Update(), (Seq{{kScroll, {50, 60, 5}}}));
}

TEST_F(GestureTest, EndStopsCollectingAndNopAnswersZero) {
  Start();
  Update();
  EXPECT_EQ(CallBuiltin(kEnd), 0);
  Mouse(WM_LBUTTONDOWN, 50, 60);
  EXPECT_EQ(Update(), Seq{});
  EXPECT_EQ(CallBuiltin(kNop, {1, 2}), 0);
  // A second start registers the handler once.
  CallBuiltin(kInit, {kFrame});
  CallBuiltin(kInit, {kFrame});
  // Starting with one callback leaves the move callback at zero instead of keeping the earlier
  // one.
  EXPECT_EQ(GetGestureCallbacks().on_move, 0u);
  // The first removal succeeds and the second finds nothing, which proves that two starts added
  // one entry.
  EXPECT_EQ(RemoveWindowHandler(HandleMouseGesture), 0);
  EXPECT_NE(RemoveWindowHandler(HandleMouseGesture), 0);
}

// Hiding is a flag and not a counter: after two hides a single restore shows the cursor. The
// restore answers 1 if it had something to undo, otherwise 0.
TEST_F(GestureTest, CursorHidesOnceAndComesBack) {
  auto& windows = plat::HeadlessWindowSystem();
  EXPECT_EQ(IsCursorVisible(), 1);
  HideCursor();
  HideCursor();
  EXPECT_EQ(IsCursorVisible(), 0);
  EXPECT_FALSE(windows.cursorShown);
  EXPECT_EQ(RestoreCursor(), 1);
  EXPECT_EQ(IsCursorVisible(), 1);
  EXPECT_TRUE(windows.cursorShown);
  EXPECT_EQ(RestoreCursor(), 0);
  // The dispatcher's show_mouse_cursor goes through the service hooks.
  VmServiceHooks& services = GetVmServiceHooks();
  services.hideCursor();
  EXPECT_EQ(services.isCursorVisible(), 0);
  services.restoreCursor();
  EXPECT_EQ(services.isCursorVisible(), 1);
}
