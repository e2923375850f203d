// Loads arbitrary bytes as an APU save state, then runs the APU: a loaded state is outside input
// and must never drive an access outside the device's memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/apu/apu.h"
#include "services/state_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Apu* apu = [] {
    Apu* created = apu_create();
    apu_reset(created);
    return created;
  }();
  if (size == 0) return 0;
  // Short inputs repeat to fill the whole state so every field sees fuzzed values.
  static std::vector<uint8_t> state(kApuStateSize);
  for (size_t i = 0; i < state.size(); ++i) state[i] = data[i % size];
  StateStream reader = state_stream_memory_reader(state.data(), state.size());
  apu_serialize(apu, &reader);
  apu_run_cycles(apu, 4096);
  dsp_consume_frames(apu->dsp, dsp_frames_available(apu->dsp));
  uint8_t port = data[0] & 3;
  apu_queue_port_write(apu, port, data[size - 1], apu->apu_time + size);
  apu_sync_to_clock(apu, apu->apu_time + 2 * size, 10000);
  return 0;
}
