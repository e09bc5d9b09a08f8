// Game pads in the real program: SDL virtual joysticks preloaded into velarn (padsim.cpp)
// and moved by the test through a state file; the script sees only the keys they emulate.
#include <cstdio>

#include "gui/gui_fixture.h"

namespace guitest {
namespace {

struct PadPos {
  int x = 0, y = 0, buttons = 0;  // SDL axes; bit 0 = button 1
  bool plugged = true;
};
constexpr int kMin = -32768, kMax = 32767;
constexpr PadPos kCentre{}, kUp{0, kMin}, kDown{0, kMax}, kButton1{0, 0, 1}, kButton2{0, 0, 2},
    kUnplugged{0, 0, 0, false};

// The pads' state file and what velarn needs to load the pads.
class Pads {
 public:
  explicit Pads(const GuiGame& game) : path_(game.Home() + "/pads.txt") { Set(kCentre); }
  std::vector<std::string> Env(int pads) const {
    // The preloaded library comes before the sanitizer's runtime in the load order.
    return {"LD_PRELOAD=" VELARN_PADSIM, "PADSIM_PADS=" + std::to_string(pads), "PADSIM_STATE=" + path_,
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  }
  // Replaced whole, so a pad never reads half of it; a sequence number comes first.
  void Set(PadPos pad0, PadPos pad1 = kCentre) {
    auto line = [](const PadPos& p) {
      return p.plugged ? std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.buttons) : "-";
    };
    text_ = std::to_string(++seq_) + "\n" + line(pad0) + "\n" + line(pad1) + "\n";
    WriteFile(path_ + ".new", text_);
    std::filesystem::rename(path_ + ".new", path_);
  }
  // Waits until velarn has read the pads in the state set last.
  bool WaitRead() const {
    return WaitUntil([&] { return std::filesystem::exists(path_ + ".seen") && ReadFile(path_ + ".seen") == text_; });
  }

 private:
  std::string path_, text_;
  int seq_ = 0;
};

// Two keyed click areas as a choice menu, then a wait for a click; the pointer stays away
// so that only keys move the focus.
const char* kMenu = R"(
  BUILTIN_VALUE joy_is_enable()
  ASSIGN_INT_POP @joy:int
  BUILTIN debugout("joy use", @joy:int)
  BUILTIN clickarea_clear()
  BUILTIN areaevent_set(1, 60, 100, 400, 36, &$enter, &$nop, &$press, 0x31)
  BUILTIN areaevent_set(2, 60, 140, 400, 36, &$enter, &$nop, &$press, 0x32)
  BUILTIN debugout("menu up")
choose:
  BUILTIN clickarea_update()
  BUILTIN wait(10)
  PUSH_VAR @route:int
  JUMP_IF_FALSE choose
  BUILTIN clickarea_clear()
  BUILTIN debugout("chosen", @route:int)
  BUILTIN_VALUE wait_click()
  ASSIGN_INT_POP @click:int
  BUILTIN debugout("click", @click:int)
)";
const char* kMenuFunctions = R"(
.function $nop
  RETURN
.function $enter
  BUILTIN debugout("enter", _id:int/-2)
  RETURN
.function $press
  PUSH_VAR _id:int/-2
  ASSIGN_INT_POP @route:int
  RETURN
)";

TEST_F(GuiTest, APadTurnedOnInTheSettingsDrivesAChoiceMenu) {
  GuiGame game(GameEnv("GuiPadMenu", "JOYUSE 1\n"), ForeverStart(kMenu) + kMenuFunctions);
  game.StoreSetting("JoyUse", "1");
  Pads pads(game);
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  GuiVelarn velarn(X(), game, pads.Env(1));
  Window w = velarn.MainWindow("GuiPadMenu");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  ASSERT_TRUE(game.WaitForLog("menu up")) << velarn.Stderr();
  ASSERT_EQ(velarn.Count("padsim: pad 0 attached as device 0"), 1) << velarn.Stderr();
  auto log = [&] { return ::testing::PrintToString(game.Log()) + "\n" + velarn.Stderr(); };

  // A key focuses the first area; the stick down moves the focus to the second.
  pads.Set(kUp);
  ASSERT_TRUE(game.WaitForLog("enter 1")) << log();
  pads.Set(kDown);
  ASSERT_TRUE(game.WaitForLog("enter 2")) << log();
  // Button 2 is Enter (decide), button 1 Esc (cancel).
  pads.Set(kButton2);
  ASSERT_TRUE(game.WaitForLog("chosen 2")) << log();
  pads.Set(kButton1);
  ASSERT_TRUE(game.WaitForLog("click 2")) << log();
  EXPECT_EQ(game.Log(), (std::vector<std::string>{"joy use 1", "menu up", "enter 1", "enter 2", "chosen 2", "click 2"}));
}

// Logs "key VK 1" when the key goes down and "key VK 0" when it goes up.
const std::string kWatchMacro = R"(.macro WATCH vk
  BUILTIN_VALUE key_get_async(\vk)
  PUSH_INT 0
  LT_INT
  ASSIGN_INT_POP @now:int
  PUSH_VAR @now:int
  PUSH_VAR @held\vk:int
  EQ_INT
  JUMP_IF_TRUE same\@
  PUSH_VAR @now:int
  ASSIGN_INT_POP @held\vk:int
  BUILTIN debugout("key", \vk, @now:int)
same\@:
.endm
)";

// A loop that logs the keys going down and up, for ever.
std::string WatchKeys(std::initializer_list<int> keys) {
  std::string loop = "watch:\n";
  for (int vk : keys) loop += "  WATCH " + std::to_string(vk) + "\n";
  return loop + "  BUILTIN wait(5)\n  JUMP watch\n";
}

TEST_F(GuiTest, InKeyModeTwoEachPadTypesItsOwnKeys) {
  // The joystick is off until the script selects key mode 2, which polls both pads.
  GuiGame game(GameEnv("GuiPadKeys"),
               kWatchMacro + ForeverStart("  BUILTIN set_joy(2)\n  BUILTIN debugout(\"key mode 2\")\n" +
                                          WatchKeys({13, 27, 37, 38, 39, 40, 73, 88, 90, 98, 104})));
  Pads pads(game);
  GuiVelarn velarn(X(), game, pads.Env(2));
  Window w = velarn.MainWindow("GuiPadKeys");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  ASSERT_TRUE(game.WaitForLog("key mode 2")) << velarn.Stderr();
  ASSERT_EQ(velarn.Count("padsim: pad 1 attached as device 1"), 1) << velarn.Stderr();

  // One key changes at each step; the log must show it before the next.
  struct Step {
    PadPos pad0, pad1;
    const char* line;
  } steps[] = {
      {kButton1, kCentre, "key 90 1"}, {kCentre, kCentre, "key 90 0"},  // pad 0 A: 'Z'
      {kCentre, kButton1, "key 39 1"}, {kCentre, kCentre, "key 39 0"},  // pad 1 A: Right arrow
      {kUp, kCentre, "key 73 1"},                                       // pad 0 up: 'I'
      {kUp, kDown, "key 98 1"},                                         // pad 1 down: Numpad 2
      {kCentre, kDown, "key 73 0"},      {kCentre, kCentre, "key 98 0"},
  };
  std::vector<std::string> expected = {"key mode 2"};
  for (const Step& s : steps) {
    pads.Set(s.pad0, s.pad1);
    ASSERT_TRUE(game.WaitForLog(s.line)) << s.line << "\n" << ::testing::PrintToString(game.Log());
    expected.push_back(s.line);
  }
  // No key of the other column or of key mode 1 came in between.
  EXPECT_EQ(game.Log(), expected);
}

// Both pads selected with only one plugged in: pad 0 drives the menu keys alone in key
// mode 1, and key mode 2 falls back to pad 0's own keys.
const char* kOnePadOfTwo = R"(
  BUILTIN joy_set_enable(2)
  BUILTIN_VALUE joy_is_enable()
  ASSIGN_INT_POP @joy:int
  BUILTIN debugout("joy use", @joy:int)
esc_down:
  BUILTIN wait(5)
  BUILTIN_VALUE key_get_async(27)
  PUSH_INT 0
  LT_INT
  JUMP_IF_FALSE esc_down
  BUILTIN debugout("esc down")
esc_up:
  BUILTIN wait(5)
  BUILTIN_VALUE key_get_async(27)
  PUSH_INT 0
  LT_INT
  JUMP_IF_TRUE esc_up
  BUILTIN set_joy(2)
  BUILTIN debugout("key mode 2")
)";

TEST_F(GuiTest, WithOnePadOfTwoPadZeroDrivesBothKeyModes) {
  GuiGame game(GameEnv("GuiOnePad"), kWatchMacro + ForeverStart(kOnePadOfTwo + WatchKeys({13, 27, 39, 90})));
  Pads pads(game);
  GuiVelarn velarn(X(), game, pads.Env(1));
  Window w = velarn.MainWindow("GuiOnePad");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  ASSERT_TRUE(game.WaitForLog("joy use 2")) << velarn.Stderr();
  auto log = [&] { return ::testing::PrintToString(game.Log()); };
  pads.Set(kButton1);
  ASSERT_TRUE(game.WaitForLog("esc down")) << log();
  pads.Set(kCentre);
  ASSERT_TRUE(game.WaitForLog("key mode 2")) << log();
  pads.Set(kButton1);
  ASSERT_TRUE(game.WaitForLog("key 90 1")) << log();
  EXPECT_EQ(game.Log(), (std::vector<std::string>{"joy use 2", "esc down", "key mode 2", "key 90 1"}));
}

// Unplugging the pad turns the joystick off; plugged in again, it stays off until the
// game selects it again (here when the player types 'A').
const char* kReselect = R"(
  BUILTIN joy_set_enable(1)
  BUILTIN debugout("on")
watch:
  WATCH 13
  PUSH_VAR @selected:int
  JUMP_IF_TRUE next
  BUILTIN_VALUE key_get_async(65)
  PUSH_INT 0
  LT_INT
  JUMP_IF_FALSE next
  PUSH_INT 1
  ASSIGN_INT_POP @selected:int
  BUILTIN joy_set_enable(1)
  BUILTIN debugout("selected again")
next:
  BUILTIN wait(5)
  JUMP watch
)";

TEST_F(GuiTest, AnUnpluggedPadIsOffUntilTheGameSelectsItAgain) {
  GuiGame game(GameEnv("GuiReplug"), kWatchMacro + ForeverStart(kReselect));
  Pads pads(game);
  GuiVelarn velarn(X(), game, pads.Env(1));
  Window w = velarn.MainWindow("GuiReplug");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  ASSERT_TRUE(game.WaitForLog("on")) << velarn.Stderr();
  auto log = [&] { return ::testing::PrintToString(game.Log()) + "\n" + velarn.Stderr(); };
  pads.Set(kButton2);
  ASSERT_TRUE(game.WaitForLog("key 13 1")) << log();
  pads.Set(kCentre);
  ASSERT_TRUE(game.WaitForLog("key 13 0")) << log();
  pads.Set(kUnplugged);
  ASSERT_TRUE(pads.WaitRead()) << log();
  // Plugged in with button 2 held: nothing until the game selects the pad again, then
  // the pad is opened anew and its button types Enter.
  pads.Set(kButton2);
  ASSERT_TRUE(X().Xdo({"keydown", "a"}));
  EXPECT_TRUE(game.WaitForLog("selected again")) << log();
  ASSERT_TRUE(X().Xdo({"keyup", "a"}));
  EXPECT_TRUE(WaitUntil([&] { return game.Log().size() >= 5; })) << log();
  EXPECT_EQ(game.Log(), (std::vector<std::string>{"on", "key 13 1", "key 13 0", "selected again", "key 13 1"}));
  EXPECT_EQ(velarn.Count("padsim: pad 0 attached as device 0"), 2) << log();
}

TEST_F(GuiTest, APadSendsNoKeyWhileTheMenuIsOpen) {
  GuiGame game(GameEnv("GuiPadMenuBar"),
               kWatchMacro + ForeverStart(KnownPicture::Setup() + "  BUILTIN joy_set_enable(1)\n" + WatchKeys({13, 27})));
  Pads pads(game);
  GuiVelarn velarn(X(), game, pads.Env(1));
  Window w = velarn.MainWindow("GuiPadMenuBar");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  ASSERT_TRUE(X().Focus(w));
  int px = 0, py = 0;
  ASSERT_TRUE(FindKnownPicture(X(), w, &px, &py)) << Keep(X().Grab(), "no-picture") << velarn.Stderr();
  auto log = [&] { return ::testing::PrintToString(game.Log()); };
  pads.Set(kButton2);
  ASSERT_TRUE(game.WaitForLog("key 13 1")) << log();
  pads.Set(kCentre);
  ASSERT_TRUE(game.WaitForLog("key 13 0")) << log();

  // The menu bar lies above the picture; its first popup opens over the picture.
  const Rect client = X().ClientRect(w);
  const int barX = client.x + 30, barY = (client.y + py) / 2;
  const Rgb field = FromScriptColour(KnownPicture::kField);
  const int popupX = client.x + 120, popupY = py + 60;
  ASSERT_TRUE(X().Click(barX, barY));
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).r > 200; })) << Keep(X().Grab(), "no-popup");
  // Button 1 goes down while the menu is open and is still down when it has closed.
  pads.Set(kButton1);
  ASSERT_TRUE(pads.WaitRead());
  ASSERT_TRUE(X().Click(barX, barY));
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).Near(field); })) << Keep(X().Grab(), "stayed");
  // Its press was taken while the menu was open: no Esc then or later, and the next
  // change, button 2, types Enter again.
  pads.Set(PadPos{0, 0, 3});
  const std::vector<std::string> expected = {"picture shown", "key 13 1", "key 13 0", "key 13 1"};
  EXPECT_TRUE(WaitUntil([&] { return game.Log().size() >= expected.size(); })) << log();
  EXPECT_EQ(game.Log(), expected);
}

}  // namespace
}  // namespace guitest
