// Script behaviours seen through the real velarn binary, headless, on games made here:
// calls and jumps across objects with a second thread, the script error report in both
// modes, and the skip and auto modes switched on by the player.
#include "shell_fixture.h"

namespace shelltest {
namespace {

const char* kNoInit = ".function $init@GLOBAL\n  RETURN\n";

// A run on the virtual clock with the given input script.
RunResult RunScripted(const TempDir& home, const std::string& game, const std::string& input) {
  WriteFile(home / "input.txt", input);
  return RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
}

TEST(ShellScriptRun, CallsJumpsAndAThreadAcrossObjects) {
  const std::string start = std::string(kNoInit) + R"(
.entry
  BUILTIN_VALUE call("sub", 1, 2)
  ASSIGN_INT_POP @r:int
  BUILTIN debugout("call", @r:int)
  BUILTIN_VALUE call_sub_str("sub", "$twice@GLOBAL", 21)
  ASSIGN_INT_POP @r:int
  BUILTIN debugout("call_sub_str", @r:int)
  BUILTIN_VALUE thread_begin(&$worker, "from main", 7)
  ASSIGN_INT_POP @id:int
  BUILTIN debugout("main went on")
  BUILTIN wait(300)
  BUILTIN_VALUE thread_is_exist(@id:int)
  ASSIGN_INT_POP @r:int
  BUILTIN debugout("worker alive", @r:int)
  PUSH_INT 5
  ASSIGN_INT_POP %kept:int
  FUNC $deep()
  BUILTIN debugout("never after deep")
  BUILTIN system_end()
.function $worker
  BUILTIN wait(100)
  BUILTIN debugout("worker", _argc:int/-1, _a:string/-2, _b:int/-3)
  RETURN
.function $deep
  PUSH_STRING "left on the stack"
  BUILTIN jump_function(&$finale, "x")
  BUILTIN debugout("never after jump_function")
  RETURN
)";
  // The entry shows what it was given. $finale is found here by jump_function, which
  // searches every object, and hands over to a third object.
  const std::string sub = R"(
.entry
  BUILTIN debugout("sub entry", _argc:int/-1, _a:int/-2, _b:int/-3)
  PUSH_INT 99
  RETURN
.function $twice
  PUSH_VAR _a:int/-2
  PUSH_INT 2
  MUL_INT
  RETURN
.function $finale
  BUILTIN debugout("finale", _argc:int/-1, _a:string/-2, %kept:int)
  BUILTIN exec("last", "y")
  BUILTIN debugout("never after exec")
  RETURN
)";
  const std::string last = R"(
.entry
  BUILTIN debugout("last", _argc:int/-1, _a:string/-2, %kept:int)
  BUILTIN system_end()
)";
  TempDir home;
  std::string game = home / "game";
  MakeGame(game, {{"start.vlo", start}, {"sub.vlo", sub}, {"last.vlo", last}}, false);
  RunResult r = RunScripted(home, game, "# no input\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("[box]"), std::string::npos) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"),
            (std::vector<std::string>{"sub entry 2 1 2", "call 99", "call_sub_str 42", "main went on", "worker 2 from main 7",
                                      "worker alive 0", "finale 1 x 5", "last 1 y 5"}));
}

TEST(ShellScriptRun, ScriptErrorsAreReportedWithTheirPositionInDevelopmentOnly) {
  // Each error is made while forced skip is on: the report turns it off in development.
  // The third one is four calls deep: the last four frames, the message on its own line.
  const std::string start = std::string(kNoInit) + R"(
.entry
  BUILTIN skip_force()
  LINE 3
  BUILTIN page_release(0)
  BUILTIN_VALUE get_fast_stat()
  ASSIGN_INT_POP @s:int
  BUILTIN dialog_ok("error 1, skip", @s:int)
  BUILTIN skip_force()
  LINE 5
  BUILTIN call_sub_str("sub", "$bad@GLOBAL")
  BUILTIN_VALUE get_fast_stat()
  ASSIGN_INT_POP @s:int
  BUILTIN dialog_ok("error 2, skip", @s:int)
  BUILTIN skip_force()
  LINE 6
  BUILTIN call_sub_str("sub", "$deep1@GLOBAL")
  BUILTIN_VALUE get_fast_stat()
  ASSIGN_INT_POP @s:int
  BUILTIN dialog_ok("error 3, skip", @s:int)
  BUILTIN system_end()
)";
  const std::string sub = R"(
.function $bad
  LINE 7
  BUILTIN page_release(0)
  RETURN
.function $deep1
  LINE 11
  FUNC $deep2()
  RETURN
.function $deep2
  LINE 12
  FUNC $deep3()
  RETURN
.function $deep3
  LINE 13
  FUNC $deep4()
  RETURN
.function $deep4
  LINE 14
  BUILTIN page_release(0)
  RETURN
)";
  const std::string errors[] = {
      "START.VLO(3) : page_release : ページが存在しません",
      "START.VLO(5).SUB.VLO(7) : page_release : ページが存在しません",
      "SUB.VLO(11).SUB.VLO(12).SUB.VLO(13).SUB.VLO(14) : \npage_release : ページが存在しません",
  };
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "product" : "development");
    TempDir home;
    std::string game = home / "game";
    MakeGame(game, {{"start.vlo", start}, {"sub.vlo", sub}}, packed);
    RunResult r = RunScripted(home, game, "# no input\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int k = 1; k <= 3; ++k) {
      const std::string skip = packed ? "1" : "0";
      EXPECT_NE(r.err.find("text \"error " + std::to_string(k) + ", skip " + skip + " \""), std::string::npos)
          << r.err;
    }
    if (packed) {
      EXPECT_EQ(r.err.find("ページが存在しません"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(game + "/debugout.log"));
      continue;
    }
    // The retry box with the position, then the same text in the log (CR LF lines), in order.
    std::string log = ReadFile(game + "/debugout.log");
    log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
    size_t at = 0;
    for (const std::string& e : errors) {
      EXPECT_NE(r.err.find("caption \"ShellTest\" text \"" + e + "\""), std::string::npos) << r.err;
      at = log.find(Cp932(e.c_str()), at);
      EXPECT_NE(at, std::string::npos) << e << "\n" << log;
    }
  }
}

TEST(ShellScriptRun, ACountingLoopWithLinesKeepsItsLinesForTheReportAndTheReadMarks) {
  // The loop as compiled code has it, a LINE before each statement; the error after it
  // shows the loop test's line, the last one run, and the marks of lines 1 to 3 reach
  // the read-mark file at the end of the run.
  const std::string start = std::string(kNoInit) + R"(
.entry
  ALLOC_LOCALS int
  LINE 1
  PUSH_INT 0
  ASSIGN_INT_POP _i:int/0
loop:
  LINE 2
  PUSH_VAR _i:int/0
  PUSH_INT 100000
  LT_INT
  JUMP_IF_FALSE done
  LINE 3
  PUSH_INT 1
  ADD_ASSIGN_INT_POP _i:int/0
  JUMP loop
done:
  BUILTIN_VALUE is_read_marked()
  ASSIGN_INT_POP @read:int
  BUILTIN debugout("loop", _i:int/0, @read:int)
  BUILTIN page_release(0)
  BUILTIN system_end()
)";
  TempDir home;
  std::string game = home / "game";
  MakeGame(game, {{"start.vlo", start}}, false);
  RunResult r = RunScripted(home, game, "# no input\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("text \"START.VLO(2) : page_release : ページが存在しません\""), std::string::npos) << r.err;
  const std::vector<std::string> log = LogLines(game + "/debugout.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "loop 100000 1");
  const std::string marks = ReadFile(game + "/savedata/velarn_readmark.vrs");
  const size_t at = marks.find("START.VLO");
  ASSERT_NE(at, std::string::npos);
  ASSERT_GT(marks.size(), at + 148);
  EXPECT_EQ(static_cast<unsigned char>(marks[at + 148]), 0x0E);
}

TEST(ShellScriptRun, SkipAndAutoModesFromTheMenuAndKeysReachTheScript) {
  // The script waits five seconds; half a second in, the player switches a mode on.
  struct Case {
    const char* name;
    const char* prelude;  // script lines before the wait
    const char* input;
    int stat;        // get_fast_stat after the wait
    bool waitsFull;  // the wait ran its whole time
  };
  const Case cases[] = {
      {"forced skip from the menu", "", "command 40008", 1, false},
      {"forced skip from F8", "", "key f8", 1, false},
      {"auto play from the menu", "", "command 40014", 4, true},
      {"auto play that skips read text", "  BUILTIN auto_mode_config(1)\n", "key f6", 4, false},
      // Skip-read meets a line not read yet: it turns itself off and the wait goes on.
      {"skip-read from F7", "", "key f7", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = std::string(kNoInit) + ".entry\n" + c.prelude + R"(
  BUILTIN_VALUE timer()
  ASSIGN_INT_POP @t0:int
  BUILTIN wait(5000)
  BUILTIN_VALUE get_fast_stat()
  ASSIGN_INT_POP @s:int
  BUILTIN_VALUE timer()
  PUSH_VAR @t0:int
  SUB_INT
  ASSIGN_INT_POP @waited:int
  BUILTIN debugout("stat", @s:int, "waited", @waited:int)
  BUILTIN system_end()
)";
    TempDir home;
    std::string game = home / "game";
    MakeGame(game, {{"start.vlo", start}}, false);
    RunResult r = RunScripted(home, game, std::string("wait 500\n") + c.input + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> log = LogLines(game + "/debugout.log");
    ASSERT_EQ(log.size(), 1u) << r.err;
    int stat = -1, waited = -1;
    ASSERT_EQ(std::sscanf(log[0].c_str(), "stat %d waited %d", &stat, &waited), 2) << log[0];
    EXPECT_EQ(stat, c.stat);
    if (c.waitsFull) {
      EXPECT_GE(waited, 5000);
    } else {
      EXPECT_GE(waited, 500);
      EXPECT_LT(waited, 1000);
    }
  }
}

}  // namespace
}  // namespace shelltest
