// The window and full-screen modes: the display-size search, the stored sizes, fit to
// screen, the switch entries with their debounce, the screen-mode requests and the exit
// request of a closed window.
#include "graphics/page.h"
#include "graphics/screen.h"
#include "menus_fixture.h"
#include "shell/commands.h"
#include "shell/shell.h"
#include "shell/winmode.h"

namespace menutest {
namespace {

// Drives the window-mode layer through its direct functions, window messages and menu commands,
// then checks the state it leaves in the layer, the screen module and the headless window system.
// Those states are shared by the whole process, so the fixture resets them before and after each
// test and puts the desktop size back. Most cases give the layer a game size first and then
// switch. Time comes from the fixture's fake clock, so the debounce is tested by advancing it.
class WinModeTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    ResetCommandState();
    ResetWindowMode();
    ResetScreenState();
    InstallShellCommands();
    plat::HeadlessWindowSystem().desktopWidth = 1280;
    plat::HeadlessWindowSystem().desktopHeight = 800;
  }
  // Runs in the reverse order of SetUp: the layer and the desktop size are put back before the
  // base fixture goes away. Without the last two assignments, later tests would see the 1280 x 800
  // desktop.
  void TearDown() override {
    ResetWindowMode();
    ResetCommandState();
    ResetScreenState();
    plat::HeadlessWindowSystem().desktopWidth = 1920;
    plat::HeadlessWindowSystem().desktopHeight = 1080;
    MenusTest::TearDown();
  }
  WindowModeState& S() { return GetWindowModeState(); }
  bool PlatformFull() { return plat::Windows().IsFullscreen(window_); }
  void Message(uint32_t message, uintptr_t wParam) { HandleWindowModeMessage(window_, message, wParam, 0); }
  // The layer with its start-up callbacks, as the shell installs them.
  void WithCallbacks() {
    SetToWindowCallback(ToWindowCallback);
    SetToFullScreenCallback(ToFullScreenCallback);
  }
};

TEST_F(WinModeTest, AspectClassesAndTheDisplaySizeSearch) {
  // Pins both class borders from each side. In width / height, 1.35 is class 0 and 1.36 is class
  // 1; 1.749 is still class 1 and 1.75 is class 2.
  const struct {
    int32_t w, h, cls;
  } classes[] = {{640, 480, 0}, {1350, 1000, 0}, {1360, 1000, 1}, {1280, 800, 1},
                 {1749, 1000, 1}, {1750, 1000, 2}, {1280, 720, 2}};
  for (const auto& c : classes) EXPECT_EQ(AspectClass(c.w, c.h), c.cls) << c.w << "x" << c.h;

  SetDisplayModes({{640, 480, 32}, {800, 600, 32}, {1024, 768, 32}, {1280, 800, 32}, {1280, 720, 32},
                   {1440, 900, 32}, {1920, 1080, 32}, {1366, 768, 8}});
  // The wide-mode index picks the class to search first. For index 1 and 1300 x 850, the 1280 x
  // 800 mode is too small, so 1440 x 900 is the answer. When no listed mode is large enough, the
  // requested size comes back unchanged.
  const struct {
    int32_t index, w, h, outW, outH;
  } searches[] = {
      {0, 800, 600, 800, 600},    {1, 800, 600, 1280, 800},  {2, 800, 600, 1280, 720},
      {1, 1300, 850, 1440, 900},   // the smallest of the class that holds it
      {1, 1500, 850, 1920, 1080},  // no class 1 mode holds it: class 2
      {2, 2000, 1200, 2000, 1200},  // nothing holds it
  };
  for (const auto& c : searches) {
    SetWideModeIndex(c.index);
    EXPECT_EQ(FindDisplayWidth(c.w, c.h), c.outW) << c.index;
    EXPECT_EQ(FindDisplayHeight(c.w, c.h), c.outH) << c.index;
  }
}

TEST_F(WinModeTest, StoredFullScreenSizesAreClamped) {
  Env("CLIENT_WIDTH 640\nCLIENT_HEIGHT 600\n");
  // A width of 0 passes through as not set. Other widths are raised to CLIENT_WIDTH, here 100 to
  // 640, and capped at 1920. The lower limit for heights depends on WideMode: 500 stays 500 in
  // wide mode but becomes 600 without it, and 400 in wide mode becomes 450. The upper limit is
  // 1200.
  const struct {
    const char* name;
    int32_t stored, wide, out;
  } cases[] = {{"RegWidth3", 0, 0, 0},     {"RegWidth3", 100, 0, 640},   {"RegWidth3", 2560, 0, 1920},
               {"RegHeight3", 500, 1, 500}, {"RegHeight3", 400, 1, 450},  {"RegHeight3", 500, 0, 600},
               {"RegHeight3", 5000, 0, 1200}};
  for (const auto& c : cases) {
    SetReg(c.name, c.stored);
    SetReg("WideMode", c.wide);
    // The fourth letter tells the two names apart: W in RegWidth3, H in RegHeight3.
    int32_t got = c.name[3] == 'W' ? GetRegWidth() : GetRegHeight();
    EXPECT_EQ(got, c.out) << c.name << " " << c.stored;
  }
}

TEST_F(WinModeTest, FitToScreenScalesAndCentresTheGame) {
  SetDisplayModes({{1280, 800, 32}});
  SetWideModeIndex(1);
  SetFitToScreen(1);
  Page* page = CreateClearPage24(800, 600, 0);
  SetFrontbuffer(page);
  SetGameSize(800, 600, 0);
  EXPECT_EQ(S().fullScreenWidth, 1280);
  EXPECT_EQ(S().fullScreenHeight, 800);
  SwitchFullScreen(1);
  EXPECT_EQ(IsFullScreen(), 1);
  EXPECT_TRUE(PlatformFull());
  EXPECT_EQ(GetMenuRevealEnabled(), 1);
  // Held by reference, so the checks after the switch back to the window read the current values
  // and not a copy from full screen.
  const ScreenState& screen = GetScreenState();
  // Scales are in thousandths. The height sets the limit, as 800 / 600 is 1.333 while 1280 / 800
  // is 1.6; the expected 1320 lies just below it. The view is then 800 * 1.32 = 1056 by 600 * 1.32
  // = 792.
  EXPECT_EQ(screen.scaleX, 1320);
  EXPECT_EQ(screen.viewWidth, 1056);
  EXPECT_EQ(screen.viewHeight, 792);
  // The fit offset is half of what scaling adds: (1056 - 800) / 2 = 128 and (792 - 600) / 2 = 96.
  EXPECT_EQ(GetFitOffsetX(), 128);
  EXPECT_EQ(GetFitOffsetY(), 96);
  EXPECT_EQ(screen.viewOffsetX, 128);
  EXPECT_EQ(screen.viewOffsetY, 96);
  // Half the difference between game and display: (800 - 1280) / 2 = -240 and (600 - 800) / 2 =
  // -100. Together with the fit offset this gives -112 and -4, the margins that centre a 1056 x
  // 792 view on 1280 x 800.
  EXPECT_EQ(screen.fullscreenOffsetX, -240);
  EXPECT_EQ(screen.fullscreenOffsetY, -100);

  SwitchFullScreen(0);
  EXPECT_EQ(IsFullScreen(), 0);
  EXPECT_FALSE(PlatformFull());
  EXPECT_EQ(GetMenuRevealEnabled(), 0);
  EXPECT_EQ(screen.scaleX, 1000);
  EXPECT_EQ(screen.viewOffsetX, 0);
  EXPECT_EQ(screen.viewOffsetY, 0);
  EXPECT_EQ(screen.fullscreenOffsetX, 0);
  EXPECT_EQ(GetFitOffsetX(), 0);
  // The screen must let go of the page before it is freed, or it would keep a pointer to freed
  // memory.
  SetFrontbuffer(nullptr);
  FreePage(page, 1);
}

TEST_F(WinModeTest, TheGameSizeItselfNeedsNoScaling) {
  SetFitToScreen(1);
  SetGameSize(640, 480, 0);  // wide-mode index 0: full screen uses the game size
  SwitchFullScreen(1);
  // Fit to screen is on, but display and game are the same size, so the scale stays at 1000 and no
  // offset appears.
  EXPECT_EQ(S().fullScreenWidth, 640);
  EXPECT_EQ(GetScreenState().scaleX, 1000);
  EXPECT_EQ(GetFitOffsetX(), 0);
  EXPECT_EQ(GetScreenState().fullscreenOffsetX, 0);
}

TEST_F(WinModeTest, KeysAndWindowEventsAreDebouncedBySecond) {
  SetGameSize(640, 480, 0);
  const struct {
    uint32_t message;
    uintptr_t wParam;
  } toggles[] = {{WM_KEYDOWN, VK_F4}, {WM_SYSKEYDOWN, VK_RETURN}};
  for (const auto& t : toggles) {
    // Puts each round well clear of the switch that ended the round before it.
    clock_.Advance(5000);
    Message(t.message, t.wParam);
    EXPECT_EQ(IsFullScreen(), 1);
    clock_.Advance(999);
    Message(t.message, t.wParam);  // within the second: ignored
    EXPECT_EQ(IsFullScreen(), 1);
    // Exactly 1000 ms after the first switch the key works again. This also shows that the ignored
    // press at 999 ms did not restart the interval, or this one would be ignored too.
    clock_.Advance(1);
    Message(t.message, t.wParam);
    EXPECT_EQ(IsFullScreen(), 0);
  }
  // Other keys do nothing; the toggle key can move.
  clock_.Advance(5000);
  Message(WM_KEYDOWN, VK_F2);
  EXPECT_EQ(IsFullScreen(), 0);
  // The clock stands still from the earlier F2 press to the next one, so a key that does nothing
  // does not start the debounce interval either.
  SetFullScreenKey(VK_F2);
  Message(WM_KEYDOWN, VK_F2);
  EXPECT_EQ(IsFullScreen(), 1);
  // Menu commands are not debounced.
  HandleMainWindowCommands(window_, WM_COMMAND, 40003, 0);
  // Command 40003 leaves full screen and 40002 enters it, both at the same clock time as the key
  // switch before them.
  EXPECT_EQ(IsFullScreen(), 0);
  HandleMainWindowCommands(window_, WM_COMMAND, 40002, 0);
  EXPECT_EQ(IsFullScreen(), 1);
  RefreshMenu();
}

TEST_F(WinModeTest, TheGameSizePutsTheLayerIntoTheWindowsHandlerChain) {
  clock_.Advance(5000);
  // Sent through the window system and not straight to the handler. Before a game size is set, the
  // layer is not in the chain and the key has no effect.
  plat::Windows().Send(window_, WM_KEYDOWN, VK_F4, 0);
  EXPECT_EQ(IsFullScreen(), 0);
  SetGameSize(640, 480, 0);
  plat::Windows().Send(window_, WM_KEYDOWN, VK_F4, 0);
  EXPECT_EQ(IsFullScreen(), 1);
  EXPECT_TRUE(PlatformFull());
}

TEST_F(WinModeTest, LosingTheFocusLeavesFullScreenUnlessAMoviePlays) {
  SetGameSize(640, 480, 0);
  SwitchFullScreen(1);
  SetMoviePlaying(1);
  // Moves past the debounce interval, so staying in full screen can be put down to the playing
  // movie alone.
  clock_.Advance(5000);
  Message(WM_KILLFOCUS, 0);
  EXPECT_EQ(IsFullScreen(), 1);
  SetMoviePlaying(0);
  Message(WM_KILLFOCUS, 0);
  EXPECT_EQ(IsFullScreen(), 0);
  Message(WM_KILLFOCUS, 0);  // windowed: nothing
  EXPECT_EQ(IsFullScreen(), 0);
}

TEST_F(WinModeTest, SuspendIsGrantedAndLeavesFullScreenAndADisplayChangeCountsAsWindowed) {
  SetGameSize(640, 480, 0);
  SwitchFullScreen(1);
  clock_.Advance(5000);
  // The return value 1 is the answer that grants the suspend query.
  EXPECT_EQ(HandleWindowModeMessage(window_, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);
  EXPECT_EQ(IsFullScreen(), 0);
  SwitchFullScreen(1);
  // The clock has not moved since the suspend, so this event is not held back by the debounce. The
  // layer's own state drops to windowed, with the menu reveal and the offsets cleared.
  Message(WM_DISPLAYCHANGE, 0);
  EXPECT_EQ(IsFullScreen(), 0);
  EXPECT_EQ(GetMenuRevealEnabled(), 0);
  EXPECT_EQ(GetScreenState().fullscreenOffsetX, 0);
}

TEST_F(WinModeTest, IgnoreScreenModeTurnsSwitchesIntoRequests) {
  Env("IGNORESCREENMODE 1\n");
  SetGameSize(640, 480, 0);
  WithCallbacks();
  const struct {
    uint32_t message;
    uintptr_t wParam;
    int32_t code;
  } cases[] = {{WM_KEYDOWN, VK_F4, REQ_FULL_SCREEN}, {WM_SYSKEYDOWN, VK_RETURN, REQ_FULL_SCREEN}};
  for (const auto& c : cases) {
    // Clears the request of the previous round, so that the pending code can come from this
    // message alone. The mode itself never changes here, which is why both keys ask for full
    // screen.
    ResetRequests();
    clock_.Advance(5000);
    Message(c.message, c.wParam);
    EXPECT_EQ(IsFullScreen(), 0);
    EXPECT_EQ(GetRequestState().pending, c.code);
  }
  for (auto [id, code] : {std::pair{40002u, REQ_FULL_SCREEN}, std::pair{40003u, REQ_WINDOW}}) {
    ResetRequests();
    HandleMainWindowCommands(window_, WM_COMMAND, id, 0);
    EXPECT_EQ(GetRequestState().pending, code);
    // Queueing a request and raising its event are separate steps: the code stays pending until
    // the dispatch turns it into the matching script event.
    DispatchSystemRequest();
    EXPECT_EQ(raised_.back().hash, code == REQ_FULL_SCREEN ? kEventFullScreen : kEventWindow);
  }
  // The leave-full-screen hook of the boxes is a window request too; queued under the lock.
  ResetRequests();
  LockInput();
  ToWindowCallback();
  EXPECT_EQ(GetRequestState().pending, REQ_WINDOW);
  EXPECT_EQ(IsFullScreen(), 0);
}

TEST_F(WinModeTest, WithoutIgnoreScreenModeTheCallbacksSwitch) {
  SetGameSize(640, 480, 0);
  WithCallbacks();
  clock_.Advance(5000);
  Message(WM_KEYDOWN, VK_F4);
  EXPECT_EQ(IsFullScreen(), 1);
  EXPECT_EQ(GetRequestState().pending, 0);
  // Works at the same clock time as the key switch, so the callback is not debounced.
  ToWindowCallback();
  EXPECT_EQ(IsFullScreen(), 0);
}

TEST_F(WinModeTest, TopMostReturnsThePreviousValueAndMinusOneReapplies) {
  gTopMost = 0;
  EXPECT_EQ(SetTopMost(1), 0);
  EXPECT_EQ(GetTopMost(), 1);
  // With -1 the current value is returned and kept, so the next read still gives 1.
  EXPECT_EQ(SetTopMost(-1), 1);
  EXPECT_EQ(GetTopMost(), 1);
  EXPECT_EQ(SetTopMost(0), 1);
  EXPECT_EQ(GetTopMost(), 0);
}

TEST_F(WinModeTest, ClosingWithTheExitDialogKeyRaisesTheExitRequest) {
  Env("GUIEXITDLG 1\n");
  ResetShutdownState();
  LockInput();
  // The transcript is shared by the process; emptying it first makes the check below speak for
  // this close alone.
  plat::HeadlessMessageBoxes().transcript.clear();
  // The result 1 marks the close as handled. The input lock does not stop the request from being
  // queued.
  EXPECT_EQ(MainWindowHandler(window_, WM_CLOSE, 0, 0), 1);
  EXPECT_TRUE(plat::HeadlessMessageBoxes().transcript.empty());  // no exit question
  EXPECT_EQ(GetRequestState().pending, REQ_EXIT);
  DispatchSystemRequest();
  EXPECT_EQ(Hashes(), std::vector<uint32_t>{0x4A6BF175u});
  ResetShutdownState();
}

TEST_F(WinModeTest, WideModeIndexFollowsTheDesktop) {
  Env("CLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n");
  SetDisplayModes({{640, 480, 32}, {1280, 800, 32}, {768, 480, 32}});
  EXPECT_EQ(GetFullScWideMode(), 1);  // 1280 x 800 desktop, a 768 x 480 mode of its class
  // The list still holds 1280 x 800, which has the desktop's aspect class, yet the result is 0.
  // That mode alone is therefore not enough for this 640 x 480 client; the 768 x 480 mode made the
  // difference.
  SetDisplayModes({{640, 480, 32}, {1280, 800, 32}});
  EXPECT_EQ(GetFullScWideMode(), 0);
  // A stored value wins over detection: 2 is returned although the same list just gave 0.
  SetReg("FullScWide5", 2);
  EXPECT_EQ(GetFullScWideMode(), 2);
}

}  // namespace
}  // namespace menutest
