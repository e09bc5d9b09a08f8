/*
 * Runs script threads without a display and prints their variables as text. A program run first
 * makes sure that the variable tables and thread 0 exist, then starts the object and repeats
 * scheduler passes until the state leaves VM_RUN or the pass limit is reached. Between passes it
 * either sleeps or moves a fake clock forward. ShutdownScriptState releases what the runs leave
 * behind.
 */
#include "vm/headless_run.h"

#include <cstdio>

#include "foundation/sjis.h"
#include "platform/clock.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark.h"
#include "vm/thread.h"

void EnsureScriptState() {
  // A table without records has not been set up yet, so repeated calls keep existing variables.
  if (!gEternalVars.records) InitVarTable(&gEternalVars, 1024);
  if (!gGlobalVars.records) InitVarTable(&gGlobalVars, 1024);
  if (!FindThreadById(0)) NewScriptThread(0);
  SelectScriptThread(FindThreadById(0));
}

HeadlessRunResult RunThreadsHeadless(int32_t maxPasses, bool fakeClock) {
  HeadlessRunResult result;
  // One fake clock for the process, so that time only moves forward across runs.
  static plat::FakeClock clock(1);
  plat::Clock* previous = &plat::GetClock();
  if (fakeClock) plat::SetClock(&clock);
  for (; result.passes < maxPasses; ++result.passes) {
    int32_t r = RunScriptPass();
    result.state = r;
    if (r != VM_RUN) {
      // The break skips the loop's own increment, so the final pass is counted here.
      ++result.passes;
      break;
    }
    if (gFastForward) continue;
    uint32_t idle = static_cast<uint32_t>(GetIdleTime());
    // Moves at least 1 even when a thread is ready at once; otherwise a script that polls the time
    // would see it stand still.
    if (fakeClock) clock.Advance(idle ? idle : 1);
    else SleepMs(idle);
  }
  result.finished = GetThreadCount() == 0;
  // The fake clock does not stay installed after the run, even if it was already the current one.
  if (fakeClock) plat::SetClock(previous == &clock ? nullptr : previous);
  return result;
}

HeadlessRunResult RunProgramHeadless(const HeadlessRunOptions& options) {
  EnsureScriptState();
  StartScriptObject(options.startObject);
  return RunThreadsHeadless(options.maxPasses, options.fakeClock);
}

void ShutdownScriptState() {
  FreeAllScriptThreads();
  FreeVarTable(&gGlobalVars);
  FreeVarTable(&gEternalVars);
  ReleaseVelarn();
  FreeAllReadMarks();
}

namespace {
std::string Quoted(const ScriptString* s) {
  std::string out = "\"";
  for (char c : Cp932ToUtf8(s->text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}
}  // namespace

std::string FormatScriptValue(const ScriptValue& v) {
  char b[64];
  switch (v.type) {
    case VT_INT:
      std::snprintf(b, sizeof b, "int %d", v.i);
      return b;
    case VT_FLOAT:
      // Nine significant digits are enough to tell any two floats apart.
      std::snprintf(b, sizeof b, "float %.9g", static_cast<double>(v.f));
      return b;
    case VT_STRING:
      return "string " + Quoted(v.str);
    case VT_INT_ARRAY:
    case VT_FLOAT_ARRAY:
    case VT_STRING_ARRAY: {
      static const char* const names[3] = {"int_array", "float_array", "string_array"};
      const ScriptArray* a = v.arr;
      // Array types start at 3, so type 4 picks "float_array".
      std::snprintf(b, sizeof b, "%s %dx%dx%d [", names[v.type - 3], a->dim1, a->dim2, a->dim3);
      std::string out = b;
      size_t n = a->Count();
      for (size_t k = 0; k < n; ++k) {
        if (k) out += ", ";
        if (a->elemType == 2) out += Quoted(a->strings[k]);
        else if (v.type == VT_FLOAT_ARRAY) {
          std::snprintf(b, sizeof b, "%.9g", static_cast<double>(BitsToFloat(a->words[k])));
          out += b;
        } else {
          out += std::to_string(static_cast<int32_t>(a->words[k]));
        }
      }
      return out + "]";
    }
    default:
      std::snprintf(b, sizeof b, "type%d 0x%08X", v.type, v.u);
      return b;
  }
}

std::string DumpVariableTable(const VarTable& t) {
  std::string out;
  char b[16];
  for (int32_t k = 0; k < t.count; ++k) {
    std::snprintf(b, sizeof b, "{%08X} ", t.records[k].nameHash);
    out += b + FormatScriptValue(t.records[k]) + "\n";
  }
  return out;
}
