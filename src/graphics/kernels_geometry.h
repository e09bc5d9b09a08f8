// Geometric kernels: the rotating and scaling copy (nearest pixel, 16.16 fixed point),
// the nearest-pixel stretched copy driven by integer error terms, and the edging copy in
// which an 8-bit table page picks one of 256 operations per pixel. The first two clip
// private copies of the rectangles passed in.
#pragma once
#include <cstdint>

#include "graphics/page.h"

// Angle in degrees, scales as factors. Draws the destination's alpha page too.
void RotateScaleCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, double angle, double xScale,
                     double yScale);
void StretchCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d);
// Entries are 0xMMBBGGRR: M the mode byte, then the colour. s and d are clipped and of
// equal size; the table page is read at the source positions. 24 to 24 only.
void FuchidoriKernel(const Page* src, Page* dst, const Page* table, const PageRect* s, const PageRect* d,
                     const uint32_t entries[256]);
