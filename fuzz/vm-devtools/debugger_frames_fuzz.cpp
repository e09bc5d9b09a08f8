// The debugger link's frame reader over arbitrary bytes from the peer: every frame it
// yields has a size that fits its kind, and a bad header closes the link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/debugger_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32768) return 0;  // stays within the socket's buffer
  plat::DebuggerSocketPair pair;
  if (!plat::MakeDebuggerSocketPair(pair)) return 0;
  pair.debugger->SendRaw(data, size);
  pair.debugger->Close();
  plat::DebuggerFrame f;
  for (;;) {
    const plat::DebuggerReceive r = pair.engine->Receive(f, 100);
    if (r != plat::DebuggerReceive::Frame) break;
    if (f.kind == plat::DebuggerFrameKind::CopyData && f.data.size() > plat::kMaxDebuggerRecordBytes) std::abort();
  }
  return 0;
}
