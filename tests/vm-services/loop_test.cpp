// One interpreter pass with the machine's built-ins: turns from a snapshot, the stop
// pass with resume code, restart and free, the key pass, and the idle sleep.
#include "services_fixture.h"

namespace {

using ServicesLoopTest = ServicesTest;

std::string Log() {
  ScriptValue* v = FindVariableByName("@log");
  return v && v->type == VT_STRING ? v->str->text : "";
}

// Appends the text to @log.
std::string Append(const char* text) {
  return std::string("  PUSH_VAR @log:string\n  PUSH_STRING \"") + text +
         "\"\n  ADD_STRING\n  ASSIGN_STRING_POP @log:string\n";
}

const char* kForever = "forever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n";

TEST_F(ServicesLoopTest, TurnsRunNewestFirstAndNewThreadsInTheNextPass) {
  Start("order", std::string(".entry\n  PUSH_INT 0xA\n  CALL_BUILTIN_DISCARD thread_begin 1\n"
                             "  PUSH_INT 0xB\n  CALL_BUILTIN_DISCARD thread_begin 1\n") +
                     "tick:\n" + Append("0") + "  PUSH_INT 0\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP tick\n" +
                     ".function {0000000A}\nta:\n" + Append("a") + "  PUSH_INT 0\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP ta\n" +
                     ".function {0000000B}\ntb:\n" + Append("b") + "  PUSH_INT 0\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP tb\n");
  Pass();
  EXPECT_EQ(Log(), "0");
  Pass();
  Pass();
  // Each pass: b (newest), a, then thread 0; the two threads made in the first pass
  // first ran in the second.
  EXPECT_EQ(Log(), "0ba0ba0");
}

TEST_F(ServicesLoopTest, StopPassRunsResumeCodeThenRestartsThenFrees) {
  Start("stop", std::string(R"(
.entry
  PUSH_INT 0xC
  CALL_BUILTIN thread_begin 1
  ASSIGN_INT_POP @t:int
  PUSH_INT 3
  CALL_BUILTIN_DISCARD wait 1
  PUSH_VAR @t:int
  CALL_BUILTIN_DISCARD thread_end 1
)") + kForever + R"(
.function {0000000C}
  PUSH_INT 0xD
  CALL_BUILTIN_DISCARD thread_set_restart 1
  SET_RESUME_JUMP resume
  CALL_DISCARD inner 0
  RETURN
resume:
)" + Append("resume") + R"(
  RETURN
.function inner
)" + Append("inner") + R"(
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  RETURN
.function {0000000D}
)" + Append("restart") + R"(
  PUSH_VAR _argc:int/-1
  ASSIGN_INT_POP @restartArgc:int
  RETURN
)");
  for (int n = 0; n < 10; ++n) Pass();
  // Stopped in its inner wait: the inner frame returned at once, frame 0 took its resume
  // code, finished, restarted at the restart function with no arguments, and was freed
  // after that returned.
  EXPECT_EQ(Log(), "innerresumerestart");
  EXPECT_EQ(Global("@restartArgc"), 0);
  EXPECT_EQ(FindThreadById(Global("@t")), nullptr);
  EXPECT_EQ(GetThreadCount(), 1);
}

TEST_F(ServicesLoopTest, KeyPassTakesOnlyForwardJumps) {
  Start("keys", std::string(R"(
.entry
  JUMP setup
back:
)") + Append("back") + R"(
  JUMP wait
setup:
  SET_CANCEL_JUMP back
  SET_DECIDE_JUMP ahead
wait:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP wait
ahead:
)" + Append("ahead") + kForever);
  Pass();
  input_.Press(LKEY_CANCEL);  // its jump lies behind the frame's pc
  Pass();
  EXPECT_EQ(Log(), "");
  EXPECT_NE(FindThreadById(0)->cancelKey, 0);
  input_.Press(LKEY_DECIDE);
  Pass();
  ScriptThread* t = FindThreadById(0);
  EXPECT_EQ(t->frames[0].decideJump, 0u);  // taken: every key jump cleared
  EXPECT_EQ(t->frames[0].cancelJump, 0u);
  EXPECT_EQ(t->frames[0].waitUntil, 0);
  EXPECT_EQ(t->decideKey, 0);  // the current frame's flags are cleared too
  Pass();
  EXPECT_EQ(Log(), "ahead");
  // Skipping takes decide jumps without a press.
  Start("skipjump", std::string(".entry\n  SET_DECIDE_JUMP ahead\nwait:\n  PUSH_INT -1\n"
                                "  CALL_BUILTIN_DISCARD wait 1\n  JUMP wait\nahead:\n") +
                        Append("skipped") + kForever);
  SetStringVariable("@log", "");
  Pass();
  gSkipAll = 1;
  Pass();
  Pass();
  EXPECT_EQ(Log(), "skipped");
}

TEST_F(ServicesLoopTest, IdleSleepOnlyWhileEveryFrameWaits) {
  struct Case {
    const char* what;
    int32_t mainMs;   // thread 0's wait
    int32_t otherMs;  // a second thread's wait; -100: the thread is runnable
    int32_t idle;
  } cases[] = {
      {"both wait with deadlines", 10, 20, 1},
      {"one waits without deadline", -1, 20, 1},
      {"both without deadline", -1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start("idle", std::string(".entry\n  PUSH_INT ") + std::to_string(c.otherMs) +
                      "\n  PUSH_INT 0xE\n  CALL_BUILTIN_DISCARD thread_begin 2\n  PUSH_INT " + std::to_string(c.mainMs) +
                      "\n  CALL_BUILTIN_DISCARD wait 1\n" + kForever +
                      ".function {0000000E}\n  PUSH_VAR _ms:int/-2\n  CALL_BUILTIN_DISCARD wait 1\n"
                      "again:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP again\n");
    Pass(0);
    EXPECT_EQ(GetIdleTime(), 0);  // the new thread has not run: its frame does not wait
    Pass(0);
    EXPECT_EQ(GetIdleTime(), c.idle);
    FreeAllScriptThreads();
  }
  // A runnable thread (waitUntil 0 in its current frame) never lets the loop sleep.
  EnsureScriptState();
  EXPECT_EQ(GetIdleTime(), 0);
  // Skipping never sleeps either.
  Start("idle2", std::string(".entry\n  PUSH_INT 100\n  CALL_BUILTIN_DISCARD wait 1\n") + kForever);
  Pass(0);
  EXPECT_EQ(GetIdleTime(), 1);
  gSkipAll = 1;
  EXPECT_EQ(GetIdleTime(), 0);
}

TEST_F(ServicesLoopTest, WholeProgramAcrossObjectsEndsWithRestart) {
  Install("lib", std::string(".entry\n  PUSH_INT 0\n  RETURN\n"
                             ".function twice\n  PUSH_VAR _x:int/-2\n  PUSH_INT 2\n  MUL_INT\n  RETURN\n"));
  Start("first", std::string(R"(
.entry
  PUSH_STRING "lib"
  CALL_BUILTIN_DISCARD load_library 1
  PUSH_INT 21
  CALL twice 1
  ASSIGN_INT_POP @doubled:int
  PUSH_INT 50
  CALL_BUILTIN_DISCARD wait 1
  RETURN
)"));
  uint32_t slept = 0;
  static uint32_t* sleptPtr;
  sleptPtr = &slept;
  GetVmHooks().sleepMs = [](uint32_t ms) {
    *sleptPtr += ms;
    plat::GetClock().SleepMs(ms);
  };
  errors_.clear();
  int32_t r = RunScriptVM();
  EXPECT_EQ(r, VM_RESTART);
  EXPECT_EQ(Global("@doubled"), 42);
  EXPECT_TRUE(errors_.empty());
  // The 50 ms wait was spent asleep, 1 ms at a time.
  EXPECT_GE(slept, 49u);
  EXPECT_LE(slept, 51u);
}

}  // namespace
