// The S-DSP shadow mixer: asked for with KORVANE_AUDIO_SHADOW, it re-mixes the eight voices each
// frame in floating point with a cubic interpolation, watches whether its level curves follow the
// S-DSP's, calibrates its gain once, and replaces the dry mix only while the two agree.
#pragma once

#include <cstdint>

struct Dsp;

constexpr uint32_t kShadowWindow = 1024;  // level entries per verdict (one every 64 frames)

struct DspShadowMixer {
  float level_hw_left, level_hw_right, level_mix_left, level_mix_right;
  float window_hw[kShadowWindow][2];
  float window_mix[kShadowWindow][2];
  uint32_t window_fill;
  uint32_t decimation;
  uint32_t mismatches;
  float gain;
  uint8_t calibrated;
  float calibration_ratios[3];
  uint32_t calibration_attempts;
  uint8_t engaged;
  uint32_t good_required;
  uint32_t good_run;
  char pending_message[160];
  uint32_t armed;
};

// Null unless KORVANE_AUDIO_SHADOW is set to something other than "0" (prints the ARMED line).
// The mixer is allocated with calloc; the S-DSP frees it with std::free.
DspShadowMixer* dsp_shadow_mixer_create(void);
void dsp_shadow_init(DspShadowMixer* mixer);
// One frame after the main volume: copies left and right out, then may replace them.
void dsp_shadow_mixer_process(DspShadowMixer* mixer, Dsp* dsp, int32_t left, int32_t right, int32_t* left_out,
                              int32_t* right_out);
// The re-mix of the voices as they stand (before the calibration gain is applied by the caller).
void dsp_shadow_mix(const Dsp* dsp, float* left, float* right);
// Over a full window: false when the hardware is too quiet to judge.
bool dsp_shadow_verdict(const DspShadowMixer* mixer, double* correlation, double* ratio);
void dsp_shadow_judge(DspShadowMixer* mixer, double correlation, double ratio);
// Installs the mixer into the S-DSP's shadow seam.
void dsp_shadow_install(void);
