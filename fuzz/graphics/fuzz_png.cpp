#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "graphics/png_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Pictures of more than 4 megapixels are legal but only cost memory here (pages of
  // hundreds of megabytes under the sanitizer's quarantine); the size checks that refuse
  // larger ones are covered by the unit tests.
  if (size >= 24) {
    const uint64_t w = (uint64_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
    const uint64_t h = (uint64_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
    if (w * h > (4u << 20) && w <= 16384 && h <= 16384) return 0;
  }
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  PngPages pages;
  ReadPngStream(f, &pages);
  std::fclose(f);
  FreePage(pages.colour, 1);
  FreePage(pages.alpha, 1);
  return 0;
}
