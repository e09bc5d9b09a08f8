#include "graphics/png_loader.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "foundation/msgbox.h"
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

// Converts pass pixels of one row into the pages: pixel k of the row goes to (x0 + k * dx, y).
void ConvertRow(const uint8_t* row, int colorType, int bytesPerPixel, bool hasTrns, const png_color* palette,
                int paletteCount, const png_byte* trns, int trnsCount, const png_color_16* trnsColor, Page* colour,
                Page* alpha, int32_t y, int32_t x0, int32_t dx, int32_t width) {
  uint8_t* c = PageRow(colour, y);
  uint8_t* a = alpha ? PageRow(alpha, y) : nullptr;
  for (int32_t x = x0, k = 0; x < width; x += dx, ++k) {
    const uint8_t* s = row + static_cast<size_t>(k) * bytesPerPixel;
    uint8_t* o = c + 3 * static_cast<size_t>(x);
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY:
        o[0] = o[1] = o[2] = s[0];
        if (a) a[x] = (hasTrns && s[0] == (trnsColor->gray & 0xFF)) ? 255 : 0;
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        o[0] = o[1] = o[2] = s[0];
        a[x] = static_cast<uint8_t>(255 - s[1]);
        break;
      case PNG_COLOR_TYPE_RGB:  // samples arrive as B, G, R
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        if (a)
          a[x] = (hasTrns && s[0] == (trnsColor->blue & 0xFF) && s[1] == (trnsColor->green & 0xFF) &&
                  s[2] == (trnsColor->red & 0xFF))
                     ? 255
                     : 0;
        break;
      case PNG_COLOR_TYPE_RGB_ALPHA:
        o[0] = s[0];
        o[1] = s[1];
        o[2] = s[2];
        a[x] = static_cast<uint8_t>(255 - s[3]);
        break;
      default: {  // palette
        const int i = s[0];
        if (i < paletteCount) {
          o[0] = palette[i].blue;
          o[1] = palette[i].green;
          o[2] = palette[i].red;
        } else {
          o[0] = o[1] = o[2] = 0;
        }
        if (a) a[x] = (hasTrns && i < trnsCount) ? static_cast<uint8_t>(255 - trns[i]) : 0;
        break;
      }
    }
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

  png_set_bgr(st->png);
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

  if (interlace == PNG_INTERLACE_NONE) {
    // Opaque B, G, R rows are read straight into the page.
    const bool direct = colorType == PNG_COLOR_TYPE_RGB && !hasTrns;
    for (int32_t y = 0; y < h; ++y) {
      if (direct) {
        png_read_row(st->png, PageRow(st->pages.colour, y), nullptr);
        continue;
      }
      png_read_row(st->png, st->row, nullptr);
      ConvertRow(st->row, colorType, bpp, hasTrns, palette, paletteCount, trns, trnsCount, tc, st->pages.colour,
                 st->pages.alpha, y, 0, 1, w);
    }
  } else {
    static const int kRow0[7] = {0, 0, 4, 0, 2, 0, 1}, kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    static const int kCol0[7] = {0, 4, 0, 2, 0, 1, 0}, kColStep[7] = {8, 8, 4, 4, 2, 2, 1};
    for (int pass = 0; pass < 7; ++pass) {
      // libpng delivers no rows for a pass without a column or a row inside the picture.
      if (kCol0[pass] >= w || kRow0[pass] >= h) continue;
      for (int32_t y = kRow0[pass]; y < h; y += kRowStep[pass]) {
        png_read_row(st->png, st->row, nullptr);
        ConvertRow(st->row, colorType, bpp, hasTrns, palette, paletteCount, trns, trnsCount, tc, st->pages.colour,
                   st->pages.alpha, y, kCol0[pass], kColStep[pass], w);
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
