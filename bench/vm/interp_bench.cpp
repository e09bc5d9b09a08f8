// Interpreter speed on a counting loop, over locals and over cached globals, beside
// the same loop in Lua 5.4 in the same binary, without the shutdown poll, and with the
// source-line markers that compiled scripts carry before each statement. Every run
// reports the same counters (each VM counting its own instructions), as the CSV output
// needs.
#include <benchmark/benchmark.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "vlasm/vlasm.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/thread.h"

namespace {

constexpr int kIterations = 10'000'000;
constexpr int kInstructionsPerIteration = 7;

// i = 0; while (i < N) i += 1;  -- seven instructions per turn of the loop.
std::string CountingLoop(const char* var) {
  std::string v = var;
  return ".function $main\n.entry $main\n ALLOC_LOCALS int\n PUSH_INT 0\n ASSIGN_INT_POP " + v +
         "\nloop:\n PUSH_VAR " + v + "\n PUSH_INT " + std::to_string(kIterations) +
         "\n LT_INT\n JUMP_IF_FALSE done\n PUSH_INT 1\n ADD_ASSIGN_INT_POP " + v + "\n JUMP loop\ndone:\n RETURN\n";
}

// The same loop as a compiled script has it: a LINE before each statement, the loop
// test's own at the top of the loop, so two of them run in every turn.
std::string CountingLoopWithLines(const char* var) {
  std::string v = var;
  return ".function $main\n.entry $main\n ALLOC_LOCALS int\n LINE 1\n PUSH_INT 0\n ASSIGN_INT_POP " + v +
         "\nloop:\n LINE 2\n PUSH_VAR " + v + "\n PUSH_INT " + std::to_string(kIterations) +
         "\n LT_INT\n JUMP_IF_FALSE done\n LINE 3\n PUSH_INT 1\n ADD_ASSIGN_INT_POP " + v +
         "\n JUMP loop\ndone:\n LINE 4\n RETURN\n";
}

void RunLoop(benchmark::State& state, const char* var, void (*execute)() = ExecuteCurrentThread,
             bool lines = false) {
  EnsureScriptState();
  std::string error;
  ScriptObject* o = vlasm::AssembleAndInstall("bench", lines ? CountingLoopWithLines(var) : CountingLoop(var), &error);
  if (!o) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    SelectScriptThread(FindThreadById(0));
    ResetScriptThread(gCurrentThread);
    gCurrentFrame->pc = ObjectEntryAddress(o);
    gVMState = VM_RUN;
    execute();
  }
  state.counters["instructions/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kIterations * (kInstructionsPerIteration + (lines ? 2 : 0)),
      benchmark::Counter::kIsRate);
  state.counters["loop turns/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
  ShutdownScriptState();
}

void BM_VelarnLoopOverLocals(benchmark::State& state) { RunLoop(state, "_i:int/0"); }
void BM_VelarnLoopOverGlobals(benchmark::State& state) { RunLoop(state, "@i:int"); }
// The same loop without the shutdown poll at its backward jump, for the poll's cost.
void BM_VelarnLoopOverLocalsNoPoll(benchmark::State& state) {
  RunLoop(state, "_i:int/0", ExecuteCurrentThreadWithoutPollForBench);
}
// The loop over locals with its line markers, run by the main thread, whose lines are
// read-marked.
void BM_VelarnLoopWithLines(benchmark::State& state) { RunLoop(state, "_i:int/0", ExecuteCurrentThread, true); }

// The same loop in Lua; `local` picks a local or a global counter.
std::string LuaLoop(bool local, int n) {
  return std::string(local ? "local " : "") + "i = 0 while i < " + std::to_string(n) + " do i = i + 1 end";
}

long long gLuaExecuted = 0;

// Lua's own instructions per turn of the loop, counted by an instruction hook over two
// loop lengths (both too long for an immediate operand, as the timed one is), so that
// every run reports the same counters.
double LuaInstructionsPerTurn(bool local) {
  auto executed = [local](int n) {
    lua_State* L = luaL_newstate();
    gLuaExecuted = 0;
    lua_sethook(L, [](lua_State*, lua_Debug*) { ++gLuaExecuted; }, LUA_MASKCOUNT, 1);
    luaL_loadstring(L, LuaLoop(local, n).c_str());
    lua_call(L, 0, 0);
    lua_close(L);
    return gLuaExecuted;
  };
  constexpr int kShort = 200'000, kLong = 300'000;
  return static_cast<double>(executed(kLong) - executed(kShort)) / (kLong - kShort);
}

void RunLuaLoop(benchmark::State& state, bool local) {
  const double perTurn = LuaInstructionsPerTurn(local);
  lua_State* L = luaL_newstate();
  luaL_loadstring(L, LuaLoop(local, kIterations).c_str());
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_call(L, 0, 0);
  }
  state.counters["instructions/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kIterations * perTurn, benchmark::Counter::kIsRate);
  state.counters["loop turns/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations, benchmark::Counter::kIsRate);
  lua_close(L);
}

void BM_LuaLoopOverLocals(benchmark::State& state) { RunLuaLoop(state, true); }
void BM_LuaLoopOverGlobals(benchmark::State& state) { RunLuaLoop(state, false); }

}  // namespace

BENCHMARK(BM_VelarnLoopOverLocals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelarnLoopOverLocalsNoPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelarnLoopWithLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopOverLocals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VelarnLoopOverGlobals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaLoopOverGlobals)->Unit(benchmark::kMillisecond);
