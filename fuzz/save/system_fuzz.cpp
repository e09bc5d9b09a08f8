// The system-file reader on arbitrary bytes: accepted files give a table that writes out
// again and reads back to the same count; nothing leaks either way.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "save/save_data.h"
#include "save/serialise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveHooks hooks;
  hooks.debugOutput = [](const char*) {};
  SetSaveHooks(hooks);
  bool ok = ReadSystemFileBytes(data, size);
  int32_t count = gEternalVars.count;
  if (ok && (count > 0 || GetU32(GetSystemBlock() + 24) != 0)) {
    std::vector<uint8_t> again;
    if (!BuildSystemFile(&again)) std::abort();
    FreeVarTable(&gEternalVars);
    if (!ReadSystemFileBytes(again.data(), again.size()) || gEternalVars.count != count) std::abort();
  }
  FreeVarTable(&gEternalVars);
  if (LiveScriptStrings() != 0 || LiveScriptArrays() != 0) std::abort();
  return 0;
}
