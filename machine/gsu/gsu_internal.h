// Shared between the GSU's life/register file and its instruction set.
#pragma once

#include "machine/gsu/gsu.h"

inline uint32_t gsu_memory_cost(const Gsu* g) { return g->clsr ? 5u : 6u; }
inline uint32_t gsu_cache_cost(const Gsu* g) { return g->clsr ? 1u : 2u; }

// The ROM and RAM buffers' side of gsu_spend, for when either is waiting.
void gsu_advance_buffers(Gsu* g, uint32_t cycles);

// Spends cycles from the budget and advances the ROM and RAM buffers by them.
inline void gsu_spend(Gsu* g, uint32_t cycles) {
  g->budget -= cycles;
  if (g->rom_wait | g->ram_wait) gsu_advance_buffers(g, cycles);
}

inline uint8_t* gsu_rom_byte_at(const Gsu* g, uint32_t offset) {
  offset &= g->rom_mask;
  return g->rom && offset < g->rom_size ? g->rom + offset : nullptr;
}

inline uint8_t* gsu_ram_byte_at(const Gsu* g, uint32_t offset) {
  offset &= g->ram_mask;
  return g->ram && offset < g->ram_size ? g->ram + offset : nullptr;
}

// gsu_bus_read, for the instruction set to inline.
inline uint8_t gsu_bus_byte(const Gsu* g, uint32_t address) {
  uint32_t bank = (address >> 16) & 0xFF;
  const uint8_t* byte = nullptr;
  if (bank < 0x40) byte = gsu_rom_byte_at(g, bank << 15 | (address & 0x7FFF));
  else if (bank < 0x60) byte = gsu_rom_byte_at(g, address & 0xFFFFFF);
  else if (bank == 0x70 || bank == 0x71) byte = gsu_ram_byte_at(g, address & 0xFFFFFF);
  return byte ? *byte : 0;
}

// A byte into Game Pak RAM through the GSU's bus (banks $70-$71 only).
inline void gsu_bus_write_ram(Gsu* g, uint32_t address, uint8_t value) {
  uint32_t bank = (address >> 16) & 0xFF;
  if (bank != 0x70 && bank != 0x71) return;
  if (uint8_t* byte = gsu_ram_byte_at(g, address & 0xFFFFFF)) *byte = value;
}

inline bool gsu_rom_taken(const Gsu* g) { return (g->sfr & kGsuSfrG) && (g->scmr & 0x10); }
// Tells the listener when the ROM's owner is no longer what `was_taken` says.
inline void gsu_note_rom_owner(Gsu* g, bool was_taken) {
  if (gsu_rom_taken(g) != was_taken && g->rom_owner_changed) g->rom_owner_changed(g->rom_owner_ctx);
}

// Drops every cache line (the next fetch in the window fills again).
void gsu_invalidate_cache(Gsu* g);
// One step: 6 cycles while stopped, else fetch the next opcode and execute the previous one.
void gsu_step(Gsu* g);
// Steps a running GSU (G set, a budget of at least 6 cycles, `limit` above 0) until it stops, the
// budget falls under 6 cycles or `limit` steps ran; returns the steps taken.
uint32_t gsu_run_running(Gsu* g, uint32_t limit);

// Steps while the budget holds at least 6 cycles, at most `cap` steps; returns the steps taken.
inline uint32_t gsu_run_budget(Gsu* g, uint32_t cap) {
  uint32_t steps = 0;
  while (g->budget >= 6 && steps < cap) {
    if (g->sfr & kGsuSfrG) {
      steps += gsu_run_running(g, cap - steps);
      continue;
    }
    // A stopped GSU spends 6 cycles a step and nothing else: take all such steps at once.
    uint64_t idle = (uint64_t)(g->budget - 6) / 6 + 1;
    if (idle > cap - steps) idle = cap - steps;
    gsu_spend(g, (uint32_t)(idle * 6));
    steps += (uint32_t)idle;
  }
  return steps;
}
// STOP's bookkeeping of the start ring: the newest entry gets its stop clock when it is this GSU's.
void gsu_log_stop(const Gsu* g, uint64_t stop_clock);
