// The audio pump: called from the host's audio callback on SDL's audio thread, it pulls S-DSP
// frames (nominally 32,040 Hz) out of the output ring, resamples them to the host's output rate
// with a rate factor that holds the ring near 2,136 frames, covers gaps with 64-frame fades and
// mixes MSU-1 audio on top. The pump state is process-wide and only touched under the emulator lock.
#pragma once

#include <cstdint>

#include "runtime/audio/audio_ring.h"

constexpr uint32_t kAudioPumpTargetFill = 2136;
constexpr int32_t kAudioFadeFrames = 64;
// The rate factor never leaves 1 +- 0.5 %.
constexpr double kAudioRateMin = 0.995;
constexpr double kAudioRateMax = 1.005;

struct AudioPumpState {
  double host_rate;  // 32,040 until the host sets it
  bool priming;
  double smoothed_fill;  // -1 when unset
  double read_phase;     // fraction of a ring frame carried from one block to the next
  bool fade_in_active;
  int32_t fade_in_step;
  int32_t fade_out_remaining;  // 0-64
  int16_t last_left;
  int16_t last_right;
};

// Stored only when 8,000 <= hz <= 192,000; anything else leaves the previous rate.
void snes_set_sample_rate(int32_t hz);
// The host output rate (MSU-1 resamples to it).
double snes_audio_sample_rate(void);

// Fills `frames` interleaved stereo i16 frames from the attached ring under the emulator lock and
// mixes MSU-1 on top. Without an attached ring the block fades to silence. `channels` must be 2;
// any other count gets silence for frames x channels samples.
void snes_render_audio(int16_t* block, int32_t frames, int32_t channels);

// The resampling step over one ring: priming, rate control, interpolation, fade-in and underflow.
void snes_audio_rate_control(const AudioRing* ring, int16_t* block, int32_t frames);
// Decays the last output frame to silence over what is left of the 64-frame fade-out.
void snes_audio_fade_out(int16_t* block, int32_t frames);

// Machine reset and every successful state load: priming again, with a fade-out of the last frame.
void snes_audio_reset_pump(void);

// The MSU-1 mix on top of a rendered block; null (the default) mixes nothing.
typedef void (*AudioMsu1Mixer)(int16_t* block, int32_t frames);
void snes_audio_set_msu1_mixer(AudioMsu1Mixer mixer);

// The live pump state (for diagnostics and tests; read it under the emulator lock).
AudioPumpState* audio_pump_state(void);
// The process start state (rate 32,040, priming, nothing to fade): a new run in the same process.
void audio_pump_reset_all(void);
