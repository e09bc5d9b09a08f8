// BMP reader: 8, 24 and 32 bits per pixel, bottom-up or top-down. The pages of the last
// file read are kept, so size queries, the alpha test and the loads read a file once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/page.h"

struct BmpPages {
  Page* colour = nullptr;  // 24- and 32-bit files
  Page* second = nullptr;  // alpha page of a 32-bit file, or the paletted page of an 8-bit file
};

// Reads a whole file in memory into two new locked pages (either may be null).
BmpPages ReadBmpMemory(const uint8_t* file, size_t size);

void LoadBmp(const char* path);
int BmpExists(const char* name);
int32_t GetBmpWidth(const char* name);
int32_t GetBmpHeight(const char* name);
Page* LoadBmpCopy(const char* name);
// Frees the kept pages and forgets the last path.
void ResetBmpReader();
