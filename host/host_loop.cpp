/*
 * Runs the desktop host's main loop. Each pass pumps SDL events and handles pause, then either
 * waits on the frame pacer or runs one guest frame. A guest frame feeds input, runs the guest, the
 * frame-end hooks, overlay capture and rewind capture, and presents when the pacer says so.
 * Environment switches read by HostReadSwitches set a frame limit, a per-frame state trace and an
 * optional stage profiler; the profiler's totals go to breadcrumbs and its per-presentation rows
 * go to a CSV file. Pause, turbo and pacer resync are file-level flags that key actions set and
 * the next pass reads. HostRunMainLoop owns the Loop record while it runs and exposes its
 * generation through g_loop_generation only during that time.
 */
#include "host/host_loop.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "services/emulator_lock.h"
#include "host/core/window_sdl.h"
#include "host/crash/crash_report.h"
#include "host/host_seams.h"
#include "host/input_script.h"
#include "host/overlay_views.h"
#include "host/input/key_map.h"
#include "host/video/present.h"
#include "host/video/host_env.h"
#include "platform/process.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/cpu_state.h"
#include "runtime/overlay/osd.h"
#include "services/digests.h"
#include "services/host_report.h"
#include "runtime/state/rewind.h"

uint8_t g_paused = 0;
uint8_t g_fast_forward = 0;
uint8_t g_pacer_resync = 0;
uint32_t g_host_frame_counter = 0;
// This is the guest rate the pacer is initialised with; PresentationRate falls back to it when the
// title gives no rate.
double g_frame_rate = kFramePacerDefaultGuestHz;

// The order follows the stage indices passed to ProfileAdd and the column order of the
// frame-timing CSV header.
const char* const kHostProfileStageNames[kStageCount] = {
    "guest",       "raster-capture", "surface-acquire", "compose",      "upload-present",
    "state-trace", "game-hook",      "event-pump",      "deadline-wait",
};

namespace {

// Accumulates over the whole profile window; longest_pass is the pass number (frames done plus
// one) in which the longest sample fell.
struct StageTotals {
  double total;
  double longest;
  uint32_t count;
  uint32_t longest_pass;
};

// One row of the frame-timing CSV; stage_seconds holds the time spent in each stage since the
// previous row.
struct FrameTimingRecord {
  uint32_t frame;
  double present_time;
  double guest_periods;
  double stage_seconds[kStageCount];
};

// enabled comes from the switches, and active turns true on the first pass at or after
// start_frame; records stays null unless a FRAME_TIMING path was given.
struct Profiler {
  bool enabled;
  bool active;
  uint32_t start_frame;
  double start_time;
  uint32_t pass;
  StageTotals stages[kStageCount];
  double since_record[kStageCount];
  FrameTimingRecord* records;
  uint32_t record_count;
};

Profiler g_profiler;

// Samples taken before activation are dropped; since_record keeps adding up until
// ProfileRecordPresent moves it into a row and clears it.
void ProfileAdd(int32_t stage, double seconds) {
  if (!g_profiler.active) return;
  StageTotals* totals = &g_profiler.stages[stage];
  totals->total += seconds;
  totals->count += 1;
  if (seconds > totals->longest) {
    totals->longest = seconds;
    totals->longest_pass = g_profiler.pass;
  }
  g_profiler.since_record[stage] += seconds;
}

// After a presentation: one frame-timing record while the records have room.
void ProfileRecordPresent(uint32_t frame, double now, double guest_periods) {
  // Once kFrameTimingRecords rows are stored, later presentations add no row.
  if (!g_profiler.active || !g_profiler.records || g_profiler.record_count >= kFrameTimingRecords) return;
  FrameTimingRecord* record = &g_profiler.records[g_profiler.record_count++];
  record->frame = frame;
  record->present_time = now;
  record->guest_periods = guest_periods;
  for (int32_t i = 0; i < kStageCount; ++i) {
    record->stage_seconds[i] = g_profiler.since_record[i];
    g_profiler.since_record[i] = 0;
  }
}

// Runs once at loop end and frees the rows whether or not the file opened, so any later call
// returns early.
void WriteFrameTimingFile(const char* path) {
  if (!g_profiler.records) return;
  std::FILE* file = path ? std::fopen(path, "w") : nullptr;
  if (!file) {
    host_breadcrumb("could not write frame timing file: %s", path ? path : "");
  } else {
    std::fputs(
        "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
        "events_ms,wait_ms\n",
        file);
    for (uint32_t i = 0; i < g_profiler.record_count; ++i) {
      const FrameTimingRecord* record = &g_profiler.records[i];
      // Present time is written relative to the profiler's start, and stage times are written in
      // milliseconds: 0.0025 s becomes 2.500000.
      std::fprintf(file, "%u,%.9f,%.6f", record->frame, record->present_time - g_profiler.start_time,
                   record->guest_periods);
      for (int32_t s = 0; s < kStageCount; ++s) std::fprintf(file, ",%.6f", record->stage_seconds[s] * 1000.0);
      std::fputc('\n', file);
    }
    std::fclose(file);
  }
  std::free(g_profiler.records);
  g_profiler.records = nullptr;
}

// Switches that read a whole decimal number; anything else counts as absent.
uint32_t ParseCount(const char* text) {
  // "42" gives 42, while null, "" and "42x" give 0.
  if (!text || !*text) return 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // A leading minus is rejected because strtoull would accept "-5" and wrap it; values above 32
  // bits saturate, so "5000000000" gives 0xFFFFFFFF.
  if (*end != '\0' || text[0] == '-') return 0;
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value;
}

bool NonZeroNumber(const char* text) {
  // "0", "0.0" and text that is not a number give false; "1", "0.5" and even "2x" give true,
  // because trailing text is not checked.
  if (!text || !*text) return false;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return end != text && value != 0.0;
}

}  // namespace

void HostReadSwitches(HostSwitches* switches) {
  *switches = {};
  switches->run_frames = ParseCount(GetHostEnv("RUN_FRAMES"));
  if (const char* path = GetHostEnv("STATE_TRACE")) {
    // The file opened here is closed by HostRunMainLoop at exit; if the open fails, a message is
    // printed and tracing stays off.
    switches->state_trace = std::fopen(path, "w");
    if (!switches->state_trace) std::fprintf(stderr, "state trace: cannot open %s\n", path);
  }
  switches->frame_timing_path = GetHostEnv("FRAME_TIMING");
  // A FRAME_TIMING path turns the profiler on by itself, even without HOST_PROFILE.
  switches->profiler_enabled = switches->frame_timing_path != nullptr || NonZeroNumber(GetHostEnv("HOST_PROFILE"));
  switches->profile_start_frame = ParseCount(GetHostEnv("HOST_PROFILE_START_FRAME"));
  // An absent or invalid start frame means profiling starts with the first pass.
  if (switches->profile_start_frame == 0) switches->profile_start_frame = 1;
  switches->osd_fps = NonZeroNumber(GetHostEnv("OSD_FPS"));
}

int HostFormatStateTraceLine(char* out, size_t size, uint32_t frame, const uint8_t* work_ram, uint16_t a, uint16_t x,
                             uint16_t y, uint16_t s, uint16_t d, uint8_t db, uint8_t pb, uint8_t p) {
  // Each trace line holds the frame, a CRC-32 of work RAM (0 when there is none), then the
  // registers in hex.
  uint32_t crc = work_ram ? crc32_compute(work_ram, kWramSize) : 0;
  return std::snprintf(out, size, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame, crc, a, x, y, s, d,
                       db, pb, p);
}

double DescriptorPresentationRate(double display_hz) {
  const GameDescriptor* descriptor = g_game_descriptor;
  return DescriptorPresentationRateFrom(descriptor ? descriptor->presentation_rate_hook : nullptr, display_hz);
}

int32_t ChooseSwapInterval(void) {
  // This makes the same title-rate query with display rate 0 that Pass uses to decide rate mode.
  return ChooseSwapIntervalFor(DescriptorPresentationRate(0), g_config.disable_frame_delay != 0, g_config.vsync);
}

// After a reset or a state load the next frame is shown unblended and the pacer starts afresh.
static void ResyncPresentation(void) {
  ResetFrameBlendHistory();
  g_pacer_resync = 1;
}

void ResetConsole(void) {
  host_breadcrumb("console reset");
  // The runtime is reset first, then the title's reset hook runs, then the presentation is
  // resynced, so the first frame after a reset is not blended with older ones.
  g_host_runtime.reset(1);
  if (g_game_descriptor && g_game_descriptor->reset_hook) g_game_descriptor->reset_hook();
  ResyncPresentation();
}

void ResyncAfterStateLoad(void) { ResyncPresentation(); }

// The running loop's last seen state generation (null outside the loop).
static uint64_t* g_loop_generation = nullptr;

void HostAdoptStateGeneration(void) {
  // Marks the runtime's current generation as already seen, so Pass does not clear the audio ring
  // or rebuild the rewind ring for it; outside the loop this does nothing.
  if (g_loop_generation) *g_loop_generation = g_host_runtime.state_generation();
}

// Whether the pause in force was asked for dimmed.
static uint8_t g_pause_dimmed = 0;

void HostTogglePause(void) { HostTogglePauseCommand(0); }

void HostTogglePauseCommand(int dimmed) {
  g_paused = g_paused ? 0 : 1;
  // Dimming is kept only when pausing; unpausing always clears it.
  g_pause_dimmed = g_paused && dimmed ? 1 : 0;
}
void HostSetFastForward(int on) { g_fast_forward = on ? 1 : 0; }

namespace {

// Per-run state: frames counts simulated guest frames, presentations counts frames shown, and
// generation is the last state generation Pass acted on.
struct Loop {
  const HostLoopSetup* setup;
  FramePacer pacer;
  bool running;
  const char* reason;
  uint32_t frames;
  uint64_t presentations;
  double display_rate;
  double next_rate_poll;
  uint64_t generation;
  uint8_t paused_seen;
  uint32_t key_word_p12;  // players 1 and 2 from the keyboard, packed
  int64_t volume_demo_frame;  // VOLUME_DEMO: the frame at which the volume steps down once; -1 none
  bool volume_demo_done;
  double start_time;
};

// The title's presentation rate for the window's display, else the guest's frame rate.
double PresentationRate(SDL_Window* window) {
  double title_rate = DescriptorPresentationRate(GetDisplayRefreshRate(window));
  // A title rate of 0 or less counts as no title rate.
  return title_rate > 0 ? title_rate : g_frame_rate;
}

void ToggleBorderless(SDL_Window* window) {
  if (!window) return;
  SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  // The window is set bordered when it is currently borderless, so each call flips the border.
  SDL_SetWindowBordered(window, (flags & SDL_WINDOW_BORDERLESS) != 0);
}

void PumpEvents(Loop* loop) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // Gamepad events are taken first; any the gamepad code handles never reach the switch below.
    if (g_host_input.handle_gamepad_event(&event)) continue;
    switch (event.type) {
      case SDL_EVENT_QUIT:
        loop->running = false;
        loop->reason = "SDL_QUIT event";
        break;
      case SDL_EVENT_KEY_DOWN:
      case SDL_EVENT_KEY_UP: {
        // Key repeats are ignored, so holding a key does not fire its toggle again.
        if (event.key.repeat) break;
        bool pressed = event.type == SDL_EVENT_KEY_DOWN;
        KeyCommand command = KeyEventCommand(event.key.key, event.key.mod, pressed);
        if (command) HandleCommand(command, pressed ? 1 : 0);
        break;
      }
      case SDL_EVENT_MOUSE_BUTTON_DOWN: {
        SDL_Window* window = loop->setup->window;
        bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
        // Shift plus a left double-click toggles the border, and only in a window.
        if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 &&
            (SDL_GetModState() & SDL_KMOD_SHIFT) && !fullscreen)
          ToggleBorderless(window);
        break;
      }
      case SDL_EVENT_MOUSE_WHEEL:
        // Ctrl plus the wheel steps the scale by exactly one per event, whatever the wheel amount;
        // the width falls back to 256 when the descriptor gives none.
        if ((SDL_GetModState() & SDL_KMOD_CTRL) && event.wheel.y != 0) {
          const GameDescriptor* descriptor = g_game_descriptor;
          WindowSize base =
              WindowBaseSize(descriptor && descriptor->width > 0 ? descriptor->width : 256,
                             descriptor ? descriptor->window_width_hook : nullptr,
                             descriptor ? descriptor->window_height_hook : nullptr);
          ResizeWindowForScale(loop->setup->window, base, event.wheel.y > 0 ? 1 : -1);
        }
        break;
      default:
        break;
    }
  }
}

void Present(Loop* loop, double now, bool rate_mode) {
  // Frames are blended between presentations only in rate mode, and only when the display rate
  // differs from the guest rate.
  double blend = FramePacerPresentBlend(&loop->pacer, now, rate_mode && loop->display_rate != g_frame_rate);
  g_present_blend = blend;
  double started = NowSeconds();
  // The frame dumps number a presented frame by the guest frame it shows.
  PresentSource source = PresentSourceFromFramebuffer(loop->frames, (uint32_t)g_frame_counter);
  PresentFrame(&source);
  double done = NowSeconds();
  ProfileAdd(kStageUploadPresent, done - started);
  loop->presentations += 1;
  ProfileRecordPresent(loop->frames, done, g_host_runtime.apu_pace_ratio());
  // The pacer is advanced with the pass's time `now`, not with the time the presentation finished.
  FramePacerAdvancePresent(&loop->pacer, now);
}

void WriteStateTrace(Loop* loop) {
  std::FILE* trace = loop->setup->switches.state_trace;
  if (!trace) return;
  char line[96];
  // The trace line carries loop->frames after GuestFrame has increased it.
  int n = HostFormatStateTraceLine(line, sizeof line, loop->frames, g_ram, g_cpu.a, g_cpu.x, g_cpu.y, g_cpu.s, g_cpu.d,
                                   g_cpu.db, g_cpu.pb, cpu_state_pack_p(&g_cpu));
  if (n > 0) std::fwrite(line, 1, (size_t)n, trace);
}

}  // namespace

void RunFrameEndHooks(uint32_t frame) {
  // The output size is updated first so the hooks see the current size; the framebuffer hook runs
  // after rendering, on the finished image.
  UpdateOutputSize();
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->frame_end_hook) descriptor->frame_end_hook(frame);
  g_host_runtime.render_frame();
  if (descriptor && descriptor->frame_buffer_hook) descriptor->frame_buffer_hook(g_framebuffer, frame);
}

void RunaheadFrameHook(void* context, uint32_t final) {
  // When context points at a frame count, the final frame's hooks get that count plus one, which
  // is the number GuestFrame then gives the frame; earlier run-ahead frames only render.
  const uint32_t frames = context ? *static_cast<const uint32_t*>(context) : 0;
  if (final)
    RunFrameEndHooks(frames + 1);
  else
    g_host_runtime.render_frame();
}

namespace {

// The frame just drawn becomes the rewind ring's staging thumbnail; then the ring's capture.
void RewindAfterFrame(void) {
  const GameDescriptor* descriptor = g_game_descriptor;
  // The thumbnail width is the output width for widescreen titles, else 256.
  const int32_t width = descriptor && descriptor->widescreen ? g_output_width : 256;
  snes_rewind_capture_thumb(g_framebuffer, width, g_output_height);
  snes_rewind_capture();
}

// One guest frame and what follows it.
void GuestFrame(Loop* loop, bool pacing, bool rate_mode) {
  const GameDescriptor* descriptor = g_game_descriptor;
  double frame_start = NowSeconds();

  uint16_t key_words[8] = {};
  // Only players whose source is 1 get a keyboard word; the others stay 0.
  for (int32_t player = 0; player < 8; ++player)
    if (g_config.source_p[player] == 1) key_words[player] = g_host_input.keyboard_word(player);
  // Each player gets 12 bits: 0x123 for player 1 and 0x456 for player 2 pack to 0x456123.
  loop->key_word_p12 = (uint32_t)(key_words[0] & 0xFFF) | ((uint32_t)(key_words[1] & 0xFFF) << 12);
  g_key_buttons = loop->key_word_p12;  // the keybinds.ini poll stands for players 1 and 2

  uint32_t input = 0;
  uint32_t held = g_host_input.pad_stick(0) | loop->key_word_p12 | g_pad_buttons;
  // The overlay step runs even while paused and can take the frame (it returns true) or stop the
  // loop.
  if (OverlayGuestFrameStep(loop->frames, held, &input, &loop->running, &loop->reason)) return;
  if (g_paused) return;
  uint32_t script_word = StepInputScript();
  // When the script stops, the loop ends before this frame runs; a timeout gives a different
  // reason, which HostRunMainLoop returns.
  if (InputScriptStopped()) {
    loop->running = false;
    loop->reason = InputScriptTimedOut() ? "script until timed out" : "script quit";
    return;
  }
  // Player 2's stick is shifted 12 bits so it lines up with player 2's packed keyboard bits.
  uint32_t word = script_word | input | ((uint32_t)g_host_input.pad_stick(1) << 12);

  double guest_start = NowSeconds();
  int32_t players = descriptor ? descriptor->max_players : 2;
  // The count is clamped to 2–8 and then limited by the runtime's seats: with max_players 4 and 3
  // seats, only player index 2 is set below.
  players = players < 2 ? 2 : players > 8 ? 8 : players;
  int32_t seats = g_host_runtime.input_seat_count();
  if (seats < players) players = seats < 2 ? 2 : seats;
  for (int32_t player = 2; player < players; ++player) {
    uint16_t pad = (uint16_t)(g_host_input.pad_stick(player) | g_pad_buttons_more[player] | key_words[player]);
    g_host_runtime.set_joypad(player, pad);
  }
  if (descriptor && descriptor->frame_begin_hook) descriptor->frame_begin_hook();
  SetAudioPacedFrame(pacing && loop->setup->audio_open);
  uint32_t script_pads = InputScriptPads();
  // Bits 30 and 31 are set for players 1 and 2 when that player has a pad, uses the keyboard, or
  // has a scripted pad.
  if (g_host_input.pad_present(0) || g_config.source_p[0] == 1 || (script_pads & 1u)) word |= 1u << 30;
  if (g_host_input.pad_present(1) || g_config.source_p[1] == 1 || (script_pads & 2u)) word |= 1u << 31;
  // Run-ahead calls the frame-end hooks itself (RunaheadFrameHook); turbo never runs ahead.
  bool ran_ahead = !g_fast_forward && g_host_runtime.runahead_run_frame(word);
  if (!ran_ahead) g_host_runtime.run_frame(word);
  ApplyScriptForcePokes();
  osd_fps_tick();
  ProfileAdd(kStageGuest, NowSeconds() - guest_start);

  // The counter is advanced after the guest ran, so the stats hook, frame-end hooks and trace all
  // see the new number.
  loop->frames += 1;
  g_host_frame_counter = loop->frames;

  if (descriptor && descriptor->frame_stats_hook) {
    double hook_start = NowSeconds();
    FrameStats stats = {loop->frames, hook_start - loop->start_time, hook_start - frame_start,
                        AudioOutputRate()};
    descriptor->frame_stats_hook(&stats);
    ProfileAdd(kStageGameHook, NowSeconds() - hook_start);
  }
  if (loop->frames == 1) host_breadcrumb("first frame simulated");
  // A heartbeat breadcrumb is written every 3600 frames.
  if (loop->frames % 3600 == 0) host_breadcrumb("heartbeat: frame=%u", loop->frames);

  // The pacer picks hidden frames in turbo; they are still rendered, but FramePacerShouldPresent
  // may skip showing them.
  bool hidden = FramePacerHiddenFrame(g_fast_forward != 0, loop->frames);
  g_host_runtime.set_hidden_frame(hidden);
  osd_set_turbo(g_fast_forward != 0);

  double raster_start = NowSeconds();
  // This is skipped after run-ahead, because RunaheadFrameHook already ran the hooks.
  if (!ran_ahead) RunFrameEndHooks(loop->frames);
  OverlayCaptureFrame();
  RewindAfterFrame();
  ProfileAdd(kStageRasterCapture, NowSeconds() - raster_start);
  // Audio pacing covers only the span from the guest run through capture.
  SetAudioPacedFrame(false);

  double trace_start = NowSeconds();
  WriteStateTrace(loop);
  ProfileAdd(kStageStateTrace, NowSeconds() - trace_start);

  double now = NowSeconds();
  // Without pacing (turbo or frame delay disabled), the pacer is reinitialised every frame, so
  // pacing later resumes from now instead of catching up.
  if (pacing) {
    bool produced = descriptor && descriptor->frame_produced_hook && descriptor->frame_produced_hook() != 0;
    FramePacerAdvanceGuest(&loop->pacer, now, produced, g_host_runtime.apu_pace_ratio());
  } else {
    FramePacerInit(&loop->pacer, now, g_frame_rate, loop->display_rate);
  }

  uint32_t limit = loop->setup->switches.run_frames;
  // A limit of 0 means no limit; on the limit frame, limit_reached is passed on so the last frame
  // can be presented before the loop stops.
  bool limit_reached = limit != 0 && loop->frames >= limit;
  if (FramePacerShouldPresent(hidden, rate_mode, FramePacerPresentDue(&loop->pacer, now), limit_reached))
    Present(loop, now, rate_mode);
  if (limit_reached) {
    loop->running = false;
    loop->reason = "RUN_FRAMES reached";
  }
}

void Pass(Loop* loop) {
  // Pass numbers start at 1, so a start_frame of 1 activates the profiler on the very first pass.
  g_profiler.pass = loop->frames + 1;
  if (g_profiler.enabled && !g_profiler.active && g_profiler.pass >= g_profiler.start_frame) {
    g_profiler.active = true;
    g_profiler.start_time = NowSeconds();
  }
  uint64_t generation = g_host_runtime.state_generation();
  // A changed generation empties the audio ring and rebuilds the rewind ring;
  // HostAdoptStateGeneration lets a caller avoid this.
  if (generation != loop->generation) {
    ResetAudioRing();
    snes_rewind_free();
    snes_rewind_init();
    loop->generation = generation;
  }
  host_report_crash_drill();

  double events_start = NowSeconds();
  PumpEvents(loop);
  if (loop->running) OverlayPadSelfTestStep(loop->frames);
  ProfileAdd(kStageEventPump, NowSeconds() - events_start);
  if (!loop->running) return;

  // VOLUME_DEMO lowers the volume by one step, once, at the given frame.
  if (!loop->volume_demo_done && loop->volume_demo_frame == (int64_t)loop->frames) {
    loop->volume_demo_done = true;
    StepVolume(-1);
  }

  // paused_seen starts at 1, so the first pass resumes the audio stream even when nothing is
  // paused.
  if (g_paused != loop->paused_seen) {
    loop->paused_seen = g_paused;
    if (g_paused)
      AudioOutputPause();
    else
      AudioOutputResume();
    if (g_paused && g_pause_dimmed) PresentPausedFrame(kPauseDimAlpha);
  }
  // While paused with no overlay request pending, the pacer is kept at the current time and the
  // pass sleeps 16 ms instead of spinning.
  if (g_paused && !OverlayRequestPending()) {
    FramePacerInit(&loop->pacer, NowSeconds(), g_frame_rate, loop->display_rate);
    platform_sleep_ms(16);
    return;
  }
  // If any of bits 4–7 of a player's keyboard word are set, that player's pad stick is cleared.
  if (loop->key_word_p12 & 0xF0u) g_host_input.clear_pad_stick(0);
  if (loop->key_word_p12 & (0xF0u << 12)) g_host_input.clear_pad_stick(1);

  double first = NowSeconds();
  double now = NowSeconds();
  if (now - first > 0.05) g_pacer_resync = 1;

  // Pacing is off in turbo or with frame delay disabled; rate mode needs pacing and a title
  // presentation rate.
  bool pacing = !g_fast_forward && !loop->setup->disable_frame_delay;
  bool rate_mode = pacing && DescriptorPresentationRate(0) > 0;

  // The display rate is polled at most every 0.25 s, and the pacer is told only when the rate
  // changes.
  if (now >= loop->next_rate_poll) {
    double rate = PresentationRate(loop->setup->window);
    if (rate != loop->display_rate) {
      FramePacerSetDisplayRate(&loop->pacer, now, rate);
      loop->display_rate = rate;
    }
    loop->next_rate_poll = now + 0.25;
  }
  // Resync requests from a reset, a state load or another pass are consumed here, before any
  // deadline is checked.
  if (g_pacer_resync) {
    FramePacerInit(&loop->pacer, now, g_frame_rate, loop->display_rate);
    g_pacer_resync = 0;
  }

  // If the guest frame is not due yet, rate mode may still present; the pass then sleeps until the
  // next wake time and runs no frame.
  if (pacing && !FramePacerGuestDue(&loop->pacer, now)) {
    if (rate_mode && FramePacerPresentDue(&loop->pacer, now)) Present(loop, now, rate_mode);
    double wake = rate_mode ? FramePacerNextWake(&loop->pacer) : loop->pacer.guest_deadline;
    double wait_start = NowSeconds();
    FramePacerWaitUntil(wake, nullptr, nullptr);
    ProfileAdd(kStageDeadlineWait, NowSeconds() - wait_start);
    return;
  }
  GuestFrame(loop, pacing, rate_mode);
}

void LogStatistics(const Loop* loop, double seconds, double cpu_seconds) {
  host_breadcrumb("exit: %s after %u frames", loop->reason, loop->frames);
  host_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", loop->frames,
                  (unsigned long long)loop->presentations, seconds);
  host_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
                  seconds > 0 ? loop->frames / seconds : 0.0, cpu_seconds);
  // The audio statistics are copied while the emulator lock is held and logged after it is
  // released.
  LockEmulator();
  const AudioStats audio = *audio_diag_stats();
  UnlockEmulator();
  host_breadcrumb("audio totals: produced=%llu consumed=%llu underflows=%llu missing_frames=%llu",
                  (unsigned long long)audio.frames_produced, (unsigned long long)audio.frames_consumed,
                  (unsigned long long)audio.underflows, (unsigned long long)audio.missing_frames);
  // The profile lines are written only if the profiler became active during the run.
  if (!g_profiler.active) return;
  host_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u", g_profiler.start_frame,
                  loop->frames, NowSeconds() - g_profiler.start_time, g_profiler.stages[kStageUploadPresent].count);
  for (int32_t i = 0; i < kStageCount; ++i) {
    const StageTotals* s = &g_profiler.stages[i];
    double mean = s->count ? s->total / s->count : 0.0;
    host_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                    kHostProfileStageNames[i], s->count, s->total * 1000.0, mean * 1000.0, s->longest * 1000.0,
                    s->longest_pass);
  }
}

}  // namespace

HostLoopResult HostRunMainLoop(const HostLoopSetup* setup) {
  Loop loop = {};
  loop.setup = setup;
  loop.running = true;
  loop.reason = "loop ended";
  loop.paused_seen = 1;  // the stream opens paused, so the first pass resumes it
  loop.volume_demo_frame = -1;
  // VOLUME_DEMO must be a whole, non-negative decimal number; anything else leaves the demo off.
  if (const char* demo = GetHostEnv("VOLUME_DEMO")) {
    char* end = nullptr;
    long long frame = std::strtoll(demo, &end, 10);
    if (end != demo && *end == '\0' && frame >= 0) loop.volume_demo_frame = frame;
  }

  // The profiler is reset on every run, so totals from an earlier loop do not carry over.
  g_profiler = {};
  g_profiler.enabled = setup->switches.profiler_enabled;
  g_profiler.start_frame = setup->switches.profile_start_frame ? setup->switches.profile_start_frame : 1;
  if (setup->switches.frame_timing_path)
    g_profiler.records = (FrameTimingRecord*)std::calloc(kFrameTimingRecords, sizeof(FrameTimingRecord));

  loop.start_time = NowSeconds();
  double cpu_start = ProcessCpuSeconds();
  loop.display_rate = PresentationRate(setup->window);
  FramePacerInit(&loop.pacer, loop.start_time, g_frame_rate, loop.display_rate);
  loop.generation = g_host_runtime.state_generation();
  // The loop's generation is published so HostAdoptStateGeneration can update it during the loop;
  // it is cleared as soon as the loop ends.
  g_loop_generation = &loop.generation;
  host_breadcrumb("entering main loop");

  while (loop.running) Pass(&loop);
  g_loop_generation = nullptr;

  double end_time = NowSeconds();
  double cpu_end = ProcessCpuSeconds();
  // The trace file opened by HostReadSwitches is closed here.
  if (setup->switches.state_trace) std::fclose(setup->switches.state_trace);
  WriteFrameTimingFile(setup->switches.frame_timing_path);
  double seconds = end_time - loop.start_time;
  // CPU time is reported as -1 when either reading failed (is negative) or the end reading is
  // below the start.
  double cpu_seconds = cpu_start < 0 || cpu_end < 0 || cpu_end < cpu_start ? -1.0 : cpu_end - cpu_start;
  LogStatistics(&loop, seconds, cpu_seconds);
  g_profiler.active = false;

  HostLoopResult result = {loop.reason, loop.frames, loop.presentations, seconds, cpu_seconds};
  return result;
}
