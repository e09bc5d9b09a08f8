/*
 * Blends, adds and multiplies rows of bytes, with a plain loop for each operation and wider forms
 * that compute the same values for the parameter ranges noted below. Each table at the end
 * collects one function per operation for one instruction set, reusing a narrower form where no
 * wider one exists. The wide loops take full blocks and pass the remainder to a narrower form or
 * through a padded copy, so no access goes past the row. Nothing here tests the processor, so a
 * table may be used only where its instructions are available.
 */
#include "graphics/kernels_simd.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kernel_rows {

// The weights add up to 257, so equal inputs come back unchanged: 257 * v >> 8 is v for any byte.
// For t = 0 the result is exactly b and for t = 255 exactly a. The sum peaks at 257 * 255 = 65535,
// which still fits 16 bits, and the vector forms depend on that.
void Blend8Scalar(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t) {
  const unsigned ta = static_cast<unsigned>(t + 1), tb = static_cast<unsigned>(256 - t);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((ta * a[i] + tb * b[i]) >> 8);
}

// k is a factor in 256ths: 256 adds the source whole, 128 adds half of it, and sums above 255 stay
// at 255. The vector forms keep only 16 bits of src * k, so they agree with this loop for k from 0
// to 257, where the product is at most 65535.
void AddScalar(uint8_t* dst, const uint8_t* src, size_t bytes, int k) {
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned v = dst[i] + ((src[i] * static_cast<unsigned>(k)) >> 8);
    dst[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
}

// Alpha 0 is opaque, and t makes the whole row more transparent. For alpha 100 and t = 27, w is
// 128 and v is 129, so destination 200 and source 50 give (25600 + 6450) >> 8 = 125. The two ends
// are cut to an exact keep and an exact copy, and the vector forms must use the same limits to
// match.
void Alpha24Scalar(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha, int t) {
  for (size_t i = 0; i < n; ++i, dst += 3, src += 3) {
    const int w = alpha[i] + t + 1;
    if (w >= 255) continue;
    if (w <= 2) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      continue;
    }
    const int v = 257 - w;
    dst[0] = static_cast<uint8_t>((dst[0] * w + src[0] * v) >> 8);
    dst[1] = static_cast<uint8_t>((dst[1] * w + src[1] * v) >> 8);
    dst[2] = static_cast<uint8_t>((dst[2] * w + src[2] * v) >> 8);
  }
}

// Adding 1 to the source makes 255 leave dst unchanged, while 0 still clears it because dst >> 8
// is 0.
void Mul8Scalar(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(((src[i] + 1u) * dst[i]) >> 8);
}

// The sum is cut to a byte and wraps above 255, unlike AddScalar, so the caller picks inputs whose
// sum fits if wrapping is unwanted. As in AddScalar, the vector form agrees for m from 0 to 257.
void ScaleAddScalar(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int m) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(((a[i] * static_cast<unsigned>(m)) >> 8) + b[i]);
}

// The order must follow the fields of RowSet. The blend and scale-add functions have the same
// signature, so swapping those two would compile without complaint.
const RowSet kScalar = {Blend8Scalar, AddScalar, Alpha24Scalar, Mul8Scalar, ScaleAddScalar};

#if defined(__x86_64__) || defined(__i386__)

namespace {

// ---- SSE2 ----------------------------------------------------------------------------

// Byte blend of 16 bytes: both products fit 16 bits and so does their sum (257 * 255).
inline __m128i Blend16(__m128i a, __m128i b, __m128i ta, __m128i tb) {
  // Interleaving with zero widens bytes to 16-bit lanes. The sum can exceed 32767, so the shift
  // must be the logical one. After it each lane is at most 255, so the signed-input pack clamps
  // nothing and restores the byte order.
  const __m128i z = _mm_setzero_si128();
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), ta), _mm_mullo_epi16(_mm_unpacklo_epi8(b, z), tb));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), ta), _mm_mullo_epi16(_mm_unpackhi_epi8(b, z), tb));
  return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

void Blend8Sse2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t) {
  const __m128i ta = _mm_set1_epi16(static_cast<short>(t + 1)), tb = _mm_set1_epi16(static_cast<short>(256 - t));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Blend16(va, vb, ta, tb));
  }
  if (const size_t rest = n - i) {  // the last bytes through the same step, on a copy
    // Loading 16 bytes straight from a short remainder would read past the row. The zero padding
    // is blended too, but only rest bytes are copied back.
    uint8_t x[16] = {}, y[16] = {};
    std::memcpy(x, a + i, rest);
    std::memcpy(y, b + i, rest);
    const __m128i r = Blend16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), ta, tb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), r);
    std::memcpy(out + i, x, rest);
  }
}

inline __m128i Add16(__m128i d, __m128i s, __m128i k) {
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, z), k), 8);
  const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, z), k), 8);
  // The saturating byte add does the work of the v > 255 test in AddScalar.
  return _mm_adds_epu8(d, _mm_packus_epi16(lo, hi));
}

void AddSse2(uint8_t* dst, const uint8_t* src, size_t bytes, int k) {
  const __m128i vk = _mm_set1_epi16(static_cast<short>(k));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Add16(d, s, vk));
  }
  if (const size_t rest = bytes - i) {  // the last bytes through the same step, on a copy
    uint8_t x[16] = {}, y[16] = {};
    std::memcpy(x, dst + i, rest);
    std::memcpy(y, src + i, rest);
    const __m128i r = Add16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), vk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), r);
    std::memcpy(dst + i, x, rest);
  }
}

void Mul8Sse2(uint8_t* dst, const uint8_t* src, size_t n) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // The 1 is added after widening, since 255 + 1 does not fit a byte. The largest product, 256 *
    // 255 = 65280, fits the unsigned 16-bit lane.
    const __m128i lo = _mm_mullo_epi16(_mm_add_epi16(_mm_unpacklo_epi8(s, z), one), _mm_unpacklo_epi8(d, z));
    const __m128i hi = _mm_mullo_epi16(_mm_add_epi16(_mm_unpackhi_epi8(s, z), one), _mm_unpackhi_epi8(d, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
  Mul8Scalar(dst + i, src + i, n - i);
}

void ScaleAddSse2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int m) {
  const __m128i z = _mm_setzero_si128(), vm = _mm_set1_epi16(static_cast<short>(m));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, z), vm), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, z), vm), 8);
    // This add must wrap like the cast in ScaleAddScalar; a saturating add would give other
    // results where the sum passes 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(_mm_packus_epi16(lo, hi), vb));
  }
  ScaleAddScalar(out + i, a + i, b + i, n - i, m);
}

// ---- SSSE3: per-pixel weights spread over the three channels -----------------------------

// Destination and source weights of 8 pixels (u16 lanes) from their alpha bytes:
// w >= 255 -> (256, 0), w <= 2 -> (0, 256), else (w, 257 - w).
__attribute__((target("ssse3"))) inline void Weights8(__m128i a16, __m128i t1, __m128i* wd, __m128i* ws) {
  // w is at most 256 + t, far below 32768 for the t values in use, so the signed compares are
  // valid. A weight of 256 paired with 0 survives the shift by 8 as an exact copy, which lets
  // mixed blocks hold kept, copied and blended pixels without a branch.
  const __m128i w = _mm_add_epi16(a16, t1);
  const __m128i keep = _mm_cmpgt_epi16(w, _mm_set1_epi16(254));
  const __m128i take = _mm_cmplt_epi16(w, _mm_set1_epi16(3));
  const __m128i c256 = _mm_set1_epi16(256);
  __m128i d = _mm_or_si128(_mm_and_si128(keep, c256), _mm_andnot_si128(_mm_or_si128(keep, take), w));
  __m128i s = _mm_or_si128(_mm_and_si128(take, c256),
                           _mm_andnot_si128(_mm_or_si128(keep, take), _mm_sub_epi16(_mm_set1_epi16(257), w)));
  *wd = d;
  *ws = s;
}

// The weights of a lane add up to 256 or 257, so the sum of both products fits 16 unsigned bits.
__attribute__((target("ssse3"))) inline __m128i Mix8(__m128i d16, __m128i s16, __m128i wd, __m128i ws) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, wd), _mm_mullo_epi16(s16, ws)), 8);
}

// Handles 16 pixels, or 48 colour bytes, per step. Blocks that are wholly transparent are skipped
// and wholly opaque ones copied, which avoids the arithmetic for the common runs; all others go
// through per-pixel weights. The result matches Alpha24Scalar for t from 0 up.
__attribute__((target("ssse3"))) void Alpha24Ssse3(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha,
                                                   int t) {
  const __m128i z = _mm_setzero_si128();
  const __m128i t1 = _mm_set1_epi16(static_cast<short>(t + 1));
  // Spread 8 u16 weights (pixels 0..7) over 24 channel lanes in three registers.
  const __m128i sh0 = _mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
  const __m128i sh1 = _mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11);
  const __m128i sh2 = _mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
  // Opaque / transparent tests on the raw alpha bytes: w >= 255 <=> a >= 254 - t, w <= 2 <=> a <= 1 - t.
  const int keepFrom = 254 - t;  // 0..254 for t in 0..254
  // SSE compares bytes only as signed. Flipping the top bit of both sides maps 0..255 onto
  // -128..127 in the same order, so a signed compare gives the unsigned answer.
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  // The compare is strictly greater, so the limit is one below the first kept alpha. For t = 100,
  // pixels from 154 up are kept and the limit is 153.
  const __m128i keepLim = _mm_set1_epi8(static_cast<char>((keepFrom - 1) ^ 0x80));
  const int takeTo = 1 - t;  // 1, 0 or negative (never)
  const __m128i takeLim = _mm_set1_epi8(static_cast<char>((takeTo + 1) ^ 0x80));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    const __m128i ab = _mm_xor_si128(a, bias);
    // When t is 254 or more, keepFrom - 1 would be negative and wrap as a byte, making the compare
    // meaningless. Every pixel is kept in that case, so the block is skipped without looking at
    // the mask.
    if (keepFrom >= 1 ? _mm_movemask_epi8(_mm_cmpgt_epi8(ab, keepLim)) == 0xFFFF : true) continue;
    uint8_t* dp = dst + 3 * i;
    const uint8_t* sp = src + 3 * i;
    // From t = 2 on, w is at least 3 and no pixel is a plain copy. The takeTo test keeps the
    // wrapped limit from being used then.
    if (takeTo >= 0 && _mm_movemask_epi8(_mm_cmplt_epi8(ab, takeLim)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 32), _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 32)));
      continue;
    }
    __m128i wdA, wsA, wdB, wsB;
    // The low half holds the alphas of pixels 0 to 7 and the high half those of pixels 8 to 15.
    Weights8(_mm_unpacklo_epi8(a, z), t1, &wdA, &wsA);
    Weights8(_mm_unpackhi_epi8(a, z), t1, &wdB, &wsB);
    const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16));
    const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 32));
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16));
    const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 32));
    // Channel lanes 0-7, 8-15, 16-23 belong to pixels 0-7 (weights A), 24-47 to pixels 8-15 (B).
    const __m128i r0 = Mix8(_mm_unpacklo_epi8(d0, z), _mm_unpacklo_epi8(s0, z), _mm_shuffle_epi8(wdA, sh0),
                            _mm_shuffle_epi8(wsA, sh0));
    const __m128i r1 = Mix8(_mm_unpackhi_epi8(d0, z), _mm_unpackhi_epi8(s0, z), _mm_shuffle_epi8(wdA, sh1),
                            _mm_shuffle_epi8(wsA, sh1));
    const __m128i r2 = Mix8(_mm_unpacklo_epi8(d1, z), _mm_unpacklo_epi8(s1, z), _mm_shuffle_epi8(wdA, sh2),
                            _mm_shuffle_epi8(wsA, sh2));
    const __m128i r3 = Mix8(_mm_unpackhi_epi8(d1, z), _mm_unpackhi_epi8(s1, z), _mm_shuffle_epi8(wdB, sh0),
                            _mm_shuffle_epi8(wsB, sh0));
    const __m128i r4 = Mix8(_mm_unpacklo_epi8(d2, z), _mm_unpacklo_epi8(s2, z), _mm_shuffle_epi8(wdB, sh1),
                            _mm_shuffle_epi8(wsB, sh1));
    const __m128i r5 = Mix8(_mm_unpackhi_epi8(d2, z), _mm_unpackhi_epi8(s2, z), _mm_shuffle_epi8(wdB, sh2),
                            _mm_shuffle_epi8(wsB, sh2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_packus_epi16(r0, r1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16), _mm_packus_epi16(r2, r3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 32), _mm_packus_epi16(r4, r5));
  }
  // A row's last pixels go through the same 16-pixel step on a copy, the missing alphas
  // kept fully transparent, so that no width falls to the plain loop.
  if (const size_t rest = n - i) {
    uint8_t d[48] = {}, s[48] = {}, a[16];
    std::memcpy(d, dst + 3 * i, 3 * rest);
    std::memcpy(s, src + 3 * i, 3 * rest);
    std::memset(a, 255, sizeof a);
    std::memcpy(a, alpha + i, rest);
    // The call passes exactly 16 pixels, so the inner call has no remainder and the recursion
    // stops after one level. A padding alpha of 255 gives w of at least 256, so the padding is
    // kept and a nearly transparent or opaque row end can still take the short paths.
    Alpha24Ssse3(d, s, 16, a, t);
    std::memcpy(dst + 3 * i, d, 3 * rest);
  }
}

// ---- AVX2 ------------------------------------------------------------------------------

__attribute__((target("avx2"))) void Blend8Avx2(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t) {
  const __m256i ta = _mm256_set1_epi16(static_cast<short>(t + 1)), tb = _mm256_set1_epi16(static_cast<short>(256 - t));
  const __m256i z = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, z), ta),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, z), tb));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, z), ta),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, z), tb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  Blend8Sse2(out + i, a + i, b + i, n - i, t);
}

// Same halfwise unpack and pack as Blend8Avx2, with the remainder left to AddSse2. The range of k
// is therefore the same in both parts of a row.
__attribute__((target("avx2"))) void AddAvx2(uint8_t* dst, const uint8_t* src, size_t bytes, int k) {
  const __m256i vk = _mm256_set1_epi16(static_cast<short>(k));
  const __m256i z = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, z), vk), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, z), vk), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_adds_epu8(d, _mm256_packus_epi16(lo, hi)));
  }
  AddSse2(dst + i, src + i, bytes - i, k);
}

// The SSSE3 alpha step on two groups of 16 pixels at once: the first group in the low
// lane, the second in the high one, so every in-lane shuffle is the one above.
__attribute__((target("avx2"))) inline __m256i Load2x16(const uint8_t* lo, const uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}
__attribute__((target("avx2"))) inline void Store2x16(uint8_t* lo, uint8_t* hi, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(v, 1));
}
__attribute__((target("avx2"))) inline void Weights16(__m256i a16, __m256i t1, __m256i* wd, __m256i* ws) {
  const __m256i w = _mm256_add_epi16(a16, t1);
  const __m256i keep = _mm256_cmpgt_epi16(w, _mm256_set1_epi16(254));
  // AVX2 has no less-than compare for integers, so the operands are swapped to test w < 3.
  const __m256i take = _mm256_cmpgt_epi16(_mm256_set1_epi16(3), w);
  const __m256i c256 = _mm256_set1_epi16(256);
  const __m256i mid = _mm256_or_si256(keep, take);
  *wd = _mm256_or_si256(_mm256_and_si256(keep, c256), _mm256_andnot_si256(mid, w));
  *ws = _mm256_or_si256(_mm256_and_si256(take, c256), _mm256_andnot_si256(mid, _mm256_sub_epi16(_mm256_set1_epi16(257), w)));
}
// Unlike Mix8, this takes the unspread weights and applies the channel mask itself.
__attribute__((target("avx2"))) inline __m256i Mix16(__m256i d, __m256i s, __m256i wd, __m256i ws, __m256i sh) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_shuffle_epi8(wd, sh)), _mm256_mullo_epi16(s, _mm256_shuffle_epi8(ws, sh))), 8);
}

// Handles 32 pixels per step with the limits and masks of Alpha24Ssse3. The skip and copy
// shortcuts now need all 32 pixels to agree; the remaining 0 to 31 pixels go to Alpha24Ssse3,
// which can still take its own shortcuts on 16.
__attribute__((target("avx2"))) void Alpha24Avx2(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha,
                                                 int t) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i t1 = _mm256_set1_epi16(static_cast<short>(t + 1));
  const __m256i sh0 = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5));
  const __m256i sh1 = _mm256_broadcastsi128_si256(_mm_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11));
  const __m256i sh2 =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15));
  const int keepFrom = 254 - t, takeTo = 1 - t;
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i keepLim = _mm256_set1_epi8(static_cast<char>((keepFrom - 1) ^ 0x80));
  const __m256i takeLim = _mm256_set1_epi8(static_cast<char>((takeTo + 1) ^ 0x80));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + i));
    const __m256i ab = _mm256_xor_si256(a, bias);
    // All 32 mask bits set read as -1 in a signed int.
    if (keepFrom >= 1 ? _mm256_movemask_epi8(_mm256_cmpgt_epi8(ab, keepLim)) == -1 : true) continue;
    uint8_t* dp = dst + 3 * i;
    const uint8_t* sp = src + 3 * i;
    if (takeTo >= 0 && _mm256_movemask_epi8(_mm256_cmpgt_epi8(takeLim, ab)) == -1) {
      std::memcpy(dp, sp, 96);
      continue;
    }
    __m256i wdA, wsA, wdB, wsB;
    // Unpacking works per half, so the A weights belong to pixels 0-7 and 16-23, the B weights to
    // 8-15 and 24-31.
    Weights16(_mm256_unpacklo_epi8(a, z), t1, &wdA, &wsA);
    Weights16(_mm256_unpackhi_epi8(a, z), t1, &wdB, &wsB);
    // Pixel 16 starts at byte 48. Pairing each offset with the one 48 bytes further puts the
    // second group in the high half, where it meets its own weights; three consecutive 32-byte
    // loads would mix the two groups.
    const __m256i d0 = Load2x16(dp, dp + 48), d1 = Load2x16(dp + 16, dp + 64), d2 = Load2x16(dp + 32, dp + 80);
    const __m256i s0 = Load2x16(sp, sp + 48), s1 = Load2x16(sp + 16, sp + 64), s2 = Load2x16(sp + 32, sp + 80);
    const __m256i r0 = Mix16(_mm256_unpacklo_epi8(d0, z), _mm256_unpacklo_epi8(s0, z), wdA, wsA, sh0);
    const __m256i r1 = Mix16(_mm256_unpackhi_epi8(d0, z), _mm256_unpackhi_epi8(s0, z), wdA, wsA, sh1);
    const __m256i r2 = Mix16(_mm256_unpacklo_epi8(d1, z), _mm256_unpacklo_epi8(s1, z), wdA, wsA, sh2);
    const __m256i r3 = Mix16(_mm256_unpackhi_epi8(d1, z), _mm256_unpackhi_epi8(s1, z), wdB, wsB, sh0);
    const __m256i r4 = Mix16(_mm256_unpacklo_epi8(d2, z), _mm256_unpacklo_epi8(s2, z), wdB, wsB, sh1);
    const __m256i r5 = Mix16(_mm256_unpackhi_epi8(d2, z), _mm256_unpackhi_epi8(s2, z), wdB, wsB, sh2);
    Store2x16(dp, dp + 48, _mm256_packus_epi16(r0, r1));
    Store2x16(dp + 16, dp + 64, _mm256_packus_epi16(r2, r3));
    Store2x16(dp + 32, dp + 80, _mm256_packus_epi16(r4, r5));
  }
  Alpha24Ssse3(dst + 3 * i, src + 3 * i, n - i, alpha + i, t);
}

}  // namespace

// The alpha step stays scalar here because the byte shuffle that spreads its weights first came
// with SSSE3.
const RowSet kSse2 = {Blend8Sse2, AddSse2, Alpha24Scalar, Mul8Sse2, ScaleAddSse2};
const RowSet kSsse3 = {Blend8Sse2, AddSse2, Alpha24Ssse3, Mul8Sse2, ScaleAddSse2};
// Multiply and scale-add have no 256-bit form, so this set shares the SSE2 ones.
const RowSet kAvx2 = {Blend8Avx2, AddAvx2, Alpha24Avx2, Mul8Sse2, ScaleAddSse2};

#endif

}  // namespace kernel_rows
