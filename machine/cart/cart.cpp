// Cartridge lifecycle: creation, loading a mapped image, reset, coprocessor catch-up, state section.
#include "machine/cart/cart.h"

#include <cstdlib>
#include <cstring>

#include "machine/snes/snes.h"
#include "services/state_stream.h"

// Indexed by CartType, so the order must match the constants 0-8.
static const char* const kCartTypeNames[kCartTypeCount] = {
    "unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1",
};

static CartCoprocessorOps g_coprocessor_ops[kCartTypeCount];
static bool g_coprocessor_ops_set[kCartTypeCount];

const char* cart_type_name(unsigned type) { return type < kCartTypeCount ? kCartTypeNames[type] : "unknown"; }

void cart_set_coprocessor_ops(CartType type, const CartCoprocessorOps* ops) {
  // Only coprocessor kinds (3-8) take a table; other kinds are ignored.
  if (type < kCartSuperFx || type >= kCartTypeCount) return;
  g_coprocessor_ops_set[type] = ops != nullptr;
  if (ops) g_coprocessor_ops[type] = *ops;
  else std::memset(&g_coprocessor_ops[type], 0, sizeof g_coprocessor_ops[type]);
}

// calloc leaves every unit pointer null and has_ops false, so no coprocessor is present until
// cart_load. The clock source starts as the machine's master clock.
Cart* cart_create(Snes* machine) {
  Cart* cart = static_cast<Cart*>(std::calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->machine = machine;
  cart->clock_source = machine ? &machine->master_clock : nullptr;
  return cart;
}

// The unit is destroyed through the cart's own copy of the table, then all five pointers are
// cleared so cart_coprocessor returns null.
static void release_coprocessor(Cart* cart) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (unit && ops && ops->destroy) ops->destroy(unit);
  cart->gsu = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

void cart_destroy(Cart* cart) {
  if (!cart) return;
  release_coprocessor(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  std::free(cart);
}

void cart_load(Cart* cart, CartType type, const uint8_t* rom, uint32_t rom_size, int32_t sram_size) {
  release_coprocessor(cart);
  std::free(cart->rom);
  std::free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = 0;
  cart->sram_size = 0;
  // An out-of-range type falls back to unknown. The kind's table is copied now, so later installs
  // do not reach this unit.
  cart->type = type < kCartTypeCount ? type : kCartUnknown;
  cart->has_ops = g_coprocessor_ops_set[cart->type];
  cart->ops = g_coprocessor_ops[cart->type];
  // A failed allocation leaves rom null and size 0. A sram_size below 1 gives no SRAM; otherwise
  // it is zero-filled.
  if (rom && rom_size) {
    cart->rom = static_cast<uint8_t*>(std::malloc(rom_size));
    if (cart->rom) {
      std::memcpy(cart->rom, rom, rom_size);
      cart->rom_size = rom_size;
    }
  }
  if (sram_size >= 1) {
    cart->sram = static_cast<uint8_t*>(std::calloc(1, (size_t)sram_size));
    if (cart->sram) cart->sram_size = (uint32_t)sram_size;
  }
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  // create runs after ROM and SRAM are in place. Kinds 0-2 never have a table, so their unit stays
  // null. Both DSP1 kinds share the dsp1 pointer.
  void* unit = ops && ops->create ? ops->create(cart) : nullptr;
  switch (cart->type) {
    case kCartSuperFx: cart->gsu = static_cast<Gsu*>(unit); break;
    case kCartCx4: cart->cx4 = static_cast<Cx4*>(unit); break;
    case kCartDsp1:
    case kCartDsp1HiRom: cart->dsp1 = static_cast<Dsp1*>(unit); break;
    case kCartSa1: cart->sa1 = static_cast<Sa1*>(unit); break;
    case kCartSdd1: cart->sdd1 = static_cast<Sdd1*>(unit); break;
    default: break;
  }
}

void cart_reset(Cart* cart) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (unit && ops && ops->reset) ops->reset(unit);
}

static void (*g_rom_owner_listener)(Cart* cart) = nullptr;

void cart_set_rom_owner_listener(void (*listener)(Cart* cart)) { g_rom_owner_listener = listener; }

void cart_note_rom_owner(Cart* cart) {
  if (g_rom_owner_listener) g_rom_owner_listener(cart);
}

bool cart_cpu_has_rom(Cart* cart) {
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  // The S-CPU owns the ROM unless a unit exists and its hook says otherwise.
  return !unit || !ops || !ops->cpu_has_rom || ops->cpu_has_rom(unit);
}

void cart_state_loaded(Cart* cart, uint64_t master_clock) {
  // Unlike the other calls, this one tolerates a null cart.
  void* unit = cart ? cart_coprocessor(cart) : nullptr;
  const CartCoprocessorOps* ops = cart ? cart_coprocessor_ops(cart) : nullptr;
  if (unit && ops && ops->state_loaded) ops->state_loaded(unit, master_clock);
}

void cart_note_access(Cart* cart, uint8_t bank, uint16_t address) {
  // Bank and address are packed into one 24-bit value, for example bank $C0 and $1234 become
  // $C01234.
  cart->last_cpu_address = ((uint32_t)bank << 16) + address;
}

void cart_set_clock_source(Cart* cart, const uint64_t* clock) { cart->clock_source = clock; }

void cart_serialize(Cart* cart, StateStream* stream) {
  // SRAM comes first, then the unit's section. States below version 9 carry no GSU section, so
  // nothing is transferred for it.
  if (cart->sram && cart->sram_size) state_transfer(stream, cart->sram, cart->sram_size);
  void* unit = cart_coprocessor(cart);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  if (!unit || !ops || !ops->serialize) return;
  if (cart->gsu) {
    if (snes_get_state_version() >= 9) ops->serialize(unit, stream);
  } else if (cart->sa1) {
    // SA1 states store the last CPU address before the unit's section. It is masked to 24 bits on
    // load.
    uint32_t last = cart->last_cpu_address;
    state_transfer_u32(stream, &last);
    if (state_stream_loading(stream) && state_stream_moves_bytes(stream)) cart->last_cpu_address = last & 0xFFFFFF;
    ops->serialize(unit, stream);
  } else {
    ops->serialize(unit, stream);
  }
}
