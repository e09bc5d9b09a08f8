/*
 * Decodes the input with the RC8 reader and frees the page.
 */
#include <cstddef>
#include <cstdint>

#include "graphics/rcpic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreePage(ReadRc8Memory(data, size), 1);
  return 0;
}
