// Shared between the GSU's life/register file and its instruction set.
#pragma once

#include "machine/gsu/gsu.h"

inline uint32_t gsu_memory_cost(const Gsu* g) { return g->clsr ? 5u : 6u; }
inline uint32_t gsu_cache_cost(const Gsu* g) { return g->clsr ? 1u : 2u; }

// Spends cycles from the budget and advances the ROM and RAM buffers by them.
void gsu_spend(Gsu* g, uint32_t cycles);
// A byte into Game Pak RAM through the GSU's bus (banks $70-$71 only).
void gsu_bus_write_ram(Gsu* g, uint32_t address, uint8_t value);
// Drops every cache line (the next fetch in the window fills again).
void gsu_invalidate_cache(Gsu* g);
// One step: 6 cycles while stopped, else fetch the next opcode and execute the previous one.
void gsu_step(Gsu* g);
// STOP's bookkeeping of the start ring: the newest entry gets its stop clock when it is this GSU's.
void gsu_log_stop(const Gsu* g, uint64_t stop_clock);
