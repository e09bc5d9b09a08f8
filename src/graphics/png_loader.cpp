#include "graphics/png_loader.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELARN_X86 1
#endif
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "foundation/msgbox.h"
#include "graphics/kernels_isa.h"
#include "graphics/picname.h"

namespace {

// "PNG エラー" in CP932.
const char kPngErrorText[] = "PNG \x83\x47\x83\x89\x81\x5B";

std::string gLastName;  // upper case
bool gHaveLast = false;
bool gLastFailed = false;
PngPages gPages;

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* row = nullptr;
  PngPages pages;
};

void FreePages(PngPages* p) {
  FreePage(p->colour, 1);
  FreePage(p->alpha, 1);
  *p = PngPages{};
}

// Row conversion, chosen once per picture by colour type: pixel k of a decoded row goes
// to (x0 + k * dx, y) of the pages; alpha is stored as 255 - A.
struct RowConverter {
  uint8_t colour[256][3];  // palette colours (black past the palette)
  uint8_t alpha[256];      // palette alphas, stored sense
  bool hasTrns;
  uint8_t trnsGray, trnsB, trnsG, trnsR;
  bool simd;
  void (*convert)(const RowConverter&, const uint8_t* row, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                  int32_t width);
};

void ConvertGray(const RowConverter& cv, const uint8_t* s, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                 int32_t width) {
  for (int32_t x = x0; x < width; x += dx, ++s) {
    uint8_t* o = c + 3 * static_cast<size_t>(x);
    o[0] = o[1] = o[2] = s[0];
    if (a) a[x] = cv.hasTrns && s[0] == cv.trnsGray ? 255 : 0;
  }
}

void ConvertGrayAlpha(const RowConverter&, const uint8_t* s, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                      int32_t width) {
  for (int32_t x = x0; x < width; x += dx, s += 2) {
    uint8_t* o = c + 3 * static_cast<size_t>(x);
    o[0] = o[1] = o[2] = s[0];
    a[x] = static_cast<uint8_t>(255 - s[1]);
  }
}

void ConvertRgb(const RowConverter& cv, const uint8_t* s, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                int32_t width) {  // samples arrive as B, G, R
  for (int32_t x = x0; x < width; x += dx, s += 3) {
    std::memcpy(c + 3 * static_cast<size_t>(x), s, 3);
    if (a) a[x] = cv.hasTrns && s[0] == cv.trnsB && s[1] == cv.trnsG && s[2] == cv.trnsR ? 255 : 0;
  }
}

#ifdef VELARN_X86
// Four R, G, B, A pixels per step: the colours turned to B, G, R and packed into 12
// bytes, the alphas flipped into the alpha row.
__attribute__((target("ssse3"))) int32_t SplitRgbaSsse3(const uint8_t* s, uint8_t* c, uint8_t* a, int32_t width) {
  const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0xFF));
  int32_t x = 0;
  // A step writes 16 colour bytes: the last one stays where the row still has them.
  for (; x + 6 <= width; x += 4) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * static_cast<size_t>(x))), pick);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 3 * static_cast<size_t>(x)), v);
    const uint32_t alphas = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(v, flip), 12)));
    std::memcpy(a + x, &alphas, 4);
  }
  return x;
}

#endif

// RGBA rows come as libpng stores them (R, G, B, A): the swap to B, G, R is done here,
// in the same pass as the split, rather than by a libpng transform over every row.
void ConvertRgba(const RowConverter& cv, const uint8_t* s, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                 int32_t width) {
#ifdef VELARN_X86
  if (dx == 1 && x0 == 0 && cv.simd) {
    const int32_t done = SplitRgbaSsse3(s, c, a, width);
    s += 4 * static_cast<size_t>(done);
    x0 = done;
  }
#endif
  for (int32_t x = x0; x < width; x += dx, s += 4) {
    uint8_t* o = c + 3 * static_cast<size_t>(x);
    o[0] = s[2];
    o[1] = s[1];
    o[2] = s[0];
    a[x] = static_cast<uint8_t>(255 - s[3]);
  }
}

void ConvertPalette(const RowConverter& cv, const uint8_t* s, uint8_t* c, uint8_t* a, int32_t x0, int32_t dx,
                    int32_t width) {
  if (!a) {
    for (int32_t x = x0; x < width; x += dx, ++s) std::memcpy(c + 3 * static_cast<size_t>(x), cv.colour[s[0]], 3);
    return;
  }
  for (int32_t x = x0; x < width; x += dx, ++s) {
    std::memcpy(c + 3 * static_cast<size_t>(x), cv.colour[s[0]], 3);
    a[x] = cv.alpha[s[0]];
  }
}

// libpng's own buffers (rows, chunk data) never need more than this for a picture we can
// page; a damaged file that asks for more gets libpng's out-of-memory error instead.
constexpr png_alloc_size_t kPngMaxAllocation = 64u << 20;

png_voidp PngLimitedMalloc(png_structp, png_alloc_size_t size) {
  return size > kPngMaxAllocation ? nullptr : std::malloc(size);
}
void PngFree(png_structp, png_voidp block) { std::free(block); }

// Everything that libpng may leave by longjmp lives in *st, so nothing is lost on the way.
TPngResult ReadRows(ReadState* st, FILE* stream) {
  st->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, PngLimitedMalloc,
                                     PngFree);
  if (!st->png) return PNG_NO_READ_STRUCT;
  st->info = png_create_info_struct(st->png);
  if (!st->info) return PNG_NO_INFO_STRUCT;
  if (setjmp(png_jmpbuf(st->png))) return PNG_LIBPNG_ERROR;
  png_set_user_limits(st->png, kMaxPageSide, kMaxPageSide);
  png_init_io(st->png, stream);
  png_read_info(st->png, st->info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(st->png, st->info, &width, &height, &bitDepth, &colorType, &interlace, &compression, &filter);
  int bitsPerPixel;
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: bitsPerPixel = 8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: bitsPerPixel = 16; break;
    case PNG_COLOR_TYPE_RGB: bitsPerPixel = 24; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: bitsPerPixel = 32; break;
    case PNG_COLOR_TYPE_PALETTE: bitsPerPixel = 8; break;
    default: return PNG_BAD_COLOR_TYPE;
  }
  if (bitDepth != 8) return PNG_BAD_BIT_DEPTH;
  if (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7) return PNG_BAD_INTERLACE;
  if (!IsPageSizeAllowed(width, height, 0)) return PNG_LIBPNG_ERROR;

  if (colorType != PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(st->png);
  png_colorp palette = nullptr;
  int paletteCount = 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(st->png, st->info, &palette, &paletteCount);
  png_bytep trns = nullptr;
  int trnsCount = 0;
  png_color_16p trnsColor = nullptr;
  const bool hasTrns = png_get_tRNS(st->png, st->info, &trns, &trnsCount, &trnsColor) != 0;
  const bool hasAlpha = hasTrns || (colorType & PNG_COLOR_MASK_ALPHA);

  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  st->pages.colour = CreateClearPage24(w, h, 1);
  if (hasAlpha) st->pages.alpha = CreateClearPage8(w, h, 1);
  if (!st->pages.colour || (hasAlpha && !st->pages.alpha)) return PNG_LIBPNG_ERROR;
  const int bpp = bitsPerPixel / 8;
  st->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * bpp));
  if (!st->row) return PNG_LIBPNG_ERROR;
  static const png_color_16 kNoColor{};
  const png_color_16* tc = trnsColor ? trnsColor : &kNoColor;
  RowConverter cv{};
  cv.hasTrns = hasTrns;
  cv.trnsGray = static_cast<uint8_t>(tc->gray & 0xFF);
  cv.trnsB = static_cast<uint8_t>(tc->blue & 0xFF);
  cv.trnsG = static_cast<uint8_t>(tc->green & 0xFF);
  cv.trnsR = static_cast<uint8_t>(tc->red & 0xFF);
  cv.simd = CurrentKernelIsa() >= KernelIsa::Ssse3;
  for (int i = 0; i < 256; ++i) {
    if (palette && i < paletteCount) {
      cv.colour[i][0] = palette[i].blue;
      cv.colour[i][1] = palette[i].green;
      cv.colour[i][2] = palette[i].red;
    }
    cv.alpha[i] = hasTrns && trns && i < trnsCount ? static_cast<uint8_t>(255 - trns[i]) : 0;
  }
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: cv.convert = ConvertGray; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: cv.convert = ConvertGrayAlpha; break;
    case PNG_COLOR_TYPE_RGB: cv.convert = ConvertRgb; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: cv.convert = ConvertRgba; break;
    default: cv.convert = ConvertPalette; break;
  }
  Page* alpha = st->pages.alpha;

  if (interlace == PNG_INTERLACE_NONE) {
    // Opaque B, G, R rows are read straight into the page.
    const bool direct = colorType == PNG_COLOR_TYPE_RGB && !hasTrns;
    for (int32_t y = 0; y < h; ++y) {
      if (direct) {
        png_read_row(st->png, PageRow(st->pages.colour, y), nullptr);
        continue;
      }
      png_read_row(st->png, st->row, nullptr);
      cv.convert(cv, st->row, PageRow(st->pages.colour, y), alpha ? PageRow(alpha, y) : nullptr, 0, 1, w);
    }
  } else {
    static const int kRow0[7] = {0, 0, 4, 0, 2, 0, 1}, kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    static const int kCol0[7] = {0, 4, 0, 2, 0, 1, 0}, kColStep[7] = {8, 8, 4, 4, 2, 2, 1};
    for (int pass = 0; pass < 7; ++pass) {
      // libpng delivers no rows for a pass without a column or a row inside the picture.
      if (kCol0[pass] >= w || kRow0[pass] >= h) continue;
      for (int32_t y = kRow0[pass]; y < h; y += kRowStep[pass]) {
        png_read_row(st->png, st->row, nullptr);
        cv.convert(cv, st->row, PageRow(st->pages.colour, y), alpha ? PageRow(alpha, y) : nullptr, kCol0[pass],
                   kColStep[pass], w);
      }
    }
  }
  return PNG_OK;
}

std::string Unmarked(const char* name) { return IsAlphaName(name) ? RemoveAlphaMark(name) : std::string(name ? name : ""); }

}  // namespace

TPngResult ReadPngStream(FILE* stream, PngPages* out) {
  ReadState st;
  TPngResult result = stream ? ReadRows(&st, stream) : PNG_CANNOT_OPEN;
  if (st.png) png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
  std::free(st.row);
  if (result != PNG_OK) FreePages(&st.pages);
  *out = st.pages;
  return result;
}

int LoadPng(const char* name) {
  const std::string upper = PicNameUpper(name);
  // A file already read answers from its kept pages; one that failed stays failed.
  if (gHaveLast && upper == gLastName) return gLastFailed ? -1 : 0;
  gLastName = upper;
  gHaveLast = true;
  gLastFailed = false;
  FreePages(&gPages);
  FILE* f = Ffopen(name, "rb");
  const TPngResult r = ReadPngStream(f, &gPages);
  if (f) std::fclose(f);
  if (r != PNG_OK) {
    gLastFailed = true;
    ShowPlainErrorBox(kPngErrorText, kPngErrorText);
    return -1;
  }
  return 0;
}

int PngExists(const char* name) {
  if (!IsAlphaName(name)) return DataFileExists(name) ? 1 : 0;
  const std::string path = RemoveAlphaMark(name);
  if (!DataFileExists(path.c_str())) return 0;
  LoadPng(path.c_str());
  return gPages.alpha ? 1 : 0;
}

static int32_t PngSize(const char* name, bool wantWidth) {
  LoadPng(Unmarked(name).c_str());
  const Page* p = IsAlphaName(name) ? gPages.alpha : gPages.colour;
  if (!p) return 0;
  return wantWidth ? p->width : p->height;
}

int32_t GetPngWidth(const char* name) { return PngSize(name, true); }
int32_t GetPngHeight(const char* name) { return PngSize(name, false); }

Page* LoadPngCopy(const char* name) {
  LoadPng(Unmarked(name).c_str());
  const Page* p = IsAlphaName(name) ? gPages.alpha : gPages.colour;
  return p ? DuplicatePage(p, 0) : nullptr;
}

void ResetPngLoader() {
  FreePages(&gPages);
  gLastName.clear();
  gHaveLast = false;
  gLastFailed = false;
}
