// String built-ins. Positions and lengths count CP932 characters; case folding touches
// single-byte letters only, never the bytes of a double-byte character.
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/hash.h"
#include "foundation/sjis.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/value.h"

namespace {

// Implements the script string functions and the CP932 helpers that other built-ins use for
// cutting and parsing. ArgText gives a view into the argument's own bytes, with no copy, and
// results go out through PushStringBytes or PushInt. Text is stepped through character by
// character, because the second byte of a double-byte character can have the value of an ASCII
// letter. Functions that work in a temporary buffer take their text from ArgTextCut, which limits
// it to this many bytes.
constexpr size_t kTextMax = 511;  // temporary buffers of 512 bytes

inline size_t CharLen(const char* p) { return SjisCharLen(p); }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The text of argument i and its byte length.
struct Text {
  const char* p;
  size_t n;
};
inline Text ArgText(int32_t i) {
  const ScriptValue* v = BuiltinArg(i);
  // An argument that is not a string acts as an empty one, so callers need no type check.
  if (v->type != VT_STRING) return {"", 0};
  // The stored size counts the terminator, hence the minus one; a size of 0 is taken as empty.
  size_t n = v->str->size > 0 ? static_cast<size_t>(v->str->size) - 1 : 0;
  return {v->str->text, n};
}
// The same, cut to the 511 bytes of a temporary buffer.
inline Text ArgTextCut(int32_t i) {
  Text t = ArgText(i);
  // Only n shrinks and the bytes stay as they are, so a cut text has no terminator at p[n].
  // Callers must go by n and not by the end of the string.
  if (t.n > kTextMax) t.n = SjisCut(t.p, t.n, kTextMax);
  return t;
}

inline bool IsTrim(char c) { return static_cast<unsigned char>(c) <= 0x20; }

int32_t StrMid(int32_t) {
  Text t = ArgText(1);
  int64_t start = BuiltinArgInt(2);
  int64_t count = BuiltinArgInt(3);
  if (start < 0) start = 0;
  if (count <= 0) {
    PushStringBytes("", 0);
    return BUILTIN_DONE;
  }
  size_t from = SjisOffset(t.p, t.n, start);
  // The second offset is counted from the first. For "abcde", start 1 and count 3, from is 1 and
  // to is 1 + 3 = 4, giving "bcd". A start past the end is clamped to it and gives an empty
  // string.
  size_t to = from + SjisOffset(t.p + from, t.n - from, count);
  PushStringBytes(t.p + from, to - from);
  return BUILTIN_DONE;
}

int32_t StrLeft(int32_t) {
  Text t = ArgText(1);
  int64_t count = BuiltinArgInt(2);
  PushStringBytes(t.p, count <= 0 ? 0 : SjisOffset(t.p, t.n, count));
  return BUILTIN_DONE;
}

int32_t StrRight(int32_t) {
  Text t = ArgText(1);
  int64_t count = BuiltinArgInt(2);
  if (count <= 0) {
    PushStringBytes("", 0);
    return BUILTIN_DONE;
  }
  int64_t len = static_cast<int64_t>(SjisLength(t.p));
  // Skips the characters in front of the wanted ones: for "abcde" and count 2 it starts at index 3
  // and returns "de". A count of the full length or more returns everything.
  size_t from = count >= len ? 0 : SjisOffset(t.p, t.n, len - count);
  PushStringBytes(t.p + from, t.n - from);
  return BUILTIN_DONE;
}

int32_t StrLen(int32_t) {
  PushInt(static_cast<int32_t>(SjisLength(ArgText(1).p)));
  return BUILTIN_DONE;
}

// Character-wise comparison; single-byte letters fold when noCase.
int CompareSjis(const char* a, const char* b, bool noCase) {
  auto* p = reinterpret_cast<const unsigned char*>(a);
  auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    size_t lp = SjisCharLen(reinterpret_cast<const char*>(p));
    size_t lq = SjisCharLen(reinterpret_cast<const char*>(q));
    // A double-byte character becomes one 16-bit number with the lead byte on top, so 0x83 0x41
    // compares as 0x8341.
    uint32_t x = lp == 2 ? (uint32_t{p[0]} << 8 | p[1]) : p[0];
    uint32_t y = lq == 2 ? (uint32_t{q[0]} << 8 | q[1]) : q[0];
    if (noCase) {
      // Only single-byte characters fold; a trail byte that looks like a letter is left alone.
      if (lp == 1) x = static_cast<unsigned char>(LowerAscii(static_cast<char>(x)));
      if (lq == 1) y = static_cast<unsigned char>(LowerAscii(static_cast<char>(y)));
    }
    // A double-byte character sorts by its lead byte against a single byte.
    uint32_t kx = lp == 2 ? x : x << 8;
    uint32_t ky = lq == 2 ? y : y << 8;
    if (kx != ky) return kx < ky ? -1 : 1;
    // The keys are equal here, so a zero means that both strings ended together.
    if (x == 0) return 0;
    p += lp;
    q += lq;
  }
}

int32_t StrCmp(int32_t) {
  // The second argument is passed as the left side, so strcmp("A", "B") compares "B" with "A" and
  // gives 1.
  PushInt(CompareSjis(ArgText(2).p, ArgText(1).p, false));
  return BUILTIN_DONE;
}

int32_t StrICmp(int32_t) {
  PushInt(CompareSjis(ArgText(2).p, ArgText(1).p, true));
  return BUILTIN_DONE;
}

int32_t Itoa(int32_t) {
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%d", BuiltinArgInt(1));
  PushStringBytes(buf, static_cast<size_t>(n));
  return BUILTIN_DONE;
}

}  // namespace

// Skips leading blanks, takes one optional sign and stops at the first character that is not a
// digit. Text without digits gives 0.
int32_t ScriptAtoi(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    // Held at 2147483648, one above the largest int, so that long digit runs cannot overflow and
    // the lowest int can still be formed. "99999999999" ends as 2147483647 and "-99999999999" as
    // -2147483648.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

namespace {

int32_t Atoi(int32_t) {
  PushInt(ScriptAtoi(ArgText(1).p));
  return BUILTIN_DONE;
}

int32_t StringFieldCount(int32_t) {
  Text t = ArgText(1);
  int32_t commas = 0;
  for (const char* p = t.p; *p; p += CharLen(p))
    if (*p == ',') ++commas;
  // Fields are what lies between commas, so an empty text counts as one field.
  PushInt(commas + 1);
  return BUILTIN_DONE;
}

// Fields count from 0. Field 1 of: a, "b" ,c is first trimmed to "b" and then loses its quotes.
// Quotes do not protect a comma, which separates fields inside them too.
int32_t StringField(int32_t) {
  Text t = ArgTextCut(1);
  int32_t n = BuiltinArgInt(2);
  if (n < 0) {
    PushStringBytes("", 0);
    return BUILTIN_DONE;
  }
  const char* p = t.p;
  const char* end = t.p + t.n;
  for (int32_t k = 0; k < n; ++k) {
    while (p < end && *p != ',') p += CharLen(p);
    if (p >= end) {
      PushStringBytes("", 0);
      return BUILTIN_DONE;
    }
    ++p;
  }
  const char* q = p;
  while (q < end && *q != ',') q += CharLen(q);
  // A lead byte at the very end can carry q one past the text.
  if (q > end) q = end;
  while (p < q && IsTrim(*p)) ++p;
  while (q > p && IsTrim(q[-1])) --q;
  // Needs two characters, so that a lone quote is not taken as both the opening and the closing
  // one.
  if (q - p >= 2 && *p == '"' && q[-1] == '"') ++p, --q;
  PushStringBytes(p, static_cast<size_t>(q - p));
  return BUILTIN_DONE;
}

template <char (*Fold)(char)>
int32_t FoldCase(int32_t) {
  Text t = ArgTextCut(1);
  char buf[kTextMax + 1];
  for (size_t k = 0; k < t.n;) {
    // Both bytes of a double-byte character are copied as they are: lowering 0x83 0x41 byte by
    // byte would give 0x83 0x61, another character. The bounds test makes a lead byte at the very
    // end count as a single byte.
    if (CharLen(t.p + k) == 2 && k + 1 < t.n) {
      buf[k] = t.p[k];
      buf[k + 1] = t.p[k + 1];
      k += 2;
    } else {
      buf[k] = Fold(t.p[k]);
      ++k;
    }
  }
  PushStringBytes(buf, t.n);
  return BUILTIN_DONE;
}

// Does pattern match text at p (both at character starts), single-byte letters folded?
inline bool MatchAt(const char* p, const char* end, const char* pat, const char* patEnd) {
  while (pat < patEnd) {
    if (p >= end) return false;
    size_t lp = CharLen(pat);
    size_t lt = CharLen(p);
    // A single-byte and a double-byte character cannot match, and with equal lengths one step
    // serves both pointers.
    if (lp != lt) return false;
    if (lp == 2) {
      if (p[0] != pat[0] || p[1] != pat[1]) return false;
    } else if (LowerAscii(*p) != LowerAscii(*pat)) {
      return false;
    }
    p += lp;
    pat += lp;
  }
  return true;
}

int32_t StrStr(int32_t) {
  Text t = ArgTextCut(1);
  Text pat = ArgTextCut(2);
  const char* end = t.p + t.n;
  // An empty pattern is found at 0, even in an empty text; this also keeps pat.p[0] below from
  // being read for nothing.
  if (pat.n == 0) {
    PushInt(0);
    return BUILTIN_DONE;
  }
  // The pattern's first character rules most positions out before the full comparison.
  const bool wide = CharLen(pat.p) == 2;
  const char b0 = wide ? pat.p[0] : LowerAscii(pat.p[0]);
  const char b1 = wide ? pat.p[1] : 0;
  int32_t index = 0;
  // index counts characters while p moves by bytes, so a match after one double-byte character is
  // reported as 1, not 2. The search ends once fewer bytes remain than the pattern has.
  for (const char* p = t.p; p < end && static_cast<size_t>(end - p) >= pat.n; ++index) {
    size_t len = CharLen(p);
    bool first = wide ? (len == 2 && p[0] == b0 && p[1] == b1) : (len == 1 && LowerAscii(*p) == b0);
    if (first && MatchAt(p + len, end, pat.p + len, pat.p + pat.n)) {
      PushInt(index);
      return BUILTIN_DONE;
    }
    p += len;
  }
  PushInt(-1);
  return BUILTIN_DONE;
}

int32_t StringHash(int32_t) {
  Text t = ArgTextCut(1);
  char buf[kTextMax + 1];
  // The hash function takes no length, so the possibly cut text is copied and given its own
  // terminator.
  std::memcpy(buf, t.p, t.n);
  buf[t.n] = '\0';
  // The hash is pushed with its bits unchanged, so values from 0x80000000 up appear to the script
  // as negative ints.
  PushInt(static_cast<int32_t>(Crc32LowerString(buf)));
  return BUILTIN_DONE;
}

const BuiltinEntry kStringBuiltins[] = {
    {0x8AEF9167u, "strmid$", StrMid, nullptr},
    {0x06906970u, "strleft$", StrLeft, nullptr},
    {0x25401A1Fu, "strright$", StrRight, nullptr},
    {0xB0C8F550u, "strlen", StrLen, nullptr},
    {0x5C823701u, "strcmp", StrCmp, nullptr},
    {0x45815F6Du, "stricmp", StrICmp, nullptr},
    {0x6F769889u, "itoa$", Itoa, nullptr},
    {0x109CA5DBu, "atoi", Atoi, nullptr},
    {0x00D696CCu, "string_field_count", StringFieldCount, nullptr},
    {0x3FE05B39u, "string_field", StringField, nullptr},
    {0xAD74D9ACu, "strlwr$", FoldCase<LowerAscii>, nullptr},
    {0x266A3C79u, "strupr$", FoldCase<UpperAscii>, nullptr},
    {0x69DB4512u, "strstr", StrStr, nullptr},
    {0x4694366Au, "string_hash", StringHash, nullptr},
};

}  // namespace

// Counts up to the terminator, unlike the two helpers below, which are given a byte length.
size_t SjisLength(const char* text) {
  size_t n = 0;
  for (const char* p = text; *p; p += CharLen(p)) ++n;
  return n;
}

size_t SjisOffset(const char* text, size_t length, int64_t index) {
  size_t off = 0;
  for (int64_t k = 0; k < index && off < length; ++k) off += CharLen(text + off);
  // A lead byte at the end of the range can step one byte too far; the clamp keeps the offset
  // within length.
  return off > length ? length : off;
}

size_t SjisCut(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  size_t off = 0;
  while (off < max) {
    size_t l = CharLen(text + off);
    // Stops before the character that would cross the limit. With max 511 and a double-byte
    // character starting at offset 510, 510 + 2 is too much and the result is 510.
    if (off + l > max) break;
    off += l;
  }
  return off;
}

bool RegisterStringBuiltins() { return RegisterBuiltinTable(kStringBuiltins, std::size(kStringBuiltins)); }
