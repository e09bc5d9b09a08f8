// Shared set-up for the script machine tests: fresh tables and thread 0, development
// mode, reports captured, and a check that every string and array was released.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/sjis.h"
#include "platform/headless/headless.h"
#include "vlasm/vlasm.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/variables.h"

// Built-ins the tests call: t_capture(v) records v and the stack height below the
// call; t_wait(n) retries n times; t_args(a, b) reports its count and reads an argument
// it was not given; t_direct is a direct handler.
inline std::vector<std::string> gCaptured;
inline std::vector<int32_t> gCapturedHeights;
inline int32_t gWaitCalls = 0;

inline int32_t TestCapture(int32_t argc) {
  gCaptured.push_back(FormatScriptValue(*BuiltinArg(1)));
  gCapturedHeights.push_back(GetStackHeight() - argc);
  PushInt(0);
  return BUILTIN_DONE;
}
inline int32_t TestWait(int32_t) {
  ++gWaitCalls;
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) f->waitUntil = -1 - BuiltinArgInt(1);
  if (f->waitUntil < -1) {
    ++f->waitUntil;
    return BUILTIN_RETRY;
  }
  f->waitUntil = 0;
  PushInt(gWaitCalls);
  return BUILTIN_DONE;
}
inline int32_t TestArgs(int32_t argc) {
  // Argument 5 was never passed: it reads as 0 / "".
  PushInt(argc * 100 + BuiltinArgInt(5) + static_cast<int32_t>(std::strlen(BuiltinArgString(6))) +
          (BuiltinArgSlot(argc + 1) ? 1000 : 0));
  return BUILTIN_DONE;
}
inline int32_t TestDirect(int32_t argc, int32_t discard) {
  int32_t mark = GetStackHeight() - argc;
  PushInt(42);
  TrimStack(mark, GetStackHeight(), discard != 0);
  return BUILTIN_DONE;
}
inline const BuiltinEntry kTestBuiltins[] = {
    {0x7E570001, "t_capture", TestCapture, nullptr},
    {0x7E570002, "t_wait", TestWait, nullptr},
    {0x7E570003, "t_args", TestArgs, nullptr},
    {0x7E570004, "t_direct", nullptr, TestDirect},
};

class VmTest : public ::testing::Test {
 protected:
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
  }

  void SetUp() override {
    Reports().clear();
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().transcript.clear();
    SetRunMode(0);
    SetScriptRetryLimit(1);
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { Reports().push_back(Cp932ToUtf8(text)); };
    SetScriptErrorHooks(hooks);
    SetVmHooks(VmHooks{});
    gFastForward = false;
    gThreadIdWrapped = false;
    EnsureScriptState();
    gCaptured.clear();
    gCapturedHeights.clear();
    gWaitCalls = 0;
    RegisterBuiltinTable(kTestBuiltins, sizeof kTestBuiltins / sizeof kTestBuiltins[0]);
  }

  // Frees everything and starts again (several programs in one test).
  void Fresh() {
    ShutdownScriptState();
    EnsureScriptState();
    Reports().clear();
    gCaptured.clear();
    gCapturedHeights.clear();
    gWaitCalls = 0;
  }

  // Runs the body, then captures the value it left on the stack.
  std::string Eval(const std::string& body) {
    Run(Main(body + "\n  CALL_BUILTIN_DISCARD t_capture 1"));
    return gCaptured.empty() ? "(nothing)" : gCaptured.back();
  }

  void TearDown() override {
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks(ScriptErrorHooks{});
    EXPECT_EQ(LiveScriptStrings(), 0) << "strings leaked or released twice";
    EXPECT_EQ(LiveScriptArrays(), 0) << "arrays leaked or released twice";
  }

  // Assembles the text as the object "start" and runs it to the end in thread 0.
  HeadlessRunResult Run(const std::string& source, int32_t maxPasses = 1000) {
    std::string error;
    ScriptObject* o = vlasm::AssembleAndInstall("start", source, &error);
    EXPECT_NE(o, nullptr) << error;
    if (!o) return {};
    EnsureScriptState();
    StartScriptObject("start");
    return RunThreadsHeadless(maxPasses);
  }

  // The program with a function $main that is the entry point.
  static std::string Main(const std::string& body) { return ".function $main\n.entry $main\n" + body + "\n  RETURN\n"; }

  static std::string Global(const char* name) {
    std::string cp932 = Utf8ToCp932(name);
    ScriptValue* v = FindVariableByName(cp932.c_str());
    return v ? FormatScriptValue(*v) : "(none)";
  }

  static bool Reported(const std::string& fragment) {
    for (const std::string& r : Reports())
      if (r.find(fragment) != std::string::npos) return true;
    return false;
  }
};
