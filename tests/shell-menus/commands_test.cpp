// The main window's commands: every menu command id, the function keys with the keys
// that remap or switch them off, the menu resources and their pruning, the refresh, the
// joystick setting and the menu bar that hides in full screen.
#include "foundation/settings.h"
#include "menus_fixture.h"
#include "save/save_data.h"
#include "shell/commands.h"
#include "shell/menu.h"
#include "shell/shell.h"
#include "shell/winmode.h"
#include "vm/runmode.h"
#include "vm/skip.h"

namespace menutest {
namespace {

// The replaced command calls record into these globals, which SetUp() clears so that counts do not
// carry over between tests.
int gCaptures = 0;
int Capture() { return ++gCaptures; }
std::vector<std::string> gHelpOpened;
void OpenHelp(const char* path) { gHelpOpened.push_back(path); }

class CommandsTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    ResetCommandState();
    ResetCommandCalls();
    ResetWindowMode();
    InstallShellCommands();
    // These follow ResetCommandCalls(), which would otherwise take the replacements out again.
    GetCommandCalls().saveScreenCapture = Capture;
    GetCommandCalls().openHelpFile = OpenHelp;
    gCaptures = 0;
    gHelpOpened.clear();
    gSaveEnabled = 1;
    SetSkipMode(0);
    SetRunMode(2);  // product
    ChooseMainMenu("VELARN_MAIN");
  }
  void TearDown() override {
    ResetWindowMode();
    ResetCommandCalls();
    ResetCommandState();
    SetSkipMode(0);
    MenusTest::TearDown();
  }
  // The handler is called directly, without the queue. A result of 1 means that the message is
  // finished here.
  int32_t Key(int32_t vk) { return HandleMainWindowCommands(window_, WM_KEYDOWN, vk, 0); }
  int32_t AltKey(int32_t vk) { return HandleMainWindowCommands(window_, WM_SYSKEYDOWN, vk, 0); }
  int32_t Command(uint32_t id) { return HandleMainWindowCommands(window_, WM_COMMAND, id, 0); }
  int32_t Pending() { return GetRequestState().pending; }
  // Folds three flags into the numbers that SetSkipMode() takes: 3 for auto mode, 4 for skip all,
  // 2 for skip read, 0 for none. Auto mode is tested first and hides the other two.
  int32_t SkipState() { return gAutoMode ? 3 : gSkipAll ? 4 : gSkipRead ? 2 : 0; }
};

TEST_F(CommandsTest, RequestCommandsQueueTheirCodes) {
  const struct {
    uint32_t id;
    int32_t code;
  } cases[] = {{40009, 3}, {40010, 1}, {40011, 4}, {40012, 2}, {40042, 98},
               {40045, 6}, {40046, 5}, {40047, 97}, {40048, 96}};
  for (const auto& c : cases) {
    ResetRequests();
    EXPECT_EQ(Command(c.id), 0);
    EXPECT_EQ(Pending(), c.code) << c.id;
  }
  // The load menu just taken in this pass is not asked for again.
  ResetRequests();
  SetLastRequest(REQ_LOAD_MENU);
  Command(40010);
  EXPECT_EQ(Pending(), 0);
  // Configuration only with NOCONFIG.
  ResetRequests();
  Command(40030);
  EXPECT_EQ(Pending(), 0);
  // Env() also drops the cached values, so the same command now reads NOCONFIG afresh.
  Env("NOCONFIG 1\n");
  Command(40030);
  EXPECT_EQ(Pending(), REQ_CONFIG);
}

TEST_F(CommandsTest, SkipCommandsPulseAndSetTheirModeEvenWithFunctionKeysOff) {
  Env("FNDISABLE 1\n");
  const struct {
    uint32_t id;
    int32_t mode;
  } cases[] = {{40008, 4}, {40013, 2}, {40014, 3}};
  for (const auto& c : cases) {
    SetSkipMode(0);
    // FNDISABLE stops the function keys for these modes, as the rows for F6 and F8 further down
    // show, but not the menu commands.
    Command(c.id);
    EXPECT_EQ(SkipState(), c.mode) << c.id;
  }
}

TEST_F(CommandsTest, SettingCommandsChangeTheirValues) {
  for (uint32_t id = 40018; id <= 40022; ++id) {
    Command(id);
    // The value is the id's distance from the first of its group: 40018 gives 0 and 40022 gives 4.
    // The speeds run the same way from 40023 (0) to 40026 (3).
    EXPECT_EQ(GetNanido(), static_cast<int32_t>(id - 40018));
  }
  for (uint32_t id = 40023; id <= 40026; ++id) {
    Command(id);
    EXPECT_EQ(GetGameSpeed(), static_cast<int32_t>(id - 40023));
  }
  ChooseMainMenu("VELARN_MAIN_PIRA");
  Command(40020);
  Command(40024);
  // The refresh marks one item per group, the one for the stored value: 40018 + 2 = 40020 and
  // 40023 + 1 = 40024.
  RefreshMenu();
  for (uint32_t id = 40018; id <= 40026; ++id) EXPECT_EQ(IsMenuItemChecked(id), id == 40020 || id == 40024) << id;

  // The movie switch and the wide mode toggle their stored values and check marks.
  Command(40040);
  EXPECT_EQ(Reg("AbnormalMovieTerminateFlg"), 1);
  // The PIRA menu has no item 40040, so the setting changes with no mark to show it; the second
  // half of the check allows for that.
  EXPECT_TRUE(IsMenuItemChecked(40040) || !HasMenuItem(40040));
  ChooseMainMenu("VELARN_MAIN");
  Command(40040);
  EXPECT_EQ(Reg("AbnormalMovieTerminateFlg"), 0);
  EXPECT_FALSE(IsMenuItemChecked(40040));
  ResetRequests();
  Command(40049);
  EXPECT_EQ(Reg("WideMode"), 1);
  EXPECT_TRUE(IsMenuItemChecked(40049));
  EXPECT_EQ(Pending(), REQ_WIDE_MODE);
  // Dispatching takes the request and raises the event with the stored setting, 1, as its
  // argument.
  DispatchSystemRequest();
  EXPECT_EQ(raised_.back(), (RaisedEvent{kEventWideMode, {1}}));
  Command(40049);
  EXPECT_EQ(Reg("WideMode"), 0);
  EXPECT_FALSE(IsMenuItemChecked(40049));

  Command(40007);
  EXPECT_EQ(gCaptures, 1);
  // SetUp() does not set the topmost state, so the test toggles from whatever it finds and ends
  // where it began.
  int32_t top = GetTopMost();
  Command(40029);
  EXPECT_EQ(GetTopMost(), top ? 0 : 1);
  Command(40029);
  EXPECT_EQ(GetTopMost(), top);
}

TEST_F(CommandsTest, ExitCommandPostsCloseAndFinishesTheMessage) {
  // The window is not destroyed here: the command posts WM_CLOSE and leaves the closing to the
  // handling of that message.
  EXPECT_EQ(Command(40001), 1);
  plat::Message m;
  ASSERT_TRUE(plat::Windows().Peek(m));
  EXPECT_EQ(m.message, WM_CLOSE);
}

TEST_F(CommandsTest, FunctionKeysWithTheKeysThatChangeThem) {
  // The last three columns are compared on each row, so a 0 also proves that the key had no such
  // effect. RUVMENU moves save, load, help and configuration to F4, F5, F1 and F3 and makes F9 the
  // previous choice.
  const struct {
    const char* env;
    int32_t key;
    int32_t pending;  // request queued
    int32_t skip;     // skip mode afterwards
    int captures;
  } cases[] = {
      {"", VK_F2, REQ_SAVE_MENU, 0, 0},
      {"", VK_F3, REQ_LOAD_MENU, 0, 0},
      {"", VK_F4, 0, 0, 0},
      {"", VK_F5, 0, 0, 1},
      {"CAPTUREDISABLE 1\n", VK_F5, 0, 0, 0},
      {"", VK_F6, 0, 3, 0},
      {"", VK_F7, 0, 2, 0},
      {"", VK_F8, 0, 4, 0},
      {"FNDISABLE 1\n", VK_F6, 0, 0, 0},
      {"FNDISABLE 1\n", VK_F8, 0, 0, 0},
      {"", VK_F9, 0, 0, 0},
      {"NOCONFIG 1\n", VK_F9, REQ_CONFIG, 0, 0},
      {"NOCONFIG 1\nFNDISABLE 1\n", VK_F9, 0, 0, 0},
      {"", VK_F10, 0, 0, 0},
      {"", VK_F12, REQ_HELP, 0, 0},
      // The RUV menu's keys.
      {"RUVMENU 1\n", VK_F4, REQ_SAVE_MENU, 0, 0},
      {"RUVMENU 1\n", VK_F5, REQ_LOAD_MENU, 0, 0},
      {"RUVMENU 1\n", VK_F1, REQ_HELP, 0, 0},
      {"RUVMENU 1\n", VK_F12, 0, 0, 0},
      {"RUVMENU 1\n", VK_F3, 0, 0, 0},
      {"RUVMENU 1\nNOCONFIG 1\n", VK_F3, REQ_CONFIG, 0, 0},
      {"RUVMENU 1\n", VK_F9, REQ_PREV_CHOICE, 0, 0},
      {"RUVMENU 1\n", VK_F2, 0, 0, 0},
      {"RUVMENU 1\n", VK_F7, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " key " + std::to_string(c.key));
    Env(c.env);
    // Needed besides Env(), which drops only the cached environment values and not what the
    // commands remember from the row before.
    ResetCommandState();
    ResetRequests();
    SetSkipMode(0);
    gCaptures = 0;
    EXPECT_EQ(Key(c.key), 0);
    EXPECT_EQ(Pending(), c.pending);
    EXPECT_EQ(SkipState(), c.skip);
    EXPECT_EQ(gCaptures, c.captures);
  }
}

TEST_F(CommandsTest, F2DoesNothingWhileSavingIsOffAndTheRefreshGraysSaving) {
  // Saving off stops F2 itself, while the gray marks follow with RefreshMenu(). The input lock
  // grays the save item too, even with gSaveEnabled at 1.
  gSaveEnabled = 0;
  Key(VK_F2);
  EXPECT_EQ(Pending(), 0);
  RefreshMenu();
  EXPECT_TRUE(IsMenuItemGrayed(40009));
  EXPECT_TRUE(IsMenuItemGrayed(40011));
  gSaveEnabled = 1;
  RefreshMenu();
  EXPECT_FALSE(IsMenuItemGrayed(40009));
  LockInput();
  RefreshMenu();
  EXPECT_TRUE(IsMenuItemGrayed(40009));
}

TEST_F(CommandsTest, F8WithThePiraMenuTypesTheBacklogKey) {
  Env("PIRAMENU 1\n");
  // Without PIRAMENU, F8 sets skip mode 4; here it posts a Page Up press and release instead and
  // leaves the mode at 0.
  Key(VK_F8);
  EXPECT_EQ(SkipState(), 0);
  plat::Message down, up;
  ASSERT_TRUE(plat::Windows().Peek(down));
  ASSERT_TRUE(plat::Windows().Peek(up));
  EXPECT_EQ(down.message, WM_KEYDOWN);
  EXPECT_EQ(down.wParam, static_cast<uintptr_t>(VK_PRIOR));
  EXPECT_EQ(up.message, WM_KEYUP);
}

TEST_F(CommandsTest, AltKeysSaveAndLoadThroughTheFileDialogsUnlessAVariantForbids) {
  AltKey(VK_F2);
  EXPECT_EQ(Pending(), REQ_SAVE_AS);
  AltKey(VK_F3);
  EXPECT_EQ(Pending(), REQ_LOAD_AS);
  for (const char* env : {"PIRAMENU 1\n", "RUVMENU 1\n", "NOSAVEAS 1\n", "QONMENU 1\n"}) {
    Env(env);
    // REQ_LOAD_AS from above would otherwise still be pending and fail the check.
    ResetRequests();
    AltKey(VK_F2);
    AltKey(VK_F3);
    EXPECT_EQ(Pending(), 0) << env;
  }
}

TEST_F(CommandsTest, FirstReadingsOfTheSwitchesPruneTheMenu) {
  Env("CAPTUREDISABLE 1\nFNDISABLE 1\n");
  // Pressing a key makes its switch be read, and that reading changes the menu: F5 grays the
  // capture item, F6 removes the three skip items.
  Key(VK_F5);
  EXPECT_TRUE(IsMenuItemGrayed(40007));
  Key(VK_F6);
  for (uint32_t id : {40014u, 40013u, 40008u}) EXPECT_FALSE(HasMenuItem(id)) << id;
}

TEST_F(CommandsTest, HelpFileNoneDeletesTheItem) {
  Command(40028);
  EXPECT_FALSE(HasMenuItem(40028));
  EXPECT_TRUE(gHelpOpened.empty());
  Env("HELP_FILE manual.html\n");
  // Makes the commands look for HELP_FILE again, after the first lookup found none and deleted the
  // item.
  ResetCommandState();
  Key(VK_F1);
  EXPECT_EQ(gHelpOpened, std::vector<std::string>{"manual.html"});
}

TEST_F(CommandsTest, JoystickCommandTogglesBetweenOffAndTheOfferedMode) {
  Env("JOYUSE 2\n");
  Command(40039);
  EXPECT_EQ(gJoyUse, 2);
  EXPECT_EQ(Reg("JoyUse"), 2);
  EXPECT_TRUE(IsMenuItemChecked(40039));
  Command(40039);
  EXPECT_EQ(gJoyUse, 0);
  // The fallback of -1 tells a stored 0 from a missing value.
  EXPECT_EQ(Reg("JoyUse", -1), 0);
  EXPECT_FALSE(IsMenuItemChecked(40039));
}

TEST_F(CommandsTest, AutoModeRefusesTheScreenSaver) {
  for (uint32_t sc : {SC_SCREENSAVE, SC_MONITORPOWER}) {
    SetSkipMode(0);
    EXPECT_EQ(HandleMainWindowCommands(window_, WM_SYSCOMMAND, sc, 0), 0);
    SetSkipMode(3);
    // 1 finishes the system command, so neither the screen saver nor the monitor's power saving
    // starts while auto mode runs.
    EXPECT_EQ(HandleMainWindowCommands(window_, WM_SYSCOMMAND, sc, 0), 1);
  }
}

TEST_F(CommandsTest, MenuResourcesHoldTheirVariantItems) {
  const struct {
    const char* name;
    std::vector<uint32_t> present, absent;
    const char* firstPopup;
  } cases[] = {
      {"VELARN_MAIN", {40001, 40002, 40005, 40011, 40035, 40047, 40028, 40037}, {40030, 40050, 40015, 40045},
       "ファイル/設定(&F)"},
      {"VELARN_MAIN_EXTRAMENU", {40050, 40035}, {40030}, "ファイル/設定(&F)"},
      {"VELARN_MAIN_NOCONFIG", {40030, 40011, 40047}, {40005, 40006, 40038, 40035}, "ファイル(&F)"},
      {"VELARN_MAIN_RUV", {40042, 40041, 40030, 40035}, {40011, 40012, 40028, 40008}, "ファイル(&F)"},
      {"VELARN_MAIN_PIRA", {40015, 40018, 40022, 40023, 40026}, {40039, 40040, 40008, 40034}, "ファイル(&F)"},
      {"VELARN_MAIN_QON", {40045, 40046, 40048, 40030}, {40002, 40003, 40011}, "ファイル(&F)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChooseMainMenu(c.name);
    for (uint32_t id : c.present) EXPECT_TRUE(HasMenuItem(id)) << id;
    for (uint32_t id : c.absent) EXPECT_FALSE(HasMenuItem(id)) << id;
    EXPECT_EQ(GetMainMenu().bar.front().label, c.firstPopup);
    EXPECT_TRUE(GetMainMenu().bar.back().help);
  }
  ChooseMainMenu("VELARN_MAIN_EXTRAMENU");
  const auto& file = GetMainMenu().bar[0].items;
  // Gives size() for a missing id. If both items were missing, the check below would compare
  // size() with size() + 1 and fail, so it cannot pass by accident.
  auto at = [&](uint32_t id) {
    for (size_t i = 0; i < file.size(); ++i)
      if (file[i].id == id) return i;
    return file.size();
  };
  EXPECT_EQ(at(40050), at(40035) + 1);
  EXPECT_EQ(FindMenuItem(40009)->label, "セーブ(&S)\tF2");
  ChooseMainMenu("VELARN_MAIN_RUV");
  // The text after the tab is the shortcut shown to the user and has to agree with the key tests
  // above: RUVMENU saves with F4.
  EXPECT_EQ(FindMenuItem(40009)->label, "セーブ(&S)\tF4");
  EXPECT_EQ(FindMenuItem(40002)->label, "フルスクリーン(&F)\tF2");
  // Missing items are no error.
  EXPECT_FALSE(DeleteMenuItem(40029));
  EXPECT_FALSE(CheckMenuItem(40029, true));
}

TEST_F(CommandsTest, PointerAtTheTopRevealsTheMenuBarInFullScreen) {
  SetMenuBarHeight(40);
  SetMenuBarHeight(0);  // ignored
  EXPECT_EQ(GetMenuBarHeight(), 40);
  TrackMenuReveal(10, 0);
  EXPECT_EQ(IsMenuRevealed(), 0);  // not enabled while windowed
  GetWindowModeState().isFullScreen = 1;
  SetMenuRevealEnabled(1);
  // Row 3 reveals the bar and row 4 does not. Once shown, the bar stays down to row 40, its
  // height, and hides at 41, so the pointer can move over the menu without losing it.
  TrackMenuReveal(10, 4);
  EXPECT_EQ(IsMenuRevealed(), 0);
  TrackMenuReveal(10, 3);
  EXPECT_EQ(IsMenuRevealed(), 1);
  EXPECT_EQ(GetMenuRevealOffset(), 40);
  TrackMenuReveal(10, 40);
  EXPECT_EQ(IsMenuRevealed(), 1);
  TrackMenuReveal(10, 41);
  EXPECT_EQ(IsMenuRevealed(), 0);
  EXPECT_EQ(GetMenuRevealOffset(), 0);
  // The Alt key reveals, the closed menu hides.
  HandleWindowModeMessage(window_, WM_SYSCOMMAND, SC_KEYMENU, 0);
  EXPECT_EQ(IsMenuRevealed(), 1);
  HandleWindowModeMessage(window_, WM_MENUSELECT, 0xFFFF0000u, 0);
  EXPECT_EQ(IsMenuRevealed(), 0);
}

TEST_F(CommandsTest, DroppedScriptSourcesStartTheCompilerOthersAreForgotten) {
  // Static, so that the lambda can count without a capture, and set to 0 again for a repeated run
  // in the same process.
  static int compiles = 0;
  compiles = 0;
  GetCommandCalls().runScriptCompiler = [] { return ++compiles; };
  // A name that does not fit the 260-byte buffer is forgotten, not kept cut.
  const std::string longest = std::string(255, 'a') + ".txt", tooLong = std::string(256, 'a') + ".txt";
  // 255 + 4 characters and the ending null fill the 260 bytes exactly; 256 + 4 and the null need
  // 261. The mixed-case endings show that case does not matter.
  const struct {
    const char* name;
    bool kept;
  } cases[] = {{"scene.VLS", true}, {"notes.Txt", true}, {"picture.png", false}, {longest.c_str(), true},
               {tooLong.c_str(), false}};
  for (const auto& c : cases) {
    compiles = 0;
    // A good name goes in first and counts as compile 1. A kept name makes it 2, while a refused
    // one must also clear this earlier name.
    HandleMainWindowCommands(window_, WM_DROPFILES, 0, reinterpret_cast<intptr_t>("before.txt"));
    HandleMainWindowCommands(window_, WM_DROPFILES, 0, reinterpret_cast<intptr_t>(c.name));
    EXPECT_EQ(compiles, c.kept ? 2 : 1) << c.name;
    EXPECT_EQ(std::string(GetDroppedFileName()), c.kept ? c.name : "") << c.name;
  }
  HandleMainWindowCommands(window_, WM_APP_FORGET_DROP, 0, 0);
  EXPECT_STREQ(GetDroppedFileName(), "");
}

TEST_F(CommandsTest, DevelopmentCKeyGrowsTheClipboardText) {
  Key(VK_C);
  EXPECT_STREQ(GetDevClipboardText(), "");
  SetRunMode(RUN_MODE_DEVELOPMENT);
  Key(VK_C);
  Key(VK_C);
  // Two presses give four line breaks, two per press. At that rate 3000 more would add 12000
  // bytes, and the text has to stop short of the buffer size to leave room for the ending null.
  EXPECT_STREQ(GetDevClipboardText(), "\r\n\r\n\r\n\r\n");
  for (int i = 0; i < 3000; ++i) Key(VK_C);
  EXPECT_LT(std::string(GetDevClipboardText()).size(), kDevClipboardBytes);
  // TearDown() does not restore the run mode, so it is put back here before other tests run.
  SetRunMode(2);  // product
}

}  // namespace
}  // namespace menutest
