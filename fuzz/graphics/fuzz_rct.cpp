/*
 * Runs the RCT reader on the input, with the picture keystream built once per process, and frees
 * the page.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/hash.h"
#include "graphics/rcpic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keyed = (BuildPictureKeystream("fuzz"), true);
  (void)keyed;
  std::string base;
  FreePage(ReadRctMemory(data, size, &base), 1);
  return 0;
}
