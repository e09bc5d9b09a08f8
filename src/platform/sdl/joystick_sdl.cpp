// The first two SDL joysticks as pads 0 and 1: axes 0 and 1 scaled to 0..65535, buttons
// 0 to 3 as bits. A pad is opened when first asked for and again after it was unplugged;
// while unplugged it cannot be read, even when another device is still there.
#include "platform/sdl/joystick_sdl.h"

#include <SDL2/SDL.h>

#include "platform/joystick.h"

namespace plat::sdl {

namespace {

class SdlJoystick : public Joystick {
 public:
  bool GetPos(int pad, JoyPos* out) override {
    if (pad < 0 || pad > 1) return false;
    SDL_JoystickUpdate();
    SDL_Joystick*& stick = sticks_[pad];
    if (stick && !SDL_JoystickGetAttached(stick)) {
      SDL_JoystickClose(stick);
      stick = nullptr;
    }
    if (!stick) {
      stick = OpenFor(pad);
      if (!stick) return false;
    }
    auto axis = [&](int a) -> uint32_t {
      if (a >= SDL_JoystickNumAxes(stick)) return 32767;
      return static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(stick, a)) + 32768);
    };
    out->x = axis(0);
    out->y = axis(1);
    out->buttons = 0;
    int n = SDL_JoystickNumButtons(stick);
    for (int b = 0; b < 4 && b < n; ++b)
      if (SDL_JoystickGetButton(stick, b)) out->buttons |= 1u << b;
    return true;
  }

 private:
  // A pad keeps its device while that is plugged in. A free pad takes the device of its own
  // number; while the other pad holds a device, device numbers have shifted past it, so
  // the free pad takes the first device the other does not hold, or none: a remaining pad
  // never stands in for both.
  SDL_Joystick* OpenFor(int pad) {
    SDL_Joystick* other = sticks_[1 - pad];
    SDL_JoystickID held = other && SDL_JoystickGetAttached(other) ? SDL_JoystickInstanceID(other) : -1;
    int count = SDL_NumJoysticks();
    if (held < 0) return pad < count ? SDL_JoystickOpen(pad) : nullptr;
    for (int d = 0; d < count; ++d)
      if (SDL_JoystickGetDeviceInstanceID(d) != held) return SDL_JoystickOpen(d);
    return nullptr;
  }

  SDL_Joystick* sticks_[2] = {nullptr, nullptr};
};

}  // namespace

bool InstallJoystick() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  static SdlJoystick joystick;
  SetJoystick(&joystick);
  return true;
}

}  // namespace plat::sdl
