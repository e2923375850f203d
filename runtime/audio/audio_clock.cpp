/*
 * Keeps the APU on a guest time line counted in APU cycles and turns master-clock positions into
 * targets on it. Outside guest-clock mode a target is the frame number times 17,088 plus the
 * elapsed part of the frame. In guest-clock mode it is base_time plus the cycles run since
 * base_clock, and each boundary books at least a whole frame, which the next frame start takes as
 * its base. The snes_apu_* wrappers apply this to one process-wide AudioClock under the emulator
 * lock and call the installed sync and start seams.
 */
#include "runtime/audio/audio_clock.h"

#include <cstdio>
#include <cstdlib>

#include "services/emulator_lock.h"
#include "platform/platform.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_ring.h"

namespace {

constexpr uint64_t kStallMs = 250;
constexpr uint64_t kStallStepMaxMs = 32;
constexpr double kStallCyclesPerMs = 1024.0;

AudioClock start_clock(void) {
  AudioClock clock{};
  // A negative scale means it has not been read yet; the first touch catch-up reads it from the
  // environment.
  clock.touch_scale = -1.0;
  return clock;
}

AudioClock g_clock = start_clock();
AudioApuSync g_apu_sync = nullptr;
AudioApuStart g_apu_start = nullptr;

uint64_t elapsed_since(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

// Guest-clock mode: the APU cycles the master clock has run since the base clock.
uint64_t guest_time_since_base(const AudioClock* clock, uint64_t master_clock) {
  // Scales master cycles to APU cycles: half a frame, 178,684 master cycles, gives 178,684 ×
  // 17,088 / 357,368 = 8,544.
  return elapsed_since(master_clock, clock->base_clock) * kApuCyclesPerFrame / kMasterCyclesPerFrame;
}

double read_touch_scale(void) {
  const char* value = std::getenv("KORVANE_APU_TOUCH_CYCLES");
  if (!value || !value[0]) return 1.0;
  // The setting is given per access, while the counter grows by 256 per access; unset, empty, zero
  // or negative leaves 1.0.
  double scale = std::strtod(value, nullptr) / 256.0;
  return scale > 0 ? scale : 1.0;
}

// Runs the APU to the guest time through the catch-up seam with the producer mark 1, and says so on
// stderr when its budget ran out first. The caller holds the emulator lock.
void sync_apu_to(uint64_t target, const char* timeout_message) {
  audio_diag_set_producer(1);
  // A missing seam counts as done, so no timeout message appears without an APU.
  bool done = !g_apu_sync || g_apu_sync(target, kApuSyncBudget);
  audio_diag_set_producer(0);
  if (!done) std::fputs(timeout_message, stderr);
}

}  // namespace

void audio_clock_reset(AudioClock* clock, uint64_t master_clock) {
  clock->frame_clock_active = false;
  clock->base_clock = master_clock;
  clock->base_time = 0;
  clock->next_base_time = 0;
  clock->last_frame_advance = 0;
  clock->touch_consumed = 0;
  clock->frame_start_clock = master_clock;
  clock->last_catch_up_clock = master_clock;
}

uint64_t audio_clock_target_time(const AudioClock* clock, uint64_t master_clock, int32_t frame_number) {
  if (clock->guest_clock_mode)
    return clock->base_time + guest_time_since_base(clock, master_clock);
  // A clock set back behind the frame start counts as the frame's start, not as its end.
  uint64_t into_frame = elapsed_since(master_clock, clock->frame_start_clock);
  // Clamping one cycle short of a frame keeps the target below the next frame's first cycle: frame
  // 3 at its midpoint gives 3 × 17,088 + 8,544 = 59,808, and never more than 3 × 17,088 + 17,087.
  if (into_frame > kMasterCyclesPerFrame - 1) into_frame = kMasterCyclesPerFrame - 1;
  return (uint64_t)(uint32_t)frame_number * kApuCyclesPerFrame + into_frame * kApuCyclesPerFrame / kMasterCyclesPerFrame;
}

void audio_clock_frame_start(AudioClock* clock, uint64_t master_clock) {
  clock->frame_start_clock = master_clock;
  clock->base_clock = master_clock;
  // Takes up the guest time the previous boundary booked, so boundaries and starts must alternate;
  // after a reset both are 0.
  clock->base_time = clock->next_base_time;
  clock->frame_clock_active = true;
}

uint64_t audio_clock_frame_boundary(AudioClock* clock, uint64_t master_clock, int32_t frame_number) {
  if (!clock->guest_clock_mode) return (uint64_t)(uint32_t)frame_number * kApuCyclesPerFrame;
  uint64_t elapsed = guest_time_since_base(clock, master_clock);
  // The APU advances at least a full frame per boundary even after a short frame; a frame of
  // 536,052 master cycles advances 25,632 and makes the pace ratio 1.5.
  uint64_t target = clock->base_time + (elapsed > kApuCyclesPerFrame ? elapsed : kApuCyclesPerFrame);
  clock->next_base_time = target;
  clock->last_frame_advance = target - clock->base_time;
  return target;
}

double audio_clock_pace_ratio(const AudioClock* clock) {
  if (!clock->guest_clock_mode || clock->last_frame_advance == 0) return 1.0;
  return (double)clock->last_frame_advance / (double)kApuCyclesPerFrame;
}

double audio_clock_touch_catch_up(AudioClock* clock, const ApuTouchInputs* in) {
  // Returns before consuming the touch counter, so touches made while the interpreter floor runs
  // are paid by the next call that gets past here.
  if (in->interpreter_floor_running) return 0;
  if (clock->touch_scale < 0) clock->touch_scale = read_touch_scale();
  // With the default scale, one port access (256 on the counter) owes 256 × 2 / 7 ≈ 73 APU cycles.
  double owed = (double)(in->touch_counter - clock->touch_consumed) * clock->touch_scale * 2.0 / 7.0;
  clock->touch_consumed = in->touch_counter;
  clock->last_catch_up_clock = in->master_clock;
  // Run-ahead skips the stall watch and leaves its read position and time as they were.
  if (!in->runahead_active) {
    if (in->ring_read_pos != clock->stall_read_pos) {
      clock->stall_read_pos = in->ring_read_pos;
      clock->stall_changed_ms = in->now_ms;
    }
    // Nobody drains the ring: advance the APU at about real time instead.
    bool stalled = clock->stall_changed_ms == 0 || elapsed_since(in->now_ms, clock->stall_changed_ms) >= kStallMs;
    // A stall_changed_ms of 0 means no movement of the read position has been seen yet, which also
    // counts as stalled. The first call adds nothing. Later calls add the wall time since the last
    // call, capped at 32 ms, at 1,024 cycles per ms: 16 ms owes 16,384 cycles.
    if (stalled && clock->last_catch_up_ms != 0) {
      uint64_t step = elapsed_since(in->now_ms, clock->last_catch_up_ms);
      if (step > kStallStepMaxMs) step = kStallStepMaxMs;
      owed += (double)step * kStallCyclesPerMs;
    }
  }
  clock->last_catch_up_ms = in->now_ms;
  return owed;
}

void snes_audio_set_apu_sync(AudioApuSync sync, AudioApuStart start) {
  // Both seams change under the lock, so a boundary or port sync never pairs a new seam with an
  // old one.
  LockEmulator();
  g_apu_sync = sync;
  g_apu_start = start;
  UnlockEmulator();
}

void snes_enable_guest_clock_apu(void) { g_clock.guest_clock_mode = true; }

bool snes_guest_clock_apu_enabled(void) { return g_clock.guest_clock_mode; }

bool snes_frame_clock_active(void) { return g_clock.frame_clock_active; }

void snes_audio_reset_clock(uint64_t master_clock) { audio_clock_reset(&g_clock, master_clock); }

uint64_t snes_apu_target_time_at(uint64_t master_clock, int32_t frame_number) {
  return audio_clock_target_time(&g_clock, master_clock, frame_number);
}

void snes_apu_frame_start(uint64_t master_clock, int32_t frame_number) {
  LockEmulator();
  audio_clock_frame_start(&g_clock, master_clock);
  // This is computed after the frame start. In guest-clock mode it is the booked base time, and
  // outside that mode it is the frame number times 17,088.
  if (g_apu_start) g_apu_start(audio_clock_target_time(&g_clock, master_clock, frame_number));
  UnlockEmulator();
}

void snes_apu_frame_boundary(uint64_t master_clock, int32_t frame_number) {
  LockEmulator();
  sync_apu_to(audio_clock_frame_boundary(&g_clock, master_clock, frame_number),
              "[apu] frame-boundary guest-clock sync timed out\n");
  UnlockEmulator();
}

void snes_apu_sync_port_to_guest_time(uint64_t master_clock, int32_t frame_number) {
  LockEmulator();
  sync_apu_to(audio_clock_target_time(&g_clock, master_clock, frame_number),
              "[apu] CPU-port guest-clock sync timed out\n");
  UnlockEmulator();
}

double snes_apu_pace_ratio(void) { return audio_clock_pace_ratio(&g_clock); }

double snes_apu_touch_catch_up(uint64_t touch_counter, uint64_t master_clock, bool interpreter_floor_running,
                               bool runahead_active) {
  LockEmulator();
  ApuTouchInputs in{};
  in.touch_counter = touch_counter;
  in.master_clock = master_clock;
  in.interpreter_floor_running = interpreter_floor_running;
  in.runahead_active = runahead_active;
  const AudioRing* ring = snes_audio_ring();
  // Without an attached ring the position stays 0, so the stall watch keeps treating the pump as
  // stalled.
  in.ring_read_pos = ring ? audio_ring_read_pos(ring) : 0;
  in.now_ms = platform_monotonic_ms();
  double owed = audio_clock_touch_catch_up(&g_clock, &in);
  UnlockEmulator();
  return owed;
}

AudioClock* audio_clock_state(void) { return &g_clock; }
