// Rendered lines per second of the line renderer and of the per-pixel renderer on busy scenes:
// every layer on, 16 sprites a line, colour math with the sub screen, optional widescreen margins;
// Mode 7 (per-pixel only) with a rotating, scaling matrix.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "machine/ppu/ppu.h"

namespace {

struct BenchScene {
  Ppu* ppu = ppu_create();
  std::vector<uint32_t> pixels;

  BenchScene(uint8_t bgmode, uint16_t margin, bool colour_math, uint32_t flags) {
    // The buffer is 256 + 2 × margin pixels wide and 224 lines tall; a margin of 64 gives 384 ×
    // 224. The pitch passed next is in bytes, so width × 4.
    pixels.assign((size_t)(256 + 2 * margin) * 224, 0);
    ppu_set_output(ppu, pixels.data(), (256 + 2 * margin) * 4, flags);
    ppu_set_widescreen_margin(ppu, margin);
    uint32_t seed = 12345;
    // A linear congruential step fills VRAM with pseudo-random words; each word takes the step's
    // upper 16 bits.
    for (uint16_t& word : ppu->vram) {
      seed = seed * 1103515245u + 12345u;
      word = (uint16_t)(seed >> 16);
    }
    // 0x0421 adds one to each 5-bit colour field. Entries 0 to 31 are greys up to 0x7FFF; from 32
    // on, the fields carry into each other (32 × 0x0421 & 0x7FFF = 0x0420).
    for (int i = 0; i < 256; ++i) ppu->cgram[i] = (uint16_t)(i * 0x0421 & 0x7FFF);
    for (int s = 0; s < 128; ++s) {
      ppu->oam[s * 2] = (uint16_t)(((s * 37) & 0xFF) | ((s * 13) % 200) << 8);
      ppu->oam[s * 2 + 1] = (uint16_t)(s | (s & 0x3F) << 9);
    }
    ppu_write(ppu, 0x00, 0x0F);
    ppu_write(ppu, 0x01, 0x02);
    ppu_write(ppu, 0x05, bgmode);
    for (int n = 0; n < 4; ++n) ppu_write(ppu, (uint8_t)(0x07 + n), (uint8_t)(0x40 + n * 8));
    ppu_write(ppu, 0x0B, 0x21);
    ppu_write(ppu, 0x0C, 0x43);
    ppu_write(ppu, 0x0D, 0x13);
    // Scroll registers take two writes, low byte then high, here 0x13 then 0x00.
    ppu_write(ppu, 0x0D, 0x00);
    ppu_write(ppu, 0x2C, 0x17);
    // Mode 7: about 30 degrees, scale 1.25, centred.
    const int16_t matrix[4] = {0x00DD, 0x0080, -0x0080, 0x00DD};
    for (int i = 0; i < 4; ++i) {
      ppu_write(ppu, (uint8_t)(0x1B + i), (uint8_t)(matrix[i] & 0xFF));
      // Each matrix entry is written low byte first, then high byte, to the same register.
      ppu_write(ppu, (uint8_t)(0x1B + i), (uint8_t)((uint16_t)matrix[i] >> 8));
    }
    // Low byte 0x80 then high byte 0x01 set the centre coordinate to 0x0180 = 384; the next pair
    // sets the other axis the same way.
    ppu_write(ppu, 0x1F, 0x80);
    ppu_write(ppu, 0x1F, 0x01);
    ppu_write(ppu, 0x20, 0x80);
    ppu_write(ppu, 0x20, 0x01);
    if (colour_math) {
      ppu_write(ppu, 0x2D, 0x04);
      ppu_write(ppu, 0x30, 0x02);
      ppu_write(ppu, 0x31, 0x43);
    }
  }
  ~BenchScene() { ppu_destroy(ppu); }
};

void render_frames(benchmark::State& state, uint8_t bgmode, uint16_t margin, bool colour_math,
                   uint32_t flags = kPpuFlagLineRenderer) {
  BenchScene scene(bgmode, margin, colour_math, flags);
  int64_t lines = 0;
  for (auto _ : state) {
    ppu_run_line(scene.ppu, 0);
    for (int line = 1; line <= 224; ++line) ppu_run_line(scene.ppu, line);
    lines += 224;
    benchmark::DoNotOptimize(scene.pixels.data());
  }
  // kIsRate divides the line total by elapsed time, giving lines per second.
  state.counters["lines/s"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
}

void BM_Mode1(benchmark::State& state) { render_frames(state, 0x01, 0, false); }
void BM_Mode1ColourMath(benchmark::State& state) { render_frames(state, 0x01, 0, true); }
void BM_Mode1Widescreen(benchmark::State& state) { render_frames(state, 0x01, 64, true); }
void BM_Mode0(benchmark::State& state) { render_frames(state, 0x00, 0, true); }
void BM_Mode3(benchmark::State& state) { render_frames(state, 0x03, 0, false); }
// Passing 0 for flags drops kPpuFlagLineRenderer, which selects the per-pixel renderer.
void BM_Mode1PerPixel(benchmark::State& state) { render_frames(state, 0x01, 0, false, 0); }
void BM_Mode1ColourMathPerPixel(benchmark::State& state) { render_frames(state, 0x01, 0, true, 0); }
void BM_Mode7PerPixel(benchmark::State& state) { render_frames(state, 0x07, 0, false, 0); }
void BM_Mode7WidescreenPerPixel(benchmark::State& state) { render_frames(state, 0x07, 64, false, 0); }

}  // namespace

BENCHMARK(BM_Mode1);
BENCHMARK(BM_Mode1ColourMath);
BENCHMARK(BM_Mode1Widescreen);
BENCHMARK(BM_Mode0);
BENCHMARK(BM_Mode3);
BENCHMARK(BM_Mode1PerPixel);
BENCHMARK(BM_Mode1ColourMathPerPixel);
BENCHMARK(BM_Mode7PerPixel);
BENCHMARK(BM_Mode7WidescreenPerPixel);
BENCHMARK_MAIN();
