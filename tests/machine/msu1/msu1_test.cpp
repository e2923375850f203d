// The MSU-1: configuration values and pack folders, the register window, and the track mix at the
// host rate with its loop point, volume and end of track.
#include "machine/msu1/msu1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A track of `frames` frames whose left sample is f(i) and right sample is -f(i); with `loop`
// >= 0 it carries the "MSU1" header and that loop point.
std::vector<uint8_t> Track(int frames, int loop, int16_t (*f)(int)) {
  std::vector<uint8_t> bytes;
  if (loop >= 0) {
    bytes = {'M', 'S', 'U', '1', uint8_t(loop), uint8_t(loop >> 8), uint8_t(loop >> 16), uint8_t(loop >> 24)};
  }
  for (int i = 0; i < frames; ++i) {
    uint16_t l = uint16_t(f(i)), r = uint16_t(-f(i));
    bytes.insert(bytes.end(), {uint8_t(l), uint8_t(l >> 8), uint8_t(r), uint8_t(r >> 8)});
  }
  return bytes;
}

int16_t Ramp(int i) { return int16_t(i * 10); }

struct Msu1Test : ::testing::Test {
  std::string dir;
  std::string out;
  void SetUp() override { dir = tw_test::make_temp_dir("msu1"); }
  void TearDown() override { msu1_configure_value(nullptr); }

  void Configure(const char* value) {
    testing::internal::CaptureStdout();
    msu1_configure_value(value);
    out = testing::internal::GetCapturedStdout();
  }
  // Selects track n through the registers.
  void Select(uint16_t n) {
    msu1_write(0x2004, uint8_t(n));
    msu1_write(0x2005, uint8_t(n >> 8));
  }
  std::vector<int16_t> Mix(int frames, double rate, int16_t fill = 0) {
    std::vector<int16_t> block(size_t(frames) * 2, fill);
    msu1_mix_audio(block.data(), frames, rate);
    return block;
  }
};

TEST_F(Msu1Test, ConfigurationValues) {
  Configure(nullptr);
  EXPECT_FALSE(msu1_active());
  EXPECT_EQ(out, "");
  Configure("");
  EXPECT_FALSE(msu1_active());
  EXPECT_EQ(out, "");

  for (const char* word : {"AUTO", "On", "true", "1"}) {
    SCOPED_TRACE(word);
    Configure(word);
    EXPECT_EQ(out, "[MSU-1] enabled: base='(awaiting ROM path)'\n");
    EXPECT_FALSE(msu1_active());  // until the ROM path arrives
    EXPECT_EQ(msu1_state()->volume, 255);
  }
  struct Case {
    const char* rom;
    const char* base;
  } cases[] = {
      {"/games/title.sfc", "/games/title"},
      {"/games/music.old/title", "/games/music.old/title"},
      {"C:\\roms.d\\game", "C:\\roms.d\\game"},
      {"title.v1.smc", "title.v1"},
  };
  for (const Case& c : cases) {
    Configure("auto");
    msu1_set_rom_path(c.rom);
    EXPECT_TRUE(msu1_active());
    EXPECT_STREQ(msu1_state()->base_path, c.base) << c.rom;
    msu1_set_rom_path("/other/path.sfc");  // only the first hand-over counts
    EXPECT_STREQ(msu1_state()->base_path, c.base);
  }

  // "0" is a base path like any other: 0.msu, 0-1.pcm in the working folder.
  Configure("0");
  EXPECT_EQ(out, "[MSU-1] enabled: base='0'\n");
  EXPECT_TRUE(msu1_active());
  msu1_set_rom_path("/games/title.sfc");  // an explicit base stays
  EXPECT_STREQ(msu1_state()->base_path, "0");
}

TEST_F(Msu1Test, PackFolderTakesTheMostCommonPrefix) {
  std::string pack = dir + "/pack";
  std::filesystem::create_directories(pack);
  for (const char* name : {"a-1.pcm", "a-2.pcm", "a-10.PCM", "b-1.pcm", "c1.pcm", "d-.pcm", "-1.pcm", "x-1.wav",
                           "a-3.pcmx"})
    ASSERT_TRUE(tw_test::write_text(pack + "/" + name, "x"));
  Configure((pack + "//").c_str());
  EXPECT_STREQ(msu1_state()->base_path, (pack + "/a").c_str());
  EXPECT_EQ(out, "[MSU-1] pack base auto-detected: " + pack + "/a (3 tracks)\n[MSU-1] enabled: base='" + pack +
                     "/a'\n");

  // A folder without track files stays the base; so does a plain path that is no folder.
  std::filesystem::create_directories(dir + "/empty");
  Configure((dir + "/empty").c_str());
  EXPECT_STREQ(msu1_state()->base_path, (dir + "/empty").c_str());
  Configure((dir + "/game").c_str());
  EXPECT_EQ(out, "[MSU-1] enabled: base='" + dir + "/game'\n");
}

TEST_F(Msu1Test, RegistersDataFileAndTrackSelection) {
  std::string base = dir + "/game";
  ASSERT_TRUE(tw_test::write_text(base + ".msu", "0123456789"));
  ASSERT_TRUE(tw_test::write_file(base + "-1.pcm", Track(4, 0, Ramp)));
  // Inactive: the window answers nothing.
  Configure(nullptr);
  EXPECT_EQ(msu1_read(0x2002), 0);
  Configure(base.c_str());
  std::string identity;
  for (uint16_t a = 0x2002; a <= 0x2007; ++a) identity += char(msu1_read(a));
  EXPECT_EQ(identity, "S-MSU1");
  EXPECT_EQ(msu1_read(0x2000), 0x01);  // idle: revision only
  EXPECT_EQ(msu1_read(0x2001), '0');   // the data file reads from its start
  msu1_write(0x2000, 7);
  msu1_write(0x2001, 0);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);  // seek to 7
  EXPECT_EQ(msu1_read(0x2001), '7');
  EXPECT_EQ(msu1_read(0x2001), '8');
  EXPECT_EQ(msu1_read(0x2001), '9');
  EXPECT_EQ(msu1_read(0x2001), 0);  // at its end

  Select(9);  // no such track
  EXPECT_EQ(msu1_read(0x2000), 0x09);
  msu1_write(0x2007, 3);  // ignored while missing, but repeat is kept
  EXPECT_EQ(msu1_read(0x2000), 0x29);
  Select(1);
  EXPECT_EQ(msu1_read(0x2000), 0x21);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000), 0x11);
  msu1_write(0x2007, 0);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
}

TEST_F(Msu1Test, MissingDataFileReadsZero) {
  Configure((dir + "/nothing").c_str());
  EXPECT_EQ(msu1_read(0x2001), 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 0);
}

// At the host's own 44,100 Hz every output frame is one source frame; past the end a repeating
// track goes on from its loop point (byte 8 + 4 x loop).
TEST_F(Msu1Test, RepeatGoesOnFromTheLoopPoint) {
  std::string base = dir + "/game";
  ASSERT_TRUE(tw_test::write_file(base + "-1.pcm", Track(200, 100, Ramp)));
  Configure(base.c_str());
  Select(1);
  msu1_write(0x2007, 3);
  std::vector<int16_t> block;
  for (int call = 0; call < 5; ++call) {  // blocks of 50: the carry and phase join them
    std::vector<int16_t> part = Mix(50, 44100.0);
    block.insert(block.end(), part.begin(), part.end());
  }
  for (int i = 0; i < 250; ++i) {
    int source = i < 200 ? i : 100 + (i - 200);
    ASSERT_EQ(block[2 * i], Ramp(source)) << i;
    ASSERT_EQ(block[2 * i + 1], int16_t(-Ramp(source))) << i;
  }
  EXPECT_TRUE(msu1_state()->playing);
}

TEST_F(Msu1Test, HostRateStepInterpolatesAndAddsOnTop) {
  std::string base = dir + "/game";
  ASSERT_TRUE(tw_test::write_file(base + "-2.pcm", Track(4000, -1, Ramp)));  // headerless
  Configure(base.c_str());
  Select(2);
  msu1_write(0x2006, 128);
  msu1_write(0x2007, 1);
  const double step = 44100.0 / 48000.0;
  EXPECT_DOUBLE_EQ(step, 0.91875);
  std::vector<int16_t> got;
  for (int call = 0; call < 4; ++call) {
    std::vector<int16_t> part = Mix(512, 48000.0, 100);
    got.insert(got.end(), part.begin(), part.end());
  }
  // Each block starts at the phase the last one left (its fraction of a source frame).
  double phase = 0;
  int base_frame = 0;
  for (int i = 0; i < 2048; ++i) {
    int local = i % 512;
    if (local == 0 && i > 0) {
      double end = 512 * step + phase;
      base_frame += int(end);
      phase = end - int(end);
    }
    double position = local * step + phase;
    int g = base_frame + int(position);
    double f = position - int(position);
    int sample = int((Ramp(g + 1) - Ramp(g)) * f + Ramp(g));
    ASSERT_EQ(got[2 * i], 100 + sample * 128 / 255) << i;
    ASSERT_EQ(got[2 * i + 1], 100 + (-sample) * 128 / 255) << i;
  }
  EXPECT_NEAR(base_frame + phase + 512 * step, 2048 * step, 1e-9);
}

TEST_F(Msu1Test, VolumeZeroAdvancesWithoutAddingAndTheEndStopsPlay) {
  std::string base = dir + "/game";
  ASSERT_TRUE(tw_test::write_file(base + "-1.pcm", Track(150, 0, Ramp)));
  Configure(base.c_str());
  Select(1);
  msu1_write(0x2006, 0);
  msu1_write(0x2007, 1);  // no repeat
  std::vector<int16_t> silent = Mix(100, 44100.0, 7);
  for (int16_t s : silent) ASSERT_EQ(s, 7);
  msu1_write(0x2006, 255);
  std::vector<int16_t> rest = Mix(100, 44100.0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(rest[2 * i], i < 50 ? Ramp(100 + i) : 0) << i;
  EXPECT_FALSE(msu1_state()->playing);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  // Stopped: nothing more is added.
  std::vector<int16_t> after = Mix(10, 44100.0, 3);
  for (int16_t s : after) EXPECT_EQ(s, 3);
}

TEST_F(Msu1Test, MixClampsToSixteenBits) {
  std::string base = dir + "/game";
  ASSERT_TRUE(tw_test::write_file(base + "-1.pcm", Track(64, 0, [](int) -> int16_t { return 30000; })));
  Configure(base.c_str());
  Select(1);
  msu1_write(0x2007, 3);
  std::vector<int16_t> block = Mix(16, 44100.0, 10000);
  EXPECT_EQ(block[0], 32767);
  EXPECT_EQ(block[1], -20000);
}

}  // namespace
