// The GSU as the cartridge's coprocessor on SuperFX boards: created when the cartridge loads, its
// registers at $3000-$32FF, Game Pak RAM and ROM as the S-CPU sees them, and its IRQ line. The
// runtime catches it up before its register accesses.
#include "machine/cart/cart.h"
#include "machine/gsu/gsu.h"

namespace {

void* create(Cart* cart) {
  Gsu* chip = gsu_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  if (!chip) return nullptr;
  chip->clock_source = &cart->clock_source;
  chip->rom_owner_ctx = cart;
  chip->rom_owner_changed = [](void* ctx) { cart_note_rom_owner(static_cast<Cart*>(ctx)); };
  gsu_reset(chip);
  return chip;
}

void destroy(void* unit) { gsu_free(static_cast<Gsu*>(unit)); }
void reset(void* unit) { gsu_reset(static_cast<Gsu*>(unit)); }
void catch_up(void* unit, uint64_t master_clock, uint32_t) { gsu_run_to_clock(static_cast<Gsu*>(unit), master_clock); }
void serialize(void* unit, StateStream* stream) { gsu_serialize(static_cast<Gsu*>(unit), stream); }
void state_loaded(void* unit, uint64_t master_clock) { gsu_state_loaded(static_cast<Gsu*>(unit), master_clock); }

int read(void* unit, CartWindow window, uint32_t address) {
  Gsu* chip = static_cast<Gsu*>(unit);
  switch (window) {
    case kCartWindowGsuRegister: return gsu_read_reg(chip, address);
    // The cartridge keeps no bus value: while the GSU owns the RAM the S-CPU reads 0.
    case kCartWindowGsuRam: return gsu_read_ram(chip, address, 0);
    case kCartWindowGsuRom: return gsu_read_rom(chip, address);
    default: return -1;
  }
}

void write(void* unit, CartWindow window, uint32_t address, uint8_t value) {
  Gsu* chip = static_cast<Gsu*>(unit);
  if (window == kCartWindowGsuRegister) gsu_write_reg(chip, address, value);
  else if (window == kCartWindowGsuRam) gsu_write_ram(chip, address, value);
}

bool irq_pending(void* unit) { return gsu_irq_pending(static_cast<Gsu*>(unit)); }
bool cpu_has_rom(void* unit) { return gsu_cpu_has_rom(static_cast<Gsu*>(unit)); }
bool cpu_has_ram(void* unit) { return gsu_cpu_has_ram(static_cast<Gsu*>(unit)); }

}  // namespace

void gsu_install_cart_ops(void) {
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
  ops.cpu_has_rom = cpu_has_rom;
  ops.cpu_has_ram = cpu_has_ram;
  cart_set_coprocessor_ops(kCartSuperFx, &ops);
}
