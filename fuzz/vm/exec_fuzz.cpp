// The interpreter on arbitrary code bytes: the bytes are the code block of an object
// whose entry point is 0 and whose function table names offsets taken from the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_common.h"
#include "foundation/hash.h"
#include "vm/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  fuzzvm::Prepare((data[size - 1] & 1) != 0);
  ParsedObject p;
  p.entryOffset = 0;
  p.lineCount = 64;
  // Two functions at offsets named by the first two bytes, so calls can land in code.
  p.functions.push_back({Crc32String("$a@GLOBAL"), static_cast<uint32_t>(data[0] % size)});
  p.functions.push_back({Crc32String("$b@GLOBAL"), static_cast<uint32_t>(data[1] % size)});
  p.code.assign(data, data + size);
  std::vector<uint8_t> bytes = SerializeObjectFile(p, false);
  if (InstallScriptObject("start", bytes.data(), bytes.size(), 0)) {
    StartScriptObject("start");
    RunThreadsHeadless(8);
  }
  ShutdownScriptState();
  return 0;
}
