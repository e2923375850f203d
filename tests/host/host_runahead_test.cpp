// Run-ahead and rewind in the host's main loop, in this process on SDL's dummy drivers: the
// ToggleRunAhead command, the frame-end hooks through the run-ahead capture, and the rewind ring
// rebuilt after a reset, on the real runtime with the save-state fixture.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/desktop_host.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/input/key_map.h"
#include "runtime/overlay/osd.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"
#include "tests/host/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

struct Record {
  int frames = 0, renders = 0, ahead_frames = 0;
  std::vector<uint32_t> frame_end;   // the frame numbers the frame-end hook saw
  std::vector<int32_t> ring_count;   // the rewind ring's count at each frame end
} g_record;

// ToggleRunAhead presses made at frame 2, and the toast showing at the frame after them.
int g_toggle_presses = 0;
std::string g_toast_after_toggles;
void CountFrame(uint32_t) {
  g_record.frames++;
  if (g_record.frames == 2)
    for (int i = 0; i < g_toggle_presses; ++i) HandleCommand(kKeyCmd_ToggleRunAhead, 1);
  if (g_record.frames == 3) g_toast_after_toggles = osd_toast_text();
}
void CountRender(void) { g_record.renders++; }
// Stands in for the runtime's run-ahead: the real frame, then the host's capture as the runtime
// calls it.
bool CountRunahead(uint32_t input) {
  if (runahead_frames() <= 0) return false;
  g_record.ahead_frames++;
  CountFrame(input);
  RunaheadFrameHook(&g_host_frame_counter, 0);
  RunaheadFrameHook(&g_host_frame_counter, 1);
  return true;
}
void RecordFrameEnd(uint32_t frame) {
  g_record.frame_end.push_back(frame);
  g_record.ring_count.push_back(snes_rewind_ring()->count);
  if (frame == 13) ResetConsole();
}
bool NoInit(const uint8_t*, int32_t) { return true; }
void NoSram(void) {}

class HostRunahead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("host_runahead");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const char* name : {"KORVANE_RUN_FRAMES", "KORVANE_STATE_TRACE", "KORVANE_RUNAHEAD", "KORVANE_REWIND",
                             "KORVANE_REWIND_DEPTH", "KORVANE_REWIND_INTERVAL"})
      unsetenv(name);
    g_record = Record();
    tw_test::forget_earlier_host_runs();
    HostSeamsReset();
    descriptor_ = g_thornwake_descriptor;
    descriptor_.frame_end_hook = RecordFrameEnd;
    config_ = dir_ + "/config.ini";
  }
  void TearDown() override {
    HostSeamsReset();
    tw_test::forget_earlier_host_runs();
    runahead_set_frames(0);
  }
  int Run(const std::string& rom) {
    std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", config_, rom};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return korvane_desktop_main(&descriptor_, (int)args.size(), argv.data());
  }
  std::string dir_, config_;
  GameDescriptor descriptor_;
};

// Each press adds a frame up to four; the fifth turns run-ahead off again. The value lands in
// config.ini and shows as a toast.
TEST_F(HostRunahead, ToggleCountsUpToFourThenWrapsToOff) {
  struct Case {
    int presses;
    int32_t frames;
    const char* setting;
    const char* toast;
  } cases[] = {{4, 4, "RunAhead = 4", "Run-ahead: 4 frames"}, {5, 0, "RunAhead = 0", "Run-ahead: off"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(tw_test::write_text(config_, "[General]\nAutosave = 0\n"));
    g_record = Record();
    g_config.run_ahead = 0;
    g_toggle_presses = c.presses;
    g_toast_after_toggles.clear();
    g_host_runtime.snes_init = NoInit;
    g_host_runtime.run_frame = CountFrame;
    g_host_runtime.render_frame = CountRender;
    g_host_runtime.runahead_run_frame = CountRunahead;
    g_host_runtime.sram_load = NoSram;
    g_host_runtime.sram_save = NoSram;
    setenv("KORVANE_RUN_FRAMES", "6", 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Run(tw_test::fixture_path("minimal_lorom")), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(runahead_frames(), c.frames) << c.presses;
    EXPECT_NE(out.find("[runahead] 4 frame(s)\n"), std::string::npos) << out;
    EXPECT_EQ(g_config.run_ahead, c.frames) << c.presses;
    EXPECT_NE(tw_test::read_text(config_).find(c.setting), std::string::npos) << c.presses;
    EXPECT_EQ(g_toast_after_toggles, c.toast) << c.presses;
    // With run-ahead on, frames 3-6 ran ahead: each rendered the real frame and ran the frame-end
    // hooks once, for the frame it completes.
    const int ahead = c.frames ? 4 : 0;
    EXPECT_EQ(g_record.frames, 6);
    EXPECT_EQ(g_record.ahead_frames, ahead) << c.presses;
    EXPECT_EQ(g_record.renders, 6 + ahead) << c.presses;
    EXPECT_EQ(g_record.frame_end, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    runahead_set_frames(0);
  }
}

TEST_F(HostRunahead, AResetFreesAndRebuildsTheRewindRing) {
  ASSERT_TRUE(tw_test::write_text(config_, "[General]\nAutosave = 0\n"));
  setenv("KORVANE_RUN_FRAMES", "20", 1);
  ASSERT_EQ(Run(tw_test::fixture_path("state_machine")), 0);
  ASSERT_EQ(g_record.ring_count.size(), 20u);
  // Captures every 6 frames: two by frame 12; the reset at frame 13 empties the ring, frame 19
  // (the sixth after it) captures again.
  EXPECT_EQ(g_record.ring_count[12], 2);
  EXPECT_EQ(g_record.ring_count[13], 0);
  EXPECT_EQ(g_record.ring_count[18], 0);
  EXPECT_EQ(g_record.ring_count[19], 1);
  EXPECT_EQ(snes_rewind_ring()->slots, nullptr);  // freed at exit
}

}  // namespace
