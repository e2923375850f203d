// S-DD1 block decoding speed (decompressed bytes per second) over tile-like data compressed by the
// test-side encoder, for the 2-bitplane and the 8-bitplane output.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "machine/sdd1/sdd1.h"
#include "tests/machine/sdd1/sdd1_encoder.h"

namespace {

void BM_Sdd1Decode(benchmark::State& state) {
  const uint8_t header = (uint8_t)state.range(0);
  std::mt19937 rng(7);
  std::vector<uint8_t> tiles(65536);
  uint8_t row = 0;
  for (uint8_t& byte : tiles) {
    if (rng() % 4 == 0) row = (uint8_t)rng();
    byte = row;
  }
  std::vector<uint8_t> rom(0x100000, 0);
  std::vector<uint8_t> packed = sdd1_test::sdd1_compress(tiles, header);
  std::copy(packed.begin(), packed.end(), rom.begin());
  Sdd1* sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size());
  sdd1_reset(sdd1);
  std::vector<uint8_t> out(tiles.size());
  for (auto _ : state) {
    sdd1_decompress(sdd1, 0xC00000, out.data(), (uint32_t)out.size());
    benchmark::DoNotOptimize(out.data());
  }
  if (out != tiles) state.SkipWithError("decoded block differs from the original");
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
  sdd1_free(sdd1);
}
BENCHMARK(BM_Sdd1Decode)->Arg(0x00)->Arg(0xC0)->Arg(0x40 | 0x30);

}  // namespace

BENCHMARK_MAIN();
