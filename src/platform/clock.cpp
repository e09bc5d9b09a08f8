#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace plat {
namespace {

class MonotonicClock : public Clock {
 public:
  uint32_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
  void SleepMs(uint32_t ms) override {
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

// Made on the heap and never destroyed: threads that outlive the exit handlers (the
// audio service thread) may still read the clock.
Clock* Monotonic() {
  static Clock* clock = new MonotonicClock;
  return clock;
}

Clock* gClock = nullptr;

}  // namespace

Clock& GetClock() { return gClock ? *gClock : *Monotonic(); }
void SetClock(Clock* clock) { gClock = clock; }

}  // namespace plat

namespace {
uint32_t gRandState = 1;
}

void EngineSrand(uint32_t seed) { gRandState = seed; }

int32_t EngineRand() {
  gRandState = gRandState * 214013u + 2531011u;
  return static_cast<int32_t>((gRandState >> 16) & 0x7FFF);
}
