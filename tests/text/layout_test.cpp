/*
 * Feeds message text to the console and checks how it is split into lines, where those lines land
 * and which events are raised. Text is queued with AppendMessageText, then MessageStep works
 * through it one action at a time and returns 1 until nothing is left. Observed events and the
 * fake engine's drawings show the result of each step. Layout depends on global console state, so
 * tests that loop or start over restore what they need before showing more text.
 */
#include "console_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// A message and the lines it must break into, with extra configuration where a rule is switched.
struct KinsokuCase {
  const char* env;
  const char8_t* text;
  std::vector<const char8_t*> lines;
};

// The area is 100 pixels wide: five full-width characters or ten ASCII ones per line.
TEST_F(ConsoleTest, LinesBreakWithTheKinsokuRules) {
  // A character barred from a line's start pulls the one before it down too, and an opening
  // bracket moves down from a line's end. By default two brackets in a row stay at the end; type 1
  // moves both. Type 2 breaks after three characters even where five would fit, but lets a comma
  // follow as the fourth.
  const std::vector<KinsokuCase> cases = {
      {"", u8"あいうえお", {u8"あいうえお"}},
      {"", u8"あいうえおか", {u8"あいうえお", u8"か"}},
      {"", u8"あいうえ、か", {u8"あいうえ、", u8"か"}},
      {"", u8"あいうえお、か", {u8"あいうえ", u8"お、か"}},
      {"", u8"あいうえお」", {u8"あいうえ", u8"お」"}},
      {"", u8"あいうえ（お", {u8"あいうえ", u8"（お"}},
      {"", u8"あいう（『お", {u8"あいう（『", u8"お"}},
      {"", u8"ABCDEFGHIJKLM", {u8"ABCDEFGHIJ", u8"KLM"}},
      {"", u8"ABCDEFGHIあ", {u8"ABCDEFGHI", u8"あ"}},
      {"KINSOKU_TYPE 2\n", u8"あいうえお", {u8"あいう", u8"えお"}},
      {"KINSOKU_TYPE 2\n", u8"あいう、お", {u8"あいう、", u8"お"}},
      {"KINSOKU_TYPE 1\n", u8"あいう（『お", {u8"あいう", u8"（『お"}},
      {"GYOUTOUKINSOKU A\n", u8"あいうえおA", {u8"あいうえ", u8"おA"}},
  };
  for (const KinsokuCase& k : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(k.text));
    ResetTextStateForTests();
    SetConsoleEventObserver(Observe);
    // With name pop-ups on, text in front of a quote mark could be taken as a speaker's name and
    // disappear from the lines.
    Env(std::string("NAMEPOPUP 0\n") + k.env);
    SetArea(10, 20, 100, 300);
    Call("console_font", {Str{FontTemplate().face}, 20});
    gConsoleShown = 1;
    fake_.draws.clear();
    events_.clear();
    Lines want;
    for (const char8_t* l : k.lines) want.push_back(J(l));
    EXPECT_EQ(Show(J(k.text)), want);
    // The whole message must have been used up, not just the part that made the expected lines.
    EXPECT_EQ(PendingMessage(), nullptr);
  }
}

// Just the first character of the text is judged, and empty text is never forbidden.
TEST_F(ConsoleTest, KinsokuListsCompareWholeCharacters) {
  struct Case {
    const char* env;
    std::string text;
    int head;
  };
  const std::vector<Case> cases = {
      {"", J(u8"、あ"), 1},
      {"", J(u8"あ、"), 0},
      {"", "", 0},
      // ソ is 83 5C: a lone backslash or the trail byte alone never matches it.
      {"GYOUTOUKINSOKU \x83\x5C\n", "\x83\x5C" "a", 1},
      {"GYOUTOUKINSOKU \x83\x5C\n", "\\a", 0},
      {"GYOUTOUKINSOKU \x81\x83\x5C\n", "\x83\x81", 0},  // straddling two list characters
  };
  for (const Case& k : cases) {
    ResetTextStateForTests();
    Env(k.env);
    EXPECT_EQ(IsLineHeadForbidden(k.text.c_str()), k.head) << k.env << " " << k.text;
  }
  // Drops the list set by the last row so the line-end checks run on the defaults.
  ResetTextStateForTests();
  EXPECT_EQ(IsLineEndForbidden(J(u8"「あ").c_str()), 1);
  EXPECT_EQ(IsLineEndForbidden(J(u8"あ「").c_str()), 0);
}

TEST_F(ConsoleTest, BarsBecomeBlanksButTrailBytesStay) {
  Env("NAMEPOPUP 0\n");
  // The first character's trail byte is 7C, the same as a bar. A bytewise replacement would break
  // it, so just the free-standing bar may turn into a space.
  const std::string text = "\x83\x7C|\x83\x5C";  // ポ | ソ
  EXPECT_EQ(Show(text), (Lines{"\x83\x7C \x83\x5C"}));
}

TEST_F(ConsoleTest, HiddenWindowOpensFirstThenDraws) {
  gConsoleShown = 0;
  const std::string text = J(u8"あい");
  // The length passed includes the terminating zero.
  AppendMessageText(text.c_str(), static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(MessageStep(), 1);
  ASSERT_EQ(Hashes(), std::vector<uint32_t>{EVENT_CONSOLE_OPEN});
  EXPECT_EQ(events_[0].ints, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(fake_.draws.empty());
  EXPECT_EQ(MessageStep(), 1);
  ASSERT_EQ(events_.back().hash, EVENT_CONSOLE_DRAWN);
  // The rectangle is 2 x 20 + 3 = 43 wide and 20 + 1 = 21 high, the extra pixels being room for
  // the shadow.
  EXPECT_EQ(events_.back().ints, (std::vector<int32_t>{static_cast<int32_t>(page_->handle), 10, 20, 43, 21, 0}));  // effect 0: a shadow
  EXPECT_EQ(MessageStep(), 0);
  EXPECT_EQ(gConsole.x, 50);  // the cursor stays on the line
  EXPECT_EQ(gConsole.y, 20);
  // Opening the window took a step of its own, but that must not log the message a second time.
  EXPECT_EQ(BacklogEntries(), Lines{text});  // logged once
}

// The name is reported in its own step and removed from the pending text, so the steps that follow
// draw just the quote.
TEST_F(ConsoleTest, SpeakerNamePopsUpBeforeTheQuote) {
  const std::string text = J(u8"太郎「やあ」");
  AppendMessageText(text.c_str(), static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(MessageStep(), 1);
  ASSERT_EQ(Hashes(), std::vector<uint32_t>{EVENT_CONSOLE_NAME});
  EXPECT_EQ(events_[0].strings, Lines{J(u8"太郎")});
  EXPECT_EQ(RunMessage(), Lines{J(u8"「やあ」")});
  EXPECT_EQ(gInQuote, 0);
}

TEST_F(ConsoleTest, QuoteCleanUpDependsOnTheReplay) {
  struct Case {
    int32_t replay;
    const char8_t* text;
    const char8_t* line;
  };
  // A doubled opening quote is dropped, except in replay mode 1 where a dash takes its place.
  // Quotes wrapped around parentheses go as well, and so do surplus closing ones.
  for (const Case& k : std::vector<Case>{{0, u8"「「あ", u8"あ"},
                                          {1, u8"「「あ", u8"－あ"},
                                          {-1, u8"「「あ", u8"あ"},
                                          {0, u8"「（あ）」", u8"（あ）"},
                                          {0, u8"あ」」", u8"あ"}}) {
    gReplayMode = k.replay;
    // Back to the left edge, because the previous row's text leaves the cursor further along and
    // could change the wrapping.
    gConsole.x = gConsole.areaX;
    fake_.draws.clear();
    events_.clear();
    EXPECT_EQ(Show(J(k.text)), Lines{J(k.line)}) << k.replay;
    gReplayMode = 0;
  }
}

TEST_F(ConsoleTest, HangingIndentFollowsOpeningQuotes) {
  Env("NAMEPOPUP 0\n");
  const Lines lines = Show(J(u8"「あいうえおかき」くけこさしす"));
  EXPECT_EQ(lines, (Lines{J(u8"「あいうえ"), J(u8"おかき」"), J(u8"くけこさし"), J(u8"す")}));
  std::vector<int32_t> xs;
  for (const Event& e : events_)
    if (e.hash == EVENT_CONSOLE_DRAWN) xs.push_back(e.ints[1]);
  // The line after an opening quote starts one character in, at 10 + 20 = 30, so just four
  // characters fit before the right edge at 110. Once the quote closes, lines start at 10 again.
  EXPECT_EQ(xs, (std::vector<int32_t>{10, 30, 10, 10}));
  // Blanks at the start of a continuation line are dropped.
  ResetTextStateForTests();
  SetConsoleEventObserver(Observe);
  Env("NAMEPOPUP 0\n");
  SetArea(10, 20, 100, 300);
  Call("console_font", {Str{FontTemplate().face}, 20});
  gConsoleShown = 1;
  fake_.draws.clear();
  events_.clear();
  EXPECT_EQ(Show(J(u8"「あいうえ　 　お」")), (Lines{J(u8"「あいうえ"), J(u8"お」")}));
}

TEST_F(ConsoleTest, PageOverflowReportsAndClears) {
  SetArea(10, 20, 100, 50);  // room for two lines of 25
  const Lines lines = Show(J(u8"あいうえおかきくけこさ"));
  EXPECT_EQ(lines, (Lines{J(u8"あいうえお"), J(u8"かきくけこ"), J(u8"さ")}));
  EXPECT_EQ(TakeErrors(), Lines{J(u8"message : ページからはみ出しました")});
  // The third line would need 75 pixels of a 50-pixel area. The page is cleared between the second
  // and third drawing, and the last line starts again at the top.
  std::vector<uint32_t> want = {EVENT_CONSOLE_DRAWN, EVENT_CONSOLE_DRAWN, EVENT_CONSOLE_CLEAR, EVENT_CONSOLE_DRAWN};
  EXPECT_EQ(Hashes(), want);
  EXPECT_EQ(gConsole.y, 20);
}

TEST_F(ConsoleTest, SkippingToAChoiceDropsUnreadText) {
  gSkipToChoice = 1;
  const std::string text = J(u8"あいう");
  AppendMessageText(text.c_str(), static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(MessageStep(), 1);
  EXPECT_EQ(MessageStep(), 0);
  EXPECT_TRUE(fake_.draws.empty());
  EXPECT_EQ(Hashes(), std::vector<uint32_t>{EVENT_CONSOLE_UNREAD});
  // The dropped text still moves the cursor down one line, 20 + 25.
  EXPECT_EQ(gConsole.y, 45);
}

TEST_F(ConsoleTest, JustifiedLinesReachTheRightEdge) {
  Call("console_font", {Str{FontTemplate().face}, 20, 10, 25, 1});
  Show(J(u8"あい"));
  ASSERT_EQ(events_.back().hash, EVENT_CONSOLE_DRAWN);
  // Without justification two characters would be 43 wide; here the reported width reaches 104.
  // The override used for that must be back at 0 afterwards, or it would stretch later lines.
  EXPECT_EQ(events_.back().ints[3], 101 + 3);  // the area's right edge + 1, and the shadow
  EXPECT_EQ(gLineWidthOverride, 0);
}

TEST_F(ConsoleTest, LongPiecesAreCutToTheMessageSlot) {
  Env("NAMEPOPUP 0\n");
  // So large that neither wrapping nor a page overflow can split the text, leaving the slot as the
  // limit.
  SetArea(0, 0, 100000, 100000);
  std::string piece;
  for (int k = 0; k < 300; ++k) piece += J(u8"あ");
  for (int k = 0; k < 3; ++k) AppendMessageText(piece.c_str(), static_cast<int32_t>(piece.size() + 1));
  ASSERT_NE(PendingMessage(), nullptr);
  // Three pieces of 600 bytes exceed the slot, so the second is cut after 422 bytes, an even
  // number that ends on a whole character.
  EXPECT_EQ(std::strlen(PendingMessage()), 1022u);  // 511 characters: never half of one
  EXPECT_EQ(RunMessage().size(), 1u);  // one line, drawn as far as the line buffer reaches
  EXPECT_EQ(PendingMessage(), nullptr);
}

}  // namespace
