/*
 * Keeps reduced glyph bitmaps for one face and size in a single in-memory image laid out exactly
 * like its file, so saving is a header write followed by the used part of the blob. SetFontCache
 * saves the current image, then validates and loads the next one or starts it empty; after that
 * StoreGlyph appends bitmaps and FetchGlyph copies them out. An empty face in the header means no
 * cache is loaded, and the glyph calls check for it. The pregeneration path builds a separate
 * image with the font engine and writes it straight to disk, leaving the loaded one alone.
 */
#include "text/glyph_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/sjis.h"
#include "platform/files.h"
#include "platform/font_engine.h"
#include "text/font.h"

namespace {

// While a face is loaded, the header's capacity equals blob.size() and its used count is at least
// 4. Both StartEmpty and LoadGlyphCacheImage establish this and Store keeps it.
struct CacheImage {
  std::vector<uint8_t> header = std::vector<uint8_t>(kGlyphHeaderBytes, 0);
  std::vector<uint8_t> blob;  // capacity bytes
  bool dirty = false;
};

CacheImage gCache;

int32_t Rd32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift, since shifting it as an int could run
  // into the sign bit.
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}
void Wr32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = u & 255;
  p[1] = (u >> 8) & 255;
  p[2] = (u >> 16) & 255;
  p[3] = u >> 24;
}

int32_t Used(const CacheImage& c) { return Rd32(&c.header[kGlyphUsedAt]); }
int32_t Capacity(const CacheImage& c) { return Rd32(&c.header[kGlyphCapacityAt]); }

void SetHeaderFace(std::vector<uint8_t>& h, const char* face, int32_t lfWidth, int32_t lfHeight) {
  std::memset(h.data(), 0, kGlyphFaceBytes);
  // At most 259 bytes are copied over zeroed ones, so a longer face is cut but always terminated.
  // The face must not point into this same header, because the memset would erase it first.
  std::strncpy(reinterpret_cast<char*>(h.data()), face, kGlyphFaceBytes - 1);
  Wr32(&h[kGlyphLfWidthAt], lfWidth);
  Wr32(&h[kGlyphLfHeightAt], lfHeight);
}

void StartEmpty(CacheImage& c) {
  std::memset(&c.header[kGlyphAdvanceAt], 0, kGlyphCapacityAt - kGlyphAdvanceAt);
  c.blob.assign(kGlyphBlobStep, 0);
  Wr32(&c.header[kGlyphCapacityAt], kGlyphBlobStep);
  // The first 4 blob bytes are never given to a glyph, which leaves offset 0 free to mean "not
  // cached".
  Wr32(&c.header[kGlyphUsedAt], 4);
  Wr32(&c.header[kGlyphUsedAt + 4], 0);
}

// Appends the bitmap at the used mark, squeezing out the stride so that rows lie a bytes apart.
// With lfHeight 96 and a = 24 there are 24 rows, so the first glyph takes 576 bytes at offset 4
// and used becomes 580. Storing a code again appends a fresh copy and repoints its offset; the old
// bytes stay in the blob, unreferenced. Input outside the limits is dropped without notice.
void Store(CacheImage& c, uint32_t code, int32_t a, const uint8_t* rows, int32_t stride) {
  if (code > 0xFFFF || a <= 0 || a > 255) return;  // one byte holds the advance
  const int32_t lfHeight = Rd32(&c.header[kGlyphLfHeightAt]);
  const int64_t rowCount = lfHeight / 4;
  const int64_t bytes = a * rowCount;
  int64_t used = Used(c), capacity = Capacity(c);
  // The growth test below reserves a * lfHeight + 16 bytes, about four times what the glyph
  // occupies, because lfHeight counts quarter pixels.
  if (rowCount <= 0 || lfHeight > kGlyphMaxLfHeight || used + bytes > INT32_MAX - 2 * int64_t{kGlyphBlobStep}) return;
  while (a * int64_t{lfHeight} + used + 16 >= capacity) capacity += kGlyphBlobStep;
  if (capacity != static_cast<int64_t>(c.blob.size())) c.blob.resize(static_cast<size_t>(capacity), 0);
  Wr32(&c.header[kGlyphCapacityAt], static_cast<int32_t>(capacity));
  c.header[kGlyphAdvanceAt + code] = static_cast<uint8_t>(a);
  Wr32(&c.header[kGlyphOffsetAt + 4 * code], static_cast<int32_t>(used));
  for (int64_t r = 0; r < rowCount; ++r) std::memcpy(&c.blob[used + r * a], rows + r * stride, a);
  Wr32(&c.header[kGlyphUsedAt], static_cast<int32_t>(used + bytes));
  c.dirty = true;
}

// A failed read gives an empty vector, which ValidateGlyphCacheImage rejects by size, so a missing
// file ends as an empty cache.
std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> out;
  if (!plat::ReadRegularFile(path, &out, static_cast<int64_t>(kGlyphHeaderBytes) + INT32_MAX)) out.clear();
  return out;
}

bool FileExists(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Draws each character at four times its final size, reduces it and stores it in a local image. An
// existing file is kept as it is, without a look at its content.
void Pregen(const char* nameKey, const char* heightKey, const char* widthKey, const char* propKey) {
  char face[260];
  GetEnvString(nameKey, face, sizeof face, "");
  const int32_t height = GetEnvInt(heightKey, 0), width = GetEnvInt(widthKey, 0);
  GetEnvInt(propKey, 0);  // read, without effect
  // The limit of 1,024 per side bounds the raster below: 16 x 1,024 by 4 x 1,024 bytes is 64 MiB.
  if (!face[0] || height <= 0 || width <= 0 || height > kGlyphMaxLfHeight / 4 || width > kGlyphMaxLfHeight / 4) return;
  const int32_t lfHeight = height * 4, lfWidth = width * 4;
  const std::string path = MakeSaveDataPath(GlyphCacheFileName(face, lfWidth, lfHeight).c_str());
  if (FileExists(path.c_str())) return;
  FontEngine* engine = GetTextFontEngine();
  if (!engine) return;

  CacheImage c;
  SetHeaderFace(c.header, face, lfWidth, lfHeight);
  StartEmpty(c);
  const bool bold = std::strstr(face, "\x96\xbe\x92\xa9") != nullptr && GetFontCacheSmart() == 0;
  // An odd height widens only the font asked of the engine: height 25 and width 25 select 102,
  // while the header and file name keep 100.
  engine->SelectFont(face, lfHeight, lfWidth + ((height & 1) ? 2 : 0), 128);
  const int32_t rw = 4 * lfWidth, rh = lfHeight;
  std::vector<uint8_t> raster(static_cast<size_t>(rw) * rh);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < sizeof kPregenChars; i += 2) {
    const char ch[2] = {static_cast<char>(kPregenChars[i]), static_cast<char>(kPregenChars[i + 1])};
    // Rounds the quarter-pixel extent up, so an extent of 94 gives an advance of 24.
    const int32_t a = (engine->TextExtent(ch, 2) + 3) / 4;
    if (a <= 0) continue;
    std::memset(raster.data(), 255, raster.size());
    engine->DrawChar(raster.data(), rw, rh, rw, rw / 2 + 1, 1, ch, 2);
    // The extra passes land on the same uncleared raster, offset by one quarter pixel either way,
    // which thickens the strokes.
    if (bold) {
      engine->DrawChar(raster.data(), rw, rh, rw, rw / 2 - 1, 1, ch, 2);
      engine->DrawChar(raster.data(), rw, rh, rw, rw / 2 + 1, -1, ch, 2);
      engine->DrawChar(raster.data(), rw, rh, rw, rw / 2 - 1, -1, ch, 2);
    }
    out.assign(static_cast<size_t>(a) * height, 255);
    // Starting 2 * a left of the middle centres a strip 4 * a wide: for width 24 and a = 24 the
    // raster is 384 wide and the strip spans columns 144 to 240.
    ReduceRaster4(raster.data(), rw, rh, rw, rw / 2 - 2 * a, a, height, out.data(), a);
    // The lead byte goes in the low half of the code, so the pair 82 A0 is stored under 0xA082.
    Store(c, kPregenChars[i] | (kPregenChars[i + 1] << 8), a, out.data(), a);
  }
  MakeDirectoryPath(Folder(path).c_str());
  // Taken only after the loop, since Store may reallocate the blob.
  const uint8_t* blob = c.blob.data();
  WriteFileReplacing(path.c_str(), c.header.data(), kGlyphHeaderBytes, blob, static_cast<size_t>(Used(c)));
}

}  // namespace

// Double-byte characters are copied whole because their second byte can equal a backslash, as in
// 83 5C; replacing it would corrupt the character. Sizes appear in quarter pixels, so a 24 by 24
// font ends in _096x096.fcd.
std::string GlyphCacheFileName(const char* face, int32_t lfWidth, int32_t lfHeight) {
  std::string safe;
  for (const char* p = face; *p;) {
    size_t n = (IsSjisLead(static_cast<uint8_t>(*p)) && p[1]) ? 2 : 1;
    if (n == 1 && (*p == '/' || *p == '\\')) safe += '_';
    else safe.append(p, n);
    p += n;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "savedata\\%s_%s_%03dx%03d.fcd", GetFontCacheSmart() ? "fca" : "fc", safe.c_str(),
                lfWidth, lfHeight);
  return buf;
}

const char* GlyphCacheFace() { return reinterpret_cast<const char*>(gCache.header.data()); }
int32_t GlyphCacheLfWidth() { return Rd32(&gCache.header[kGlyphLfWidthAt]); }
int32_t GlyphCacheLfHeight() { return Rd32(&gCache.header[kGlyphLfHeightAt]); }
bool GlyphCacheDirty() { return gCache.dirty; }

int32_t GlyphCacheAdvance(uint32_t code) {
  if (code > 0xFFFF || !gCache.header[0]) return 0;
  if (Rd32(&gCache.header[kGlyphOffsetAt + 4 * code]) == 0) return 0;
  return gCache.header[kGlyphAdvanceAt + code];
}

void StoreGlyph(uint32_t code, int32_t advance, const uint8_t* rows, int32_t stride) {
  if (!gCache.header[0]) return;
  Store(gCache, code, advance, rows, stride);
}

// dest needs room for lfHeight / 4 rows at the given stride, with at least the advance in bytes on
// the last one.
int32_t FetchGlyph(uint32_t code, uint8_t* dest, int32_t stride) {
  const int32_t a = GlyphCacheAdvance(code);
  if (a == 0) return 0;
  const int64_t rows = GlyphCacheLfHeight() / 4;
  const int64_t at = Rd32(&gCache.header[kGlyphOffsetAt + 4 * code]);
  if (at < 4 || at + a * rows > Used(gCache)) return 0;  // kept consistent by the loader and Store
  for (int64_t r = 0; r < rows; ++r) std::memcpy(dest + r * stride, &gCache.blob[at + r * a], a);
  return static_cast<int32_t>(rows);
}

std::vector<uint8_t> SerialiseGlyphCache() {
  std::vector<uint8_t> out(gCache.header);
  const int32_t used = Used(gCache);
  // After WriteGlyphCache the header still holds the old used count while the blob is empty; the
  // size test then yields the header alone.
  if (used > 0 && static_cast<size_t>(used) <= gCache.blob.size())
    out.insert(out.end(), gCache.blob.begin(), gCache.blob.begin() + used);
  return out;
}

void WriteGlyphCache() {
  if (gCache.header[0] && GetLoadSaveDisable() == 0 && gCache.dirty) {
    const std::string path = MakeSaveDataPath(
        GlyphCacheFileName(GlyphCacheFace(), GlyphCacheLfWidth(), GlyphCacheLfHeight()).c_str());
    MakeDirectoryPath(Folder(path).c_str());
    WriteFileReplacing(path.c_str(), gCache.header.data(), kGlyphHeaderBytes, gCache.blob.data(),
                       static_cast<size_t>(Used(gCache)));
  }
  gCache.blob.clear();
  gCache.blob.shrink_to_fit();
  // Clearing the first face byte is enough to unload: the tables keep stale entries, but lookups
  // stop at the empty face and the next load or StartEmpty replaces them. This happens whether or
  // not anything was written.
  gCache.header[0] = 0;
  gCache.dirty = false;
}

bool ValidateGlyphCacheImage(const uint8_t* data, size_t size, const char* face, int32_t lfWidth, int32_t lfHeight) {
  if (size < kGlyphHeaderBytes) return false;
  // A terminator must exist within the face field before strcmp may read it.
  if (std::memchr(data, 0, kGlyphFaceBytes) == nullptr) return false;
  if (std::strcmp(reinterpret_cast<const char*>(data), face) != 0) return false;
  if (Rd32(data + kGlyphLfWidthAt) != lfWidth || Rd32(data + kGlyphLfHeightAt) != lfHeight) return false;
  if (lfHeight < 4 || lfHeight > kGlyphMaxLfHeight) return false;
  const int64_t used = Rd32(data + kGlyphUsedAt);
  if (used < 4 || used > static_cast<int64_t>(size - kGlyphHeaderBytes)) return false;
  // Leaves headroom so that adding kGlyphBlobStep to used in LoadGlyphCacheImage still fits an
  // int32_t.
  if (used > INT32_MAX - 4 * int64_t{kGlyphBlobStep}) return false;
  const int64_t rows = lfHeight / 4;
  for (uint32_t code = 0; code < 65536; ++code) {
    const int64_t at = Rd32(data + kGlyphOffsetAt + 4 * code);
    const int64_t a = data[kGlyphAdvanceAt + code];
    if (at == 0 || a == 0) continue;
    // With 24 rows, a glyph of advance 24 at offset 4 ends at 580, so used must be 580 or more.
    // Negative offsets fail the first test.
    if (at < 4 || at + a * rows > used) return false;
  }
  return true;
}

void SetFontCache(const char* face, int32_t size, int32_t width) {
  // Must come first, as the save takes its file name from the face and size still in the header.
  WriteGlyphCache();
  const int32_t lfHeight = static_cast<int32_t>(static_cast<int64_t>(size) * 4);
  const int32_t lfWidth = static_cast<int32_t>(static_cast<int64_t>(width) * 4);
  SetHeaderFace(gCache.header, face, lfWidth, lfHeight);
  if (!face[0]) return;
  const std::vector<uint8_t> file =
      ReadFile(MakeSaveDataPath(GlyphCacheFileName(GlyphCacheFace(), lfWidth, lfHeight).c_str()));
  // The loader rewrites the header's face field, so it needs a copy outside it. Copying from the
  // header also carries over the 259-byte cut, so a long face still matches the one saved in its
  // file.
  const std::string faceCopy = GlyphCacheFace();
  LoadGlyphCacheImage(file.data(), file.size(), faceCopy.c_str(), lfWidth, lfHeight);
}

bool LoadGlyphCacheImage(const uint8_t* data, size_t size, const char* face, int32_t lfWidth, int32_t lfHeight) {
  SetHeaderFace(gCache.header, face, lfWidth, lfHeight);
  gCache.dirty = false;
  if (!face[0]) return false;
  if (!ValidateGlyphCacheImage(data, size, face, lfWidth, lfHeight)) {
    StartEmpty(gCache);  // missing, short or damaged: an empty cache of that face and size
    return false;
  }
  std::memcpy(gCache.header.data(), data, kGlyphHeaderBytes);
  const int32_t used = Used(gCache);
  gCache.blob.assign(static_cast<size_t>(used) + kGlyphBlobStep, 0);
  std::memcpy(gCache.blob.data(), data + kGlyphHeaderBytes, static_cast<size_t>(used));
  // The file's own capacity is replaced because the blob was just allocated at used plus one step,
  // whatever size it had when saved.
  Wr32(&gCache.header[kGlyphCapacityAt], used + kGlyphBlobStep);
  return true;
}

void PregenGlyphCache() { Pregen("FC_NAME", "FC_HEIGHT", "FC_WIDTH", "FC_PROPORTIONAL"); }
void PregenGlyphCache2() { Pregen("FC_NAME2", "FC_HEIGHT2", "FC_WIDTH2", "FC_PROPORTIONAL2"); }

bool WriteFileReplacing(const char* path, const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const plat::FileChunk chunks[2] = {{a, na}, {b, nb}};
  return plat::WriteFileAtomically(path, chunks, 2, false);
}

void ResetGlyphCacheForTests() {
  gCache.blob.clear();
  std::fill(gCache.header.begin(), gCache.header.end(), 0);
  gCache.dirty = false;
}
