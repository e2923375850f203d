// The frame pacer: when the next guest frame and the next presentation are due, on two clocks of
// their own. Every operation takes the current time, so the pacer is a pure function of the
// clock readings the main loop feeds it. Times are seconds of the monotonic clock (NowSeconds).
#pragma once

#include <cstdint>

struct FramePacer {
  double guest_deadline;    // time at which the next guest frame is due
  double present_deadline;  // time at which the next presentation is due
  double guest_hz;          // guest frames per second
  double display_hz;        // presentations per second
  uint64_t guest_frames;    // guest frames paced
  uint64_t presents;        // presentations paced
  uint64_t skipped_periods; // display periods skipped because a presentation came late
};

constexpr double kFramePacerDefaultGuestHz = 60.098811862;
constexpr double kFramePacerDefaultDisplayHz = 60.0;
// Turbo renders and presents only every this many frames.
constexpr uint32_t kFramePacerTurboPresentInterval = 16;

// A rate that is NaN, infinite or not above 0 falls back to its default; both deadlines := now.
void FramePacerInit(FramePacer* pacer, double now, double guest_hz, double display_hz);
bool FramePacerGuestDue(const FramePacer* pacer, double now);
bool FramePacerPresentDue(const FramePacer* pacer, double now);
// The earlier of the two deadlines.
double FramePacerNextWake(const FramePacer* pacer);
// How far `now` lies into the current guest period, 0..1.
double FramePacerBlendFactor(const FramePacer* pacer, double now);
// After a guest frame: the deadline moves on by `pace` guest periods (the guest periods the last
// frame took), on the absolute schedule, so a wake or a frame that comes late by up to one period
// is made up by the next deadline. When no frame was produced and that deadline lies more than a
// period behind `now` (a stall), the schedule restarts a period from now instead, so a stall is
// never followed by a burst of catch-up frames.
void FramePacerAdvanceGuest(FramePacer* pacer, double now, bool produced, double pace);
// After a presentation: whole display periods that passed since the deadline count as skipped and
// the next presentation is due on the first period boundary after now.
void FramePacerAdvancePresent(FramePacer* pacer, double now);
// A new display rate from the periodic poll (an invalid one falls back to the default). When it
// differs, it is stored and the next presentation becomes due at once; returns whether it changed.
bool FramePacerSetDisplayRate(FramePacer* pacer, double now, double display_hz);

// The blend weight to present with: the blend factor in rate mode when the display runs at another
// rate than the guest, else 1 (the newest frame alone).
double FramePacerPresentBlend(const FramePacer* pacer, double now, bool rate_mode);
// The machine's hidden-frame flag for a guest frame: in turbo only every 16th frame is shown.
bool FramePacerHiddenFrame(bool turbo, uint32_t frame_count);
// Whether the frame just run is presented: never when hidden; in rate mode only when the
// presentation is due or the frame limit was reached with this frame; otherwise always.
bool FramePacerShouldPresent(bool hidden, bool rate_mode, bool present_due, bool frame_limit_reached);

// One step of the wait for `wake`: the milliseconds to sleep (0 = yield) while the wake time lies
// ahead, or -1 once it is reached. Sleeps half a millisecond short while more than 1.5 ms remain.
int32_t FramePacerWaitStepMs(double wake, double now);
// Waits until `wake` with the given clock and sleep (NowSeconds and platform_sleep_ms when null);
// returns the last clock reading.
typedef double (*FramePacerClock)(void);
typedef void (*FramePacerSleep)(uint32_t ms);
double FramePacerWaitUntil(double wake, FramePacerClock clock, FramePacerSleep sleep);

// Seconds of the monotonic clock.
double NowSeconds(void);
// CPU time of the process in seconds; -1 when the system cannot tell.
double ProcessCpuSeconds(void);

// The title's presentation rate for a display rate: the hook's result, with negative (and NaN)
// results as 0; 0 without a hook. 0 means the host presents once per guest frame.
typedef double (*PresentationRateHook)(double display_hz);
double DescriptorPresentationRateFrom(PresentationRateHook hook, double display_hz);
// The swap interval to ask the output for: 0 when the title paces presentation itself or frame
// delay is off; else by the vsync setting: 0 -> 0, 2 -> -1 (adaptive), anything else -> 1.
int32_t ChooseSwapIntervalFor(double title_presentation_rate, bool disable_frame_delay, int32_t vsync);
