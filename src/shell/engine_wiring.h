// The links between subsystems that start-up makes beyond each subsystem's own install
// routine: the player's settings into the text, the shell's routines behind the script
// machine, the save data, the graphics and the movie hooks, the desktop and display
// links on the platform's window system, the script dialogs and the sound reports.
#pragma once
#include "platform/window.h"

// Start-up step 1, after every subsystem installed its own hooks. Safe to call again.
void WireSubsystems();
// Step 19, once the main window exists: the display modes, the sound reports' wake-up
// and, in development mode, the status bar (step 20).
void WireMainWindow(WindowHandle window);
// Development runs: a line on standard error for each link start-up left unset.
void ReportUnsetLinks();
