/*
 * Connects the message code to the VM through its hooks and the built-in tables, and gathers the
 * test resets in one call.
 */
#include "text/text.h"

#include "text/console.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "vm/interp.h"

namespace {

bool MessageHook() { return MessageStep() != 0; }

}  // namespace

bool RegisterTextBuiltins() {
  // Both registrations run before the results are combined, so a failed first one does not skip
  // the second.
  const bool fonts = RegisterFontBuiltins();
  const bool console = RegisterConsoleBuiltins();
  return fonts && console;
}

void InstallTextHooks() {
  VmHooks& hooks = GetVmHooks();
  hooks.text = AppendMessageText;
  hooks.message = MessageHook;
  hooks.textCtrl = FormatControlCode;
}

void ResetTextStateForTests() {
  ResetFontStateForTests();
  ResetGlyphCacheForTests();
  ResetConsoleStateForTests();
}
