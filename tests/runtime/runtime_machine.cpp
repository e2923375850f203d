/*
 * Builds byte-patterned ROM images with a valid internal header, and manages the process's single
 * global machine in g_snes. create_machine destroys any earlier machine, installs the standard
 * devices and the runtime hooks, clears the shared runtime globals, then creates the machine over
 * g_ram and points the cartridge's clock at the CPU's access clock. load_machine adds loading and
 * resetting an image on top of that, load_empty_machine stops after creation, and drop_machine
 * leaves no machine at all.
 */
#include "tests/runtime/runtime_machine.h"

#include <cstring>

#include "machine/cart/cart.h"
#include "machine/standard/standard_devices.h"
#include "machine/snes/snes.h"
#include "runtime/bridge_state.h"
#include "runtime/machine_api.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_state.h"

namespace runtime_test {

// Mixes low, middle and high offset bits so nearby and distant offsets differ; e.g. offset 1 gives
// 7, and 0x10000 gives 0x70000 ^ 0x100 ^ 13, which truncates to 13.
uint8_t pattern_byte(uint32_t offset) { return static_cast<uint8_t>((offset * 7) ^ (offset >> 8) ^ (offset >> 16) * 13); }

std::vector<uint8_t> build_image(uint32_t size, uint8_t map_mode, uint8_t sram_code) {
  std::vector<uint8_t> rom(size);
  for (uint32_t i = 0; i < size; ++i) rom[i] = pattern_byte(i);
  // Odd map modes ($21) put the header at $FFC0, even ones at $7FC0; the image must reach past
  // header + 0x3D or these writes overrun.
  const uint32_t header = (map_mode & 1) ? 0xFFC0 : 0x7FC0;
  const char title[] = "RUNTIME BUS TEST     ";
  std::memcpy(&rom[header], title, 21);
  rom[header + 0x15] = map_mode;
  rom[header + 0x16] = sram_code ? 0x02 : 0x00;
  uint8_t size_code = 0;
  while ((1024u << size_code) < size) size_code++;
  rom[header + 0x17] = size_code;
  rom[header + 0x18] = sram_code;
  rom[header + 0x19] = 0x01;
  rom[header + 0x1A] = 0x00;
  rom[header + 0x1B] = 0x00;
  rom[header + 0x3C] = 0x00;  // reset vector $8000
  rom[header + 0x3D] = 0x80;
  // The checksum and complement are preset to FF FF 00 00, which sums to 0x1FE, the same byte
  // total as any real checksum/complement pair, so the sum stays valid once they are overwritten.
  rom[header + 0x1C] = 0xFF;
  rom[header + 0x1D] = 0xFF;
  rom[header + 0x1E] = 0x00;
  rom[header + 0x1F] = 0x00;
  uint32_t sum = 0;
  for (uint8_t byte : rom) sum += byte;
  rom[header + 0x1E] = sum & 0xFF;
  rom[header + 0x1F] = (sum >> 8) & 0xFF;
  rom[header + 0x1C] = ~sum & 0xFF;
  rom[header + 0x1D] = (~sum >> 8) & 0xFF;
  return rom;
}

namespace {
// Clears the globals that survive between tests, so counters and bridge state from one machine do
// not leak into the next.
void reset_runtime_state() {
  cpu_state_init(&g_cpu, g_ram);
  std::memset(g_ram, 0, sizeof g_ram);
  g_memsel = 0;
  g_hdmaen_latch = 0;
  g_main_cycles = 0;
  g_apu_port_cycles = 0;
  snes_set_refresh_state(0, 0);
  g_bridge = BridgeState{};
  g_interp.in_instruction = 0;
  g_interp.apu_pending = 0;
  g_frame_counter = 0;
}

// g_cpu must outlive the machine, since the cartridge reads its access_start_clock.
void create_machine() {
  drop_machine();
  snes_use_standard_devices();
  runtime_install_machine_hooks();
  reset_runtime_state();
  g_snes = snes_create(g_ram);
  cart_set_clock_source(g_snes->cart, &g_cpu.access_start_clock);
}

}  // namespace

// On a refused image this returns false with the fresh, unloaded machine still in g_snes and g_rom
// left null.
bool load_machine(const std::vector<uint8_t>& rom) {
  create_machine();
  if (!snes_load(g_snes, rom.data(), static_cast<int32_t>(rom.size()))) return false;
  g_rom = g_snes->cart->rom;
  snes_reset_machine(g_snes, 1);
  // Copied after the reset so the machine's master clock starts equal to the CPU's.
  g_snes->master_clock = g_cpu.master_clock;
  return true;
}

void load_empty_machine() { create_machine(); }

// Works with no machine present; both pointers end up null either way.
void drop_machine() {
  if (g_snes) snes_destroy(g_snes);
  g_snes = nullptr;
  g_rom = nullptr;
}

}  // namespace runtime_test
