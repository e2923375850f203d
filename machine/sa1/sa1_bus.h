// The SA-1 CPU's read path in a form its run loop can inline: plain Super MMC ROM pages served by
// one table load, everything else decoded out of line.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/sa1/sa1.h"

// Rebuilds the ROM pages for the current Super MMC banking.
void sa1_build_rom_pages(Sa1* s);
// A read that no ROM page serves: I-RAM, BW-RAM (plain and bitmap), registers, vectors, open bus.
uint8_t sa1_read_decoded(Sa1* s, uint32_t address);

// The Super MMC banking the ROM pages were built for, as one word.
inline uint64_t sa1_rom_pages_key(const Sa1* s) {
  uint64_t key;
  std::memcpy(&key, s->regs.mmc_banked, sizeof key);
  return key;
}

// An S-CPU address that reads ROM: banks $C0-$FF, or bit 22 clear with bit 15 set.
inline bool sa1_scpu_on_rom(const Sa1* s) {
  const uint32_t a = s->last_scpu_address;
  return (a >> 16) >= 0xC0 || (!(a & 0x400000) && (a & 0x8000));
}

inline uint8_t sa1_cpu_read_inline(Sa1* s, uint32_t address) {
  if (s->rom_pages_key != sa1_rom_pages_key(s)) sa1_build_rom_pages(s);
  if (const uint8_t* page = s->rom_pages[(address >> 12) & 0xFFF]) {
    if (sa1_scpu_on_rom(s)) s->extra_cycles++;  // both CPUs on the ROM: the SA-1 waits a cycle
    const uint8_t value = page[address & 0xFFF];
    s->open_bus = value;
    return value;
  }
  return sa1_read_decoded(s, address);
}
