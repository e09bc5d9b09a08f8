// The headless input script: timing of clicks, keys and checkpoints on the virtual clock,
// and the lines it refuses.
#include <gtest/gtest.h>

#include <thread>

#include "platform/headless/input_script.h"

namespace {

// Due hands each action out once, so the test asks with rising times and checks only what is new.
// The length adds up as 100 for the first wait, 50 and 20 inside the click and 50 for the second
// wait, which leaves 20 of the 240 ms for the key.
TEST(InputScript, StepsFallDueAtTheirGameTimes) {
  plat::InputScript s;
  std::string error;
  ASSERT_TRUE(s.Parse("# title\nwait 100\nclick 10 20\nsay here\nkey enter\nwait 50\nshot out.ppm\nquit\n", &error))
      << error;
  EXPECT_TRUE(s.Due(99).empty());
  auto at100 = s.Due(100);
  ASSERT_EQ(at100.size(), 1u);  // the move; the press 50 ms later
  EXPECT_EQ(at100[0].message, WM_MOUSEMOVE);
  // Mouse messages carry x in the low 16 bits and y in the high 16, so 10,20 becomes 20 * 65536 +
  // 10 = 1310730.
  EXPECT_EQ(at100[0].lParam, (20 << 16) | 10);
  EXPECT_TRUE(s.Due(149).empty());
  auto press = s.Due(150);
  ASSERT_EQ(press.size(), 1u);
  EXPECT_EQ(press[0].message, WM_LBUTTONDOWN);
  // The release, the marker and the key press come together 20 ms later.
  auto release = s.Due(170);
  ASSERT_EQ(release.size(), 3u);
  EXPECT_EQ(release[0].message, WM_LBUTTONUP);
  EXPECT_EQ(release[1].kind, plat::InputAction::Say);
  EXPECT_EQ(release[1].text, "here");
  EXPECT_EQ(release[2].message, WM_KEYDOWN);
  EXPECT_EQ(release[2].wParam, 13u);
  // A late call gets the whole backlog in script order, so a long gap between calls loses no step.
  auto rest = s.Due(1000);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].message, WM_KEYUP);
  EXPECT_EQ(rest[1].kind, plat::InputAction::Shot);
  EXPECT_EQ(rest[1].text, "out.ppm");
  EXPECT_EQ(rest[2].kind, plat::InputAction::Quit);
  EXPECT_TRUE(s.Finished());
  EXPECT_EQ(s.Length(), 240u);
}

TEST(InputScript, BadLinesNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"wait\n", "line 1: wait needs milliseconds"}, {"wait -5\n", "line 1: wait needs milliseconds"},
      {"\nclick 5\n", "line 2: needs x and y"},     {"key nosuchkey\n", "line 1: unknown key"},
      {"shot\n", "line 1: shot needs a file"},      {"jump 3\n", "line 1: unknown command"},
      {"command x\n", "line 1: command needs a menu id"}, {"dialog\n", "line 1: dialog needs actions"},
      {"dialog press 1; push 2\n", "line 1: dialog actions: press|click|page N, check|trackbar|select|tab ID N, type ID TEXT"},
  };
  for (const auto& c : cases) {
    plat::InputScript s;
    std::string error;
    EXPECT_FALSE(s.Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(InputScript, DialogActionsAndMenuCommands) {
  plat::InputScript s;
  std::string error;
  ASSERT_TRUE(s.Parse("command 40045\ndialog select 1010 2; press 1\ndialog type 1102 名前 two words ; press 1\n", &error))
      << error;
  // With no wait before them, all three lines are due at time 0.
  auto due = s.Due(0);
  ASSERT_EQ(due.size(), 3u);
  ASSERT_EQ(due[2].dialog.size(), 2u);
  EXPECT_EQ(due[2].dialog[0].verb, "type");
  EXPECT_EQ(due[2].dialog[0].id, 1102);
  // The text runs up to the semicolon; blanks between words stay and the one before the semicolon
  // is dropped.
  EXPECT_EQ(due[2].dialog[0].text, "名前 two words");
  EXPECT_EQ(due[0].message, WM_COMMAND);
  EXPECT_EQ(due[0].wParam, 40045u);
  ASSERT_EQ(due[1].kind, plat::InputAction::Dialog);
  ASSERT_EQ(due[1].dialog.size(), 2u);
  EXPECT_EQ(due[1].dialog[0].verb, "select");
  EXPECT_EQ(due[1].dialog[0].id, 1010);
  EXPECT_EQ(due[1].dialog[0].value, 2);
  EXPECT_EQ(due[1].dialog[1].verb, "press");
}

TEST(InputScript, KeyNames) {
  EXPECT_EQ(plat::KeyCodeOfName("Escape"), 27u);
  EXPECT_EQ(plat::KeyCodeOfName("f2"), 113u);
  EXPECT_EQ(plat::KeyCodeOfName("f12"), 123u);
  EXPECT_EQ(plat::KeyCodeOfName("s"), static_cast<uint32_t>('S'));
  // A single digit names its key, so "7" gives 55, while the longer "65" is taken as the code
  // itself. An unknown name such as f13 gives 0.
  EXPECT_EQ(plat::KeyCodeOfName("7"), static_cast<uint32_t>('7'));
  EXPECT_EQ(plat::KeyCodeOfName("65"), 65u);
  EXPECT_EQ(plat::KeyCodeOfName("f13"), 0u);
}

TEST(VirtualClock, OnlyTheMainThreadsSleepsMoveIt) {
  plat::VirtualClock clock;
  uint32_t start = clock.NowMs();
  clock.SleepMs(0);
  clock.SleepMs(16);
  // The second sleep accounts for 16 ms; the remaining 1 ms comes from the zero sleep, so a loop
  // that polls with SleepMs(0) still makes time pass.
  EXPECT_EQ(clock.NowMs() - start, 17u);
  std::thread other([&] { clock.SleepMs(2); });
  other.join();
  EXPECT_EQ(clock.Elapsed(), 17u);
}

}  // namespace
