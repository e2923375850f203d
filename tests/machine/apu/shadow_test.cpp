// The S-DSP shadow mixer: when it exists, its re-mix of the voices against hand-worked sums, its
// verdict over level series (silence, a flat curve, delays, other levels), and the judgement's
// calibration, engagement and degradation.
#include "machine/apu/shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "machine/apu/dsp.h"

namespace {

struct MixerDeleter {
  void operator()(DspShadowMixer* m) const { std::free(m); }
};
using MixerPtr = std::unique_ptr<DspShadowMixer, MixerDeleter>;

MixerPtr NewMixer() {
  auto* m = static_cast<DspShadowMixer*>(std::calloc(1, sizeof(DspShadowMixer)));
  dsp_shadow_init(m);
  m->armed = 1;
  return MixerPtr(m);
}

TEST(ShadowMixer, ExistsOnlyWhenAskedFor) {
  unsetenv("KORVANE_AUDIO_SHADOW");
  EXPECT_EQ(dsp_shadow_mixer_create(), nullptr);
  setenv("KORVANE_AUDIO_SHADOW", "0", 1);
  EXPECT_EQ(dsp_shadow_mixer_create(), nullptr);
  for (const char* value : {"1", "", "yes"}) {
    setenv("KORVANE_AUDIO_SHADOW", value, 1);
    testing::internal::CaptureStderr();
    MixerPtr m(dsp_shadow_mixer_create());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(m, nullptr) << value;
    EXPECT_EQ(m->armed, 1u);
    EXPECT_EQ(m->engaged, 0);
    EXPECT_FLOAT_EQ(m->gain, 1.0f);
    EXPECT_EQ(m->good_required, 1u);
    EXPECT_EQ(err,
              "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  }
  unsetenv("KORVANE_AUDIO_SHADOW");
}

// Three voices (the rest silent), each value worked by hand and exact in binary fractions:
// voice 0 interpolates A = 1000, B = 2000, C = -1000 at t = 1/2 from sample 5 (the samples
// either side of them are decoys): 0.25 x (4000 - 1000 - 2750 + 875) = 281.25, at half envelope;
// voice 1 is noise -1200; voice 7 interpolates the same A, B, C at t = 1/4 from sample 15:
// 0.25 x (4000 - 500 - 687.5 + 109.375) = 730.46875.
TEST(ShadowMixer, RemixesTheVoicesWithTheCubicAndTheVolumes) {
  auto dsp = std::make_unique<Dsp>();
  auto interpolating = [](DspVoice& v, int k, int fraction) {
    v.pitch_counter = uint16_t(k << 12 | fraction << 4 | 0xF);  // the low 4 bits play no part
    const int16_t samples[5] = {7777, 1000, 2000, -1000, -7777};
    for (int i = 0; i < 5; ++i) v.buffer[k + i] = samples[i];
  };
  DspVoice& v0 = dsp->voices[0];
  interpolating(v0, 5, 0x80);
  v0.envelope = 1024;
  v0.volume_left = 64;
  v0.volume_right = -32;
  DspVoice& v1 = dsp->voices[1];
  interpolating(v1, 0, 0x80);
  v1.noise_on = 1;
  v1.envelope = 2048;
  v1.volume_left = 16;
  v1.volume_right = 64;
  dsp->noise = -1200;
  DspVoice& v7 = dsp->voices[7];
  v7.pitch_counter = uint16_t(15 << 12 | 0x40 << 4);
  v7.buffer[16] = 1000;
  v7.buffer[17] = 2000;
  v7.buffer[18] = -1000;
  v7.buffer[15] = 7777;
  v7.envelope = 2048;
  v7.volume_left = -64;
  v7.volume_right = 8;
  dsp->main_volume_left = 64;
  dsp->main_volume_right = 32;

  // Left: (140.625 - 300 - 730.46875) x 64/128; right: (-70.3125 - 1200 + 91.30859375) x 32/128.
  float left = 0, right = 0;
  dsp_shadow_mix(dsp.get(), &left, &right);
  EXPECT_FLOAT_EQ(left, -444.921875f);
  EXPECT_FLOAT_EQ(right, -294.7509765625f);

  // Engaged, the outputs are the re-mix times the calibration gain, truncated toward zero and
  // clamped; disengaged, the frame passes as it came.
  MixerPtr m = NewMixer();
  m->gain = 2.0f;
  int32_t out_left = 0, out_right = 0;
  dsp_shadow_mixer_process(m.get(), dsp.get(), 1000, -1000, &out_left, &out_right);
  EXPECT_EQ(out_left, 1000);
  EXPECT_EQ(out_right, -1000);
  m->engaged = 1;
  dsp_shadow_mixer_process(m.get(), dsp.get(), 1000, -1000, &out_left, &out_right);
  EXPECT_EQ(out_left, -889);   // -889.84375
  EXPECT_EQ(out_right, -589);  // -589.501953125
  m->gain = 64.0f;
  dsp_shadow_mixer_process(m.get(), dsp.get(), 1000, -1000, &out_left, &out_right);
  EXPECT_EQ(out_left, -28475);  // -28475 exactly
  m->gain = 128.0f;
  dsp_shadow_mixer_process(m.get(), dsp.get(), 1000, -1000, &out_left, &out_right);
  EXPECT_EQ(out_left, -32768);
  EXPECT_EQ(out_right, -32768);
}

// Fills both channels' windows: hardware h(i), re-mix r(i).
template <typename H, typename R>
void Fill(DspShadowMixer* m, H h, R r) {
  for (uint32_t i = 0; i < kShadowWindow; ++i) {
    m->window_hw[i][0] = m->window_hw[i][1] = float(h(int(i)));
    m->window_mix[i][0] = m->window_mix[i][1] = float(r(int(i)));
  }
}

double Wave(int i) { return 0.1 + 0.05 * std::sin(i / 17.0) + 0.03 * std::sin(i / 5.3); }

TEST(ShadowMixer, VerdictOverLevelSeries) {
  MixerPtr m = NewMixer();
  double correlation = -9, ratio = -9;
  Fill(m.get(), [](int) { return 0.0; }, [](int) { return 0.0; });
  EXPECT_FALSE(dsp_shadow_verdict(m.get(), &correlation, &ratio));  // silence: no verdict
  Fill(m.get(), [](int) { return 0.0019; }, [](int i) { return Wave(i); });
  EXPECT_FALSE(dsp_shadow_verdict(m.get(), &correlation, &ratio));  // below 0.002

  Fill(m.get(), [](int) { return 0.1; }, [](int i) { return Wave(i); });
  ASSERT_TRUE(dsp_shadow_verdict(m.get(), &correlation, &ratio));
  EXPECT_EQ(correlation, 1.0);  // a flat hardware curve counts as correlated
  EXPECT_NEAR(ratio, 1.0, 0.05);

  Fill(m.get(), Wave, Wave);
  ASSERT_TRUE(dsp_shadow_verdict(m.get(), &correlation, &ratio));
  EXPECT_NEAR(correlation, 1.0, 1e-9);
  EXPECT_NEAR(ratio, 1.0, 1e-9);

  // A re-mix curve 20 entries ahead is found at lag 20; twice the level is the ratio.
  Fill(m.get(), Wave, [](int i) { return 2 * Wave(i + 20); });
  ASSERT_TRUE(dsp_shadow_verdict(m.get(), &correlation, &ratio));
  EXPECT_NEAR(correlation, 1.0, 1e-4);
  EXPECT_NEAR(ratio, 2.0, 0.05);  // the means cover shifted stretches

  // Beyond the largest lag (56) or unrelated: poor correlation.
  Fill(m.get(), Wave, [](int i) { return 0.1 + 0.05 * std::sin(i / 2.1 + 1.0); });
  ASSERT_TRUE(dsp_shadow_verdict(m.get(), &correlation, &ratio));
  EXPECT_LT(correlation, 0.5);

  // A flat re-mix beside a varying hardware curve has no qualifying channel: correlation 0.
  Fill(m.get(), Wave, [](int) { return 0.1; });
  ASSERT_TRUE(dsp_shadow_verdict(m.get(), &correlation, &ratio));
  EXPECT_EQ(correlation, 0.0);
}

TEST(ShadowMixer, EngagesDegradesAndNeedsMoreGoodVerdictsEachTime) {
  MixerPtr m = NewMixer();
  dsp_shadow_judge(m.get(), 0.9, 1.0);
  EXPECT_EQ(m->engaged, 1);  // one good verdict at first
  for (int degradation = 1; degradation <= 5; ++degradation) {
    SCOPED_TRACE(degradation);
    dsp_shadow_judge(m.get(), 0.2, 1.0);  // bad
    dsp_shadow_judge(m.get(), 0.9, 1.0);  // good: one mismatch forgiven
    // Bad by their ratio (with correlation below 0.7 they are no calibration samples).
    dsp_shadow_judge(m.get(), 0.6, 2.0);
    dsp_shadow_judge(m.get(), 0.3, 1.0);  // bad
    EXPECT_EQ(m->engaged, 1);
    dsp_shadow_judge(m.get(), 0.6, 0.5);  // the third net bad verdict
    EXPECT_EQ(m->engaged, 0);
    std::string message = m->pending_message;
    EXPECT_EQ(message, "shadow/canon correlation 0.60, level ratio 0.50 (driver variant or unsupported feature)");
    m->pending_message[0] = '\0';
    uint32_t required = degradation >= 4 ? 16u : 1u << degradation;
    EXPECT_EQ(m->good_required, required);
    // A bad verdict in the middle starts the run again.
    for (uint32_t i = 0; i + 1 < required; ++i) dsp_shadow_judge(m.get(), 0.9, 1.0);
    dsp_shadow_judge(m.get(), 0.1, 1.0);
    for (uint32_t i = 0; i + 1 < required; ++i) dsp_shadow_judge(m.get(), 0.9, 1.0);
    EXPECT_EQ(m->engaged, 0);
    dsp_shadow_judge(m.get(), 0.9, 1.0);
    EXPECT_EQ(m->engaged, 1);
  }
}

TEST(ShadowMixer, CalibratesOnceFromThreeConsistentRatios) {
  MixerPtr m = NewMixer();
  for (double r : {2.0, 2.1, 1.9}) dsp_shadow_judge(m.get(), 0.8, r);
  EXPECT_EQ(m->calibrated, 1);
  EXPECT_NEAR(m->gain, 0.5, 1e-6);
  EXPECT_EQ(m->engaged, 0);  // calibration samples are not judged further
  dsp_shadow_judge(m.get(), 0.8, 2.0);  // calibrated: now simply bad
  EXPECT_EQ(m->calibration_attempts, 3u);

  MixerPtr spread = NewMixer();
  for (double r : {2.0, 2.5, 1.5}) dsp_shadow_judge(spread.get(), 0.8, r);
  EXPECT_EQ(spread->calibrated, 0);
  EXPECT_FLOAT_EQ(spread->gain, 1.0f);
  for (double r : {2.0, 2.5, 1.5}) dsp_shadow_judge(spread.get(), 0.8, r);
  EXPECT_EQ(spread->calibration_attempts, 6u);
  for (double r : {2.0, 2.0, 2.0}) dsp_shadow_judge(spread.get(), 0.8, r);
  EXPECT_EQ(spread->calibration_attempts, 6u);  // stopped after six
  EXPECT_EQ(spread->calibrated, 0);

  // A gain that would leave 0.25..4 is clamped.
  MixerPtr far = NewMixer();
  for (double r : {4.9, 4.9, 4.9}) dsp_shadow_judge(far.get(), 0.8, r);
  EXPECT_NEAR(far->gain, 0.25, 1e-6);
  // Weak correlation or a ratio near 1 or beyond 0.2..5 is no calibration sample.
  MixerPtr none = NewMixer();
  dsp_shadow_judge(none.get(), 0.6, 2.0);
  dsp_shadow_judge(none.get(), 0.9, 1.1);
  dsp_shadow_judge(none.get(), 0.9, 6.0);
  dsp_shadow_judge(none.get(), 0.9, 0.1);
  EXPECT_EQ(none->calibration_attempts, 0u);
}

}  // namespace
