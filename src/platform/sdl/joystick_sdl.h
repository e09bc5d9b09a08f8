// Game pads through SDL's joystick interface.
#pragma once

namespace plat::sdl {

// Starts SDL's joystick subsystem and installs the SDL pads as the platform joystick;
// false (the fake stays) when the subsystem cannot start.
bool InstallJoystick();

}  // namespace plat::sdl
