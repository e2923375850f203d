/*
 * Exercises the audio pump that turns ring frames into interleaved stereo blocks. It stays silent
 * while priming until the ring holds 2,136 frames, and fades in and out over 64 frames. It also
 * resamples linearly to the host rate and adjusts its read step by at most half a percent to steer
 * the ring level toward that target. Each test starts from reset pump state, zeroed diagnostics
 * and a fresh TestRing. Most tests call snes_audio_rate_control on the ring view directly, while
 * render tests attach the ring first and TearDown detaches it. Expected samples use a truncating
 * integer fade, so exact equality holds.
 */
#include "runtime/audio/audio_pump.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/audio/audio_diag.h"
#include "tests/runtime/audio/test_ring.h"

namespace {

// Opposite signs catch swapped channels, and both divide evenly by 64: each fade step is 250 on
// the left and -125 on the right.
constexpr int16_t kLeft = 16000;
constexpr int16_t kRight = -8000;

class AudioPump : public ::testing::Test {
 protected:
  // Reset before the new ring is made, so every test begins priming from an empty ring with all
  // diagnostic counters at zero.
  void SetUp() override {
    audio_pump_reset_all();
    audio_diag_reset();
    ring = std::make_unique<TestRing>();
  }
  // The TestRing is freed with the fixture, so any attached view is dropped here rather than left
  // pointing at it.
  void TearDown() override { snes_audio_attach_ring(nullptr); }

  // Prefills with 12345 so a frame the pump failed to write fails the silence checks instead of
  // passing as zero. The block holds two samples per frame.
  std::vector<int16_t> pull(int32_t frames) {
    std::vector<int16_t> block((size_t)frames * 2, 12345);
    snes_audio_rate_control(&ring->view, block.data(), frames);
    return block;
  }

  // Frame i of a 64-frame fade-in of a constant level.
  static int16_t faded_in(int16_t level, int32_t i) { return (int16_t)(level * (i < 64 ? i : 64) / 64); }

  std::unique_ptr<TestRing> ring;
};

// fill is the frame count preloaded into the ring; plays says whether one 800-frame pull should
// leave priming.
struct PrimingCase {
  uint32_t fill;
  bool plays;
};

class AudioPumpPriming : public AudioPump, public ::testing::WithParamInterface<PrimingCase> {};

// 2,135 frames is one short of the target, so that pull stays silent and reads nothing; at 2,136
// it plays from the first frame.
TEST_P(AudioPumpPriming, StartsOnlyAtTheTargetFillWithAFadeIn) {
  const PrimingCase& c = GetParam();
  ring->fill(c.fill, kLeft, kRight);
  std::vector<int16_t> block = pull(800);
  if (!c.plays) {
    for (int16_t sample : block) ASSERT_EQ(sample, 0);
    EXPECT_EQ(ring->available(), c.fill);
    EXPECT_TRUE(audio_pump_state()->priming);
    // Each silent pull while priming counts one pass; the pull that reaches the target counts
    // none.
    EXPECT_EQ(audio_diag_stats()->priming_passes, 1u);
    return;
  }
  EXPECT_FALSE(audio_pump_state()->priming);
  EXPECT_EQ(block[0], 0);  // the fade-in starts silent
  EXPECT_EQ(block[1], 0);
  // faded_in caps at 64, so one loop checks both the ramp and the steady level after it.
  for (int32_t i = 0; i < 800; ++i) {
    ASSERT_EQ(block[2 * i], faded_in(kLeft, i)) << "frame " << i;
    ASSERT_EQ(block[2 * i + 1], faded_in(kRight, i)) << "frame " << i;
  }
  EXPECT_EQ(block[2 * 64], kLeft);  // the 65th frame is at full level
  EXPECT_EQ(ring->available(), c.fill - 800);  // at the target fill and 32,040 Hz the step is exactly 1
  EXPECT_EQ(audio_diag_stats()->priming_passes, 0u);
}

// Test names become fill2135 and fill2136.
INSTANTIATE_TEST_SUITE_P(Fill, AudioPumpPriming, ::testing::Values(PrimingCase{2135, false}, PrimingCase{2136, true}),
                         [](const ::testing::TestParamInfo<PrimingCase>& info) {
                           return "fill" + std::to_string(info.param.fill);
                         });

TEST_F(AudioPump, UnderflowRendersWhatItCanThenFadesTheLastFrameOutAndPrimesAgain) {
  ring->fill(2136, kLeft, kRight);
  // Asks for 64 more frames than the ring holds, so the block runs out partway.
  std::vector<int16_t> block = pull(2200);
  // 2,135 frames fit (each needs its right neighbour), then the last one decays over 64 frames.
  const int32_t rendered = 2135;
  for (int32_t i = 0; i < rendered; ++i) ASSERT_EQ(block[2 * i], faded_in(kLeft, i)) << "frame " << i;
  for (int32_t k = 0; k < 64; ++k) {
    // The fade-out starts from the last rendered level: k = 0 gives 16000 x 63 / 64 = 15,750, and
    // k = 63 gives 0.
    ASSERT_EQ(block[2 * (rendered + k)], (int16_t)(kLeft * (63 - k) / 64)) << "fade frame " << k;
    ASSERT_EQ(block[2 * (rendered + k) + 1], (int16_t)(kRight * (63 - k) / 64)) << "fade frame " << k;
  }
  for (int32_t i = rendered + 64; i < 2200; ++i) ASSERT_EQ(block[2 * i], 0);
  // The final frame stays unread because it has no neighbour to interpolate toward.
  EXPECT_EQ(ring->available(), 1u);
  EXPECT_TRUE(audio_pump_state()->priming);
  EXPECT_EQ(audio_diag_stats()->underflows, 1u);
  // 2,200 - 2,135 = 65: the 64 fade frames and the one silent frame after them are all counted
  // missing.
  EXPECT_EQ(audio_diag_stats()->missing_frames, 2200u - rendered);

  // Silence until the ring holds 2,136 frames again, then a fresh fade-in.
  ring->fill(2000, kLeft, kRight);
  // 1 + 2,000 = 2,001 frames is still below the target, so this pull stays silent.
  block = pull(100);
  for (int16_t sample : block) ASSERT_EQ(sample, 0);
  // Tops the ring up to exactly 2,136, so the next pull starts a new fade-in.
  ring->fill(135, kLeft, kRight);
  block = pull(100);
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(block[2 * i], faded_in(kLeft, i)) << "frame " << i;
}

TEST_F(AudioPump, EmptyRingFadesTheWholeBlock) {
  ring->fill(2136, kLeft, kRight);
  // Primes and starts playing, so the pump is past priming when the ring empties.
  pull(100);
  // Empties the ring without the pump seeing it, so the pump still treats itself as playing.
  ring->read_pos = ring->write_pos = 0;
  ring->fill(1, kLeft, kRight);  // one frame has no neighbour to interpolate with
  // With one frame nothing can be rendered, so the fade-out starts at frame 0.
  std::vector<int16_t> block = pull(100);
  EXPECT_EQ(block[0], (int16_t)(kLeft * 63 / 64));
  EXPECT_EQ(block[2 * 63], 0);
  EXPECT_EQ(ring->available(), 1u);
  // All 100 frames count as missing, the 64 fade frames included.
  EXPECT_EQ(audio_diag_stats()->missing_frames, 100u);
}

TEST_F(AudioPump, ResetFadesTheLastFrameOutBeforePlayingAgain) {
  ring->fill(4000, kLeft, kRight);
  // At the default 32,040 Hz the step is 1, so this pull reads exactly 200 frames.
  pull(200);
  snes_audio_reset_pump();
  std::vector<int16_t> block = pull(100);  // enough frames, but the fade-out runs first
  for (int32_t k = 0; k < 64; ++k) ASSERT_EQ(block[2 * k], (int16_t)(kLeft * (63 - k) / 64));
  for (int32_t i = 64; i < 100; ++i) ASSERT_EQ(block[2 * i], 0);
  // 4,000 - 200: the pull that fades out after a reset reads nothing.
  EXPECT_EQ(ring->available(), 3800u);
  block = pull(100);
  // The following pull starts a fresh fade-in from silence and reaches full level at frame 64.
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[2 * 64], kLeft);
}

TEST_F(AudioPump, ResamplesLinearlyAtTheHostRate) {
  snes_set_sample_rate(48000);
  // A ramp of 8 per frame makes the interpolated value at source position p exactly 8p, so the
  // expected sample follows from the position alone.
  for (uint32_t i = 0; i < 2136; ++i) ring->push((int16_t)(i * 8), (int16_t)(-(int32_t)i * 8));
  std::vector<int16_t> block = pull(800);
  const double step = 32040.0 / 48000.0;  // the ring sits exactly at the target: no correction
  EXPECT_DOUBLE_EQ(step, 0.6675);
  // Starts past the 64-frame fade-in.
  for (int32_t i = 64; i < 800; ++i) {
    double position = i * step;
    // A tolerance of 1 allows for the conversion to int16.
    ASSERT_NEAR(block[2 * i], position * 8, 1.0) << "frame " << i;
    ASSERT_NEAR(block[2 * i + 1], -position * 8, 1.0) << "frame " << i;
  }
  // Whole frames read plus the fractional phase give the source position reached: 800 x 0.6675 =
  // 534.
  double consumed = 2136.0 - ring->available();
  EXPECT_NEAR(consumed + audio_pump_state()->read_phase, 800 * step, 1e-6);
}

TEST_F(AudioPump, SampleRateOutsideTheRangeIsIgnored) {
  struct {
    int32_t hz;
    double expected;
  } cases[] = {{7999, 32040}, {8000, 8000}, {192000, 192000}, {192001, 192000}, {44100, 44100}};
  for (const auto& c : cases) {
    snes_set_sample_rate(c.hz);
    EXPECT_EQ(snes_audio_sample_rate(), c.expected) << c.hz;
  }
}

// No ring is attached here, and both the 3-channel call and the 2-channel call must overwrite
// every 77 with zero.
TEST_F(AudioPump, RenderWithoutARingOrWithOddChannelsIsSilent) {
  std::vector<int16_t> block(300, 77);
  snes_render_audio(block.data(), 100, 3);
  for (int16_t sample : block) ASSERT_EQ(sample, 0);
  block.assign(200, 77);
  snes_render_audio(block.data(), 100, 2);
  for (int16_t sample : block) ASSERT_EQ(sample, 0);
}

int g_msu1_calls = 0;
void count_msu1_mix(int16_t* block, int32_t frames) {
  g_msu1_calls++;
  // Marks the left sample of the last frame so the test can tell the mixer ran on the finished
  // block.
  block[2 * (frames - 1)] = 99;
}

TEST_F(AudioPump, RenderDrainsTheAttachedRingAndMixesMsu1OnTop) {
  ring->fill(3000, kLeft, kRight);
  snes_audio_attach_ring(&ring->view);
  snes_audio_set_msu1_mixer(count_msu1_mix);
  std::vector<int16_t> block(200);
  snes_render_audio(block.data(), 100, 2);
  snes_audio_set_msu1_mixer(nullptr);
  EXPECT_EQ(g_msu1_calls, 1);
  EXPECT_EQ(block[2 * 99], 99);
  // Frame 98 is untouched pump output, still inside the fade-in that starts playback.
  EXPECT_EQ(block[2 * 98], faded_in(kLeft, 98));
  // Only "less" is checked, because the exact amount depends on the pump's step.
  EXPECT_LT(ring->available(), 3000u);
}

TEST_F(AudioPump, RunAheadSetsTheWritePositionBackButNeverBehindTheReader) {
  EXPECT_EQ(snes_dsp_ring_write_pos(), 0u);
  // No ring is attached yet, so the position stays unset.
  snes_set_dsp_ring_write_pos(55);  // no ring: nothing happens
  ring->fill(3000, kLeft, kRight);
  ring->read_pos = 1000;
  snes_audio_attach_ring(&ring->view);
  // Once attached, the position read back is the ring's own write position.
  EXPECT_EQ(snes_dsp_ring_write_pos(), 3000u);
  struct {
    uint32_t position;
    uint32_t write;
  } cases[] = {{2500, 2500}, {1000, 1000}, {999, 1000}, {0, 1000}, {2800, 2800}};
  for (const auto& c : cases) {
    snes_set_dsp_ring_write_pos(c.position);
    EXPECT_EQ(ring->write_pos, c.write) << c.position;
  }
  // 0x10 - 0xFFFFFFF0 is +32 as a signed 32-bit difference, so 0x10 counts as ahead of the reader
  // and is taken as is.
  ring->read_pos = 0xFFFFFFF0u;  // positions run free: behind is a signed difference
  snes_set_dsp_ring_write_pos(0x10);
  EXPECT_EQ(ring->write_pos, 0x10u);
}

// A producer at 32,040 x (1 + skew) Hz against a 48,000 Hz consumer pulling 800-frame blocks.
struct SkewCase {
  double skew;
  // Starting above the target checks that the level is pulled down as well as held.
  uint32_t start_fill;
  bool holds;  // within the +-0.5 % range the ring settles near the target
};

class AudioPumpRateControl : public AudioPump, public ::testing::WithParamInterface<SkewCase> {};

TEST_P(AudioPumpRateControl, StaysWithinHalfAPercentAndPullsTheRingTowardTheTarget) {
  const SkewCase& c = GetParam();
  snes_set_sample_rate(48000);
  ring->fill(c.start_fill, kLeft, kRight);
  // 800 x 32,040 / 48,000 = 534 source frames per block at the uncorrected step.
  const double nominal = 800 * 32040.0 / 48000.0;
  const double per_block = 534.0 * (1.0 + c.skew);
  // Carries the fraction so the producer pushes per_block frames per block on average rather than
  // rounding each block.
  double owed = 0;
  uint32_t lowest_after_settling = UINT32_MAX, highest_after_settling = 0;
  // 7,200 blocks x 800 frames / 48,000 Hz = 120 s.
  const int blocks = 7200;  // two minutes
  std::vector<int16_t> block(1600);
  for (int b = 0; b < blocks; ++b) {
    owed += per_block;
    while (owed >= 1) {
      ring->push(kLeft, kRight);
      owed -= 1;
    }
    uint32_t before = ring->available();
    double phase_before = audio_pump_state()->read_phase;
    bool was_playing = !audio_pump_state()->priming;
    snes_audio_rate_control(&ring->view, block.data(), 800);
    // Blocks that prime, underflow or start playing are left out, since fades and silence do not
    // follow the rate bound.
    if (was_playing && !audio_pump_state()->priming) {
      // Adding the change in read_phase counts fractional progress, so drained is the exact source
      // distance covered in this block.
      double drained = (before - ring->available()) + audio_pump_state()->read_phase - phase_before;
      ASSERT_GE(drained, nominal * kAudioRateMin - 1e-6) << "block " << b;
      ASSERT_LE(drained, nominal * kAudioRateMax + 1e-6) << "block " << b;
    }
    if (b >= blocks / 2) {  // the level the pump sees when it is called
      lowest_after_settling = std::min(lowest_after_settling, before);
      highest_after_settling = std::max(highest_after_settling, before);
    }
  }
  // At 1% the skew is past the controller's range, so only the per-block bound above is checked.
  if (!c.holds) return;
  EXPECT_EQ(audio_diag_stats()->underflows, 0u);
  // A proportional controller settles where its correction matches the skew: 2,136 x (1 + skew / 0.05).
  double settle = 2136.0 * (1.0 + c.skew / 0.05);
  // For skew 0.003 the target is 2,136 x 1.06 ≈ 2,264, and both extremes seen in the second minute
  // must lie within 40 frames of it.
  EXPECT_NEAR(lowest_after_settling, settle, 40.0);
  EXPECT_NEAR(highest_after_settling, settle, 40.0);
}

INSTANTIATE_TEST_SUITE_P(Skew, AudioPumpRateControl,
                         ::testing::Values(SkewCase{0.003, 4000, true}, SkewCase{-0.003, 2136, true},
                                           SkewCase{0.0045, 2136, true}, SkewCase{-0.0045, 3000, true},
                                           SkewCase{0.0, 6000, true}, SkewCase{0.01, 2136, false},
                                           SkewCase{-0.01, 2136, false}),
                         [](const ::testing::TestParamInfo<SkewCase>& info) {
                           // A skew of 0 is named _fast.
                           return "case" + std::to_string(info.index) + (info.param.skew < 0 ? "_slow" : "_fast");
                         });

TEST_F(AudioPump, AProducerTooSlowForTheRangeUnderflowsAndPrimesAgain) {
  snes_set_sample_rate(48000);
  ring->fill(2136, kLeft, kRight);
  double owed = 0;
  std::vector<int16_t> block(1600);
  for (int b = 0; b < 3600; ++b) {
    // 534 x 0.99 = 528.66 frames per block is 1% short, beyond the half percent the pump can slow
    // by.
    owed += 534.0 * 0.99;
    while (owed >= 1) {
      ring->push(kLeft, kRight);
      owed -= 1;
    }
    snes_audio_rate_control(&ring->view, block.data(), 800);
  }
  EXPECT_GT(audio_diag_stats()->underflows, 0u);
  // Each underflow returns the pump to priming, which counts priming passes.
  EXPECT_GT(audio_diag_stats()->priming_passes, 0u);
}

}  // namespace
