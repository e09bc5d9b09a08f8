// velarn [--headless] [GAME_FOLDER]: starts in the game folder (or the working folder),
// mounts the archive sets, reads the environment file, opens the main window and pumps
// its messages until it is closed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/texts.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#if VELARN_HAVE_SDL
#include "platform/sdl/sdl_backend.h"
#endif

namespace {

volatile std::sig_atomic_t gCloseRequested = 0;
void OnTerminate(int) { gCloseRequested = 1; }

// name12 down to name1, then name itself. Returns true when any of them is a folder.
bool MountSet(const char* name, int group, bool refreshCache) {
  bool folder = false;
  for (int i = 12; i >= 0; --i) {
    std::string mount = i ? std::string(name) + std::to_string(i) : std::string(name);
    if (refreshCache) RefreshArchiveHddCache(mount.c_str());
    if (MountArchiveOrFolder(mount.c_str(), group) == 0) folder = true;
  }
  return folder;
}

bool MountEarlySets() {
  bool update = MountSet("update", 0, false);
  bool fast = MountSet("fastdata", 0, false);
  return update || fast;
}

std::string ExecutableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  return s.substr(0, s.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    else if (std::strncmp(argv[i], "/DEBUG:", 7) == 0) continue;  // the debugger link comes later
    else if (!folder) folder = argv[i];
  }
  if (folder && chdir(folder) != 0) {
    std::fprintf(stderr, "velarn: cannot enter %s\n", folder);
    return 1;
  }
  if (!headless) {
#if VELARN_HAVE_SDL
    std::string error;
    if (!plat::sdl::Install(&error)) {
      std::fprintf(stderr, "velarn: no display (%s); use --headless\n", error.c_str());
      return 1;
    }
#else
    headless = true;
#endif
  }
  if (headless) plat::HeadlessWindowSystem().logToStderr = true;
  std::signal(SIGTERM, OnTerminate);
  std::signal(SIGINT, OnTerminate);

  EngineSrand(TimeGetTime());
  bool development = MountEarlySets();
  const char* envName = "velarn.env";
  if (!DataFileExists(envName)) {
    // Started from elsewhere (a shortcut): try beside the executable once more.
    if (chdir(ExecutableFolder().c_str()) == 0) development = MountEarlySets() || development;
    if (!DataFileExists(envName)) {
      ShowErrorBox("%s", kMsgStartFilesMissing);
      return -1;
    }
  }
  ReadEnvFile(envName);
  if (development) LoadFastReadFile();

  MountSet("scenario", 0, false);
  MountSet("data", 0, true);
  MountSet("slowdata", 0, true);
  MountSet("stream", 1, true);
  MountSet("voice", 1, true);

  WindowHandle window = CreateHubWindow(GetTitleBar(), GetClientWidth(), GetClientHeight());
  if (!window) return 1;
  for (;;) {
    if (gCloseRequested) {
      gCloseRequested = 0;
      plat::Windows().Post(window, WM_CLOSE, 0, 0);
    }
    PumpMessages();  // ends the process when the window is gone
    SleepMs(10);
  }
}
