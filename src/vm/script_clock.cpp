/*
 * Derives script time from the system timer and runs the built-ins that wait on it. A waiting
 * built-in is called repeatedly: with waitUntil at 0 it stores a deadline in the frame and asks
 * for a retry, and later calls compare that deadline with gScriptTime. On finishing it sets
 * waitUntil back to 0, so the next wait starts afresh, and pushes one result.
 */
#include "vm/script_clock.h"

#include <cmath>

#include "foundation/env.h"
#include "platform/clock.h"
#include "vm/dispatch.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"

double gClockSpeed = 1.0;
uint32_t gClockBase = 0;
int32_t gClockOffset = 0;

int32_t ComputeScriptTime() {
  uint32_t timer = TimeGetTime();
  if (gClockBase == 0) return static_cast<int32_t>(timer + static_cast<uint32_t>(gClockOffset));
  // Unsigned, so it holds across a timer wrap. With base 1000, timer 1500, speed 2.0 and offset 0
  // the result is 2000.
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
    // A base of 0 would read as speed 1.0.
    gClockBase = timer ? timer : 1;
  } else {
    // Makes timer + offset equal the current sample: 2000 at timer 1500 gives offset 500.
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

void HoldCurrentFrame(uint32_t ms) {
  CallFrame* f = gCurrentFrame;
  if (!f) return;
  f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + ms));
  f->textHold = 1;
  SetVMState(VM_YIELD);
}

int32_t BuiltinWait(int32_t argc) {
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) {
    int32_t ms = BuiltinArgInt(1);
    if (ms >= 0) {
      f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + static_cast<uint32_t>(ms)));
      if (ms == 0 && GetNoUpdateOnWait0()) gFastForward = true;
    } else if (ms == -2) {
      gFastForward = true;
      f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) - 10u));
    } else {
      // No deadline: the wait ends when the thread leaves THREAD_RUNNING or, on thread 0, by
      // skipping.
      f->waitUntil = -1;
    }
    return BUILTIN_RETRY;
  }
  // The -1 test comes before DeadlinePassed, which at clock 5000 would read -1 as already passed.
  bool ends = gCurrentThread->state != THREAD_RUNNING || (gCurrentThread->id == 0 && ShouldSkip()) ||
              (f->waitUntil != -1 && DeadlinePassed(f->waitUntil, gScriptTime));
  if (!ends) return BUILTIN_RETRY;
  f->waitUntil = 0;
  gFastForward = false;
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinTimerSync(int32_t argc) {
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) {
    int32_t base = BuiltinArgInt(1);
    int32_t span = BuiltinArgInt(2);
    int64_t apart = static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) - static_cast<uint32_t>(base));
    // A base 10 spans or more away is replaced by the current time. At clock 5000 with span 16,
    // base 4980 is kept and gives 4996, while base 4000 gives 5016.
    if ((apart < 0 ? -apart : apart) >= int64_t{10} * span) base = gScriptTime;
    f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(span)));
    return BUILTIN_RETRY;
  }
  if (!DeadlinePassed(f->waitUntil, gScriptTime)) return BUILTIN_RETRY;
  // The result is the deadline unless that is over 10 ms old: 4996 is returned at clock 5000, but
  // at 5040 the result is 5030.
  int32_t late = static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) - 10u);
  int32_t result = static_cast<int32_t>(static_cast<uint32_t>(f->waitUntil) - static_cast<uint32_t>(late)) >= 0
                       ? f->waitUntil
                       : late;
  f->waitUntil = 0;
  PushInt(result);
  return BUILTIN_DONE;
}

int32_t BuiltinDrawWait(int32_t argc) {
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil == 0) {
    // A non-zero second argument asks for no frame; any other call asks for one.
    bool noFrame = argc >= 2 && BuiltinArgInt(2) != 0;
    f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + 1u));
    f->waitFrame = gFrameCounter;
    if (!noFrame) gDrawPending = true;
    return BUILTIN_RETRY;
  }
  VmHooks& hooks = GetVmHooks();
  if (!(hooks.getSpriteFreezeCount && hooks.getSpriteFreezeCount())) {
    int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(f->waitUntil) - static_cast<uint32_t>(gScriptTime));
    // Unlike DeadlinePassed, an equal clock still waits: a deadline of 101 needs clock 102.
    if (ahead >= 0 && ahead <= SCRIPT_TIME_WRAP_GUARD) return BUILTIN_RETRY;
    // Time alone isn't enough; the frame counter must also have changed since the first call.
    if (gFrameCounter == f->waitFrame) {
      f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + 1u));
      return BUILTIN_RETRY;
    }
  }
  f->waitUntil = 0;
  f->waitFrame = 0;
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinSetClockSpeed(int32_t argc) {
  SetClockSpeed(BuiltinArgFloat(1));
  PushInt(0);
  return BUILTIN_DONE;
}
