/*
 * Reads and writes settings as text, converting the two key names from CP932 to UTF-8 for the
 * platform store. Numbers are stored as decimal text, so the integer calls are a thin layer over
 * the string form. Functions that return a status give 0 for success and -1 for failure.
 */
#include "foundation/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/sjis.h"
#include "platform/settings_store.h"

namespace {

constexpr size_t kReadBuffer = 512;  // a stored text must fit with its NUL

void CopyCut(char* out, size_t outSize, const char* text, size_t len) {
  if (!out || outSize == 0) return;
  size_t n = std::min(len, outSize - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

bool ReadStored(const char* global, const char* local, const char* valueName, std::string& text) {
  plat::SettingsValue value;
  if (!plat::Settings().Read(Cp932ToUtf8(global), Cp932ToUtf8(local), valueName, value)) return false;
  if (!value.isString) return false;
  text = value.data.substr(0, value.data.find('\0'));
  // A text of 511 bytes passes; one of 512 is refused whole instead of being cut, and the caller
  // keeps its default.
  return text.size() < kReadBuffer;
}

int Write(const char* global, const char* local, const char* valueName, const char* text, bool flush) {
  plat::SettingsValue value;
  value.data = text ? text : "";
  return plat::Settings().Write(Cp932ToUtf8(global), Cp932ToUtf8(local), valueName, value, flush) ? 0 : -1;
}

}  // namespace

int ReadRegString(const char* global, const char* local, const char* valueName, const char* defaultValue,
                  char* out, size_t outSize) {
  const char* def = defaultValue ? defaultValue : "";
  // The default goes in first, so out holds a usable text even when the result is -1.
  CopyCut(out, outSize, def, std::strlen(def));
  std::string text;
  if (!ReadStored(global, local, valueName, text)) return -1;
  CopyCut(out, outSize, text.data(), text.size());
  return 0;
}

int32_t ReadRegInt(const char* global, const char* local, const char* valueName, int32_t defaultValue) {
  char buf[kReadBuffer];
  std::snprintf(buf, sizeof buf, "%d", defaultValue);
  ReadRegString(global, local, valueName, buf, buf, sizeof buf);
  // Stored text that does not start with a number gives 0, not defaultValue.
  return std::atoi(buf);
}

int WriteRegString(const char* global, const char* local, const char* valueName, const char* text) {
  return Write(global, local, valueName, text, false);
}

int WriteRegStringFlush(const char* global, const char* local, const char* valueName, const char* text) {
  return Write(global, local, valueName, text, true);
}

int WriteRegInt(const char* global, const char* local, const char* valueName, int32_t number) {
  char buf[16];
  // The longest value, -2147483648, takes 11 characters and a NUL.
  std::snprintf(buf, sizeof buf, "%d", number);
  return Write(global, local, valueName, buf, false);
}
