// The input layer inside real interpreter passes: the snapshot, the presses handed to
// the thread and the click-area callbacks run as script calls.
#include <string>

#include "foundation/sjis.h"
#include "input_fixture.h"
#include "vlasm/vlasm.h"
#include "vm/error.h"
#include "vm/object.h"
#include "vm/variables.h"

namespace {

// Waits for the next pass, so the script's loop runs once per pass.
int32_t NextFrame(int32_t) {
  // The first call marks the frame with -1 and asks for a retry; the retry finds the mark, clears
  // it and pushes the result. Without the clearing, the next use in the same frame would finish at
  // once.
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) {
    f->waitUntil = -1;
    return BUILTIN_RETRY;
  }
  f->waitUntil = 0;
  PushInt(0);
  return BUILTIN_DONE;
}
const BuiltinEntry kPassBuiltins[] = {{0x7E57F001, "t_next_frame", NextFrame, nullptr}};

// The hash is written as a signed number for PUSH_INT, so one with the top bit set comes out
// negative: 0x80000000 becomes -2147483648.
std::string Hash(const char* name) { return std::to_string(static_cast<int32_t>(vlasm::FunctionNameHash(name))); }

std::string Global(const char* name) {
  // A script global does not exist until its first assignment, so "(none)" shows that the callback
  // has not run yet.
  ScriptValue* v = FindVariableByName(name);
  return v ? FormatScriptValue(*v) : "(none)";
}

class PassTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    SetScriptCallObserver(nullptr);
    SetScriptRetryLimit(1);
    plat::HeadlessMessageBoxes().writeToStderr = false;
    RegisterBuiltinTable(kPassBuiltins, 1);
    // Messages left in the platform queue are pumped within a pass through this hook.
    GetVmHooks().pumpMessages = [] { PumpMessages(); };
  }
  void TearDown() override {
    GetVmHooks().pumpMessages = nullptr;
    SetScriptRetryLimit(0);
    plat::HeadlessMessageBoxes().writeToStderr = true;
    InputTest::TearDown();
  }
};

}  // namespace

TEST_F(PassTest, ClickAreaCallbacksRunAsScriptCalls) {
  // Arguments are pushed last first, so areaevent_set gets 7 (the id), 200 (x), 0, 100, 50 and
  // then the enter, leave and press hashes. The callbacks read theirs from the frame: _id at -2 is
  // the first, _x at -3 the second.
  std::string source = R"(
.function $main
.entry $main
  PUSH_INT )" + Hash("$press") + R"(
  PUSH_INT )" + Hash("$leave") + R"(
  PUSH_INT )" + Hash("$enter") + R"(
  PUSH_INT 50
  PUSH_INT 100
  PUSH_INT 0
  PUSH_INT 200
  PUSH_INT 7
  CALL_BUILTIN_DISCARD areaevent_set 8
loop:
  CALL_BUILTIN_DISCARD clickarea_update 0
  CALL_BUILTIN_DISCARD t_next_frame 0
  JUMP loop
.function $enter
  PUSH_VAR _id:int/-2
  ASSIGN_INT_POP @entered:int
  PUSH_INT 0
  RETURN
.function $leave
  PUSH_VAR _id:int/-2
  ASSIGN_INT_POP @left:int
  PUSH_INT 0
  RETURN
.function $press
  PUSH_VAR _x:int/-3
  ASSIGN_INT_POP @pressed:int
  PUSH_INT 0
  RETURN
)";
  std::string error;
  ASSERT_NE(vlasm::AssembleAndInstall("start", source, &error), nullptr) << error;
  StartScriptObject("start");
  RunThreadsHeadless(2);
  EXPECT_EQ(Global("@entered"), "(none)");
  // lParam packs y above x: (10 << 16) | 220 is the point x 220, y 10, inside the area.
  Post(WM_MOUSEMOVE, 0, (10 << 16) | 220);
  RunThreadsHeadless(2);
  EXPECT_EQ(Global("@entered"), "int 7");
  // The click goes through the pass's snapshot and the thread's decide flag.
  plat::Windows().Post(window_, WM_LBUTTONDOWN, 0, (10 << 16) | 220);
  plat::Windows().Post(window_, WM_LBUTTONUP, 0, (10 << 16) | 220);
  RunThreadsHeadless(3);
  EXPECT_EQ(Global("@pressed"), "int 200") << "the area's x, its second argument";
  plat::Windows().Post(window_, WM_MOUSEMOVE, 0, (300 << 16) | 300);
  RunThreadsHeadless(3);
  EXPECT_EQ(Global("@left"), "int 7");
  // A callback that had not returned would leave its frame on the thread and the depth above 0.
  EXPECT_EQ(gCurrentThread ? gCurrentThread->depth : 0, 0) << "every callback returned";
}
