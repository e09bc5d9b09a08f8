// Process-level services: the exit path, the main thread, clipboard, memory, processors.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// Ends the process with the code (after flushing stdio). Tests install a hook that
// throws ProcessExit so the exit path can be observed; a hook that returns falls back
// to the real exit.
[[noreturn]] void ExitProcess(int code);
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);
struct ProcessExit {
  int code;
};
// A ready-made hook for tests: throws ProcessExit{code}.
void ThrowingExitHook(int code);

// The thread that ran static initialisation is the main thread; tests may re-mark.
bool IsMainThread();
void MarkMainThread();

class System {
 public:
  virtual ~System() = default;
  virtual bool GetClipboardText(std::string& utf8) = 0;
  virtual bool SetClipboardText(const std::string& utf8) = 0;
  // Bytes of available physical memory; 0 when the system does not say.
  virtual uint64_t AvailablePhysMemory() = 0;
  // 0 when unknown.
  virtual uint32_t ProcessorCount() = 0;
  // True when the folder lies on a local fixed disk (not optical, removable or network).
  virtual bool IsFixedDisk(const std::string& path) = 0;
};

// MemAvailable of a /proc/meminfo text in bytes; 0 when absent or malformed.
uint64_t ParseMemAvailable(const std::string& meminfo);

}  // namespace plat
