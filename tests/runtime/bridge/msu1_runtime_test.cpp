// The MSU-1 through the whole stack: the configuration value the runtime hands it (the mods
// system's decision first, then KORVANE_MSU1), and a cartridge that reads the identity and the
// data file through the CPU bus and starts a track that the audio pump then mixes at 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/msu1/msu1.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/bridge/msu1_runtime.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct Msu1RuntimeTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    dir = tw_test::make_temp_dir("msu1_runtime");
    msu1_handoff_reset();
    audio_pump_reset_all();
  }
  void TearDown() override {
    unsetenv("KORVANE_MSU1");
    msu1_handoff_reset();
    msu1_configure_value(nullptr);
    bridge_test::reset_bridge_state();
    audio_pump_reset_all();
  }
  std::string Configure() {
    testing::internal::CaptureStdout();
    snes_msu1_configure();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Msu1RuntimeTest, TheModsDecisionWinsOverTheVariableBothWays) {
  setenv("KORVANE_MSU1", (dir + "/from_user").c_str(), 1);
  msu1_handoff_set_pack((dir + "/from_mods").c_str());
  EXPECT_EQ(Configure(), "[MSU-1] enabled: base='" + dir + "/from_mods'\n");
  EXPECT_TRUE(msu1_active());

  // A commit without a pack leaves the MSU-1 off even though the user set the variable.
  msu1_handoff_set_none();
  EXPECT_EQ(Configure(), "");
  EXPECT_FALSE(msu1_active());
  EXPECT_FALSE(g_msu1_hooks.active());

  // Nothing decided: the user's variable.
  msu1_handoff_reset();
  EXPECT_EQ(Configure(), "[MSU-1] enabled: base='" + dir + "/from_user'\n");
  EXPECT_TRUE(g_msu1_hooks.active());
  EXPECT_STREQ(std::getenv("KORVANE_MSU1"), (dir + "/from_user").c_str());  // nothing wrote it
}

int16_t Ramp(int i) { return int16_t(i * 20); }

TEST_F(Msu1RuntimeTest, CartridgeReadsTheDataFileAndPlaysATrackOnTopOfTheDsp) {
  std::string pack = dir + "/pack";
  std::filesystem::create_directories(pack);
  ASSERT_TRUE(tw_test::write_text(pack + "/game.msu", "ABCDEFGHIJKLMNOP"));
  const int kTrackFrames = 1000, kLoop = 100;  // one seek per block: the loop outlasts a block
  std::vector<uint8_t> track = {'M', 'S', 'U', '1', kLoop, 0, 0, 0};
  for (int i = 0; i < kTrackFrames; ++i) {
    uint16_t v = uint16_t(Ramp(i));
    track.insert(track.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 8)});
  }
  ASSERT_TRUE(tw_test::write_file(pack + "/game-1.pcm", track));
  setenv("KORVANE_MSU1", pack.c_str(), 1);
  testing::internal::CaptureStdout();
  bool loaded = bridge_test::load_fixture("msu1_player");
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded);
  EXPECT_NE(out.find("[MSU-1] pack base auto-detected: " + pack + "/game (1 tracks)\n"), std::string::npos) << out;
  for (int f = 0; f < 3; ++f) snes_run_frame(0);

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_ram + 0x100), 6), "S-MSU1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_ram + 0x110), 8), "EFGHIJKL");
  EXPECT_EQ(g_ram[0x120], 0x09);  // the missing track 9
  EXPECT_EQ(g_ram[0x121], 0x31);  // track 1 playing and repeating

  // The S-DSP is silent (the cartridge never touched the APU): what comes out is the track,
  // resampled by 0.91875, going on from frame 100 (byte 8 + 400) after its end.
  snes_set_sample_rate(48000);
  std::vector<int16_t> out_block;
  for (int call = 0; call < 4; ++call) {
    std::vector<int16_t> block(512 * 2, 0);
    snes_render_audio(block.data(), 512, 2);
    out_block.insert(out_block.end(), block.begin(), block.end());
  }
  auto source = [&](int k) { return Ramp(k < kTrackFrames ? k : kLoop + (k - kTrackFrames) % (kTrackFrames - kLoop)); };
  int worst = 0;
  for (int i = 0; i < 2048; ++i) {
    double position = i * 0.91875;
    int g = int(position);
    double f = position - g;
    // Across the loop seam the neighbour is the loop point, not the next ramp value.
    double expected = source(g) + (source(g + 1) - source(g)) * f;
    worst = std::max(worst, std::abs(out_block[2 * i] - int(expected)));
    ASSERT_EQ(out_block[2 * i], out_block[2 * i + 1]) << i;
  }
  EXPECT_LE(worst, 1);
  EXPECT_TRUE(msu1_state()->playing);
}

}  // namespace
