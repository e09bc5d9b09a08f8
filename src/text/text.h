// The text subsystem's entry points for the start-up and shutdown.
#pragma once
#include <cstdint>

// Registers the console, font and glyph-cache built-ins with the dispatcher.
bool RegisterTextBuiltins();
// Points the interpreter's TEXT, MESSAGE and TEXT_CTRL hooks at the message window
// (changes only those three members of the VM hooks).
void InstallTextHooks();
// Everything back to the state of a fresh process (tests).
void ResetTextStateForTests();
