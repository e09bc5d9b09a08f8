// CP932 helpers. Text inside the engine is CP932 bytes; UTF-8 only at the platform edge.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

inline bool IsSjisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
