// The glyph cache: the reduced coverage of every character drawn in one face and size,
// kept in memory in its file layout and saved per face and size in the save folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// File layout (little-endian): face[260], lfWidth, lfHeight, advance u8[65536],
// offset i32[65536], capacity, used, one unused word, then `used` blob bytes.
constexpr size_t kGlyphFaceBytes = 260;
constexpr size_t kGlyphLfWidthAt = 260;
constexpr size_t kGlyphLfHeightAt = 264;
constexpr size_t kGlyphAdvanceAt = 268;
constexpr size_t kGlyphOffsetAt = 65804;
constexpr size_t kGlyphCapacityAt = 327948;
constexpr size_t kGlyphUsedAt = 327952;
constexpr size_t kGlyphHeaderBytes = 327960;
constexpr int32_t kGlyphBlobStep = 0x80000;
// Largest lfHeight a cache file may carry (4 x a 1,024-pixel font).
constexpr int32_t kGlyphMaxLfHeight = 4096;

extern const unsigned char kPregenChars[4444];

// "savedata\fc_%s_%03dx%03d.fcd" (or fca_ with FONTCACHESMART), before MakeSaveDataPath.
// Path separators in the face become '_', so a face never leaves the save folder.
std::string GlyphCacheFileName(const char* face, int32_t lfWidth, int32_t lfHeight);

// The loaded cache (empty face: none).
const char* GlyphCacheFace();
int32_t GlyphCacheLfWidth();
int32_t GlyphCacheLfHeight();
bool GlyphCacheDirty();
// Advance of a cached code, or 0 when the code has no offset or no advance.
int32_t GlyphCacheAdvance(uint32_t code);
// Keeps a x (lfHeight / 4) bytes of coverage for code; advances above 255 are not kept.
void StoreGlyph(uint32_t code, int32_t advance, const uint8_t* rows, int32_t stride);
// Copies the rows of a cached code; returns lfHeight / 4 (0 when the code is not cached).
int32_t FetchGlyph(uint32_t code, uint8_t* dest, int32_t stride);
// Saves the cache when a face is loaded, saving is enabled and something was stored;
// then frees it.
void WriteGlyphCache();
// set_font_cache: save the current cache, then load (or start empty) the one for face.
void SetFontCache(const char* face, int32_t size, int32_t width);

// The file's bytes of the loaded cache (tests, the writer).
std::vector<uint8_t> SerialiseGlyphCache();
// Checks a file image for the cache of face/lfWidth/lfHeight: header complete, blob
// present, every glyph inside the blob. False for anything damaged or foreign.
bool ValidateGlyphCacheImage(const uint8_t* data, size_t size, const char* face, int32_t lfWidth,
                             int32_t lfHeight);

// Makes the file image the loaded cache for face/lfWidth/lfHeight; an image that does
// not validate gives an empty cache of that face and size (false).
bool LoadGlyphCacheImage(const uint8_t* data, size_t size, const char* face, int32_t lfWidth, int32_t lfHeight);

// Start-up pre-generation from FC_NAME/FC_HEIGHT/FC_WIDTH (and the keys ending in 2).
void PregenGlyphCache();
void PregenGlyphCache2();

// Writes bytes to path through a temporary file in the same folder, fsync and rename.
bool WriteFileReplacing(const char* path, const uint8_t* a, size_t na, const uint8_t* b, size_t nb);
// Forgets the cache without writing (tests).
void ResetGlyphCacheForTests();
