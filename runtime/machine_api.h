// The runtime's one view of the machine model: every machine field and call that the CPU bus and
// the interpreter need goes through these small functions, so the rest of runtime/ never reaches
// into machine structs directly. All of them accept the empty state (no machine, no cartridge).
#pragma once

#include <cstdint>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"

// The machine of the process and its mirrored ROM image (null until the machine is created and a
// ROM loaded); set by machine creation.
extern Snes* g_snes;
extern const uint8_t* g_rom;

// Hands the machine the runtime's side of its seams: the interpreter flag, the HDMAEN latch, the
// CPU-side APU port write and the port-read hooks, the emulator lock.
void runtime_install_machine_hooks(void);

// The machine, or null before `SnesInit`.
Snes* machine_snes(void);
// The machine's cartridge, or null without a machine.
Cart* machine_cart(void);
// `CartType` of the cartridge (0 without one).
inline uint8_t machine_cart_type(void) { return g_snes && g_snes->cart ? g_snes->cart->type : 0; }
// Battery RAM of the cartridge and its size (null / 0 without).
uint8_t* machine_sram(void);
uint32_t machine_sram_size(void);
// The mirrored ROM image (null without a cartridge or ROM).
const uint8_t* machine_rom(void);
// True when the cartridge carries the coprocessor its type names (an SA-1 board with its SA-1...).
bool machine_has_coprocessor(void);
// The cartridge coprocessor's interrupt line to the S-CPU (g_coprocessor_irq_pending points here).
bool machine_coprocessor_irq_pending(void);

inline void machine_cart_note_access(uint8_t bank, uint16_t address) {
  if (g_snes && g_snes->cart) cart_note_access(g_snes->cart, bank, address);
}
uint8_t machine_cart_read(uint8_t bank, uint16_t address);
void machine_cart_write(uint8_t bank, uint16_t address, uint8_t value);
inline const uint8_t* machine_cart_rom_pointer(uint8_t bank, uint16_t address) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->rom ? cart_rom_pointer(cart, bank, address) : nullptr;
}
void machine_cart_catch_up(uint64_t master_clock);

void machine_run_to_clock(uint64_t master_clock);
// machine_run_to_clock, without the call when the machine is there already (which changes nothing).
inline void machine_catch_up_to_clock(uint64_t master_clock) {
  if (!g_snes || g_snes->master_clock != master_clock) machine_run_to_clock(master_clock);
}
// Below this clock machine_run_to_clock only moves the beam (0 without a machine).
uint64_t machine_quiet_until(void);
// A-bus register reads and writes of the machine for $2100-$21FF, $4016-$4017, $4200-$421F,
// $4300-$437F (PPU, APU ports, WRAM port, joypads, CPU I/O, DMA registers).
uint8_t machine_read_register(uint16_t address);
void machine_write_register(uint16_t address, uint8_t value);
uint8_t machine_read_bbus(uint8_t b_address);
void machine_write_bbus(uint8_t b_address, uint8_t value);
uint8_t machine_read_cpu_reg(uint16_t address);
void machine_write_cpu_reg(uint16_t address, uint8_t value);
// The CPU-side APU port write (latch now) and the machine's owed APU cycles.
void machine_apu_write_port(uint8_t port, uint8_t value);
void machine_add_owed_apu_cycles(double cycles);
void machine_run_owed_apu_cycles(void);
bool machine_has_apu(void);

// Timer IRQ flag (TIMEUP), V-IRQ enable and VTIME, read by the interpreter's shortcuts.
bool machine_timeup(void);
// True when a read of RDNMI ($4210) would report no NMI, and so clear nothing.
bool machine_rdnmi_clear(void);
bool machine_virq_enabled(void);
uint16_t machine_vtime(void);

// The $2118 word store when the PPU exists and VMAIN advances after $2119 without remapping:
// one word at the VRAM address, one increment. False (nothing written) otherwise.
bool machine_vram_write_word(uint16_t word);

// The APU's clock-sync flag (guest-clock audio), and the S-DD1 register shadow for diagnostics
// ($FF without an S-DD1).
bool machine_apu_clock_sync_active(void);
uint8_t machine_sdd1_register(uint16_t address);
