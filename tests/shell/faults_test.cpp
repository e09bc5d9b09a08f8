// The real velarn binary, headless, on small games that once showed a fault: events
// raised inside an instruction, text waits, missing content files, save data and the
// environment file.
#include <cstdio>

#include "shell_fixture.h"
#include "text/glyph_cache.h"

namespace shelltest {
namespace {

const char* kEnv = "TITLEBAR FaultTest\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n";

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// A development game in a folder of its own: fastdata/ with the environment file and the
// start object assembled from `entry` (after an empty $init@GLOBAL unless `init` is given).
class Game {
 public:
  explicit Game(const std::string& entry, const std::string& env = kEnv, const std::string& init = "")
      : folder_(home_ / "game") {
    WriteFile(folder_ + "/fastdata/velarn.env", env);
    AssembleTo(folder_ + "/fastdata/start.vlo", ".function $init@GLOBAL\n" + init + "  RETURN\n.entry\n" + entry);
  }
  RunResult Run() { return RunVelarn(home_.Path(), {"--headless", folder_}); }
  // The debug log as UTF-8 lines.
  std::vector<std::string> Log() const {
    std::vector<std::string> log = LogLines(folder_ + "/debugout.log");
    for (std::string& line : log) line = Cp932ToUtf8(line);
    return log;
  }
  // The log of a run that ends by itself.
  std::vector<std::string> RunAndLog() {
    RunResult r = Run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Log();
  }
  const std::string& Folder() const { return folder_; }
  std::string Home() const { return home_.Path(); }

 private:
  TempDir home_;
  std::string folder_;
};

const char* kEnd = "  CALL_BUILTIN_DISCARD system_end 0\n";

// Built-ins of the text and graphics tables, by hash.
const char* kPageCreate = "{83D81F59}";
const char* kConsoleSet = "{403960F8}";
const char* kConsoleFont = "{06B3C8AC}";
const char* kConsoleOffsetX = "{5131E234}";
const char* kEventAdd = "{078A756E}";
const char* kDebugout = "{F3679C34}";

// A console on a 640x480 page with the area x, y, w, h and a 20-pixel Gothic font.
std::string ConsoleSetup(int x, int y, int w, int h) {
  char text[512];
  std::snprintf(text, sizeof text,
                "  PUSH_INT 480\n  PUSH_INT 640\n  CALL_BUILTIN %s 2\n  ASSIGN_INT_POP @page:int\n"
                "  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_VAR @page:int\n"
                "  CALL_BUILTIN_DISCARD %s 5\n"
                "  PUSH_INT 20\n  PUSH_STRING \"ＭＳ ゴシック\"\n  CALL_BUILTIN_DISCARD %s 2\n",
                kPageCreate, h, w, y, x, kConsoleSet, kConsoleFont);
  return text;
}

// Logs the label with console_offset_x (and console_offset_y when asked).
std::string LogOffsets(const char* label, bool withY) {
  std::string s = withY ? "  CALL_BUILTIN {CC3E0342} 0\n" : "";
  s += "  CALL_BUILTIN " + std::string(kConsoleOffsetX) + " 0\n  PUSH_STRING \"" + label + "\"\n";
  return s + "  CALL_BUILTIN_DISCARD " + kDebugout + (withY ? " 3\n" : " 2\n");
}

// A message on a 200-pixel area: the first line is drawn, the rest waits for the next
// pass of the same MESSAGE; with a handler of the drawn event the rest must still come.
std::vector<std::string> ConsoleRun(bool handler) {
  std::string init = handler ? "  PUSH_INT " + Hex(vlasm::FunctionNameHash("$on_drawn")) +
                                   "\n  PUSH_INT 0x47BB540C\n  CALL_BUILTIN_DISCARD " + kEventAdd + " 2\n"
                             : "";
  Game game(ConsoleSetup(10, 10, 200, 100) + "  TEXT \"一行目の文章です。二行目に続く文章です。\"\n  MESSAGE\n" +
                LogOffsets("offset", false) + kEnd + ".function $on_drawn\n  RETURN\n",
            kEnv, init);
  return game.RunAndLog();
}

TEST(ShellFaults, HandlerOfAnEventRaisedByMessageLeavesTheMessageToFinish) {
  std::vector<std::string> without = ConsoleRun(false);
  std::vector<std::string> with = ConsoleRun(true);
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0], "offset 200");
  EXPECT_EQ(with, without);
}

// Elapsed script time around a text wait of 100 ms and a wait of 200 ms that follows it.
const char* kTextWaitEntry = R"(
  CALL_BUILTIN {6584F13E} 0
  ASSIGN_INT_POP @t0:int
  PUSH_INT 100
  TEXT_CTRL "t"
  CALL_BUILTIN {6584F13E} 0
  ASSIGN_INT_POP @t1:int
  PUSH_INT 200
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN {6584F13E} 0
  ASSIGN_INT_POP @t2:int
  PUSH_VAR @t2:int
  PUSH_VAR @t1:int
  SUB_INT
  PUSH_VAR @t1:int
  PUSH_VAR @t0:int
  SUB_INT
  PUSH_STRING "waits"
  CALL_BUILTIN_DISCARD {F3679C34} 3
)";

TEST(ShellFaults, TextWaitHoldsTheThreadAndTheNextWaitStartsFresh) {
  std::vector<std::string> log = Game(std::string(kTextWaitEntry) + kEnd).RunAndLog();
  ASSERT_EQ(log.size(), 1u);
  int text = -1, wait = -1;
  ASSERT_EQ(std::sscanf(log[0].c_str(), "waits %d %d", &text, &wait), 2) << log[0];
  EXPECT_GE(text, 100);
  EXPECT_LT(text, 180);
  EXPECT_GE(wait, 200);
  EXPECT_LT(wait, 280);
}

// A missing content file brings the retry box; headless, Retry is answered a few times
// and then Cancel, which ends the run through the fatal road (status 255).
TEST(ShellFaults, MissingContentFileEndsAHeadlessRunAfterAFewRetries) {
  Game game(std::string("  PUSH_STRING \"no_such_file.txt\"\n  CALL_BUILTIN_DISCARD {E4E3B40D} 1\n") +
            "  PUSH_STRING \"after the open\"\n  CALL_BUILTIN_DISCARD {F3679C34} 1\n" + kEnd);
  Velarn v(game.Home(), {"--headless", game.Folder()});
  bool ended = false;
  RunResult r;
  for (int i = 0; i < 500 && !ended; ++i) {
    usleep(10000);
    ended = v.Exited(&r.exitCode);
  }
  ASSERT_TRUE(ended) << "the run did not end";
  r.err = v.Err();
  EXPECT_EQ(r.exitCode, 255) << r.err;
  const std::string box = "ファイル[no_such_file.txt]の読み込みで失敗しました\" -> ";
  size_t retries = 0, cancels = 0;
  for (size_t at = r.err.find(box); at != std::string::npos; at = r.err.find(box, at + 1)) {
    if (r.err.compare(at + box.size(), 5, "Retry") == 0) ++retries;
    if (r.err.compare(at + box.size(), 6, "Cancel") == 0) ++cancels;
  }
  EXPECT_EQ(retries, 3u) << r.err;
  EXPECT_EQ(cancels, 1u) << r.err;
  std::vector<std::string> log = game.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "after the open"), 0);
  EXPECT_EQ(StoredSetting(game.Home() + "/config", "AbnormalTerminateFlg"), "0");
}

// State kept from one run to the next: an eternal int beside an eternal array of no
// elements (the system file stays readable), seen names in a game with no eternal
// variable, and the read marks of a first run on a game without a savedata folder.
TEST(ShellFaults, EternalsSeenNamesAndReadMarksOfTheFirstRunReachTheSecond) {
  struct Case {
    const char* name;
    const char* entry;
    std::vector<std::string> logs;
  } cases[] = {
      {"eternal array", R"(
  PUSH_VAR #kept:int
  PUSH_STRING "kept"
  CALL_BUILTIN_DISCARD {F3679C34} 2
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  PUSH_INT 0
  CALL_BUILTIN {A6AC6CCC} 1
  ASSIGN_FLOAT_ARRAY_POP #empty:float_array
)",
       {"kept 0", "kept 7"}},
      {"seen names", R"(
  PUSH_STRING "cg01.png"
  CALL_BUILTIN is_view 1
  PUSH_STRING "seen"
  CALL_BUILTIN_DISCARD {F3679C34} 2
  PUSH_STRING "CG01.bmp"
  CALL_BUILTIN_DISCARD set_view 1
)",
       {"seen 0", "seen 1"}},
      {"read marks", R"(
  LINE 2
  CALL_BUILTIN is_read_marked 0
  PUSH_STRING "read"
  CALL_BUILTIN_DISCARD {F3679C34} 2
)",
       {"read 0", "read 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game game(std::string(c.entry) + kEnd);
    for (const std::string& expected : c.logs) {
      std::vector<std::string> log = game.RunAndLog();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), expected);
    }
  }
}

// Two messages on a 110-pixel area in 20-pixel characters: the first leaves the cursor at
// 100, so the second one's character does not fit there and goes to the next line.
TEST(ShellFaults, MessageContinuingNearTheRightEdgeBreaksTheLine) {
  Game game(ConsoleSetup(0, 10, 110, 100) + "  TEXT \"あああああ\"\n  MESSAGE\n" + LogOffsets("first", true) +
            "  TEXT \"あ\"\n  MESSAGE\n" + LogOffsets("second", true) + kEnd);
  EXPECT_EQ(game.RunAndLog(), (std::vector<std::string>{"first 100 0", "second 20 25"}));
}

// A damaged PNG brings the loader's own plain box, captioned "PNG エラー".
TEST(ShellFaults, DamagedPngShowsThePlainPngBox) {
  Game game(std::string("  PUSH_STRING \"broken\"\n  CALL_BUILTIN_DISCARD {DAD96289} 1\n") + kEnd);
  WriteFile(game.Folder() + "/fastdata/broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'x'));
  RunResult r = game.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("[box] caption \"PNG エラー\" text \"PNG エラー\" -> OK"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("caption \"FaultTest\" text \"PNG エラー\""), std::string::npos) << r.err;
}

// The glyph cache made at start-up for the configured font holds the common kanji.
TEST(ShellFaults, PregeneratedGlyphCacheHoldsCommonKanji) {
  Game game(kEnd, std::string(kEnv) + "FC_NAME Pre\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  game.RunAndLog();
  std::string cache = ReadFile(game.Folder() + "/savedata/fc_Pre_040x080.fcd");
  // The advance table has one byte per code byte0 + byte1 * 256.
  ASSERT_GT(cache.size(), kGlyphAdvanceAt + 65536u);
  for (uint32_t code : {0xFA93u /* 日 */, 0x7B96u /* 本 */, 0xEA8Cu /* 語 */})
    EXPECT_EQ(static_cast<uint8_t>(cache[kGlyphAdvanceAt + code]), 20) << std::hex << code;
}

// An OK/Cancel box offers OK and Cancel (headless: answered OK, its first button).
TEST(ShellFaults, OkCancelBoxOffersOkAndCancel) {
  Game game(std::string("  PUSH_STRING \"go on?\"\n  CALL_BUILTIN {0D141855} 1\n") +
            "  PUSH_STRING \"answer\"\n  CALL_BUILTIN_DISCARD {F3679C34} 2\n" + kEnd);
  RunResult r = game.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("text \"go on? \" -> OK"), std::string::npos) << r.err;
  EXPECT_EQ(game.Log(), std::vector<std::string>{"answer 1"});
}

// The environment file is text: a CR LF ends a line as one byte, so 399 lines of 510
// bytes each with CR LF still leave the 400th read for the 400th line.
TEST(ShellFaults, EnvironmentFileWithCrLfLinesReachesLine400) {
  std::string env = "TITLEBAR FaultTest\r\n";
  for (int line = 2; line < 400; ++line) env += "/" + std::string(509, 'c') + "\r\n";
  env += "CLIENT_WIDTH 800\r\n";
  Game game(kEnd, env);
  RunResult r = game.Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("created 800x480 title \"FaultTest\""), std::string::npos) << r.err.substr(0, 400);
}

// A screen size that atoi reads as 0 or less is refused at start-up, naming the key.
TEST(ShellFaults, ScreenSizeThatIsNoNumberIsRefusedNamingTheKey) {
  struct Case {
    const char* env;
    const char* message;
  } cases[] = {
      {"TITLEBAR FaultTest\nCLIENT_WIDTH abc\n", "環境ファイルの CLIENT_WIDTH の値 [abc] は画面の大きさに使えません。"},
      {"TITLEBAR FaultTest\nCLIENT_HEIGHT -480\n", "環境ファイルの CLIENT_HEIGHT の値 [-480] は画面の大きさに使えません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    Game game(kEnd, c.env);
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 255) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("created"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace shelltest
