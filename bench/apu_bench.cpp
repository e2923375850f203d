// Cost of the audio processor per emulated second (1,024,000 APU cycles, 32,000 S-DSP frames):
// the whole APU with a busy SPC700 program and eight echoing voices, then the SPC700 and the S-DSP
// on their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "machine/apu/apu.h"

namespace {

constexpr uint32_t kCyclesPerSecond = 1024000;
constexpr uint32_t kFramesPerSecond = kCyclesPerSecond / 32;

// A loop of loads, arithmetic, stores, a port write and a timer read.
const uint8_t kBusyLoop[] = {
    0xE4, 0x10,        // mov a, $10
    0x88, 0x03,        // adc a, #$03
    0xC4, 0x10,        // mov $10, a
    0x3D,              // inc x
    0xD8, 0xF5,        // mov $F5, x
    0xF5, 0x00, 0x20,  // mov a, !$2000+x
    0xCF,              // mul ya
    0xE4, 0xFD,        // mov a, $FD
    0x2F, 0xEF,        // bra start
};

Apu* make_busy_apu() {
  Apu* apu = apu_create();
  apu_reset(apu);
  std::memcpy(apu->aram + 0x0400, kBusyLoop, sizeof kBusyLoop);
  apu->boot_rom_enabled = 0;
  apu->spc->pc = 0x0400;
  apu->spc_wait = 0;
  apu_spc_write(apu, 0x00FA, 0x10);
  apu_spc_write(apu, 0x00F1, 0x01);

  // A looping two-block sine at $1000, directory at $0300, echo buffer at $8000.
  const double pi = std::acos(-1.0);
  for (int block = 0; block < 2; ++block) {
    uint8_t* out = apu->aram + 0x1000 + 9 * block;
    out[0] = block == 0 ? 0xB0 : 0xB3;
    for (int i = 0; i < 8; ++i) {
      int m = 16 * block + 2 * i;
      int hi = (int)std::lround(7 * std::sin(2 * pi * m / 32)) & 15;
      int lo = (int)std::lround(7 * std::sin(2 * pi * (m + 1) / 32)) & 15;
      out[1 + i] = (uint8_t)(hi << 4 | lo);
    }
  }
  apu->aram[0x0300] = 0x00, apu->aram[0x0301] = 0x10, apu->aram[0x0302] = 0x00, apu->aram[0x0303] = 0x10;
  Dsp* dsp = apu->dsp;
  for (uint8_t v = 0; v < 8; ++v) {
    uint8_t base = (uint8_t)(v << 4);
    dsp_write_reg(dsp, base | 0x0, 40);
    dsp_write_reg(dsp, base | 0x1, 40);
    dsp_write_reg(dsp, base | 0x2, (uint8_t)(0x80 * v));
    dsp_write_reg(dsp, base | 0x3, 0x10);
    dsp_write_reg(dsp, base | 0x4, 0);
    dsp_write_reg(dsp, base | 0x5, 0x8F);
    dsp_write_reg(dsp, base | 0x6, 0xE0);
    dsp_write_reg(dsp, base | 0xF, v == 7 ? 0x7F : 0);
  }
  dsp_write_reg(dsp, kDspRegDir, 0x03);
  dsp_write_reg(dsp, kDspRegEsa, 0x80);
  dsp_write_reg(dsp, kDspRegEdl, 0x04);
  dsp_write_reg(dsp, kDspRegEon, 0xFF);
  dsp_write_reg(dsp, kDspRegPmon, 0x0A);
  dsp_write_reg(dsp, kDspRegEvolL, 40);
  dsp_write_reg(dsp, kDspRegEvolR, 40);
  dsp_write_reg(dsp, kDspRegEfb, 40);
  dsp_write_reg(dsp, kDspRegMvolL, 100);
  dsp_write_reg(dsp, kDspRegMvolR, 100);
  dsp_write_reg(dsp, kDspRegFlg, 0x00);
  dsp_write_reg(dsp, kDspRegKon, 0xFF);
  return apu;
}

// Times `second` (one emulated second) on a fresh busy APU; realtime_x is emulated seconds per second.
template <typename EmulatedSecond>
void run_emulated_seconds(benchmark::State& state, EmulatedSecond second) {
  Apu* apu = make_busy_apu();
  for (auto _ : state) second(apu);
  state.counters["realtime_x"] =
      benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  apu_destroy(apu);
}

void BM_ApuEmulatedSecond(benchmark::State& state) {
  run_emulated_seconds(state, [](Apu* apu) {
    for (uint32_t chunk = 0; chunk < kCyclesPerSecond; chunk += 32768) {
      apu_run_cycles(apu, 32768);
      dsp_consume_frames(apu->dsp, dsp_frames_available(apu->dsp));
    }
  });
}

void BM_Spc700EmulatedSecond(benchmark::State& state) {
  run_emulated_seconds(state, [](Apu* apu) {
    uint32_t cycles = 0;
    while (cycles < kCyclesPerSecond) cycles += spc_step(apu->spc);
  });
}

void BM_DspEmulatedSecond(benchmark::State& state) {
  run_emulated_seconds(state, [](Apu* apu) {
    for (uint32_t frame = 0; frame < kFramesPerSecond; ++frame) {
      dsp_run_sample(apu->dsp);
      if ((frame & 4095) == 4095) dsp_consume_frames(apu->dsp, 4096);
    }
    dsp_consume_frames(apu->dsp, dsp_frames_available(apu->dsp));
  });
}

}  // namespace

BENCHMARK(BM_ApuEmulatedSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spc700EmulatedSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DspEmulatedSecond)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
