// The guest time line that keeps the APU in step with the guest CPU. Guest time counts APU
// cycles: 17,088 per video frame of 357,368 master cycles (534 S-DSP frames of 32 cycles). The
// audio_clock_* functions are pure over an AudioClock and the clocks handed in; the snes_apu_*
// functions apply them to the process-wide clock and run the APU through the catch-up seam.
#pragma once

#include <cstdint>

#include "machine/snes/snes.h"

enum : uint64_t { kApuCyclesPerFrame = 17088, kMasterCyclesPerFrame = kSnesMasterCyclesPerFrame };
enum : int32_t { kApuSyncBudget = 0x100000 };

struct AudioClock {
  bool guest_clock_mode;
  bool frame_clock_active;
  uint64_t frame_start_clock;  // master clock at the start of the frame (outside guest-clock mode)
  uint64_t base_clock;         // master clock at the start of the frame (guest-clock mode)
  uint64_t base_time;          // guest time at that moment
  uint64_t next_base_time;     // guest time reached at the last frame boundary
  uint64_t last_frame_advance;
  uint64_t touch_consumed;  // APU-port touch counter already converted
  uint64_t last_catch_up_clock;
  double touch_scale;  // -1 until first used
  // Stall watch: is the audio pump draining the ring at all?
  uint32_t stall_read_pos;
  uint64_t stall_changed_ms;
  uint64_t last_catch_up_ms;
};

// What the touch-driven catch-up looks at.
struct ApuTouchInputs {
  uint64_t touch_counter;  // +256 per CPU access to $2140-$217F
  uint64_t master_clock;
  bool interpreter_floor_running;
  bool runahead_active;
  uint32_t ring_read_pos;
  uint64_t now_ms;
};

// Machine reset and timing reset: frame clock off, guest time back to 0; the mode stays.
void audio_clock_reset(AudioClock* clock, uint64_t master_clock);
// The guest time at this master clock.
uint64_t audio_clock_target_time(const AudioClock* clock, uint64_t master_clock, int32_t frame_number);
void audio_clock_frame_start(AudioClock* clock, uint64_t master_clock);
// Books the frame boundary and returns the guest time the APU must reach. frame_number is the
// frame counter after its increment.
uint64_t audio_clock_frame_boundary(AudioClock* clock, uint64_t master_clock, int32_t frame_number);
// last frame advance / 17,088 in guest-clock mode once a frame advanced; else 1.0.
double audio_clock_pace_ratio(const AudioClock* clock);
// APU cycles to add to the machine's owed cycles for the port touches and a stalled pump.
double audio_clock_touch_catch_up(AudioClock* clock, const ApuTouchInputs* inputs);

// The APU catch-up seam: runs the machine's APU until it reaches guest_time with no due port write
// left (apu_sync_to_clock on the machine's APU); false when the budget ran out first. Null (the
// default, no APU) runs nothing.
typedef bool (*AudioApuSync)(uint64_t guest_time, int32_t budget);
// The start seam: puts the machine's APU on the guest time line at guest_time unless a queued
// port write already did (apu_start_clock_sync). Null runs nothing.
typedef void (*AudioApuStart)(uint64_t guest_time);
void snes_audio_set_apu_sync(AudioApuSync sync, AudioApuStart start);

// The process-wide clock.
void snes_enable_guest_clock_apu(void);
bool snes_guest_clock_apu_enabled(void);
bool snes_frame_clock_active(void);
void snes_audio_reset_clock(uint64_t master_clock);
uint64_t snes_apu_target_time_at(uint64_t master_clock, int32_t frame_number);
// Starts the frame on the guest time line; from the first frame on the APU follows it, so it runs
// its whole frame of cycles at each boundary even for a guest that never touches its ports.
void snes_apu_frame_start(uint64_t master_clock, int32_t frame_number);
// Under the emulator lock with the producer mark 1: books the boundary and syncs the APU to it.
void snes_apu_frame_boundary(uint64_t master_clock, int32_t frame_number);
// Before a CPU read of an APU port while the frame clock runs: syncs the APU to the guest time.
void snes_apu_sync_port_to_guest_time(uint64_t master_clock, int32_t frame_number);
double snes_apu_pace_ratio(void);
// The touch-driven catch-up used while no frame clock runs, on the process-wide clock with the
// attached ring's read position and the wall clock: the APU cycles to add to the machine's owed
// cycles (which snes_run_owed_apu_cycles then runs).
double snes_apu_touch_catch_up(uint64_t touch_counter, uint64_t master_clock, bool interpreter_floor_running,
                               bool runahead_active);
// The process-wide clock itself (read it under the emulator lock).
AudioClock* audio_clock_state(void);
