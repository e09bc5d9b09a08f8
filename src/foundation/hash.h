// Name hashing (standard CRC-32) and the two descramblers.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
uint32_t Crc32String(const char* text);
// Key of the "seen" set: lower-cased name cut at its first '.'.
uint32_t SeenNameHash(const char* name);
// CRC-32 of the text lower-cased per CP932 character (the string_hash form).
uint32_t Crc32LowerString(const char* text);
uint32_t Crc32LowerBytes(const char* text, size_t size);
// The same for text known to be plain ASCII (no byte of 0x80 or more).
uint32_t Crc32LowerAscii(const char* text, size_t size);
// The final component of an engine name ('\\' or '/' separated).
const char* FileNamePart(const char* name);
// Key of an archive member or folder file: the lower-cased file name, folder dropped.
uint32_t FileKeyHash(const char* name);
// The same key in one pass for the common case of a plain ASCII name without a folder;
// false (key untouched) when the name has a byte of 0x80 or more, '\\' or '/'.
bool PlainFileKeyHash(const char* name, size_t size, uint32_t* key);

void DescrambleScriptCode(uint8_t* code, size_t size);
// The scrambling used by the tools that write scrambled objects (same XOR keystream).
inline void ScrambleScriptCode(uint8_t* code, size_t size) { DescrambleScriptCode(code, size); }
// An empty key clears the keystream: pictures then pass unchanged.
void BuildPictureKeystream(const char* key);
void DescramblePicture(uint8_t* data, size_t size);
inline void ScramblePicture(uint8_t* data, size_t size) { DescramblePicture(data, size); }
