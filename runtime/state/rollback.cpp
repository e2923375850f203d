/*
 * Builds rollback snapshots and runs run-ahead on them. rollback_save writes a memory save state,
 * then the title's extra bytes, their u32 length and a trailer from rollback_trailer_build;
 * rollback_load reads these back from the end, loads the stream with the DSP output ring put back
 * and g_state_generation unchanged, then applies the trailer. runahead_run_frame runs the real
 * frame, saves into one reusable buffer, runs the extra frames with the same input, captures the
 * last, and loads the snapshot back. Its state lives in g_runahead, which the setting functions
 * share.
 */
#include "runtime/state/rollback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/emulator_lock.h"
#include "machine/apu/apu.h"
#include "machine/apu/dsp.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_ring.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "runtime/state/runtime_context.h"
#include "runtime/state/savestate.h"

namespace {

// The u32 extra length and the trailer: with the 18,568-byte trailer that is 18,572 bytes, and
// 1,048,576 + 18,572 gives the 1,067,148 of rollback_snapshot_size before the title's extra.
constexpr size_t kTrailerTail = sizeof(uint32_t) + sizeof(RollbackTrailer);
constexpr int32_t kCannotRollBackLimit = 120;

struct RunaheadState {
  int32_t frames;
  uint8_t* buffer;
  size_t size;
  RunaheadFrameCapture capture;
  void* context;
  // Consecutive frames whose title reported an extra size of 0; reaching kCannotRollBackLimit
  // turns run-ahead off.
  int32_t cannot_roll_back;
  bool told;  // "no frame capture" / "no snapshot buffer" print once
};
RunaheadState g_runahead = {};

// Kept across a rollback load: the audio already made before the snapshot is still to be heard.
DspRingSnapshot g_ring_copy;

Dsp* dsp_of_machine(void) { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void capture(uint32_t final) {
  if (g_runahead.capture) g_runahead.capture(g_runahead.context, final);
}

void set_frames(int32_t frames) {
  // With a maximum of 4: 7 becomes 4 and -2 becomes 0; an unchanged value prints nothing.
  frames = frames < 0 ? 0 : frames > kRunaheadMaxFrames ? kRunaheadMaxFrames : frames;
  if (frames == g_runahead.frames) return;
  g_runahead.frames = frames;
  std::printf("[runahead] %d frame(s)%s\n", frames, frames == 0 ? " (off)" : "");
}

// The reusable snapshot buffer, at least `size` bytes; false when it cannot grow.
bool grow_buffer(size_t size) {
  // Never shrinks; when realloc fails the old buffer is still held in g_runahead.
  if (g_runahead.buffer && g_runahead.size >= size) return true;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(g_runahead.buffer, size));
  if (!grown) return false;
  g_runahead.buffer = grown;
  g_runahead.size = size;
  std::printf("[runahead] snapshot buffer is %zu bytes\n", size);
  return true;
}

void no_buffer(void) {
  // told is shared with the missing-capture message: only the first of the two prints.
  if (!g_runahead.told) std::printf("[runahead] no snapshot buffer; running normally\n");
  g_runahead.told = true;
}

}  // namespace

size_t rollback_snapshot_size(void) {
  size_t size = kRollbackStreamCapacity + kTrailerTail;
  if (g_game_info && g_game_info->rollback_extra_size) size += g_game_info->rollback_extra_size();
  return size;
}

size_t rollback_save(uint8_t* buffer, size_t capacity) {
  if (!buffer || !g_snes) return 0;
  // The memory-snapshot mode skips the whole-stream CRC and is switched off right after, so file
  // saves still carry it.
  savestate_set_memory_snapshot(true);
  const size_t s = savestate_save_memory(buffer, capacity);
  savestate_set_memory_snapshot(false);
  // Room for the tail must remain behind the stream, else the whole snapshot is refused.
  if (s == 0 || capacity < s + kTrailerTail) return 0;
  size_t e = 0;
  if (g_game_info && g_game_info->rollback_save_extra) {
    e = g_game_info->rollback_save_extra(buffer + s, capacity - s - kTrailerTail);
    // The extra must write at least one byte and no more than the room left; 0 counts as failure.
    if (e == 0 || e > capacity - s - kTrailerTail) return 0;
  }
  // Layout: stream, extra, u32 extra length, trailer; the loader finds the length counted from the
  // end.
  put_u32(buffer + s + e, (uint32_t)e);
  static RollbackTrailer trailer;
  rollback_trailer_build(&trailer);
  std::memcpy(buffer + s + e + sizeof(uint32_t), &trailer, sizeof trailer);
  return s + e + kTrailerTail;
}

bool rollback_load(const uint8_t* buffer, size_t len) {
  if (!buffer || !g_snes || len <= kTrailerTail) return false;
  static RollbackTrailer trailer;
  std::memcpy(&trailer, buffer + len - sizeof trailer, sizeof trailer);
  if (trailer.magic != kRollbackTrailerMagic || trailer.version != kRollbackTrailerVersion) return false;
  const uint32_t e = get_u32(buffer + len - kTrailerTail);
  // Keeps the stream length below from wrapping around.
  if (e > len - kTrailerTail) return false;
  const size_t stream = len - kTrailerTail - e;

  Dsp* dsp = dsp_of_machine();
  LockEmulator();
  // The DSP output ring is captured before the load and put back on every path after it, so audio
  // already made is still heard.
  if (dsp) dsp_capture_output_ring(dsp, &g_ring_copy);
  UnlockEmulator();

  const uint64_t generation = g_state_generation;
  savestate_set_rollback_load(true);
  savestate_set_memory_snapshot(true);
  bool loaded = savestate_load_memory(buffer, stream);
  savestate_set_memory_snapshot(false);
  savestate_set_rollback_load(false);
  // savestate_load_memory bumps the generation on success; putting it back keeps a rollback from
  // looking like a new state to the host.
  g_state_generation = generation;

  if (loaded && e > 0) {
    const bool extra = g_game_info && g_game_info->rollback_load_extra &&
                       g_game_info->rollback_load_extra(buffer + stream, e);
    if (!extra) {
      LockEmulator();
      if (dsp) dsp_restore_output_ring(dsp, &g_ring_copy);
      UnlockEmulator();
      return false;
    }
  }
  LockEmulator();
  if (dsp) dsp_restore_output_ring(dsp, &g_ring_copy);
  UnlockEmulator();
  // Applied last so the trailer's CPU and clock words override what the stream set.
  if (loaded) rollback_trailer_apply(&trailer);
  return loaded;
}

// ---- Run-ahead ----

void runahead_set_frames(int32_t frames) { set_frames(frames); }

int32_t runahead_next_setting(int32_t setting) {
  // With a maximum of 4: 0 gives 1, 3 gives 4, and 4, -1 or 9 give 0.
  return setting >= 0 && setting < kRunaheadMaxFrames ? setting + 1 : 0;
}

const char* runahead_setting_text(int32_t setting, char* out, size_t size) {
  if (!out || size == 0) return "";
  int32_t frames = setting < 0 ? 0 : setting > kRunaheadMaxFrames ? kRunaheadMaxFrames : setting;
  if (frames == 0)
    std::snprintf(out, size, "Run-ahead: off");
  else
    std::snprintf(out, size, "Run-ahead: %d frame%s", frames, frames == 1 ? "" : "s");
  return out;
}

void runahead_init_from_env(void) {
  const char* value = std::getenv("KORVANE_RUNAHEAD");
  if (!value || !*value) return;
  // Text that is no number reads as 0 and turns run-ahead off.
  set_frames(std::atoi(value));
}

int32_t runahead_frames(void) { return g_runahead.frames; }

void runahead_set_frame_capture(RunaheadFrameCapture capture_hook, void* context) {
  g_runahead.capture = capture_hook;
  g_runahead.context = context;
}

bool runahead_active(void) { return g_runahead.frames >= 1 && g_snes != nullptr; }

bool runahead_run_frame(uint32_t input) {
  if (g_runahead.frames <= 0 || !g_snes) return false;
  if (!g_runahead.capture) {
    if (!g_runahead.told) std::printf("[runahead] host provided no frame capture; disabling run-ahead\n");
    g_runahead.told = true;
    // frames stays 0, so later calls return false and the caller runs its frames itself.
    g_runahead.frames = 0;
    return false;
  }
  snes_run_frame(input);

  // An extra size of 0 means the title cannot snapshot its position: the frame is presented as it
  // is, and an unbroken run of these up to the limit turns run-ahead off.
  if (g_game_info && g_game_info->rollback_extra_size && g_game_info->rollback_extra_size() == 0) {
    if (++g_runahead.cannot_roll_back >= kCannotRollBackLimit) {
      std::printf("[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      g_runahead.frames = 0;
    }
    capture(1);
    return true;
  }
  g_runahead.cannot_roll_back = 0;
  const size_t size = rollback_snapshot_size();
  if (size == 0 || !grow_buffer(size)) {
    no_buffer();
    capture(1);
    return true;
  }

  // The real frame is rendered while its state is the current one, before the snapshot.
  capture(0);
  const size_t n = rollback_save(g_runahead.buffer, g_runahead.size);
  if (n == 0) {
    capture(1);
    return true;
  }

  // Kept here so they are put back even when the rollback load fails.
  const uint8_t hidden = g_snes->hidden_frame;
  const int32_t frame_counter = g_frame_counter;
  const uint32_t ring_write = snes_dsp_ring_write_pos();
  snes_set_runahead_active(1);
  const int32_t frames = g_runahead.frames;
  // With frames 3: frames 1 and 2 are hidden, frame 3 is shown and captured with final 1.
  for (int32_t i = 1; i <= frames; ++i) {
    g_snes->hidden_frame = i < frames ? 1 : 0;
    snes_run_frame(input);
  }
  g_snes->hidden_frame = hidden;
  capture(1);
  snes_set_runahead_active(0);
  // The DSP ring's write position goes back to where the real frame left it.
  snes_set_dsp_ring_write_pos(ring_write);

  // On failure the guest stays ahead by the extra frames; run-ahead turns off, yet the frame
  // counts as run.
  if (!rollback_load(g_runahead.buffer, n)) {
    std::printf("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                frames);
    g_runahead.frames = 0;
  }
  g_frame_counter = frame_counter;
  g_snes->hidden_frame = hidden;
  return true;
}

// Only the buffer goes; the frame setting and the capture hook stay.
void runahead_free(void) {
  std::free(g_runahead.buffer);
  g_runahead.buffer = nullptr;
  g_runahead.size = 0;
}
