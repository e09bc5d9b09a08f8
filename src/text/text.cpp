#include "text/text.h"

#include "text/font.h"
#include "text/glyph_cache.h"

bool RegisterTextBuiltins() { return RegisterFontBuiltins(); }

void InstallTextHooks() {}

void ResetTextStateForTests() {
  ResetFontStateForTests();
  ResetGlyphCacheForTests();
}
