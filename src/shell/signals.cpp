// SIGTERM and SIGINT end the program on the orderly road of the shutdown message: a
// thread of its own waits for them, posts the message to the main window and asks the
// interpreter to yield, so that a script in a tight loop hears it too. A second signal
// ends the process at once.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "shell/shell.h"
#include "vm/interp.h"

namespace {

std::atomic<WindowHandle> gSignalWindow{0};
std::atomic<bool> gSignalPending{false};
// Held while a shutdown is posted. Once the process has begun to end (exit() running the
// destructors of the window system), a signal posts nothing: the run ends on its own.
std::mutex gPostMutex;
bool gProcessEnding = false;

void PostShutdown() {
  std::lock_guard<std::mutex> lock(gPostMutex);
  WindowHandle window = gSignalWindow.load();
  if (window && !gProcessEnding) plat::Windows().Post(window, WM_APP_SHUTDOWN, 0, 0);
}

}  // namespace

void InstallShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Blocked here, so every thread started later leaves them to the waiting thread.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    // The orderly road was asked for already: no teardown starts from here on, and the
    // process ends now (every file the engine writes is replaced whole or not at all).
    auto endAtOnce = [](int signal) {
      TakeShutdownLatchForSignal();
      ::_exit(128 + signal);
    };
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (gSignalPending.exchange(true)) endAtOnce(signal);
      PostShutdown();
      RequestVmInterrupt();
      // Before the main window exists (a start-up box, a missing game) there is no orderly
      // road yet: the process ends on its own after a short grace, at once on a second signal.
      const timespec step{0, 50'000'000};
      for (int waited = 0; !gSignalWindow.load() && waited < 2000; waited += 50) {
        int again = sigtimedwait(&set, nullptr, &step);
        if (again > 0) endAtOnce(again);
      }
      if (!gSignalWindow.load()) _exit(128 + signal);
    }
  }).detach();
}

void SetShutdownSignalWindow(WindowHandle window) {
  // Registered after the window system exists, so that exit() runs it before that system's
  // destructor.
  static const bool registered = std::atexit([] {
    std::lock_guard<std::mutex> lock(gPostMutex);
    gProcessEnding = true;
  }) == 0;
  (void)registered;
  gSignalWindow = window;
  // A signal that came before the window existed is delivered now.
  if (gSignalPending.load()) PostShutdown();
}
