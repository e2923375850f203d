// Save states in memory: one save into a kept buffer and one validated load of it, on the
// save-state fixture after 60 frames (the state's size is reported as a counter), as run-ahead and
// rewind take them every few frames (argument 1: no CRC over the stream) and as a slot or file
// save seals them (argument 0); host frames with 0 and 4 frames of run-ahead on the run-ahead fixture,
// rendered as the host renders them; and one rewind capture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/machine_api.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"
#include "runtime/state/savestate.h"

namespace {

const GameInfo g_bench_info = lle_game_info("savestatebench");

bool start_machine(benchmark::State& state, const char* fixture = TW_STATE_FIXTURE) {
  std::FILE* file = std::fopen(fixture, "rb");
  std::vector<uint8_t> rom(1 << 20);
  size_t size = file ? std::fread(rom.data(), 1, rom.size(), file) : 0;
  if (file) std::fclose(file);
  snes_runtime_reset_state();  // each benchmark starts the machine afresh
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
  savestate_set_memory_snapshot(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(savestate_save_memory(buffer.data(), buffer.size()));
  savestate_set_memory_snapshot(false);
  state.counters["state_bytes"] = (double)buffer.size();
}

static void BM_LoadStateFromMemory(benchmark::State& state) {
  if (!start_machine(state)) return;
  std::vector<uint8_t> buffer(savestate_save_memory(nullptr, 0));
  savestate_set_memory_snapshot(state.range(0) != 0);
  savestate_save_memory(buffer.data(), buffer.size());
  savestate_set_rollback_load(true);
  for (auto _ : state) {
    if (!savestate_load_memory(buffer.data(), buffer.size())) state.SkipWithError("load refused");
  }
  savestate_set_rollback_load(false);
  savestate_set_memory_snapshot(false);
  state.counters["state_bytes"] = (double)buffer.size();
}

std::vector<uint32_t> g_pixels(256 * 224);
void render_hook(void*, uint32_t) { g_bench_info.render_frame(); }

// Host frames per second at run-ahead state.range(0) (0: the plain frame and its render).
static void BM_HostFrameWithRunAhead(benchmark::State& state) {
  if (!start_machine(state, TW_RUNAHEAD_FIXTURE)) return;
  ppu_set_output(g_snes->ppu, g_pixels.data(), 256 * 4, kPpuFlagLineRenderer);
  runahead_set_frame_capture(render_hook, nullptr);
  runahead_set_frames((int32_t)state.range(0));
  uint32_t input = 0;
  for (auto _ : state) {
    input = (input + 0x10) & 0xF0;
    if (!runahead_run_frame(input)) {
      snes_run_frame(input);
      g_bench_info.render_frame();
    }
  }
  runahead_set_frames(0);
  runahead_free();
  state.SetItemsProcessed(state.iterations());  // items/s = host frames per second
}

// One rewind capture (interval 1): a save into the slot's kept buffer.
static void BM_RewindCapture(benchmark::State& state) {
  if (!start_machine(state)) return;
  setenv("KORVANE_REWIND_INTERVAL", "1", 1);
  snes_rewind_free();
  snes_rewind_init();
  for (auto _ : state) snes_rewind_capture();
  snes_rewind_free();
  unsetenv("KORVANE_REWIND_INTERVAL");
}

BENCHMARK(BM_HostFrameWithRunAhead)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveStateToMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadStateFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
