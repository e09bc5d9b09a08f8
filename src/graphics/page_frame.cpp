/*
 * Describes a page's own memory as a frame without copying the pixels, so the page must outlive
 * the view's use.
 */
#include "graphics/page_frame.h"

// The palette is reinterpreted as 32-bit words below.
static_assert(sizeof(RgbQuad) == 4);

plat::FrameView PageFrameView(const Page* page) {
  plat::FrameView v;
  if (!page) return v;
  v.pixels = page->bits;
  v.width = page->width;
  v.height = page->height;
  v.stride = page->stride;
  v.bitsPerPixel = page->is8bit ? 8 : 24;
  v.palette = page->is8bit ? reinterpret_cast<const uint32_t*>(page->palette) : nullptr;
  return v;
}
