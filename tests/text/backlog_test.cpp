/*
 * Tests the backlog, a 40000-byte buffer that keeps text and control codes as entries packed
 * against its end, together with the builtins that count, walk and replay it. An entry is its
 * string, a zero byte and a two-byte length covering all of it, so reading starts at the end of
 * the buffer and steps backwards. BacklogWalkTest lays down a fixed log of ten entries and works
 * out where each one lies, while Replay drives the replay builtins step by step. The remaining
 * tests look at voice records, window state and suspended logging.
 */
#include "console_fixture.h"
#include "vm/interp.h"

namespace {

using Lines = std::vector<std::string>;

// The w entry takes 2 + 1 + 2 = 5 bytes, so it starts at 40000 - 5 = 39995 and its length, low
// byte first, fills the last two bytes. The ten digits take 13 bytes and start at 39987, which
// leaves the w entry at 39982.
TEST_F(ConsoleTest, EntriesAreAppendedAtTheEndOfTheBuffer) {
  const uint8_t* b = BacklogBuffer();
  ExecControlCode("w", 1);
  EXPECT_EQ(b[39995], '\\');
  EXPECT_EQ(b[39996], 'w');
  EXPECT_EQ(b[39997], 0);
  EXPECT_EQ(b[39998] | (b[39999] << 8), 5);
  AppendBacklogText("0123456789");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 39987)), "0123456789");
  EXPECT_EQ(b[39998] | (b[39999] << 8), 13);
  EXPECT_EQ(b[39985] | (b[39986] << 8), 5);  // the w entry moved 13 bytes toward the front
  EXPECT_EQ(b[39982], '\\');
  // Old entries fall off the front; the buffer stays walkable.
  for (int k = 0; k < 5000; ++k) AppendBacklogText("0123456789");
  // 5000 entries of 13 bytes would need 65000, so 3076 whole ones remain. They fill 39988 bytes,
  // and the walk ends there because the length of the cut entry, 13, is more than the 12 bytes
  // left.
  EXPECT_EQ(BacklogEntries().size(), 40000u / 13);
}

// w t1 p n t2 p n w t3 p: two screens, three paragraphs with content.
class BacklogWalkTest : public ConsoleTest {
 protected:
  // All ten entries are 5 bytes long, so at_[k] ends up as 39950 + 5 * k, for example 39985 for
  // the second w at index 7.
  void SetUp() override {
    ConsoleTest::SetUp();
    const auto code = [](const char* cs) { AppendBacklogControl(cs); };
    code("w"), at_.push_back(Last());
    AppendBacklogText("t1"), at_.push_back(Last());
    code("p"), at_.push_back(Last());
    code("n"), at_.push_back(Last());
    AppendBacklogText("t2"), at_.push_back(Last());
    code("p"), at_.push_back(Last());
    code("n"), at_.push_back(Last());
    code("w"), at_.push_back(Last());
    AppendBacklogText("t3"), at_.push_back(Last());
    code("p"), at_.push_back(Last());
    // Positions of the entries now, oldest first (each append moved the older ones).
    std::vector<int32_t> now(at_.size());
    int32_t e = kBacklogBytes;
    for (size_t k = at_.size(); k-- > 0;) {
      const uint8_t* b = BacklogBuffer();
      // Here e is the end of entry k. Subtracting the length stored just before it gives the
      // start, which is also the end of the next older entry.
      e -= b[e - 2] | (b[e - 1] << 8);
      now[k] = e;
    }
    at_ = now;
  }
  // A placeholder: later appends move an entry, so SetUp pushes zeros to give at_ its size and
  // computes the positions once the log is complete.
  static int32_t Last() { return 0; }
  std::vector<int32_t> at_;  // w t1 p n t2 p n w t3 p
};

TEST_F(BacklogWalkTest, CountsPositionsAndWalks) {
  EXPECT_EQ(Call("backlog_screen_count"), 2);
  EXPECT_EQ(Call("backlog_position", {1}), at_[7]);
  EXPECT_EQ(Call("backlog_position", {2}), at_[0]);
  EXPECT_EQ(Call("backlog_position", {9}), at_[0]);  // stops at the oldest
  // The paragraph at the second n holds nothing and is passed over.
  EXPECT_EQ(Call("backlog_para_count"), 3);
  // backlog_position counts back from the newest in the unit of the count called before it: 2 gave
  // the older w after backlog_screen_count and gives the first n after backlog_para_count.
  EXPECT_EQ(Call("backlog_position", {1}), at_[7]);
  EXPECT_EQ(Call("backlog_position", {2}), at_[3]);
  EXPECT_EQ(Call("backlog_position", {3}), at_[0]);

  struct Walk {
    const char* name;
    int32_t from;
    int32_t want;
  };
  // A start of -1 means the end of the log. With no further paragraph in that direction the start
  // comes back unchanged, and the empty n at at_[6] leads to the paragraph with content on either
  // side.
  const std::vector<Walk> walks = {
      {"console_prev", -1, at_[7]},         {"console_prev", at_[7], at_[3]},
      {"console_prev", at_[6], at_[3]},     {"console_prev", at_[3], at_[0]},
      {"console_prev", at_[0], at_[0]},     {"console_next", at_[0], at_[3]},
      {"console_next", at_[3], at_[7]},     {"console_next", at_[6], at_[7]},
      {"console_next", at_[9], at_[9]},     {"backlog_prev_screen", -1, at_[7]},
      {"backlog_prev_screen", at_[7], at_[0]}, {"backlog_next_screen", at_[0], at_[7]},
      {"backlog_next_screen", -1, kBacklogBytes},
  };
  for (const Walk& w : walks) EXPECT_EQ(Call(w.name, {w.from}), w.want) << w.name << " " << w.from;
}

TEST_F(ConsoleTest, CountsOnALogWithoutPageClears) {
  AppendBacklogText("only");
  // A log without a w counts as one screen, and so does an empty one.
  EXPECT_EQ(Call("backlog_screen_count"), 1);
  std::memset(BacklogBuffer(), 0, kBacklogBytes);
  EXPECT_EQ(Call("backlog_screen_count"), 1);
  EXPECT_EQ(Call("console_prev", {-1}), kBacklogBytes);
  // A damaged length never leads the walk out of the buffer.
  uint8_t* b = BacklogBuffer();
  // The length becomes 65535, more than the whole buffer, so there is no entry to step to and the
  // walks return where they started.
  b[39998] = 0xFF, b[39999] = 0xFF;
  EXPECT_EQ(Call("backlog_para_count"), 1);
  EXPECT_EQ(Call("console_prev", {-1}), kBacklogBytes);
  EXPECT_EQ(Call("console_next", {5}), 5);
}

// Runs console_replay (or console_redraw) until it returns its result.
int32_t Replay(const char* name, int32_t position, int* steps) {
  const BuiltinEntry* e = FindBuiltinByName(name);
  *steps = 0;
  const int32_t height = GetStackHeight();
  const uint32_t pc = gCurrentFrame->pc;
  PushInt(position);
  for (int k = 0; k < 200; ++k) {
    CallBuiltin(e->hash, 1, false);  // a repeated call keeps its argument on the stack
    // Program counter and run state are put back after each step, so this loop alone repeats the
    // builtin, giving up with -1 after 200 calls.
    gCurrentFrame->pc = pc;
    SetVMState(VM_RUN);
    ++*steps;
    // The kept argument and the final result look alike, one int above the starting height.
    // gReplayMode back at 0 is what tells that the replay has ended.
    if (GetStackHeight() == height + 1 && GetStackTop()->type == VT_INT && *steps > 0 && gReplayMode == 0) {
      EXPECT_EQ(GetStackTop()->i, 0);
      PopValue();
      return 0;
    }
  }
  return -1;
}

// Position -1 picks the newest screen, so the clear comes from the second w and the draw from t3.
// An executed p would add EVENT_CONSOLE_PAUSE.
TEST_F(BacklogWalkTest, ReplayOfTheLastScreenClearsAndRedrawsIt) {
  int steps = 0;
  gConsole.x = 77;
  events_.clear();
  ASSERT_EQ(Replay("console_replay", -1, &steps), 0);
  // w (first step, clears), t3 drawn, p not executed, the end.
  EXPECT_EQ(Hashes(), (std::vector<uint32_t>{EVENT_CONSOLE_CLEAR, EVENT_CONSOLE_DRAWN}));
  EXPECT_EQ(gReplayMode, 0);
  EXPECT_EQ(gCurrentFrame->waitFrame, 0);
  EXPECT_EQ(BacklogEntries().size(), 10u);  // nothing logged again
}

// An ordinary n raises EVENT_CONSOLE_NEWLINE, so the clear shows that it ran as w, and the single
// draw shows that the replay ended before t3.
TEST_F(BacklogWalkTest, ParagraphReplayStopsAtTheNewlineAfterAPause) {
  int steps = 0;
  EXPECT_EQ(Call("console_prev", {at_[6]}), at_[3]);
  events_.clear();
  ASSERT_EQ(Replay("console_replay", at_[3], &steps), 0);
  // n on the first step runs as w; then t2 is drawn; p; the n after it ends the replay.
  EXPECT_EQ(Hashes(), (std::vector<uint32_t>{EVENT_CONSOLE_CLEAR, EVENT_CONSOLE_DRAWN}));
  EXPECT_EQ(BacklogEntries().size(), 10u);
}

// A quote opened in one text and closed in the next makes one voice record, named after a01, with
// a02 and a03 as its extras. b01 follows the closing bracket and starts a second record.
TEST_F(ConsoleTest, ReplayedVoicesFillTheVoiceLog) {
  Env("NAMEPOPUP 0\n");
  AppendBacklogControl("w");
  AppendBacklogControl("v0a01");
  AppendBacklogText(J(u8"「あ").c_str());
  AppendBacklogControl("v0a02");
  AppendBacklogControl("v0a03");
  AppendBacklogText(J(u8"い」").c_str());
  AppendBacklogControl("v0b01");
  AppendBacklogText(J(u8"「う」").c_str());
  std::vector<std::string> played;
  // The hook lambda captures nothing, so it reaches the local list through this static pointer.
  static std::vector<std::string>* sink;
  sink = &played;
  GetTextHooks().playMessageVoice = [](const char* f, int32_t, int32_t, int32_t, int32_t) { sink->push_back(f); };
  int steps = 0;
  ASSERT_EQ(Replay("console_redraw", -1, &steps), 0);
  EXPECT_TRUE(played.empty());  // redraw records but never plays
  EXPECT_EQ(Call("voicerect_num"), 2);
  Call("voicerect_name$", {0});
  EXPECT_EQ(lastString_, "a01");
  Call("console_voice_extra", {0});
  EXPECT_EQ(lastString_, "a02,a03");
  EXPECT_EQ(Call("voicerect_top", {0}), 20);
  EXPECT_EQ(Call("voicerect_height", {0}), 25);  // both pieces on the first line
  Call("voicerect_name$", {1});
  EXPECT_EQ(lastString_, "b01");
  // The first quote takes 4 * 20 = 80 of the 100 pixels across, so this one still begins on the
  // same line.
  EXPECT_EQ(Call("voicerect_top", {1}), 20);
  EXPECT_EQ(Call("voicerect_height", {1}), 50);  // the quote wraps onto a second line
  Call("voicerect_name$", {99});
  EXPECT_EQ(lastString_, "");
  EXPECT_EQ(Call("voicerect_top", {-1}), 0);
  // console_replay plays them.
  ASSERT_EQ(Replay("console_replay", -1, &steps), 0);
  EXPECT_EQ(played, (Lines{"a01", "a02", "a03", "b01"}));
}

TEST_F(ConsoleTest, ConsoleBuiltinsKeepTheWindowState) {
  gConsoleShown = 0;
  Call("console_on", {3, 4});
  // Opening an open window, or closing a closed one, raises no second event.
  Call("console_on");
  EXPECT_EQ(Hashes(), std::vector<uint32_t>{EVENT_CONSOLE_OPEN});
  EXPECT_EQ(events_[0].ints, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(Call("console_is_on"), 1);
  Call("console_off");
  Call("console_off");
  EXPECT_EQ(Hashes(), (std::vector<uint32_t>{EVENT_CONSOLE_OPEN, EVENT_CONSOLE_CLOSE}));
  EXPECT_EQ(Call("console_is_on"), 0);

  Call("console_locate", {30, 40});
  EXPECT_EQ(Call("console_cursor_x"), 30);
  // The offset is measured from the top of the area: 40 - 20.
  EXPECT_EQ(Call("console_offset_y"), 20);
  gReplayMode = 1;
  // During a replay console_locate leaves the cursor alone while the force variant moves it.
  // Neither is in the log checked below.
  Call("console_locate", {1, 1});
  EXPECT_EQ(Call("console_cursor_x"), 30);
  Call("console_locate_force", {5, 6});
  EXPECT_EQ(Call("console_cursor_y"), 6);
  gReplayMode = 0;
  Call("console_color", {0x00FF00});
  EXPECT_EQ(gConsole.colour, 0x00FF00u);
  EXPECT_EQ(gConsole.effect, -1);
  Call("console_font", {Str{"Face"}, 30});
  EXPECT_EQ(Call("console_font_size"), 30);
  // Without a given width and line height both follow from the size: 30 / 2 = 15, and 30 * 5 / 4
  // rounded down to 37. The log holds these results, 0x0f and 0x25.
  EXPECT_EQ(gConsole.width, 15);
  EXPECT_EQ(gConsole.lineHeight, 37);
  Call("console_cls", {0});
  EXPECT_EQ(Call("console_cursor_x"), 10);
  EXPECT_EQ(BacklogEntries(), (Lines{"\\l0x0000001e0x00000028", "\\c0x0000ff000xffffffff",
                                     "\\f0x0000001e0x0000000f0x000000250x00000000Face", "\\w"}));
  Call("console_nowait_on");
  EXPECT_EQ(gConsole.noWait, 1);
  Call("console_nowait_off");
  EXPECT_EQ(gConsole.noWait, 0);
  // An unknown page is reported, yet the position is still applied.
  Call("console_set", {424242, 1, 2, 3, 4});
  EXPECT_EQ(TakeErrors(), Lines{J(u8"console_set : ページが存在しません")});
  EXPECT_EQ(gConsole.x, 1);
}

TEST_F(ConsoleTest, FirstLineOfThePageAndSuspendedLogging) {
  Env("NAMEPOPUP 0\n");
  ExecControlCode("w", 1);
  Show(J(u8"あい"));
  ExecControlCode("n", 1);
  Show(J(u8"う"));
  // This returns the first line since the page was cleared, not the latest one.
  Call("get_last_msg$");
  EXPECT_EQ(lastString_, J(u8"あい"));
  Call("console_log_suspend");
  Show(J(u8"え"));
  Call("console_log_resume");
  EXPECT_EQ(BacklogEntries(), (Lines{"\\w", J(u8"あい"), "\\n", J(u8"う")}));
}

TEST_F(ConsoleTest, VoiceSkipMutesOneVoice) {
  Env("VOICESKIPDEF 0\n");
  static std::vector<int32_t> mutes;
  mutes.clear();
  GetTextHooks().playMessageVoice = [](const char*, int32_t, int32_t, int32_t, int32_t mute) { mutes.push_back(mute); };
  // Both settings last for one voice: the skip mutes v0a but not v0b, and v0c sets gVoiceMale back
  // to 0.
  Call("set_voice_skip");
  ExecControlCode("v0a", 0);
  ExecControlCode("v0b", 0);
  Call("set_voice_male");
  EXPECT_EQ(gVoiceMale, 1);
  ExecControlCode("v0c", 0);
  EXPECT_EQ(gVoiceMale, 0);
  EXPECT_EQ(mutes, (std::vector<int32_t>{1, 0, 0}));
}

}  // namespace
