/*
 * Builds message boxes from printf-style text and shows them through the platform layer. The
 * formatted calls write into a 1,024-byte stack buffer and pass a Kind to ShowBox, which decides
 * what happens around the box; ShowPlainErrorBox skips that and goes straight to ShowOnMainThread.
 * Two hooks, either of which may be unset, let other code leave full screen before an error and
 * shut down before the process ends.
 */
#include "foundation/msgbox.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "foundation/sysutil.h"
#include "platform/platform.h"

namespace {

HookFn gLeaveFullscreenHook = nullptr;
HookFn gShutdownHook = nullptr;

constexpr size_t kBoxTextBytes = 1024;  // 1,023 bytes of text and its NUL

// Only the main thread shows boxes; elsewhere the text goes to stderr and the first
// button is taken.
int ShowOnMainThread(const plat::BoxRequest& box) {
  if (!plat::IsMainThread()) {
    std::fprintf(stderr, "[box, not shown off the main thread] %s\n", box.textUtf8.c_str());
    // So off the main thread ShowRetryErrorBox returns as if Retry was pressed, and AskYesNo gives
    // 1.
    return box.buttons == plat::BoxButtons::RetryCancel ? plat::IDRETRY
           : box.buttons == plat::BoxButtons::YesNo     ? plat::IDYES
                                                        : plat::IDOK;
  }
  return plat::Boxes().Show(box);
}

enum class Kind { RetryError, Error, Warning, Info, YesNo };

int ShowBox(Kind kind, const char* text) {
  // Comes first, so the hook has run by the time the window is raised and the box blocks.
  if (kind == Kind::RetryError || kind == Kind::Error) CallLeaveFullscreenHook();
  WindowHandle owner = GetMainWindow();
  if (owner && plat::Windows().IsWindow(owner)) plat::Windows().BringToFront(owner);
  else owner = 0;
  // Copied before the box opens, so the text can be pasted while it is still up.
  if (kind == Kind::RetryError || kind == Kind::Error || kind == Kind::Warning) AppendClipboardText(text);

  plat::BoxRequest box;
  box.owner = owner;
  box.textUtf8 = Cp932ToUtf8(text);
  box.captionUtf8 = Cp932ToUtf8(GetMainWindowTitle());
  box.topmost = kind != Kind::YesNo;
  switch (kind) {
    case Kind::RetryError:
      box.buttons = plat::BoxButtons::RetryCancel;
      box.icon = plat::BoxIcon::Stop;
      break;
    case Kind::Error:
      box.icon = plat::BoxIcon::Stop;
      break;
    case Kind::Warning:
      box.icon = plat::BoxIcon::Exclamation;
      break;
    case Kind::Info:
      break;
    case Kind::YesNo:
      box.buttons = plat::BoxButtons::YesNo;
      box.icon = plat::BoxIcon::Question;
      break;
  }
  return ShowOnMainThread(box);
}

}  // namespace

void SetLeaveFullscreenHook(HookFn hook) { gLeaveFullscreenHook = hook; }
void CallLeaveFullscreenHook() {
  if (gLeaveFullscreenHook) gLeaveFullscreenHook();
}
void SetShutdownHook(HookFn hook) { gShutdownHook = hook; }

// A macro because va_start has to run in the variadic function itself. It declares text in the
// caller's scope, so use it once per scope; longer output is cut and still ends in a NUL.
#define VELARN_FORMAT_BOX_TEXT(text, format)   \
  char text[kBoxTextBytes];                    \
  do {                                         \
    va_list args;                              \
    va_start(args, format);                    \
    std::vsnprintf(text, sizeof text, format, args); \
    va_end(args);                              \
  } while (0)

void ShowRetryErrorBox(const char* format, ...) {
  VELARN_FORMAT_BOX_TEXT(text, format);
  if (ShowBox(Kind::RetryError, text) == plat::IDRETRY) return;
  // Reached on any answer but Retry. The hook must run before ExitProcess, after which nothing
  // here continues.
  if (gShutdownHook) gShutdownHook();
  plat::ExitProcess(-1);
}

void ShowErrorBox(const char* format, ...) {
  VELARN_FORMAT_BOX_TEXT(text, format);
  ShowBox(Kind::Error, text);
}

void ShowWarningBox(const char* format, ...) {
  VELARN_FORMAT_BOX_TEXT(text, format);
  ShowBox(Kind::Warning, text);
}

void ShowInfoBox(const char* format, ...) {
  VELARN_FORMAT_BOX_TEXT(text, format);
  ShowBox(Kind::Info, text);
}

void ShowPlainErrorBox(const char* captionCp932, const char* textCp932) {
  plat::BoxRequest box;
  box.textUtf8 = Cp932ToUtf8(textCp932);
  box.captionUtf8 = Cp932ToUtf8(captionCp932);
  box.icon = plat::BoxIcon::Stop;
  ShowOnMainThread(box);
}

int AskYesNo(const char* format, ...) {
  VELARN_FORMAT_BOX_TEXT(text, format);
  return ShowBox(Kind::YesNo, text) == plat::IDYES ? 1 : 0;
}
