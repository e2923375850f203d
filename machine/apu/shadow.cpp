// The S-DSP shadow mixer: re-mix, level monitor, verdict and judgement.
#include "machine/apu/shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/apu/apu_seams.h"
#include "machine/apu/dsp.h"

namespace {

// Each sample moves a level follower 0.75% of the way toward the new absolute value.
constexpr float kSmoothing = 0.0075f;
// Only every 64th follower value is stored in the window.
constexpr uint32_t kDecimation = 64;
// Largest lag, in window entries, that the verdict searches, and also the number of leading
// entries lag_correlation skips so i - lag never goes below zero.
constexpr int kMaxLag = 56;

int32_t clamp16(float value) {
  int32_t v = int32_t(value);  // truncated toward zero
  return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

struct ChannelStats {
  double mean_hw, mean_mix, var_hw, var_mix;
};

// Population mean and variance of the hardware and re-mix level curves for one channel over the
// whole window.
ChannelStats channel_stats(const DspShadowMixer* m, int c) {
  ChannelStats s = {};
  for (uint32_t i = 0; i < kShadowWindow; ++i) {
    s.mean_hw += m->window_hw[i][c];
    s.mean_mix += m->window_mix[i][c];
  }
  s.mean_hw /= kShadowWindow;
  s.mean_mix /= kShadowWindow;
  for (uint32_t i = 0; i < kShadowWindow; ++i) {
    double a = m->window_hw[i][c] - s.mean_hw, b = m->window_mix[i][c] - s.mean_mix;
    s.var_hw += a * a;
    s.var_mix += b * b;
  }
  s.var_hw /= kShadowWindow;
  s.var_mix /= kShadowWindow;
  return s;
}

// Pearson correlation of hardware level[i] against re-mix level[i - lag], i = 56 .. 1023.
double lag_correlation(const DspShadowMixer* m, int c, int lag) {
  const int n = int(kShadowWindow) - kMaxLag;
  double sx = 0, sy = 0;
  for (int i = kMaxLag; i < int(kShadowWindow); ++i) {
    sx += m->window_hw[i][c];
    sy += m->window_mix[i - lag][c];
  }
  double mx = sx / n, my = sy / n, sxy = 0, sxx = 0, syy = 0;
  for (int i = kMaxLag; i < int(kShadowWindow); ++i) {
    double x = m->window_hw[i][c] - mx, y = m->window_mix[i - lag][c] - my;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  // If either curve is flat, the result is 0 rather than a division by zero.
  return (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0.0;
}

DspShadowMixer* create_for_seam(void) { return dsp_shadow_mixer_create(); }

}  // namespace

// Starts at unity gain, and a single good window is enough to engage.
void dsp_shadow_init(DspShadowMixer* mixer) {
  std::memset(mixer, 0, sizeof *mixer);
  mixer->gain = 1.0f;
  mixer->good_required = 1;
}

DspShadowMixer* dsp_shadow_mixer_create(void) {
  const char* value = std::getenv("KORVANE_AUDIO_SHADOW");
  // A mixer exists only when the variable is set and not "0"; a null result leaves
  // dsp_shadow_process passing samples straight through.
  if (!value || std::strcmp(value, "0") == 0) return nullptr;
  auto* mixer = static_cast<DspShadowMixer*>(std::calloc(1, sizeof(DspShadowMixer)));
  if (!mixer) return nullptr;
  dsp_shadow_init(mixer);
  mixer->armed = 1;
  std::fprintf(stderr, "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return mixer;
}

void dsp_shadow_mix(const Dsp* dsp, float* left, float* right) {
  float sum_left = 0, sum_right = 0;
  for (const DspVoice& voice : dsp->voices) {
    float value;
    if (voice.noise_on) {
      value = float(dsp->noise);
    } else {
      // Bits 12 and up give the sample index, bits 4-11 the fraction: pitch_counter 0x3480 gives k
      // = 3, t = 0x48/256 = 0.28125.
      int k = voice.pitch_counter >> 12;
      float t = float((voice.pitch_counter >> 4) & 0xFF) / 256.0f;
      float a = voice.buffer[k + 1], b = voice.buffer[k + 2], c = voice.buffer[k + 3];
      // A cubic in t built from three consecutive samples a, b and c.
      value = 0.25f * (2 * b + (c - a) * t + (2 * a - 5 * b + 3 * c) * t * t + (-a + 3 * b - 2 * c) * t * t * t);
    }
    // Envelope is scaled by 1/2048, per-voice volume by 1/64 and, below, main volume by 1/128.
    float enveloped = value * float(voice.envelope) / 2048.0f;
    sum_left += enveloped * float(voice.volume_left) / 64.0f;
    sum_right += enveloped * float(voice.volume_right) / 64.0f;
  }
  *left = sum_left * float(dsp->main_volume_left) / 128.0f;
  *right = sum_right * float(dsp->main_volume_right) / 128.0f;
}

bool dsp_shadow_verdict(const DspShadowMixer* m, double* correlation, double* ratio) {
  ChannelStats stats[2] = {channel_stats(m, 0), channel_stats(m, 1)};
  double mean_hw = (stats[0].mean_hw + stats[1].mean_hw) / 2;
  // Near-silent windows give no verdict, so judge is not called for them.
  if (mean_hw < 0.002) return false;
  *ratio = ((stats[0].mean_mix + stats[1].mean_mix) / 2) / mean_hw;
  // A flat hardware curve counts as full agreement whatever the re-mix does.
  if (stats[0].var_hw + stats[1].var_hw <= 1e-10) {
    *correlation = 1.0;  // a flat curve has nothing to disagree with
    return true;
  }
  double best = 0;
  bool any = false;
  // Tries lags 0, 2, ..., 56 (29 values), averaging only channels where both curves vary, and
  // keeps the highest average; if no lag had such a channel, correlation is 0.
  for (int lag = 0; lag <= kMaxLag; lag += 2) {
    double sum = 0;
    int channels = 0;
    for (int c = 0; c < 2; ++c) {
      if (stats[c].var_hw <= 1e-12 || stats[c].var_mix <= 1e-12) continue;
      sum += lag_correlation(m, c, lag);
      ++channels;
    }
    if (!channels) continue;
    double value = sum / channels;
    if (!any || value > best) best = value;
    any = true;
  }
  *correlation = any ? best : 0.0;
  return true;
}

void dsp_shadow_judge(DspShadowMixer* m, double correlation, double ratio) {
  // While uncalibrated and under six attempts, a well-correlated window whose level is off by more
  // than 15% (but within 0.2-5.0) is recorded in a three-slot ring and used only for calibration.
  if (!m->calibrated && m->calibration_attempts < 6 && correlation >= 0.7 && (ratio < 0.85 || ratio > 1.15) &&
      ratio >= 0.2 && ratio <= 5.0) {
    m->calibration_ratios[m->calibration_attempts % 3] = float(ratio);
    m->calibration_attempts++;
    if (m->calibration_attempts >= 3) {
      double r = (double(m->calibration_ratios[0]) + m->calibration_ratios[1] + m->calibration_ratios[2]) / 3;
      bool consistent = true;
      // Calibration needs each stored ratio within 10% of their mean: ratios 1.9, 2.0 and 2.1 give
      // r = 2.0, and gain 1.0 becomes 0.5.
      for (float sample : m->calibration_ratios) consistent = consistent && std::fabs(sample / r - 1) < 0.1;
      if (consistent) {
        double gain = m->gain / r;
        m->gain = float(gain < 0.25 ? 0.25 : gain > 4 ? 4 : gain);
        m->calibrated = 1;
        m->mismatches = 0;
      }
    }
    return;
  }
  // A window is good when shapes agree (correlation at least 0.5) and the level ratio lies in
  // 0.55-1.6.
  bool good = correlation >= 0.5 && ratio >= 0.55 && ratio <= 1.6;
  if (m->engaged) {
    if (good) {
      if (m->mismatches) m->mismatches--;
      return;
    }
    // While engaged, good windows pay mismatches back down, so disengaging takes three more bad
    // windows than good ones.
    if (++m->mismatches < 3) return;
    m->engaged = 0;
    std::snprintf(m->pending_message, sizeof m->pending_message,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  correlation, ratio);
    m->good_run = 0;
    m->mismatches = 0;
    // Each disengage doubles the good-window run needed to re-engage: 1, 2, 4, 8, then capped at
    // 16.
    m->good_required = m->good_required * 2 > 16 ? 16 : m->good_required * 2;
  } else if (good) {
    if (++m->good_run >= m->good_required) {
      m->engaged = 1;
      m->mismatches = 0;
    }
  } else {
    // Disengaged, any bad window restarts the run of consecutive good windows.
    m->good_run = 0;
  }
}

void dsp_shadow_mixer_process(DspShadowMixer* m, Dsp* dsp, int32_t left, int32_t right, int32_t* left_out,
                              int32_t* right_out) {
  *left_out = left;
  *right_out = right;
  if (!m || !m->armed) return;
  float mix_left, mix_right;
  dsp_shadow_mix(dsp, &mix_left, &mix_right);
  mix_left *= m->gain;
  mix_right *= m->gain;

  const float scale = 1.0f / 32768.0f;
  // Samples are scaled by 1/32768 so a full-scale hardware sample gives a level of 1.0.
  m->level_hw_left += kSmoothing * (std::fabs(left * scale) - m->level_hw_left);
  m->level_hw_right += kSmoothing * (std::fabs(right * scale) - m->level_hw_right);
  m->level_mix_left += kSmoothing * (std::fabs(mix_left * scale) - m->level_mix_left);
  m->level_mix_right += kSmoothing * (std::fabs(mix_right * scale) - m->level_mix_right);
  if (++m->decimation >= kDecimation) {
    m->decimation = 0;
    m->window_hw[m->window_fill][0] = m->level_hw_left;
    m->window_hw[m->window_fill][1] = m->level_hw_right;
    m->window_mix[m->window_fill][0] = m->level_mix_left;
    m->window_mix[m->window_fill][1] = m->level_mix_right;
    // A full window is judged once, then refilled from index 0.
    if (++m->window_fill == kShadowWindow) {
      m->window_fill = 0;
      double correlation = 0, ratio = 0;
      if (dsp_shadow_verdict(m, &correlation, &ratio)) dsp_shadow_judge(m, correlation, ratio);
    }
  }
  // The message is printed here and then cleared, so each disengage is reported once.
  if (m->pending_message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", m->pending_message);
    m->pending_message[0] = '\0';
  }
  // Only an engaged mixer replaces the output, with the gain-scaled re-mix truncated and clamped
  // to 16 bits.
  if (m->engaged) {
    *left_out = clamp16(mix_left);
    *right_out = clamp16(mix_right);
  }
}

void dsp_shadow_install(void) {
  // Registers this file's create and process functions as the shadow hooks used by
  // dsp_shadow_create and dsp_shadow_process.
  static const DspShadowSeam seam = {create_for_seam, dsp_shadow_mixer_process};
  dsp_set_shadow_seam(&seam);
}
