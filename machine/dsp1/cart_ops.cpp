// The DSP-1 as the cartridge's coprocessor on both DSP-1 boards: created with its firmware when
// the cartridge loads, caught up before every access, its two ports in the board's window.
#include "machine/cart/cart.h"
#include "machine/dsp1/dsp1.h"

namespace {

void* create(Cart* cart) {
  Dsp1* dsp = dsp1_create();
  if (!dsp) return nullptr;
  dsp->clock_source = cart ? cart->clock_source : nullptr;
  dsp1_load_firmware(dsp);  // without firmware the chip stays inert
  dsp1_reset(dsp);
  return dsp;
}

void destroy(void* unit) { dsp1_destroy(static_cast<Dsp1*>(unit)); }
void reset(void* unit) { dsp1_reset(static_cast<Dsp1*>(unit)); }
void catch_up(void* unit, uint64_t master_clock, uint32_t) { dsp1_run_to_clock(static_cast<Dsp1*>(unit), master_clock); }
void serialize(void* unit, StateStream* stream) { dsp1_serialize(static_cast<Dsp1*>(unit), stream); }
void state_loaded(void* unit, uint64_t master_clock) { dsp1_state_loaded(static_cast<Dsp1*>(unit), master_clock); }

int read(void* unit, CartWindow window, uint32_t address) {
  if (window != kCartWindowDsp1Port) return -1;
  return dsp1_read(static_cast<Dsp1*>(unit), address);
}

void write(void* unit, CartWindow window, uint32_t address, uint8_t value) {
  if (window == kCartWindowDsp1Port) dsp1_write(static_cast<Dsp1*>(unit), address, value);
}

}  // namespace

void dsp1_install_cart_ops(void) {
  static CartCoprocessorOps ops = {};
  ops.create = create;
  ops.destroy = destroy;
  ops.reset = reset;
  ops.catch_up = catch_up;
  ops.serialize = serialize;
  ops.state_loaded = state_loaded;
  ops.read = read;
  ops.write = write;
  cart_set_coprocessor_ops(kCartDsp1, &ops);
  cart_set_coprocessor_ops(kCartDsp1HiRom, &ops);
}
