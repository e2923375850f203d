// A save-state section (or a whole machine) written to memory, for the state tests and fuzzers.
// Header-only so the fuzzers, which do not link GoogleTest, can use it too.
#pragma once

#include <cstdint>
#include <vector>

#include "services/state_stream.h"

namespace tw_test {

// Runs `serialize(StateStream*)` once size-only, then into a buffer of exactly the measured size.
// `*error` (when given) receives the writer's error flag.
template <typename Serialize>
std::vector<uint8_t> serialize_to_bytes(Serialize serialize, uint8_t* error = nullptr) {
  StateStream measure = state_stream_size_only();
  serialize(&measure);
  std::vector<uint8_t> bytes(measure.position);
  StateStream out = state_stream_memory_writer(bytes.data(), bytes.size());
  serialize(&out);
  if (error) *error = out.error;
  return bytes;
}

}  // namespace tw_test
