// Save states in memory, the path run-ahead and rewind take every frame: one save into a kept
// buffer and one validated load of it, on the save-state fixture after 60 frames. The state's size
// is reported as a counter.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/state/savestate.h"

namespace {

const GameInfo g_bench_info = lle_game_info("savestatebench");

bool start_machine(benchmark::State& state) {
  std::FILE* file = std::fopen(TW_STATE_FIXTURE, "rb");
  std::vector<uint8_t> rom(1 << 20);
  size_t size = file ? std::fread(rom.data(), 1, rom.size(), file) : 0;
  if (file) std::fclose(file);
  snes_enable_guest_clock_apu();
  snes_set_game_info(&g_bench_info);
  if (!size || !SnesInit(rom.data(), (int32_t)size)) {
    state.SkipWithError("the save-state fixture is missing; build the tests' fixtures first");
    return false;
  }
  for (int i = 0; i < 60; ++i) snes_run_frame(0);
  return true;
}

}  // namespace

static void BM_SaveStateToMemory(benchmark::State& state) {
  if (!start_machine(state)) return;
  std::vector<uint8_t> buffer(savestate_save_memory(nullptr, 0));
  for (auto _ : state) benchmark::DoNotOptimize(savestate_save_memory(buffer.data(), buffer.size()));
  state.counters["state_bytes"] = (double)buffer.size();
}

static void BM_LoadStateFromMemory(benchmark::State& state) {
  if (!start_machine(state)) return;
  std::vector<uint8_t> buffer(savestate_save_memory(nullptr, 0));
  savestate_save_memory(buffer.data(), buffer.size());
  savestate_set_rollback_load(true);
  for (auto _ : state) {
    if (!savestate_load_memory(buffer.data(), buffer.size())) state.SkipWithError("load refused");
  }
  savestate_set_rollback_load(false);
  state.counters["state_bytes"] = (double)buffer.size();
}

BENCHMARK(BM_SaveStateToMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStateFromMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
