// Rollback snapshots and run-ahead. A rollback snapshot is a save state (which already ends with
// the runtime context), the title's rollback extra, its u32 length and a RollbackTrailer; loading
// one keeps the audio made before it and is not a new state for the host. Run-ahead runs the real
// frame, snapshots, runs 1-4 hidden frames with the same input (the last one is presented), and
// rolls back. Emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRollbackStreamCapacity = 1048576;
constexpr int32_t kRunaheadMaxFrames = 4;

// 1,067,148 plus the title's rollback extra.
size_t rollback_snapshot_size(void);
// Bytes written, 0 on failure.
size_t rollback_save(uint8_t* buffer, size_t capacity);
// False when the snapshot is refused (wrong trailer, damaged stream, the title's extra refused);
// a refused trailer loads nothing.
bool rollback_load(const uint8_t* buffer, size_t len);

// The host's frame hook: final 0 before the snapshot (the real frame is rendered), final 1 after
// the hidden frames (the last one is rendered and presented).
typedef void (*RunaheadFrameCapture)(void* context, uint32_t final);

// Clamped to 0..4; a change prints "[runahead] %d frame(s)%s".
void runahead_set_frames(int32_t frames);
// The ToggleRunAhead step of the RunAhead setting: one more frame up to the largest, then back to
// 0 (a value outside 0..3 also goes to 0).
int32_t runahead_next_setting(int32_t setting);
// The setting as the player reads it: "Run-ahead: off", "Run-ahead: 1 frame", "Run-ahead: 3 frames".
const char* runahead_setting_text(int32_t setting, char* out, size_t size);
// KORVANE_RUNAHEAD (unset or empty: no change).
void runahead_init_from_env(void);
int32_t runahead_frames(void);
void runahead_set_frame_capture(RunaheadFrameCapture capture, void* context);
// One host frame with run-ahead; false when it did not run (the caller runs the frame itself).
bool runahead_run_frame(uint32_t input);
bool runahead_active(void);
void runahead_free(void);
