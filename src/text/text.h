// The text subsystem's entry points for the start-up, the script reset and shutdown.
//
// Start-up: SetTextHooks (user settings FontBold/FontShadow/Fuchidori, the voice player,
// the text report, the script-position title, the save header's backlog buffer),
// RegisterTextBuiltins, InstallTextHooks, then PregenGlyphCache and PregenGlyphCache2
// when LOADSAVEDISABLE is 0 (glyph_cache.h).
// Every script start or load: ResetConsole (console.h). Save point: IsConsoleShown,
// gConsole (font.h) and the backlog buffer (console.h).
// Shutdown (ExecOut): WriteGlyphCache (glyph_cache.h), RemoveFont (font.h).
#pragma once
#include <cstdint>

// Registers the console, font and glyph-cache built-ins with the dispatcher.
bool RegisterTextBuiltins();
// Points the interpreter's TEXT, MESSAGE and TEXT_CTRL hooks at the message window
// (changes only those three members of the VM hooks).
void InstallTextHooks();
// Everything back to the state of a fresh process (tests).
void ResetTextStateForTests();
