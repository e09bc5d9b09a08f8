// velarn [--headless] [GAME_FOLDER] [/DEBUG:...]: runs the game in the folder (or the
// working folder). --headless runs without a display: message boxes are answered with
// their first button, and reports that would repeat on Retry are shown once.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "vm/error.h"
#if VELARN_HAVE_SDL
#include "platform/sdl/sdl_backend.h"
#endif

int main(int argc, char** argv) {
  bool headless = false;
  const char* folder = nullptr;
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (argv[i][0] == '/' && std::strncmp(argv[i], "/DEBUG:", 7) == 0) {
      if (!commandLine.empty()) commandLine += ' ';
      commandLine += argv[i];
    } else if (!folder) {
      folder = argv[i];
    }
  }
  if (folder && chdir(folder) != 0) {
    std::fprintf(stderr, "velarn: cannot enter %s\n", folder);
    return 1;
  }
  InstallShutdownSignals();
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
  if (headless) {
    plat::HeadlessWindowSystem().logToStderr = true;
    SetScriptRetryLimit(1);
  }
  return WinMain(commandLine.c_str());
}
