/*
 * Routes pad reads to the installed joystick, or while none is set to a fake that answers from its
 * public arrays.
 */
#include "platform/joystick.h"

namespace plat {

namespace {
Joystick* gJoystick = nullptr;
}

bool FakeJoystick::GetPos(int pad, JoyPos* out) {
  if (pad < 0 || pad > 1) return false;
  // Counted before the connection test, so failed reads count too.
  ++reads[pad];
  if (!connected[pad]) return false;
  *out = pos[pad];
  return true;
}

FakeJoystick& HeadlessJoystick() {
  static FakeJoystick fake;
  return fake;
}

Joystick& Joy() { return gJoystick ? *gJoystick : HeadlessJoystick(); }
void SetJoystick(Joystick* joystick) { gJoystick = joystick; }

}  // namespace plat
