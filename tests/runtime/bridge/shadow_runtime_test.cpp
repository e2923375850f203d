// The shadow mixer on a real voice: the sine fixture uploads a looping BRR sine through the IPL
// and plays it. With KORVANE_AUDIO_SHADOW=1 the S-DSP's output stays the hardware mix for the
// first 65,536 frames; the re-mix (our buffers hold 15-bit samples, so it runs at half the level)
// calibrates its gain from three verdicts and then engages, following the hardware closely.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/apu/apu.h"
#include "machine/apu/dsp.h"
#include "machine/apu/shadow.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

// Runs the fixture for `frames` guest frames and returns the S-DSP's output frames (left only).
std::vector<int16_t> RunSine(const char* shadow, int frames, DspShadowMixer* final_state, std::string* err) {
  if (shadow)
    setenv("KORVANE_AUDIO_SHADOW", shadow, 1);
  else
    unsetenv("KORVANE_AUDIO_SHADOW");
  testing::internal::CaptureStderr();
  bool loaded = bridge_test::load_fixture("apu_sine");
  std::vector<int16_t> out;
  for (int f = 0; loaded && f < frames; ++f) {
    snes_run_frame(0);
    Dsp* dsp = g_snes->apu->dsp;
    for (; dsp->ring_read != dsp->ring_write; ++dsp->ring_read) out.push_back(dsp->ring[dsp->ring_read & kDspRingMask].left);
  }
  *err = testing::internal::GetCapturedStderr();
  Dsp* dsp = g_snes ? g_snes->apu->dsp : nullptr;
  if (final_state) *final_state = dsp && dsp->shadow ? *dsp->shadow : DspShadowMixer{};
  unsetenv("KORVANE_AUDIO_SHADOW");
  bridge_test::reset_bridge_state();
  EXPECT_TRUE(loaded);
  return out;
}

TEST(ShadowRuntime, SineStaysTheHardwareMixUntilTheReMixEngages) {
  // The plain mix only needs its first 65,536 frames and a steady stretch (130 guest frames give
  // 69,420): the sine's period is 32 output frames, so later frames repeat it phase for phase.
  const int kPlainFrames = 130;
#ifdef TW_SANITIZE_BUILD
  // Up to the first verdict only: the engagement needs 700 guest frames of two CPUs' work, minutes
  // under the sanitizers; the gcc build runs it whole and the judge is unit-tested in both.
  const int kShadowFrames = kPlainFrames;
#else
  // 373,800 S-DSP frames. The first verdict sees the sine start inside its first 56 entries, which
  // the lag search leaves out, so it finds no correlation; three calibrate; the fifth engages.
  const int kShadowFrames = 700;
#endif
  std::string err;
  std::vector<int16_t> plain = RunSine("0", kPlainFrames, nullptr, &err);
  EXPECT_EQ(err.find("ARMED"), std::string::npos);
  static DspShadowMixer mixer;
  std::vector<int16_t> shadowed = RunSine("1", kShadowFrames, &mixer, &err);
  EXPECT_NE(err.find("[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on "
                     "divergence)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("DEGRADED"), std::string::npos) << err;
  ASSERT_GE(plain.size(), 65536u + 64);

  // Until the first verdict nothing changes.
  int differing = 0;
  for (size_t i = 0; i < 65536; ++i) differing += plain[i] != shadowed[i];
  EXPECT_EQ(differing, 0);
  if (kShadowFrames == kPlainFrames) return;

  ASSERT_GE(shadowed.size(), 5u * 65536 + 32768);
  // The sine is loud enough to judge: the re-mix calibrated (gain 2 for its half level) and engaged.
  EXPECT_EQ(mixer.calibrated, 1);
  EXPECT_NEAR(mixer.gain, 2.0, 0.1);
  EXPECT_EQ(mixer.engaged, 1);
  // Engaged, the output is the re-mix: not the same samples, but the same sine. Its cubic reads
  // the three newer of the Gaussian's four samples, so it runs one sample ahead.
  const size_t steady = 65536 - 32;  // a plain frame of the same phase as frame k
  auto hardware = [&](size_t k) { return plain[steady + (k - steady) % 32]; };
  size_t from = shadowed.size() - 32768;
  double sum_plain = 0, sum_shadow = 0, sum_diff = 0;
  differing = 0;
  for (size_t i = from; i < shadowed.size(); ++i) {
    const double h = hardware(i + 1);
    sum_plain += h * h;
    sum_shadow += double(shadowed[i]) * shadowed[i];
    sum_diff += (h - shadowed[i]) * (h - shadowed[i]);
    differing += hardware(i) != shadowed[i];
  }
  EXPECT_GT(differing, 0);
  EXPECT_NEAR(std::sqrt(sum_shadow / sum_plain), 1.0, 0.05);
  EXPECT_LT(std::sqrt(sum_diff / sum_plain), 0.1);
}

}  // namespace
