// The CX4 as the cartridge's coprocessor on CX4 boards: created with its synthesised data ROM when
// the cartridge loads, caught up before every access, its registers and data RAM at $6000-$7FFF,
// the S-CPU's vectors while it is busy, and its IRQ line.
#include "machine/cart/cart.h"
#include "machine/cx4/cx4.h"

namespace {

void* create(Cart* cart) {
  Cx4* chip = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  if (!chip) return nullptr;
  chip->clock_source = &cart->clock_source;
  cx4_load_firmware(chip, nullptr);
  cx4_reset(chip);
  return chip;
}

void destroy(void* unit) { cx4_destroy(static_cast<Cx4*>(unit)); }
void reset(void* unit) { cx4_reset(static_cast<Cx4*>(unit)); }
void catch_up(void* unit, uint64_t master_clock, uint32_t) { cx4_run_to_clock(static_cast<Cx4*>(unit), master_clock); }
void serialize(void* unit, StateStream* stream) { cx4_serialize(static_cast<Cx4*>(unit), stream); }
void state_loaded(void* unit, uint64_t master_clock) { cx4_state_loaded(static_cast<Cx4*>(unit), master_clock); }

int read(void* unit, CartWindow window, uint32_t address) {
  Cx4* chip = static_cast<Cx4*>(unit);
  if (window == kCartWindowCx4Register) return cx4_read(chip, address);
  if (window == kCartWindowCx4Vector && cx4_busy(chip)) return cx4_read_vector(chip, address);
  return -1;
}

void write(void* unit, CartWindow window, uint32_t address, uint8_t value) {
  if (window == kCartWindowCx4Register) cx4_write(static_cast<Cx4*>(unit), address, value);
}

bool irq_pending(void* unit) { return cx4_irq_pending(static_cast<Cx4*>(unit)); }

uint8_t* ram_pointer(void* unit, uint32_t address) { return cx4_ram_pointer(static_cast<Cx4*>(unit), address); }

}  // namespace

void cx4_install_cart_ops(void) {
  static CartCoprocessorOps ops = {};
  ops.create = create;
  ops.destroy = destroy;
  ops.reset = reset;
  ops.catch_up = catch_up;
  ops.serialize = serialize;
  ops.state_loaded = state_loaded;
  ops.read = read;
  ops.write = write;
  ops.irq_pending = irq_pending;
  ops.cx4_ram_pointer = ram_pointer;
  cart_set_coprocessor_ops(kCartCx4, &ops);
}
