/*
 * Decodes two compressed picture formats from memory or from a named file into pages. The loaders
 * read a file, keep its first bytes in gKept and hand the data to a memory reader, which checks
 * the magic and size, creates the page and runs the matching decoder. Decoders write rows without
 * padding, and SpreadRows afterwards moves them to the page's stride. The size queries answer from
 * gKept and read the file again only when another name is asked for.
 */
#include "graphics/rcpic.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/hash.h"
#include "graphics/picfile.h"

namespace {

// Shared by all kinds; the four ASCII bytes after it tell them apart.
const uint8_t kMagicLead[4] = {0x98, 0x5A, 0x92, 0x9A};

// An empty name means that nothing is kept. Header bytes that a short file lacks stay zero.
struct KeptHeader {
  char name[260] = {0};
  uint8_t header[kPicHeaderSize] = {0};
} gKept;
char gDiffBaseName[260] = {0};

// Copies len bytes from out + src to out + pos as a forward byte-by-byte copy would,
// so that an overlapping source repeats what was just written.
inline void CopyBack(uint8_t* out, size_t pos, size_t src, size_t len) {
  size_t dist = pos - src;
  // The source ends at or before pos, so the ranges do not overlap and one memcpy is valid.
  if (dist >= len) {
    std::memcpy(out + pos, out + src, len);
    return;
  }
  if (dist == 1) {
    std::memset(out + pos, out[src], len);
    return;
  }
  // Each chunk is at most dist long, which keeps every memcpy free of overlap. With dist 2 and len
  // 7 the chunks are 2, 4 and 1, as dist grows to 4 and then 8.
  while (len > 0) {
    const size_t chunk = dist < len ? dist : len;
    std::memcpy(out + pos, out + src, chunk);
    pos += chunk;
    len -= chunk;
    dist = pos - src;  // the copied run is periodic, so the next chunk may be twice as long
  }
}

// Moves packed rows to the page's stride, last row first.
void SpreadRows(Page* page, size_t packed) {
  if (static_cast<size_t>(page->stride) == packed) return;
  // A row's target lies at or behind its packed place, so going upwards from the last row never
  // overwrites a row still to be moved. With 15 packed bytes and a stride of 16, row 2 moves from
  // 30 to 32; source and target overlap, hence memmove. Row 0 is already in place.
  for (int32_t y = page->height - 1; y > 0; --y)
    std::memmove(page->bits + static_cast<size_t>(y) * page->stride, page->bits + static_cast<size_t>(y) * packed, packed);
}

inline void KeepHeaderBytes(const char* name, const uint8_t* file, size_t size) {
  KeepPicHeader(name, file, size < kPicHeaderSize ? size : kPicHeaderSize);
}

}  // namespace

PicKind PicKindOfMagic(const uint8_t* data, size_t size) {
  if (size < 8 || std::memcmp(data, kMagicLead, 4) != 0) return PicKind::None;
  const char* m = reinterpret_cast<const char*>(data + 4);
  if (std::memcmp(m, "8_00", 4) == 0) return PicKind::Rc8;
  if (std::memcmp(m, "TC00", 4) == 0) return PicKind::RctPlain;
  if (std::memcmp(m, "TC01", 4) == 0) return PicKind::RctPlainDiff;
  if (std::memcmp(m, "TS00", 4) == 0) return PicKind::RctScrambled;
  if (std::memcmp(m, "TS01", 4) == 0) return PicKind::RctScrambledDiff;
  return PicKind::None;
}

// A back-reference: count bytes from earlier output at src, cut to the output's end.
// False when src lies outside what has been written.
inline bool CopyFromOutput(uint8_t* out, size_t& pos, size_t total, int64_t src, size_t count) {
  if (count > total - pos) count = total - pos;
  // Checked after the cut, so a run that is too long only because it passes the output's end is
  // shortened, not refused.
  if (src < 0 || static_cast<uint64_t>(src) + count > total) return false;
  if (static_cast<size_t>(src) < pos) {
    CopyBack(out, pos, static_cast<size_t>(src), count);
  } else {
    // In very narrow pictures an offset can point forward: 3 - w is +2 at width 1. The bytes read
    // are then those the buffer already held.
    for (size_t i = 0; i < count; ++i) out[pos + i] = out[src + i];
  }
  pos += count;
  return true;
}

// A literal run of count input bytes, cut to the output's end. False when the input ends
// first (what there is has been copied).
inline bool CopyLiteral(uint8_t* out, size_t& pos, size_t total, const uint8_t* data, size_t& in, size_t size,
                        size_t count) {
  if (count > total - pos) count = total - pos;
  if (count > size - in) {
    std::memcpy(out + pos, data + in, size - in);
    pos += size - in;
    return false;
  }
  std::memcpy(out + pos, data + in, count);
  in += count;
  pos += count;
  return true;
}

// A command byte below 0x80 starts a literal run; otherwise bits 3 to 6 pick an offset and bits 0
// to 2 a length. For example, 0x92 picks off[2] = -3 and length 2 + 3 = 5, so five bytes are
// copied from three bytes back.
size_t DecodeRc8(const uint8_t* data, size_t size, int32_t width, uint8_t* out, size_t total) {
  if (total == 0 || size == 0) return 0;
  const int64_t w = width;
  const int64_t off[16] = {-1,        -2,         -3,     -4,         3 - w,      2 - w,      1 - w,     -w,
                           -1 - w,    -2 - w,     -3 - w, 2 - 2 * w,  1 - 2 * w,  -2 * w,     -1 - 2 * w, -2 - 2 * w};
  size_t in = 0, pos = 0;
  // The first pixel is stored raw, since there is no earlier output to refer to.
  out[pos++] = data[in++];
  while (pos < total && in < size) {
    const uint8_t c = data[in++];
    size_t count;
    if (c >= 0x80) {
      // Codes 0 to 6 give lengths 3 to 9; code 7 continues from 10 with a 16-bit count.
      if ((c & 7) == 7) {
        if (size - in < 2) break;
        count = ReadU16(data + in) + 10u;
        in += 2;
      } else {
        count = (c & 7) + 3u;
      }
      if (!CopyFromOutput(out, pos, total, static_cast<int64_t>(pos) + off[(c >> 3) & 15], count)) break;
    } else {
      // 0x00 to 0x7E give 1 to 127 literals; 0x7F continues from 128.
      if (c == 0x7F) {
        if (size - in < 2) break;
        count = ReadU16(data + in) + 128u;
        in += 2;
      } else {
        count = c + 1u;
      }
      if (!CopyLiteral(out, pos, total, data, in, size, count)) break;
    }
  }
  return pos;
}

// Works like DecodeRc8, but in pixels of three bytes, with five offset bits and two length bits.
// For example, 0x9A picks off[6] = 3 - w and length 2 + 1 = 3: nine bytes from the row above,
// starting three pixels to the right.
size_t DecodeRct(const uint8_t* data, size_t size, int32_t width, uint8_t* out, size_t total) {
  if (total < 3 || size < 3) return 0;
  int64_t off[32];
  const int64_t w = width;
  // The 32 entries are 6 pixels to the left, 7 in each of the three rows above (from +3 to -3) and
  // 5 in the fourth (from +2 to -2).
  for (int i = 0; i < 6; ++i) off[i] = -(i + 1);
  for (int i = 0; i < 7; ++i) {
    off[6 + i] = 3 - i - w;
    off[13 + i] = 3 - i - 2 * w;
    off[20 + i] = 3 - i - 3 * w;
  }
  for (int i = 0; i < 5; ++i) off[27 + i] = 2 - i - 4 * w;
  size_t in = 3, pos = 3;
  std::memcpy(out, data, 3);
  while (pos < total && in < size) {
    const uint8_t c = data[in++];
    size_t bytes;
    if (c >= 0x80) {
      size_t count;
      if ((c & 3) == 3) {
        if (size - in < 2) break;
        count = ReadU16(data + in) + 4u;
        in += 2;
      } else {
        count = (c & 3) + 1u;
      }
      bytes = 3 * count;
      if (!CopyFromOutput(out, pos, total, static_cast<int64_t>(pos) + 3 * off[(c >> 2) & 31], bytes)) break;
    } else {
      size_t count;
      if (c == 0x7F) {
        if (size - in < 2) break;
        count = ReadU16(data + in) + 128u;
        in += 2;
      } else {
        count = c + 1u;
      }
      bytes = 3 * count;
      if (!CopyLiteral(out, pos, total, data, in, size, bytes)) break;
    }
  }
  return pos;
}

// The palette takes 768 bytes from offset 20, so the pixel data begins at 788, which is
// kPicHeaderSize.
Page* ReadRc8Memory(const uint8_t* file, size_t size) {
  if (size < 20 || PicKindOfMagic(file, size) != PicKind::Rc8) return nullptr;
  const int32_t width = ReadI32(file + 8), height = ReadI32(file + 12);
  const int32_t dataSize = ReadI32(file + 16);
  if (width < 1 || height < 1 || !IsPageSizeAllowed(width, height, 1)) return nullptr;
  Page* page = CreatePage8(width, height, 0);
  if (!page) return nullptr;
  // A palette cut short by the end of the file leaves the remaining entries grey.
  const size_t palBytes = size > 20 ? (size - 20 < 768 ? size - 20 : 768) : 0;
  for (size_t i = 0; i < palBytes / 3; ++i)
    page->palette[i] = RgbQuad{file[20 + 3 * i], file[21 + 3 * i], file[22 + 3 * i], 0};
  // The sign is tested before the cast to size_t, which would turn a negative size into a huge
  // one. Without data the page is still returned, with its palette.
  if (size > kPicHeaderSize && dataSize > 0) {
    size_t avail = size - kPicHeaderSize;
    if (static_cast<size_t>(dataSize) < avail) avail = static_cast<size_t>(dataSize);
    const size_t total = static_cast<size_t>(width) * height;
    DecodeRc8(file + kPicHeaderSize, avail, width, page->bits, total);
    // Must follow the whole decoding, because back-references count in packed widths, not in
    // strides.
    SpreadRows(page, static_cast<size_t>(width));
  }
  return page;
}

Page* ReadRctMemory(const uint8_t* file, size_t size, std::string* baseName) {
  if (baseName) baseName->clear();
  const PicKind kind = PicKindOfMagic(file, size);
  if (size < 20 || kind == PicKind::None || kind == PicKind::Rc8) return nullptr;
  const int32_t width = ReadI32(file + 8), height = ReadI32(file + 12);
  const int32_t dataSize = ReadI32(file + 16);
  size_t dataStart = 20;
  if (kind == PicKind::RctPlainDiff || kind == PicKind::RctScrambledDiff) {
    if (size < 22) return nullptr;
    const size_t len = ReadU16(file + 20);
    // Difference pictures carry a 16-bit length and a name field before the data; the full field
    // is skipped even when the name ends earlier.
    dataStart = 22 + len;
    if (dataStart > size) return nullptr;
    // The stored name ends at its NUL, at the end of its field, and within 259 bytes.
    size_t n = 0;
    while (n < len && n < 259 && file[22 + n] != 0) ++n;
    if (baseName) baseName->assign(reinterpret_cast<const char*>(file + 22), n);
  }
  if (width < 1 || height < 1 || !IsPageSizeAllowed(width, height, 0)) return nullptr;
  Page* page = CreatePage24(width, height, 0);
  if (!page) return nullptr;
  size_t avail = size - dataStart;
  if (dataSize <= 0) avail = 0;
  else if (static_cast<size_t>(dataSize) < avail) avail = static_cast<size_t>(dataSize);
  const uint8_t* data = file + dataStart;
  std::vector<uint8_t> plain;
  if (kind == PicKind::RctScrambled || kind == PicKind::RctScrambledDiff) {
    // Descrambling works in place, so it needs a copy of the const input.
    plain.assign(data, data + avail);
    DescramblePicture(plain.data(), plain.size());
    if (plain.size() < 2 || plain[plain.size() - 2] != kScrambleCheckMark[0] ||
        plain[plain.size() - 1] != kScrambleCheckMark[1])
      return page;  // wrong or missing key: the pixels stay as created
    data = plain.data();
    // The check mark is not picture data and must not reach the decoder as commands.
    avail = plain.size() - 2;
  }
  const size_t packed = 3 * static_cast<size_t>(width);
  DecodeRct(data, avail, width, page->bits, packed * height);
  SpreadRows(page, packed);
  return page;
}

Page* LoadRc8(const char* name) {
  std::vector<uint8_t> file;
  if (!ReadPictureFile(name, file) || PicKindOfMagic(file.data(), file.size()) != PicKind::Rc8) return nullptr;
  // Kept before decoding, so the size queries can answer for this name even if no page could be
  // made.
  KeepHeaderBytes(name, file.data(), file.size());
  gDiffBaseName[0] = 0;
  return ReadRc8Memory(file.data(), file.size());
}

Page* LoadRct(const char* name) {
  std::vector<uint8_t> file;
  if (!ReadPictureFile(name, file)) return nullptr;
  const PicKind kind = PicKindOfMagic(file.data(), file.size());
  if (kind == PicKind::None || kind == PicKind::Rc8) return nullptr;
  KeepHeaderBytes(name, file.data(), file.size());
  std::string base;
  Page* page = ReadRctMemory(file.data(), file.size(), &base);
  // The base is empty for pictures that are not differences, which clears the name left by an
  // earlier one.
  SetDiffBaseName(base.c_str());
  return page;
}

void KeepPicHeader(const char* name, const uint8_t* header, size_t size) {
  gKept = KeptHeader{};
  std::snprintf(gKept.name, sizeof gKept.name, "%s", name ? name : "");
  if (header && size) std::memcpy(gKept.header, header, size < kPicHeaderSize ? size : kPicHeaderSize);
}

void ReadPicHeader(const char* name) {
  // A name of 260 bytes or more is kept shortened, so it never matches here and its file is read
  // each time.
  if (!name || std::strcmp(name, gKept.name) == 0) return;
  std::vector<uint8_t> file;
  // A file shorter than the 788 bytes of the header still has its size fields.
  if (!ReadPictureFile(name, file, kPicHeaderSize) || file.size() < 20 || PicKindOfMagic(file.data(), file.size()) == PicKind::None) {
    // Dropping the old header makes the size queries return 0 instead of the previous picture's
    // size.
    gKept = KeptHeader{};
    return;
  }
  KeepHeaderBytes(name, file.data(), file.size());
}

int32_t GetPicWidth(const char* name) {
  ReadPicHeader(name);
  const int32_t w = gKept.name[0] ? ReadI32(gKept.header + 8) : 0;
  return w < 0 ? 0 : w;
}

int32_t GetPicHeight(const char* name) {
  ReadPicHeader(name);
  const int32_t h = gKept.name[0] ? ReadI32(gKept.header + 12) : 0;
  return h < 0 ? 0 : h;
}

void SetDiffBaseName(const char* name) { std::snprintf(gDiffBaseName, sizeof gDiffBaseName, "%s", name ? name : ""); }
const char* GetDiffBaseName() { return gDiffBaseName; }

void SetPicKey(const char* key) {
  // A null or empty key builds nothing and leaves the present keystream alone.
  if (key && key[0]) BuildPictureKeystream(key);
}
