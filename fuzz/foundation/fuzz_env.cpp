// Reads the input as an environment file and asks for a few keys.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadEnvText(reinterpret_cast<const char*>(data), size);
  char buf[128];
  for (const char* key : {"TITLEBAR", "CLIENT_WIDTH", "A", "HELP_FILE"}) {
    GetEnvString(key, buf, sizeof buf, "default");
    GetEnvInt(key, 0);
  }
  ResetEnvCaches();
  GetTitleBar();
  GetClientWidth();
  GetAltGender();
  FreeEnvList();
  ResetEnvCaches();
  return 0;
}
