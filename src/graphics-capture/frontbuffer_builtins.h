// The frontbuffer built-ins (get_frontbuffer, set_frontbuffer) and the screen capture:
// the visible part of the frontbuffer written as a 24-bit bottom-up BMP file.
#pragma once
#include <cstdint>
#include <ctime>
#include <vector>

#include "graphics/page.h"

// Registers get_frontbuffer and set_frontbuffer; false when a hash was bound already.
bool RegisterFrontbufferBuiltins();

// The bytes of the capture file of rect on page (24-bit pages only; rect already
// clipped to the page): header, rows from the lowest up, two trailing zero bytes.
std::vector<uint8_t> EncodeCaptureBmp(const Page* page, const PageRect& rect);
// 0 written; 1 no frontbuffer, an 8-bit frontbuffer, or the file cannot be written.
// The file is written beside its final name, synced and renamed over it.
int WriteScreenBmp(const char* path);
// The capture command (menu and F5): proposes a name, asks for the path, writes the
// file and remembers its folder in CapFolder. 0 when a file was written, else -1.
int SaveScreenCapture();

// The clock behind the proposed file name (tests install a fixed one); null: local time.
using CaptureTimeSource = bool (*)(std::tm* out);
void SetCaptureTimeSource(CaptureTimeSource source);
// The proposed file name (CP932) for a base name and a time.
void FormatCaptureName(char* out, size_t outSize, const char* baseName, const std::tm& when);
