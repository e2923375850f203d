// The machine's hot paths: A-bus reads of WRAM and ROM, the beam advance in CPU-sized steps, and
// a general DMA of one WRAM page.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"

// Owns the WRAM that the machine is given. wram is declared before snes, so it is built first and
// outlives snes_destroy in the destructor.
struct BenchMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize, 0);
  Snes* snes;
  BenchMachine() {
    snes = snes_create(wram.data());
    // A 1 MiB LoROM image filled with 0xEA.
    std::vector<uint8_t> rom(0x100000, 0xEA);
    cart_load(snes->cart, kCartLoRom, rom.data(), (uint32_t)rom.size(), 8192);
    snes_reset_machine(snes, 1);
  }
  ~BenchMachine() { snes_destroy(snes); }
};

static void BM_ReadWram(benchmark::State& state) {
  BenchMachine m;
  uint32_t address = 0x7E0000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snes_read(m.snes, address));
    // Steps 7 bytes through the 17-bit WRAM range, so the address wraps within 7E0000 to 7FFFFF.
    address = 0x7E0000 | ((address + 7) & 0x1FFFF);
  }
}
static void BM_ReadRom(benchmark::State& state) {
  BenchMachine m;
  uint32_t address = 0x808000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snes_read(m.snes, address));
    // Moves one bank and 7 bytes per read, masked to 23 bits, then forced into banks $80 and up
    // and the $8000 to $FFFF half of each bank.
    address = 0x800000 | ((address + 0x10007) & 0x7FFFFF) | 0x8000;
  }
}
static void BM_AdvanceFrameInSteps(benchmark::State& state) {
  BenchMachine m;
  for (auto _ : state) {
    // The beam advances in 8-cycle steps, so items counts steps, not frames.
    for (uint32_t done = 0; done < kSnesMasterCyclesPerFrame; done += 8) snes_advance_clock(m.snes, 8);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (kSnesMasterCyclesPerFrame / 8));
}
static void BM_GeneralDmaPage(benchmark::State& state) {
  BenchMachine m;
  for (auto _ : state) {
    // Sets channel 0 to mode 0 into $2180, with source 7E:0000 and a count of 0x0100, which is 256
    // bytes. The MDMAEN write of bit 0 then runs the transfer.
    snes_write(m.snes, 0x004300, 0x00);
    snes_write(m.snes, 0x004301, 0x80);  // WMDATA
    snes_write(m.snes, 0x004302, 0x00);
    snes_write(m.snes, 0x004303, 0x00);
    snes_write(m.snes, 0x004304, 0x7E);
    snes_write(m.snes, 0x004305, 0x00);
    snes_write(m.snes, 0x004306, 0x01);
    snes_write(m.snes, 0x00420B, 0x01);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 256);
}
BENCHMARK(BM_ReadWram);
BENCHMARK(BM_ReadRom);
BENCHMARK(BM_AdvanceFrameInSteps);
BENCHMARK(BM_GeneralDmaPage);
BENCHMARK_MAIN();
