// Rewind: a ring of recent save states, one every few guest frames, each with a 128 x 112
// thumbnail of the frame it was taken at. The host opens a browser over the ring; the player steps
// through it and commits (that snapshot is loaded and becomes the newest, the newer ones are
// dropped) or cancels. Emulation thread only; saves and loads take the emulator lock themselves.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  kRewindThumbWidth = 128,
  kRewindThumbHeight = 112,
  kRewindDefaultDepth = 60,
  kRewindDefaultInterval = 6,
};

struct RewindSlot {
  uint8_t* data;  // owned, allocated once and reused
  uint64_t length;
  uint64_t capacity;
  uint32_t thumbnail[kRewindThumbWidth * kRewindThumbHeight];  // ARGB, row-major
  int32_t has_thumbnail;
  int32_t valid;
};

struct RewindRing {
  RewindSlot* slots;
  int32_t depth;
  int32_t interval;
  uint64_t snapshot_size;  // measured on the first capture
  int32_t head;            // next slot to write
  int32_t count;
  int32_t frames_since_capture;
  int32_t configured_enable;  // -1: not configured (on)
  int32_t active;
  int32_t browsing;
  int32_t cursor;  // 0 newest .. count - 1 oldest
  uint32_t staging[kRewindThumbWidth * kRewindThumbHeight];
  int32_t staging_valid;
  int32_t initialised;
  int32_t configured_depth;
  int32_t configured_interval;
};

// The host's [Rewind] Enabled, Depth, Interval; depth and interval only when above 0.
void snes_rewind_configure(int32_t enabled, int32_t depth, int32_t interval);
// Once until the next free: KORVANE_REWIND ("0..." turns it off), KORVANE_REWIND_DEPTH (4..240) and
// KORVANE_REWIND_INTERVAL (1..60) over the configured values.
void snes_rewind_init(void);
void snes_rewind_free(void);
// Freed and back to no configuration, for a process that starts the host more than once (tests).
void snes_rewind_forget_configuration(void);
// Once per host frame, after the frame: a snapshot every interval frames (none while browsing).
void snes_rewind_capture(void);
// The thumbnail of the latest frame (pitch = width pixels), copied into the next capture.
void snes_rewind_capture_thumb(const uint32_t* pixels, int32_t width, int32_t height);
bool snes_rewind_open(void);
bool snes_rewind_is_browsing(void);
// Direction < 0: older; >= 0: newer.
void snes_rewind_step(int32_t direction);
void snes_rewind_commit(void);
int32_t snes_rewind_cancel(void);
// The ring as it stands (the browser's picture reads it).
const RewindRing* snes_rewind_ring(void);
// The slot holding the snapshot at cursor position `cursor` (0 newest); null when out of range.
const RewindSlot* snes_rewind_slot_at(int32_t cursor);
