// Row kernels by instruction set; kernels.cpp picks one set at run time.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kernel_rows {

struct RowSet {
  void (*blend8)(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t);
  void (*add)(uint8_t* dst, const uint8_t* src, size_t bytes, int k);
  // t < 255 (the caller handles 255 and more).
  void (*alpha24)(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha, int t);
  void (*mul8)(uint8_t* dst, const uint8_t* src, size_t n);
  // out = ((a * m) >> 8) + b, m 1..256, where the sum never exceeds 255.
  void (*scaleAdd)(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int m);
};

extern const RowSet kScalar;
#if defined(__x86_64__) || defined(__i386__)
extern const RowSet kSse2;
extern const RowSet kSsse3;
extern const RowSet kAvx2;
#endif

// Scalar forms, also used for the tails of the vector forms.
void Blend8Scalar(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t);
void AddScalar(uint8_t* dst, const uint8_t* src, size_t bytes, int k);
void Alpha24Scalar(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha, int t);
void Mul8Scalar(uint8_t* dst, const uint8_t* src, size_t n);
void ScaleAddScalar(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int m);

}  // namespace kernel_rows
