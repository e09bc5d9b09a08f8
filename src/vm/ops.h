// Operator arithmetic with the machine's fixed results for the edge cases: division by
// zero, INT_MIN / -1, shift counts, the comparisons that give -1 for true.
#pragma once
#include <cstdint>
#include <climits>

namespace vmops {

inline int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// By zero: a * 10000 (low 32 bits).
inline int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return Mul(a, 10000);
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}
// By zero: 0. The sign follows a.
inline int32_t Mod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
inline int32_t Shl(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)); }
inline int32_t Shr(int32_t a, int32_t b) { return a >> (b & 31); }

inline float DivF(double a, double b) { return static_cast<float>(a / (b == 0.0 ? 0.00001 : b)); }

// Float to int truncated toward zero; out of range and NaN give INT32_MIN, as the
// processor's conversion does.
inline int32_t FloatToInt(float f) {
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace vmops
