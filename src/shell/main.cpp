// velarn [--headless] [--input SCRIPT [--mix OUT.wav]] [GAME_FOLDER] [/DEBUG:...]: runs
// the game in the folder (or the working folder). --headless runs without a display:
// message boxes are answered with their first button, reports that would repeat on
// Retry are shown once, and a retry box that keeps coming back is cancelled after three
// retries. --input (headless) plays the input script on the virtual clock.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "shell/scripted_run.h"
#include "shell/shell.h"
#include "shell/winmode.h"
#include "vm/error.h"
#if VELARN_HAVE_FFMPEG
#include "platform/ffmpeg/movie_ffmpeg.h"
#endif
#if VELARN_HAVE_SDL
#include "platform/dialog_host.h"
#include "platform/sdl/dialog_host_imgui.h"
#include "platform/sdl/joystick_sdl.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/sound_sdl.h"
#endif

namespace {

// The monotonic clock, made on the heap so that it outlives the exit handlers and static
// destructors: the audio service thread never ends and may read the clock while the
// process winds down.
class ProcessClock : public plat::Clock {
 public:
  uint32_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  }
  void SleepMs(uint32_t ms) override {
    if (ms == 0) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

constexpr char kUsage[] =
    "Usage: velarn [--headless [--input SCRIPT [--mix FILE]]] [GAME_FOLDER] [/DEBUG:SOCKET]\n"
    "Runs the game in GAME_FOLDER (default: the working folder) in a window.\n"
    "\n"
    "  --headless      run without a display: no window, no sound output; message\n"
    "                  boxes are answered with their first button and written to\n"
    "                  standard error\n"
    "  --input SCRIPT  with --headless: play the input script (clicks, keys, waits,\n"
    "                  frame shots) on a virtual clock\n"
    "  --mix FILE      with --input: write the sound mix to FILE as WAV\n"
    "  /DEBUG:SOCKET   connect to a script debugger listening on that Unix socket\n"
    "  --help          show this text\n";

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  const char* folder = nullptr;
  std::string commandLine, inputScript, mixPath;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if ((std::strcmp(argv[i], "--input") == 0 || std::strcmp(argv[i], "--mix") == 0) && i + 1 < argc) {
      (argv[i][2] == 'i' ? inputScript : mixPath) = argv[i + 1];
      ++i;
    } else if (argv[i][0] == '/' && std::strncmp(argv[i], "/DEBUG:", 7) == 0) {
      if (!commandLine.empty()) commandLine += ' ';
      commandLine += argv[i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "velarn: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else if (!folder) {
      folder = argv[i];
    }
  }
  if (!inputScript.empty()) {
    // The script is read before the folder change, so a relative name means the caller's.
    std::string error;
    if (!headless || !InstallScriptedRun(inputScript, mixPath, &error)) {
      std::fprintf(stderr, "velarn: %s\n", headless ? error.c_str() : "--input needs --headless");
      return 1;
    }
  } else {
    plat::SetClock(new ProcessClock);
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
      std::fprintf(stderr, "velarn: cannot open a display (%s); use --headless to run without one\n",
                   error.c_str());
      return 1;
    }
    plat::sdl::InstallJoystick();
    plat::sdl::InstallSound();
    plat::SetDialogHost(&plat::sdl::ImGuiDialogHost());
    SetStatusBarHeight(plat::sdl::StatusBarHeight());
#else
    headless = true;
#endif
  }
  if (headless) {
#if VELARN_HAVE_FFMPEG
    // Movies decode for real here too: a file that is no movie is refused as in a window.
    plat::SetMoviePlayerFactory(plat::CreateFfmpegMoviePlayer);
#endif
    plat::HeadlessWindowSystem().logToStderr = true;
    SetScriptRetryLimit(1);
    plat::HeadlessMessageBoxes().retryLimit = 3;
  }
  return WinMain(commandLine.c_str());
}
