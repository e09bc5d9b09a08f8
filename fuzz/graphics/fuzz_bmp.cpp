/*
 * Decodes the input as a bitmap from memory, then frees both resulting pages.
 */
#include <cstddef>
#include <cstdint>

#include "graphics/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const BmpPages pages = ReadBmpMemory(data, size);
  FreePage(pages.colour, 1);
  FreePage(pages.second, 1);
  return 0;
}
