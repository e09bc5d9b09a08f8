// CP932 helpers. Text inside the engine is CP932 bytes; UTF-8 only at the platform edge.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp932.h"

inline bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character that starts at text[0] (2 for a lead byte followed by a byte, else 1).
inline size_t SjisCharLen(const char* text) {
  return (IsSjisLead(static_cast<uint8_t>(text[0])) && text[1] != '\0') ? 2 : 1;
}
// A-Z become a-z; the bytes of double-byte characters stay as they are.
std::string SjisLower(std::string_view cp932);
// The longest head of the text of at most maxBytes bytes that ends on a character
// boundary, so that a cut never leaves half a double-byte character behind.
std::string_view SjisHead(std::string_view cp932, size_t maxBytes);
