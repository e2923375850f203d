// The S-DSP: BRR decoding, envelopes, key-on/off, echo, noise, pitch modulation, a sine played at a
// known pitch, and the output ring.
#include "machine/apu/dsp.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct DspFixture : ::testing::Test {
  std::vector<uint8_t> aram = std::vector<uint8_t>(65536);
  Dsp* dsp = nullptr;
  void SetUp() override {
    dsp = dsp_create(aram.data());
    ASSERT_NE(dsp, nullptr);
    dsp_reset(dsp);
  }
  void TearDown() override { dsp_destroy(dsp); }
  void write(uint8_t reg, uint8_t value) { dsp_write_reg(dsp, reg, value); }
  void run(int frames) {
    for (int k = 0; k < frames; ++k) {
      dsp_run_sample(dsp);
      if (dsp_frames_available(dsp) > 4096) dsp_consume_frames(dsp, 4096);
    }
  }
  // Runs one frame and returns it.
  DspFrame frame() {
    dsp_consume_frames(dsp, dsp_frames_available(dsp));
    dsp_run_sample(dsp);
    DspFrame f;
    dsp_peek_frame(dsp, 0, &f.left, &f.right);
    return f;
  }
  void put_word(uint32_t address, uint16_t value) {
    aram[address & 0xFFFF] = (uint8_t)value;
    aram[(address + 1) & 0xFFFF] = (uint8_t)(value >> 8);
  }
};

TEST_F(DspFixture, ResetHoldsVoicesInReleaseUntilSoftResetIsCleared) {
  EXPECT_EQ(dsp_read_reg(dsp, kDspRegFlg), 0);
  EXPECT_EQ(dsp_read_reg(dsp, kDspRegEndx), 0xFF);
  write(kDspRegGain, 0x7F);  // direct gain; ADSR1 = 0 selects GAIN
  write(kDspRegKon, 0x01);
  run(4);
  EXPECT_EQ(dsp->voices[0].envelope, 0);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvRelease);
  write(kDspRegFlg, 0x20);
  write(kDspRegKon, 0x01);
  run(2);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvAttack);
  EXPECT_EQ(dsp->voices[0].envelope, 0x7F * 16);
  EXPECT_EQ(dsp_read_reg(dsp, 0x08), (0x7F * 16) >> 4);  // ENVX
  write(kDspRegEndx, 0x5A);
  EXPECT_EQ(dsp_read_reg(dsp, kDspRegEndx), 0);
}

struct BrrCase {
  const char* name;
  uint8_t header;
  uint8_t data[8];
  int16_t p1, p2;         // newest and second-newest samples before the block
  int16_t expected[4];    // the first four decoded samples
};

class BrrDecode : public DspFixture, public ::testing::WithParamInterface<BrrCase> {};

TEST_P(BrrDecode, ShiftsAndFiltersAsTheHardware) {
  const BrrCase& c = GetParam();
  aram[0x1000] = c.header;
  std::memcpy(&aram[0x1001], c.data, 8);
  DspVoice* voice = &dsp->voices[0];
  voice->brr_address = 0x1000;
  voice->newest_sample = c.p1;
  voice->second_newest_sample = c.p2;
  voice->buffer[16] = 11, voice->buffer[17] = 22, voice->buffer[18] = 33;
  dsp_decode_brr(dsp, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(voice->buffer[3 + i], c.expected[i]) << c.name << " sample " << i;
  EXPECT_EQ(voice->buffer[0], 11);  // the previous block's last three carry over
  EXPECT_EQ(voice->buffer[2], 33);
  EXPECT_EQ(voice->newest_sample, voice->buffer[18]);
  EXPECT_EQ(voice->second_newest_sample, voice->buffer[17]);
  EXPECT_EQ(voice->brr_address, 0x1009);
  EXPECT_EQ(voice->block_flags, c.header & 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrrDecode,
    ::testing::Values(
        BrrCase{"shift12", 0xC0, {0x78, 0x1F}, 0, 0, {14336, -16384, 2048, -2048}},
        BrrCase{"shift0", 0x00, {0x1F, 0x27}, 0, 0, {0, -1, 1, 3}},
        BrrCase{"shift13_is_0_or_minus2048", 0xD0, {0x78, 0x10}, 0, 0, {0, -2048, 0, 0}},
        BrrCase{"shift15", 0xF1, {0xF0}, 0, 0, {-2048, 0, 0, 0}},
        BrrCase{"filter1", 0x04, {0x00}, 1000, 0, {937, 878, 823, 771}},
        BrrCase{"filter2", 0x08, {0x00}, 1000, 500, {1437, 1801, 2085, 2285}},
        BrrCase{"filter3", 0x0C, {0x00}, 1000, 500, {1389, 1682, 1893, 2034}},
        BrrCase{"clamp_high_wraps_to_minus1", 0xC8, {0x70}, 16383, -16384, {-1, -15362, 3484, -11726}},
        BrrCase{"clamp_low_wraps_to_0", 0xC8, {0x80}, -16384, 16383, {0, 15360, -3488, 11719}}),
    [](const ::testing::TestParamInfo<BrrCase>& info) { return std::string(info.param.name); });

TEST_F(DspFixture, SampleAndLoopAddressesWrapInSixteenBits) {
  write(kDspRegDir, 0xFF);  // directory at $FF00: SRCN $FF's entry is at $102FC, i.e. $02FC
  write(0x04, 0xFF);
  put_word(0x02FC, 0xFFFC);  // start: a block straddling $FFFF
  put_word(0x02FE, 0x3000);  // loop
  aram[0xFFFC] = 0xC1;       // end without loop
  aram[0x3000] = 0xC0;
  write(kDspRegFlg, 0x20);
  write(0x07, 0x7F);
  write(0x03, 0x10);  // pitch $1000: one sample per frame, a block every 16 frames
  write(kDspRegEndx, 0);
  write(kDspRegKon, 0x01);
  run(2);
  EXPECT_EQ(dsp->voices[0].brr_address, 0xFFFC);
  run(16);
  EXPECT_EQ(dsp->voices[0].brr_address, (0xFFFC + 9) & 0xFFFF);  // data read across $FFFF
  EXPECT_EQ(dsp_read_reg(dsp, kDspRegEndx), 0);
  run(16);
  EXPECT_EQ(dsp->voices[0].brr_address, 0x3009);  // loop word taken from the wrapped entry
  EXPECT_EQ(dsp_read_reg(dsp, kDspRegEndx), 0x01);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvRelease);  // end without loop releases
}

struct EnvelopeCase {
  const char* name;
  uint8_t adsr1, adsr2, gain;
  int period;  // frames between envelope steps
  int delta;   // the change of the second step
};

class EnvelopeTiming : public DspFixture, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(EnvelopeTiming, StepsEveryPeriod) {
  const EnvelopeCase& c = GetParam();
  write(kDspRegFlg, 0x20);
  write(0x05, c.adsr1);
  write(0x06, c.adsr2);
  write(0x07, c.gain);
  write(kDspRegKon, 0x01);
  std::vector<int> step_frames;
  std::vector<int> deltas;
  int previous = 0;
  for (int f = 0; f < 4 * c.period + 4 && step_frames.size() < 3; ++f) {
    run(1);
    int envelope = dsp->voices[0].envelope;
    if (envelope != previous) {
      step_frames.push_back(f);
      deltas.push_back(envelope - previous);
    }
    previous = envelope;
  }
  ASSERT_EQ(step_frames.size(), 3u) << c.name;
  EXPECT_EQ(step_frames[1] - step_frames[0], c.period) << c.name;
  EXPECT_EQ(step_frames[2] - step_frames[1], c.period) << c.name;
  EXPECT_EQ(deltas[1], c.delta) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnvelopeTiming,
    ::testing::Values(EnvelopeCase{"attack_A", 0x8A, 0, 0, 20, 32}, EnvelopeCase{"attack_E", 0x8E, 0, 0, 3, 32},
                      EnvelopeCase{"attack_0", 0x80, 0, 0, 2048, 32},
                      EnvelopeCase{"gain_linear_up_31", 0x00, 0, 0xDF, 1, 32},
                      EnvelopeCase{"gain_linear_up_12", 0x00, 0, 0xCC, 160, 32},
                      EnvelopeCase{"gain_bent_up_24", 0x00, 0, 0xF8, 10, 32}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return std::string(info.param.name); });

TEST_F(DspFixture, AdsrRunsAttackDecaySustainAndKeyOffReleases) {
  write(kDspRegFlg, 0x20);
  write(0x05, 0xFF);  // attack 15 (+1024 a frame), decay 7 (every 2 frames)
  write(0x06, 0x5F);  // sustain level 2 (boundary 768), sustain rate 31 (every frame)
  write(kDspRegKon, 0x01);
  DspVoice* voice = &dsp->voices[0];
  run(2);
  EXPECT_EQ(voice->envelope, 1024);
  run(1);
  EXPECT_EQ(voice->envelope, 2047);
  EXPECT_EQ(voice->envelope_state, kDspEnvDecay);
  int decay_frames = 0;
  int last = voice->envelope;
  while (voice->envelope_state == kDspEnvDecay && decay_frames < 1000) {
    run(1);
    ++decay_frames;
    if (decay_frames % 2 == 1) EXPECT_EQ(voice->envelope, last) << "decay steps every second frame";
    else EXPECT_EQ(voice->envelope, last - ((last - 1) >> 8) - 1);
    last = voice->envelope;
  }
  EXPECT_EQ(voice->envelope_state, kDspEnvSustain);
  EXPECT_LT(voice->envelope, 768);
  EXPECT_GE(voice->envelope, 768 - 3 - 1);
  run(1);
  EXPECT_EQ(voice->envelope, last - ((last - 1) >> 8) - 1);  // sustain steps every frame

  write(kDspRegKoff, 0x01);
  run(2);
  last = voice->envelope;
  EXPECT_EQ(voice->envelope_state, kDspEnvRelease);
  run(10);
  EXPECT_EQ(voice->envelope, last - 80);
  run(200);
  EXPECT_EQ(voice->envelope, 0);
}

TEST_F(DspFixture, BentLineSlowsAboveThreeQuarters) {
  write(kDspRegFlg, 0x20);
  write(0x07, 0xFF);  // bent line, every frame
  write(kDspRegKon, 0x01);
  run(1 + 1536 / 32);  // the first frame after reset takes no key-on
  EXPECT_EQ(dsp->voices[0].envelope, 1536);
  run(1);
  EXPECT_EQ(dsp->voices[0].envelope, 1544);
}

TEST_F(DspFixture, KeyOnIsWithdrawnByAZeroBitAndWaitsForKeyOff) {
  write(kDspRegFlg, 0x20);
  write(0x07, 0x7F);
  write(0x17, 0x7F);
  // The first frame after reset does not take key-ons (the key toggle is clear).
  write(kDspRegKon, 0x03);
  run(1);
  write(kDspRegKon, 0x02);  // voice 0's pending key-on is withdrawn
  run(1);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvRelease);
  EXPECT_EQ(dsp->voices[1].envelope_state, kDspEnvAttack);

  write(kDspRegKoff, 0x01);
  write(kDspRegKon, 0x01);
  run(6);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvRelease);
  write(kDspRegKoff, 0x00);
  run(2);
  EXPECT_EQ(dsp->voices[0].envelope_state, kDspEnvAttack);
  EXPECT_EQ(dsp->voices[0].envelope, 0x7F * 16);
}

TEST_F(DspFixture, EchoFirImpulseResponseAndDelay) {
  const int8_t fir[8] = {-8, 1, 2, 4, 8, 16, 32, 64};  // C0 weighs the oldest entry, C7 the newest
  for (int j = 0; j < 8; ++j) write((uint8_t)(j << 4 | 0x0F), (uint8_t)fir[j]);
  write(kDspRegFlg, 0x20);  // echo writes off: the buffer keeps the impulse
  write(kDspRegEsa, 0x40);
  write(kDspRegEdl, 0x01);  // 512 frames
  write(kDspRegEvolL, 64);
  write(kDspRegEvolR, 64);
  frame();  // the one-frame pass left by reset ends; EDL applies from here
  put_word(0x4000, 0x4000);  // left impulse (the FIR sees it halved: 8192)
  put_word(0x4002, 0x2000);
  for (int n = 0; n < 8; ++n) {
    DspFrame f = frame();
    EXPECT_EQ(f.left, 64 * fir[7 - n]) << "frame " << n;
    EXPECT_EQ(f.right, 32 * fir[7 - n]) << "frame " << n;
  }
  for (int n = 8; n < 512; ++n) ASSERT_EQ(frame().left, 0) << "frame " << n;
  EXPECT_EQ(frame().left, 64 * 64);  // the delay line comes round after EDL x 512 frames
  write(kDspRegFlg, 0x60);  // mute silences the output
  EXPECT_EQ(frame().left, 0);
}

TEST_F(DspFixture, EchoFeedbackWritesTheDelayLineAndDecays) {
  write(0x7F, 64);  // C7 only
  write(kDspRegFlg, 0x00);  // echo writes on
  write(kDspRegEsa, 0x40);
  write(kDspRegEdl, 0x01);  // takes effect when the current (one-frame) pass ends
  write(kDspRegEfb, 64);
  write(kDspRegEvolL, 64);
  frame();
  put_word(0x4000, 0x4000);
  EXPECT_EQ(frame().left, 4096);
  EXPECT_EQ(aram[0x4000] | aram[0x4001] << 8, 4096);  // send = FIR x feedback
  for (int n = 1; n < 512; ++n) frame();
  EXPECT_EQ(frame().left, 1024);
  for (int n = 1; n < 512; ++n) frame();
  EXPECT_EQ(frame().left, 256);
}

TEST_F(DspFixture, NoiseIsAFifteenBitGeneratorWithFullPeriod) {
  write(kDspRegFlg, 0x3F);  // noise every frame
  const int16_t start = dsp->noise;
  EXPECT_EQ(start, (int16_t)0xC000);
  int period = 0;
  int16_t low = 0, high = 0;
  do {
    run(1);
    ++period;
    low = std::min(low, dsp->noise);
    high = std::max(high, dsp->noise);
  } while (dsp->noise != start && period < 40000);
  EXPECT_EQ(period, 32767);
  EXPECT_EQ(low, -16384);
  EXPECT_EQ(high, 16383);
}

TEST_F(DspFixture, PitchModulationScalesByThePreviousVoice) {
  DspVoice* voice = &dsp->voices[1];
  voice->pitch = 0x2000;
  voice->pitch_modulation = 1;
  voice->pitch_counter = 0;
  dsp_voice_step(dsp, 1, 0);
  EXPECT_EQ(voice->pitch_counter, 0x2000);  // silent previous voice: unchanged
  voice->pitch_counter = 0;
  dsp_voice_step(dsp, 1, 16383);
  EXPECT_EQ(voice->pitch_counter, 0x2000 * 2047 / 1024);  // nearly doubles
  voice->pitch = 0x3000;
  voice->pitch_counter = 0;
  dsp_voice_step(dsp, 1, 16383);
  EXPECT_EQ(voice->pitch_counter, 0x3FFF);  // capped
}

// A looping 32-sample sine at pitch $0800 lasts 64 frames a cycle.
TEST_F(DspFixture, SineSampleComesOutAtItsPitchAndLevel) {
  const double pi = std::acos(-1.0);
  int nibbles[32];
  for (int m = 0; m < 32; ++m) nibbles[m] = (int)std::lround(7 * std::sin(2 * pi * m / 32));
  for (int block = 0; block < 2; ++block) {
    uint32_t base = 0x1000 + 9 * block;
    aram[base] = block == 0 ? 0xC0 : 0xC3;  // shift 12, filter 0; the second block loops
    for (int i = 0; i < 8; ++i) {
      aram[base + 1 + i] = (uint8_t)((nibbles[16 * block + 2 * i] & 15) << 4 | (nibbles[16 * block + 2 * i + 1] & 15));
    }
  }
  put_word(0x0200, 0x1000);
  put_word(0x0202, 0x1000);
  write(kDspRegDir, 0x02);
  write(0x02, 0x00);
  write(0x03, 0x08);
  write(0x00, 64);
  write(0x01, 32);
  write(0x07, 0x7F);
  write(kDspRegMvolL, 127);
  write(kDspRegMvolR, 127);
  write(kDspRegFlg, 0x20);
  write(kDspRegKon, 0x01);
  run(512);

  const int n = 64 * 60;
  std::vector<double> left(n), right(n);
  for (int k = 0; k < n; ++k) {
    DspFrame f = frame();
    left[k] = f.left;
    right[k] = f.right;
  }
  auto amplitude = [&](const std::vector<double>& x, double period) {
    std::complex<double> sum = 0;
    for (int k = 0; k < n; ++k) sum += x[k] * std::polar(1.0, -2 * pi * k / period);
    return 2 * std::abs(sum) / n;
  };
  // The fundamental of the quantised source (a decoded nibble is worth 2,048 at half scale).
  std::complex<double> source = 0;
  for (int m = 0; m < 32; ++m) source += nibbles[m] * 2048.0 * std::polar(1.0, -2 * pi * m / 32);
  double expected = 2 * std::abs(source) / 32 * (2032.0 / 2048) * (127.0 / 128);

  EXPECT_NEAR(amplitude(left, 64), expected, expected * 0.03);
  EXPECT_NEAR(amplitude(right, 64), expected / 2, expected * 0.02);
  EXPECT_LT(amplitude(left, 60), expected * 0.1);
  EXPECT_LT(amplitude(left, 68), expected * 0.1);
  int rising = 0;
  for (int k = 1; k < n; ++k) rising += left[k - 1] < 0 && left[k] >= 0;
  EXPECT_NEAR(rising, 60, 1);
}

TEST_F(DspFixture, RingDropsWhenFullAndKeepsItsPositionsSane) {
  for (uint32_t k = 0; k < kDspRingFrames + 10; ++k) dsp_run_sample(dsp);
  EXPECT_EQ(dsp_frames_available(dsp), (uint32_t)kDspRingFrames);
  EXPECT_EQ(dsp_get_write_pos(dsp), (uint32_t)kDspRingFrames);
  dsp_consume_frames(dsp, 100);
  EXPECT_EQ(dsp_frames_available(dsp), kDspRingFrames - 100u);
  dsp_consume_frames(dsp, 100000);
  EXPECT_EQ(dsp_frames_available(dsp), 0u);
  dsp_set_write_pos(dsp, 5);  // behind the read position: write = read
  EXPECT_EQ(dsp_get_write_pos(dsp), (uint32_t)kDspRingFrames);
  dsp->ring[(kDspRingFrames + 1) & kDspRingMask] = {7, -7};
  dsp_set_write_pos(dsp, kDspRingFrames + 2);
  int16_t l, r;
  dsp_peek_frame(dsp, 1, &l, &r);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(r, -7);
  DspRingSnapshot snapshot;
  dsp_capture_output_ring(dsp, &snapshot);
  dsp_run_sample(dsp);
  dsp_restore_output_ring(dsp, &snapshot);
  EXPECT_EQ(dsp_frames_available(dsp), 2u);
  EXPECT_EQ(dsp_get_write_pos(nullptr), 0u);
  dsp_set_write_pos(nullptr, 3);
}

}  // namespace

namespace {

// The four taps one interpolation uses sum to unity (2,048) within rounding, and the kernel rises
// monotonically from 0 to its peak of 1,305.
TEST(DspTables, GaussianKernelIsNormalisedAndMonotonic) {
  const int16_t* g = kDspGaussianTable;
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[511], 1305);
  for (int i = 1; i < 512; ++i) ASSERT_LE(g[i - 1], g[i]) << i;
  for (int f = 0; f < 256; ++f) {
    int sum = g[f] + g[255 - f] + g[256 + f] + g[511 - f];
    EXPECT_GE(sum, 2047) << f;
    EXPECT_LE(sum, 2049) << f;
  }
  EXPECT_EQ(kDspRatePeriods[0], 0);
  EXPECT_EQ(kDspRatePeriods[31], 1);
}

}  // namespace
