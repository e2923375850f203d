/*
 * Checks how the audio clock turns master-clock cycles into APU guest time. In frame-clock mode, a
 * frame's share of 357,368 master cycles maps onto 17,088 guest units. In guest-clock mode, each
 * frame advances by its measured length, but never by less than one nominal frame. Port-touch
 * catch-up is checked against the scale switch, the interpreter floor and the stalled-pump
 * allowance. The last test drives the process-wide wrappers, which call an installed sync hook at
 * each port sync and frame boundary.
 */
#include "runtime/audio/audio_clock.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/audio/audio_diag.h"

namespace {

// Sets touch_scale and the mode before audio_clock_reset; the reset keeps guest_clock_mode, as the
// guest-clock test checks after its own reset.
AudioClock fresh_clock(bool guest_clock_mode, uint64_t master_clock) {
  AudioClock clock{};
  clock.touch_scale = -1.0;
  clock.guest_clock_mode = guest_clock_mode;
  audio_clock_reset(&clock, master_clock);
  return clock;
}

TEST(AudioClock, FrameClockTimeIsTheFrameNumberPlusTheShareOfTheFrame) {
  AudioClock clock = fresh_clock(false, 1000);
  // The target is frame × 17088 + (master − 5000) × 17088 / 357368, capped at 17087 past the
  // frame's start; for example, 178684 cycles in gives 8544.
  audio_clock_frame_start(&clock, 5000);
  struct {
    uint64_t master;
    int32_t frame;
    uint64_t expected;
  } cases[] = {
      {5000, 3, 3 * 17088},
      {5000 + 178684, 3, 3 * 17088 + 8544},            // half a frame
      {5000 + 357367, 3, 3 * 17088 + 17087},           // the last cycle of the frame
      {5000 + 10 * 357368, 3, 3 * 17088 + 17087},      // a long frame stops short of the next
      {4000, 3, 3 * 17088},                            // a clock set back counts as the start
  };
  for (const auto& c : cases) EXPECT_EQ(audio_clock_target_time(&clock, c.master, c.frame), c.expected) << c.master;
  // The boundary lands on the next frame's start, 4 × 17088 = 68352, and frame-clock mode keeps
  // the pace ratio at 1.0.
  EXPECT_EQ(audio_clock_frame_boundary(&clock, 5000 + 357368, 4), 4u * 17088);
  EXPECT_EQ(audio_clock_pace_ratio(&clock), 1.0);
}

TEST(AudioClock, GuestClockFramesAdvanceAtLeastOneNominalFrame) {
  AudioClock clock = fresh_clock(true, 0);
  struct {
    uint64_t length;  // master cycles the frame ran
    uint64_t advance;
    double ratio;
  } frames[] = {
      {2 * 357368, 34176, 2.0},  // a double-length frame moves the APU two frames' worth
      {100, 17088, 1.0},         // a short frame still moves it one
      {357368, 17088, 1.0},
      {357368 + 357368 / 2, 25632, 1.5},
  };
  uint64_t master = 0, guest = 0;
  // The advance is max(length, 357368) × 17088 / 357368, and the ratio is that advance over 17088;
  // for example, 1.5 frames gives 25632 and 1.5.
  for (const auto& f : frames) {
    audio_clock_frame_start(&clock, master);
    EXPECT_EQ(clock.base_time, guest);
    // Mid-frame time counts from base_time by integer division; for example, the 100-cycle frame's
    // 50 cycles add 0. The frame argument stays 0 throughout, yet the guest time still grows.
    EXPECT_EQ(audio_clock_target_time(&clock, master + f.length / 2, 0), guest + f.length / 2 * 17088 / 357368);
    master += f.length;
    uint64_t target = audio_clock_frame_boundary(&clock, master, 0);
    EXPECT_EQ(target, guest + f.advance) << f.length;
    EXPECT_EQ(audio_clock_pace_ratio(&clock), f.ratio) << f.length;
    // The next frame must start from this boundary, which the base_time check then confirms.
    guest = target;
  }
  // A reset drops the frame state and the ratio, but it keeps the mode.
  audio_clock_reset(&clock, master);
  EXPECT_FALSE(clock.frame_clock_active);
  EXPECT_EQ(clock.next_base_time, 0u);
  EXPECT_TRUE(clock.guest_clock_mode);
  EXPECT_EQ(audio_clock_pace_ratio(&clock), 1.0);
}

struct TouchCase {
  const char* env;  // null: unset
  double cycles_per_touch;
};

class AudioClockTouch : public ::testing::TestWithParam<TouchCase> {};

TEST_P(AudioClockTouch, EachPortTouchAdvancesTheApuByTheScale) {
  const TouchCase& c = GetParam();
  // The unset, empty, "0" and "-40" cases all give 256 × 2 / 7, while a positive value, even a
  // fractional one, is used as given.
  if (c.env) setenv("KORVANE_APU_TOUCH_CYCLES", c.env, 1);
  else unsetenv("KORVANE_APU_TOUCH_CYCLES");
  AudioClock clock = fresh_clock(false, 0);
  ApuTouchInputs in{};
  in.touch_counter = 256 * 7;
  in.master_clock = 900;
  in.runahead_active = true;  // no stall watch here
  // 1792 counts at 256 per touch make 7 touches, each worth the scale.
  EXPECT_NEAR(audio_clock_touch_catch_up(&clock, &in), 7 * c.cycles_per_touch, 1e-9);
  EXPECT_EQ(clock.touch_consumed, 256u * 7);
  EXPECT_EQ(clock.last_catch_up_clock, 900u);
  EXPECT_NEAR(audio_clock_touch_catch_up(&clock, &in), 0.0, 1e-9);  // nothing new touched
  // The switch is cleared so that later tests read the default.
  unsetenv("KORVANE_APU_TOUCH_CYCLES");
}

INSTANTIATE_TEST_SUITE_P(Scale, AudioClockTouch,
                         ::testing::Values(TouchCase{nullptr, 256.0 * 2 / 7}, TouchCase{"", 256.0 * 2 / 7},
                                           TouchCase{"128", 128.0 * 2 / 7}, TouchCase{"0", 256.0 * 2 / 7},
                                           TouchCase{"-40", 256.0 * 2 / 7}, TouchCase{"512.5", 512.5 * 2 / 7}),
                         [](const ::testing::TestParamInfo<TouchCase>& info) {
                           // The parameters carry no printable name, so the index names each case.
                           return "case" + std::to_string(info.index);
                         });

TEST(AudioClock, TouchCatchUpDoesNothingWhileTheInterpreterFloorRuns) {
  AudioClock clock = fresh_clock(false, 0);
  ApuTouchInputs in{};
  in.touch_counter = 1024;
  in.interpreter_floor_running = true;
  // touch_consumed stays 0, so none of the 1024 counts is marked as handled.
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 0.0);
  EXPECT_EQ(clock.touch_consumed, 0u);
}

TEST(AudioClock, StalledPumpLetsTheApuRunAtAboutRealTime) {
  AudioClock clock = fresh_clock(false, 0);
  // With scale 1.0 and a touch_counter of 0, any cycles returned come from the stall allowance,
  // not from touches.
  clock.touch_scale = 1.0;
  ApuTouchInputs in{};
  in.now_ms = 10000;
  in.ring_read_pos = 5;
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 0.0);  // first catch-up: no previous tick
  in.now_ms = 10010;
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 0.0);  // the pump moved 10 ms ago
  in.now_ms = 10260;
  // The allowance is 1024 cycles per ms, and one call's step is capped at 32 ms, so 250 still ms
  // yield 32768 rather than 256000.
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 32 * 1024.0);  // 250 ms still; steps cap at 32 ms
  in.now_ms = 10265;
  // The capped step still moved the tick to 10260, so 5 ms later yields 5 × 1024.
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 5 * 1024.0);
  in.ring_read_pos = 6;  // the pump drains again
  in.now_ms = 10270;
  // A moved read position ends the allowance at once.
  EXPECT_EQ(audio_clock_touch_catch_up(&clock, &in), 0.0);
}

std::vector<uint64_t> g_sync_targets;
std::vector<uint8_t> g_sync_marks;
bool g_sync_result = true;
// Checks the fixed budget on every call and records the target and the producer mark current
// during the sync; returning g_sync_result lets a test make syncs time out.
bool record_sync(uint64_t guest_time, int32_t budget) {
  EXPECT_EQ(budget, 0x100000);
  g_sync_targets.push_back(guest_time);
  g_sync_marks.push_back(audio_diag_stats()->producer_mark);
  return g_sync_result;
}

TEST(AudioClockProcess, FrameBoundaryRunsTheApuToTheFramesGuestTime) {
  g_sync_targets.clear();
  g_sync_marks.clear();
  g_sync_result = true;
  snes_audio_set_apu_sync(record_sync, nullptr);
  snes_audio_reset_clock(0);
  EXPECT_FALSE(snes_frame_clock_active());
  snes_apu_frame_start(0, 0);
  EXPECT_TRUE(snes_frame_clock_active());
  // A quarter frame in gives 17088 / 4 = 4272.
  snes_apu_sync_port_to_guest_time(357368 / 4, 0);
  snes_apu_frame_boundary(357368, 1);
  // From here every sync fails, and each kind of sync prints its own timeout line.
  g_sync_result = false;
  testing::internal::CaptureStderr();
  snes_apu_frame_start(357368, 1);
  snes_apu_sync_port_to_guest_time(357368 + 357368 / 2, 1);
  snes_apu_frame_boundary(2 * 357368, 2);
  std::string err = testing::internal::GetCapturedStderr();
  snes_audio_set_apu_sync(nullptr, nullptr);
  ASSERT_EQ(g_sync_targets.size(), 4u);
  EXPECT_EQ(g_sync_targets[0], 4272u);
  EXPECT_EQ(g_sync_targets[1], 17088u);
  EXPECT_EQ(g_sync_targets[2], 17088u + 8544);
  EXPECT_EQ(g_sync_targets[3], 2u * 17088);
  // Syncs run under producer mark 1, which is back to 0 after each one returns.
  for (uint8_t mark : g_sync_marks) EXPECT_EQ(mark, 1);
  EXPECT_EQ(audio_diag_stats()->producer_mark, 0);
  EXPECT_EQ(err,
            "[apu] CPU-port guest-clock sync timed out\n"
            "[apu] frame-boundary guest-clock sync timed out\n");
}

}  // namespace
