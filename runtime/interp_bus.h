// The interpreter core's four bus callbacks. They forward every access to the CPU bus and keep the
// counters of the run loop: access timing of the current instruction, the bus write count, reads
// of tracked addresses and changes of their values, and the APU time owed by the interpreter.
#pragma once

#include <cstdint>

#include "runtime/interp_state.h"

struct CpuState;

uint8_t interp_bus_read8(void* cpu, uint32_t address);
void interp_bus_write8(void* cpu, uint32_t address, uint8_t value);
// Word fast paths for I/O ($2000-$5FFE of the low banks); false = the core uses two byte accesses.
bool interp_bus_read16(void* cpu, uint32_t low, uint32_t high, uint16_t* out);
bool interp_bus_write16(void* cpu, uint32_t low, uint32_t high, uint16_t value, uint8_t read_modify_write);

// Addresses a polling loop would watch: the low WRAM mirror, $2134-$217F, $3000-$32FF, $4016,
// $4017 and $4212 (in banks $40-$7F/$C0-$FF only on S-DD1 boards).
bool interp_bus_track(uint32_t address);

// An interpreter run on `cpu` begins: the bus pages are checked once here and trusted by every
// read for `cpu` until interp_bus_end_run (the cartridge does not change during a run). Returns
// the outer run's state, which interp_bus_end_run restores.
CpuState* interp_bus_begin_run(CpuState* cpu);
void interp_bus_end_run(CpuState* outer);

// Runs the APU for the interpreter's pending master cycles.
void interp_apu_catch_up(CpuState* cpu);
