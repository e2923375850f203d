#include "host/core/frame_pacer.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FramePacer, InvalidRatesFallBackToTheDefaults) {
  const double bad[] = {0.0, -60.0, kNaN, kInf, -kInf};
  for (double rate : bad) {
    FramePacer pacer;
    FramePacerInit(&pacer, 5.0, rate, rate);
    EXPECT_EQ(pacer.guest_hz, kFramePacerDefaultGuestHz) << rate;
    EXPECT_EQ(pacer.display_hz, kFramePacerDefaultDisplayHz) << rate;
    EXPECT_EQ(pacer.guest_deadline, 5.0);
    EXPECT_EQ(pacer.present_deadline, 5.0);
    // The fallback still paces: the guest frame is due now and the next one a period later.
    EXPECT_TRUE(FramePacerGuestDue(&pacer, 5.0));
    FramePacerAdvanceGuest(&pacer, 5.0, false, 1.0);
    EXPECT_NEAR(pacer.guest_deadline, 5.0 + 1.0 / kFramePacerDefaultGuestHz, 1e-12);
  }
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 50.0, 144.0);
  EXPECT_EQ(pacer.guest_hz, 50.0);
  EXPECT_EQ(pacer.display_hz, 144.0);
}

TEST(FramePacer, LatePresentationCountsWholeSkippedPeriods) {
  struct Case {
    double periods_late;
    uint64_t skipped;
    double next_in_periods;  // relative to the old deadline
  } cases[] = {{0.0, 0, 1.0}, {0.5, 0, 1.0}, {1.01, 1, 2.0}, {2.5, 2, 3.0}, {-0.25, 0, 1.0}};
  for (const Case& c : cases) {
    FramePacer pacer;
    FramePacerInit(&pacer, 10.0, 60.0, 50.0);
    const double period = 1.0 / 50.0;
    FramePacerAdvancePresent(&pacer, 10.0 + c.periods_late * period);
    EXPECT_EQ(pacer.skipped_periods, c.skipped) << c.periods_late;
    EXPECT_EQ(pacer.presents, 1u);
    EXPECT_NEAR(pacer.present_deadline, 10.0 + c.next_in_periods * period, 1e-12) << c.periods_late;
  }
}

// Runs the loop's guest pacing against a simulated clock polled every 0.1 ms, with the loop
// blocked (no polls) from `stall_at` for `stall_for` seconds; returns the guest frame start times.
std::vector<double> run_guest_frames(FramePacer* pacer, double to, double stall_at, double stall_for, bool produced) {
  std::vector<double> starts;
  for (double now = 0.0; now < to; now += 0.0001) {
    if (now >= stall_at && now < stall_at + stall_for) now = stall_at + stall_for;
    if (!FramePacerGuestDue(pacer, now)) continue;
    starts.push_back(now);
    FramePacerAdvanceGuest(pacer, now, produced, 1.0);
  }
  return starts;
}

size_t first_start_after(const std::vector<double>& starts, double time) {
  size_t i = 0;
  while (i < starts.size() && starts[i] < time) ++i;
  return i;
}

TEST(FramePacer, NoBurstOfCatchUpFramesAfterAStall) {
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 60.0, 60.0);
  const double period = 1.0 / 60.0, stall_end = 0.2 + 5.5 * period;
  std::vector<double> starts = run_guest_frames(&pacer, 1.0, 0.2, 5.5 * period, false);
  // The frame that was due runs at once; the ones after it come a whole period apart again.
  size_t after = first_start_after(starts, stall_end);
  ASSERT_LT(after + 2, starts.size());
  EXPECT_DOUBLE_EQ(starts[after], stall_end);
  for (size_t i = after + 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], period - 0.0002) << i;
  EXPECT_NEAR(pacer.guest_deadline - starts.back(), period, 0.0002);
}

TEST(FramePacer, ProducedFramesCatchUpAfterAStall) {
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 60.0, 60.0);
  const double period = 1.0 / 60.0, stall_end = 0.2 + 5.5 * period;
  std::vector<double> starts = run_guest_frames(&pacer, 1.0, 0.2, 5.5 * period, true);
  // The title said its frames were produced: the deadlines left behind are served back to back.
  size_t after = first_start_after(starts, stall_end);
  ASSERT_LT(after + 4, starts.size());
  EXPECT_LT(starts[after + 4] - starts[after], period);
}

TEST(FramePacer, PaceScalesTheGuestPeriod) {
  struct Case {
    double pace;
    double periods;
  } cases[] = {{1.0, 1.0}, {2.0, 2.0}, {0.5, 0.5}, {kNaN, 1.0}, {0.0, 1.0}, {-3.0, 1.0}, {kInf, 1.0}};
  for (const Case& c : cases) {
    FramePacer pacer;
    FramePacerInit(&pacer, 1.0, 50.0, 50.0);
    FramePacerAdvanceGuest(&pacer, 1.0, false, c.pace);
    EXPECT_NEAR(pacer.guest_deadline, 1.0 + c.periods / 50.0, 1e-12) << c.pace;
    EXPECT_EQ(pacer.guest_frames, 1u);
  }
}

TEST(FramePacer, BlendFactorIsThePositionInTheGuestPeriod) {
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 50.0, 60.0);
  FramePacerAdvanceGuest(&pacer, 0.0, false, 1.0);  // next guest frame due at 0.02
  struct Case {
    double now;
    double blend;
  } cases[] = {{-0.01, 0.0}, {0.0, 0.0}, {0.005, 0.25}, {0.01, 0.5}, {0.02, 1.0}, {0.05, 1.0}};
  for (const Case& c : cases) EXPECT_NEAR(FramePacerBlendFactor(&pacer, c.now), c.blend, 1e-12) << c.now;
  // Presenting at the guest's own rate, or outside rate mode, shows the newest frame alone.
  EXPECT_NEAR(FramePacerPresentBlend(&pacer, 0.01, true), 0.5, 1e-12);
  EXPECT_EQ(FramePacerPresentBlend(&pacer, 0.01, false), 1.0);
  FramePacerInit(&pacer, 0.0, 60.0, 60.0);
  EXPECT_EQ(FramePacerPresentBlend(&pacer, 0.01, true), 1.0);
}

TEST(FramePacer, NextWakeIsTheEarlierDeadline) {
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 60.0, 144.0);
  FramePacerAdvanceGuest(&pacer, 0.0, false, 1.0);
  FramePacerAdvancePresent(&pacer, 0.0);
  EXPECT_DOUBLE_EQ(FramePacerNextWake(&pacer), 1.0 / 144.0);
  EXPECT_FALSE(FramePacerPresentDue(&pacer, 0.5 / 144.0));
  EXPECT_TRUE(FramePacerPresentDue(&pacer, 1.0 / 144.0));
}

TEST(FramePacer, DisplayRateChangeMakesThePresentationDue) {
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 60.0, 60.0);
  FramePacerAdvancePresent(&pacer, 0.0);
  EXPECT_FALSE(FramePacerSetDisplayRate(&pacer, 0.001, 60.0));
  EXPECT_FALSE(FramePacerPresentDue(&pacer, 0.001));
  EXPECT_TRUE(FramePacerSetDisplayRate(&pacer, 0.001, 120.0));
  EXPECT_EQ(pacer.display_hz, 120.0);
  EXPECT_TRUE(FramePacerPresentDue(&pacer, 0.001));
  EXPECT_TRUE(FramePacerSetDisplayRate(&pacer, 0.002, kNaN));
  EXPECT_EQ(pacer.display_hz, kFramePacerDefaultDisplayHz);
}

TEST(FramePacer, TurboPresentsOnlyEverySixteenthFrame) {
  std::vector<uint32_t> presented;
  for (uint32_t frame = 1; frame <= 48; ++frame) {
    bool hidden = FramePacerHiddenFrame(true, frame);
    if (FramePacerShouldPresent(hidden, false, false, false)) presented.push_back(frame);
  }
  EXPECT_EQ(presented, (std::vector<uint32_t>{16, 32, 48}));
  for (uint32_t frame = 1; frame <= 20; ++frame) EXPECT_FALSE(FramePacerHiddenFrame(false, frame));
}

TEST(FramePacer, PresentationDecision) {
  struct Case {
    bool hidden, rate_mode, due, limit, present;
  } cases[] = {
      {false, false, false, false, true},  {true, false, true, true, false},  {false, true, false, false, false},
      {false, true, true, false, true},    {false, true, false, true, true},  {true, true, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FramePacerShouldPresent(c.hidden, c.rate_mode, c.due, c.limit), c.present)
        << c.hidden << c.rate_mode << c.due << c.limit;
}

double g_fake_now;
std::vector<uint32_t> g_sleeps;
double fake_clock() { return g_fake_now; }
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_fake_now += ms ? ms / 1000.0 : 0.0002;  // a yield lets a little time pass
}

TEST(FramePacer, WaitSleepsShortThenSpins) {
  g_fake_now = 100.0;
  g_sleeps.clear();
  double end = FramePacerWaitUntil(100.0107, fake_clock, fake_sleep);
  EXPECT_GE(end, 100.0107);
  ASSERT_GE(g_sleeps.size(), 2u);
  EXPECT_EQ(g_sleeps[0], 10u);  // 10.7 ms ahead: sleep half a millisecond short
  for (size_t i = 1; i < g_sleeps.size(); ++i) EXPECT_EQ(g_sleeps[i], 0u) << i;
  EXPECT_EQ(FramePacerWaitStepMs(1.0, 1.0), -1);
  EXPECT_EQ(FramePacerWaitStepMs(1.0014, 1.0), 0);
  EXPECT_EQ(FramePacerWaitStepMs(1.0016, 1.0), 1);
  EXPECT_EQ(FramePacerWaitStepMs(kNaN, 1.0), -1);
  g_sleeps.clear();
  FramePacerWaitUntil(99.0, fake_clock, fake_sleep);
  EXPECT_TRUE(g_sleeps.empty());
}

TEST(FramePacer, LatenessUpToAPeriodKeepsTheScheduleAStallRestartsIt) {
  const double period = 1.0 / 60.0;
  struct Case {
    double behind_periods;  // how far the end of the frame lies behind the next scheduled deadline
    bool restarts;
  } cases[] = {{-0.5, false}, {0.0, false}, {0.5, false}, {0.99, false}, {1.01, true}, {2.0, true}, {30.0, true}};
  for (const Case& c : cases) {
    FramePacer pacer;
    FramePacerInit(&pacer, 10.0, 60.0, 60.0);  // the first frame is due at 10.0
    const double now = 10.0 + period + c.behind_periods * period;
    FramePacerAdvanceGuest(&pacer, now, false, 1.0);
    const double expected = c.restarts ? now + period : 10.0 + period;
    EXPECT_NEAR(pacer.guest_deadline, expected, 1e-9) << c.behind_periods;
  }
}

// A busy machine: every sleep wakes `oversleep_ms` late and every frame takes `work_ms`. Runs the
// loop's wait and pacing for `seconds` and returns the frames run.
double g_oversleep_ms;
void busy_sleep(uint32_t ms) { g_fake_now += ms ? (ms + g_oversleep_ms) / 1000.0 : 0.0002; }

uint64_t frames_on_a_busy_clock(double seconds, double oversleep_ms, double work_ms) {
  g_oversleep_ms = oversleep_ms;
  g_fake_now = 0.0;
  FramePacer pacer;
  FramePacerInit(&pacer, 0.0, 60.0, 60.0);
  uint64_t frames = 0;
  while (g_fake_now < seconds) {
    if (!FramePacerGuestDue(&pacer, g_fake_now)) {
      FramePacerWaitUntil(pacer.guest_deadline, fake_clock, busy_sleep);
      continue;
    }
    g_fake_now += work_ms / 1000.0;
    ++frames;
    FramePacerAdvanceGuest(&pacer, g_fake_now, false, 1.0);
  }
  return frames;
}

TEST(FramePacer, LateWakesOnABusyMachineKeepRealTime) {
  // Wakes half a period late and frames of 10 ms: the end of a frame often lies past the next
  // deadline, which must be served from the absolute schedule rather than restarted.
  const uint64_t frames = frames_on_a_busy_clock(120.0, 8.0, 10.0);
  EXPECT_NEAR(double(frames), 120.0 * 60.0, 120.0 * 60.0 * 0.01);
  // A quiet machine keeps it too.
  EXPECT_NEAR(double(frames_on_a_busy_clock(10.0, 0.0, 3.0)), 600.0, 2.0);
}

double negative_rate(double) { return -5.0; }
double nan_rate(double) { return kNaN; }
double doubled_rate(double display_hz) { return display_hz * 2.0; }

TEST(FramePacer, PresentationRateAndSwapInterval) {
  EXPECT_EQ(DescriptorPresentationRateFrom(nullptr, 60.0), 0.0);
  EXPECT_EQ(DescriptorPresentationRateFrom(negative_rate, 60.0), 0.0);
  EXPECT_EQ(DescriptorPresentationRateFrom(nan_rate, 60.0), 0.0);
  EXPECT_EQ(DescriptorPresentationRateFrom(doubled_rate, 60.0), 120.0);
  struct Case {
    double title_rate;
    bool no_delay;
    int32_t vsync, interval;
  } cases[] = {{0, false, 0, 0},  {0, false, 1, 1},  {0, false, 2, -1}, {0, false, 7, 1},
               {0, true, 1, 0},   {75.0, false, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ChooseSwapIntervalFor(c.title_rate, c.no_delay, c.vsync), c.interval) << c.vsync;
}

TEST(FramePacer, ClocksRead) {
  double a = NowSeconds();
  double b = NowSeconds();
  EXPECT_GE(b, a);
  EXPECT_GE(ProcessCpuSeconds(), 0.0);
}

}  // namespace
