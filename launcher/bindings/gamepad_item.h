// One open gamepad as the launcher window's registry lists it; the binding stores read the pads
// the window hands them in this form.
#pragma once

#include <cstdint>

struct QelGamepadItem {
  uint32_t id;  // SDL joystick id
  char name[64];
  char guid[40];
  int32_t gyro_valid;
  float gyro_z;
};

enum : int32_t { kQelGamepadSlots = 8 };
