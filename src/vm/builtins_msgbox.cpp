// Message-box built-ins and the argument formatter they share with debugout.
#include <cstdio>
#include <cstring>

#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "platform/platform.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/runmode.h"
#include "vm/skip.h"

namespace {

// Shows message boxes for scripts and turns script arguments into text for the boxes and the debug
// log. A handler formats its arguments into a 512-byte stack buffer with FormatArgs, then passes
// it to ShowScriptBox, WriteDebugLog or both. Button set and icon are template arguments, so a few
// handler bodies cover the whole table. Plain boxes appear in every run mode, while error boxes
// and debugout act only in development mode. The hooks shared with the host built-ins let the
// screen catch up first.
enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };

bool IsDevelopment() { return GetRunMode() == RUN_MODE_DEVELOPMENT; }

// Shows the box owned by the main window, caption its title, not topmost; 1 when the
// positive button (OK, Yes, Retry) was pressed.
int ShowScriptBox(const char* text, Buttons buttons, plat::BoxIcon icon) {
  auto& hooks = GetGeneralBuiltinHooks();
  // Must run before Show, which holds the script until the user answers; the picture behind the
  // box would otherwise lag behind it.
  if (hooks.updateScreen) hooks.updateScreen();
  WindowHandle owner = GetMainWindow();
  if (owner && plat::Windows().IsWindow(owner)) plat::Windows().BringToFront(owner);
  else owner = 0;
  plat::BoxRequest box;
  box.owner = owner;
  // Script text and the window title are CP932, while the box takes UTF-8.
  box.textUtf8 = Cp932ToUtf8(text);
  box.captionUtf8 = Cp932ToUtf8(GetMainWindowTitle());
  box.icon = icon;
  box.topmost = false;
  switch (buttons) {
    case Buttons::Ok: box.buttons = plat::BoxButtons::Ok; break;
    case Buttons::OkCancel: box.buttons = plat::BoxButtons::OkCancel; break;
    case Buttons::YesNo: box.buttons = plat::BoxButtons::YesNo; break;
    case Buttons::RetryCancel: box.buttons = plat::BoxButtons::RetryCancel; break;
  }
  int id = plat::Boxes().Show(box);
  // Any other answer, such as Cancel or No, counts as 0.
  return (id == plat::IDOK || id == plat::IDYES || id == plat::IDRETRY) ? 1 : 0;
}

// A box with only an OK button offers no choice, so it pushes 0 instead of the 1 that
// ShowScriptBox returns for OK.
template <Buttons B, plat::BoxIcon I>
int32_t PlainBox(int32_t argc) {
  char text[kFormatBufferBytes];
  FormatArgs(text, argc);
  int positive = ShowScriptBox(text, B, I);
  PushInt(B == Buttons::Ok ? 0 : positive);
  return BUILTIN_DONE;
}

// Development only: logged, shown with the stop icon, and skipping stops. In product mode
// nothing happens and the script continues on its positive path.
template <Buttons B>
int32_t ErrorBox(int32_t argc) {
  if (!IsDevelopment()) {
    // Product mode answers 1, as if OK, Yes or Retry had been pressed, except for the OK-only box,
    // which gives 0 in both modes.
    PushInt(B == Buttons::Ok ? 0 : 1);
    return BUILTIN_DONE;
  }
  char text[kFormatBufferBytes];
  FormatArgs(text, argc);
  // Logged before the box opens, so the line is handed to the log without waiting for the user's
  // answer.
  WriteDebugLog(text);
  int positive = ShowScriptBox(text, B, plat::BoxIcon::Stop);
  SetSkipMode(0);
  PushInt(B == Buttons::Ok ? 0 : positive);
  return BUILTIN_DONE;
}

int32_t DebugOut(int32_t argc) {
  // Outside development mode the arguments are not even formatted; the script gets 0 in both
  // cases.
  if (IsDevelopment()) {
    char text[kFormatBufferBytes];
    FormatArgs(text, argc);
    WriteDebugLog(text);
  }
  PushInt(0);
  return BUILTIN_DONE;
}

using plat::BoxIcon;
const BuiltinEntry kMessageBoxBuiltins[] = {
    {0x4D2D4277u, "dialog_ok", PlainBox<Buttons::Ok, BoxIcon::None>, nullptr},
    {0x0D141855u, "dialog_okcancel", PlainBox<Buttons::OkCancel, BoxIcon::None>, nullptr},
    {0x693D9729u, "dialog_yesno", PlainBox<Buttons::YesNo, BoxIcon::None>, nullptr},
    {0xE218BA5Fu, "dialog_retrycancel", PlainBox<Buttons::RetryCancel, BoxIcon::None>, nullptr},
    {0xD0F4B51Au, "dialog_warning_ok", PlainBox<Buttons::Ok, BoxIcon::Exclamation>, nullptr},
    {0xEDFD552Cu, "dialog_warning_okcancel", PlainBox<Buttons::OkCancel, BoxIcon::Exclamation>, nullptr},
    {0x8DC0D2CDu, "dialog_warning_yesno", PlainBox<Buttons::YesNo, BoxIcon::Exclamation>, nullptr},
    {0x253982F4u, "dialog_warning_retrycancel", PlainBox<Buttons::RetryCancel, BoxIcon::Question>, nullptr},
    {0x6E7F7FB7u, "dialog_warning_retrycancel", PlainBox<Buttons::RetryCancel, BoxIcon::Question>, nullptr},
    {0x67444F84u, "msgbox_question", PlainBox<Buttons::Ok, BoxIcon::Question>, nullptr},
    {0x1576CCECu, "msgbox_question_okcancel", PlainBox<Buttons::OkCancel, BoxIcon::Question>, nullptr},
    {0x5F7FFD3Bu, "msgbox_question_yesno", PlainBox<Buttons::YesNo, BoxIcon::Question>, nullptr},
    {0xDF644F85u, "dialog_error_ok", ErrorBox<Buttons::Ok>, nullptr},
    {0xB5551FDFu, "dialog_error_okcancel", ErrorBox<Buttons::OkCancel>, nullptr},
    {0x65D3B77Cu, "dialog_error_yesno", ErrorBox<Buttons::YesNo>, nullptr},
    {0x4020C370u, "dialog_error_retrycancel", ErrorBox<Buttons::RetryCancel>, nullptr},
    {0xF3679C34u, "debugout", DebugOut, nullptr},
};

}  // namespace

// out must have room for kFormatBufferBytes. It is terminated at once and again after each piece,
// so it is a valid string even with no arguments.
void FormatArgs(char* out, int32_t argc) {
  size_t used = 0;
  out[0] = '\0';
  for (int32_t i = 1; i <= argc; ++i) {
    const ScriptValue* v = BuiltinArg(i);
    char piece[kFormatBufferBytes];
    int n;
    switch (v->type) {
      case VT_INT: n = std::snprintf(piece, sizeof piece, "%d ", v->i); break;
      case VT_FLOAT: n = std::snprintf(piece, sizeof piece, "%f ", static_cast<double>(v->f)); break;
      case VT_STRING: n = std::snprintf(piece, sizeof piece, "%s ", v->str->text); break;
      case VT_INT_ARRAY: n = std::snprintf(piece, sizeof piece, "[INT_ARRAY] "); break;
      case VT_FLOAT_ARRAY: n = std::snprintf(piece, sizeof piece, "[FIXED_ARRAY] "); break;
      case VT_STRING_ARRAY: n = std::snprintf(piece, sizeof piece, "[STRING_ARRAY] "); break;
      // A value of any other type adds nothing, not even the blank.
      default: n = 0; piece[0] = '\0'; break;
    }
    // snprintf returns the length it wanted to write, not what fitted, and a negative number on
    // failure. A 600-byte string gives n = 601, which is brought down to the 511 bytes that piece
    // really holds; a failure counts as 0.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1;
    // One byte stays reserved for the terminator. With 500 bytes used there is room for 11 more,
    // and the rest of the piece is dropped.
    size_t room = kFormatBufferBytes - 1 - used;
    if (len > room) len = room;
    std::memcpy(out + used, piece, len);
    used += len;
    out[used] = '\0';
    // The buffer is full, so later arguments could add nothing.
    if (used == kFormatBufferBytes - 1) break;
  }
}

bool RegisterMessageBoxBuiltins() {
  return RegisterBuiltinTable(kMessageBoxBuiltins, std::size(kMessageBoxBuiltins));
}
