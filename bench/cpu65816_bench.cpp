// Instructions per second of the 65816 core on a tight mixed loop (loads, stores, arithmetic,
// read-modify-write, a call with stack traffic, compare and branch), over the core's callbacks and
// over a bus known at compile time.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "machine/cpu/cpu65816.h"
#include "machine/cpu/cpu65816_step.h"

namespace {

std::vector<uint8_t> g_ram(1u << 24, 0);

uint8_t ram_read(void*, uint32_t address) { return g_ram[address & 0xFFFFFF]; }
void ram_write(void*, uint32_t address, uint8_t value) { g_ram[address & 0xFFFFFF] = value; }
bool ram_read_word(void*, uint32_t lo, uint32_t hi, uint16_t* out) {
  *out = (uint16_t)(g_ram[lo] | g_ram[hi] << 8);
  return true;
}
bool ram_write_word(void*, uint32_t lo, uint32_t hi, uint16_t value, uint8_t) {
  g_ram[lo] = (uint8_t)value;
  g_ram[hi] = (uint8_t)(value >> 8);
  return true;
}

struct InlineRamBus {
  static uint8_t read(Cpu65816*, uint32_t address) { return g_ram[address & 0xFFFFFF]; }
  static void write(Cpu65816*, uint32_t address, uint8_t value) { g_ram[address & 0xFFFFFF] = value; }
  static bool read_word(Cpu65816*, uint32_t lo, uint32_t hi, uint16_t* out) {
    return ram_read_word(nullptr, lo, hi, out);
  }
  static bool write_word(Cpu65816*, uint32_t lo, uint32_t hi, uint16_t value, uint8_t rmw) {
    return ram_write_word(nullptr, lo, hi, value, rmw);
  }
};

Cpu65816* make_core(bool word_paths) {
  const uint8_t program[] = {
      0xC2, 0x30,              // 8000 REP #$30
      0xA2, 0x00, 0x00,        // 8002 LDX #$0000
      0xBD, 0x00, 0x10,        // 8005 loop: LDA $1000,X
      0x18,                    // 8008 CLC
      0x69, 0x34, 0x12,        // 8009 ADC #$1234
      0x9D, 0x00, 0x20,        // 800C STA $2000,X
      0xE6, 0x10,              // 800F INC $10
      0x20, 0x00, 0x90,        // 8011 JSR $9000
      0xE8, 0xE8,              // 8014 INX; INX
      0xE0, 0x00, 0x01,        // 8016 CPX #$0100
      0xD0, 0xEA,              // 8019 BNE loop
      0x4C, 0x02, 0x80,        // 801B JMP $8002
  };
  const uint8_t subroutine[] = {0x48, 0xA5, 0x10, 0x4A, 0x68, 0x60};  // PHA; LDA $10; LSR A; PLA; RTS
  for (size_t i = 0; i < sizeof program; i++) g_ram[0x8000 + i] = program[i];
  for (size_t i = 0; i < sizeof subroutine; i++) g_ram[0x9000 + i] = subroutine[i];
  g_ram[0xFFFC] = 0x00;
  g_ram[0xFFFD] = 0x80;
  Cpu65816* cpu = cpu_create(nullptr, ram_read, ram_write);
  if (word_paths) {
    cpu->read_word = ram_read_word;
    cpu->write_word = ram_write_word;
  }
  cpu_reset(cpu);
  cpu->flag_e = 0;
  cpu->s = 0x1FFF;
  return cpu;
}

void BM_StepCallbacks(benchmark::State& state) {
  Cpu65816* cpu = make_core(state.range(0) != 0);
  for (auto _ : state) {
    for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(cpu_step(cpu));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  std::free(cpu);
}
BENCHMARK(BM_StepCallbacks)->Arg(0)->Arg(1)->ArgName("word_paths");

void BM_StepInlineBus(benchmark::State& state) {
  Cpu65816* cpu = make_core(true);
  for (auto _ : state) {
    for (int i = 0; i < 1000; i++) benchmark::DoNotOptimize(cpu_step_on<InlineRamBus>(cpu));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  std::free(cpu);
}
BENCHMARK(BM_StepInlineBus);

}  // namespace

BENCHMARK_MAIN();
