// Conversion between CP932, the engine's text, and UTF-8, the text of the platform edge.
#pragma once
#include <string>
#include <string_view>

std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// Typed or pasted UTF-8 text as CP932: each character CP932 cannot write is left out and
// the rest arrives in order.
std::string TypedToCp932(std::string_view utf8);
