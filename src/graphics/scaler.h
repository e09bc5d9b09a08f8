// Bilinear scaling of a page rectangle into a rectangle of another page, in 14-bit fixed
// point, centre on centre. Tall pictures are split into bands of destination rows over
// 2 or 4 worker threads; the call returns once every row is written.
#pragma once
#include <cstdint>

#include "graphics/page.h"

// Scales need to be positive and large enough for 16384 / scale to stay an int; other
// scales draw nothing. 24 to 24 and 8 to 8 only: other pairs write the debug string.
void HQGrpModifyCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, double xScale, double yScale);

// One source row resampled horizontally into line: sample j at x = x0 + j * f (14-bit
// fixed point); every sample and the pixel after it must lie inside the row.
void HQResampleRow24(uint8_t* line, const uint8_t* row, int32_t dw, int64_t x0, int64_t f);
void HQResampleRow8(uint8_t* line, const uint8_t* row, int32_t dw, int64_t x0, int64_t f);

// How many threads the last HQGrpModifyCopy used for its rows (1 = the calling thread).
int LastScalerThreadCount();

// The debugger-output stream of the graphics code (OutputDebugString's stand-in):
// standard error unless a sink is installed. Safe from worker threads.
using DebugOutputSink = void (*)(const char* text);
void SetGraphicsDebugOutput(DebugOutputSink sink);  // null restores standard error
void GraphicsDebugOutput(const char* text);
