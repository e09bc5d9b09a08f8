// Whole-file writes and reads of the save folder, through the platform's file helper:
// a fresh temporary in the same folder, fsync, rename; regular files only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.h"

using plat::FileChunk;
// Writes the chunks in order to path. False (the old file untouched, the temporary
// removed) when any step fails.
using plat::WriteFileAtomically;
// Test hook: the write fails after this many bytes (-1: never).
inline void SetSaveWriteFailureAfter(int64_t bytes) { plat::SetWriteFailureAfter(bytes); }
// No save or system file of this engine comes near this size; a larger one is damaged.
constexpr int64_t kMaxSaveFileBytes = int64_t{1} << 30;
// The whole file, or false when it cannot be opened or read, is not a regular file or
// is larger than any save.
inline bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  return plat::ReadRegularFile(path, out, kMaxSaveFileBytes + 1) &&
         static_cast<int64_t>(out->size()) <= kMaxSaveFileBytes;
}
