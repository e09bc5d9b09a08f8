// The skip and auto decisions: SetSkipMode's table and ShouldSkip with its side effects.
#include "services_fixture.h"

namespace {

using SkipTest = ServicesTest;

// The rows below fill these in the order gSkipAll, gSkipRead, gAutoMode, gSkipToChoice, so {1, 0,
// 0, 1} is forced skip together with the skip to a choice.
struct Flags {
  int all, read, autoMode, toChoice;
};

TEST_F(SkipTest, SetSkipModeTable) {
  struct Case {
    int mode;
    int fastModeFlag;
    // The values before the call mostly differ from the expected ones, which makes a flag that was
    // not written show up. Mode 1, for instance, starts with read and auto on and must turn both
    // off.
    Flags before;
    Flags after;
  } cases[] = {
      {0, 0, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {7, 0, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {1, 0, {0, 1, 1, 0}, {1, 0, 0, 0}},  // plain skip means forced skip
      {1, 1, {1, 0, 1, 0}, {0, 1, 0, 0}},  // ... or skip-read, forced skip off
      {2, 0, {1, 0, 1, 1}, {1, 1, 0, 0}},  // forced skip stays
      {3, 0, {1, 1, 0, 0}, {0, 0, 1, 0}},
      {4, 0, {0, 1, 1, 0}, {1, 0, 0, 0}},
      {5, 1, {0, 1, 1, 0}, {1, 0, 0, 0}},  // no PIRA menu: as 4
      {6, 0, {0, 1, 1, 0}, {1, 0, 0, 1}},
      {9, 0, {1, 1, 1, 1}, {1, 1, 1, 0}},  // only the skip to a choice ends
  };
  for (const Case& c : cases) {
    // Mode and flag are joined into one number for the failure message: mode 5 with the flag at 1
    // shows as 51.
    SCOPED_TRACE(c.mode * 10 + c.fastModeFlag);
    gFastModeFlag = c.fastModeFlag;
    // All four flags are written for every row, so no row depends on the result of the one before
    // it.
    gSkipAll = c.before.all;
    gSkipRead = c.before.read;
    gAutoMode = c.before.autoMode;
    gSkipToChoice = c.before.toChoice;
    SetSkipMode(c.mode);
    EXPECT_EQ(gSkipAll, c.after.all);
    EXPECT_EQ(gSkipRead, c.after.read);
    EXPECT_EQ(gAutoMode, c.after.autoMode);
    EXPECT_EQ(gSkipToChoice, c.after.toChoice);
  }
}

TEST_F(SkipTest, ShouldSkipTable) {
  struct Case {
    const char* what;
    // These are the inputs in the order the loop sets them. Forced skip and skip to a choice win
    // whatever lineRead says, while read skip and caps lock need a line that was already read.
    // Auto mode skips only together with autoSkip.
    int disable, all, toChoice, read, autoMode, autoSkip, caps, lineRead, cancelHeld;
    int result;
    // ShouldSkip may change gSkipRead itself: an unread line switches read skip off, so the next
    // call starts without it.
    int readAfter;
    bool capsForcedOff;
  } cases[] = {
      {"disabled beats forced", 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, false},
      {"forced", 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, false},
      {"to choice", 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, false},
      {"nothing on", 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, false},
      {"auto alone", 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, false},
      {"auto with auto-skip", 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, false},
      {"read skip, read line", 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, false},
      {"read skip, unread line ends it", 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, false},
      {"caps lock, read line", 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, false},
      {"caps lock, unread line", 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, false},
      {"read skip, cancel held without caps", 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, false},
      {"caps lock and cancel held end it", 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSkipDisable = c.disable;
    gSkipAll = c.all;
    gSkipToChoice = c.toChoice;
    gSkipRead = c.read;
    gAutoMode = c.autoMode;
    gAutoSkip = c.autoSkip;
    input_.caps = c.caps;
    gLineRead = c.lineRead;
    // Holding a key and having pressed it are separate inputs. The cancel key is pressed in every
    // row but held only in some, and it is the holding that counts.
    input_.held.clear();
    if (c.cancelHeld) input_.held.insert(LKEY_CANCEL);
    input_.calls.clear();
    // The presses are filled again for each row because the last one uses up three of them.
    input_.presses = {{LKEY_CANCEL, 5}, {LKEY_DECIDE, 5}, {LKEY_SKIP, 5}, {33, 5}};
    EXPECT_EQ(ShouldSkip(), c.result);
    EXPECT_EQ(gSkipRead, c.readAfter);
    if (c.capsForcedOff) {
      EXPECT_EQ(input_.calls, std::vector<std::string>{"caps0"});
      EXPECT_EQ(input_.presses.size(), 1u);  // the three presses were taken, Page Up stays
    } else {
      // A row that does not force caps lock off must have no side effect on the input: no hook
      // call is logged and all four presses are still there.
      EXPECT_TRUE(input_.calls.empty());
      EXPECT_EQ(input_.presses.size(), 4u);
    }
  }
}

// The built-ins over the same flags, run as a script.
TEST_F(SkipTest, ModeBuiltinsFromAScript) {
  // The script contains no wait, so a single pass runs it to its RETURN. It stores each answer in
  // a variable of its own, since later calls change the same flags.
  Start("modes", R"(
.entry
  CALL_BUILTIN_DISCARD skip_force 0
  CALL_BUILTIN get_fast_stat 0
  ASSIGN_INT_POP @forced:int
  CALL_BUILTIN_DISCARD skip_read 0
  CALL_BUILTIN get_fast_stat 0
  ASSIGN_INT_POP @both:int
  PUSH_INT 4
  CALL_BUILTIN_DISCARD set_fast_stat 1
  CALL_BUILTIN is_auto_mode 0
  ASSIGN_INT_POP @auto:int
  CALL_BUILTIN fast_mode_disable 0
  ASSIGN_INT_POP @d1:int
  CALL_BUILTIN fast_mode_disable 0
  ASSIGN_INT_POP @d2:int
  CALL_BUILTIN_DISCARD fast_mode_enable 0
  CALL_BUILTIN fast_mode_disable 0
  ASSIGN_INT_POP @d3:int
  CALL_BUILTIN_DISCARD fast_mode_enable 0
  CALL_BUILTIN end_skip_to_choice 0
  ASSIGN_INT_POP @noChoice:int
  CALL_BUILTIN_DISCARD skip_to_next_choice 0
  CALL_BUILTIN is_skipping_to_choice 0
  ASSIGN_INT_POP @notEnabled:int
  CALL_BUILTIN_DISCARD enable_next_choice 0
  CALL_BUILTIN_DISCARD skip_to_next_choice 0
  CALL_BUILTIN is_skipping_to_choice 0
  ASSIGN_INT_POP @skipping:int
  CALL_BUILTIN end_skip_to_choice 0
  ASSIGN_INT_POP @ended:int
  CALL_BUILTIN disable_next_choice 0
  ASSIGN_INT_POP @wasEnabled:int
  CALL_BUILTIN_DISCARD skip_force 0
  CALL_BUILTIN is_fast_mode 0
  ASSIGN_INT_POP @fast:int
  RETURN
)");
  Pass();
  EXPECT_EQ(Global("@forced"), 1);
  // The answer is a sum of modes: 1 for forced skip plus 2 for read skip.
  EXPECT_EQ(Global("@both"), 3);
  EXPECT_EQ(Global("@auto"), 1);
  // fast_mode_disable returns 1 when it is the first call to disable and 0 when the mode was
  // already disabled.
  EXPECT_EQ(Global("@d1"), 1);
  EXPECT_EQ(Global("@d2"), 0);
  EXPECT_EQ(Global("@d3"), 1);  // the counter was cleared, not decremented
  EXPECT_EQ(Global("@noChoice"), 0);
  // skip_to_next_choice has no effect until enable_next_choice has been called.
  EXPECT_EQ(Global("@notEnabled"), 0);
  EXPECT_EQ(Global("@skipping"), 1);
  EXPECT_EQ(Global("@ended"), 1);
  // disable_next_choice returns the state that it ends.
  EXPECT_EQ(Global("@wasEnabled"), 1);
  EXPECT_EQ(Global("@fast"), 1);
  // The hooks append as they are called, so this checks their order as well as their number.
  EXPECT_EQ(input_.calls, (std::vector<std::string>{"caps0", "caps0", "caps0", "menu", "pulse", "menu"}));
  // Ctrl held hides every mode from get_fast_stat.
  input_.ctrl = true;
  Start("ctrl", ".entry\n CALL_BUILTIN get_fast_stat 0\n ASSIGN_INT_POP @ctrl:int\n RETURN\n");
  Pass();
  // The forced skip set by the first script is still on. Ctrl changes only what get_fast_stat
  // answers, not the flag.
  EXPECT_EQ(gSkipAll, 1);
  EXPECT_EQ(Global("@ctrl"), 0);
}

}  // namespace
