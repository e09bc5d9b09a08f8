#include "foundation/hash.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t Crc32String(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) crc = kCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t SeenNameHash(const char* name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char* p = name; *p && *p != '.'; ++p)
    crc = kCrcTable[(crc ^ static_cast<uint8_t>(Lower(*p))) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
