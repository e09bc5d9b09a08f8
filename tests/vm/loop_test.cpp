// The main loop's pass: frame decisions while skipping, fast-forward passes, and
// threads made during a pass.
#include "vm_fixture.h"

#include "platform/clock.h"

namespace {

using LoopTest = VmTest;

int gDrawn = 0;
// Frame counter values at which the sprite hook ran. Being global, it must be cleared before each
// series of passes.
std::vector<int32_t> gDrawnAt;
int gSkipping = 0;

TEST_F(LoopTest, SkippingDrawsEveryNthDueFrame) {
  VmHooks hooks;
  hooks.isFrameDue = [](int) { return 1; };
  hooks.updateSprites = [] { gDrawnAt.push_back(gFrameCounter); };
  hooks.shouldSkip = [] { return gSkipping; };
  SetVmHooks(hooks);
  gDrawnAt.clear();
  gFrameCounter = 0;
  // With 3, a due frame is drawn when the counter is a multiple of 3, so the seven passes below
  // draw at 0, 3 and 6.
  gAggSkip = 3;  // AGGSKIP 2
  gSkipping = 1;
  vlasm::AssembleAndInstall("start", Main("PUSH_INT 1000\n CALL_BUILTIN_DISCARD t_wait 1"));
  StartScriptObject("start");
  for (int k = 0; k < 7; ++k) RunScriptPass();
  EXPECT_EQ(gDrawnAt, (std::vector<int32_t>{0, 3, 6}));
  // The counter moves on for undrawn frames too.
  EXPECT_EQ(gFrameCounter, 7);
  // Not skipping: every due frame is drawn.
  gSkipping = 0;
  gDrawnAt.clear();
  RunScriptPass();
  RunScriptPass();
  EXPECT_EQ(gDrawnAt.size(), 2u);
  gAggSkip = -1;
}

TEST_F(LoopTest, FastForwardFreezesTheClockUntilItFallsBehind) {
  plat::FakeClock clock(5000);
  plat::SetClock(&clock);
  vlasm::AssembleAndInstall("start", Main("PUSH_INT 1000\n CALL_BUILTIN_DISCARD t_wait 1"));
  StartScriptObject("start");
  RunScriptPass();
  EXPECT_EQ(gScriptTime, 5000);
  gFastForward = true;
  // 400 ms behind is still within what fast-forward tolerates, so script time stays at 5000.
  clock.Advance(400);
  RunScriptPass();
  EXPECT_EQ(gScriptTime, 5000);  // frozen
  EXPECT_TRUE(gFastForward);
  clock.Advance(200);  // 600 ms behind: fast-forward ends, the clock moves next pass
  RunScriptPass();
  EXPECT_FALSE(gFastForward);
  RunScriptPass();
  EXPECT_EQ(gScriptTime, 5600);
  // The fake clock is a local, so it must be detached before it goes out of scope.
  plat::SetClock(nullptr);
}

int32_t gSpawnedRuns = 0;
int32_t Spawn(int32_t) {
  ScriptThread* t = NewScriptThread(-1);
  // The new thread is aimed at $child by hand, through its first frame's pc.
  t->frames[0].pc = FindFunction(vlasm::FunctionNameHash("$child"));
  PushInt(t->id);
  return BUILTIN_DONE;
}
int32_t ChildRan(int32_t) {
  ++gSpawnedRuns;
  PushInt(0);
  return BUILTIN_DONE;
}
const BuiltinEntry kSpawn[] = {{0x7E570030, "t_spawn", Spawn, nullptr}, {0x7E570031, "t_child_ran", ChildRan, nullptr}};

TEST_F(LoopTest, AThreadMadeDuringAPassFirstRunsInTheNext) {
  RegisterBuiltinTable(kSpawn, 2);
  gSpawnedRuns = 0;
  // $main waits after spawning so that it is still alive when the threads are counted.
  vlasm::AssembleAndInstall("start", R"(
.function $main
.entry $main
  CALL_BUILTIN_DISCARD t_spawn 0
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD t_wait 1
  RETURN
.function $child
  CALL_BUILTIN_DISCARD t_child_ran 0
  RETURN
)");
  StartScriptObject("start");
  RunScriptPass();
  // The child already counts as a thread although none of its code has run.
  EXPECT_EQ(GetThreadCount(), 2);
  EXPECT_EQ(gSpawnedRuns, 0);
  RunScriptPass();
  EXPECT_EQ(gSpawnedRuns, 1);
}

TEST_F(LoopTest, RequestsAndReturnToTitleEndTheLoop) {
  vlasm::AssembleAndInstall("start", Main("PUSH_INT 1000\n CALL_BUILTIN_DISCARD t_wait 1"));
  StartScriptObject("start");
  VmHooks hooks;
  hooks.dispatchSystemRequest = [] { return 1; };
  SetVmHooks(hooks);
  // The script is still waiting, so the nonzero request result is what ends the loop.
  EXPECT_EQ(RunScriptVM(), VM_LOAD);
  // Removed so that the next result can come only from the return-to-title flag.
  hooks.dispatchSystemRequest = nullptr;
  hooks.getSpriteFreezeCount = [] { return 0; };
  SetVmHooks(hooks);
  gReturnToTitle = true;
  EXPECT_EQ(RunScriptPass(), VM_RESTART);
  gReturnToTitle = false;
}

}  // namespace
