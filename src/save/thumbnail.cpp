// The held thumbnail and the four-sample reduction of a picture into one.
#include <algorithm>
#include <cstring>

#include "graphics/page.h"
#include "save/save_data.h"
#include "save/serialise.h"

namespace {

std::vector<uint8_t> gThumbnail;
// Zero while nothing is held; otherwise they describe the tightly packed rows of gThumbnail, three
// bytes a pixel.
int32_t gThumbW = 0, gThumbH = 0;

}  // namespace

const uint8_t* GetThumbnail(int32_t* w, int32_t* h) {
  *w = gThumbW;
  *h = gThumbH;
  return gThumbnail.empty() ? nullptr : gThumbnail.data();
}

void FreeThumbnail() {
  gThumbnail.clear();
  // clear alone would keep the memory allocated.
  gThumbnail.shrink_to_fit();
  gThumbW = gThumbH = 0;
}

bool HasThumbnail() { return !gThumbnail.empty(); }

// A loaded save's thumbnail; its size is in the header just loaded.
void ReplaceThumbnail(std::vector<uint8_t>&& pixels) {
  gThumbnail = std::move(pixels);
  // The header must already be the loaded one, since the size is not taken from the pixels.
  gThumbW = GetI32(GetSaveHeader() + kHdrThumbW);
  gThumbH = GetI32(GetSaveHeader() + kHdrThumbH);
}

void ReduceThumbnail(const Page* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t* out,
                     int32_t outStride, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0 || sw < 0 || sh < 0) return;
  int64_t cw = sw / w, ch = sh / h;
  // Together the offsets give four samples that share no column or row once a cell is 5 pixels or
  // more. A 10 by 10 cell is read at (2,2), (8,4), (6,8) and (4,6).
  const int64_t ox[4] = {cw / 5, 4 * cw / 5, 3 * cw / 5, 2 * cw / 5};
  const int64_t oy[4] = {ch / 5, 2 * ch / 5, 4 * ch / 5, 3 * ch / 5};
  for (int32_t i = 0; i < h; ++i) {
    // Multiplying before dividing spreads the remainder over the picture: 100 rows reduced to 30
    // start the last cell at 29 * 100 / 30 = 96, not at 29 * 3 = 87.
    int64_t y0 = sy + int64_t{i} * sh / h;
    uint8_t* row = out + static_cast<int64_t>(i) * outStride;
    for (int32_t j = 0; j < w; ++j) {
      int64_t x0 = sx + int64_t{j} * sw / w;
      int sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        // Samples outside the source page read its nearest edge pixel.
        int64_t x = std::clamp<int64_t>(x0 + ox[k], 0, src->width - 1);
        int64_t y = std::clamp<int64_t>(y0 + oy[k], 0, src->height - 1);
        const uint8_t* px = PageRow(src, static_cast<int32_t>(y)) + 3 * x;
        for (int c = 0; c < 3; ++c) sum[c] += px[c];
      }
      for (int c = 0; c < 3; ++c) row[3 * j + c] = static_cast<uint8_t>(sum[c] >> 2);
    }
  }
}

bool CaptureThumbnail(const Page* page, int32_t w, int32_t h) {
  if (!page || page->is8bit || w <= 0 || h <= 0 || int64_t{w} * h * 3 > kMaxPageBytes) return false;
  // A buffer of the right size is reused, as the reduction overwrites each pixel.
  if (w != gThumbW || h != gThumbH || gThumbnail.empty()) {
    gThumbnail.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    gThumbW = w;
    gThumbH = h;
  }
  ReduceThumbnail(page, 0, 0, page->width, page->height, gThumbnail.data(), w * 3, w, h);
  PutU32(GetSaveHeader() + kHdrThumbW, static_cast<uint32_t>(w));
  PutU32(GetSaveHeader() + kHdrThumbH, static_cast<uint32_t>(h));
  return true;
}
