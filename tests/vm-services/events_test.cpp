// Script events: registration, raising in owner threads and in one thread, the order
// of handlers, argument references, stack effects, residence and the lock.
#include "foundation/hash.h"
#include "services_fixture.h"

namespace {

using EventsTest = ServicesTest;

// Handlers append their tag and their first argument's text to @log; h3 also checks
// its argument count.
const char* kHandlers = R"(
.function {000000A1}
  PUSH_VAR @log:string
  PUSH_STRING "A"
  ADD_STRING
  PUSH_VAR _a:string/-2
  ADD_STRING
  ASSIGN_STRING_POP @log:string
  RETURN
.function {000000B2}
  PUSH_VAR @log:string
  PUSH_STRING "B"
  ADD_STRING
  PUSH_VAR _a:string/-2
  ADD_STRING
  ASSIGN_STRING_POP @log:string
  RETURN
.function {000000C3}
  PUSH_VAR @log:string
  PUSH_STRING "C"
  ADD_STRING
  PUSH_VAR _a:string/-2
  ADD_STRING
  ASSIGN_STRING_POP @log:string
  RETURN
)";

std::string Log() {
  ScriptValue* v = FindVariableByName("@log");
  return v && v->type == VT_STRING ? v->str->text : "";
}

std::string Forever(const std::string& label = "forever") {
  return label + ":\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP " + label + "\n";
}

TEST_F(EventsTest, HandlersOfOneThreadRunTailToHeadAndFirstAddedLast) {
  Start("ev", std::string(".entry\n") + R"(
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 0x000000B2
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 0x000000C3
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add_first 2
  PUSH_STRING "x"
  PUSH_STRING "ping"
  CALL_BUILTIN do_event 2
  ASSIGN_INT_POP @r:int
  PUSH_VAR @log:string
  PUSH_STRING "|"
  ADD_STRING
  ASSIGN_STRING_POP @log:string
  PUSH_STRING "y"
  PUSH_STRING "ping"
  PUSH_INT -1
  CALL_BUILTIN_DISCARD do_event_single 3
)" + Forever() + kHandlers);
  int64_t strings = LiveScriptStrings();
  Pass();
  // The owner is the current thread: the handlers run at once, the one pushed last
  // first; the raise's own result is 0.
  EXPECT_EQ(Log(), "BxAxCx|CyAyBy");
  EXPECT_EQ(Global("@r"), 0);
  EXPECT_EQ(FindThreadById(0)->depth, 0);
  EXPECT_EQ(LiveScriptStrings(), strings + 1);  // only @log is left; every argument copy was released
  EXPECT_EQ(CountEventHandlers(), 3);
}

TEST_F(EventsTest, RaiseKeepsOrDropsExactlyOneResult) {
  struct Case {
    const char* call;
    int32_t height;  // the caller's stack height after the raise, above slot 0
  } cases[] = {
      {"CALL_BUILTIN do_event 3", 1},
      {"CALL_BUILTIN_DISCARD do_event 3", 0},
      {"CALL_BUILTIN do_event_single 4", 1},
      {"CALL_BUILTIN_DISCARD do_event_single 4", 0},
      {"CALL_BUILTIN do_event 1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    bool single = std::string(c.call).find("single") != std::string::npos;
    bool noArgs = std::string(c.call).find(" 1") != std::string::npos;
    std::string src = ".entry\n";
    if (!noArgs) src += "  PUSH_INT 2\n  PUSH_STRING \"one\"\n";
    src += "  PUSH_STRING \"nobody\"\n";
    if (single) src += "  PUSH_INT -1\n";
    src += std::string("  ") + c.call + "\n" + Forever();
    int64_t strings = LiveScriptStrings();
    Start("ev", src);
    Pass();
    ScriptThread* t = FindThreadById(0);
    EXPECT_EQ(t->frames[0].sp - 1, c.height + 1);  // + the pending wait's argument
    if (c.height) {
      EXPECT_EQ(t->stack[1].type, VT_INT);
      EXPECT_EQ(t->stack[1].i, 0);
    }
    EXPECT_EQ(LiveScriptStrings(), strings);
  }
}

TEST_F(EventsTest, RaisingPushesFramesOntoTheOwnersThreads) {
  // Thread 0 registers A; a second thread registers B and waits; thread 0 then raises.
  Start("ev", std::string(".entry\n") + R"(
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 0x000000D4
  CALL_BUILTIN thread_begin 1
  ASSIGN_INT_POP @other:int
  PUSH_INT 5
  CALL_BUILTIN_DISCARD wait 1
  PUSH_STRING "z"
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD do_event 2
  PUSH_INT 1
  ASSIGN_INT_POP @raised:int
)" + Forever() + R"(
.function {000000D4}
  PUSH_INT 0x000000B2
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  PUSH_INT 1
  ASSIGN_INT_POP @waitDone:int
)" + Forever("forever2") + kHandlers);
  for (int n = 0; n < 10 && !HasGlobal("@raised"); ++n) Pass();
  ASSERT_TRUE(HasGlobal("@raised"));
  EXPECT_EQ(Log(), "Az");  // thread 0's handler ran at once
  ScriptThread* other = FindThreadById(Global("@other"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->depth, 1);  // B waits as a frame on top of the waiting thread
  EXPECT_EQ(other->frames[0].discardResult, 1);
  Pass();
  EXPECT_EQ(Log(), "AzBz");
  EXPECT_EQ(other->depth, 0);
  EXPECT_FALSE(HasGlobal("@waitDone"));  // the interrupted wait goes on
  EXPECT_NE(other->frames[0].waitUntil, 0);
  // Raised in one thread, every handler runs there, whoever registered it, head first.
  ScriptThread* main = FindThreadById(0);
  SelectScriptThread(main);
  int32_t height = main->frames[0].sp;
  PushString("w");
  RaiseEventInThread(Crc32String("ping"), 0, 1, 0);
  EXPECT_EQ(main->depth, 2);
  EXPECT_EQ(main->frames[0].sp, height);
  EXPECT_EQ(other->depth, 0);
  Pass();
  EXPECT_EQ(Log(), "AzBzAwBw");
  EXPECT_EQ(main->depth, 0);
}

TEST_F(EventsTest, ReleasesResidenceLockAndGoneOwners) {
  Install("evh", std::string(".entry\n") + Forever() + kHandlers);
  EnsureScriptState();
  ScriptObject* o = FindObjectByName("evh");
  CodeAddr a = o->base + o->functions[0].codeOffset;
  CodeAddr b = o->base + o->functions[1].codeOffset;
  uint32_t ping = 0x1111;
  ScriptThread* helper = NewScriptThread(-1);
  SelectScriptThread(helper);
  AddEventHandler(ping, a, false);
  AddEventHandler(ping, b, false);
  SelectScriptThread(FindThreadById(0));
  AddEventHandler(ping, b, false);
  MakeEventsResident();  // these three survive resets
  AddEventHandler(ping, a, false);
  AddEventHandler(0x2222, a, false);
  EXPECT_EQ(CountEventHandlers(), 5);

  // The lock keeps everything, also the handlers of a freed thread.
  SetEventLock(true);
  ReleaseEvents();
  ReleaseThreadEvents(0);
  EXPECT_EQ(CountEventHandlers(), 5);
  SetEventLock(false);

  // A thread reset frees its own non-resident handlers only.
  ResetScriptThread(FindThreadById(0));
  EXPECT_EQ(CountEventHandlers(), 3);
  AddEventHandler(0x2222, a, false);

  // A raise frees the non-resident handlers whose owner is gone; resident ones stay.
  ScriptThread* gone = NewScriptThread(-1);
  SelectScriptThread(gone);
  AddEventHandler(ping, a, false);
  SelectScriptThread(FindThreadById(0));
  FreeScriptThread(helper);  // resident handlers of the helper stay
  gone->state = THREAD_DEAD;
  int32_t goneId = gone->id;
  (void)goneId;
  // Free without the reset hook freeing: take it out under the lock.
  SetEventLock(true);
  FreeScriptThread(gone);
  SetEventLock(false);
  EXPECT_EQ(CountEventHandlers(), 5);
  RaiseEvent(ping, 0, 0);
  EXPECT_EQ(CountEventHandlers(), 4);  // gone's handler went, helper's resident ones stayed
  EXPECT_EQ(FindThreadById(0)->depth, 1);  // thread 0's resident handler was started
  ResetScriptThread(FindThreadById(0));

  ReleaseEvents();  // a reset of the script state: only resident handlers are left
  EXPECT_EQ(CountEventHandlers(), 3);
  ReleaseEventAll();
  EXPECT_EQ(CountEventHandlers(), 0);
}

TEST_F(EventsTest, EventReleaseNamesHandlersOfTheCurrentThread) {
  Start("evr", std::string(".entry\n") + R"(
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 0x000000B2
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_release 2
  PUSH_STRING "q"
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD do_event 2
)" + Forever() + kHandlers);
  Pass();
  EXPECT_EQ(Log(), "Bq");
  EXPECT_EQ(CountEventHandlers(), 1);
  // A resident handler is not released by name.
  MakeEventsResident();
  Start("evr2", std::string(".entry\n") + R"(
  PUSH_INT 0x000000B2
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_release 2
)" + Forever() + kHandlers);
  Pass();
  EXPECT_EQ(CountEventHandlers(), 1);
}

TEST_F(EventsTest, RaiseInAnUnknownThreadStartsNothing) {
  Start("evu", std::string(".entry\n") + R"(
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_STRING "u"
  PUSH_STRING "ping"
  PUSH_INT 424242
  CALL_BUILTIN_DISCARD do_event_single 3
)" + Forever() + kHandlers);
  Pass();
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(CountEventHandlers(), 1);
}

// A built-in that raises "ping" for the current thread's handler and then waits one pass
// (first call) or finishes with 7 at once.
int gRaiseCalls = 0;
bool gRaiseWaits = false;
int32_t RaiseThenWait(int32_t) {
  if (++gRaiseCalls == 1) {
    PushString("w");
    RaiseEvent(Crc32String("ping"), 1, 0);
    if (gRaiseWaits) return BUILTIN_RETRY;
  }
  PushInt(7);
  return BUILTIN_DONE;
}
const BuiltinEntry kRaiseTable[] = {{0x7E570001u, "raise_then_wait", RaiseThenWait, nullptr}};

// The handler runs once; the call still ends with its own result, below which the
// caller's stack is intact.
class RaiseInsideBuiltinTest : public EventsTest {
 protected:
  void Check(bool waits) {
  static const bool registered = RegisterBuiltinTable(kRaiseTable, 1);
  (void)registered;
  gRaiseCalls = 0;
  gRaiseWaits = waits;
  Start("ev", std::string(".entry\n") + R"(
  PUSH_INT 0x000000A1
  PUSH_STRING "ping"
  CALL_BUILTIN_DISCARD event_add 2
  PUSH_INT 5
  CALL_BUILTIN {7E570001} 0
  ASSIGN_INT_POP @r:int
  ASSIGN_INT_POP @below:int
)" + Forever() + kHandlers);
  Run(10);
  EXPECT_EQ(Log(), "Aw");
  EXPECT_EQ(Global("@r"), 7);
  EXPECT_EQ(Global("@below"), 5);
  EXPECT_EQ(gRaiseCalls, waits ? 2 : 1);
  EXPECT_EQ(FindThreadById(0)->depth, 0);
  }
};

TEST_F(RaiseInsideBuiltinTest, HandlerRunsBeforeAWaitingCallRepeats) { Check(true); }
TEST_F(RaiseInsideBuiltinTest, HandlerRunsAfterTheCallsResult) { Check(false); }

}  // namespace
