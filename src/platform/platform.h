// The installed backend services. The headless backend is installed from the start;
// a real backend (sdl/) or a test replaces any of them.
#pragma once
#include "platform/dialogs.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat {

WindowSystem& Windows();
MessageBoxes& Boxes();
System& Sys();
// Null restores the headless service.
void SetWindows(WindowSystem* windows);
void SetBoxes(MessageBoxes* boxes);
void SetSystem(System* system);

}  // namespace plat
