// Game pads in the real program: SDL virtual joysticks preloaded into velarn (padsim.cpp)
// and moved by the test through a state file; the script sees only the keys they emulate.
#include <cstdio>

#include "gui/gui_fixture.h"

namespace guitest {
namespace {

struct PadPos {
  int x = 0, y = 0, buttons = 0;  // SDL axes; bit 0 = button 1
};
constexpr int kMin = -32768, kMax = 32767;
constexpr PadPos kCentre{}, kUp{0, kMin}, kDown{0, kMax}, kButton1{0, 0, 1}, kButton2{0, 0, 2};

// The pads' state file and what velarn needs to load the pads.
class Pads {
 public:
  explicit Pads(const GuiGame& game) : path_(game.Home() + "/pads.txt") { Set(kCentre); }
  std::vector<std::string> Env(int pads) const {
    // The preloaded library comes before the sanitizer's runtime in the load order.
    return {"LD_PRELOAD=" VELARN_PADSIM, "PADSIM_PADS=" + std::to_string(pads), "PADSIM_STATE=" + path_,
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  }
  // Replaced whole, so a pad never reads half of it.
  void Set(PadPos pad0, PadPos pad1 = kCentre) {
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d\n%d %d %d\n", pad0.x, pad0.y, pad0.buttons, pad1.x, pad1.y,
                  pad1.buttons);
    WriteFile(path_ + ".new", text);
    std::filesystem::rename(path_ + ".new", path_);
  }

 private:
  std::string path_;
};

// Two keyed click areas as a choice menu, then a wait for a click; the pointer stays away
// so that only keys move the focus.
const char* kMenu = R"(.function $init@GLOBAL
  RETURN
.entry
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
forever:
  BUILTIN wait(100)
  JUMP forever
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
  GuiGame game(GameEnv("GuiPadMenu", "JOYUSE 1\n"), kMenu);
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
const char* kWatchMacro = R"(.macro WATCH vk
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

TEST_F(GuiTest, InKeyModeTwoEachPadTypesItsOwnKeys) {
  // The joystick is off until the script selects key mode 2, which polls both pads.
  std::string watch;
  for (int vk : {13, 27, 37, 38, 39, 40, 73, 88, 90, 98, 104}) watch += "  WATCH " + std::to_string(vk) + "\n";
  GuiGame game(GameEnv("GuiPadKeys"), std::string(kWatchMacro) + ".function $init@GLOBAL\n  RETURN\n.entry\n  BUILTIN set_joy(2)\n"
                                          "  BUILTIN debugout(\"key mode 2\")\nwatch:\n" +
                                          watch + "  BUILTIN wait(5)\n  JUMP watch\n");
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

}  // namespace
}  // namespace guitest
