/*
 * Takes picture names apart and compares them, byte by byte but stepping over double-byte
 * characters whole. Split finds the base name and the dot for PicBaseName, PicExtension and
 * RemoveAlphaMark; the other functions do their own walk. Null counts as an empty name except in
 * PicNameEquals.
 */
#include "graphics/picname.h"

#include <cstring>

#include "foundation/sjis.h"

namespace {

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Offsets of the base name and of the extension's dot (npos when none) in name.
void Split(const std::string& name, size_t* baseStart, size_t* dot) {
  *baseStart = 0;
  *dot = std::string::npos;
  for (size_t i = 0; i < name.size();) {
    const char c = name[i];
    // A CP932 trail byte can have the value of a backslash, so the pair is skipped together. A
    // lead byte at the very end counts as single.
    if (IsSjisLead(U(c)) && i + 1 < name.size()) {
      i += 2;
      continue;
    }
    // Forgets an earlier dot, so one in a folder name is not taken for the extension.
    if (c == '\\' || c == '/' || c == ':') {
      *baseStart = i + 1;
      *dot = std::string::npos;
    } else if (c == '.') {
      *dot = i;
    }
    ++i;
  }
}

}  // namespace

std::string PicBaseName(const char* name) {
  const std::string s = name ? name : "";
  size_t base, dot;
  Split(s, &base, &dot);
  return dot == std::string::npos ? s.substr(base) : s.substr(base, dot - base);
}

std::string PicExtension(const char* name) {
  const std::string s = name ? name : "";
  size_t base, dot;
  Split(s, &base, &dot);
  return dot == std::string::npos ? std::string() : s.substr(dot);
}

bool PicNameEquals(const char* a, const char* b) {
  // Two nulls are equal; null and an empty string are not.
  if (!a || !b) return a == b;
  for (;;) {
    const char ca = *a, cb = *b;
    if (IsSjisLead(U(ca)) && a[1]) {
      // b[1] is read only once cb equals the nonzero lead byte, so it is at worst b's terminator.
      if (ca != cb || a[1] != b[1]) return false;
      a += 2;
      b += 2;
      continue;
    }
    if (Upper(ca) != Upper(cb)) return false;
    if (!ca) return true;
    ++a;
    ++b;
  }
}

std::string PicNameUpper(const char* name) {
  std::string s = name ? name : "";
  for (size_t i = 0; i < s.size();) {
    if (IsSjisLead(U(s[i])) && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    s[i] = Upper(s[i]);
    ++i;
  }
  return s;
}

int IsAlphaName(const char* name) {
  // The added dot lets a name ending in the mark match the same test as one with an extension.
  const std::string s = std::string(name ? name : "") + ".";
  for (size_t i = 0; i + 1 < s.size();) {
    // The bound leaves out the added dot, so a stray lead byte at the end cannot swallow it.
    if (IsSjisLead(U(s[i])) && i + 1 < s.size() - 1) {
      i += 2;
      continue;
    }
    if (s[i] == '_' && s[i + 1] == '.') return 1;
    ++i;
  }
  return 0;
}

std::string RemoveAlphaMark(const char* name) {
  const std::string s = name ? name : "";
  size_t base, dot;
  Split(s, &base, &dot);
  const size_t end = dot == std::string::npos ? s.size() : dot;
  if (end <= base || s[end - 1] != '_') return s;
  // The '_' must be a character of its own, not the trail byte of a double-byte one.
  for (size_t i = base; i < end;) {
    const size_t step = (IsSjisLead(U(s[i])) && i + 1 < end) ? 2 : 1;
    // The step that reaches end shows what the last character is: a single byte is the mark and
    // goes, while a pair leaves the name unchanged.
    if (i + step == end) return step == 1 ? s.substr(0, end - 1) + s.substr(end) : s;
    i += step;
  }
  return s;
}
