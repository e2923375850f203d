/*
 * Tracks two deadlines on absolute schedules, one for guest frames and one for presentations, from
 * clock readings the caller passes in. The main loop waits for the earlier one, runs or presents,
 * then calls the matching Advance. The other helpers choose the blend weight, whether a frame is
 * shown, the wait steps and the swap interval.
 */
#include "host/core/frame_pacer.h"

#include <cmath>

#include "platform/platform.h"
#include "platform/process.h"

static bool rate_is_valid(double hz) { return std::isfinite(hz) && hz > 0.0; }

void FramePacerInit(FramePacer* pacer, double now, double guest_hz, double display_hz) {
  pacer->guest_hz = rate_is_valid(guest_hz) ? guest_hz : kFramePacerDefaultGuestHz;
  pacer->display_hz = rate_is_valid(display_hz) ? display_hz : kFramePacerDefaultDisplayHz;
  pacer->guest_deadline = now;
  pacer->present_deadline = now;
  pacer->guest_frames = 0;
  pacer->presents = 0;
  pacer->skipped_periods = 0;
}

bool FramePacerGuestDue(const FramePacer* pacer, double now) { return now >= pacer->guest_deadline; }

bool FramePacerPresentDue(const FramePacer* pacer, double now) { return now >= pacer->present_deadline; }

double FramePacerNextWake(const FramePacer* pacer) {
  return pacer->guest_deadline < pacer->present_deadline ? pacer->guest_deadline : pacer->present_deadline;
}

double FramePacerBlendFactor(const FramePacer* pacer, double now) {
  // blend is 1 minus the guest periods still remaining, so with the deadline half a period away
  // blend is 0.5; a NaN or negative result clamps to 0, and anything above 1 clamps to 1.
  double blend = 1.0 - (pacer->guest_deadline - now) * pacer->guest_hz;
  if (!(blend > 0.0)) return 0.0;
  return blend < 1.0 ? blend : 1.0;
}

void FramePacerAdvanceGuest(FramePacer* pacer, double now, bool produced, double pace) {
  // A pace that is not a positive number would freeze the deadline (a burst) or poison it (a
  // NaN deadline is never due); one period is the honest fallback.
  if (!std::isfinite(pace) || pace <= 0.0) pace = 1.0;
  const double period = 1.0 / pacer->guest_hz;
  // The deadline moves on from the previous deadline, not from now; with pace 2 it advances about
  // 33.3 ms at the default guest rate.
  double next = pacer->guest_deadline + pace * period;
  // Lateness up to one period (a late wake on a busy machine, a slow frame) is caught up against
  // the absolute schedule, so it is not lost; only a real stall restarts the schedule from now.
  if (!produced && now - next > period) next = now + period;
  pacer->guest_deadline = next;
  pacer->guest_frames++;
}

void FramePacerAdvancePresent(FramePacer* pacer, double now) {
  double period = 1.0 / pacer->display_hz;
  double late = now - pacer->present_deadline;
  // Only whole periods count as skipped: at 60 Hz, presenting 40 ms late skips 2 periods, and the
  // deadline moves 3 periods on, to 10 ms after now.
  double periods = late > 0.0 ? std::floor(late / period) : 0.0;
  pacer->skipped_periods += (uint64_t)periods;
  pacer->presents++;
  pacer->present_deadline += (periods + 1.0) * period;
}

bool FramePacerSetDisplayRate(FramePacer* pacer, double now, double display_hz) {
  if (!rate_is_valid(display_hz)) display_hz = kFramePacerDefaultDisplayHz;
  // An exact repeat of the current rate keeps the present deadline, so a steady poll causes no
  // extra presentations.
  if (display_hz == pacer->display_hz) return false;
  pacer->display_hz = display_hz;
  pacer->present_deadline = now;
  return true;
}

double FramePacerPresentBlend(const FramePacer* pacer, double now, bool rate_mode) {
  if (rate_mode && pacer->display_hz != pacer->guest_hz) return FramePacerBlendFactor(pacer, now);
  return 1.0;
}

bool FramePacerHiddenFrame(bool turbo, uint32_t frame_count) {
  return turbo && frame_count % kFramePacerTurboPresentInterval != 0;
}

bool FramePacerShouldPresent(bool hidden, bool rate_mode, bool present_due, bool frame_limit_reached) {
  if (hidden) return false;
  if (rate_mode) return present_due || frame_limit_reached;
  return true;
}

int32_t FramePacerWaitStepMs(double wake, double now) {
  if (!(wake > now)) return -1;
  double remaining_ms = (wake - now) * 1000.0;
  // Sleeps stop half a millisecond short to absorb oversleep: 3.2 ms left gives a 2 ms sleep,
  // while 1.5 ms or less gives 0, a yield.
  if (remaining_ms > 1.5) return (int32_t)std::trunc(remaining_ms - 0.5);
  return 0;
}

double FramePacerWaitUntil(double wake, FramePacerClock clock, FramePacerSleep sleep) {
  if (!clock) clock = NowSeconds;
  if (!sleep) sleep = platform_sleep_ms;
  double now = clock();
  // The clock is read again after every sleep, so the loop ends only once a reading reaches wake.
  for (int32_t ms; (ms = FramePacerWaitStepMs(wake, now)) >= 0; now = clock()) sleep((uint32_t)ms);
  return now;
}

double NowSeconds(void) { return (double)platform_monotonic_ns() / 1e9; }

double ProcessCpuSeconds(void) { return platform_process_cpu_seconds(); }

double DescriptorPresentationRateFrom(PresentationRateHook hook, double display_hz) {
  if (!hook) return 0.0;
  double rate = hook(display_hz);
  // The test rate > 0.0 is false for NaN, so a NaN result also gives 0.
  return rate > 0.0 ? rate : 0.0;
}

int32_t ChooseSwapIntervalFor(double title_presentation_rate, bool disable_frame_delay, int32_t vsync) {
  if (title_presentation_rate > 0.0 || disable_frame_delay) return 0;
  if (vsync == 0) return 0;
  if (vsync == 2) return -1;
  return 1;
}
