/*
 * Tests control codes, strings made of a letter and optional fields, each field being 0x and eight
 * hex digits. ExecControlCode applies such a string to gConsole, raises its events and logs it;
 * its second argument is 1 for a live code and 0 for a replayed one, which matters while
 * gReplayMode is set. FormatControlCode builds the string from values on the script stack, and the
 * tests read the result back from the backlog. The last test reaches the same window through the
 * VM hooks.
 */
#include <functional>

#include "console_fixture.h"
#include "vm/interp.h"
#include "vm/script_clock.h"

namespace {

// One code, the events it must raise in order, and a check of the state it leaves in gConsole and
// the page globals.
struct CodeCase {
  std::string cs;
  std::vector<uint32_t> events;
  std::function<void()> check;
};

TEST_F(ConsoleTest, ControlCodesChangeTheWindowAndRaiseTheirEvents) {
  FontRecord& c = gConsole;
  const std::string mincho = J(u8"ＭＳ 明朝");
  // A newline goes to the left edge plus the indent, 10 + 5 = 15, and down one line, 60 + 25 = 85.
  // The last two fields of g, 0xffffff9d or -99, do not appear in its event, which carries the
  // first four.
  const std::vector<CodeCase> cases = {
      {"l0x000000640x000000c8", {}, [&] { EXPECT_EQ(c.x, 100); EXPECT_EQ(c.y, 200); }},
      {"n", {EVENT_CONSOLE_NEWLINE}, [&] { EXPECT_EQ(c.x, 15); EXPECT_EQ(c.y, 85); EXPECT_EQ(gPageStart, 0); }},
      {"N", {EVENT_CONSOLE_NEWLINE}, [&] { EXPECT_EQ(c.y, 85); }},
      {"c0x001122330xff0000ff", {}, [&] { EXPECT_EQ(c.colour, 0x112233u); EXPECT_EQ(c.effect, -16776961); }},
      {"f0x000000180xffffffff0xffffffff0xffffffff", {}, [&] {
         EXPECT_EQ(std::string(c.face), FontTemplate().face);
         // A field of 0xffffffff, or -1, is derived instead: width 24 / 2 = 12 and line height 24
         // * 5 / 4 = 30. With no name after the fields, the face is the template's.
         EXPECT_EQ(c.size, 24); EXPECT_EQ(c.width, 12); EXPECT_EQ(c.lineHeight, 30); EXPECT_EQ(c.flag, 0);
       }},
      {"f0x000000100x000000060x000000110x00000001" + mincho, {}, [&] {
         EXPECT_EQ(std::string(c.face), mincho);
         EXPECT_EQ(c.bold, 1); EXPECT_EQ(c.size, 16); EXPECT_EQ(c.width, 6); EXPECT_EQ(c.lineHeight, 17);
         EXPECT_EQ(c.flag, 1);
       }},
      {"g0x000000010x000000020xfffffffe0x000000040xffffff9d0xffffff9d", {EVENT_CONSOLE_NUMBERS},
       [&] { EXPECT_EQ(events_.back().ints, (std::vector<int32_t>{1, 2, -2, 4})); }},
      {"o0x000000050xfffffffe", {}, [&] {
         // The shift is relative, 50 + 5 and 60 - 2, and r takes the cursor back to where o found
         // it.
         EXPECT_EQ(c.x, 55); EXPECT_EQ(c.y, 58); EXPECT_EQ(gOffsetMode, 1);
         ExecControlCode("r", 1);
         EXPECT_EQ(c.x, 50); EXPECT_EQ(c.y, 60); EXPECT_EQ(gOffsetMode, 0);
       }},
      {"p", {EVENT_CONSOLE_PAUSE}, [&] { EXPECT_EQ(c.noWait, 0); EXPECT_EQ(c.speed, -1); }},
      {"s0x00000003", {}, [&] { EXPECT_EQ(c.speed, 3); }},
      {"z", {}, [&] { EXPECT_EQ(c.noWait, 1); }},
      {"w", {EVENT_CONSOLE_CLEAR}, [&] {
         // w returns the cursor to the corner of the area and drops what belonged to the old page:
         // indent, voice records and the remembered first line.
         EXPECT_EQ(c.x, 10); EXPECT_EQ(c.y, 20); EXPECT_EQ(c.indent, 0); EXPECT_EQ(c.noWait, 0);
         EXPECT_EQ(gPageStart, 1); EXPECT_EQ(gVoiceLog.count, 0); EXPECT_EQ(gPageHeadText[0], '\0');
       }},
      {"x" + J(u8"選択肢"), {EVENT_CONSOLE_STRING},
       [&] { EXPECT_EQ(events_.back().strings, std::vector<std::string>{J(u8"選択肢")}); }},
      {"q0x00000001", {}, [] {}},
  };
  for (const CodeCase& k : cases) {
    SCOPED_TRACE(k.cs);
    // These differ from the values the codes reset to. With an indent of 0, for instance, a w that
    // forgot to clear it would still pass.
    c.x = 50, c.y = 60, c.indent = 5, c.lineHeight = 25, c.noWait = 1, c.speed = 7;
    gVoiceLog.count = 3;
    std::strcpy(gPageHeadText, "head");
    events_.clear();
    std::memset(BacklogBuffer(), 0, kBacklogBytes);
    ExecControlCode(k.cs.c_str(), 1);
    EXPECT_EQ(Hashes(), k.events);
    ASSERT_FALSE(BacklogEntries().empty());
    EXPECT_EQ(BacklogEntries().front(), "\\" + k.cs);  // logged, unknown letters too
    k.check();
  }
}

TEST_F(ConsoleTest, FieldsReadEightDigitsOfEitherCase) {
  EXPECT_EQ(ControlField("l0x000000640x000000c8", 1), 100);
  // A field is ten characters long with its 0x, so the second one starts at 1 + 10 = 11.
  EXPECT_EQ(ControlField("l0x000000640x000000C8", 11), 200);
  EXPECT_EQ(ControlField("s0xffffffff", 1), -1);
  EXPECT_EQ(ControlField("s0xABCDEF01", 1), static_cast<int32_t>(0xABCDEF01u));
  EXPECT_EQ(ControlField("s0x1234", 1), 0);  // too short: no read past the end
}

TEST_F(ConsoleTest, TimedWaitsSetTheFrameUnlessNoWait) {
  ASSERT_NE(gCurrentFrame, nullptr);
  gCurrentFrame->waitUntil = 0;
  gConsole.noWait = 1;
  ExecControlCode("t0x000003e8", 1);
  EXPECT_EQ(gCurrentFrame->waitUntil, 0);
  // p clears noWait, so the same t code now takes effect: 0x3e8 is 1000, counted from the script
  // time.
  ExecControlCode("p", 1);
  ExecControlCode("t0x000003e8", 1);
  EXPECT_EQ(gCurrentFrame->waitUntil, MakeDeadline(GetScriptTime() + 1000));
  EXPECT_EQ(gCurrentFrame->textHold, 1);
  // The wait is taken off the frame and the VM set running again, so that neither carries over
  // past this test.
  gCurrentFrame->waitUntil = 0;
  gCurrentFrame->textHold = 0;
  SetVMState(VM_RUN);
}

// The swallowed newline neither moves the cursor nor is logged. The other two each add a line of
// 25, taking y from 20 to 45 and then 70, and both are logged.
TEST_F(ConsoleTest, SkippedNewlineOnlyRightAfterTheRequestAtTheOrigin) {
  gConsole.x = gConsole.areaX, gConsole.y = gConsole.areaY;
  Call("console_skip_newline");
  ExecControlCode("n", 1);
  EXPECT_EQ(gConsole.y, 20);
  EXPECT_TRUE(BacklogEntries().empty());
  Call("console_skip_newline");
  ExecControlCode("s0x00000001", 1);  // any code cancels the request
  ExecControlCode("n", 1);
  EXPECT_EQ(gConsole.y, 45);
  Call("console_skip_newline");
  ExecControlCode("n", 1);  // not at the origin any more
  EXPECT_EQ(gConsole.y, 70);
  EXPECT_EQ(BacklogEntries(), (std::vector<std::string>{"\\s0x00000001", "\\n", "\\n"}));
}

// The same code is ignored as live and carried out as replayed. Logging it would make a replay
// append to the log it is reading.
TEST_F(ConsoleTest, ReplayIgnoresLiveCodesAndLogsNothing) {
  gReplayMode = 1;
  ExecControlCode("l0x000000010x00000002", 1);
  EXPECT_NE(gConsole.x, 1);
  ExecControlCode("l0x000000010x00000002", 0);
  EXPECT_EQ(gConsole.x, 1);
  EXPECT_TRUE(BacklogEntries().empty());
  gReplayMode = 0;
  // gReplayMode is 0 again, so it is the suspension that keeps this live code out of the log.
  Call("console_log_suspend");
  ExecControlCode("s0x00000001", 1);
  Call("console_log_resume");
  EXPECT_TRUE(BacklogEntries().empty());
}

struct FormatCase {
  std::string letters;
  std::vector<Arg> values;  // script order
  std::string logged;
};

// Values are pushed in script order, so the last one is on top. The string can have another order:
// f takes the face before the flag, but writes the flag first and ends with the face.
TEST_F(ConsoleTest, FormatterBuildsControlStringsFromStackValues) {
  const std::string face = J(u8"ＭＳ ゴシック");
  const std::vector<FormatCase> cases = {
      {"c", {0xFFFFFF, -1}, "\\c0x00ffffff0xffffffff"},
      {"f", {24, 12, 30, Str{face}, 0}, "\\f0x000000180x0000000c0x0000001e0x00000000" + face},
      {"g", {1, 2, 3, 4, 5, 6}, "\\g0x000000010x000000020x000000030x000000040x000000050x00000006"},
      {"l", {100, 200}, "\\l0x000000640x000000c8"},
      {"o", {-1, 2}, "\\o0xffffffff0x00000002"},
      {"s", {3}, "\\s0x00000003"},
      {"t", {0}, "\\t0x00000000"},
      {"x", {Str{"abc"}}, "\\xabc"},
      {"n", {}, "\\n"},
      {"p", {}, "\\p"},
      {"v1voice01", {}, "\\v1voice01"},
  };
  for (const FormatCase& k : cases) {
    SCOPED_TRACE(k.letters);
    std::memset(BacklogBuffer(), 0, kBacklogBytes);
    const int32_t height = GetStackHeight();
    for (const Arg& a : k.values) {
      if (auto* i = std::get_if<int32_t>(&a)) PushInt(*i);
      else PushString(std::get<Str>(a).text.c_str());
    }
    // The length passed includes the closing zero byte, hence 2 for a single letter further down.
    FormatControlCode(k.letters.c_str(), static_cast<int32_t>(k.letters.size() + 1));
    EXPECT_EQ(GetStackHeight(), height);  // values popped
    ASSERT_FALSE(BacklogEntries().empty());
    EXPECT_EQ(BacklogEntries().back(), k.logged);
  }
  // With gInQuote set, n is logged as N.
  gInQuote = 1;
  FormatControlCode("n", 2);
  EXPECT_EQ(BacklogEntries().back(), "\\N");
  // d appends the value to the pending message.
  PushInt(42);
  // The three values are joined with nothing between them: 42, then 1.5 with six decimals, then z.
  FormatControlCode("d", 2);
  PushFloatValue(1.5f);
  FormatControlCode("d", 2);
  PushString("z");
  FormatControlCode("d", 2);
  ASSERT_NE(PendingMessage(), nullptr);
  EXPECT_STREQ(PendingMessage(), "421.500000z");
}

}  // namespace

namespace {

TEST_F(ConsoleTest, ShortAndMalformedCodesReadAsZero) {
  // The loop expects nothing of the results; it shows that each of these codes returns even when
  // its fields are cut short or absent.
  for (const char* cs : {"f", "f0x00000018", "g0x1", "l0x0000zz640x00000001", "v", "v1", "x", "", "t"}) {
    SCOPED_TRACE(cs);
    gConsole.x = 5;
    gConsole.noWait = 1;
    events_.clear();
    ExecControlCode(cs, 1);
  }
  ExecControlCode("l0x0000zz640x00000001", 1);
  // 0x0000zz64 reads as 0x00000064, so the good digits keep their places.
  EXPECT_EQ(gConsole.x, 0x64);  // a digit outside the table counts as 0
  EXPECT_EQ(gConsole.y, 1);
  // The formatter with fewer values on the stack than its letters need.
  const int32_t height = GetStackHeight();
  PushInt(7);
  FormatControlCode("g", 2);
  // g needs six values and finds one. The 7 is popped, and the stack ends at its earlier height,
  // not below it.
  EXPECT_EQ(GetStackHeight(), height);
  FormatControlCode("f", 2);
  FormatControlCode("x", 2);
  EXPECT_EQ(GetStackHeight(), height);
}

}  // namespace

namespace {

TEST_F(ConsoleTest, InstructionHooksReachTheMessageWindow) {
  // The hooks are shared state, so the set found here is kept and put back at the end.
  const VmHooks saved = GetVmHooks();
  InstallTextHooks();
  VmHooks& h = GetVmHooks();
  ASSERT_TRUE(h.text && h.message && h.textCtrl);
  PushInt(10);
  PushInt(40);
  h.textCtrl("l", 2);
  EXPECT_EQ(gConsole.y, 40);
  const std::string text = J(u8"あい");
  h.text(text.c_str(), static_cast<int32_t>(text.size() + 1));
  // The first call handles the pending text and the second finds nothing left. Two full-width
  // characters take x from 10 to 10 + 2 * 20 = 50.
  EXPECT_TRUE(h.message());
  EXPECT_FALSE(h.message());
  EXPECT_EQ(gConsole.x, 50);
  SetVmHooks(saved);
}

}  // namespace
