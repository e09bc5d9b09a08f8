/*
 * Routes each main-window message through a list of handlers and falls back to the window system's
 * default when no handler claims it. PumpMessages drains the queue and dispatches; HubWindowProc,
 * set as the window's procedure, calls the handlers in the order they were added. A handler claims
 * a message by returning non-zero and gives its answer through SetWindowResult, both within the
 * same call.
 */
#include "foundation/hub.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/sjis.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

constexpr int kHandlerSlots = 256;
constexpr uint32_t kTranslateOnlyMessage = 0xC119;

WindowHandle gMainWindow = 0;
std::array<WindowHandler, kHandlerSlots> gWindowHandlers{};
int gHandlerCount = 0;
intptr_t gWindowResult = 0;
char gTitle[260];

bool IsRegistered(WindowHandler handler) {
  for (int i = 0; i < gHandlerCount; ++i)
    if (gWindowHandlers[i] == handler) return true;
  return false;
}

}  // namespace

void SetMainWindow(WindowHandle window) { gMainWindow = window; }
WindowHandle GetMainWindow() { return gMainWindow; }

char* GetMainWindowTitle() {
  std::string title = gMainWindow ? Utf8ToCp932(plat::Windows().GetTitle(gMainWindow)) : std::string();
  size_t n = std::min(title.size(), sizeof gTitle - 1);
  std::memcpy(gTitle, title.data(), n);
  gTitle[n] = '\0';
  return gTitle;
}

void SetMainWindowTitle(const char* cp932) {
  if (gMainWindow) plat::Windows().SetTitle(gMainWindow, Cp932ToUtf8(cp932));
}

WindowHandle CreateHubWindow(const char* titleCp932, int width, int height) {
  plat::WindowDesc desc;
  desc.titleUtf8 = Cp932ToUtf8(titleCp932);
  desc.width = width;
  desc.height = height;
  desc.proc = HubWindowProc;
  WindowHandle window = plat::Windows().CreateMainWindow(desc);
  SetMainWindow(window);
  return window;
}

void SetWindowResult(intptr_t value) { gWindowResult = value; }

// Returns 0 on success; 1 for a null handler, a duplicate or a full list.
int AddWindowHandler(WindowHandler handler) {
  if (!handler || IsRegistered(handler) || gHandlerCount >= kHandlerSlots) return 1;
  gWindowHandlers[gHandlerCount++] = handler;
  return 0;
}

int RemoveWindowHandler(WindowHandler handler) {
  for (int i = 0; i < gHandlerCount; ++i) {
    if (gWindowHandlers[i] != handler) continue;
    // Closes the gap so the rest keep their order and the used slots stay contiguous, as the loops
    // up to gHandlerCount expect.
    std::copy(gWindowHandlers.begin() + i + 1, gWindowHandlers.begin() + gHandlerCount, gWindowHandlers.begin() + i);
    gWindowHandlers[--gHandlerCount] = nullptr;
    return 0;
  }
  return 1;
}

intptr_t HubWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // A handler may cause another message that re-enters this procedure; saving and restoring keeps
  // that inner result from replacing the outer one.
  intptr_t saved = gWindowResult;
  gWindowResult = 0;
  if (message == WM_DESTROY) plat::Windows().PostQuit(0);
  // Handlers may add or remove handlers (themselves included) while a message is offered:
  // the message goes to the handlers registered when it arrived that are still registered.
  std::array<WindowHandler, kHandlerSlots> snapshot;
  int count = gHandlerCount;
  std::copy(gWindowHandlers.begin(), gWindowHandlers.begin() + count, snapshot.begin());
  int32_t handled = 0;
  for (int i = 0; i < count; ++i) {
    // Same slot, same handler is the quick case. After a removal shifts the list, a search tells a
    // handler that moved from one that is gone.
    if (i >= gHandlerCount || gWindowHandlers[i] != snapshot[i]) {
      if (!IsRegistered(snapshot[i])) continue;
    }
    handled |= snapshot[i](window, message, wParam, lParam);
  }
  // One non-zero return is enough, and it does not stop later handlers from being called; without
  // a SetWindowResult the answer is 0.
  intptr_t result = handled ? gWindowResult : plat::Windows().DefaultProc(window, message, wParam, lParam);
  gWindowResult = saved;
  return result;
}

int PumpMessages() {
  plat::WindowSystem& windows = plat::Windows();
  int taken = 0;
  plat::Message msg;
  while (windows.Peek(msg)) {
    ++taken;
    if (msg.message == WM_QUIT) plat::ExitProcess(static_cast<int>(static_cast<intptr_t>(msg.wParam)));
    windows.Translate(msg);
    if (msg.message != kTranslateOnlyMessage) windows.Dispatch(msg);
  }
  return taken;
}
