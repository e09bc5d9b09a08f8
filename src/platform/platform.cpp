/*
 * Keeps one replaceable pointer per service, with the headless service standing in while it is
 * null, and also handles process exit and the main thread's identity.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/headless/headless.h"

namespace plat {
namespace {

WindowSystem* gWindows = nullptr;
MessageBoxes* gBoxes = nullptr;
System* gSystem = nullptr;
ExitHook gExitHook = nullptr;
// Starts as the thread that initialises this variable; MarkMainThread changes it to its caller.
std::thread::id gMainThread = std::this_thread::get_id();

}  // namespace

WindowSystem& Windows() { return gWindows ? *gWindows : HeadlessWindowSystem(); }
MessageBoxes& Boxes() { return gBoxes ? *gBoxes : HeadlessMessageBoxes(); }
System& Sys() { return gSystem ? *gSystem : HeadlessSys(); }
void SetWindows(WindowSystem* windows) { gWindows = windows; }
void SetBoxes(MessageBoxes* boxes) { gBoxes = boxes; }
void SetSystem(System* system) { gSystem = system; }

void ExitProcess(int code) {
  // A hook that throws, as ThrowingExitHook does, skips the flush and exit; one that returns lets
  // both run.
  if (gExitHook) gExitHook(code);
  std::fflush(nullptr);
  std::exit(code);
}

void SetExitHook(ExitHook hook) { gExitHook = hook; }
void ThrowingExitHook(int code) { throw ProcessExit{code}; }

bool IsMainThread() { return std::this_thread::get_id() == gMainThread; }
void MarkMainThread() { gMainThread = std::this_thread::get_id(); }

}  // namespace plat
