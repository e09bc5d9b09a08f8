// Threads: ids and their wrap, frames and the depth limit, the stop state machine,
// parent links and liveness.
#include "vm_fixture.h"

#include "platform/clock.h"

namespace {

using ThreadsTest = VmTest;

// Highest depth RecordDepth has seen. It only rises, so a test must zero it before a run.
int32_t gMaxDepth = 0;
// Runs inside the frame of the script function that calls it, so it sees that frame's depth. It
// still pushes a result, which the discarding call form drops.
int32_t RecordDepth(int32_t) {
  if (gCurrentThread->depth > gMaxDepth) gMaxDepth = gCurrentThread->depth;
  PushInt(0);
  return BUILTIN_DONE;
}
const BuiltinEntry kDepthBuiltin[] = {{0x7E570020, "t_depth", RecordDepth, nullptr}};

// $r recurses until @n reaches the limit.
std::string Recursion(int limit) {
  // The pre-increment makes @n the number of entries into $r. $main sits at depth 0, so with limit
  // 255 the call at depth 255 sees 255 < 255 fail and returns.
  return ".function $main\n.entry $main\n CALL_DISCARD $r 0\n RETURN\n.function $r\n"
         " CALL_BUILTIN_DISCARD t_depth 0\n PUSH_VAR @n:int pre++\n PUSH_INT " +
         std::to_string(limit) + "\n LT_INT\n JUMP_IF_FALSE done\n CALL_DISCARD $r 0\ndone:\n RETURN\n";
}

TEST_F(ThreadsTest, DepthLimitIs256Frames) {
  RegisterBuiltinTable(kDepthBuiltin, 1);
  gMaxDepth = 0;
  Run(Recursion(255));
  EXPECT_EQ(gMaxDepth, 255);
  // The death test runs its block in a child process. The first run leaves @n at 255; carried
  // over, it would become 256, fail 256 < 256 and end the recursion at depth 1, so this run needs
  // cleared variables.
  EXPECT_EXIT(
      {
        Fresh();
        Run(Recursion(256));
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ThreadsTest, DepthOverflowShowsTheBox) {
  // Pushes frames directly, without a script. Headless message boxes must go to stderr here,
  // because that is the stream EXPECT_EXIT matches the text against.
  EXPECT_EXIT(
      {
        plat::HeadlessMessageBoxes().writeToStderr = true;
        ScriptThread* t = gCurrentThread;
        for (int k = 0; k < 300; ++k) PushFrame(t);
      },
      ::testing::ExitedWithCode(255), "スタックオーバーフロー : ネストが深すぎます");
}

TEST_F(ThreadsTest, AutomaticIdsSkipZeroAndMinusOneAndWrap) {
  // A fixed seed keeps the starting id the same from run to run.
  EngineSrand(12345);
  gNextThreadId = 0;
  ScriptThread* first = NewScriptThread(-1);
  EXPECT_NE(first->id, 0);
  // Passing -1 asks for an automatic id. From a zero counter the first one is 1 or a non-zero
  // multiple of 65536, and the next is one higher.
  EXPECT_TRUE(first->id == 1 || first->id % 65536 == 0) << first->id;
  EXPECT_EQ(NewScriptThread(-1)->id, first->id + 1);

  NewScriptThread(1);  // id 1 is taken
  // Near the top of the range the ids go -4, -3, 2. Giving out -3 sets the wrap flag, and the
  // search then restarts at the low end and passes over ids in use.
  gNextThreadId = -4;
  EXPECT_EQ(NewScriptThread(-1)->id, -4);
  EXPECT_FALSE(gThreadIdWrapped);
  EXPECT_EQ(NewScriptThread(-1)->id, -3);
  EXPECT_TRUE(gThreadIdWrapped);
  EXPECT_EQ(NewScriptThread(-1)->id, 2);  // 1 is in use
  EXPECT_EQ(FindThreadById(-3)->id, -3);
  EXPECT_EQ(FindThreadById(12345678), nullptr);
}

TEST_F(ThreadsTest, FreeingAnotherThreadLeavesTheCurrentFrame) {
  ScriptThread* other = NewScriptThread(-1);
  CallFrame* before = gCurrentFrame;
  FreeScriptThread(other);
  EXPECT_EQ(gCurrentFrame, before);
  EXPECT_EQ(GetThreadCount(), 1);
}

// A reset unwinds the frames and drops the stack contents, but the thread's % table stays. Height
// 1 is the empty stack, since slot 0 stays occupied.
TEST_F(ThreadsTest, ResetKeepsThreadVariables) {
  SetIntVariable("%keep", 9);
  PushString("dropped");
  PushFrame(gCurrentThread);
  ResetScriptThread(gCurrentThread);
  EXPECT_EQ(gCurrentThread->depth, 0);
  EXPECT_EQ(gCurrentFrame, &gCurrentThread->frames[0]);
  EXPECT_EQ(GetStackHeight(), 1);
  EXPECT_EQ(FindVariableByName("%keep")->i, 9);
}

TEST_F(ThreadsTest, StopReachesChildrenOneGenerationPerPass) {
  ScriptThread* parent = NewScriptThread(-1);
  ScriptThread* child = NewScriptThread(-1);
  // Links hold the parent's serial, not a pointer, so they can outlive the parent without
  // dangling.
  child->parentSerial = parent->serial;
  ScriptThread* grandchild = NewScriptThread(-1);
  grandchild->parentSerial = child->serial;
  EXPECT_EQ(PropagateThreadStop(), 0);
  parent->state = THREAD_STOPPING;
  EXPECT_EQ(PropagateThreadStop(), 1);
  EXPECT_EQ(child->state, THREAD_STOPPING);
  // The stop also cuts the child's link to its parent. The grandchild still runs at this point and
  // needs another pass to see that the child is stopping.
  EXPECT_EQ(child->parentSerial, 0u);
  EXPECT_EQ(grandchild->state, THREAD_RUNNING);
  PropagateThreadStop();
  EXPECT_EQ(grandchild->state, THREAD_STOPPING);
}

TEST_F(ThreadsTest, AFreedParentCountsAsStoppedAndIsNeverReached) {
  ScriptThread* parent = NewScriptThread(-1);
  ScriptThread* child = NewScriptThread(-1);
  child->parentSerial = parent->serial;
  // The child keeps a non-zero serial that no longer matches a thread. That counts as a stopped
  // parent, so the child does not run on as an orphan.
  FreeScriptThread(parent);
  EXPECT_EQ(GetParentThread(child), nullptr);
  EXPECT_EQ(PropagateThreadStop(), 1);
  EXPECT_EQ(child->state, THREAD_STOPPING);
}

TEST_F(ThreadsTest, LivenessChecksTheSerialNotJustTheAddress) {
  ScriptThread* t = NewScriptThread(-1);
  // Copied now because t must not be read once the thread is freed.
  uint64_t serial = t->serial;
  EXPECT_EQ(IsThreadAlive(t, serial), t);
  // The same address holding a newer thread is not the thread that was snapshotted.
  EXPECT_EQ(IsThreadAlive(t, serial + 1000), nullptr);
  FreeScriptThread(t);
  EXPECT_EQ(IsThreadAlive(t, serial), nullptr);
  // A thread made after the free takes over the freed place; the old serial stays dead.
  ScriptThread* u = NewScriptThread(-1);
  // u may sit at the very address t had, so the serial is what tells the two apart.
  EXPECT_NE(u->serial, serial);
  EXPECT_EQ(IsThreadAlive(u, u->serial), u);
  EXPECT_EQ(IsThreadAlive(u, serial), nullptr);
  EXPECT_EQ(FindThreadBySerial(serial), nullptr);
  EXPECT_EQ(FindThreadBySerial(u->serial), u);
  FreeScriptThread(u);
}

TEST_F(ThreadsTest, NoThreadEndsThePassWithRestart) {
  FreeAllScriptThreads();
  EXPECT_EQ(RunScriptPass(), VM_RESTART);
}

// Thread 0 returning stops every other thread; a thread with resume code runs it.
TEST_F(ThreadsTest, StoppingTheMainThreadStopsAllAndRunsResumeCode) {
  std::string error;
  ScriptObject* o = vlasm::AssembleAndInstall("start", R"(
.function $main
.entry $main
  PUSH_INT 2
  CALL_BUILTIN_DISCARD t_wait 1
  RETURN
.function $worker
  SET_RESUME_JUMP stopped
  PUSH_INT 1000000
  CALL_BUILTIN_DISCARD t_wait 1
  RETURN
stopped:
  PUSH_INT 1
  ASSIGN_INT_POP @resumed:int
  RETURN
)", &error);
  ASSERT_NE(o, nullptr) << error;
  StartScriptObject("start");
  // Created after the start object's thread, so $main stays the main thread. Setting the base
  // frame's pc makes the worker begin in $worker without a call.
  ScriptThread* worker = NewScriptThread(-1);
  worker->frames[0].pc = FindFunctionQuiet(vlasm::FunctionNameHash("$worker"), o);
  // The worker's own wait is far longer than $main's, so @resumed can be set only through the
  // stopped label, once $main's return has stopped the worker.
  HeadlessRunResult r = RunThreadsHeadless(100);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.state, VM_RESTART);
  EXPECT_EQ(Global("@resumed"), "int 1");
}

TEST_F(ThreadsTest, FinishedThreadWithRestartAddressRunsAgainThenDies) {
  std::string error;
  ScriptObject* o = vlasm::AssembleAndInstall("start", R"(
.function $main
.entry $main
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD t_wait 1
  RETURN
.function $once
  PUSH_VAR @runs:int pre++
  POP
  PUSH_VAR _argc:int/-1
  ASSIGN_INT_POP @argc:int
  RETURN
)", &error);
  ASSERT_NE(o, nullptr) << error;
  StartScriptObject("start");
  ScriptThread* t = NewScriptThread(-1);
  CodeAddr once = FindFunctionQuiet(vlasm::FunctionNameHash("$once"), o);
  t->frames[0].pc = once;
  // The restart address serves once: a second use would push @runs past 2. $main waits meanwhile
  // because its return would stop this thread too. @argc ends as 0 since no caller passed
  // arguments.
  t->restartPc = once;
  uint64_t serial = t->serial;
  RunThreadsHeadless(10);
  EXPECT_EQ(Global("@runs"), "int 2");  // first run, then the restart
  EXPECT_EQ(Global("@argc"), "int 0");
  EXPECT_EQ(IsThreadAlive(t, serial), nullptr);
}

TEST_F(ThreadsTest, IdleTimeFollowsTheWaitWords) {
  plat::FakeClock clock(1000);
  plat::SetClock(&clock);
  ScriptThread* t = gCurrentThread;
  // With the clock at 1000, -1 and 1010 both count as waiting and 999 as expired. The result is 1
  // whenever sleeping is allowed, not the 10 that remain until 1010.
  t->frames[0].waitUntil = -1;
  EXPECT_EQ(GetIdleTime(), 1);
  t->frames[0].waitUntil = 1010;
  EXPECT_EQ(GetIdleTime(), 1);
  t->frames[0].waitUntil = 999;
  EXPECT_EQ(GetIdleTime(), 0);
  NewScriptThread(-1);  // a runnable thread: no sleep
  t->frames[0].waitUntil = 1010;
  EXPECT_EQ(GetIdleTime(), 0);
  // The fake clock is a local, so the global pointer to it has to be cleared before it goes out of
  // scope.
  plat::SetClock(nullptr);
}

}  // namespace
