// Built-in calls per second through the dispatcher, and the cost of interpreter passes
// while every thread waits.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "vlasm/vlasm.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/services.h"
#include "vm/thread.h"

namespace {

constexpr int kCallsPerRound = 100000;  // 10 calls per loop iteration

void Prepare() {
  SetRunMode(2);
  InstallVmServices();
  EnsureScriptState();
}

// A loop of ten cheap built-in calls (is_auto_mode, result dropped) per iteration.
void BM_BuiltinCalls(benchmark::State& state) {
  Prepare();
  std::string body;
  for (int k = 0; k < 10; ++k) body += "  CALL_BUILTIN_DISCARD is_auto_mode 0\n";
  std::string src = ".entry\n  PUSH_INT 0\n  ASSIGN_INT_POP @i:int\nloop:\n" + body +
                    "  PUSH_VAR @i:int\n  PUSH_INT 1\n  ADD_INT\n  ASSIGN_INT_POP @i:int\n"
                    "  PUSH_VAR @i:int\n  PUSH_INT " + std::to_string(kCallsPerRound / 10) +
                    "\n  LT_INT\n  JUMP_IF_TRUE loop\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n";
  std::string error;
  if (!vlasm::AssembleAndInstall("bench", src, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    SelectScriptThread(FindThreadById(0));
    StartScriptObject("bench");
    SetVMState(VM_RUN);
    ExecuteCurrentThread();
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCallsPerRound, benchmark::Counter::kIsRate);
  ShutdownScriptState();
}
BENCHMARK(BM_BuiltinCalls)->Unit(benchmark::kMillisecond);

// n threads, each in a wait with a far deadline.
void StartWaitingThreads(int n) {
  Prepare();
  std::string src = ".entry\n  PUSH_INT " + std::to_string(n - 1) +
                    "\n  ASSIGN_INT_POP @n:int\nmore:\n  PUSH_VAR @n:int\n  JUMP_IF_FALSE park\n"
                    "  PUSH_INT 0xABC\n  CALL_BUILTIN_DISCARD thread_begin 1\n"
                    "  PUSH_VAR @n:int\n  PUSH_INT 1\n  SUB_INT\n  ASSIGN_INT_POP @n:int\n  JUMP more\n"
                    "park:\n  PUSH_INT 3600000\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP park\n"
                    ".function {00000ABC}\nwaiting:\n  PUSH_INT 3600000\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP waiting\n";
  vlasm::AssembleAndInstall("waiters", src);
  SelectScriptThread(FindThreadById(0));
  StartScriptObject("waiters");
  RunScriptPass();
  RunScriptPass();
}

void BM_WaitingPass(benchmark::State& state) {
  StartWaitingThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunScriptPass());
    benchmark::DoNotOptimize(GetIdleTime());
  }
  state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Seconds per waiting thread: flat across the sizes when a pass is linear in the threads.
  state.counters["ns/thread"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  ShutdownScriptState();
}
BENCHMARK(BM_WaitingPass)->RangeMultiplier(4)->Range(1, 4096);

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The real loop on the real clock for 300 ms while every thread waits: the share of one
// core it takes, and the passes it made.
void BM_WaitingCpu(benchmark::State& state) {
  StartWaitingThreads(static_cast<int>(state.range(0)));
  double cpu = 0, wall = 0, passes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    for (;;) {
      RunScriptPass();
      ++passes;
      SleepMs(static_cast<uint32_t>(GetIdleTime()));
      if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(300)) break;
    }
    cpu += CpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu%"] = 100.0 * cpu / wall;
  state.counters["passes/s"] = passes / wall;
  ShutdownScriptState();
}
BENCHMARK(BM_WaitingCpu)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
