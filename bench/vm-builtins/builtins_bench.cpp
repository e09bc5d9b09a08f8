// String built-ins called through the dispatcher on 40-byte CP932 texts, with the
// arguments pushed and the result popped as the interpreter would.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/sjis.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace {

// Measures single built-in calls by pushing arguments, calling by hash and popping the one result,
// so the script stack is back at its starting height after each iteration. The benchmarks share
// one lazily built setup, which must exist before a built-in is looked up or a value pushed.
// Lookup by name happens before the timed loop, so only the call and its stack traffic are
// measured.
std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

struct Setup {
  ScriptString* kana;    // 40 bytes, mostly double-byte characters
  ScriptString* fields;  // 40 bytes, comma-separated
  ScriptString* pattern;
  Setup() {
    SetRunMode(2);
    UnregisterAllBuiltins();
    RegisterGeneralBuiltins();
    EnsureScriptState();
    std::string k = J(u8"あいうえおかきくけこABCDEさしすせそ0123");   // 15 x 2 + 10 = 40 bytes
    std::string f = J(u8"名前,") + "12, " + J(u8"表示") + ",abc, \"q\" ,xyz,7,8,9";
    // The text built so far is 33 bytes, so seven 'z' are appended and the last field becomes
    // "9zzzzzzz".
    f.resize(40, 'z');
    kana = NewScriptString(k.data(), k.size());
    fields = NewScriptString(f.data(), f.size());
    // Occurs in kana only after 31 bytes, so a search from the front passes over most of the text.
    std::string p = J(u8"せそ0");
    pattern = NewScriptString(p.data(), p.size());
  }
};

// Built on the first call and kept until exit, so registration and string creation run once.
Setup& S() {
  static Setup s;
  return s;
}

// Takes a reference for the stack's value besides the one Setup holds, so the same string can be
// pushed every iteration without copying its text.
inline void PushShared(ScriptString* s) {
  ScriptValue v{};
  v.type = VT_STRING;
  v.scope = SCOPE_LOCAL;
  RetainString(s);
  v.str = s;
  PushValue(&v);
}

void BM_StrMid(benchmark::State& state) {
  Setup& s = S();
  const BuiltinEntry* e = FindBuiltinByName("strmid$");
  for (auto _ : state) {
    PushInt(6);
    PushInt(12);
    PushShared(s.kana);
    CallBuiltin(e->hash, 3, false);
    benchmark::DoNotOptimize(GetStackTop()->str);
    PopValue();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrMid);

void BM_StrStr(benchmark::State& state) {
  Setup& s = S();
  const BuiltinEntry* e = FindBuiltinByName("strstr");
  for (auto _ : state) {
    PushShared(s.pattern);
    PushShared(s.kana);
    CallBuiltin(e->hash, 2, false);
    benchmark::DoNotOptimize(GetStackTop()->i);
    PopValue();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrStr);

void BM_StringField(benchmark::State& state) {
  Setup& s = S();
  const BuiltinEntry* e = FindBuiltinByName("string_field");
  for (auto _ : state) {
    PushInt(4);
    PushShared(s.fields);
    CallBuiltin(e->hash, 2, false);
    benchmark::DoNotOptimize(GetStackTop()->str);
    PopValue();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StringField);

// The dispatcher's own cost: a built-in that only pushes an int.
void BM_Max(benchmark::State& state) {
  // Called only for its side effects: the built-ins must be registered before the lookup below.
  S();
  const BuiltinEntry* e = FindBuiltinByName("max");
  for (auto _ : state) {
    PushInt(2);
    PushInt(1);
    CallBuiltin(e->hash, 2, false);
    benchmark::DoNotOptimize(GetStackTop()->i);
    PopValue();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Max);

}  // namespace
