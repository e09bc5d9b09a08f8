#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "graphics/png_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  PngPages pages;
  ReadPngStream(f, &pages);
  std::fclose(f);
  FreePage(pages.colour, 1);
  FreePage(pages.alpha, 1);
  return 0;
}
