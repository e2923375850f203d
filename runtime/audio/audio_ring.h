// The S-DSP output ring as the audio pump and the host's audio callback see it: 8,192 stereo i16
// frames with free-running write and read positions (frames pending = write - read). The S-DSP
// owns the storage and fills it; the pump holds a view of it and drains it. Every access happens
// under the emulator lock, so nothing here is atomic.
#pragma once

#include <cstdint>

#include "machine/apu/dsp.h"

enum : uint32_t { kAudioRingFrames = kDspRingFrames, kAudioRingMask = kAudioRingFrames - 1 };
static_assert(kAudioRingFrames == 8192, "the S-DSP ring holds 8,192 frames");

// The S-DSP's nominal output rate: 534 frames per 357,368-cycle video frame.
constexpr double kDspOutputRate = 32040.0;

struct AudioRing {
  DspFrame* frames;  // kAudioRingFrames of them
  uint32_t* write_pos;
  uint32_t* read_pos;
};

// write - read.
uint32_t audio_ring_frames_available(const AudioRing* ring);
// The frame at (read + offset) mod 8,192, without consuming it.
void audio_ring_peek_frame(const AudioRing* ring, uint32_t offset, int16_t* left, int16_t* right);
// Advances the read position by min(frames, available); a non-zero advance is reported to
// audio_diag_on_ring_consume.
void audio_ring_consume_frames(const AudioRing* ring, uint32_t frames);
uint32_t audio_ring_read_pos(const AudioRing* ring);
// write := position, or the read position when position is behind it (as a signed 32-bit difference).
void audio_ring_set_write_pos(const AudioRing* ring, uint32_t position);

// Which ring the pump drains: the machine's S-DSP ring, attached by machine creation. Null
// detaches it (no machine: the pump and the host callback output silence). The view is copied;
// the call takes the emulator lock.
void snes_audio_attach_ring(const AudioRing* ring);
// The attached ring, or null.
const AudioRing* snes_audio_ring(void);

// Run-ahead: the attached ring's write position under the emulator lock (0 without a ring), and
// setting it back to drop the frames that hidden frames produced (nothing without a ring).
uint32_t snes_dsp_ring_write_pos(void);
void snes_set_dsp_ring_write_pos(uint32_t position);
