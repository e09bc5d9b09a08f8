// Millisecond clock and the C runtime's classic random generator, both injectable.
#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t NowMs() = 0;           // monotonic, wraps at 2^32
  virtual void SleepMs(uint32_t ms) = 0;
};

Clock& GetClock();
// Installs a clock for tests; null restores the real monotonic clock.
void SetClock(Clock* clock);

// A clock that only moves when told to; SleepMs advances it. Other threads (a movie
// player's, the audio service) may read it while a test moves it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(uint32_t start = 0) : now_(start) {}
  uint32_t NowMs() override { return now_.load(); }
  void SleepMs(uint32_t ms) override { now_ += ms; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t ms) { now_ = ms; }

 private:
  std::atomic<uint32_t> now_;
};

}  // namespace plat

// The engine's names for the two services.
inline uint32_t TimeGetTime() { return plat::GetClock().NowMs(); }
inline void SleepMs(uint32_t ms) { plat::GetClock().SleepMs(ms); }

// s = s * 214013 + 2531011; r = (s >> 16) & 0x7FFF.
void EngineSrand(uint32_t seed);
int32_t EngineRand();
