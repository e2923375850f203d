/*
 * Installs the real PPU and APU functions and the coprocessor cartridge operations into the
 * machine's device hook table. snes_use_standard_devices copies the current table, overwrites the
 * PPU and APU entries with the functions here or their library counterparts, and installs the
 * copy. The coprocessor ops are installed after that. The create_ppu adapter gives the PPU its own
 * machine hooks, carrying the Snes pointer as context so the PPU can ask for the beam position.
 * Most other adapters narrow an address or port before forwarding.
 */
#include "machine/standard/standard_devices.h"

#include "machine/apu/apu.h"
#include "machine/apu/shadow.h"
#include "machine/cart/cart.h"
#include "machine/cx4/cx4.h"
#include "machine/dsp1/dsp1.h"
#include "machine/gsu/gsu.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/replay.h"
#include "machine/ppu/world_cache.h"
#include "machine/sa1/sa1.h"
#include "machine/sdd1/sdd1.h"
#include "machine/snes/seams.h"
#include "machine/snes/snes.h"

namespace {

// The PPU is told the beam position of the machine that created it (one machine per process).
void beam_of_machine(void* ctx, uint16_t* h_master_cycles, uint16_t* v_line) {
  const Snes* snes = static_cast<const Snes*>(ctx);
  *h_master_cycles = snes->h_counter;
  *v_line = snes->v_counter;
}

void world_store(void*, uint16_t word_address, uint16_t word) { ws_world_store_tile(word_address, word); }
bool world_active(void*, int layer) { return ws_world_layer_active(layer); }
uint16_t world_lookup(void*, int layer, int32_t screen_x, int32_t scrolled_y, uint16_t hscroll, uint16_t address,
                      uint16_t entry) {
  return ws_world_lookup_tile(layer, screen_x, scrolled_y, hscroll, address, entry);
}

void world_camera(void*, int layer, int32_t* camera_x, int32_t* camera_y, int32_t* vscroll) {
  *camera_x = ws_world_camera_x(layer);
  *camera_y = ws_world_camera_y(layer);
  *vscroll = ws_world_scroll_y(layer);
}

// Starts from the installed PPU machine hooks, so any entry not assigned below keeps its current
// value. The hooks are set before ppu_create runs.
Ppu* create_ppu(Snes* snes) {
  PpuMachineHooks hooks = *ppu_machine_hooks();
  // beam_of_machine casts this context back to a Snes and reads its counters, so the pointer has
  // to be the machine passed to create_ppu.
  hooks.ctx = snes;
  hooks.beam_position = beam_of_machine;
  // The widescreen world cache watches VRAM writes and serves the margins.
  hooks.world_store_tile = world_store;
  hooks.world_layer_active = world_active;
  hooks.world_lookup_tile = world_lookup;
  hooks.world_camera = world_camera;
  ppu_set_machine_hooks(&hooks);
  return ppu_create();
}

// Only the low byte of the address reaches the PPU: 0x2118 arrives as 0x18.
uint8_t read_ppu(Ppu* ppu, uint16_t address) { return ppu_read(ppu, (uint8_t)address); }
void write_ppu(Ppu* ppu, uint16_t address, uint8_t value) { ppu_write(ppu, (uint8_t)address, value); }
void set_write_source(uint8_t source) { g_ppu_write_source = source; }
uint16_t vram_address_of(Ppu* ppu) { return ppu->vram_address; }

Apu* create_apu(Snes*) { return apu_create(); }
// The mask keeps the port index within 0 to 3, so port 5 reads the same slot as port 1. Writes use
// the same mask.
uint8_t read_apu_port(Apu* apu, uint8_t port) { return apu->apu_to_cpu_ports[port & 3]; }
void write_apu_port(Apu* apu, uint8_t port, uint8_t value) { apu_write_port_now(apu, port & 3, value); }

}  // namespace

void snes_use_standard_devices(void) {
  // Copying the installed table first leaves every hook not assigned here as it was.
  SnesDeviceHooks hooks = *snes_device_hooks();
  hooks.ppu_create = create_ppu;
  hooks.ppu_destroy = ppu_destroy;
  hooks.ppu_reset = ppu_reset;
  hooks.ppu_read = read_ppu;
  hooks.ppu_write = write_ppu;
  hooks.ppu_serialize = ppu_serialize;
  hooks.ppu_replay_snapshot = ppu_replay_snapshot;
  hooks.ppu_replay_disarm = ppu_replay_disarm;
  hooks.ppu_reg_log_append = ppu_reg_log_append;
  hooks.ppu_replay_log = ppu_replay_log;
  hooks.ppu_set_write_source = set_write_source;
  hooks.ppu_vram_address = vram_address_of;
  hooks.ppu_write_run = ppu_write_run;
  hooks.apu_create = create_apu;
  hooks.apu_destroy = apu_destroy;
  hooks.apu_reset = apu_reset;
  hooks.apu_read_port = read_apu_port;
  hooks.apu_write_port = write_apu_port;
  hooks.apu_run_owed_cycles = apu_run_owed_cycles;
  hooks.apu_serialize = apu_serialize;
  snes_set_device_hooks(&hooks);
  // Runs after the device table is installed, with the cartridge coprocessor ops registered per
  // kind.
  dsp_shadow_install();
  dsp1_install_cart_ops();
  cx4_install_cart_ops();
  gsu_install_cart_ops();
  cart_set_coprocessor_ops(kCartSa1, sa1_cart_ops());
  cart_set_coprocessor_ops(kCartSdd1, sdd1_cart_ops());
}
