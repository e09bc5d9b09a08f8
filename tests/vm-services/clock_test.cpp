// The script clock with its speed factor, and the waiting built-ins on a fake clock.
#include "foundation/env.h"
#include "services_fixture.h"

namespace {

using ScriptClockTest = ServicesTest;

// A program whose thread 0 runs `body` and then stores the script time in @end.
std::string Timed(const std::string& body) {
  return ".entry\n" + body + "\nforever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n";
}

int32_t FrameWait() { return FindThreadById(0)->frames[0].waitUntil; }

TEST_F(ScriptClockTest, SpeedFactorScalesFromTheMomentItIsSet) {
  clock_.Set(50000);
  gScriptTime = ComputeScriptTime();
  EXPECT_EQ(gScriptTime, 50000);
  SetClockSpeed(2.0);
  clock_.Advance(500);
  EXPECT_EQ(ComputeScriptTime(), 51000);
  SetClockSpeed(0.5);  // a new scaled interval from timer + offset
  clock_.Advance(1000);
  EXPECT_EQ(ComputeScriptTime(), 51000);
  gScriptTime = ComputeScriptTime();
  SetClockSpeed(1.0);  // continues from the sample
  clock_.Advance(10);
  EXPECT_EQ(ComputeScriptTime(), 51010);
  ResetRuntimeState();
  EXPECT_EQ(ComputeScriptTime(), static_cast<int32_t>(clock_.NowMs()));
  // A timer that reads 0 still marks the scaled mode.
  clock_.Set(0);
  SetClockSpeed(3.0);
  EXPECT_EQ(gClockBase, 1u);
}

TEST_F(ScriptClockTest, WaitAtDoubleSpeedEndsAfterHalfTheRealTime) {
  Start("speed", R"(
.entry
  PUSH_FLOAT 2.0
  CALL_BUILTIN_DISCARD set_clock_speed 1
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  PUSH_INT 1
  ASSIGN_INT_POP @done:int
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
)");
  uint32_t start = clock_.NowMs();
  int passes = 0;
  while (!HasGlobal("@done") && passes < 2000) {
    Pass(1);
    ++passes;
  }
  // Started in the first pass, ended in the first pass at or after 500 ms real time.
  EXPECT_EQ(clock_.NowMs() - start, 501u);
}

TEST_F(ScriptClockTest, WaitEndConditions) {
  struct Case {
    const char* what;
    int32_t ms;
    bool forcedSkip;
    int passesToEnd;  // passes run until the wait has ended (-1: not within 50)
  } cases[] = {
      {"wait 0 ends in the next pass", 0, false, 2},
      {"wait 10", 10, false, 11},
      {"forced skip ends it at once in thread 0", 500, true, 2},
      {"-2 ends after one fast-forward pass", -2, false, 2},
      {"no deadline", -1, false, -1},
      {"13 hours ahead counts as passed", 13 * 3600 * 1000, false, 2},
      {"11 hours ahead waits", 11 * 3600 * 1000, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSkipAll = c.forcedSkip;
    Start("w", Timed("  PUSH_INT " + std::to_string(c.ms) +
                     "\n  CALL_BUILTIN wait 1\n  ASSIGN_INT_POP @r:int\n  PUSH_INT 1\n  ASSIGN_INT_POP @done:int"));
    SetIntVariable("@done", 0);
    int n = 1;
    for (; n <= 50; ++n) {
      Pass(1);
      if (Global("@done") == 1) break;
    }
    EXPECT_EQ(n > 50 ? -1 : n, c.passesToEnd);
    if (c.passesToEnd > 0) {
      EXPECT_EQ(Global("@r"), 0);
      EXPECT_FALSE(gFastForward);
    }
    gSkipAll = 0;
    gFastForward = false;
  }
}

TEST_F(ScriptClockTest, WaitZeroWithNoUpdateOnWait0RunsAFastForwardPass) {
  const char env[] = "NOUPDATEONWAIT0 1\n[EOF]\n";
  ReadEnvText(env, sizeof env - 1);
  ResetEnvCaches();
  Start("w0", Timed("  PUSH_INT 0\n  CALL_BUILTIN_DISCARD wait 1\n  PUSH_INT 1\n  ASSIGN_INT_POP @done:int"));
  Pass(0);
  EXPECT_TRUE(gFastForward);
  int32_t frozen = gScriptTime;
  clock_.Advance(30);
  Pass(0);  // the fast-forward pass does not sample the clock
  EXPECT_EQ(gScriptTime, frozen);
  EXPECT_EQ(Global("@done"), 1);
  EXPECT_FALSE(gFastForward);
  FreeEnvList();
  ResetEnvCaches();
}

TEST_F(ScriptClockTest, SkipEndsWaitsOnlyInThreadZero) {
  Start("skipw", R"(
.entry
  PUSH_INT 500
  PUSH_INT 0x3D0B8EBF
  CALL_BUILTIN_DISCARD thread_begin 2
  PUSH_INT 500
  CALL_BUILTIN_DISCARD wait 1
  PUSH_INT 1
  ASSIGN_INT_POP @main:int
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
.function {3D0B8EBF}
  PUSH_VAR _ms:int/-2
  CALL_BUILTIN_DISCARD wait 1
  PUSH_INT 1
  ASSIGN_INT_POP @other:int
  RETURN
)");
  Pass(1);
  Pass(1);  // both waits started
  gSkipAll = 1;
  Pass(1);
  EXPECT_EQ(Global("@main"), 1);
  EXPECT_FALSE(HasGlobal("@other"));
  gSkipAll = 0;
  Run(600);
  EXPECT_EQ(Global("@other"), 1);
}

TEST_F(ScriptClockTest, WaitOfAStoppedThreadEndsWithZero) {
  Start("stopw", R"(
.entry
  PUSH_INT 0x3D0B8EBF
  CALL_BUILTIN thread_begin 1
  ASSIGN_INT_POP @w:int
  PUSH_INT 0x41F35C59
  CALL_BUILTIN_DISCARD thread_begin 1
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
.function {3D0B8EBF}
  PUSH_INT -1
  CALL_BUILTIN wait 1
  ASSIGN_INT_POP @wres:int
  RETURN
.function {41F35C59}
  PUSH_INT 5
  CALL_BUILTIN_DISCARD wait 1
  PUSH_VAR @w:int
  CALL_BUILTIN_DISCARD thread_end 1
  RETURN
)");
  SetIntVariable("@wres", 77);
  Run(20);
  EXPECT_EQ(Global("@wres"), 0);
  EXPECT_EQ(GetThreadCount(), 1);  // both helpers ended, thread 0 waits on
}

TEST_F(ScriptClockTest, TimerSyncKeepsARhythm) {
  struct Case {
    const char* what;
    int32_t late;          // clock minus base at the first call
    int32_t passLateness;  // ms each pass comes after the previous one
    int32_t expectWait;    // ms from the first call to the end
    int32_t expectResult;  // relative to base
  } cases[] = {
      {"on time", 0, 1, 100, 100},
      {"300 ms late ends at the next call", 300, 1, 1, 291},
      {"5000 ms late restarts from the clock", 5000, 1, 100, 5100},
      {"a pass 5 ms late still returns base + span", 0, 15, 105, 100},
      {"a pass 20 ms late returns the clock - 10", 0, 30, 120, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gScriptTime = ComputeScriptTime();
    int32_t base = gScriptTime + 1 - c.late;  // the first call runs in the next pass
    Start("ts", Timed("  PUSH_INT 100\n  PUSH_INT " + std::to_string(base) +
                      "\n  CALL_BUILTIN timer_sync 2\n  ASSIGN_INT_POP @r:int"));
    SetIntVariable("@r", 0);
    clock_.Advance(1);
    Pass(c.passLateness);
    int32_t started = gScriptTime;
    int32_t ended = 0;
    for (int n = 0; n < 200 && Global("@r") == 0; ++n) {
      Pass(c.passLateness);
      ended = gScriptTime;
    }
    EXPECT_EQ(ended - started, c.expectWait);
    EXPECT_EQ(Global("@r") - base, c.expectResult);
  }
}

TEST_F(ScriptClockTest, DeadlinesHoldAcrossTheClockWrap) {
  struct Case {
    uint32_t start;
  } cases[] = {{0x7FFFFF00u}, {0xFFFFFF00u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    clock_.Set(c.start);
    Start("wrap", Timed("  PUSH_INT 1000\n  CALL_BUILTIN_DISCARD wait 1\n  PUSH_INT 1\n  ASSIGN_INT_POP @done:int"));
    SetIntVariable("@done", 0);
    int n = 0;
    while (Global("@done") == 0 && n < 5000) {
      Pass(1);
      ++n;
    }
    EXPECT_EQ(n, 1001);
  }
  EXPECT_TRUE(DeadlinePassed(0x7FFFFFF0, static_cast<int32_t>(0x80000005u)));
  EXPECT_FALSE(DeadlinePassed(static_cast<int32_t>(0x80000005u), 0x7FFFFFF0));
  EXPECT_TRUE(DeadlinePassed(SCRIPT_TIME_WRAP_GUARD + 1, 0));
  EXPECT_FALSE(DeadlinePassed(SCRIPT_TIME_WRAP_GUARD, 0));
}

int gFramesDue = 0;
int gFreeze = 0;

TEST_F(ScriptClockTest, DrawWaitEndsWhenAFrameWasCounted) {
  GetVmHooks().isFrameDue = [](int force) { return gFramesDue || force ? 1 : 0; };
  GetVmHooks().getSpriteFreezeCount = [] { return gFreeze; };
  struct Case {
    const char* what;
    const char* push;
    int argc;
    bool requests;
    int freeze;
  } cases[] = {
      {"no arguments", "", 0, true, 0},
      {"one argument", "  PUSH_INT 1\n", 1, true, 0},
      {"second argument 0", "  PUSH_INT 0\n  PUSH_INT 1\n", 2, true, 0},
      {"second argument 1: no frame", "  PUSH_INT 1\n  PUSH_INT 0\n", 2, false, 0},
      {"sprites frozen", "", 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gFreeze = c.freeze;
    gFramesDue = 0;
    Start("dw", Timed(std::string(c.push) + "  CALL_BUILTIN_DISCARD draw_wait " + std::to_string(c.argc) +
                      "\n  PUSH_INT 1\n  ASSIGN_INT_POP @done:int"));
    SetIntVariable("@done", 0);
    gDrawPending = false;
    int32_t frames = gFrameCounter;
    Pass(1);  // first call
    if (c.freeze) {
      Pass(1);
      EXPECT_EQ(Global("@done"), 1);
      continue;
    }
    // A requested frame is taken at the pass's own frame decision.
    EXPECT_EQ(gFrameCounter - frames, c.requests ? 1 : 0);
    for (int n = 0; n < 5; ++n) Pass(1);
    EXPECT_EQ(Global("@done"), c.requests ? 1 : 0);
    if (!c.requests) {
      gFramesDue = 1;
      for (int n = 0; n < 3; ++n) Pass(1);
      EXPECT_EQ(Global("@done"), 1);
    }
  }
  gFreeze = 0;
}

TEST_F(ScriptClockTest, ClickWaitsAndMasks) {
  Start("click", R"(
.entry
  CALL_BUILTIN wait_click 0
  ASSIGN_INT_POP @m1:int
  CALL_BUILTIN get_click 0
  ASSIGN_INT_POP @g:int
  CALL_BUILTIN wait_key_release 0
  ASSIGN_INT_POP @rel:int
  PUSH_INT 1
  ASSIGN_INT_POP @done:int
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
)");
  input_.Press(33);  // pending before the wait: dropped by its first call
  Pass(1);
  EXPECT_TRUE(input_.presses.empty());
  for (int n = 0; n < 5; ++n) Pass(1);
  EXPECT_FALSE(HasGlobal("@m1"));
  input_.Press(LKEY_CANCEL);  // handed to the thread's cancel flag by the key pass
  Pass(1);
  EXPECT_FALSE(HasGlobal("@m1"));
  input_.Press(34);
  input_.held.insert(LKEY_SKIP);
  Pass(1);
  EXPECT_EQ(Global("@m1"), 2 | 16);
  ScriptThread* t = FindThreadById(0);
  EXPECT_EQ(t->cancelKey, 0);  // cleared by the wait
  EXPECT_EQ(Global("@g"), 0);
  // wait_key_release holds while a key is held.
  EXPECT_FALSE(HasGlobal("@done"));
  Pass(1);
  EXPECT_FALSE(HasGlobal("@done"));
  input_.held.clear();
  Pass(1);
  EXPECT_EQ(Global("@done"), 1);
}

// A text wait (the t code, here a text hook taking its ms) holds the thread; wait_click
// after it starts fresh: its first call drops a stale Page Up press.
TEST_F(ScriptClockTest, TextHoldKeepsTheThreadAndTheClickWaitAfterItStartsFresh) {
  VmHooks hooks = GetVmHooks();
  hooks.textCtrl = [](const char*, int32_t) {
    uint32_t ms = static_cast<uint32_t>(gCurrentFrame->sp > gCurrentFrame->base ? gCurrentThread->stack[gCurrentFrame->sp - 1].i : 0);
    PopValue();
    HoldCurrentFrame(ms);
  };
  SetVmHooks(hooks);
  Start("hold", R"(
.entry
  PUSH_INT 50
  TEXT_CTRL "t"
  PUSH_INT 1
  ASSIGN_INT_POP @after:int
  CALL_BUILTIN wait_click 0
  ASSIGN_INT_POP @m:int
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
)");
  uint32_t start = clock_.NowMs();
  Pass(1);
  EXPECT_FALSE(HasGlobal("@after"));
  uint32_t held = 0;
  for (int n = 0; n < 60 && !HasGlobal("@after"); ++n) {
    held = clock_.NowMs() - start;
    input_.Press(33);
    Pass(1);
  }
  EXPECT_EQ(held, 50u);  // the first pass at the deadline runs on
  for (int n = 0; n < 5; ++n) Pass(1);
  EXPECT_FALSE(HasGlobal("@m"));
  input_.Press(LKEY_DECIDE);
  Pass(1);
  Pass(1);
  EXPECT_EQ(Global("@m"), 1);
  EXPECT_EQ(FindThreadById(0)->decideKey, 0);
}

// While thread 0 skips, a text hold ends at once, as a wait does.
TEST_F(ScriptClockTest, TextHoldEndsAtOnceWhileSkipping) {
  VmHooks hooks = GetVmHooks();
  hooks.textCtrl = [](const char*, int32_t) {
    PopValue();
    HoldCurrentFrame(500);
  };
  SetVmHooks(hooks);
  gSkipAll = 1;
  Start("skiphold", Timed("  PUSH_INT 500\n  TEXT_CTRL \"t\"\n  PUSH_INT 1\n  ASSIGN_INT_POP @after:int"));
  Pass(1);
  Pass(1);
  EXPECT_EQ(Global("@after"), 1);
  gSkipAll = 0;
}

TEST_F(ScriptClockTest, GetClickLeavesTheFlagsSet) {
  Start("getclick", Timed("  CALL_BUILTIN get_click 0\n  ASSIGN_INT_POP @g:int"));
  FindThreadById(0)->decideKey = 7;
  FindThreadById(0)->skipKey = 7;
  input_.Press(147);
  Pass(1);
  EXPECT_EQ(Global("@g"), 1 | 4 | 32);
  EXPECT_EQ(FindThreadById(0)->decideKey, 7);
}

}  // namespace

namespace {

// A discarded wait leaves nothing when it ends; a kept one leaves its 0 once.
TEST_F(ScriptClockTest, FinishedWaitsLeaveTheStackAsTheCallSays) {
  for (const char* form : {"CALL_BUILTIN_DISCARD", "CALL_BUILTIN"}) {
    SCOPED_TRACE(form);
    bool keep = std::string(form) == "CALL_BUILTIN";
    Start("wd", Timed(std::string("  PUSH_INT 3\n  ") + form + " wait 1\n  PUSH_INT 1\n  ASSIGN_INT_POP @done:int"));
    SetIntVariable("@done", 0);
    for (int n = 0; n < 10 && Global("@done") == 0; ++n) Pass(1);
    ASSERT_EQ(Global("@done"), 1);
    ScriptThread* t = FindThreadById(0);
    // slot 0, the kept result, the pending wait's argument
    EXPECT_EQ(t->frames[0].sp, 1 + (keep ? 1 : 0) + 1);
  }
}

}  // namespace
