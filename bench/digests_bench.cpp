// Digest throughput over a ROM-sized buffer (bytes/s shown as MB/s by the framework).
#include <benchmark/benchmark.h>

#include <vector>

#include "services/digests.h"

// Fills 4 MiB (4 << 20 = 4,194,304 bytes) from a fixed-seed linear congruential generator, so
// every run hashes the same bytes. Only the top byte of each 32-bit state is kept, because the low
// bits of a power-of-two generator repeat on short cycles.
static std::vector<uint8_t> rom_sized_buffer() {
  std::vector<uint8_t> data(4 << 20);
  uint32_t x = 1;
  for (auto& b : data) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
  return data;
}

static void BM_Crc32(benchmark::State& state) {
  auto data = rom_sized_buffer();
  // The CRC goes through DoNotOptimize so the call is not dropped as unused; the SHA runs below
  // write into out instead.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
  // The rate is iterations × 4,194,304 bytes, which the framework shows as throughput.
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
static void BM_Sha1(benchmark::State& state) {
  auto data = rom_sized_buffer();
  uint8_t out[20];
  for (auto _ : state) sha1_digest(data.data(), data.size(), out);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
static void BM_Sha256(benchmark::State& state) {
  auto data = rom_sized_buffer();
  uint8_t out[32];
  for (auto _ : state) sha256_digest(data.data(), data.size(), out);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
