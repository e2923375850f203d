// The MSU-1 as the runtime wires it: its configuration value (the pack the mods system decided on,
// else the user's KORVANE_MSU1), the CPU bus window under the emulator lock, and the audio mix.
#pragma once

// Reads the configuration once and installs the bus hooks and the audio mixer.
void snes_msu1_configure(void);
