// The object loader: any bytes are parsed, refused or installed; installed objects
// are disassembled and their entry function is run for a few passes.
#include <cstddef>
#include <cstdint>

#include "fuzz_common.h"
#include "vlasm/vlasm.h"
#include "vm/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzvm::Prepare(size > 0 && (data[size - 1] & 1));
  (void)vlasm::Disassemble(data, size);
  // A valid object disassembles into text that assembles to the same file.
  ParsedObject parsed;
  if (ParseObjectFile(data, size, &parsed) == ObjectParseError::None) {
    vlasm::AsmResult again = vlasm::Assemble(vlasm::DisassembleObject(parsed, parsed.scrambled));
    if (!again.ok || again.Bytes() != SerializeObjectFile(parsed, parsed.scrambled)) __builtin_trap();
  }
  if (InstallScriptObject("fuzz", data, size, 0)) {
    StartScriptObject("fuzz");
    RunThreadsHeadless(8);
  }
  ShutdownScriptState();
  return 0;
}
