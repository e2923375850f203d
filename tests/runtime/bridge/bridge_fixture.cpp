/*
 * Support code for the bridge tests, which all share one emulated machine. load_rom and
 * load_fixture clear all bridge state, install a test GameInfo, and then build the machine with
 * SnesInit. The frame, pixel and work RAM helpers run that machine and read back its results.
 * enter is the prologue for the test's compiled bodies, and aot_fixture_rows hands those bodies
 * out as an AOT table. mix_cpu_and_machine hashes the CPU and machine state so two runs can be
 * compared.
 */
#include "tests/runtime/bridge/bridge_fixture.h"

#include <cstddef>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/callstack.h"
#include "runtime/cpu_bus.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/support/test_support.h"

namespace bridge_test {

namespace {

// Built once at static initialisation; load_rom installs its address, so it must outlive the
// machine.
const GameInfo g_test_game_info = lle_game_info("bridgetest");

}  // namespace

std::vector<uint8_t> fixture_bytes(const std::string& name) { return tw_test::read_file(tw_test::fixture_path(name)); }

void reset_bridge_state() { snes_runtime_reset_state(); }

bool load_rom(const std::vector<uint8_t>& rom) {
  // The reset comes first, so no earlier test's bridge state carries over into the new machine.
  reset_bridge_state();
  snes_set_game_info(&g_test_game_info);
  return SnesInit(rom.data(), static_cast<int32_t>(rom.size())) != nullptr;
}

bool load_fixture(const std::string& name) {
  const std::vector<uint8_t> rom = fixture_bytes(name);
  // Empty bytes short-circuit, so a missing fixture never resets or initialises anything.
  return !rom.empty() && load_rom(rom);
}

const std::vector<uint32_t>& run_and_render(int frames) {
  // A static buffer, so the returned reference stays valid, but each later call overwrites it.
  static std::vector<uint32_t> pixels(kPictureWidth * kPictureHeight);
  ppu_set_output(g_snes->ppu, pixels.data(), kPictureWidth * 4, kPpuFlagLineRenderer);
  for (int frame = 0; frame < frames; ++frame) snes_run_frame(0);
  // The render runs once, after all the frames, so only the last frame is drawn.
  g_game_info->render_frame();
  return pixels;
}

int pixel_bgr15(uint32_t pixel) {
  // Takes the top 5 bits of each 8-bit channel: 0x00FF8000 gives r=31, g=16, b=0, which packs to
  // 0x21F.
  const int r = (pixel >> 19) & 31, g = (pixel >> 11) & 31, b = (pixel >> 3) & 31;
  return b << 10 | g << 5 | r;
}

uint16_t wram_word(uint32_t address) { return (uint16_t)(g_ram[address] | g_ram[address + 1] << 8); }

// On a yield, the name is popped as a yield and the trap's result is passed out with false;
// otherwise the entry S and return size are kept.
bool enter(CpuState* cpu, const char* name, uint32_t address, int* result, uint16_t* entry_s, uint8_t* size) {
  g_callstack_current_func = name;
  callstack_push(name);
  if (bridge_deadline_check(cpu)) {
    callstack_pop_yield();
    *result = bridge_trap_yield(cpu, address);
    return false;
  }
  *entry_s = cpu->s;
  *size = cpu->return_size;
  // A handoff may replace both the entry S and the size, and the CPU then takes the new size.
  if (callstack_take_handoff(entry_s, size)) cpu->return_size = *size;
  g_callstack_entry_sp[g_callstack_depth - 1] = *entry_s;
  return true;
}

// The compiled bodies for the bridge_aot fixture's routines (the tests' compiled entry table).
namespace {

// $00:9000: LDA #$42; STA $20; RTL -- and a native-only mark $26 = $AA.
int body_9000(CpuState* cpu) {
  int result = 0;
  uint16_t entry_s;
  uint8_t size;
  if (!enter(cpu, "test_9000", 0x009000, &result, &entry_s, &size)) return result;
  // Only the low byte of A changes, as with an 8-bit LDA; $42 is nonzero with bit 7 clear, so N
  // and Z are both 0.
  cpu->a = (uint16_t)((cpu->a & 0xFF00) | 0x42);
  cpu->flag_n = 0;
  cpu->flag_z = 0;
  cpu_bus_write8(cpu, 0, 0x0020, 0x42);
  cpu_bus_write8(cpu, 0, 0x0026, 0xAA);
  // Adding 3 pops the JSL's 3-byte return address, as RTL would.
  cpu->s = (uint16_t)(cpu->s + 3);
  callstack_pop_return();
  return 0;
}

// $00:9100: LDA #$77; STA $23, then the rest ($00:9104) in the interpreter.
int body_9100(CpuState* cpu) {
  int result = 0;
  uint16_t entry_s;
  uint8_t size;
  if (!enter(cpu, "test_9100", 0x009100, &result, &entry_s, &size)) return result;
  cpu->a = (uint16_t)((cpu->a & 0xFF00) | 0x77);
  cpu_bus_write8(cpu, 0, 0x0023, 0x77);
  callstack_pop_return();
  // The entry S and size go along to the fall-back, and its result becomes this body's result.
  return bridge_interp_fallback(cpu, 0x009104, 0x009104, entry_s, size, 1);
}

const AotEntry g_aot_rows[2] = {
    {0x009000, 0, {body_9000, body_9000, body_9000, body_9000}, 0, {}},
    {0x009100, 0, {body_9100, body_9100, body_9100, body_9100}, 0, {}},
};

}  // namespace

const AotEntry* aot_fixture_rows() { return g_aot_rows; }

void native_mode_cpu() {
  g_cpu.flag_e = 0;
  g_cpu.flag_m = 1;
  g_cpu.flag_x = 1;
  g_cpu.flag_i = 1;
  g_cpu.s = 0x01FF;
  g_cpu.pb = 0;
  g_cpu.db = 0;
  g_cpu.d = 0;
}

// The caller supplies the starting value; each byte is XORed in and then multiplied by the 64-bit
// FNV prime.
uint64_t mix_cpu_and_machine(uint64_t h) {
  auto mix = [&h](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  };
  mix(&g_cpu, offsetof(CpuState, wram));  // registers, flags, open bus
  mix(&g_cpu.cycles, sizeof g_cpu.cycles);
  mix(&g_cpu.master_clock, sizeof g_cpu.master_clock);
  mix(g_ram, kWramSize);
  // Widening every field to uint32_t keeps the hash independent of the member types.
  const uint32_t machine[] = {g_snes->h_counter, g_snes->v_counter, g_snes->timeup, g_snes->nmi_flag,
                              g_snes->irq.raised, g_snes->irq.missed};
  mix(machine, sizeof machine);
  mix(&g_snes->master_clock, sizeof g_snes->master_clock);
  return h;
}

}  // namespace bridge_test
