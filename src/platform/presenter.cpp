/*
 * Converts frames to packed B,G,R rows and hands out the installed presenter, or a headless one
 * that stores the last converted frame and where it was to go.
 */
#include "platform/presenter.h"

#include <cstring>

namespace plat {
namespace {
Presenter* gPresenter = nullptr;
}

void FrameToBgr(const FrameView& frame, std::vector<uint8_t>& out) {
  const size_t row = static_cast<size_t>(frame.width) * 3;
  out.resize(row * static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    // Source rows lie stride bytes apart and output rows width * 3, so padding at the end of a
    // source row is dropped.
    const uint8_t* src = frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * row;
    if (frame.bitsPerPixel == 24) {
      std::memcpy(dst, src, row);
      continue;
    }
    for (int x = 0; x < frame.width; ++x) {
      // Without a palette the index becomes a grey: 0x80 gives 0x808080. A palette entry
      // 0x00112233 is stored low byte first, as 0x33, 0x22, 0x11.
      uint32_t c = frame.palette ? frame.palette[src[x]] : src[x] * 0x010101u;
      dst[x * 3] = static_cast<uint8_t>(c);
      dst[x * 3 + 1] = static_cast<uint8_t>(c >> 8);
      dst[x * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
}

void HeadlessPresenter::Present(WindowHandle, const FrameView& frame, const ClientRect& dst) {
  // An empty frame leaves the stored picture and the count unchanged.
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  FrameToBgr(frame, lastFrame);
  lastWidth = frame.width;
  lastHeight = frame.height;
  lastDst = dst;
  lastBorderRgb = frame.borderRgb;
  ++presents;
}

void HeadlessPresenter::ClientSize(WindowHandle, int* width, int* height) {
  *width = clientWidth;
  *height = clientHeight;
}

HeadlessPresenter& HeadlessPresentation() {
  static HeadlessPresenter presenter;
  return presenter;
}
Presenter& Presentation() { return gPresenter ? *gPresenter : HeadlessPresentation(); }
void SetPresenter(Presenter* presenter) { gPresenter = presenter; }

}  // namespace plat
