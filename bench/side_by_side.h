// Two ways of doing the same work timed in turn inside one benchmark, so that a host
// whose speed drifts from second to second slows both alike and their ratio holds.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

namespace benchutil {

// The nanoseconds of what runs between two steady-clock reads.
template <typename F>
double TimedNs(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration runs one round of the engine and one of its peer, which goes first
// alternating; each returns the nanoseconds of its timed part (set-up it does outside
// that part stays untimed). Register with UseManualTime(). Counters: "engine_us" and
// "peer_us", the mean round of each, and "speed", the peer's time over the engine's
// (above 1, the engine is the faster).
template <typename Engine, typename Peer>
void SideBySide(benchmark::State& state, Engine&& engine, Peer&& peer) {
  double engineNs = 0, peerNs = 0;
  bool engineFirst = true;
  for (auto _ : state) {
    double e, p;
    if (engineFirst) {
      e = engine();
      p = peer();
    } else {
      p = peer();
      e = engine();
    }
    engineFirst = !engineFirst;
    engineNs += e;
    peerNs += p;
    state.SetIterationTime((e + p) * 1e-9);
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["engine_us"] = engineNs / n / 1e3;
  state.counters["peer_us"] = peerNs / n / 1e3;
  state.counters["speed"] = engineNs > 0 ? peerNs / engineNs : 0;
}

}  // namespace benchutil
