// The save-file reader on arbitrary bytes: header, frames, records and blob are checked
// and rebuilt without overruns, and every rebuilt object is released.
#include <cstdint>
#include <cstdlib>

#include "save/save_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSaveFileBytes(data, size);
  if (LiveScriptStrings() != 0 || LiveScriptArrays() != 0) std::abort();
  return 0;
}
