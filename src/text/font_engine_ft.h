// The FreeType + fontconfig font engine: face names are matched through fontconfig with
// lang=ja, the usual Japanese Windows face names first mapped to the IPA fonts.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/font_engine.h"

// The process-wide FreeType engine (made on first call).
FontEngine* GetFreeTypeFontEngine();
// The family fontconfig is asked for a CP932 face name (UTF-8), after the alias table.
const char* MapFaceAlias(const char* faceUtf8);

// A further engine of its own (its own selection and match memo) over the same fonts,
// for callers that must not disturb the text renderer's selected font.
std::unique_ptr<FontEngine> NewFreeTypeFontEngine();

// The outline font families fontconfig knows, the fonts a game added included: each by
// its Japanese name when it has one, Japanese-capable families first, then by name.
// Families whose names CP932 cannot spell are left out.
struct InstalledFontFamily {
  std::string nameUtf8;
  bool japanese = false;    // covers the Japanese language
  bool fixedPitch = false;  // monospaced or dual-width
};
std::vector<InstalledFontFamily> ListInstalledFontFamilies();
