/*
 * Drives the window hub through the headless window system and checks how messages reach the
 * registered handlers. The handlers are plain functions that add a name to one shared list, which
 * shows who was called and in what order. The fixture clears that list and removes the handlers
 * before each test, then creates the window that messages are sent or posted to. Send gives back
 * the window result at once, while posted messages wait for PumpMessages, which returns how many
 * it took or ends the process on a quit message.
 */
#include <thread>

#include "fixture.h"

namespace {

std::vector<std::string> gCalls;

// The return value says whether the message was handled, and the window result is set separately.
// For WM_USER + 1 it does both, so Send gives 11.
int32_t First(WindowHandle, uint32_t msg, uintptr_t, intptr_t) {
  gCalls.push_back("first");
  if (msg == WM_USER + 1) {
    SetWindowResult(11);
    return 1;
  }
  return 0;
}
int32_t Second(WindowHandle, uint32_t msg, uintptr_t, intptr_t) {
  gCalls.push_back("second");
  return msg == WM_USER + 2 ? 1 : 0;  // handled without a result
}
int32_t Third(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  gCalls.push_back("third");
  return 0;
}
// Takes itself out of the table in the middle of a dispatch, to show that the handler after it is
// not skipped.
int32_t RemovesItself(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  gCalls.push_back("self");
  RemoveWindowHandler(RemovesItself);
  return 0;
}
// Sends a nested message while handling the outer one: each level keeps its own result.
int32_t Nester(WindowHandle w, uint32_t msg, uintptr_t wParam, intptr_t) {
  if (msg != WM_USER + 3) return 0;
  // Set before the nested Send on purpose: if the levels shared one result, the inner call would
  // overwrite this one.
  SetWindowResult(100 + static_cast<intptr_t>(wParam));
  if (wParam < 3) {
    intptr_t inner = plat::Windows().Send(w, WM_USER + 3, wParam + 1, 0);
    gCalls.push_back("inner=" + std::to_string(inner));
  }
  return 1;
}

}  // namespace

class HubTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gCalls.clear();
    // Removing a handler that isn't registered just returns 1, so all five can be removed without
    // knowing what the last test added.
    for (WindowHandler h : {First, Second, Third, RemovesItself, Nester}) RemoveWindowHandler(h);
    // Has to follow the base SetUp, which resets the main window to 0.
    window_ = CreateHubWindow("Title", 640, 480);
  }
  void TearDown() override {
    for (WindowHandler h : {First, Second, Third, RemovesItself, Nester}) RemoveWindowHandler(h);
    EngineTest::TearDown();
  }
  WindowHandle window_ = 0;
};

TEST_F(HubTest, EveryHandlerSeesEveryMessageAndResultsAreOred) {
  ASSERT_EQ(AddWindowHandler(First), 0);
  ASSERT_EQ(AddWindowHandler(Second), 0);
  EXPECT_EQ(AddWindowHandler(First), 1) << "already registered";
  EXPECT_EQ(plat::Windows().Send(window_, WM_USER + 1, 0, 0), 11);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(plat::Windows().Send(window_, WM_USER + 2, 0, 0), 0) << "handled without a result gives 0";
  EXPECT_TRUE(plat::Windows().IsWindow(window_));
  // Unhandled WM_CLOSE goes to default processing: the window is destroyed, which posts quit.
  EXPECT_EQ(plat::Windows().Send(window_, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(plat::Windows().IsWindow(window_));
  // The macro gives 1000 when the statement returns normally, so 0 here means that the pump really
  // ended the process with code 0.
  EXPECT_EQ(EXIT_CODE_OF(PumpMessages()), 0);
}

TEST_F(HubTest, NestedMessagesKeepTheirOwnResults) {
  AddWindowHandler(Nester);
  // The outer message has wParam 1 and sets 101, then sends 2, which sets 102 and sends 3, which
  // sets 103 and stops. The logs are written on the way back, so 103 comes before 102, and the
  // outer Send still gives 101.
  EXPECT_EQ(plat::Windows().Send(window_, WM_USER + 3, 1, 0), 101);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"inner=103", "inner=102"}));
}

TEST_F(HubTest, HandlerRemovingItselfDuringDispatch) {
  AddWindowHandler(First);
  AddWindowHandler(RemovesItself);
  AddWindowHandler(Second);
  AddWindowHandler(Third);
  plat::Windows().Send(window_, WM_USER, 0, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "self", "second", "third"}));
  gCalls.clear();
  plat::Windows().Send(window_, WM_USER, 0, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(HubTest, SlotsAndRemoval) {
  AddWindowHandler(First);
  AddWindowHandler(Second);
  AddWindowHandler(Third);
  EXPECT_EQ(RemoveWindowHandler(First), 0);
  EXPECT_EQ(RemoveWindowHandler(First), 1);
  plat::Windows().Send(window_, WM_USER, 0, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"second", "third"}));
  RemoveWindowHandler(Second);
  RemoveWindowHandler(Third);
}

// 256 distinct handlers from a template, to fill the table.
template <int N>
int32_t Numbered(WindowHandle, uint32_t, uintptr_t, intptr_t) {
  // Returning N gives each instance a body of its own.
  return N;
}
template <int... I>
std::vector<WindowHandler> MakeHandlers(std::integer_sequence<int, I...>) {
  return {Numbered<I>...};
}

TEST_F(HubTest, TheTableHolds256Handlers) {
  // One more than the table holds, so the last one has to be refused.
  auto handlers = MakeHandlers(std::make_integer_sequence<int, 257>());
  for (int i = 0; i < 256; ++i) ASSERT_EQ(AddWindowHandler(handlers[i]), 0) << i;
  EXPECT_EQ(AddWindowHandler(handlers[256]), 1);
  for (WindowHandler h : handlers) RemoveWindowHandler(h);
  // The freed slots can be used again.
  EXPECT_EQ(AddWindowHandler(First), 0);
}

TEST_F(HubTest, PumpDispatchesPostedMessagesAndQuitEndsWithItsCode) {
  AddWindowHandler(Third);
  plat::Windows().Post(window_, WM_USER, 0, 0);
  plat::Windows().Post(window_, 0xC119, 0, 0);  // translated, never dispatched
  plat::Windows().Post(window_, WM_KEYDOWN, 'A', 0);
  // The four are WM_USER, 0xC119, the key press and its character message. Third sees three of
  // them, as 0xC119 is counted but not dispatched.
  EXPECT_EQ(PumpMessages(), 4) << "the key press adds a character message";
  EXPECT_EQ(gCalls, (std::vector<std::string>{"third", "third", "third"}));
  EXPECT_EQ(PumpMessages(), 0) << "never waits";

  plat::Windows().PostQuit(3);
  plat::Windows().Post(window_, WM_USER, 0, 0);
  EXPECT_EQ(EXIT_CODE_OF(PumpMessages()), 3);
}

TEST_F(HubTest, PostedFromAnotherThread) {
  AddWindowHandler(Third);
  std::thread t([&] { plat::Windows().Post(window_, WM_USER, 0, 0); });
  // Joining first makes sure the message is queued, since the pump doesn't wait for one.
  t.join();
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(HubTest, TitleIsCp932OnTheEngineSide) {
  SetMainWindowTitle("\x83\x51\x81\x5B\x83\x80");  // ゲーム
  EXPECT_EQ(plat::Windows().GetTitle(window_), "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
  EXPECT_STREQ(GetMainWindowTitle(), "\x83\x51\x81\x5B\x83\x80");
  SetMainWindowTitle(std::string(400, 't').c_str());
  EXPECT_EQ(std::strlen(GetMainWindowTitle()), 259u);
}
