// The console as shipped: installs the real picture unit and audio unit into the machine's
// device seam. Call before snes_create; tests that want stand-ins install
// their own tables instead.
#pragma once

struct Snes;

void snes_use_standard_devices(void);
