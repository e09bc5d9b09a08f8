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
  bool WaitRead(int timeoutMs = 10000) const {
    return WaitUntil([&] { return std::filesystem::exists(path_ + ".seen") && ReadFile(path_ + ".seen") == text_; },
                     timeoutMs);
  }

 private:
  std::string path_, text_;
  int seq_ = 0;
};

// A game played with virtual pads in a focused window; its debug log tells what the
// script saw.
class GuiPadTest : public GuiTest {
 protected:
  // The game and its pads, before velarn starts.
  void Make(const std::string& title, const std::string& source, const std::string& envMore = "") {
    title_ = title;
    game_ = std::make_unique<GuiGame>(GameEnv(title, envMore), source);
    pads_ = std::make_unique<Pads>(*game_);
  }
  // velarn with `count` pads, its window focused, once the script logged `ready`.
  void Run(int count, const std::string& ready, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = pads_->Env(count);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    velarn_ = std::make_unique<GuiVelarn>(X(), *game_, env);
    window_ = velarn_->MainWindow(title_);
    ASSERT_NE(window_, 0u) << velarn_->Stderr();
    ASSERT_TRUE(X().Focus(window_));
    ASSERT_TRUE(game_->WaitForLog(ready)) << Why();
    ASSERT_EQ(velarn_->Count("padsim: pad " + std::to_string(count - 1) + " attached as device " +
                             std::to_string(count - 1)),
              1)
        << Why();
  }
  void Play(const std::string& title, const std::string& source, int count, const std::string& ready,
            const std::vector<std::string>& extraEnv = {}) {
    Make(title, source);
    Run(count, ready, extraEnv);
  }
  // Sets the pads and waits until the script logged the line.
  void Step(PadPos pad0, const std::string& line, PadPos pad1 = kCentre) {
    pads_->Set(pad0, pad1);
    ASSERT_TRUE(game_->WaitForLog(line)) << "no \"" << line << "\"\n" << Why();
  }
  // The whole log once it has as many lines.
  void ExpectLog(const std::vector<std::string>& expected) {
    EXPECT_TRUE(WaitUntil([&] { return game_->Log().size() >= expected.size(); })) << Why();
    EXPECT_EQ(game_->Log(), expected) << velarn_->Stderr();
  }
  std::string Why() const {
    return ::testing::PrintToString(game_->Log()) + "\n" + (velarn_ ? velarn_->Stderr() : "");
  }

  std::string title_;
  std::unique_ptr<GuiGame> game_;
  std::unique_ptr<Pads> pads_;
  std::unique_ptr<GuiVelarn> velarn_;
  Window window_ = 0;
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

TEST_F(GuiPadTest, APadTurnedOnInTheSettingsDrivesAChoiceMenu) {
  Make("GuiPadMenu", ForeverStart(kMenu) + kMenuFunctions, "JOYUSE 1\n");
  game_->StoreSetting("JoyUse", "1");
  ASSERT_TRUE(X().MoveTo(X().Width() - 5, X().Height() - 5));
  ASSERT_NO_FATAL_FAILURE(Run(1, "menu up"));
  // A key focuses the first area; the stick down moves the focus to the second.
  ASSERT_NO_FATAL_FAILURE(Step(kUp, "enter 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kDown, "enter 2"));
  // Button 2 is Enter (decide), button 1 Esc (cancel).
  ASSERT_NO_FATAL_FAILURE(Step(kButton2, "chosen 2"));
  ASSERT_NO_FATAL_FAILURE(Step(kButton1, "click 2"));
  ExpectLog({"joy use 1", "menu up", "enter 1", "enter 2", "chosen 2", "click 2"});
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

TEST_F(GuiPadTest, InKeyModeTwoEachPadTypesItsOwnKeys) {
  // The joystick is off until the script selects key mode 2, which polls both pads.
  ASSERT_NO_FATAL_FAILURE(Play("GuiPadKeys",
                               kWatchMacro + ForeverStart("  BUILTIN set_joy(2)\n  BUILTIN debugout(\"key mode 2\")\n" +
                                                          WatchKeys({13, 27, 37, 38, 39, 40, 73, 88, 90, 98, 104})),
                               2, "key mode 2"));
  // One key changes at each step; the log must show it before the next.
  struct {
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
  for (const auto& s : steps) {
    ASSERT_NO_FATAL_FAILURE(Step(s.pad0, s.line, s.pad1));
    expected.push_back(s.line);
  }
  // No key of the other column or of key mode 1 came in between.
  ExpectLog(expected);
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

TEST_F(GuiPadTest, WithOnePadOfTwoPadZeroDrivesBothKeyModes) {
  ASSERT_NO_FATAL_FAILURE(
      Play("GuiOnePad", kWatchMacro + ForeverStart(kOnePadOfTwo + WatchKeys({13, 27, 39, 90})), 1, "joy use 2"));
  ASSERT_NO_FATAL_FAILURE(Step(kButton1, "esc down"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key mode 2"));
  ASSERT_NO_FATAL_FAILURE(Step(kButton1, "key 90 1"));
  ExpectLog({"joy use 2", "esc down", "key mode 2", "key 90 1"});
}

// Selects the pads with `select`, logs the keys, and selects them once more when the
// player holds down 'A'.
std::string Reselecting(const std::string& select, std::initializer_list<int> keys) {
  std::string watch;
  for (int vk : keys) watch += "  WATCH " + std::to_string(vk) + "\n";
  return "  BUILTIN " + select + "\n  BUILTIN debugout(\"on\")\nwatch:\n" + watch + R"(
  PUSH_VAR @selected:int
  JUMP_IF_TRUE next
  BUILTIN_VALUE key_get_async(65)
  PUSH_INT 0
  LT_INT
  JUMP_IF_FALSE next
  PUSH_INT 1
  ASSIGN_INT_POP @selected:int
  BUILTIN )" + select + R"(
  BUILTIN debugout("selected again")
next:
  BUILTIN wait(5)
  JUMP watch
)";
}

// Unplugging the pad turns the joystick off; plugged in again, it stays off until the
// game selects it again.
TEST_F(GuiPadTest, AnUnpluggedPadIsOffUntilTheGameSelectsItAgain) {
  ASSERT_NO_FATAL_FAILURE(
      Play("GuiReplug", kWatchMacro + ForeverStart(Reselecting("joy_set_enable(1)", {13})), 1, "on"));
  ASSERT_NO_FATAL_FAILURE(Step(kButton2, "key 13 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 13 0"));
  pads_->Set(kUnplugged);
  ASSERT_TRUE(pads_->WaitRead()) << Why();
  // Plugged in with button 2 held: nothing until the game selects the pad again, then
  // the pad is opened anew and its button types Enter.
  pads_->Set(kButton2);
  ASSERT_TRUE(X().Xdo({"keydown", "a"}));
  EXPECT_TRUE(game_->WaitForLog("selected again")) << Why();
  ASSERT_TRUE(X().Xdo({"keyup", "a"}));
  ExpectLog({"on", "key 13 1", "key 13 0", "selected again", "key 13 1"});
  EXPECT_EQ(velarn_->Count("padsim: pad 0 attached as device 0"), 2) << Why();
}

TEST_F(GuiPadTest, UnpluggingPadZeroOfTwoTurnsThePadsOffUntilItIsBack) {
  ASSERT_NO_FATAL_FAILURE(
      Play("GuiUnplugZero", kWatchMacro + ForeverStart(Reselecting("set_joy(2)", {13, 27, 39, 90, 98})), 2, "on"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 39 1", kButton1));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 39 0", kCentre));
  // Pad 0 cannot be read any more: the pads are off, and pad 1 does not stand in for it.
  pads_->Set(kUnplugged, kCentre);
  ASSERT_TRUE(pads_->WaitRead()) << Why();
  pads_->Set(kUnplugged, kButton1);
  EXPECT_FALSE(pads_->WaitRead(300));
  // Plugged in again (now SDL's second device) and selected again: each pad has its keys.
  pads_->Set(kCentre, kCentre);
  ASSERT_TRUE(X().Xdo({"keydown", "a"}));
  EXPECT_TRUE(game_->WaitForLog("selected again")) << Why();
  ASSERT_TRUE(X().Xdo({"keyup", "a"}));
  ASSERT_NO_FATAL_FAILURE(Step(kButton1, "key 90 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 90 0"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 98 1", kDown));
  ExpectLog({"on", "key 39 1", "key 39 0", "selected again", "key 90 1", "key 90 0", "key 98 1"});
  EXPECT_EQ(velarn_->Count("padsim: pad 0 attached as device 1"), 1) << Why();
}

TEST_F(GuiPadTest, APadSendsNoKeyWhileAnotherWindowHasTheFocus) {
  // SDL itself drops pad presses while the program has no focus; without that the
  // engine's own pause is what the player gets.
  ASSERT_NO_FATAL_FAILURE(Play("GuiPadFocus",
                               kWatchMacro + ForeverStart("  BUILTIN joy_set_enable(1)\n  BUILTIN debugout(\"on\")\n" +
                                                          WatchKeys({13, 27, 40})),
                               1, "on", {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1"}));
  ASSERT_NO_FATAL_FAILURE(Step(kButton2, "key 13 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 13 0"));
  // The stick held down while another window takes the focus: the game sees its keys
  // let go once it knows.
  ASSERT_NO_FATAL_FAILURE(Step(kDown, "key 40 1"));
  auto other = std::make_unique<Child>(std::vector<std::string>{"xmessage", "-title", "GuiPadOther", "other window"},
                                       X().Env());
  ASSERT_TRUE(X().Xdo({"search", "--sync", "--onlyvisible", "--name", "GuiPadOther", "windowactivate", "--sync"}));
  ASSERT_TRUE(game_->WaitForLog("key 40 0")) << Why();
  // Button 1 pressed meanwhile is read but sends nothing, then or after the focus is back
  // (the other window closed).
  pads_->Set(kButton1);
  ASSERT_TRUE(pads_->WaitRead());
  other.reset();
  ASSERT_TRUE(X().Focus(window_)) << "focus on " << X().FocusedWindow() << ", not " << window_;
  pads_->Set(PadPos{0, 0, 3});
  ExpectLog({"on", "key 13 1", "key 13 0", "key 40 1", "key 40 0", "key 13 1"});
}

TEST_F(GuiPadTest, TheMenuItemTurnsThePadOnAndOff) {
  // JOYUSE offers one pad; the setting is off at the start.
  const std::string program = KnownPicture::Setup() + WatchKeys({13});
  Make("GuiPadItem", kWatchMacro + ForeverStart(program), "JOYUSE 1\n");
  ASSERT_NO_FATAL_FAILURE(Run(1, "picture shown"));
  int px = 0, py = 0;
  ASSERT_TRUE(FindKnownPicture(X(), window_, &px, &py)) << Keep(X().Grab(), "no-picture") << Why();
  const Rect client = X().ClientRect(window_);
  const int bar = py - client.y;
  const Rgb field = FromScriptColour(KnownPicture::kField);
  const int popupX = client.x + 120, popupY = py + 60;
  // The first popup's sixth line, under a separator, 17 pixels a line.
  auto choose = [&] {
    if (!X().Click(client.x + 30, client.y + bar / 2)) return false;
    if (!WaitUntil([&] { return X().Grab().At(popupX, popupY).r > 200; })) return false;
    return X().Click(client.x + 40, client.y + bar + 8 + 5 * 17 + 8 + 3) &&
           WaitUntil([&] { return X().Grab().At(popupX, popupY).Near(field); });
  };
  ASSERT_TRUE(choose()) << Keep(X().Grab(), "menu");
  EXPECT_TRUE(WaitUntil([&] { return game_->Setting("JoyUse") == "1"; })) << game_->Setting("JoyUse");
  ASSERT_NO_FATAL_FAILURE(Step(kButton2, "key 13 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 13 0"));
  // Off again: the pads are no longer read.
  ASSERT_TRUE(choose()) << Keep(X().Grab(), "menu-again");
  EXPECT_TRUE(WaitUntil([&] { return game_->Setting("JoyUse") == "0"; })) << game_->Setting("JoyUse");
  pads_->Set(kButton2);
  EXPECT_FALSE(pads_->WaitRead(300));
  ExpectLog({"picture shown", "key 13 1", "key 13 0"});
}

TEST_F(GuiPadTest, APadSendsNoKeyWhileTheMenuIsOpen) {
  const std::string program = KnownPicture::Setup() + "  BUILTIN joy_set_enable(1)\n" + WatchKeys({13, 27});
  ASSERT_NO_FATAL_FAILURE(Play("GuiPadMenuBar", kWatchMacro + ForeverStart(program), 1, "picture shown"));
  int px = 0, py = 0;
  ASSERT_TRUE(FindKnownPicture(X(), window_, &px, &py)) << Keep(X().Grab(), "no-picture") << Why();
  ASSERT_NO_FATAL_FAILURE(Step(kButton2, "key 13 1"));
  ASSERT_NO_FATAL_FAILURE(Step(kCentre, "key 13 0"));
  // The menu bar lies above the picture; its first popup opens over the picture.
  const Rect client = X().ClientRect(window_);
  const int barX = client.x + 30, barY = (client.y + py) / 2;
  const Rgb field = FromScriptColour(KnownPicture::kField);
  const int popupX = client.x + 120, popupY = py + 60;
  ASSERT_TRUE(X().Click(barX, barY));
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).r > 200; })) << Keep(X().Grab(), "no-popup");
  // Button 1 goes down while the menu is open and is still down when it has closed.
  pads_->Set(kButton1);
  ASSERT_TRUE(pads_->WaitRead());
  ASSERT_TRUE(X().Click(barX, barY));
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(popupX, popupY).Near(field); })) << Keep(X().Grab(), "stayed");
  // Its press was taken while the menu was open: no Esc then or later, and the next
  // change, button 2, types Enter again.
  pads_->Set(PadPos{0, 0, 3});
  ExpectLog({"picture shown", "key 13 1", "key 13 0", "key 13 1"});
}

}  // namespace
}  // namespace guitest
