// Mounts the input as an archive and reads every member the probes find.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "platform/headless/headless.h"
#include "platform/system.h"

namespace {

char gDir[] = "/tmp/velarn-fuzz-arc-XXXXXX";

// The names are relative because Setup has changed into the directory; rmdir needs it empty, so
// the archive is removed first.
void Cleanup() {
  std::remove("f.arc");
  rmdir(gDir);
}

bool Setup() {
  if (!mkdtemp(gDir) || chdir(gDir) != 0) std::abort();
  std::atexit(Cleanup);
  plat::SetExitHook(plat::ThrowingExitHook);
  plat::HeadlessMessageBoxes().writeToStderr = false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initialiser runs Setup once per process, so each later input overwrites the same
  // f.arc in the same directory.
  static bool ready = Setup();
  (void)ready;
  FILE* f = std::fopen("f.arc", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // Emptied for each input, so messages do not pile up over a long run.
  plat::HeadlessMessageBoxes().transcript.clear();
  try {
    if (MountArchiveOrFolder("f", 0) == 1) {
      std::vector<uint8_t> bytes;
      for (const char* name : {"a.png", "b.txt", "start.vlo", "velarn.env", "se.ogg", "x"}) {
        ReadDataFile(name, bytes);
        GetDataFileSize(name);
      }
    }
  } catch (const plat::ProcessExit&) {
    // A damaged archive ends the process through the hook.
  }
  // Reached after a normal pass and after a caught exit alike, so no mount carries over.
  ResetMounts();
  return 0;
}
