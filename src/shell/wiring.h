// Start-up's wiring of the text subsystem, kept in its own file: its headers and the
// save data's cannot share one translation unit.
#pragma once
#include <cstdint>
#include "shell/links.h"

TextLink DefaultTextLink();
// The console, font and glyph-cache built-in tables.
bool RegisterTextTables();
// The text instructions, the backlog kept in
// the given buffer and voices through the sound layer.
void InstallTextSubsystem(uint8_t* (*backlogBuffer)());
int32_t IsMessageWindowShown();
// The player's font settings, the script position and text report of the development
// tools, and `voice` through the message window's voice code.
void WireTextSettings(void (*showScriptPosition)());
