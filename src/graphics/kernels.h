// Pixel kernels: fills, copies, exchanges and blends between pages, with the engine's
// fixed-point formulas. Rectangles come already clipped (ClipRectPair / ClipRect),
// except for the two fills, which clip and mark dirty themselves. Transparencies follow
// the engine's sense: 0 = the source fully, 255 = the destination unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/page.h"

// Row kernels.
// out = ((t + 1) * a + (256 - t) * b) >> 8 on every byte.
void BlendRow8(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t);
// As BlendRow8 on the 3 * n bytes of n pixels.
void BlendRow24(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int t);
// out = T1[a] + T2[palette[index] channel], T1[i] = (i * (t + 1)) >> 8, T2[i] = (i * (256 - t)) >> 8.
void BlendRowPal(uint8_t* out, const uint8_t* a, const uint8_t* indices, const RgbQuad* palette, size_t n, int t);
// w = alpha + t + 1: w >= 255 keeps dst, w <= 2 takes src, else d = (d * w + s * (257 - w)) >> 8.
void BlendRowAlpha24(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* alpha, int t);
void BlendRowPalAlpha(uint8_t* dst, const uint8_t* indices, const RgbQuad* palette, size_t n, const uint8_t* alpha, int t);
// w = mask + 1: w >= 255 keeps dst, w <= 2 sets the colour, else d = (d * w + c * (257 - w)) >> 8.
void BlendRowColorMask(uint8_t* dst, const uint8_t* mask, size_t n, uint32_t colour);
// d = min(255, d + ((s * k) >> 8)) on every byte, k = 255 - level limited to 0..255.
void AddRow(uint8_t* dst, const uint8_t* src, size_t bytes, int k);
// d = ((s + 1) * d) >> 8: the destination only as transparent as both.
void MulRow8(uint8_t* dst, const uint8_t* src, size_t n);
// d = 255 - (((255 - d) * (256 - s)) >> 8).
void RevMulRow8(uint8_t* dst, const uint8_t* src, size_t n);

// Rectangle kernels. Colours are 0x00BBGGRR.
void FillPageRect(Page* page, PageRect* r, uint32_t colour);
void BlendFillPageRect(Page* page, PageRect* r, uint32_t colour, int k);  // k 1..256
void CopyPageRect(const Page* src, const PageRect* s, Page* dst, const PageRect* d);
void SwapPageRect(Page* src, const PageRect* s, Page* dst, const PageRect* d);
void BlendCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int t);
// The source's alpha page gives the per-pixel transparency; dst must be 24-bit.
void AlphaBlendCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int t);
// As AlphaBlendCopy with another page of the source's size serving as its alpha page.
void AlphaBlendCopyWith(const Page* src, const Page* alpha, const PageRect* s, Page* dst, const PageRect* d, int t);
void AddCopy24(const Page* src, const PageRect* s, Page* dst, const PageRect* d, int level);
void BlendColorThroughMask(const Page* mask, const PageRect* s, Page* dst, const PageRect* d, uint32_t colour);
void MulCopy8(const Page* src, const PageRect* s, Page* dst, const PageRect* d);
void RevMulCopy8(const Page* src, const PageRect* s, Page* dst, const PageRect* d);
// d = table[s] over the common top-left area of two 8-bit pages.
void MapTable8(const Page* src, Page* dst, const uint8_t table[256]);
// A new cleared, unlocked 8-bit page of the page's size holding table[page pixel].
Page* MapAlphaTable(const Page* page, const uint8_t table[256]);
