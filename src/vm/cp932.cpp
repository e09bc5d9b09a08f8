/*
 * Case folding and comparison for CP932 text, covering ASCII and the full-width Latin letters.
 * Both functions step by whole characters, so a trail byte that falls in a-z or A-Z is never taken
 * for a letter. A lead byte right before the terminator counts as a single byte, which keeps the
 * walk inside the string.
 */
#include <cstdint>

#include "foundation/sjis.h"
#include "vm/vm_internal.h"

namespace {
// A character code: one byte, or lead << 8 | trail.
inline uint32_t NextChar(const unsigned char*& p) {
  uint32_t c = *p++;
  if (IsSjisLead(static_cast<uint8_t>(c)) && *p) c = (c << 8) | *p++;
  return c;
}
inline uint32_t FoldUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // 0x8281 - 0x21 = 0x8260: the lead byte stays 0x82, so the text keeps its length.
  if (c >= 0x8281 && c <= 0x829A) return c - 0x21;  // full-width a-z
  return c;
}
// Comparisons fold to lower case, as the C runtime's case-insensitive compare does.
inline uint32_t FoldLower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x8260 && c <= 0x8279) return c + 0x21;  // full-width A-Z
  return c;
}
}  // namespace

int SjisCompareNoCase(const char* a, const char* b) {
  auto* p = reinterpret_cast<const unsigned char*>(a);
  auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    uint32_t x = FoldLower(NextChar(p));
    uint32_t y = FoldLower(NextChar(q));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

void SjisUpperInPlace(char* text) {
  auto* p = reinterpret_cast<unsigned char*>(text);
  while (*p) {
    if (IsSjisLead(*p) && p[1]) {
      uint32_t c = FoldUpper((uint32_t{p[0]} << 8) | p[1]);
      p[0] = static_cast<unsigned char>(c >> 8);
      p[1] = static_cast<unsigned char>(c);
      p += 2;
    } else {
      *p = static_cast<unsigned char>(FoldUpper(*p));
      ++p;
    }
  }
}
