// Message-box built-ins, the argument formatter and the debug log.
#include "builtins_fixture.h"
#include "vm/skip.h"

namespace {
// A fixed clock makes log lines predictable: each one starts with 090305_1407. tm_year counts from
// 1900 and tm_mon from 0, and the seconds do not appear in the log prefix.
bool FixedTime(std::tm* out) {
  *out = std::tm{};
  out->tm_year = 109;  // 2009
  out->tm_mon = 2;     // March
  out->tm_mday = 5;
  out->tm_hour = 14;
  out->tm_min = 7;
  out->tm_sec = 30;
  return true;
}
}  // namespace

// Adds a fixed clock and a real main window to the base fixture. The window is what gives the
// boxes their owner and their caption "Game".
class BoxLogTest : public BuiltinsTest {
 protected:
  void SetUp() override {
    BuiltinsTest::SetUp();
    SetLocalTimeSource(FixedTime);
    window_ = CreateHubWindow("Game", 640, 480);
  }
  void TearDown() override {
    // The window goes before the base teardown runs, because that is where the quit message it
    // leaves behind is drained from the queue.
    plat::Windows().DestroyWindow(window_);
    SetMainWindow(0);
    BuiltinsTest::TearDown();
  }
  WindowHandle window_ = 0;
};

// Runs every box built-in with the same three arguments and compares the request it makes and the
// way it maps the pressed button to a result. Boxes with a choice give 1 for OK, Yes or Retry and
// 0 for the other button; a box with OK alone gives 0.
TEST_F(BoxLogTest, BoxTable) {
  using plat::BoxButtons;
  using plat::BoxIcon;
  struct Case {
    const char* name;
    int answer;  // scripted button
    BoxButtons buttons;
    BoxIcon icon;
    int32_t result;
  } cases[] = {
      {"dialog_ok", plat::IDOK, BoxButtons::Ok, BoxIcon::None, 0},
      {"dialog_okcancel", plat::IDOK, BoxButtons::OkCancel, BoxIcon::None, 1},
      {"dialog_okcancel", plat::IDCANCEL, BoxButtons::OkCancel, BoxIcon::None, 0},
      {"dialog_yesno", plat::IDNO, BoxButtons::YesNo, BoxIcon::None, 0},
      {"dialog_yesno", plat::IDYES, BoxButtons::YesNo, BoxIcon::None, 1},
      {"dialog_retrycancel", plat::IDCANCEL, BoxButtons::RetryCancel, BoxIcon::None, 0},
      {"dialog_retrycancel", plat::IDRETRY, BoxButtons::RetryCancel, BoxIcon::None, 1},
      {"dialog_warning_ok", plat::IDOK, BoxButtons::Ok, BoxIcon::Exclamation, 0},
      {"dialog_warning_okcancel", plat::IDCANCEL, BoxButtons::OkCancel, BoxIcon::Exclamation, 0},
      {"dialog_warning_yesno", plat::IDYES, BoxButtons::YesNo, BoxIcon::Exclamation, 1},
      {"dialog_warning_retrycancel", plat::IDRETRY, BoxButtons::RetryCancel, BoxIcon::Question, 1},
      {"msgbox_question", plat::IDOK, BoxButtons::Ok, BoxIcon::Question, 0},
      {"msgbox_question_okcancel", plat::IDOK, BoxButtons::OkCancel, BoxIcon::Question, 1},
      {"msgbox_question_yesno", plat::IDNO, BoxButtons::YesNo, BoxIcon::Question, 0},
      {"dialog_error_ok", plat::IDOK, BoxButtons::Ok, BoxIcon::Stop, 0},
      {"dialog_error_okcancel", plat::IDCANCEL, BoxButtons::OkCancel, BoxIcon::Stop, 0},
      {"dialog_error_yesno", plat::IDNO, BoxButtons::YesNo, BoxIcon::Stop, 0},
      {"dialog_error_retrycancel", plat::IDRETRY, BoxButtons::RetryCancel, BoxIcon::Stop, 1},
  };
  for (const Case& c : cases) {
    // The transcript is cleared for each case, so that entry 0 is the box of this case and a
    // second box would show up in the count.
    plat::HeadlessMessageBoxes().transcript.clear();
    plat::HeadlessMessageBoxes().Script({c.answer});
    EXPECT_EQ(Call(c.name, {Str{"score"}, 12, 1.5f}).Int(), c.result) << c.name;
    ASSERT_EQ(Boxes().size(), 1u) << c.name;
    const plat::BoxRequest& box = Boxes()[0].request;
    // The formatter puts a space after every argument, the last one included, and prints floats
    // with six decimals.
    EXPECT_EQ(box.textUtf8, "score 12 1.500000 ") << c.name;
    EXPECT_EQ(box.captionUtf8, "Game");
    EXPECT_EQ(box.owner, window_);
    EXPECT_EQ(box.buttons, c.buttons) << c.name;
    EXPECT_EQ(box.icon, c.icon) << c.name;
    EXPECT_FALSE(box.topmost);
  }
  // The screen catches up before each box is shown.
  static int updates = 0, seenByBox = -1;
  // The counters are static so that lambdas without captures can reach them, and updates is set
  // back because a repeated run would otherwise start from the old count.
  updates = 0;
  GetGeneralBuiltinHooks().updateScreen = [] { ++updates; };
  // whileOpen runs while the box is up, so it samples the counter at that moment. The value 1
  // shows that the screen was updated once before the box and not merely after it.
  plat::HeadlessMessageBoxes().whileOpen = [](const plat::BoxRequest&) { seenByBox = updates; };
  Call("dialog_okcancel", {Str{"x"}});
  EXPECT_EQ(seenByBox, 1);
  // Both hooks belong to global objects and are removed by hand, so that later boxes do not run
  // them.
  plat::HeadlessMessageBoxes().whileOpen = nullptr;
  GetGeneralBuiltinHooks().updateScreen = nullptr;
  // Both hashes of the warning retry box reach it.
  EXPECT_EQ(FindBuiltin(0x253982F4u)->regular, FindBuiltin(0x6E7F7FB7u)->regular);
  // Plain boxes leave the clipboard alone.
  EXPECT_FALSE(plat::HeadlessSys().hasClipboard);
}

TEST_F(BoxLogTest, FormatterShowsArraysByKindAndCutsLongText) {
  // The Result objects hold the arrays until the end of the test; the calls below only get copies
  // of the values.
  Result ints = Call("array_create_int", {2});
  Result floats = Call("array_default_float");
  Result strings = Call("array_create_string", {2});
  Call("dialog_ok", {ints.v, floats.v, strings.v, Str{J(u8"日本")}, -3});
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].request.textUtf8, "[INT_ARRAY] [FIXED_ARRAY] [STRING_ARRAY] 日本 -3 ");

  // The text is limited to 511 bytes. The 700 characters fill it alone, so neither the separating
  // space nor the 5 is left.
  Call("dialog_ok", {Str{std::string(700, 'x')}, 5});
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].request.textUtf8, std::string(511, 'x'));
  // The limit counts the separators too: 400 bytes, one space and the first 110 bytes of the
  // second string make 511.
  Call("dialog_ok", {Str{std::string(400, 'y')}, Str{std::string(400, 'z')}});
  EXPECT_EQ(Boxes()[2].request.textUtf8, std::string(400, 'y') + " " + std::string(110, 'z'));
  // Without arguments the box still opens, with an empty text.
  Call("dialog_ok");
  EXPECT_EQ(Boxes()[3].request.textUtf8, "");
}

// In run mode 2 the error boxes are not shown and nothing is logged; in mode 0 they open, write
// their text to the log and end skipping.
TEST_F(BoxLogTest, ErrorBoxesInProductAndDevelopmentMode) {
  std::string log = MakeSaveDataPath("debugout.log");
  SetRunMode(2);
  EXPECT_EQ(Call("dialog_error_ok", {Str{"x"}}).Int(), 0);
  // With no box to answer, the error boxes that offer a choice return 1, while the plain OK box
  // returns its usual 0.
  EXPECT_EQ(Call("dialog_error_yesno", {Str{"x"}}).Int(), 1);
  EXPECT_EQ(Call("dialog_error_okcancel", {Str{"x"}}).Int(), 1);
  EXPECT_EQ(Call("dialog_error_retrycancel", {Str{"x"}}).Int(), 1);
  EXPECT_EQ(Call("debugout", {Str{"x"}}).Int(), 0);
  // The log function is silent in this mode even when called directly and not through the
  // built-in.
  WriteDebugLog("direct");
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(fs::exists(log));

  SetRunMode(0);
  SetSkipMode(4);
  // Skipping must really be on at this point, or the check below that the error box ends it would
  // pass without proving anything.
  ASSERT_NE(gSkipAll, 0);
  plat::HeadlessMessageBoxes().Script({plat::IDNO});
  EXPECT_EQ(Call("dialog_error_yesno", {Str{"bad"}, 7}).Int(), 0);
  EXPECT_EQ(gSkipAll, 0);
  EXPECT_EQ(Boxes().size(), 1u);
  // One line is the whole file, which also confirms that the calls made in mode 2 wrote nothing.
  EXPECT_EQ(ReadFile(log), "090305_1407 bad 7 \r\n");
}

TEST_F(BoxLogTest, DebugLogLinesAppendInCallOrder) {
  Call("debugout", {Str{"first"}, 1});
  // A bare line feed inside the text is written as CR LF, and only the first line gets the time
  // prefix. The text has no trailing space here, since it does not pass through the argument
  // formatter.
  WriteDebugLog("two\nlines");
  Call("debugout", {Str{J(u8"三番目")}});
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile("debugout.log"),
            "090305_1407 first 1 \r\n090305_1407 two\r\nlines\r\n090305_1407 " + J(u8"三番目") + " \r\n");
  // Checks the padding and the field offsets: year 100 prints as 00, month 11 as 12, and five past
  // midnight as 0005.
  std::tm t{};
  t.tm_year = 100;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 0;
  t.tm_min = 5;
  EXPECT_EQ(FormatDebugLogLine(t, "x"), "001231_0005 x\r\n");
}

// The folder named in fastread.inf takes the log instead of the working folder. Script errors and
// debugout lines must end up in the same file there.
TEST_F(BoxLogTest, DebugLogGoesToTheLocalDataFolderAndScriptErrorsReachIt) {
  WriteFile("fastread.inf", "work\n");
  fs::create_directories("work");
  // The file is read once here, so both it and the folder must exist before this call.
  ASSERT_EQ(LoadFastReadFile(), 1);
  GetScriptErrorHooks().writeDebugLog = WriteDebugLog;  // as RegisterGeneralBuiltins leaves it
  Call("rand", {0});  // a reported script error
  Call("debugout", {Str{"hello"}});
  std::string text = ReadFile("work/debugout.log");
  // The message is searched for and not compared with the whole file, since the report around it
  // is not what this test pins down.
  EXPECT_NE(text.find(J(u8"乱数の種に０が指定されました。")), std::string::npos);
  EXPECT_NE(text.find("090305_1407 hello \r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists("debugout.log"));

  OpenDebugLog();
  ASSERT_EQ(launcher_.calls.size(), 1u);
  // The launcher records the program and its arguments as separate strings and starts nothing.
  EXPECT_EQ(launcher_.calls[0], (std::vector<std::string>{"xdg-open", "./work/debugout.log"}));
}
