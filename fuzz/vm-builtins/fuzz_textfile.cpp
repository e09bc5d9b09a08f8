// The text-file field and line readers over arbitrary bytes. The first byte chooses the
// order of field, string-field and line reads.
#include <cstddef>
#include <cstdint>

#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/value.h"

namespace {
bool Init() {
  SetRunMode(2);
  RegisterGeneralBuiltins();
  EnsureScriptState();
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size == 0) return 0;
  uint8_t pattern = data[0];
  int32_t h = OpenTextFileFromBytes(reinterpret_cast<const char*>(data + 1), size - 1);
  static const uint32_t kReads[] = {0x2539D212u, 0x55232561u, 0x6008BEBBu};  // file_read, file_read$, file_read_line$
  // Every read consumes a field or a line, so the input runs out well within the bound.
  for (size_t k = 0; k < 4 * size + 8; ++k) {
    PushInt(h);
    CallBuiltin(kReads[(pattern >> (2 * (k % 4))) % 3], 1, false);
    const ScriptValue* top = GetStackTop();
    bool empty = top->type == VT_STRING ? top->str->size <= 1 : top->i == 0;
    PopValue();
    if (empty && k > 3 * size) break;
  }
  PushInt(h);
  CallBuiltin(0xD6333B3Cu, 1, false);  // file_close
  PopValue();
  return 0;
}
