// The DSP-1's instruction rate (real time needs 7.6 million a second, about 126,500 a frame) and
// the S-DSP shadow mixer's cost per emulated second (32,040 frames).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/apu/dsp.h"
#include "machine/apu/shadow.h"
#include "machine/dsp1/dsp1.h"

namespace {

void BM_Dsp1Instructions(benchmark::State& state) {
  Dsp1* d = dsp1_create();
  // A loop of ALU work with a data-ROM walk: OP A := A + RAM[DP] with DP and RP stepping, then jump.
  d->program_rom[0] = (1u << 20) | (5u << 16) | (1u << 13) | (1u << 8) | (6u << 4) | 2u;
  d->program_rom[1] = (2u << 22) | (0x100u << 13) | (0u << 2);
  d->firmware_loaded = 1;
  uint64_t clock = 0;
  for (auto _ : state) {
    clock += 357368;  // one frame of master time
    dsp1_run_to_clock(d, clock);
  }
  state.counters["instructions_per_second"] =
      benchmark::Counter(double(d->instructions), benchmark::Counter::kIsRate);
  dsp1_destroy(d);
}
BENCHMARK(BM_Dsp1Instructions);

void BM_ShadowMixerEmulatedSecond(benchmark::State& state) {
  std::vector<uint8_t> aram(65536);
  Dsp* dsp = dsp_create(aram.data());
  for (int v = 0; v < 8; ++v) {
    DspVoice& voice = dsp->voices[v];
    voice.envelope = 1500;
    voice.volume_left = 60;
    voice.volume_right = -40;
    for (int i = 0; i < 19; ++i) voice.buffer[i] = int16_t((i * 1731 + v * 97) % 16000 - 8000);
  }
  dsp->main_volume_left = dsp->main_volume_right = 100;
  auto* mixer = static_cast<DspShadowMixer*>(std::calloc(1, sizeof(DspShadowMixer)));
  dsp_shadow_init(mixer);
  mixer->armed = 1;
  int32_t left = 0, right = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < 32040; ++frame) {
      for (DspVoice& voice : dsp->voices) voice.pitch_counter = uint16_t(voice.pitch_counter + 0x1234);
      dsp_shadow_mixer_process(mixer, dsp, frame & 0x3FFF, -(frame & 0x1FFF), &left, &right);
    }
    benchmark::DoNotOptimize(left);
  }
  std::free(mixer);
  dsp_destroy(dsp);
}
BENCHMARK(BM_ShadowMixerEmulatedSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
