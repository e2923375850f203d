// The audio pump's block: one 800-frame block at 48 kHz from a ring held at the target fill,
// with the producer topping it up between blocks the way the S-DSP would (frames/s reported).
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/audio/audio_pump.h"
#include "runtime/audio/audio_ring.h"

static void BM_AudioPumpBlock(benchmark::State& state) {
  static DspFrame frames[kAudioRingFrames];
  for (uint32_t i = 0; i < kAudioRingFrames; ++i) frames[i] = DspFrame{(int16_t)(i * 7), (int16_t)(-(int32_t)i * 5)};
  uint32_t write_pos = kAudioPumpTargetFill, read_pos = 0;
  AudioRing ring{frames, &write_pos, &read_pos};
  audio_pump_reset_all();
  snes_set_sample_rate(48000);
  std::vector<int16_t> block(2 * 800);
  for (auto _ : state) {
    write_pos = read_pos + kAudioPumpTargetFill;
    snes_audio_rate_control(&ring, block.data(), 800);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed((int64_t)state.iterations() * 800);
  audio_pump_reset_all();
}
BENCHMARK(BM_AudioPumpBlock);
BENCHMARK_MAIN();
