// The read-mark file "savedata\velarn_readmark.vrs": records back to back, each a
// 128-byte NUL-padded name, u32 dataSize, i32 lineCount, 12 reserved bytes and the
// bitmap (little-endian).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr char kReadMarkFileName[] = "savedata\\velarn_readmark.vrs";
constexpr size_t kReadMarkHeaderBytes = 148;

// Bitmap bytes a record of lineCount lines carries.
inline uint32_t ReadMarkDataSize(int32_t lineCount) {
  return static_cast<uint32_t>((static_cast<int64_t>(lineCount) + 7) / 8 + 16);
}

struct ReadMarkRecordView {
  const char* name;  // NUL-terminated inside the file bytes
  int32_t lineCount;
  const uint8_t* bits;
  uint32_t dataSize;
};
// Walks the records of the file bytes in file order. A record whose name has no NUL,
// whose line count is negative or beyond any object, or whose dataSize does not match
// its line count is refused and skipped; reading stops at a header or bitmap that is
// not there whole. Returns the number of records refused.
size_t ParseReadMarkFile(const uint8_t* data, size_t size, void (*accept)(const ReadMarkRecordView&, void*),
                         void* context);
// The file bytes of the current list, head first.
std::vector<uint8_t> SerializeReadMarks();

// Once per process: inserts every accepted record at the head of the list. A missing
// file changes nothing.
void LoadReadMarks();
// Writes the list (unless it is empty or LOADSAVEDISABLE is 1) to a temporary file in
// the same folder, fsyncs and renames it over the old one, then frees the list. A failed
// write leaves the old file as it was. Returns false when writing failed.
bool SaveReadMarks();
// The line being resumed counts as read.
void MarkLineRead();
// Tests: LoadReadMarks reads again on its next call.
void ForgetReadMarksLoaded();
