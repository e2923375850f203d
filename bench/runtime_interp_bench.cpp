// Interpreted guest instructions per second through the real CPU bus: a scheduler run over a loop
// that adds, stores to WRAM and polls a tracked register, so the idle detector never ends it early;
// once with coverage capture off and once with it on (a cost sample per instruction).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/cpu/cpu65816.h"
#include "machine/snes/snes.h"
#include "machine/standard/standard_devices.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/machine_api.h"

namespace {

// LoROM image whose reset code is: loop: CLC; ADC #$01; STA $10; LDX $4212; INC $7E2000; BRA loop
std::vector<uint8_t> bench_image() {
  std::vector<uint8_t> rom(0x8000, 0xEA);
  const uint8_t code[] = {0x18, 0x69, 0x01, 0x85, 0x10, 0xAE, 0x12, 0x42, 0xEE, 0x00, 0x20, 0x80, 0xF4};
  std::memcpy(rom.data(), code, sizeof code);
  const char title[] = "RUNTIME BENCH        ";
  std::memcpy(&rom[0x7FC0], title, 21);
  rom[0x7FD5] = 0x20;
  rom[0x7FD6] = 0x00;
  rom[0x7FD7] = 0x05;
  rom[0x7FD8] = 0x00;
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  uint32_t sum = 0;
  rom[0x7FDC] = 0xFF;
  rom[0x7FDD] = 0xFF;
  rom[0x7FDE] = 0x00;
  rom[0x7FDF] = 0x00;
  for (uint8_t byte : rom) sum += byte;
  rom[0x7FDE] = sum & 0xFF;
  rom[0x7FDF] = (sum >> 8) & 0xFF;
  rom[0x7FDC] = ~sum & 0xFF;
  rom[0x7FDD] = (~sum >> 8) & 0xFF;
  return rom;
}

bool load_machine(const std::vector<uint8_t>& rom) {
  snes_use_standard_devices();
  runtime_install_machine_hooks();
  cpu_state_init(&g_cpu, g_ram);
  g_snes = snes_create(g_ram);
  cart_set_clock_source(g_snes->cart, &g_cpu.access_start_clock);
  if (!snes_load(g_snes, rom.data(), static_cast<int32_t>(rom.size()))) return false;
  g_rom = g_snes->cart->rom;
  snes_reset_machine(g_snes, 1);
  g_snes->master_clock = g_cpu.master_clock;
  return true;
}

// Argument 0: capture off; 1: capture on (the command line's override, no files are written).
void BM_InterpretedFrame(benchmark::State& state) {
  const std::vector<uint8_t> rom = bench_image();
  if (!load_machine(rom)) {
    state.SkipWithError("the machine refused the bench image");
    return;
  }
  cov_set_overrides(0, -1, static_cast<int>(state.range(0)));
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint64_t before = cpu_total_instructions();
    bridge_set_deadline(g_cpu.master_clock + 357368);
    bridge_run_scheduled(&g_cpu, 0x008000);
    bridge_set_deadline(0);
    instructions += cpu_total_instructions() - before;
  }
  state.counters["guest_insns_per_s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  cov_set_overrides(0, -1, -1);
}
BENCHMARK(BM_InterpretedFrame)->ArgName("capture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
