// The script clock (the timer with a speed factor, sampled once per pass) and the
// waitUntil convention of every waiting built-in.
#pragma once
#include <cstdint>

constexpr int32_t SCRIPT_TIME_WRAP_GUARD = 43200000;  // 12 hours

extern double gClockSpeed;
extern uint32_t gClockBase;   // 0 while the speed is 1.0
extern int32_t gClockOffset;

// timer + offset at speed 1.0; else base + (timer - base) * speed + offset.
int32_t ComputeScriptTime();
// set_clock_speed: the clock continues from the current sample at speed 1.0 and from
// timer + offset at any other speed.
void SetClockSpeed(double speed);
// Speed 1.0, base and offset 0, no fast-forward.
void ResetScriptClock();

// A deadline has passed when it lies at or before the clock, or more than the wrap
// guard ahead of it; both read on the 32-bit difference, so a deadline stays right
// across the clock's wrap.
inline bool DeadlinePassed(int32_t until, int32_t now) {
  uint32_t ahead = static_cast<uint32_t>(until) - static_cast<uint32_t>(now);
  return ahead == 0 || ahead > static_cast<uint32_t>(SCRIPT_TIME_WRAP_GUARD);
}
// A deadline word for time t: 0 and -1 mean "not waiting" and "no deadline", so a
// deadline that falls on them is moved to 1.
inline int32_t MakeDeadline(int32_t t) { return t == 0 || t == -1 ? 1 : t; }

// Holds the current thread for ms of script time before its next instruction: the turn
// ends now, and once the deadline has passed the frame starts clean (text code t).
void HoldCurrentFrame(uint32_t ms);

// The waiting built-ins of the clock: wait, timer_sync, draw_wait, and set_clock_speed.
int32_t BuiltinWait(int32_t argc);
int32_t BuiltinTimerSync(int32_t argc);
int32_t BuiltinDrawWait(int32_t argc);
int32_t BuiltinSetClockSpeed(int32_t argc);
