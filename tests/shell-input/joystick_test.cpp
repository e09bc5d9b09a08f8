/*
 * Drives the joystick polling with a fake pad device and a fake clock and checks which synthetic
 * key messages reach the window. A test places the pads in pads_ and calls Poll(), which steps the
 * clock 10 ms, runs PollJoystick() and turns the drained messages into Key records. The lists are
 * compared in order, so the order of sending counts. Selection, key mode and last position carry
 * over from poll to poll, so the steps within a test depend on each other.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "input_fixture.h"

namespace {

struct Key {
  int32_t vk;
  bool down;
  bool operator==(const Key&) const = default;
};
using Keys = std::vector<Key>;

class JoystickTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pads_ = plat::FakeJoystick();
    // The platform is given a pointer to pads_, so TearDown() takes it back before the fixture is
    // destroyed.
    plat::SetJoystick(&pads_);
  }
  void TearDown() override {
    plat::SetJoystick(nullptr);
    InputTest::TearDown();
  }
  void Pad(int pad, uint32_t x, uint32_t y, uint32_t buttons = 0) {
    pads_.connected[pad] = true;
    pads_.pos[pad] = {x, y, buttons};
  }
  // One poll 10 ms after the last; the synthetic keys it sent.
  Keys Poll() {
    clock_.Advance(10);
    PollJoystick();
    return Sent();
  }
  Keys Sent() {
    Keys out;
    for (const plat::Message& m : Drain()) {
      EXPECT_EQ(m.window, window_);
      // A message other than WM_KEYDOWN is recorded as a release, so messages that are not keys
      // have to be out of the queue before.
      out.push_back({static_cast<int32_t>(m.wParam), m.message == WM_KEYDOWN});
    }
    return out;
  }
  plat::FakeJoystick pads_;
};

constexpr uint32_t kCentre = 32767;

}  // namespace

TEST_F(JoystickTest, PadPositionsGiveStateBits) {
  // On the x axis 10921 is the last value that counts as left (4) and 54613 the first that counts
  // as right (8). Buttons 1 and 4 share bit 1, buttons 2 and 8 share bit 2. The last row adds up
  // to 16 + 4 + 2 + 1 = 0x17.
  struct {
    uint32_t x, y, buttons;
    int32_t bits;
  } cases[] = {{kCentre, kCentre, 0, 0},  {10921, kCentre, 0, 4}, {10922, kCentre, 0, 0}, {54612, kCentre, 0, 0},
               {54613, kCentre, 0, 8},    {kCentre, 0, 0, 16},    {kCentre, 65535, 0, 32}, {kCentre, kCentre, 1, 1},
               {kCentre, kCentre, 4, 1},  {kCentre, kCentre, 2, 2}, {kCentre, kCentre, 8, 2}, {0, 0, 15, 0x17}};
  for (const auto& c : cases) EXPECT_EQ(JoystickBits(c.x, c.y, c.buttons), c.bits) << c.x << "," << c.y << "," << c.buttons;
}

TEST_F(JoystickTest, OnePadDrivesTheMenuKeys) {
  Pad(0, kCentre, kCentre);
  SelectJoystick(0);
  EXPECT_EQ(Poll(), Keys{});
  Pad(0, 0, 0);  // upper left
  EXPECT_EQ(Poll(), (Keys{{VK_UP, true}, {VK_LEFT, true}}));
  // The pad has not moved, and only differences from the previous poll become keys.
  EXPECT_EQ(Poll(), Keys{});
  Pad(0, kCentre, kCentre, 3);
  EXPECT_EQ(Poll(), (Keys{{VK_ESCAPE, true}, {VK_RETURN, true}, {VK_UP, false}, {VK_LEFT, false}}));
  // A second poll within 9 ms does nothing.
  Pad(0, kCentre, kCentre, 0);
  clock_.Advance(9);
  PollJoystick();
  EXPECT_EQ(Sent(), Keys{});
  EXPECT_EQ(Poll(), (Keys{{VK_ESCAPE, false}, {VK_RETURN, false}}));
  // The synthetic keys reach the input layer as ordinary keys.
  Pad(0, kCentre, kCentre, 2);
  // Sent() would drain the queue, so this polls by hand and leaves the message for PumpMessages().
  clock_.Advance(10);
  PollJoystick();
  PumpMessages();
  EXPECT_EQ(GetInputState().key_down[LKEY_DECIDE], 1);
}

TEST_F(JoystickTest, BothPadsInModeOneMergeAndPadZeroMayBeAlone) {
  Pad(0, kCentre, kCentre, 1);
  SelectJoystick(2);
  EXPECT_EQ(GetJoystickState().pad_selection, -2);
  EXPECT_EQ(Poll(), (Keys{{VK_ESCAPE, true}}));
  Pad(1, kCentre, 65535);
  EXPECT_EQ(Poll(), (Keys{{VK_DOWN, true}}));
  // Pad 1 still points down, but in mode one losing pad 0 switches the polling off instead of
  // moving on to pad 1.
  pads_.connected[0] = false;
  EXPECT_EQ(Poll(), Keys{});
  EXPECT_EQ(GetJoystickState().pad_selection, -1) << "pad 0 lost: off";
  EXPECT_EQ(GetJoystickState().remembered_selection, -1);
}

TEST_F(JoystickTest, ModeTwoGivesEachPadItsOwnKeys) {
  Pad(0, kCentre, kCentre);
  Pad(1, kCentre, kCentre);
  SelectJoystick(2);
  SetJoystickKeyMode(2);
  // The mode change sends a key-up for 18 keys, held or not: the six of mode one, then pad 1's
  // six, then pad 0's six. 39 and 37 come twice because pad 1's buttons reuse two arrow keys.
  Keys ups = Sent();
  Keys expectedUps;
  for (int32_t vk : std::initializer_list<int32_t>{27, 13, 38, 40, 37, 39, 39, 37, 104, 98, 100, 102, 'Z', 'X', 'I', 'M', 'J', 'L'})
    expectedUps.push_back({vk, false});
  EXPECT_EQ(ups, expectedUps);
  Pad(0, 0, kCentre, 1);
  Pad(1, 65535, 0, 1);
  EXPECT_EQ(Poll(), (Keys{{VK_RIGHT, true}, {VK_NUMPAD8, true}, {VK_NUMPAD6, true}, {'Z', true}, {'J', true}}));
  // Pad 1 gone: pad 0 alone from now on.
  pads_.connected[1] = false;
  Pad(0, kCentre, 0);
  EXPECT_EQ(Poll(), (Keys{{'Z', false}, {'I', true}, {'J', false}}));
  EXPECT_EQ(GetJoystickState().pad_selection, 0);
  EXPECT_EQ(GetJoystickState().remembered_selection, 0);
}

TEST_F(JoystickTest, SetJoySelectsBothPadsAndReturnsToTheRememberedOne) {
  Pad(0, kCentre, kCentre);
  Pad(1, kCentre, kCentre);
  EXPECT_EQ(CallBuiltin(0xCA30043Au, {2}), 2);
  Drain();
  Pad(1, kCentre, kCentre, 2);
  EXPECT_EQ(Poll(), (Keys{{VK_LEFT, true}})) << "pad 1's B in mode 2";
  // Leaving mode 2 goes back to the selection from before it, which is off here and pad 1 at the
  // end of the test.
  EXPECT_EQ(CallBuiltin(0xCA30043Au, {1}), 1);
  EXPECT_EQ(GetJoystickState().pad_selection, -1) << "nothing was selected before";
  Drain();
  SelectJoystick(1);
  SetJoystickKeyMode(2);
  SetJoystickKeyMode(1);
  EXPECT_EQ(GetJoystickState().pad_selection, 1);
}

TEST_F(JoystickTest, NoKeysWhileTheWindowHasNoFocusOrAMenuIsOpen) {
  Pad(0, kCentre, kCentre);
  SelectJoystick(0);
  Poll();
  Post(WM_KILLFOCUS);
  Pad(0, kCentre, 0);
  // The poll takes note of the new position though it sends nothing, so the poll after WM_SETFOCUS
  // finds no change.
  EXPECT_EQ(Poll(), Keys{});
  Post(WM_SETFOCUS);
  EXPECT_EQ(Poll(), Keys{}) << "the change made meanwhile sends nothing later";
  Post(WM_MENUSELECT, 40001, 0);
  Pad(0, kCentre, kCentre);
  EXPECT_EQ(Poll(), Keys{});
  SetJoystickKeyMode(1);
  EXPECT_EQ(Sent(), Keys{}) << "no key-ups either";
  // 0xFFFF in the high word with a zero lParam is how Windows reports a closed menu.
  Post(WM_MENUSELECT, uintptr_t{0xFFFF} << 16, 0);
  Pad(0, 0, kCentre);
  EXPECT_EQ(Poll(), (Keys{{VK_LEFT, true}}));
  // Off: the focus handler goes and the pads are not read.
  SelectJoystick(-1);
  int reads = pads_.reads[0];
  Poll();
  EXPECT_EQ(pads_.reads[0], reads);
  EXPECT_NE(RemoveWindowHandler(JoystickFocusHandler), 0);
}

TEST_F(JoystickTest, JoySetEnableStoresTheSetting) {
  char tmpl[] = "/tmp/velarn-joy-XXXXXX";
  std::string root = mkdtemp(tmpl);
  const char* old = getenv("XDG_CONFIG_HOME");
  // A copy is needed because setenv() may invalidate the pointer that getenv() returned.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  Pad(0, kCentre, kCentre);
  EXPECT_EQ(CallBuiltin(0xB1681699u), 0);
  // Setting 2 selects both pads (-2), 1 selects pad 0 and 0 switches off (-1).
  EXPECT_EQ(CallBuiltin(0xF9D94E91u, {2}), 2);
  EXPECT_EQ(CallBuiltin(0xB1681699u), 2);
  EXPECT_EQ(GetJoystickState().pad_selection, -2);
  EXPECT_EQ(CallBuiltin(0xF9D94E91u, {1}), 1);
  EXPECT_EQ(GetJoystickState().pad_selection, 0);
  EXPECT_EQ(CallBuiltin(0xF9D94E91u, {0}), 0);
  EXPECT_EQ(GetJoystickState().pad_selection, -1);
  EXPECT_EQ(CallBuiltin(0xB1681699u), 0);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
}
