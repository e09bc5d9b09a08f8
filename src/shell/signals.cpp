// SIGTERM and SIGINT end the program on the orderly road of the shutdown message: a
// thread of its own waits for them and posts the message to the main window.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/platform.h"
#include "shell/shell.h"

namespace {

std::atomic<WindowHandle> gSignalWindow{0};
std::atomic<bool> gSignalPending{false};

void PostShutdown() {
  WindowHandle window = gSignalWindow.load();
  if (window) plat::Windows().Post(window, WM_APP_SHUTDOWN, 0, 0);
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
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      gSignalPending = true;
      PostShutdown();
    }
  }).detach();
}

void SetShutdownSignalWindow(WindowHandle window) {
  gSignalWindow = window;
  // A signal that came before the window existed is delivered now.
  if (gSignalPending.load()) PostShutdown();
}
