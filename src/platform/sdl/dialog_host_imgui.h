// The dialog host of the SDL backend: each modal dialog in a window of its own, drawn
// with Dear ImGui in the Japanese UI font. Installed with plat::SetDialogHost.
#pragma once
#include "platform/dialog_host.h"

namespace plat::sdl {

DialogHost& ImGuiDialogHost();

}  // namespace plat::sdl
