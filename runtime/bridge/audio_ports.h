// The CPU side of the APU ports on the guest time line: the guest time now, the sync before a port
// read, the queued or immediate port write and the 16-bit port read, over the process's CPU state
// and frame counter. snes_audio_install_port_hooks hands them to the CPU bus, the interpreter and
// the machine; machine creation calls it. Emulation thread only.
#pragma once

#include <cstdint>

// The guest time (APU cycles) at the CPU's master clock in the current frame.
uint64_t snes_apu_target_time(void);
// The touch-driven catch-up used while no frame clock runs: converts the port touches (and a
// stalled pump's wall time) into APU cycles owed by the machine.
void snes_apu_catch_up(void);
// Before a CPU read of $2140-$217F: with the frame clock running and the APU on the guest time
// line, syncs it to the guest time; otherwise the touch-driven catch-up and the owed cycles.
void snes_apu_sync_for_port(void);
// The CPU's write of port 0-3, under the emulator lock: latched at once without a frame clock,
// queued at the guest time with one.
void snes_apu_port_write_now_or_queued(uint8_t port, uint8_t value);
// 16-bit read of $2140-$217F (other addresses: two byte reads through the I/O path); the high
// byte becomes the open-bus value.
uint16_t snes_apu_port_read16(uint16_t address);

// Fills the runtime's audio port hooks, the machine's port-read diagnostics, the host's emulator lock
// for the port paths, and the diagnostics' beam and frame sources.
void snes_audio_install_port_hooks(void);
