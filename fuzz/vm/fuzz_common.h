// Shared harness state: unattended reports, a few built-ins of each kind, and a clean
// machine for every input.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/headless/headless.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/thread.h"

namespace fuzzvm {

inline int32_t Echo(int32_t argc) {
  // Reads past its arguments on purpose: they must read as defaults.
  int32_t v = BuiltinArgInt(1) + BuiltinArgInt(argc + 3) + static_cast<int32_t>(BuiltinArgString(2)[0]);
  PushInt(v);
  return BUILTIN_DONE;
}
inline int32_t WaitOnce(int32_t) {
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) {
    f->waitUntil = -1;
    return BUILTIN_RETRY;
  }
  f->waitUntil = 0;
  PushString("done");
  return BUILTIN_DONE;
}
inline int32_t Direct(int32_t argc, int32_t discard) {
  TrimStack(GetStackHeight() - argc, GetStackHeight(), true);
  if (!discard) PushInt(argc);
  return BUILTIN_DONE;
}
inline const BuiltinEntry kBuiltins[] = {
    {0x00000001, "f_echo", Echo, nullptr},
    {0x00000002, "f_wait", WaitOnce, nullptr},
    {0x00000003, "f_direct", nullptr, Direct},
};

// Reports cost a box each; half the inputs run silent (product mode), the others report.
inline void Prepare(bool report) {
  static bool once = [] {
    plat::HeadlessMessageBoxes().writeToStderr = false;
    RegisterBuiltinTable(kBuiltins, 3);
    SetScriptRetryLimit(1);
    return true;
  }();
  (void)once;
  plat::HeadlessMessageBoxes().transcript.clear();
  SetRunMode(report ? 0 : 2);
  EnsureScriptState();
}

}  // namespace fuzzvm
