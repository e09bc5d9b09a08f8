/*
 * Shows each kind of message box through the headless platform, which records the request and
 * answers from a script, and compares the record with what is expected. It also covers what goes
 * with the boxes: the clipboard copy, the fullscreen and shutdown hooks, the allocation wrappers
 * that report failure in a box, and a few system queries. The fixture installs counting hooks and
 * a titled window after the base SetUp, which clears both.
 */
#include "fixture.h"
#include "foundation/memory.h"
#include "foundation/sjis.h"
#include "foundation/texts.h"

namespace {
// Globals, because the hooks are lambdas without captures and have no other place to count.
int gLeaves = 0;
int gShutdowns = 0;
}  // namespace

class MsgBoxTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gLeaves = gShutdowns = 0;
    SetLeaveFullscreenHook([] { ++gLeaves; });
    SetShutdownHook([] { ++gShutdowns; });
    CreateHubWindow("\x83\x51\x81\x5B\x83\x80", 640, 480);  // ゲーム
  }
  std::string Clipboard() { return plat::HeadlessSys().clipboard; }
};

TEST_F(MsgBoxTest, PreStepsStyleAndCaptionOfEachBox) {
  // Each show call formats "t%d" with its own position in the table, so the expected text is "t"
  // plus the running count n.
  struct Case {
    const char* what;
    void (*show)();
    bool leavesFullscreen;
    bool copies;
    plat::BoxButtons buttons;
    plat::BoxIcon icon;
    bool topmost;
  } cases[] = {
      {"retry", [] { ShowRetryErrorBox("t%d", 1); }, true, true, plat::BoxButtons::RetryCancel, plat::BoxIcon::Stop, true},
      {"error", [] { ShowErrorBox("t%d", 2); }, true, true, plat::BoxButtons::Ok, plat::BoxIcon::Stop, true},
      {"warning", [] { ShowWarningBox("t%d", 3); }, false, true, plat::BoxButtons::Ok, plat::BoxIcon::Exclamation, true},
      {"info", [] { ShowInfoBox("t%d", 4); }, false, false, plat::BoxButtons::Ok, plat::BoxIcon::None, true},
      {"yesno", [] { AskYesNo("t%d", 5); }, false, false, plat::BoxButtons::YesNo, plat::BoxIcon::Question, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLeaves = 0;
    // Written straight to the fake clipboard, so it carries no mark and a box that copies its text
    // replaces it.
    plat::HeadlessSys().clipboard = "before";
    c.show();
    ++n;
    ASSERT_EQ(Boxes().size(), static_cast<size_t>(n));
    const plat::BoxRequest& r = Boxes().back().request;
    EXPECT_EQ(gLeaves, c.leavesFullscreen ? 1 : 0);
    EXPECT_EQ(Clipboard(), c.copies ? "t" + std::to_string(n) : "before");
    EXPECT_EQ(r.buttons, c.buttons);
    EXPECT_EQ(r.icon, c.icon);
    EXPECT_EQ(r.topmost, c.topmost);
    EXPECT_EQ(r.captionUtf8, "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
    EXPECT_EQ(r.owner, GetMainWindow());
    EXPECT_EQ(r.textUtf8, "t" + std::to_string(n));
  }
  // The retry box had no scripted answer and took its first button, Retry, so nothing was shut
  // down.
  EXPECT_EQ(gShutdowns, 0);
}

TEST_F(MsgBoxTest, AnswersAndTheFatalCancel) {
  // Scripted answers are used up in order: the first question gets No, the second Yes, and the
  // third finds the script empty.
  plat::HeadlessMessageBoxes().Script({plat::IDNO, plat::IDYES});
  EXPECT_EQ(AskYesNo("q"), 0);
  EXPECT_EQ(AskYesNo("q"), 1);
  EXPECT_EQ(AskYesNo("q"), 1) << "unscripted: the first button";
  plat::HeadlessMessageBoxes().Script({plat::IDRETRY});
  EXPECT_EQ(EXIT_CODE_OF(ShowRetryErrorBox("r")), 1000) << "Retry returns";
  EXPECT_EQ(gShutdowns, 0);
  plat::HeadlessMessageBoxes().Script({plat::IDCANCEL});
  // Cancel runs the shutdown hook once and ends the process with -1.
  EXPECT_EQ(EXIT_CODE_OF(ShowRetryErrorBox("r")), -1);
  EXPECT_EQ(gShutdowns, 1);
}

TEST_F(MsgBoxTest, TextIsCutAt1023BytesAndJapaneseArrivesAsUtf8) {
  std::string longText(2000, 'x');
  ShowInfoBox("%s", longText.c_str());
  EXPECT_EQ(Boxes().back().request.textUtf8.size(), 1023u);
  ShowInfoBox("%s %d %s %c", "a", 7, "b", 'c');
  EXPECT_EQ(Boxes().back().request.textUtf8, "a 7 b c");
  ShowErrorBox(kMsgArchiveDamaged, "data");
  EXPECT_EQ(Boxes().back().request.textUtf8,
            "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB[data]\xE3\x81\x8C\xE7\xA0\xB4\xE6\x90\x8D\xE3\x81\x97"
            "\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE5\x86\x8D\xE3\x82\xA4\xE3\x83\xB3\xE3"
            "\x82\xB9\xE3\x83\x88\xE3\x83\xBC\xE3\x83\xAB\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3\x81"
            "\x95\xE3\x81\x84");
  // Coming back unchanged shows that CP932 can write every character of the message.
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(Boxes().back().request.textUtf8)), Boxes().back().request.textUtf8);
}

TEST_F(MsgBoxTest, ClipboardMarkAppendsOnce) {
  ShowErrorBox("one");
  ShowErrorBox("two");
  EXPECT_EQ(Clipboard(), "two") << "without the mark the box replaces the clipboard";
  // The mark comes from SetClipboardText and not from the semicolon: the run of m's further down
  // is appended to as well. Appending uses the mark up, so "four" replaces the whole text.
  SetClipboardText("marked;");
  ShowWarningBox("three");
  EXPECT_EQ(Clipboard(), "marked;three");
  ShowWarningBox("four");
  EXPECT_EQ(Clipboard(), "four");
  // Together reaching 4,096 bytes: the text alone.
  SetClipboardText(std::string(4000, 'm').c_str());
  // 4,000 + 96 = 4,096 reaches the limit, so the old text is dropped. With 95 the total is 4,095
  // and both are kept.
  ShowErrorBox("%s", std::string(96, 'e').c_str());
  EXPECT_EQ(Clipboard(), std::string(96, 'e'));
  SetClipboardText(std::string(4000, 'm').c_str());
  ShowErrorBox("%s", std::string(95, 'e').c_str());
  EXPECT_EQ(Clipboard().size(), 4095u);
}

TEST_F(MsgBoxTest, BoxesBeforeTheWindowExistHaveNoOwner) {
  // The window from SetUp still exists, but the boxes go by the main window handle, which also
  // supplies the caption.
  SetMainWindow(0);
  ShowInfoBox("early");
  EXPECT_EQ(Boxes().back().request.owner, 0u);
  EXPECT_EQ(Boxes().back().request.captionUtf8, "");
}

TEST_F(MsgBoxTest, AllocationWrappers) {
  // A request for 0 bytes still gives a usable block, because 32 spare bytes are added to the
  // size. After the resize to 100, 132 bytes can be written.
  void* p = AllocMemory(0);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 32);  // the spare bytes are usable
  p = ReallocMemory(p, 100);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xCD, 132);
  std::free(p);
  EXPECT_TRUE(Boxes().empty());

  // Adding the 32 spare bytes to this size wraps round to 23, which malloc would gladly grant, so
  // the wrapper has to catch the overflow itself.
  EXPECT_EQ(AllocMemory(SIZE_MAX - 8), nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].request.captionUtf8, "malloc");
  EXPECT_EQ(Boxes()[0].request.textUtf8, Cp932ToUtf8(kMsgOutOfMemory));
  EXPECT_EQ(Boxes()[0].request.owner, 0u);
  void* keep = AllocMemory(8);
  // A failed resize returns null and leaves the old block valid.
  EXPECT_EQ(ReallocMemory(keep, SIZE_MAX - 8), nullptr);
  EXPECT_EQ(Boxes().back().request.captionUtf8, "realloc");
  std::free(keep);  // still owned by the caller
}

TEST_F(MsgBoxTest, SystemUtilities) {
  // The result has 32 bits and is held between 1 MiB and the largest value. 5 GiB cut to its low
  // 32 bits would read as 1 GiB, which is why it has to be limited and not just cast.
  struct Case {
    int64_t bytes;
    uint32_t expect;
  } cases[] = {
      {0, 1048576u},
      {123456789, 123456789u},
      {0xFFFFFFFEll, 0xFFFFFFFEu},
      {0xFFFFFFFFll, 0xFFFFFFFFu},
      {5ll << 30, 0xFFFFFFFFu},  // above 4 GiB: the largest value, never the floor
  };
  for (const Case& c : cases) {
    plat::HeadlessSys().memoryOverride = c.bytes;
    EXPECT_EQ(GetAvailablePhysMemory(), c.expect) << c.bytes;
  }
  plat::HeadlessSys().processorOverride = 0;
  EXPECT_EQ(GetProcessorCount(), 1);
  plat::HeadlessSys().processorOverride = 8;
  EXPECT_EQ(GetProcessorCount(), 1) << "asked once";
  // The processor count is kept after the first query, so a new override shows only after this
  // reset.
  ResetSystemCaches();
  EXPECT_EQ(GetProcessorCount(), 8);
  EXPECT_EQ(plat::ParseMemAvailable("MemTotal: 100 kB\nMemAvailable:   2048 kB\n"), 2048u * 1024);
  EXPECT_EQ(plat::ParseMemAvailable("MemTotal: 100 kB\n"), 0u);
  EXPECT_EQ(plat::ParseMemAvailable("MemAvailable: junk\n"), 0u);

  EXPECT_EQ(CloseBootDialog(), 1);
  EXPECT_EQ(ShowBootDialog(0, "NAMECACHE"), 0);
  EXPECT_EQ(ShowBootDialog(0, "NAMECACHE"), 0);
  EXPECT_EQ(CloseBootDialog(), 0);
  EXPECT_EQ(CloseBootDialog(), 1);
  EXPECT_EQ(ShowBootDialog(0, "OTHER"), -1);
  auto& notices = plat::HeadlessMessageBoxes().notices;
  // The second show closes the first dialog before opening its own: open, close, open, and then
  // the close call makes four. The calls that returned 1 or -1 recorded nothing.
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[1], "close");
  // rfind with position 0 tests only the start of the text, so what follows the slash is left
  // open.
  EXPECT_EQ(notices[0].rfind("open: BOOTING VELARN... / ", 0), 0u);
}
