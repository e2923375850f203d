/*
 * Adapts the machine model to the runtime through free functions that read or drive the global
 * Snes and its cartridge. Each function falls back to a fixed result (the CPU open-bus value, 0,
 * 0xFF, 0x1FF, null or false) when the machine, cartridge, APU or PPU it needs is absent.
 * runtime_install_machine_hooks copies the machine's current hook table and overwrites the
 * runtime-side entries with the adapters in the anonymous namespace. It then hands the table back,
 * so entries it does not set keep their previous values. It also points g_coprocessor_irq_pending
 * at the coprocessor interrupt query.
 */
#include "runtime/machine_api.h"

#include "machine/apu/apu.h"
#include "machine/cart/cart.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/seams.h"
#include "machine/snes/snes.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_timing.h"
#include "runtime/coverage/coverage.h"
#include "runtime/runtime_hooks.h"

Snes* g_snes = nullptr;
const uint8_t* g_rom = nullptr;

namespace {

// Every cartridge function below goes through this, so a missing machine and a missing cartridge
// are handled alike.
inline Cart* cart() { return g_snes ? g_snes->cart : nullptr; }

int hook_in_interpreter(void) { return g_in_interpreter; }
void hook_set_hdmaen_latch(uint8_t value) { g_hdmaen_latch = value; }
void hook_set_open_bus(uint8_t value) {
  g_cpu.open_bus = value;
  // Storing a new open-bus value also raises g_hdma_bus_moved.
  g_hdma_bus_moved = 1;
}
void hook_note_coprocessor_cost(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  // The cost is recorded only while coverage capture is on.
  if (g_coverage_capture) cov_note_cost_for(processor, pc24, mx, emulation, cycles);
}
void hook_apu_port_write(Snes*, uint16_t address, uint8_t value) { snes_apu_port_write(address, value); }
uint8_t hook_apu_port_read(uint8_t port, uint8_t value) {
  // The port number is combined with 0x2140, so port 1 is reported as $2141.
  return snes_apu_port_read_hooks(static_cast<uint16_t>(0x2140 | port), value);
}
void hook_apu_port_sync(Snes*) {
  // Does nothing until the audio pump installs sync_for_port.
  if (g_audio_pump_hooks.sync_for_port) g_audio_pump_hooks.sync_for_port();
}

}  // namespace

void runtime_install_machine_hooks(void) {
  // The table starts from a copy of the current hooks, so hooks not assigned here stay as they
  // were.
  SnesRuntimeHooks hooks = *snes_runtime_hooks();
  hooks.lock_emulator = runtime_emulator_lock;
  hooks.unlock_emulator = runtime_emulator_unlock;
  hooks.apu_port_sync = hook_apu_port_sync;
  hooks.apu_port_read_hooks = hook_apu_port_read;
  hooks.apu_port_write = hook_apu_port_write;
  hooks.in_interpreter = hook_in_interpreter;
  hooks.set_hdmaen_latch = hook_set_hdmaen_latch;
  hooks.set_open_bus = hook_set_open_bus;
  hooks.note_coprocessor_cost = hook_note_coprocessor_cost;
  snes_set_runtime_hooks(&hooks);
  g_coprocessor_irq_pending = machine_coprocessor_irq_pending;
}

Snes* machine_snes(void) { return g_snes; }

Cart* machine_cart(void) { return cart(); }

uint8_t* machine_sram(void) {
  const Cart* c = cart();
  return c ? c->sram : nullptr;
}

uint32_t machine_sram_size(void) {
  const Cart* c = cart();
  return c && c->sram ? c->sram_size : 0;
}

const uint8_t* machine_rom(void) {
  const Cart* c = cart();
  // The cartridge's ROM is used only when both its pointer and its size are non-zero; otherwise
  // g_rom is returned, which can be null.
  if (c && c->rom && c->rom_size) return c->rom;
  return g_rom;
}

bool machine_has_coprocessor(void) {
  const Cart* c = cart();
  return c && cart_coprocessor(c) != nullptr;
}

bool machine_coprocessor_irq_pending(void) {
  const Cart* c = cart();
  void* unit = c ? cart_coprocessor(c) : nullptr;
  const CartCoprocessorOps* ops = unit ? cart_coprocessor_ops(c) : nullptr;
  // Each link is checked in turn: no cartridge, no coprocessor unit, no ops table or no
  // irq_pending callback all give false.
  return ops && ops->irq_pending && ops->irq_pending(unit);
}

uint8_t machine_cart_read(uint8_t bank, uint16_t address) {
  Cart* c = cart();
  // Without a cartridge, the read returns the CPU's current open-bus value.
  return c ? cart_read(c, bank, address) : g_cpu.open_bus;
}

void machine_cart_write(uint8_t bank, uint16_t address, uint8_t value) {
  if (Cart* c = cart()) cart_write(c, bank, address, value);
}

void machine_cart_catch_up(uint64_t master_clock) {
  if (Cart* c = cart()) cart_catch_up(c, master_clock);
}

void machine_run_to_clock(uint64_t master_clock) {
  if (g_snes) snes_run_to_clock(g_snes, master_clock);
}

uint64_t machine_quiet_until(void) { return g_snes ? snes_quiet_until(g_snes) : 0; }

uint8_t machine_read_register(uint16_t address) {
  return g_snes ? snes_read(g_snes, address) : g_cpu.open_bus;
}

void machine_write_register(uint16_t address, uint8_t value) {
  if (g_snes) snes_write(g_snes, address, value);
}

uint8_t machine_read_bbus(uint8_t b_address) { return g_snes ? snes_read_bbus(g_snes, b_address) : g_cpu.open_bus; }

void machine_write_bbus(uint8_t b_address, uint8_t value) {
  if (g_snes) snes_write_bbus(g_snes, b_address, value);
}

uint8_t machine_read_cpu_reg(uint16_t address) {
  return g_snes ? snes_read_cpu_reg(g_snes, address) : g_cpu.open_bus;
}

void machine_write_cpu_reg(uint16_t address, uint8_t value) {
  if (g_snes) snes_write_cpu_reg(g_snes, address, value);
}

void machine_apu_write_port(uint8_t port, uint8_t value) {
  // Requires both the machine and its APU; otherwise the write is dropped.
  if (g_snes && g_snes->apu) snes_device_hooks()->apu_write_port(g_snes->apu, port, value);
}

void machine_add_owed_apu_cycles(double cycles) {
  if (g_snes) g_snes->apu_cycles_owed += cycles;
}

void machine_run_owed_apu_cycles(void) {
  // Deferred audio-pump work runs first, then the machine's owed APU cycles.
  if (g_audio_pump_hooks.run_deferred) g_audio_pump_hooks.run_deferred();
  if (g_snes) snes_run_owed_apu_cycles(g_snes);
}

bool machine_has_apu(void) { return g_snes && g_snes->apu; }

bool machine_apu_clock_sync_active(void) { return g_snes && g_snes->apu && g_snes->apu->clock_sync_active; }

uint8_t machine_sdd1_register(uint16_t address) {
  const Cart* c = cart();
  // Answers only for an S-DD1 cartridge whose unit exists; it also returns 0xFF when the ops table
  // lacks register_peek.
  if (!c || c->type != kCartSdd1 || !c->sdd1) return 0xFF;
  const CartCoprocessorOps* ops = cart_coprocessor_ops(c);
  return ops && ops->register_peek ? ops->register_peek(c->sdd1, address) : 0xFF;
}

bool machine_timeup(void) { return g_snes && g_snes->timeup; }

// True only when no NMI flag is latched and no NMI is in service.
bool machine_rdnmi_clear(void) { return g_snes && !g_snes->nmi_flag && !g_snes->nmi_in_service; }

bool machine_virq_enabled(void) { return g_snes && g_snes->v_irq_enable; }

uint16_t machine_vtime(void) { return g_snes ? g_snes->vtime : 0x1FF; }

bool machine_vram_write_word(uint16_t word) {
  if (!g_snes || !g_snes->ppu) return false;
  Ppu* ppu = g_snes->ppu;
  // When the PPU is not in the plain word-store mode, nothing is written and false is returned.
  if (!cpu_bus_vram_word_path_ok(ppu->vram_remap_mode, ppu->vram_increment_after_high)) return false;
  ppu_vram_write_word(ppu, word);
  return true;
}
