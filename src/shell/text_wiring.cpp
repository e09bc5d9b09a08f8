/*
 * Joins the message text code to the rest of the shell by filling tables of function pointers.
 * DefaultTextLink builds one table and returns it, while InstallTextSubsystem and WireTextSettings
 * write into the shared table behind GetTextHooks. AddTextLinkFields reads that shared table and
 * reports which hooks are set, so it gives the full picture only after both have run.
 */
#include "audio/sound_builtins.h"
#include "shell/link_check.h"
#include "shell/usersettings.h"
#include "shell/wiring.h"
#include "text/console.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/text.h"
#include "vm/devtools.h"

namespace {

void PregenBothGlyphCaches() {
  PregenGlyphCache();
  PregenGlyphCache2();
}

}  // namespace

TextLink DefaultTextLink() {
  TextLink l;
  l.writeGlyphCache = WriteGlyphCache;
  l.removeFont = RemoveFont;
  l.pregenGlyphCache = PregenBothGlyphCaches;
  l.resetConsole = ResetConsole;
  return l;
}

bool RegisterTextTables() { return RegisterTextBuiltins(); }

void InstallTextSubsystem(uint8_t* (*backlogBuffer)()) {
  InstallTextHooks();
  GetTextHooks().backlogBuffer = backlogBuffer;
  GetTextHooks().playMessageVoice = PlayMessageVoice;
}

int32_t IsMessageWindowShown() { return IsConsoleShown(); }

void WireTextSettings(void (*showScriptPosition)()) {
  TextHooks& hooks = GetTextHooks();
  hooks.fontBold = GetFontBoldSetting;
  hooks.fontShadow = GetFontShadowSetting;
  hooks.fuchidori = GetFuchidoriSetting;
  hooks.showScriptPosition = showScriptPosition;
  hooks.appendTextReport = AppendTextReport;
  hooks.resetTextReport = ResetTextReport;
  // `voice` plays through the message window's voice code, under its male and mute flags.
  SoundBuiltinHooks sound;
  sound.execVoiceControlCode = [](const char* code) { ExecControlCode(code, 0); };
  SetSoundBuiltinHooks(sound);
}

// SET adds a row named after the field, such as TextHooks.fontBold, that is true once the hook is
// non-null. DEFAULTED adds no row and merely mentions the field, so renaming it breaks the build.
#define SET(field) out.push_back({std::string("TextHooks.") + #field, r.field != nullptr})
#define DEFAULTED(field) (void)r.field

void AddTextLinkFields(std::vector<LinkField>& out) {
  static_assert(sizeof(TextHooks) == 10 * sizeof(void (*)()), "TextHooks gained a field: list it here");
  TextHooks& r = GetTextHooks();
  SET(fontBold);
  SET(fontShadow);
  SET(fuchidori);
  DEFAULTED(shouldSkip);
  DEFAULTED(frontbuffer);
  SET(showScriptPosition);
  SET(appendTextReport);
  SET(resetTextReport);
  SET(playMessageVoice);
  SET(backlogBuffer);
}

#undef SET
#undef DEFAULTED
