// The S-DD1 as the cartridge's coprocessor: its windows, DMA hand-off and register shadow.
#include "machine/cart/cart.h"
#include "machine/sdd1/sdd1.h"

namespace {

Sdd1* as_sdd1(void* unit) { return static_cast<Sdd1*>(unit); }

void* create(Cart* cart) { return sdd1_create(cart->rom, cart->rom_size); }
void destroy(void* unit) { sdd1_free(as_sdd1(unit)); }
void reset(void* unit) { sdd1_reset(as_sdd1(unit)); }
void serialize(void* unit, StateStream* stream) { sdd1_serialize(as_sdd1(unit), stream); }

// Register-window accesses go straight to the register file. ROM-window accesses at $8000 and up
// first try the decompressed stream. Otherwise banks $C0 and above are mapped through the MMC
// pages and lower banks through sdd1_rom_offset. Any other window, or an unmapped offset, gives
// -1.
int read(void* unit, CartWindow window, uint32_t address) {
  Sdd1* s = as_sdd1(unit);
  if (window == kCartWindowSdd1Register) return sdd1_read(s, (uint16_t)address);
  if (window != kCartWindowSdd1Rom) return -1;
  uint8_t byte;
  // A CPU read of a shadowed DMA source address takes the next decompressed byte instead of the
  // ROM byte. Only the upper half of a bank is offered to the stream.
  if ((address & 0xFFFF) >= 0x8000 && sdd1_read_decompressed(s, address, &byte)) return byte;
  int64_t offset = (address >> 16) >= 0xC0 ? sdd1_mmc_offset(s, address)
                                           : sdd1_rom_offset(s, (uint8_t)(address >> 16), (uint16_t)address);
  return offset < 0 ? -1 : s->rom[offset];
}

void write(void* unit, CartWindow window, uint32_t address, uint8_t value) {
  if (window == kCartWindowSdd1Register) sdd1_write(as_sdd1(unit), (uint16_t)address, value);
}

// Follows the same bank split as read but never touches the decompressed stream, so the caller
// always gets a raw ROM offset or -1.
int64_t rom_offset(void* unit, CartWindow window, uint32_t address) {
  if (window != kCartWindowSdd1Rom) return -1;
  const Sdd1* s = as_sdd1(unit);
  if ((address >> 16) >= 0xC0) return sdd1_mmc_offset(s, address);
  return sdd1_rom_offset(s, (uint8_t)(address >> 16), (uint16_t)address);
}

void arm(void* unit, uint8_t channel, uint32_t source, uint16_t byte_count) {
  sdd1_arm_channel(as_sdd1(unit), channel, source, byte_count);
}
int armed(void* unit, uint8_t channel) { return sdd1_channel_armed(as_sdd1(unit), channel) ? 1 : 0; }
// The two trailing byte arguments are ignored; the byte comes from the channel's decoded block.
uint8_t dma_byte(void* unit, uint8_t channel, uint8_t, uint8_t) { return sdd1_dma_byte(as_sdd1(unit), channel); }
void shadow_write(void* unit, uint16_t address, uint8_t value) { sdd1_shadow_dma_reg(as_sdd1(unit), address, value); }
// sdd1_read changes no state, so a peek and a register read give the same value.
uint8_t peek(void* unit, uint16_t address) { return sdd1_read(as_sdd1(unit), address); }

}  // namespace

const CartCoprocessorOps* sdd1_cart_ops(void) {
  // Filled once on the first call. Any field not assigned stays null from the value-initialised
  // o{}, and every caller gets the same pointer.
  static CartCoprocessorOps ops = [] {
    CartCoprocessorOps o{};
    o.create = create;
    o.destroy = destroy;
    o.reset = reset;
    o.serialize = serialize;
    o.read = read;
    o.write = write;
    o.rom_offset = rom_offset;
    o.dma_arm_channel = arm;
    o.dma_channel_armed = armed;
    o.dma_byte = dma_byte;
    o.register_shadow_write = shadow_write;
    o.register_peek = peek;
    return o;
  }();
  return &ops;
}
