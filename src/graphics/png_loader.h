// PNG loader on libpng: bit depth 8 of every colour type, plain or Adam7, into a
// 24-bit colour page and, where the picture has transparency, an 8-bit alpha page
// (0 opaque, 255 transparent). The pages of the last file read are kept.
#pragma once
#include <cstdint>
#include <cstdio>

#include "graphics/page.h"

enum TPngResult {
  PNG_OK = 0,
  PNG_CANNOT_OPEN = 1,
  PNG_NO_READ_STRUCT = 2,
  PNG_NO_INFO_STRUCT = 3,
  PNG_BAD_COLOR_TYPE = 4,
  PNG_BAD_BIT_DEPTH = 5,
  PNG_BAD_INTERLACE = 6,
  PNG_LIBPNG_ERROR = 7,
};

struct PngPages {
  Page* colour = nullptr;
  Page* alpha = nullptr;
};

// Reads one PNG stream into two new locked pages; on failure no pages are left.
TPngResult ReadPngStream(FILE* stream, PngPages* out);

// 0 on success or for the last file read when it was read; -1 after a failure
// (the box "PNG エラー" is shown once per failed file).
int LoadPng(const char* name);
int PngExists(const char* name);
int32_t GetPngWidth(const char* name);
int32_t GetPngHeight(const char* name);
Page* LoadPngCopy(const char* name);
void ResetPngLoader();
