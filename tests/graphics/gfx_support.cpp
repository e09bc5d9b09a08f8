/*
 * Supplies what the graphics tests run on: PNG and BMP fixtures encoded in memory, a temporary
 * folder to serve them from, and message boxes that answer themselves. A test passes the encoded
 * bytes to ContentDir::Write, and the code under test then reads them back by name. ContentDir and
 * BoxRecorder change process-wide settings when constructed, so they must exist before the first
 * load. ResetGraphicsState clears the readers, the cache and the pages, which are shared by the
 * whole process and would otherwise carry over into the next test.
 */
#include "gfx_support.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/content.h"
#include "foundation/sjis.h"
#include "graphics/bmp.h"
#include "graphics/image_cache.h"
#include "graphics/png_loader.h"
#include "graphics/rcpic.h"
#include "platform/platform.h"

namespace gfxtest {

namespace {

class Recorder : public plat::MessageBoxes {
 public:
  explicit Recorder(std::vector<std::string>* texts) : texts_(texts) {}
  int Show(const plat::BoxRequest& r) override {
    texts_->push_back(r.textUtf8);
    return r.buttons == plat::BoxButtons::RetryCancel ? plat::IDRETRY : plat::IDOK;
  }
  bool ShowNotice(WindowHandle, const std::string&, const std::string&) override { return true; }
  void CloseNotice() override {}

 private:
  std::vector<std::string>* texts_;
};

// There is one slot for the process, filled while a BoxRecorder lives, so only one BoxRecorder may
// exist at a time.
Recorder* gRecorder = nullptr;

void PngToVector(png_structp png, png_bytep data, png_size_t len) {
  auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  v->insert(v->end(), data, data + len);
}
void PngFlush(png_structp) {}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 255);
  v.push_back((x >> 8) & 255);
}
// Low byte first, as BMP stores its fields: 1078 becomes 36 04 00 00. A negative height cast to
// uint32_t keeps its two's complement bits, so -2 becomes FE FF FF FF.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 255);
}

}  // namespace

ContentDir::ContentDir() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/velarn-gfx-XXXXXX";
  const char* d = mkdtemp(tmpl);
  dir_ = d ? d : "/tmp";
  SetFastReadFolder(dir_.c_str());
}

ContentDir::~ContentDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ContentDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  FILE* f = std::fopen(Path(name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void ContentDir::Remove(const std::string& name) const { std::remove(Path(name).c_str()); }

BoxRecorder::BoxRecorder() {
  gRecorder = new Recorder(&texts);
  plat::SetBoxes(gRecorder);
}

BoxRecorder::~BoxRecorder() {
  // The service is unhooked before the delete, so the platform layer never holds a pointer to a
  // destroyed recorder.
  plat::SetBoxes(nullptr);
  delete gRecorder;
  gRecorder = nullptr;
}

void ResetGraphicsState() {
  ResetImageCache();
  ResetPngLoader();
  ResetBmpReader();
  KeepPicHeader("", nullptr, 0);
  SetDiffBaseName("");
  FreeAllPages();
}

std::vector<uint8_t> WritePng(const PngSpec& s) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here. The caller then gets an empty vector instead of
  // a partly written file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngToVector, PngFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  if (!s.palette.empty()) {
    // An incomplete last triple is dropped: 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) pal.push_back(png_color{s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  }
  png_color_16 tc{};
  tc.gray = s.trnsGray;
  tc.red = s.trnsR;
  tc.green = s.trnsG;
  tc.blue = s.trnsB;
  // Palette alpha entries take precedence; the single transparent colour is written only when
  // there are none.
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  else if (s.trnsColor) png_set_tRNS(png, info, nullptr, 0, &tc);
  png_write_info(png, info);
  int channels = s.colorType == 0 ? 1 : s.colorType == 2 ? 3 : s.colorType == 3 ? 1 : s.colorType == 4 ? 2 : 4;
  // Rounds up to whole bytes for depths below 8: 3 palette pixels of 4 bits are 12 bits, so (12 +
  // 7) / 8 = 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.bitDepth + 7) / 8;
  std::vector<png_bytep> rows(s.height);
  std::vector<uint8_t> samples = s.samples;
  // Missing samples become zeros and surplus ones are cut, so the row pointers stay inside the
  // buffer.
  samples.resize(rowBytes * s.height);
  for (int y = 0; y < s.height; ++y) rows[y] = samples.data() + y * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> WriteBmp(const BmpSpec& s) {
  const int bpp = s.bits / 8;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16. Rows
  // of 32 bits fit without padding.
  const size_t rowBytes = s.bits == 32 ? 4ull * s.width : ((static_cast<size_t>(s.width) * bpp + 3) & ~size_t{3});
  std::vector<uint8_t> header;
  header.push_back('B');
  header.push_back('M');
  const size_t tableBytes = s.palette.size();
  // 14 is the size of the file header. A 40-byte info header and a 1024-byte palette put the
  // pixels at 1078.
  const size_t offset = 14 + s.headerSize + tableBytes;
  const size_t total = offset + rowBytes * s.height;
  Put32(header, static_cast<uint32_t>(total));
  Put32(header, 0);
  Put32(header, static_cast<uint32_t>(offset));
  std::vector<uint8_t> info;
  Put32(info, s.headerSize);
  Put32(info, static_cast<uint32_t>(s.width));
  Put32(info, static_cast<uint32_t>(s.topDown ? -s.height : s.height));
  Put16(info, 1);
  Put16(info, static_cast<uint32_t>(s.bits));
  Put32(info, 0);
  Put32(info, static_cast<uint32_t>(rowBytes * s.height));
  Put32(info, 2835);
  Put32(info, 2835);
  Put32(info, s.colorsUsed);
  Put32(info, 0);
  // Larger headers: masks, colour space and the rest, filled with a pattern that would
  // show up in the palette if it were read from the wrong place.
  while (info.size() < s.headerSize) info.push_back(0xEE);
  std::vector<uint8_t> out = header;
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), s.palette.begin(), s.palette.end());
  for (int r = 0; r < s.height; ++r) {
    const int y = s.topDown ? r : s.height - 1 - r;
    // Pixels are copied without a size check, so the spec must hold width * height * bpp bytes. A
    // bottom-up file of 4 rows starts with image row 3.
    const uint8_t* src = s.pixels.data() + static_cast<size_t>(y) * s.width * bpp;
    std::vector<uint8_t> row(rowBytes, 0);
    std::memcpy(row.data(), src, static_cast<size_t>(s.width) * bpp);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A linear congruential step modulo 2^32. The low 8 bits repeat soonest and are dropped: state 0
// becomes 1013904223 and returns 3960563, whose low byte, 243, is the first of RandomBytes(n, 0).
uint32_t NextRand(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(NextRand(seed));
  return v;
}

// Copies only the width of each row, without stride padding, so pages compare equal whatever their
// padding holds.
std::vector<uint8_t> PagePixels(const Page* page) {
  const size_t row = static_cast<size_t>(page->width) * (page->is8bit ? 1 : 3);
  std::vector<uint8_t> v;
  for (int y = 0; y < page->height; ++y) v.insert(v.end(), PageRow(page, y), PageRow(page, y) + row);
  return v;
}

bool HaveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// The shell splits the arguments, so a path with spaces must arrive quoted.
bool RunConvert(const std::string& args) { return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace gfxtest
