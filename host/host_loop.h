// The main loop: one pass per host frame drains the window events, asks the frame pacer whether a
// guest frame is due, builds the players' input words, runs the guest frame and its end-of-frame
// hooks, presents, and sleeps until the next deadline. Also the host switches read at the end of
// the start-up, the state trace, the profiler with its frame-timing file, and the exit statistics.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/core/frame_pacer.h"

struct SDL_Window;

// Handed to the descriptor's frame_stats_hook after every guest frame.
struct FrameStats {
  uint32_t frame_count;
  double seconds_since_start;
  double frame_seconds;  // from before the input was built to after the frame ran
  int32_t audio_rate;    // 0 without audio
};

// Loop state the commands reach (pause, turbo) and the resync requests.
extern uint8_t g_paused;
extern uint8_t g_fast_forward;
extern uint8_t g_pacer_resync;
extern uint32_t g_host_frame_counter;
// Guest frames per second (the descriptor's rate, 60.098811862 when unset).
extern double g_frame_rate;

enum HostProfileStage : int32_t {
  kStageGuest = 0,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount,
};
extern const char* const kHostProfileStageNames[kStageCount];

enum : uint32_t { kFrameTimingRecords = 36000 };

// The host switches, read once through GetHostEnv at the end of the start-up.
struct HostSwitches {
  uint32_t run_frames;      // RUN_FRAMES; 0 = no limit
  std::FILE* state_trace;   // STATE_TRACE, opened for writing
  const char* frame_timing_path;  // FRAME_TIMING
  bool profiler_enabled;    // FRAME_TIMING or a non-zero HOST_PROFILE
  uint32_t profile_start_frame;   // HOST_PROFILE_START_FRAME (1 when absent or 0)
  bool osd_fps;             // OSD_FPS non-zero
};
// Reads the switches; a STATE_TRACE file that cannot be opened is reported and left off.
void HostReadSwitches(HostSwitches* switches);

// What the loop needs from the start-up.
struct HostLoopSetup {
  SDL_Window* window;
  bool audio_open;
  bool disable_frame_delay;
  HostSwitches switches;
};

struct HostLoopResult {
  const char* reason;  // exit reason text
  uint32_t frames;
  uint64_t presentations;
  double seconds;      // loop start to end
  double cpu_seconds;  // process CPU time over the loop; -1 when unknown
};

// Runs the loop until the window closes or a limit is reached; then writes the frame-timing file
// and logs the statistics. Closes the state trace.
HostLoopResult HostRunMainLoop(const HostLoopSetup* setup);

// Formats one state-trace line for a frame.
int HostFormatStateTraceLine(char* out, size_t size, uint32_t frame, const uint8_t* work_ram, uint16_t a, uint16_t x,
                             uint16_t y, uint16_t s, uint16_t d, uint8_t db, uint8_t pb, uint8_t p);

// The frame-end hooks after a guest frame: output size, the title's hooks and its render pass.
void RunFrameEndHooks(uint32_t frame);
// Run-ahead's frame capture; the context is the host frame counter. Final 0 renders the real frame
// only; final 1 runs the frame-end hooks for the hidden frame that is presented (counter + 1).
void RunaheadFrameHook(void* context, uint32_t final);

// Console reset (the Reset command) and the pacer resync after a state load.
void ResetConsole(void);
void ResyncAfterStateLoad(void);
// The running loop takes the current state generation as seen, so that a state load it made
// itself does not reset what a new generation resets (the rewind ring).
void HostAdoptStateGeneration(void);
// The Pause and Turbo commands. The dimmed pause (PauseDimmed) shows the paused picture under a
// black veil of alpha kPauseDimAlpha once the loop sees the pause; the plain pause leaves it as it is.
constexpr uint8_t kPauseDimAlpha = 0x9F;
void HostTogglePause(void);
void HostTogglePauseCommand(int dimmed);
void HostSetFastForward(int on);

// The title's presentation rate for a display rate (0 without the hook) and the swap interval.
double DescriptorPresentationRate(double display_hz);
int32_t ChooseSwapInterval(void);
