// demoart OUTPUT_FOLDER: writes every picture of the demo game there as PNG (RGB, or RGB
// with alpha for the sprites).
#include <png.h>

#include <cstdio>
#include <string>

#include "demoart.h"

namespace {

// Writes to a ".tmp" name beside the target and renames it only after a successful close, so a
// failed write does not leave a half-written PNG under the final name.
bool WritePng(const std::string& path, const demoart::Picture& p) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // With no error handler given, libpng reports a failure by jumping back here with a non-zero
  // value, so this must stand before the first writing call.
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 p.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Four bytes per pixel is enough for both layouts; an opaque picture fills only three quarters
    // of it, as its alpha is dropped.
    std::vector<uint8_t> row(static_cast<size_t>(p.width) * 4);
    for (int y = 0; y < p.height; ++y) {
      const uint8_t* src = &p.rgba[static_cast<size_t>(y) * p.width * 4];
      size_t n = 0;
      for (int x = 0; x < p.width; ++x) {
        row[n++] = src[x * 4];
        row[n++] = src[x * 4 + 1];
        row[n++] = src[x * 4 + 2];
        if (p.alpha) row[n++] = src[x * 4 + 3];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed even after a failure, and its own result counts
  // because buffered bytes may fail only then.
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first picture that fails; those written before it stay in
// the folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demoart OUTPUT_FOLDER\n");
    return 2;
  }
  for (const demoart::Picture& p : demoart::DrawAll()) {
    if (!WritePng(std::string(argv[1]) + "/" + p.name, p)) {
      std::fprintf(stderr, "demoart: cannot write %s/%s\n", argv[1], p.name.c_str());
      return 1;
    }
  }
  return 0;
}
