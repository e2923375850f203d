// Coprocessor boards through rollback and save states: with a chip that runs in every frame, two
// frames of run-ahead leave the plain run's frames, and a state saved early and loaded much later
// continues exactly as the run did from the save, in the same machine or in a freshly started one.
// The chips keep clocks of their own, which a load must line up with the loaded CPU clock, not with
// the clock the machine had before the load.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/machine_api.h"
#include "runtime/state/rollback.h"
#include "runtime/state/savestate.h"
#include "tests/machine/dsp1/dsp1_firmware.h"
#include "tests/runtime/state/state_fixture.h"
#include "tests/support/test_support.h"

namespace {

struct Board {
  const char* fixture;
  CartType type;
};

void no_capture(void*, uint32_t) {}

class CoprocessorState : public state_test::StateFixtureTest, public testing::WithParamInterface<Board> {
 protected:
  void SetUp() override {
    state_test::StateFixtureTest::SetUp();
    if (GetParam().type == kCartDsp1) {
      // The player's firmware is not ours to ship: the board runs the tests' counting program.
      firmware_dir_ = tw_test::make_temp_dir("dsp1_state");
      const std::string firmware = firmware_dir_ + "/dsp1.rom";
      ASSERT_TRUE(tw_test::write_file(firmware, dsp1_asm::FirmwareImage(dsp1_asm::CounterFirmware(), {}, false)));
      setenv("KORVANE_DSP1_ROM", firmware.c_str(), 1);
    }
    ASSERT_TRUE(Load()) << "fixture " << GetParam().fixture << " missing";
    ASSERT_EQ(g_snes->cart->type, GetParam().type);
  }
  void TearDown() override {
    runahead_set_frames(0);
    runahead_set_frame_capture(nullptr, nullptr);
    runahead_free();
    if (!firmware_dir_.empty()) {
      unsetenv("KORVANE_DSP1_ROM");
      std::filesystem::remove_all(firmware_dir_);
    }
    state_test::StateFixtureTest::TearDown();
  }
  bool Load() { return state_test::load_state_fixture(nullptr, GetParam().fixture); }
  std::string firmware_dir_;
};

TEST_P(CoprocessorState, TwoFramesAheadKeepTheFramesOfThePlainRun) {
  const int count = state_test::frames(190);
  const std::vector<state_test::FrameRecord> plain = state_test::run_and_record(count);
  // The chip's work shows in the frames: they change over the run.
  EXPECT_NE(plain[1], plain.back());

  ASSERT_TRUE(Load());
  runahead_set_frame_capture(no_capture, nullptr);
  runahead_set_frames(2);
  for (int frame = 0; frame < count; ++frame) {
    ASSERT_TRUE(runahead_run_frame(0));
    ASSERT_EQ(state_test::frame_record(), plain[frame]) << "frame " << frame + 1;
  }
  EXPECT_EQ(runahead_frames(), 2) << "run-ahead turned itself off";
}

TEST_P(CoprocessorState, AStateLoadedLaterContinuesAsTheRunDidFromTheSave) {
  const int saved_at = state_test::frames(60), loaded_at = state_test::frames(150), after = state_test::frames(130);
  const std::vector<state_test::FrameRecord> plain = state_test::run_and_record(saved_at + after);

  ASSERT_TRUE(Load());
  state_test::run_frames(saved_at);
  const std::vector<uint8_t> state = state_test::save_state_bytes();
  ASSERT_FALSE(state.empty());
  state_test::run_frames(loaded_at - saved_at);
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  for (int frame = 0; frame < after; ++frame) {
    snes_run_frame(0);
    ASSERT_EQ(state_test::frame_record(), plain[saved_at + frame]) << "frame " << saved_at + frame + 1;
  }
}

// A fresh machine's clock starts near zero, far behind the loaded one.
TEST_P(CoprocessorState, AStateLoadedIntoAFreshMachineContinuesAsTheRunDid) {
  const int saved_at = state_test::frames(60), after = state_test::frames(60);
  const std::vector<state_test::FrameRecord> plain = state_test::run_and_record(saved_at + after);

  ASSERT_TRUE(Load());
  state_test::run_frames(saved_at);
  const std::vector<uint8_t> state = state_test::save_state_bytes();
  ASSERT_FALSE(state.empty());
  ASSERT_TRUE(Load());
  ASSERT_TRUE(savestate_load_memory(state.data(), state.size()));
  for (int frame = 0; frame < after; ++frame) {
    snes_run_frame(0);
    ASSERT_EQ(state_test::frame_record(), plain[saved_at + frame]) << "frame " << saved_at + frame + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, CoprocessorState,
                         testing::Values(Board{"gsu_plot_loop", kCartSuperFx}, Board{"sa1_both_cpus", kCartSa1},
                                         Board{"cx4_loop", kCartCx4}, Board{"dsp1_loop", kCartDsp1}),
                         [](const testing::TestParamInfo<Board>& info) { return std::string(info.param.fixture); });

}  // namespace
