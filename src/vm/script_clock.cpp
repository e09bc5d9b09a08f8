#include "vm/script_clock.h"

#include <cmath>

#include "platform/clock.h"
#include "vm/interp.h"

double gClockSpeed = 1.0;
uint32_t gClockBase = 0;
int32_t gClockOffset = 0;

int32_t ComputeScriptTime() {
  uint32_t timer = TimeGetTime();
  if (gClockBase == 0) return static_cast<int32_t>(timer + static_cast<uint32_t>(gClockOffset));
  uint32_t elapsed = timer - gClockBase;
  double scaled = std::trunc(static_cast<double>(elapsed) * gClockSpeed);
  if (!std::isfinite(scaled)) scaled = 0.0;
  // Wrapped into 32 bits like the rest of the clock.
  uint32_t part = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::fmod(scaled, 4294967296.0))));
  return static_cast<int32_t>(gClockBase + part + static_cast<uint32_t>(gClockOffset));
}

void SetClockSpeed(double speed) {
  uint32_t timer = TimeGetTime();
  if (speed != 1.0) {
    gClockBase = timer ? timer : 1;
  } else {
    gClockOffset = static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) - timer);
    gClockBase = 0;
  }
  gClockSpeed = speed;
}

void ResetScriptClock() {
  gClockSpeed = 1.0;
  gClockBase = 0;
  gClockOffset = 0;
  gFastForward = false;
}
