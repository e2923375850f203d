// Connects the runtime's audio side to the machine's APU: the pump drains its S-DSP ring, the
// guest time line's catch-up runs apu_sync_to_clock on it, the APU reports to the audio
// diagnostics and takes the emulator lock, and the statistics show the APU time its catch-up
// limit dropped. Machine creation calls it once the APU exists.
#pragma once

struct Apu;

// Null disconnects everything again (no APU: silence, no catch-up, no reports).
void snes_audio_connect_apu(Apu* apu);
Apu* snes_audio_connected_apu(void);
