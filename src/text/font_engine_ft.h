// The FreeType + fontconfig font engine: face names are matched through fontconfig with
// lang=ja, the usual Japanese Windows face names first mapped to the IPA fonts.
#pragma once
#include "platform/font_engine.h"

// The process-wide FreeType engine (made on first call).
FontEngine* GetFreeTypeFontEngine();
// The family fontconfig is asked for a CP932 face name (UTF-8), after the alias table.
const char* MapFaceAlias(const char* faceUtf8);
