// picenc: writes RC8 or RCT pictures from raw packed pixels (fixtures and fuzz seeds).
//   picenc rc8 WIDTH HEIGHT PIXELS.raw OUT.rc8        one index per pixel, grey palette
//   picenc rct WIDTH HEIGHT PIXELS.raw OUT.rct        B, G, R per pixel
//   picenc rct-scrambled WIDTH HEIGHT PIXELS.raw OUT.rct KEY
//   picenc rct-diff WIDTH HEIGHT PIXELS.raw OUT.rct BASE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "picenc.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: picenc rc8|rct|rct-scrambled|rct-diff WIDTH HEIGHT PIXELS.raw OUT [KEY|BASE]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  const int bpp = kind == "rc8" ? 1 : 3;
  if (w < 1 || h < 1) return 2;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
  FILE* in = std::fopen(argv[4], "rb");
  if (!in || std::fread(px.data(), 1, px.size(), in) != px.size()) {
    std::fprintf(stderr, "picenc: cannot read %zu bytes from %s\n", px.size(), argv[4]);
    return 1;
  }
  std::fclose(in);
  std::vector<uint8_t> file;
  if (kind == "rc8") {
    file = picenc::MakeRc8File(px.data(), w, h, nullptr);
  } else if (kind == "rct") {
    file = picenc::MakeRctFile(px.data(), w, h);
  } else if (kind == "rct-scrambled" && argc > 6) {
    BuildPictureKeystream(argv[6]);
    file = picenc::MakeRctFile(px.data(), w, h, true);
  } else if (kind == "rct-diff" && argc > 6) {
    file = picenc::MakeRctFile(px.data(), w, h, false, argv[6]);
  } else {
    return 2;
  }
  return picenc::WriteFile(argv[5], file) ? 0 : 1;
}
