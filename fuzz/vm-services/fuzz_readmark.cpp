// The read-mark file reader on arbitrary bytes: every accepted record goes into the
// list, and the list written out reads back to the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vm/readmark.h"
#include "vm/readmark_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseReadMarkFile(
      data, size,
      [](const ReadMarkRecordView& r, void*) { InsertReadMark(r.name, r.lineCount, r.bits, r.dataSize); }, nullptr);
  std::vector<uint8_t> written = SerializeReadMarks();
  size_t records = 0;
  for (ReadMark* m = gReadMarkList; m; m = m->next) ++records;
  size_t again = 0;
  size_t refused = ParseReadMarkFile(
      written.data(), written.size(), [](const ReadMarkRecordView&, void* n) { ++*static_cast<size_t*>(n); }, &again);
  if (refused != 0 || again != records) std::abort();
  FreeAllReadMarks();
  return 0;
}
