// Runs the core from an arbitrary register block over arbitrary memory: no step may trip the
// sanitizers, whatever the state or the code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "machine/cpu/cpu65816.h"
#include "services/state_stream.h"

namespace {

// Memory is 64 KiB, and both callbacks mask every address to 16 bits, so any 24-bit address the
// core forms lands inside the array.
struct FuzzBus {
  uint8_t mem[1 << 16];
};

uint8_t fuzz_read(void* ctx, uint32_t address) { return static_cast<FuzzBus*>(ctx)->mem[address & 0xFFFF]; }
void fuzz_write(void* ctx, uint32_t address, uint8_t value) {
  static_cast<FuzzBus*>(ctx)->mem[address & 0xFFFF] = value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzBus bus;
  // An input must hold a full state block plus at least one code byte; shorter inputs are skipped.
  if (size < kCpuStateBytes + 1) return 0;
  std::memset(bus.mem, 0, sizeof bus.mem);
  size_t code = size - kCpuStateBytes;
  // The code bytes are tiled over all 64 KiB, so every fetch sees fuzzer bytes; with 3 code bytes,
  // copies start at 0, 3, 6 and so on, and the last copy is cut to fit.
  for (size_t i = 0; i < sizeof bus.mem; i += code)
    std::memcpy(bus.mem + i, data + kCpuStateBytes, std::min(code, sizeof bus.mem - i));
  Cpu65816* cpu = cpu_create(&bus, fuzz_read, fuzz_write);
  cpu_set_brk_report(cpu, 0);
  StateStream in = state_stream_memory_reader(data, kCpuStateBytes);
  cpu_serialize(cpu, &in);
  // The state block carries its own report byte, so the report is switched off again after loading
  // it.
  cpu_set_brk_report(cpu, 0);
  for (int i = 0; i < 256; i++) {
    uint32_t cycles = cpu_step(cpu);
    // Each step must cost between 1 and 32 cycles.
    if (cycles == 0 || cycles > 32) std::abort();
    // Raising an IRQ on every 16th step ends any WAI, so the run keeps executing code.
    if (cpu->waiting && (i & 15) == 0) cpu->irq_wanted = 1;
  }
  std::free(cpu);
  return 0;
}
