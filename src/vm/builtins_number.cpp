// Number and clock built-ins: random numbers from the engine's generator, the script
// clock, integer helpers and the trigonometric functions in degrees.
#include <cmath>
#include <cstdint>

#include "platform/clock.h"
#include "vm/builtins_general.h"
#include "vm/builtins_texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/ops.h"

namespace {

// Gives scripts arithmetic, random numbers and timing. Every handler pushes one int or float
// computed from its arguments, the engine's generator or the script clock. The handlers keep no
// state of their own, though each random draw advances the shared generator. Angles arrive in
// degrees and are multiplied by this factor before they reach the C library.
constexpr double kRadiansPerDegree = 0.017453292519444445;  // 3.1415926535 / 180

int32_t Rand(int32_t) {
  int32_t n = BuiltinArgInt(1);
  // Drawn before the zero check, so even a refused call advances the generator. With n = 10 the
  // result is 0 to 9.
  int32_t r = EngineRand();
  if (n == 0) {
    ScriptError("%s", kMsgRandZero);
    PushInt(0);
    return BUILTIN_DONE;
  }
  PushInt(r % n);  // r >= 0, so the remainder is never negative
  return BUILTIN_DONE;
}

int32_t RandomFloat(int32_t) {
  int32_t r;
  // 32767 is drawn again, which keeps the result below 1: the largest is 32766 / 32767.
  do r = EngineRand();
  while (r == 32767);
  PushFloatValue(static_cast<float>(r / 32767.0));
  return BUILTIN_DONE;
}

int32_t Timer(int32_t) {
  PushInt(GetScriptTime());
  return BUILTIN_DONE;
}

// Scales target by the share of duration that has passed: 250 of 1000 with target 200 gives 200 *
// 250 / 1000 = 50.
int32_t ClockRatio(int32_t) {
  int32_t start = BuiltinArgInt(1);
  int32_t duration = BuiltinArgInt(2);
  int32_t target = BuiltinArgInt(3);
  if (duration <= 0) {
    PushInt(target);
    return BUILTIN_DONE;
  }
  // Taken in 64 bits, where the difference of two ints cannot overflow.
  int64_t e = static_cast<int64_t>(GetScriptTime()) - start;
  if (e < 0) e = -e;
  int32_t m = e < duration ? static_cast<int32_t>(e) : duration;
  PushInt(vmops::Mul(target, m) / duration);
  return BUILTIN_DONE;
}

int32_t Max(int32_t) {
  int32_t a = BuiltinArgInt(1), b = BuiltinArgInt(2);
  PushInt(a > b ? a : b);
  return BUILTIN_DONE;
}

int32_t Min(int32_t) {
  int32_t a = BuiltinArgInt(1), b = BuiltinArgInt(2);
  PushInt(a < b ? a : b);
  return BUILTIN_DONE;
}

int32_t Abs(int32_t) {
  int32_t a = BuiltinArgInt(1);
  // Negated as unsigned to avoid signed overflow; the lowest int comes back unchanged.
  PushInt(a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a);
  return BUILTIN_DONE;
}

template <double (*Fn)(double)>
int32_t Trig(int32_t) {
  PushFloatValue(static_cast<float>(Fn(static_cast<double>(BuiltinArgFloat(1)) * kRadiansPerDegree)));
  return BUILTIN_DONE;
}

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }

const BuiltinEntry kNumberBuiltins[] = {
    {0xC6282F19u, "rand", Rand, nullptr},
    {0x46B18379u, "math_random_float", RandomFloat, nullptr},
    {0x6584F13Eu, "timer", Timer, nullptr},
    {0xEE6B328Du, "get_clock_ratio", ClockRatio, nullptr},
    {0x6CFC884Au, "max", Max, nullptr},
    {0x3D053317u, "min", Min, nullptr},
    {0x959B0A16u, "abs", Abs, nullptr},
    {0xEE2B6D92u, "math_sin", Trig<Sin>, nullptr},
    {0x12877048u, "math_cos", Trig<Cos>, nullptr},
    {0xBDAA8E96u, "math_tan", Trig<Tan>, nullptr},
};

}  // namespace

bool RegisterNumberBuiltins() { return RegisterBuiltinTable(kNumberBuiltins, std::size(kNumberBuiltins)); }
