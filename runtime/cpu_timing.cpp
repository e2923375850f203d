/*
 * Holds the bus timing globals, maps battery-RAM offsets by cartridge type, and charges DRAM
 * refresh: the elapsed master clock since a base accumulates as carry, and each full line adds 40
 * cycles to the CPU clock.
 */
#include "runtime/cpu_timing.h"

#include "runtime/cpu_state.h"

uint8_t g_memsel = 0;
uint8_t g_hdmaen_latch = 0;
uint64_t g_main_cycles = 0;
uint64_t g_apu_port_cycles = 0;

uint64_t g_refresh_carry = 0;
uint64_t g_refresh_base = 0;

// E.g. LoROM, 8 KiB: bank $71, address $0123 gives ((1 << 15) | $0123) & $1FFF = $0123; HiROM bank
// $21, address $6010 gives ($21 << 13 | $10) & mask.
int32_t cpu_bus_sram_offset_for(uint8_t cart_type, uint32_t sram_size, uint8_t bank, uint16_t address) {
  if (sram_size == 0) return -1;
  const uint32_t mask = sram_size - 1;
  switch (cart_type) {
    case 1:  // LoROM: banks $70-$7D / $F0-$FD, $0000-$7FFF
      if ((bank & 0x7F) >= 0x70 && (bank & 0x7F) <= 0x7D && address < 0x8000)
        return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x0F) << 15) | address) & mask);
      return -1;
    case 5:
    case 6:  // DSP-1 boards: banks $20-$3F / $A0-$BF, $6000-$7FFF
      if ((bank & 0x7F) >= 0x20 && (bank & 0x7F) <= 0x3F && address >= 0x6000 && address < 0x8000)
        return static_cast<int32_t>((address & 0x1FFFu) & mask);
      return -1;
    case 2:  // HiROM: low banks, $6000-$7FFF
      if (cpu_bus_is_low_bank(bank) && address >= 0x6000 && address < 0x8000)
        return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x3F) << 13) | (address & 0x1FFFu)) & mask);
      return -1;
    default:
      return -1;
  }
}

void snes_charge_refresh_lines(void) {
  // E.g. carry 3000 gives 2 lines: carry becomes 272 and the clock gains 80.
  const uint64_t lines = g_refresh_carry / kMasterCyclesPerLine;
  if (lines > kRefreshMaxLines) {
    g_refresh_carry = 0;
  } else {
    g_refresh_carry %= kMasterCyclesPerLine;
    g_cpu.master_clock += kRefreshCyclesPerLine * lines;
  }
  // Moving the base past the charged cycles keeps them from counting as elapsed time on the next
  // call.
  g_refresh_base = g_cpu.master_clock;
}

void snes_account_dram_refresh(void) { snes_account_dram_refresh_inline(); }

void snes_mark_refresh_base(void) { g_refresh_base = g_cpu.master_clock; }

void snes_get_refresh_state(uint64_t* carry, uint64_t* base) {
  // Null pointers are skipped, so callers may ask for one value.
  if (carry) *carry = g_refresh_carry;
  if (base) *base = g_refresh_base;
}

void snes_set_refresh_state(uint64_t carry, uint64_t base) {
  g_refresh_carry = carry;
  g_refresh_base = base;
}
