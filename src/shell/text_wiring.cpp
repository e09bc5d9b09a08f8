#include "audio/sound_builtins.h"
#include "shell/wiring.h"
#include "text/console.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/text.h"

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
