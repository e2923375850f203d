/*
 * Resamples the S-DSP ring to the host rate for the audio callback, using one process-wide state.
 * Rate control starts in priming and outputs a fade-out until the ring holds the target fill and
 * the fade has finished; then it plays with a fade-in. On an underflow it renders what fits, fades
 * the rest and primes again. The resampling step follows a smoothed fill level, so the ring drifts
 * back toward the target.
 */
#include "runtime/audio/audio_pump.h"

#include <cstring>

#include "services/emulator_lock.h"
#include "runtime/audio/audio_diag.h"

namespace {

AudioPumpState start_state(void) {
  AudioPumpState state{};
  state.host_rate = kDspOutputRate;
  state.priming = true;
  state.smoothed_fill = -1.0;
  return state;
}

AudioPumpState g_pump = start_state();
AudioMsu1Mixer g_msu1_mixer = nullptr;

// Back to priming after an underflow or a reset: the last frame fades out first, and playing
// starts again from a whole frame with a fade-in once the ring is back at the target fill.
void prime_again(AudioPumpState* pump) {
  pump->read_phase = 0;
  pump->fade_in_active = true;
  pump->fade_in_step = 0;
  pump->priming = true;
  // The fade-out starts from last_left and last_right, the last frame played.
  pump->fade_out_remaining = kAudioFadeFrames;
}

double clamp_rate(double value) {
  if (value < kAudioRateMin) return kAudioRateMin;
  if (value > kAudioRateMax) return kAudioRateMax;
  return value;
}

}  // namespace

void snes_set_sample_rate(int32_t hz) {
  // The range is checked before locking, so a rejected rate never waits on the lock.
  if (hz < 8000 || hz > 192000) return;
  LockEmulator();
  g_pump.host_rate = (double)hz;
  UnlockEmulator();
}

double snes_audio_sample_rate(void) {
  LockEmulator();
  double rate = g_pump.host_rate;
  UnlockEmulator();
  return rate;
}

void snes_audio_fade_out(int16_t* block, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    int32_t c = 0;
    // The multiplier counts down from what is left: with 64 left the first frame gets 63/64 of the
    // last sample, and once the count is 0 the rest is silence.
    if (g_pump.fade_out_remaining >= 1) c = --g_pump.fade_out_remaining;
    block[2 * i] = (int16_t)(g_pump.last_left * c / kAudioFadeFrames);
    block[2 * i + 1] = (int16_t)(g_pump.last_right * c / kAudioFadeFrames);
  }
  if (g_pump.fade_out_remaining == 0) {
    g_pump.last_left = 0;
    g_pump.last_right = 0;
  }
}

void snes_audio_rate_control(const AudioRing* ring, int16_t* block, int32_t frames) {
  if (frames <= 0) return;
  AudioPumpState& pump = g_pump;
  uint32_t available = audio_ring_frames_available(ring);

  if (pump.priming) {
    // Priming also waits for a running fade-out to finish, so playing never resumes mid-fade.
    if (available < kAudioPumpTargetFill || pump.fade_out_remaining > 0) {
      snes_audio_fade_out(block, frames);
      audio_diag_on_rate_control(available);
      return;
    }
    pump.priming = false;
    pump.fade_in_active = true;
    pump.fade_in_step = 0;
    pump.smoothed_fill = (double)available;
  }

  if (pump.smoothed_fill < 0) pump.smoothed_fill = (double)available;
  else pump.smoothed_fill += 0.05 * ((double)available - pump.smoothed_fill);

  // At 48,000 Hz with the fill on target the step is 32,040 / 48,000 = 0.6675 ring frames per
  // output frame; a fill of twice the target asks for 1.05, which the clamp holds to 1.005.
  const double step =
      clamp_rate(1.0 + 0.05 * (pump.smoothed_fill - kAudioPumpTargetFill) / kAudioPumpTargetFill) *
      kDspOutputRate / pump.host_rate;
  const double phase = pump.read_phase;

  // Render only as many frames as the ring can cover with both interpolation neighbours.
  int32_t rendered = frames;
  // The last output frame reads ring frames n and n + 1, so its floor plus 2 must be available.
  // With 10 available, step 0.6675 and phase 0, room is 8 and fit is 11 + 1 = 12.
  if ((double)available < (double)(int64_t)((frames - 1) * step + phase) + 2) {
    double room = (double)available - 2.0 - phase;
    if (available < 2 || room <= 0) rendered = 0;
    else {
      int64_t fit = (int64_t)(room / step) + 1;
      rendered = fit < frames ? (int32_t)fit : frames;
    }
  }

  for (int32_t i = 0; i < rendered; ++i) {
    double position = i * step + phase;
    uint32_t n = (uint32_t)position;
    double f = position - n;
    int16_t left0, right0, left1, right1;
    audio_ring_peek_frame(ring, n, &left0, &right0);
    audio_ring_peek_frame(ring, n + 1, &left1, &right1);
    int32_t left = (int32_t)((left1 - left0) * f + left0);
    int32_t right = (int32_t)((right1 - right0) * f + right0);
    if (pump.fade_in_active) {
      int32_t c = pump.fade_in_step < kAudioFadeFrames ? pump.fade_in_step : kAudioFadeFrames;
      left = (int16_t)left * c / kAudioFadeFrames;
      right = (int16_t)right * c / kAudioFadeFrames;
      if (++pump.fade_in_step >= kAudioFadeFrames) pump.fade_in_active = false;
    }
    block[2 * i] = (int16_t)left;
    block[2 * i + 1] = (int16_t)right;
  }

  if (rendered > 0) {
    pump.last_left = block[2 * (rendered - 1)];
    pump.last_right = block[2 * (rendered - 1) + 1];
    // Only whole ring frames are consumed and the fraction carries over: 512 frames at step 0.6675
    // from phase 0 end at 341.76, so 341 are consumed and 0.76 is kept.
    double end = rendered * step + phase;
    uint32_t whole = (uint32_t)end;
    audio_ring_consume_frames(ring, whole);
    pump.read_phase = end - whole;
  }

  if (rendered < frames) {
    // last_left and last_right already hold the final rendered frame, so the fade covers the gap
    // from it; with nothing rendered it continues from the previous block.
    prime_again(&pump);
    audio_diag_on_host_pull(available, (uint32_t)(frames - rendered));
    snes_audio_fade_out(block + 2 * rendered, frames - rendered);
  }
}

void snes_render_audio(int16_t* block, int32_t frames, int32_t channels) {
  if (!block || frames <= 0) return;
  // Other channel counts are filled with zeros without taking the lock.
  if (channels != 2) {
    if (channels > 0) std::memset(block, 0, sizeof(int16_t) * (size_t)frames * (size_t)channels);
    return;
  }
  LockEmulator();
  if (const AudioRing* ring = snes_audio_ring()) snes_audio_rate_control(ring, block, frames);
  else snes_audio_fade_out(block, frames);
  if (g_msu1_mixer) g_msu1_mixer(block, frames);
  UnlockEmulator();
}

void snes_audio_reset_pump(void) {
  LockEmulator();
  prime_again(&g_pump);
  // The host rate survives this reset; only audio_pump_reset_all restores it.
  g_pump.smoothed_fill = -1.0;
  UnlockEmulator();
}

void snes_audio_set_msu1_mixer(AudioMsu1Mixer mixer) {
  LockEmulator();
  g_msu1_mixer = mixer;
  UnlockEmulator();
}

AudioPumpState* audio_pump_state(void) { return &g_pump; }

void audio_pump_reset_all(void) {
  LockEmulator();
  g_pump = start_state();
  UnlockEmulator();
}
