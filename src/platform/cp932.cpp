#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace {

// Bytes of the UTF-8 sequence at s[0]: its lead byte and the continuation bytes that
// follow it, at least 1 and at most left.
size_t Utf8SequenceLength(const char* s, size_t left) {
  const auto lead = static_cast<uint8_t>(s[0]);
  size_t want = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  size_t n = 1;
  while (n < want && n < left && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// One converter per direction and thread; iconv_open is too slow to run per call.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // Undecodable bytes become '?', one per byte, so no text is ever lost silently in length.
  // With omit, each UTF-8 character the target cannot write (or a byte that starts none)
  // is left out instead and the rest goes on.
  std::string Run(std::string_view in, bool omit = false) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a cut character): replace one byte and go on.
        size_t skip = omit ? Utf8SequenceLength(src, left) : 1;
        if (!omit) out += '?';
        src += skip;
        left -= skip;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

Converter& ToCp932() {
  thread_local Converter conv("CP932", "UTF-8");
  return conv;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  if (IsAscii(cp932)) return std::string(cp932);
  thread_local Converter conv("UTF-8", "CP932");
  return conv.Run(cp932);
}

std::string Utf8ToCp932(std::string_view utf8) { return IsAscii(utf8) ? std::string(utf8) : ToCp932().Run(utf8); }

std::string TypedToCp932(std::string_view utf8) {
  return IsAscii(utf8) ? std::string(utf8) : ToCp932().Run(utf8, true);
}
