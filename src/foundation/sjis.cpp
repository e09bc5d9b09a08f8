/*
 * Walks CP932 text one character at a time, because the second byte of a pair can have the value
 * of an ASCII letter.
 */
#include "foundation/sjis.h"

std::string SjisLower(std::string_view cp932) {
  std::string out(cp932);
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<uint8_t>(out[i]);
    if (IsSjisLead(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    }
  }
  return out;
}

std::string_view SjisHead(std::string_view cp932, size_t maxBytes) {
  size_t end = 0;
  while (end < cp932.size()) {
    // A lead byte that ends the text counts as one byte. Two double-byte characters with maxBytes
    // 3 give 2 bytes.
    size_t step = (IsSjisLead(static_cast<uint8_t>(cp932[end])) && end + 1 < cp932.size()) ? 2 : 1;
    if (end + step > maxBytes) break;
    end += step;
  }
  return cp932.substr(0, end);
}
