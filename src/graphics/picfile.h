// Reading a picture file whole through the content layer (Ffopen), bounded by the
// member's size, with one fresh attempt after a short read.
#pragma once
#include <cstdint>
#include <vector>

// Largest picture file read (a capped page with some headroom).
constexpr int64_t kMaxPictureFileBytes = 320ll * 1024 * 1024;

// False when nothing could be read; a short file gives what it holds.
bool ReadPictureFile(const char* name, std::vector<uint8_t>& out, int64_t limit = kMaxPictureFileBytes);

inline uint32_t ReadU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
