// RC8 (8-bit paletted) and RCT (24-bit) pictures: the two decoders, the readers, the
// kept header that answers size queries and the base name of difference pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/page.h"

constexpr size_t kPicHeaderSize = 788;
// The two bytes that end a scrambled data block once it is descrambled with the right key.
constexpr uint8_t kScrambleCheckMark[2] = {0x96, 0x69};

enum class PicKind { None, Rc8, RctPlain, RctPlainDiff, RctScrambled, RctScrambledDiff };
PicKind PicKindOfMagic(const uint8_t* data, size_t size);

// Decoders over a packed output of total bytes; they stop at the first command that
// would read outside the data or the output. Result: bytes of output written.
size_t DecodeRc8(const uint8_t* data, size_t size, int32_t width, uint8_t* out, size_t total);
size_t DecodeRct(const uint8_t* data, size_t size, int32_t width, uint8_t* out, size_t total);

// Whole files in memory. No page when the magic is wrong or the size is not allowed.
// Rct: *baseName receives the base picture's name of a difference picture, else "".
Page* ReadRc8Memory(const uint8_t* file, size_t size);
Page* ReadRctMemory(const uint8_t* file, size_t size, std::string* baseName);

// Through the content layer.
Page* LoadRc8(const char* name);
Page* LoadRct(const char* name);
void ReadPicHeader(const char* name);
int32_t GetPicWidth(const char* name);
int32_t GetPicHeight(const char* name);
void KeepPicHeader(const char* name, const uint8_t* header, size_t size);
void SetDiffBaseName(const char* name);
const char* GetDiffBaseName();
void SetPicKey(const char* key);
