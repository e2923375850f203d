// Connects the runtime's audio side to the machine's APU: the pump drains its S-DSP ring, the
// guest time line's catch-up runs apu_sync_to_clock on it, the APU reports to the audio
// diagnostics and takes the emulator lock, and the statistics show the APU time its catch-up
// limit dropped. Machine creation calls it once the APU exists.
#pragma once

#include <cstdint>

struct Apu;

// Null disconnects everything again (no APU: silence, no catch-up, no reports).
void snes_audio_connect_apu(Apu* apu);
Apu* snes_audio_connected_apu(void);

// APU cycles owed but not run yet (see snes_apu_defer_cycles): the APU runs them before anything
// looks at it. Every path into the APU here and in the port hooks runs them first.
void snes_apu_defer_cycles(uint64_t cycles);
uint64_t snes_apu_deferred_cycles(void);
// Runs the deferred cycles on the connected APU.
void snes_apu_run_deferred(void);
