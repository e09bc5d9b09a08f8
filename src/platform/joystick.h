// Game pads as the multimedia joystick interface gives them: per pad the two main axes
// (0..65535, centre 32767) and the first four buttons as bits. A pad that is missing or
// cannot be read answers false.
#pragma once
#include <cstdint>

namespace plat {

struct JoyPos {
  uint32_t x = 32767;
  uint32_t y = 32767;
  uint32_t buttons = 0;  // bit 0 = button 1 ... bit 3 = button 4
};

class Joystick {
 public:
  virtual ~Joystick() = default;
  virtual bool GetPos(int pad, JoyPos* out) = 0;
};

// The installed service (the headless fake until a backend or test replaces it); null
// restores the fake.
Joystick& Joy();
void SetJoystick(Joystick* joystick);

// Pads set by tests; none is connected at start.
class FakeJoystick : public Joystick {
 public:
  bool GetPos(int pad, JoyPos* out) override;
  bool connected[2] = {false, false};
  JoyPos pos[2];
  int reads[2] = {0, 0};  // how often each pad was asked for
};

FakeJoystick& HeadlessJoystick();

}  // namespace plat
