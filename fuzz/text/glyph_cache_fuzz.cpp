// Glyph cache files: the input is either a whole (short) file image, or a compact recipe
// that patches a full-size header (sizes, used, table entries) so the fuzzer reaches the
// table and blob checks; the loaded cache is then fetched from and stored into.
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/glyph_cache.h"

namespace {
uint32_t Rd(const uint8_t*& p, const uint8_t* end, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n && p < end; ++k) v |= static_cast<uint32_t>(*p++) << (8 * k);
  return v;
}
void Wr32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  std::vector<uint8_t> image;
  if (size > 0 && data[0] == 'R') {
    ++p;
    const uint32_t used = Rd(p, end, 2);
    image.assign(kGlyphHeaderBytes + (used & 0x3FFF), 0);
    std::strcpy(reinterpret_cast<char*>(image.data()), "F");
    Wr32(image, kGlyphLfWidthAt, 40);
    Wr32(image, kGlyphLfHeightAt, 80);
    Wr32(image, kGlyphUsedAt, used);
    const uint32_t entries = Rd(p, end, 1) & 31;
    for (uint32_t k = 0; k < entries && p < end; ++k) {
      const uint32_t code = Rd(p, end, 2);
      image[kGlyphAdvanceAt + code] = static_cast<uint8_t>(Rd(p, end, 1));
      Wr32(image, kGlyphOffsetAt + 4 * code, Rd(p, end, 4));
    }
    if (p < end) image[kGlyphHeaderBytes - 1] = *p;
  } else {
    image.assign(data, data + size);
  }
  LoadGlyphCacheImage(image.data(), image.size(), "F", 40, 80);
  static uint8_t dest[255 * 20];
  for (uint32_t code = 0; code < 65536; code += 97) FetchGlyph(code, dest, 255);
  for (const uint8_t* q = data; q + 1 < end && q < data + 64; q += 2) FetchGlyph(q[0] | (q[1] << 8), dest, 255);
  std::memset(dest, 7, sizeof dest);
  StoreGlyph(0x8140, 20, dest, 20);
  FetchGlyph(0x8140, dest, 20);
  ResetGlyphCacheForTests();
  return 0;
}
