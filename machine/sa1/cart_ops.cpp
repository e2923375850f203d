// The SA-1 as the cartridge's coprocessor: the S-CPU's accesses, catch-up and the IRQ line.
#include "machine/cart/cart.h"
#include "machine/sa1/sa1.h"

namespace {

Sa1* as_sa1(void* unit) { return static_cast<Sa1*>(unit); }

// Builds the SA-1 over the cartridge's ROM and SRAM and points its clock anchor at the cartridge's
// clock source before the reset; a failed create returns null as is.
void* create(Cart* cart) {
  Sa1* s = sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  if (s) {
    s->clock_anchor = &cart->clock_source;
    sa1_reset(s);
  }
  return s;
}
void destroy(void* unit) { sa1_free(as_sa1(unit)); }
void reset(void* unit) { sa1_reset(as_sa1(unit)); }
void serialize(void* unit, StateStream* stream) { sa1_serialize(as_sa1(unit), stream); }
void state_loaded(void* unit, uint64_t master_clock) { sa1_state_loaded(as_sa1(unit), master_clock); }

// The S-CPU's last address is noted before the SA-1 runs forward to the given master clock.
void catch_up(void* unit, uint64_t master_clock, uint32_t last_cpu_address) {
  Sa1* s = as_sa1(unit);
  sa1_note_scpu_address(s, last_cpu_address);
  sa1_run_to_clock(s, master_clock);
}

// -1 means the window is not the SA-1's; a value read is also kept as open bus, which the SA-1's
// DMA returns for unmapped ROM.
int read(void* unit, CartWindow window, uint32_t address) {
  if (window != kCartWindowSa1Bus) return -1;
  Sa1* s = as_sa1(unit);
  int value = sa1_scpu_read(s, (uint8_t)(address >> 16), (uint16_t)address);
  if (value >= 0) s->open_bus = (uint8_t)value;
  return value;
}

// Writes to other windows are ignored.
void write(void* unit, CartWindow window, uint32_t address, uint8_t value) {
  if (window == kCartWindowSa1Bus) sa1_write(as_sa1(unit), (uint8_t)(address >> 16), (uint16_t)address, value);
}

int64_t rom_offset(void* unit, CartWindow window, uint32_t address) {
  if (window != kCartWindowSa1Bus) return -1;
  Sa1* s = as_sa1(unit);
  const uint8_t* p = sa1_rom_pointer(s, (uint8_t)(address >> 16), (uint16_t)address);
  // Only ROM bytes have a cartridge ROM offset; I-RAM and BW-RAM go through the read.
  if (!p || !s->rom || p < s->rom || p >= s->rom + s->rom_size) return -1;
  return p - s->rom;
}

bool irq_pending(void* unit) { return sa1_scpu_irq_pending(as_sa1(unit)); }

}  // namespace

// Built once on the first call; slots not set stay null from the value-initialised struct, and
// every call returns the same table.
const CartCoprocessorOps* sa1_cart_ops(void) {
  static CartCoprocessorOps ops = [] {
    CartCoprocessorOps o{};
    o.create = create;
    o.destroy = destroy;
    o.reset = reset;
    o.catch_up = catch_up;
    o.serialize = serialize;
    o.state_loaded = state_loaded;
    o.read = read;
    o.write = write;
    o.rom_offset = rom_offset;
    o.irq_pending = irq_pending;
    return o;
  }();
  return &ops;
}
