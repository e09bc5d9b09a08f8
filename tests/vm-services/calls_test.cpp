// Calls and jumps into other objects, thread creation, thread control, restart and
// program end, and the host-facing built-ins.
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/hash.h"
#include "foundation/settings.h"
#include "services_fixture.h"

namespace {

using CallsTest = ServicesTest;

// Runs small script programs through Start and Pass and reads the outcome from globals, thread
// frames, reported errors and the number of live strings. Scripts push arguments last first, with
// the target on top, and the built-in's count includes that target; the called function finds its
// argument count at -1 and its first argument at -2. Most scripts end in this loop, which parks
// the thread in a wait so that its stack can still be inspected after the pass. String counts are
// taken after Start and before the pass, so a difference shows values left alive. The last test
// needs no script and checks folder lookup under a temporary home.
const char* kForever = "forever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n";

// Entry: argc * 100 + the first argument.
const char* kSub = R"(
.entry
  PUSH_VAR _argc:int/-1
  PUSH_INT 100
  MUL_INT
  PUSH_VAR _a:int/-2
  ADD_INT
  RETURN
.function {00000F01}
  PUSH_INT 111
  RETURN
.function fn
  PUSH_INT 222
  RETURN
)";

TEST_F(CallsTest, CallForms) {
  struct Case {
    const char* what;
    const char* code;
    int32_t result;
  } cases[] = {
      {"call with two arguments", "  PUSH_INT 2\n  PUSH_INT 1\n  PUSH_STRING \"sub\"\n  CALL_BUILTIN call 3\n", 201},
      {"load_library", "  PUSH_INT 7\n  PUSH_STRING \"dir\\\\SUB.txt\"\n  CALL_BUILTIN load_library 2\n", 107},
      {"call_sub prefers the named object",
       "  PUSH_INT 0xF01\n  PUSH_STRING \"sub\"\n  CALL_BUILTIN call_sub 2\n", 111},
      {"call_sub_str hashes the name", "  PUSH_STRING \"fn@GLOBAL\"\n  PUSH_STRING \"sub\"\n  CALL_BUILTIN call_sub_str 2\n",
       222},
  };
  // The entry returns argc * 100 + the first argument: call with 3 values leaves two arguments, so
  // 2 * 100 + 1 = 201; load_library with 2 leaves one, so 107. The latter also finds "sub" despite
  // the folder, upper case and extension in the name.
  Install("sub", kSub);
  // A newer object with a function of the same hash.
  Install("newer", ".function {00000F01}\n  PUSH_INT 999\n  RETURN\n");
  // The newer object would give 999 for hash 0xF01, so 111 shows that the object named in the call
  // was searched first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start("caller", std::string(".entry\n  PUSH_STRING \"keep\"\n") + c.code + "  ASSIGN_INT_POP @r:int\n" + kForever);
    int64_t strings = LiveScriptStrings();
    Pass();
    EXPECT_EQ(Global("@r"), c.result);
    ScriptThread* t = FindThreadById(0);
    EXPECT_EQ(t->depth, 0);
    EXPECT_EQ(t->frames[0].sp, 1 + 1 + 1);  // "keep" and the wait's argument: the call left nothing else
    // Only "keep" may be added: the target name and any function name were released with the call.
    EXPECT_EQ(LiveScriptStrings(), strings + 1);
  }
  // The discarding form drops the result.
  Start("caller", std::string(".entry\n  PUSH_INT 5\n  PUSH_STRING \"sub\"\n  CALL_BUILTIN_DISCARD call 2\n") + kForever);
  Pass();
  // Slot 0 and the wait's argument; a result left behind would make it 3.
  EXPECT_EQ(FindThreadById(0)->frames[0].sp, 1 + 1);
}

TEST_F(CallsTest, CallToAnObjectWithoutEntryReportsAndReturnsZero) {
  Install("noentry", ".function {00000F02}\n  PUSH_INT 1\n  RETURN\n");
  for (const char* name : {"call", "load_library"}) {
    SCOPED_TRACE(name);
    errors_.clear();
    Start("caller", std::string(".entry\n  PUSH_STRING \"arg\"\n  PUSH_STRING \"noentry\"\n  CALL_BUILTIN ") + name +
                        " 2\n  ASSIGN_INT_POP @r:int\n  PUSH_INT 1\n  ASSIGN_INT_POP @after:int\n" + kForever);
    // A value the call cannot return here, so the 0 below must have been stored by the script.
    SetIntVariable("@r", -1);
    int64_t strings = LiveScriptStrings();
    Pass();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("[noentry]"), std::string::npos);
    EXPECT_EQ(Global("@r"), 0);
    // The script went on past the failed call within the same pass.
    EXPECT_EQ(Global("@after"), 1);
    EXPECT_EQ(FindThreadById(0)->depth, 0);
    // Neither "arg" nor the object name may outlive the call, even though no function ran to
    // consume them.
    EXPECT_LE(LiveScriptStrings(), strings);
  }
}

TEST_F(CallsTest, ExecReplacesTheCallChain) {
  Install("target", R"(
.entry
  PUSH_VAR _argc:int/-1
  ASSIGN_INT_POP @argc:int
  PUSH_VAR _a:string/-2
  ASSIGN_STRING_POP @first:string
  PUSH_VAR %tv:int
  ASSIGN_INT_POP @tv:int
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
.function {00000F03}
  PUSH_VAR _argc:int/-1
  PUSH_INT 1000
  ADD_INT
  ASSIGN_INT_POP @argc:int
  PUSH_VAR %tv:int
  ASSIGN_INT_POP @tv:int
  JUMP forever
)");
  // Five nested calls, each leaving a string on its stack, then exec or jump_function.
  struct Case {
    // Both forms pass "one" as the first argument and 2 as the second. The target on top is a name
    // for exec and a function hash for jump_function, whose function adds 1000 to argc, giving 2 +
    // 1000 = 1002.
    const char* jump;
    int32_t argc;
  } cases[] = {
      {"  PUSH_INT 2\n  PUSH_STRING \"one\"\n  PUSH_STRING \"target\"\n  CALL_BUILTIN exec 3\n", 2},
      {"  PUSH_INT 2\n  PUSH_STRING \"one\"\n  PUSH_INT 0xF03\n  CALL_BUILTIN_DISCARD jump_function 3\n", 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump);
    // Each level keeps one string on its stack before calling the next, so the jump has five
    // frames with live values to unwind.
    Start("deep", std::string(".entry\n  PUSH_INT 42\n  ASSIGN_INT_POP %tv:int\n  CALL_DISCARD d1 0\n") + kForever +
                      ".function d1\n  PUSH_STRING \"s1\"\n  CALL_DISCARD d2 0\n  RETURN\n"
                      ".function d2\n  PUSH_STRING \"s2\"\n  CALL_DISCARD d3 0\n  RETURN\n"
                      ".function d3\n  PUSH_STRING \"s3\"\n  CALL_DISCARD d4 0\n  RETURN\n"
                      ".function d4\n  PUSH_STRING \"s4\"\n  CALL_DISCARD d5 0\n  RETURN\n"
                      ".function d5\n  PUSH_STRING \"s5\"\n" +
                      c.jump + "  PUSH_INT 1\n  ASSIGN_INT_POP @never:int\n  RETURN\n");
    // Clears the value of the previous case, so the 0 checked after the first pass proves that the
    // target has not run yet.
    SetIntVariable("@argc", 0);
    int64_t strings = LiveScriptStrings();
    Pass();  // reaches depth 5 and jumps; the new function runs in the next pass
    ScriptThread* t = FindThreadById(0);
    EXPECT_EQ(t->depth, 0);
    EXPECT_EQ(Global("@argc"), 0);
    Pass();
    EXPECT_EQ(Global("@argc"), c.argc);
    EXPECT_EQ(Global("@tv"), 42);  // thread variables survive
    // d5 would set this only if control came back behind the jump.
    EXPECT_FALSE(HasGlobal("@never"));
    EXPECT_EQ(t->depth, 0);
    // The remaining frame must execute code of the target object, not of the one that jumped.
    EXPECT_EQ(GetCurrentObject() ? std::string(FindObjectByAddress(t->frames[0].pc)->name) : "", "TARGET.VLO");
    // s1..s5 were released; "one" lives on the new stack (and in @first after exec).
    EXPECT_LE(LiveScriptStrings(), strings + 2);
  }
}

TEST_F(CallsTest, ThreadBeginCopiesItsArguments) {
  Start("tb", std::string(R"(
.entry
  PUSH_STRING "second"
  PUSH_STRING "first"
  PUSH_INT 0xF04
  CALL_BUILTIN thread_begin 3
  ASSIGN_INT_POP @id:int
  PUSH_VAR @id:int
  CALL_BUILTIN thread_is_exist 1
  ASSIGN_INT_POP @exists:int
)") + kForever + R"(
.function {00000F04}
  PUSH_VAR _argc:int/-1
  ASSIGN_INT_POP @argc:int
  PUSH_VAR _a:string/-2
  PUSH_VAR _b:string/-3
  ADD_STRING
  ASSIGN_STRING_POP @joined:string
  RETURN
)");
  int64_t strings = LiveScriptStrings();
  Pass();
  EXPECT_EQ(Global("@exists"), 1);
  EXPECT_NE(Global("@id"), 0);
  EXPECT_FALSE(HasGlobal("@argc"));  // the new thread first runs in the next pass
  // The caller pushed two strings and the new thread got two of its own; strings + 4 here would
  // mean that the caller's were not released.
  EXPECT_EQ(LiveScriptStrings(), strings + 2);  // the caller's copies went with the call's clean-up
  Pass();
  // The hash is not counted as an argument: 3 values on the call give argc 2.
  EXPECT_EQ(Global("@argc"), 2);
  ScriptValue* joined = FindVariableByName("@joined");
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined->str->text, "firstsecond");
  // The thread returned during the previous pass; this one lets the scheduler free it.
  Pass();
  EXPECT_EQ(FindThreadById(Global("@id")), nullptr);  // returned from frame 0: stopped and freed
  // The thread's two copies are gone and only the text held by @joined remains.
  EXPECT_EQ(LiveScriptStrings(), strings + 1);
}

TEST_F(CallsTest, ThreadControl) {
  Start("tc", std::string(R"(
.entry
  PUSH_INT 0xF05
  CALL_BUILTIN thread_begin 1
  ASSIGN_INT_POP @parent:int
  PUSH_INT 0
  CALL_BUILTIN thread_end 1
  ASSIGN_INT_POP @r0:int
  PUSH_INT 3
  CALL_BUILTIN_DISCARD wait 1
  PUSH_VAR @parent:int
  CALL_BUILTIN_DISCARD thread_end 1
)") + kForever + R"(
.function {00000F05}
  PUSH_INT 0xF06
  CALL_BUILTIN thread_begin_child 1
  ASSIGN_INT_POP @child:int
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  RETURN
.function {00000F06}
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  RETURN
)");
  Pass();
  ASSERT_EQ(errors_.size(), 1u);  // thread(0) cannot be ended this way
  EXPECT_EQ(Global("@r0"), 0);
  EXPECT_EQ(FindThreadById(0)->state, THREAD_RUNNING);
  // The first pass only created the parent; it runs now and starts its child.
  Pass();
  ScriptThread* child = FindThreadById(Global("@child"));
  ASSERT_NE(child, nullptr);
  // The link to the parent is kept by serial, not by thread id.
  EXPECT_EQ(child->parentSerial, FindThreadById(Global("@parent"))->serial);
  // Enough passes for the wait of 3 in thread 0 to run out and for its thread_end on @parent to
  // take effect.
  for (int n = 0; n < 4; ++n) Pass();
  // The parent was ended and freed; its child followed within a pass or two.
  EXPECT_EQ(FindThreadById(Global("@parent")), nullptr);
  Pass();
  EXPECT_EQ(FindThreadById(Global("@child")), nullptr);
  // Only thread 0 is left: ending the parent took the child along without a call naming the child.
  EXPECT_EQ(GetThreadCount(), 1);
}

TEST_F(CallsTest, ThreadEndOnItselfEndsTheTurnAndStillPushesZero) {
  Start("te", std::string(R"(
.entry
  PUSH_INT 0xF07
  CALL_BUILTIN_DISCARD thread_begin 1
)") + kForever + R"(
.function {00000F07}
  CALL_BUILTIN thread_end 0
  ASSIGN_INT_POP @r:int
  PUSH_INT 1
  ASSIGN_INT_POP @after:int
  RETURN
)");
  Pass();
  // The new thread comes first in the list; the assertion below guards against picking thread 0
  // instead.
  ScriptThread* t = GetFirstThread();
  ASSERT_NE(t->id, 0);
  SetIntVariable("@r", -1);
  // The thread is run by hand instead of through Pass, so that its state and stack can be read
  // before it is freed.
  SelectScriptThread(t);
  SetVMState(VM_RUN);
  ExecuteCurrentThread();
  EXPECT_EQ(t->state, THREAD_STOPPING);
  EXPECT_EQ(gVMState, VM_END_TICK);
  EXPECT_EQ(Global("@r"), -1);                 // the turn ended right after the call
  // sp is the next free slot, so the top value is at sp - 1; the ASSIGN_INT_POP that would have
  // taken it never ran.
  EXPECT_EQ(t->stack[t->frames[0].sp - 1].i, 0);  // with its 0 on the stack
}

TEST_F(CallsTest, RestartExitAndProgramEnd) {
  // A plain exit and system_restart_file stop every thread. A negative value only records
  // "keepsound", and system_end only tells the host "end"; both leave the threads alone.
  struct Case {
    const char* what;
    const char* code;
    bool stops;
    std::vector<std::string> calls;
    const char* nextScript;
  } cases[] = {
      {"exit", "  CALL_BUILTIN_DISCARD exit 0\n", true, {}, ""},
      {"exit keeping the sound", "  PUSH_INT 1\n  CALL_BUILTIN_DISCARD exit 1\n", true, {"keepsound"}, ""},
      {"exit with a negative value", "  PUSH_INT -1\n  CALL_BUILTIN_DISCARD exit 1\n", false, {"keepsound"}, ""},
      {"system_restart_file", "  PUSH_STRING \"ending\"\n  CALL_BUILTIN_DISCARD system_restart_file 1\n", true, {},
       "ending"},
      {"system_end", "  CALL_BUILTIN_DISCARD system_end 0\n", false, {"end"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script name and the recorded calls outlive a case, so both are cleared before the next
    // one.
    ClearNextScriptName();
    input_.calls.clear();
    // The second thread waits without end, so the thread count shows whether the call reached
    // other threads too. The wait of 2 gives that thread time to start before the call is made.
    Start("rx", std::string(".entry\n  PUSH_INT 0xF08\n  CALL_BUILTIN_DISCARD thread_begin 1\n  PUSH_INT 2\n"
                            "  CALL_BUILTIN_DISCARD wait 1\n") +
                    c.code + "  PUSH_INT 1\n  ASSIGN_INT_POP @after:int\n" + kForever +
                    ".function {00000F08}\n"
                    "again:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP again\n");
    SetIntVariable("@after", 0);
    // Four passes cover the wait, the call itself and the freeing of stopped threads.
    Pass();
    Pass();
    Pass();
    Pass();
    EXPECT_EQ(input_.calls, c.calls);
    EXPECT_STREQ(GetNextScriptName(), c.nextScript);
    if (c.stops) {
      EXPECT_EQ(Global("@after"), 0);  // the turn ended at the call
      EXPECT_EQ(GetThreadCount(), 0);  // every thread was stopped and freed
    } else {
      // Thread 0 and the waiting thread both survived the call.
      EXPECT_EQ(GetThreadCount(), 2);
    }
  }
}

// Engine code calls a script function in the current thread: it runs when the thread
// next executes, and its result stays on the caller's stack.
TEST_F(CallsTest, CallFunctionByHashFromEngineCode) {
  Start("engine", std::string(".entry\n") + kForever +
                      ".function fn\n  PUSH_VAR _a:int/-2\n  PUSH_VAR _b:int/-3\n  SUB_INT\n  RETURN\n");
  Pass();
  ScriptThread* t = FindThreadById(0);
  int32_t height = t->frames[0].sp;
  SelectScriptThread(t);
  // Arguments go last first here as well: 9 becomes _b and 4 becomes _a.
  PushInt(9);
  PushInt(4);  // first argument on top
  CallFunctionByHash(vlasm::FunctionNameHash("fn"), 2);
  EXPECT_EQ(t->depth, 1);
  // The caller's height already excludes the arguments, although their values still lie above it
  // for the new frame to read.
  EXPECT_EQ(t->frames[0].sp, height);
  // The 9 is at height, the 4 at height + 1 and argc at height + 2, so the new frame starts at
  // height + 3.
  EXPECT_EQ(t->frames[1].base - 1, height + 2);  // argc above the two arguments
  EXPECT_EQ(t->stack[t->frames[1].base - 1].i, 2);
  Pass();
  EXPECT_EQ(t->depth, 0);
  EXPECT_EQ(t->frames[0].sp, height + 1);
  // The result, -5, takes the slot where the first pushed argument was.
  EXPECT_EQ(t->stack[height].i, 4 - 9);
}

TEST_F(CallsTest, HostBuiltins) {
  Start("host", std::string(R"(
.entry
  CALL_BUILTIN mouse_disable 0
  ASSIGN_INT_POP @lock1:int
  CALL_BUILTIN mouse_disable 0
  ASSIGN_INT_POP @lock2:int
  PUSH_INT 0
  CALL_BUILTIN show_mouse_cursor 1
  ASSIGN_INT_POP @vis1:int
  PUSH_INT 1
  CALL_BUILTIN show_mouse_cursor 1
  ASSIGN_INT_POP @vis2:int
  PUSH_INT 1
  CALL_BUILTIN screen_mode 1
  ASSIGN_INT_POP @full:int
  CALL_BUILTIN screen_mode 0
  ASSIGN_INT_POP @still:int
  PUSH_INT 1
  CALL_BUILTIN_DISCARD auto_mode_config 1
  PUSH_INT 0
  CALL_BUILTIN_DISCARD screen_mode 1
)") + kForever);
  Pass();
  // The first mouse_disable returns -1 and a repeated one 0.
  EXPECT_EQ(Global("@lock1"), -1);
  EXPECT_EQ(Global("@lock2"), 0);
  // show_mouse_cursor returns the visibility from before the call: 1 when hiding, then 0 when
  // showing again.
  EXPECT_EQ(Global("@vis1"), 1);
  EXPECT_EQ(Global("@vis2"), 0);
  EXPECT_TRUE(input_.cursorVisible);
  EXPECT_EQ(Global("@full"), 1);
  // Without an argument screen_mode only reports the current mode, so it still gives 1.
  EXPECT_EQ(Global("@still"), 1);
  EXPECT_FALSE(input_.fullScreen);
  EXPECT_EQ(gAutoSkip, 1);
  EXPECT_TRUE(input_.locked);
  // The script left the cursor visible; hiding it by hand makes sure that the reset has something
  // to restore, as with the lock still held from mouse_disable.
  input_.cursorVisible = false;
  ResetRuntimeState();
  EXPECT_FALSE(input_.locked);
  EXPECT_TRUE(input_.cursorVisible);
}

}  // namespace

namespace {

TEST(SpecialFolderTest, DesktopAndHomeFolders) {
  const char* home = std::getenv("HOME");
  // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
  std::string saved = home ? home : "";
  // An array and not a literal, since mkdtemp overwrites the X characters in place.
  char tmpl[] = "/tmp/velarn-home-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("HOME", tmpl, 1);
  char out[260];
  struct Case {
    int32_t folder;
    int result;
    std::string path;
  } before[] = {{0, 1, tmpl}, {0x10, 1, tmpl}, {5, 1, tmpl}, {0x1A, 0, ""}};
  // No Desktop folder exists yet, so folder 0 falls back to the home folder; 0x1A has no result at
  // all and returns 0.
  for (const Case& c : before) {
    SCOPED_TRACE(c.folder);
    out[0] = '\0';
    EXPECT_EQ(GetSpecialFolderPath(nullptr, c.folder, out, sizeof out), c.result);
    if (c.result) EXPECT_EQ(std::string(out), c.path);
  }
  std::string desktop = std::string(tmpl) + "/Desktop";
  // Once the folder exists, the same request for 0 must give it instead of the home folder.
  ASSERT_EQ(mkdir(desktop.c_str(), 0755), 0);
  EXPECT_EQ(GetSpecialFolderPath(nullptr, 0, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), desktop);
  EXPECT_EQ(GetSpecialFolderPath(nullptr, 0, out, 4), 0);  // does not fit
  // rmdir removes only empty folders, so the inner one has to go first.
  rmdir(desktop.c_str());
  rmdir(tmpl);
  if (home) setenv("HOME", saved.c_str(), 1);
}

}  // namespace
