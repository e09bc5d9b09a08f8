// Whole-file writes that never leave a half-written file in place of a good one: a
// temporary file in the same folder, fsync, rename.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileChunk {
  const void* data;
  size_t size;
};
// Writes the chunks in order to path. False (the old file untouched, the temporary
// removed) when any step fails.
bool WriteFileAtomically(const char* path, const FileChunk* chunks, size_t count);
// Test hook: the write fails after this many bytes (-1: never).
void SetSaveWriteFailureAfter(int64_t bytes);
// The whole file, or false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
