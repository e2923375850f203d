// The CPU bus: every guest read and write of the 24-bit address space, from compiled code and from
// the interpreter's callbacks. WRAM first and without calls; then the memory-mapped I/O of the
// machine ($2000-$5FFF of the low banks); then battery RAM and ROM by cartridge type. The bus
// counts no time: callers add `cpu_bus_access_cycles` per byte.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"

uint8_t cpu_bus_read8(CpuState* cpu, uint8_t bank, uint16_t address);
// Low byte at `address`, high byte at `address + 1` in the same bank (16-bit wrap).
uint16_t cpu_bus_read16(CpuState* cpu, uint8_t bank, uint16_t address);
void cpu_bus_write8(CpuState* cpu, uint8_t bank, uint16_t address, uint8_t value);
void cpu_bus_write16(CpuState* cpu, uint8_t bank, uint16_t address, uint16_t value);

// Battery-RAM offset for the loaded cartridge, or -1.
int32_t cpu_bus_sram_offset(uint8_t bank, uint16_t address);

// A side-effect-free look at guest memory for diagnostics: WRAM, battery RAM and ROM bytes are
// read directly; I/O and coprocessor windows answer the current open-bus value without being
// touched; the open-bus value itself never changes.
uint8_t cpu_bus_peek8(uint8_t bank, uint16_t address);
// The same look for memory only: true with the byte for WRAM, battery RAM and ROM as the bus maps
// them; false for I/O registers, coprocessor windows and unmapped holes, which are not touched.
bool cpu_bus_peek_memory(uint8_t bank, uint16_t address, uint8_t* out);

// Memory-mapped I/O of the low banks ($2000-$5FFF).
uint8_t snes_mmio_read8(uint16_t address, uint8_t open_bus);
// Set when the machine puts a byte HDMA read on the bus (the open-bus value).
extern uint8_t g_hdma_bus_moved;
void snes_mmio_write8(uint16_t address, uint8_t value);
void snes_mmio_write16(uint16_t address, uint16_t value);

// The CPU-side write of an APU port ($2140-$217F; port = address & 3), also used by the machine.
void snes_apu_port_write(uint16_t address, uint8_t value);
// Each APU-port read is offered here; no hooks exist in this program, so the value comes back.
uint8_t snes_apu_port_read_hooks(uint16_t address, uint8_t value);
// $4200-$421F; the undriven bits of $4210-$4212 read as the open-bus value.
uint8_t snes_cpu_io_read(uint16_t address);
void snes_cpu_io_write(uint16_t address, uint8_t value);

// Where a 24-bit address reads ROM from. Never null: an unmapped address gives the start of the
// ROM image, and a machine without ROM gives a static byte holding the open-bus value.
const uint8_t* snes_rom_pointer(uint32_t address24);

// The $2118 word path applies only when VMAIN advances after $2119 and remaps nothing; otherwise
// a word write to $2118 is two byte writes.
inline bool cpu_bus_vram_word_path_ok(uint8_t remap_mode, uint8_t increment_after_high) {
  return increment_after_high != 0 && remap_mode == 0;
}
