// The DSP-1's instruction rate (real time needs 7.6 million a second, about 126,500 a frame), the
// CX4's cycle rate (real time needs 20 million a second), the GSU's step rate (a busy GSU at 21 MHz
// takes up to about 21 million cached steps an emulated second) and the S-DSP shadow mixer's cost
// per emulated second (32,040 frames).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/apu/dsp.h"
#include "machine/apu/shadow.h"
#include "machine/cx4/cx4.h"
#include "machine/dsp1/dsp1.h"
#include "machine/gsu/gsu.h"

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

void BM_Cx4Cycles(benchmark::State& state) {
  // A loop of data-ROM reads, a multiply, data-RAM traffic and shifts, then a jump back.
  static const uint16_t kProgram[] = {0x7000, 0x6008, 0x9860, 0x6002, 0xE00C, 0xE800, 0x6800, 0xC401,
                                      0x8401, 0xB4FF, 0xF001, 0x0800};
  std::vector<uint8_t> rom(65536, 0);
  for (size_t k = 0; k < sizeof kProgram / sizeof kProgram[0]; ++k) {
    rom[2 * k] = uint8_t(kProgram[k]);
    rom[2 * k + 1] = uint8_t(kProgram[k] >> 8);
  }
  Cx4* chip = cx4_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  cx4_load_firmware(chip, nullptr);
  cx4_write(chip, 0x7F4A, 0x80);
  cx4_write(chip, 0x7F4F, 0);
  uint64_t clock = 0;
  for (auto _ : state) {
    clock += 357368;  // one frame of master time
    cx4_run_to_clock(chip, clock);
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(double(clock) * kCx4ClockHz / kCx4MasterHz, benchmark::Counter::kIsRate);
  cx4_destroy(chip);
}
BENCHMARK(BM_Cx4Cycles);

void BM_GsuSteps(benchmark::State& state) {
  // From the code cache at 21 MHz: an ALU/plot/multiply loop under LOOP, restarted by a branch.
  static const uint8_t kProgram[] = {0xFC, 0xFF, 0xFF,  // IWT R12,#$FFFF
                                     0xFD, 0x06, 0x00,  // IWT R13,#6
                                     0x51, 0x4E, 0x4C,  // ADD R1; COLOR; PLOT
                                     0x82, 0xD3, 0x3C,  // MULT R2; INC R3; LOOP
                                     0x01, 0x05, 0xF1,  // NOP (delay slot); BRA to 0
                                     0x01};
  std::vector<uint8_t> rom(65536, 0);
  std::vector<uint8_t> ram(65536, 0);
  std::memcpy(rom.data(), kProgram, sizeof kProgram);
  Gsu* chip = gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  gsu_write_reg(chip, 0x3039, 1);     // 21 MHz
  gsu_write_reg(chip, 0x3037, 0x20);  // fast multiply
  gsu_write_reg(chip, 0x303A, 0x01);  // 4 bpp
  gsu_write_reg(chip, 0x301E, 0x00);
  gsu_write_reg(chip, 0x301F, 0x00);
  uint64_t clock = 0;
  for (auto _ : state) {
    clock += 357368;  // one frame of master time
    gsu_run_to_clock(chip, clock);
  }
  state.counters["steps_per_second"] = benchmark::Counter(double(chip->steps), benchmark::Counter::kIsRate);
  state.counters["steps_per_emulated_second"] = double(chip->steps) * 21477272.0 / double(clock ? clock : 1);
  gsu_free(chip);
}
BENCHMARK(BM_GsuSteps);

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
