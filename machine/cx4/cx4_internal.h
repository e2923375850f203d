// The HG51B's own pieces shared by the chip's files: its bus, cycle spending, cache and stepping.
#pragma once

#include "machine/cx4/cx4.h"

uint8_t cx4_bus_read(Cx4* cx4, uint32_t address);
void cx4_bus_write(Cx4* cx4, uint32_t address, uint8_t value);
bool cx4_rom_area(uint32_t address);
bool cx4_ram_area(uint32_t address);
uint32_t cx4_access_wait(const Cx4* cx4, uint32_t address);
uint8_t cx4_register_read(Cx4* cx4, uint32_t address);
void cx4_register_write(Cx4* cx4, uint32_t address, uint8_t value);
// Lowers owed; a pending bus access counts down and completes when its wait is used up.
void cx4_spend(Cx4* cx4, uint32_t cycles);
// Halts and raises the IRQ unless it is disabled.
void cx4_halt(Cx4* cx4);
// Makes the page of pb present; false when both pages are locked against it.
bool cx4_cache_obtain(Cx4* cx4);
// One step in priority order: lock, suspension, cache load, DMA, halt, instruction.
void cx4_step(Cx4* cx4);
void cx4_execute(Cx4* cx4, uint16_t word);
