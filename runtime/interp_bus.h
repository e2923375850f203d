// The interpreter core's four bus callbacks. They forward every access to the CPU bus and keep the
// counters of the run loop: access timing of the current instruction, the bus write count, reads
// of tracked addresses and changes of their values, and the APU time owed by the interpreter.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_state.h"

uint8_t interp_bus_read8(void* cpu, uint32_t address);

// The read path's page table: host pointers per 4 KiB page of the whole 24-bit space, with the
// page's first address subtracted, so a hit is one table load: the ROM halves ($8000-$FFFF) of
// every bank on the boards whose ROM map is fixed, and the whole of WRAM banks $7E-$7F except on
// S-DD1 boards (never volatile, never tracked, no coprocessor window there). A page is therefore
// no sign of ROM: interp_bus_rom_page says which are. `cpu` is the
// CpuState of the innermost interpreter run, whose pages were checked when the run began: reads
// for it skip the check (a cartridge does not change during a run); null outside runs.
struct InterpPagedBus {
  CpuState* cpu;
  uint32_t* last_address;  // the cartridge's last CPU address
  const uint8_t* page[256 * 16];
};
extern InterpPagedBus g_interp_paged;

// Counts an access of the current instruction (its master cycles at `address`).
inline void interp_count_access(uint32_t address) {
  if (g_interp.in_instruction) {
    g_interp.access_count++;
    g_interp.access_cycles += cpu_bus_access_cycles(address);
  }
}

// interp_bus_read8 after the count, for a read the pages do not serve.
uint8_t interp_bus_read8_unpaged(CpuState* cpu, uint32_t address);

// The page that serves `cpu`'s reads at `address`, null when they take the full path.
inline const uint8_t* interp_bus_page(const CpuState* cpu, uint32_t address) {
  return cpu == g_interp_paged.cpu ? g_interp_paged.page[(address >> 12) & 0xFFF] : nullptr;
}

// True when `cpu`'s reads at `address` come from a ROM page (bytes no access can change).
inline bool interp_bus_rom_page(const CpuState* cpu, uint32_t address) {
  return (address & 0x8000) && (address >> 17) != (0x7E >> 1) && interp_bus_page(cpu, address);
}

// A read that `base` (from interp_bus_page) serves, after the count: no effect but the open bus and
// the cartridge's last address, so reading the same byte again changes nothing.
inline uint8_t interp_bus_read_page(CpuState* cpu, const uint8_t* base, uint32_t address) {
  *g_interp_paged.last_address = address & 0xFFFFFF;
  return cpu->open_bus = base[address & 0xFFFF];
}

// interp_bus_read8 for callers that can inline it (the run loop and its core).
inline uint8_t interp_bus_read8_inline(CpuState* cpu, uint32_t address) {
  interp_count_access(address);
  if (const uint8_t* base = interp_bus_page(cpu, address)) return interp_bus_read_page(cpu, base, address);
  return interp_bus_read8_unpaged(cpu, address);
}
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
// The same catch-up where nothing but the interpreter's own steps can look at the APU before the
// next one: its APU cycles may be left for a later catch-up (or interp_apu_run_deferred).
void interp_apu_catch_up_batched(CpuState* cpu);
// Runs the APU cycles a batched catch-up left, before control leaves the interpreter.
void interp_apu_run_deferred(void);
