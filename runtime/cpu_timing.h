// CPU bus timing and address arithmetic that needs no machine: the access-time table, the WRAM and
// battery-RAM offset rules, and the DRAM-refresh accounting of the CPU clock.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// MEMSEL bit 0 (FastROM timing), the last HDMAEN value, and the two I/O access counters
// (+256 per access; read by the post-mortem report and the APU catch-up).
extern uint8_t g_memsel;
extern uint8_t g_hdmaen_latch;
extern uint64_t g_main_cycles;
extern uint64_t g_apu_port_cycles;

constexpr uint32_t kMasterCyclesPerLine = 1364;
constexpr uint32_t kRefreshCyclesPerLine = 40;
constexpr uint32_t kRefreshMaxLines = 4096;

// Master cycles of one byte access at a 24-bit address (6, 8 or 12), honouring MEMSEL.
inline uint32_t cpu_bus_access_cycles(uint32_t address24) {
  const uint32_t bank = (address24 >> 16) & 0xFF;
  const uint32_t address = address24 & 0xFFFF;
  if (bank & 0x40) {
    if (bank < 0x80) return 8;
    return (g_memsel & 1) ? 6 : 8;
  }
  if (address >= 0x8000) return (bank & 0x80) && (g_memsel & 1) ? 6 : 8;
  if (address < 0x2000) return 8;
  if (address < 0x4000) return 6;
  if (address < 0x4200) return 12;
  if (address < 0x6000) return 6;
  return 8;
}

// True for banks $00-$3F and $80-$BF (bank bit 6 clear).
inline bool cpu_bus_is_low_bank(uint8_t bank) { return (bank & 0x40) == 0; }

// Offset into WRAM for bank $7E, $7F and the low-bank mirror below $2000; -1 elsewhere.
inline int32_t cpu_bus_wram_offset(uint8_t bank, uint16_t address) {
  if (bank == 0x7E) return address;
  if (bank == 0x7F) return 0x10000 + address;
  if (cpu_bus_is_low_bank(bank) && address < 0x2000) return address;
  return -1;
}

// Battery-RAM offset for a cartridge type (1 LoROM, 2 HiROM, 5/6 DSP-1) and battery-RAM size,
// masked by size - 1; -1 without battery RAM and outside the mapped windows.
int32_t cpu_bus_sram_offset_for(uint8_t cart_type, uint32_t sram_size, uint8_t bank, uint16_t address);

// Adds 40 master cycles per elapsed line of 1364 since the refresh base to the CPU clock, keeping
// the remainder as carry; more than 4096 elapsed lines drop the carry and charge nothing.
void snes_account_dram_refresh(void);

// The refresh state (read through snes_get_refresh_state elsewhere) and the rare part of the
// accounting: a whole line or more of carry.
extern uint64_t g_refresh_carry;
extern uint64_t g_refresh_base;
void snes_charge_refresh_lines(void);

// snes_account_dram_refresh for the interpreter's per-instruction path: the division only runs
// once the carry reaches a line.
inline void snes_account_dram_refresh_inline(void) {
  const uint64_t clock = g_cpu.master_clock;
  if (g_refresh_base != 0 && clock >= g_refresh_base) {
    g_refresh_carry += clock - g_refresh_base;
    if (g_refresh_carry >= kMasterCyclesPerLine) return snes_charge_refresh_lines();
  }
  g_refresh_base = clock;
}
// True when snes_account_dram_refresh would change nothing: the clock is still at the base and the
// carry is short of a line.
inline bool snes_dram_refresh_settled(void) {
  return g_cpu.master_clock == g_refresh_base && g_refresh_carry < kMasterCyclesPerLine;
}
// Makes the current CPU clock the refresh base (idle jumps are charged nothing).
void snes_mark_refresh_base(void);
void snes_get_refresh_state(uint64_t* carry, uint64_t* base);
void snes_set_refresh_state(uint64_t carry, uint64_t base);
