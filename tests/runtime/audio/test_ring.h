// A stand-in for the S-DSP output ring in tests: the storage and positions the S-DSP would own,
// with a producer that stores frames the way the S-DSP does (dropping when 8,192 are pending).
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/audio/audio_ring.h"

struct TestRing {
  DspFrame frames[kAudioRingFrames];
  uint32_t write_pos = 0;
  uint32_t read_pos = 0;
  AudioRing view{frames, &write_pos, &read_pos};

  TestRing() { std::memset(frames, 0, sizeof frames); }

  uint32_t available() const { return write_pos - read_pos; }

  // False when the ring was full and the frame was dropped.
  bool push(int16_t left, int16_t right) {
    if (available() >= kAudioRingFrames) return false;
    frames[write_pos & kAudioRingMask] = DspFrame{left, right};
    write_pos++;
    return true;
  }

  void fill(uint32_t count, int16_t left, int16_t right) {
    for (uint32_t i = 0; i < count; ++i) push(left, right);
  }
};
