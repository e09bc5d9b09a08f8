/*
 * Decodes BMP files into a colour page, a second page or both, and keeps the result for the last
 * path. Queries and loads go through Ensure, which calls LoadBmp for a new path; that reads the
 * file and passes its bytes to ReadBmpMemory. A name with the alpha mark selects the second page,
 * a plain name the colour page if there is one. The kept pages belong to this reader, and callers
 * of LoadBmpCopy get duplicates.
 */
#include "graphics/bmp.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "graphics/picfile.h"
#include "graphics/picname.h"

namespace {

std::string gLastPath;
bool gHaveLast = false;
BmpPages gPages;

void FreeKept() {
  FreePage(gPages.colour, 1);
  FreePage(gPages.second, 1);
  gPages = BmpPages{};
}

// Reads the file unless it is the one read last.
void Ensure(const std::string& path) {
  // A failed read is remembered like a good one, so the same path is not tried again until another
  // file is read or ResetBmpReader runs.
  if (gHaveLast && PicNameEquals(path.c_str(), gLastPath.c_str())) return;
  LoadBmp(path.c_str());
}

}  // namespace

BmpPages ReadBmpMemory(const uint8_t* file, size_t size) {
  BmpPages out;
  // 14 bytes of file header plus the 16 bytes of info header that reach up to the bit count, the
  // last field needed from every file.
  if (size < 14 + 16 || file[0] != 'B' || file[1] != 'M') return out;
  const uint8_t* info = file + 14;
  const uint32_t headerSize = ReadU32(info);
  if (headerSize < 16 || headerSize > size - 14) return out;
  const int32_t width = ReadI32(info + 4);
  const int32_t rawHeight = ReadI32(info + 8);
  const uint16_t bits = ReadU16(info + 14);
  // The colour count lies at bytes 32 to 35 of the info header, so a shorter header does not have
  // it.
  const uint32_t colorsUsed = headerSize >= 36 ? ReadU32(info + 32) : 0;
  if (bits != 8 && bits != 24 && bits != 32) return out;
  // Widened before the sign change, because the lowest 32-bit value has no positive 32-bit
  // counterpart.
  const int64_t height = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
  if (!IsPageSizeAllowed(width, height, bits == 8)) return out;
  const bool topDown = rawHeight < 0;

  uint64_t tableBytes;
  // A stated count applies at every depth, so a 24-bit file with a table has it skipped. Without
  // one, 8 bits give 4 << 8 = 1,024 bytes and the deeper formats give none.
  if (headerSize >= 36 && colorsUsed != 0) tableBytes = 4ull * colorsUsed;
  else tableBytes = bits < 16 ? 4ull << bits : 0;
  // The colour table follows the header, whatever the header's size.
  const uint64_t tableStart = 14ull + headerSize;
  const uint64_t rowsStart = tableStart + tableBytes;
  const uint64_t rowBytes = bits == 8 ? ((static_cast<uint64_t>(width) + 3) & ~3ull)
                          : bits == 24 ? ((3ull * width + 3) & ~3ull)
                                       : 4ull * width;
  // Leaves out the padding, so a last row whose padding is missing from the file can still be
  // read.
  const size_t copyBytes = static_cast<size_t>(width) * (bits / 8);

  // Row y of the picture from its stored row; rows past the end of the file stay zero.
  auto storedRow = [&](int64_t y) -> const uint8_t* {
    // In a bottom-up file of height 4, picture row 0 is stored row 3.
    const int64_t stored = topDown ? y : height - 1 - y;
    const uint64_t at = rowsStart + static_cast<uint64_t>(stored) * rowBytes;
    // The first test has to come first: size - at is unsigned and would wrap for an offset past
    // the end.
    if (at > size || size - at < copyBytes) return nullptr;
    return file + at;
  };

  if (bits == 8) {
    out.second = CreatePage8(width, static_cast<int32_t>(height), 1);
    if (!out.second) return out;
    for (int64_t y = 0; y < height; ++y)
      if (const uint8_t* row = storedRow(y)) std::memcpy(PageRow(out.second, static_cast<int32_t>(y)), row, width);
    // Entries the table does not hold (a short table or a short file) stay black.
    std::memset(out.second->palette, 0, 256 * sizeof(RgbQuad));
    // Limits only what is copied into the palette; rowsStart already counts the full length of a
    // larger table.
    uint64_t entries = tableBytes / 4;
    if (entries > 256) entries = 256;
    for (uint64_t i = 0; i < entries; ++i) {
      const uint64_t at = tableStart + 4 * i;
      // Three bytes are enough, as the fourth byte of an entry is not used.
      if (at + 3 > size) break;
      out.second->palette[i] = RgbQuad{file[at], file[at + 1], file[at + 2], 0};
    }
  } else if (bits == 24) {
    out.colour = CreatePage24(width, static_cast<int32_t>(height), 1);
    if (!out.colour) return out;
    for (int64_t y = 0; y < height; ++y)
      if (const uint8_t* row = storedRow(y)) std::memcpy(PageRow(out.colour, static_cast<int32_t>(y)), row, copyBytes);
  } else {
    out.colour = CreatePage24(width, static_cast<int32_t>(height), 1);
    out.second = CreatePage8(width, static_cast<int32_t>(height), 1);
    if (!out.colour || !out.second) {
      FreePage(out.colour, 1);
      FreePage(out.second, 1);
      return BmpPages{};
    }
    unsigned alphaOr = 0;
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = storedRow(y);
      uint8_t* c = PageRow(out.colour, static_cast<int32_t>(y));
      uint8_t* a = PageRow(out.second, static_cast<int32_t>(y));
      if (!row) {
        std::memset(a, 255, width);  // rows the file lacks: black and fully transparent
        continue;
      }
      for (int32_t x = 0; x < width; ++x, row += 4, c += 3) {
        c[0] = row[0];
        c[1] = row[1];
        c[2] = row[2];
        // The file stores opacity and the page stores transparency: 255 becomes 0, and 0 becomes
        // 255.
        a[x] = static_cast<uint8_t>(255 - row[3]);
        alphaOr |= row[3];
      }
    }
    // Fourth bytes that are zero throughout would make the whole picture transparent, so they are
    // taken as unused and the picture has no alpha page.
    if (alphaOr == 0) {
      FreePage(out.second, 1);
      out.second = nullptr;
    }
  }
  return out;
}

void LoadBmp(const char* path) {
  gLastPath = path ? path : "";
  gHaveLast = true;
  FreeKept();
  std::vector<uint8_t> file;
  if (!ReadPictureFile(gLastPath.c_str(), file)) return;
  // The file-size field is not trusted: the file's own length bounds every read.
  gPages = ReadBmpMemory(file.data(), file.size());
}

int BmpExists(const char* name) {
  if (!IsAlphaName(name)) return DataFileExists(name) ? 1 : 0;
  const std::string path = RemoveAlphaMark(name);
  if (!DataFileExists(path.c_str())) return 0;
  // A marked name needs the decoded file: the answer is 1 only when both pages exist, which means
  // 32 bits with some non-zero alpha. A plain name needs just the file.
  Ensure(path);
  return gPages.colour && gPages.second ? 1 : 0;
}

static int32_t BmpSize(const char* name, bool wantWidth) {
  const bool alpha = IsAlphaName(name);
  Ensure(alpha ? RemoveAlphaMark(name) : std::string(name ? name : ""));
  // An 8-bit file has no colour page, so a plain name falls back to its paletted page.
  const Page* p = alpha ? gPages.second : (gPages.colour ? gPages.colour : gPages.second);
  if (!p) return 0;
  return wantWidth ? p->width : p->height;
}

int32_t GetBmpWidth(const char* name) { return BmpSize(name, true); }
int32_t GetBmpHeight(const char* name) { return BmpSize(name, false); }

Page* LoadBmpCopy(const char* name) {
  const bool alpha = IsAlphaName(name);
  Ensure(alpha ? RemoveAlphaMark(name) : std::string(name ? name : ""));
  if (!alpha && gPages.colour) return DuplicatePage(gPages.colour, 0);
  // Reached by marked names and by 8-bit files. A marked name on a 24-bit file finds no second
  // page and gets null.
  if (gPages.second) return DuplicatePage(gPages.second, 0);
  return nullptr;
}

void ResetBmpReader() {
  FreeKept();
  gLastPath.clear();
  gHaveLast = false;
}
