#include "tests/runtime/bridge/bridge_fixture.h"

#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "tests/support/test_support.h"

namespace bridge_test {

namespace {

const GameInfo g_test_game_info = lle_game_info("bridgetest");

}  // namespace

std::vector<uint8_t> fixture_bytes(const std::string& name) { return tw_test::read_file(tw_test::fixture_path(name)); }

void reset_bridge_state() { snes_runtime_reset_state(); }

bool load_rom(const std::vector<uint8_t>& rom) {
  reset_bridge_state();
  snes_set_game_info(&g_test_game_info);
  return SnesInit(rom.data(), static_cast<int32_t>(rom.size())) != nullptr;
}

bool load_fixture(const std::string& name) {
  const std::vector<uint8_t> rom = fixture_bytes(name);
  return !rom.empty() && load_rom(rom);
}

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

}  // namespace bridge_test
