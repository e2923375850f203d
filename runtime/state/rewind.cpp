/*
 * Keeps one process-wide ring of in-memory save states and a browser over it. snes_rewind_init
 * reads the configured and environment settings once and allocates depth empty slots.
 * snes_rewind_capture then writes a snapshot into slot head every interval frames, attaches the
 * thumbnail snes_rewind_capture_thumb last staged, and advances head. Opening the browser stops
 * captures: step moves the cursor (0 newest), commit loads that slot and drops the newer ones by
 * pulling head and count back, and cancel just leaves. snes_rewind_free releases the slots and
 * clears the init flag so init can run again.
 */
#include "runtime/state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/state/savestate.h"

namespace {

// Only the environment overrides are clamped to these ranges; values given to
// snes_rewind_configure are not.
constexpr int32_t kMinDepth = 4, kMaxDepth = 240;
constexpr int32_t kMinInterval = 1, kMaxInterval = 60;

// In RewindRing's field order: depth and interval start at their defaults, configured_enable at -1
// (not configured, treated as on) and active at 1.
RewindRing g_ring = {nullptr, kRewindDefaultDepth, kRewindDefaultInterval, 0, 0, 0, 0, -1, 1, 0, 0, {}, 0, 0, 0, 0};

// The switch's number clamped, or 0 when it is unset or empty.
int32_t env_clamped(const char* name, int32_t low, int32_t high) {
  const char* value = std::getenv(name);
  if (!value || !*value) return 0;
  // atoi gives 0 for text that is no number, which the clamp then lifts to low, so "abc" as a
  // depth gives 4 rather than unset.
  const int32_t n = std::atoi(value);
  return n < low ? low : n > high ? high : n;
}

int32_t slot_index(int32_t cursor) {
  const int32_t depth = g_ring.depth;
  // Cursor 0 is the slot just before head. With depth 60, head 2 and cursor 5: (2-5-1)%60 is -4,
  // plus 60 is 56, %60 is 56; the second modulo is needed because C++ % keeps the dividend's sign.
  return ((g_ring.head - cursor - 1) % depth + depth) % depth;
}

// slots stays null until init succeeds, so capture, thumbnails and open do nothing before then or
// after a failed allocation.
bool ready(void) { return g_ring.active && g_ring.slots; }

}  // namespace

// Only stored: the values take effect at the next snes_rewind_init, which runs once until
// snes_rewind_free.
void snes_rewind_configure(int32_t enabled, int32_t depth, int32_t interval) {
  g_ring.configured_enable = enabled != 0 ? 1 : 0;
  if (depth > 0) g_ring.configured_depth = depth;
  if (interval > 0) g_ring.configured_interval = interval;
}

void snes_rewind_init(void) {
  if (g_ring.initialised) return;
  g_ring.initialised = 1;
  const char* off = std::getenv("KORVANE_REWIND");
  // Any value starting with '0' turns rewind off ("0", "00"); a configured_enable of -1 counts as
  // on.
  if (g_ring.configured_enable == 0 || (off && off[0] == '0')) {
    g_ring.active = 0;
    return;
  }
  int32_t depth = env_clamped("KORVANE_REWIND_DEPTH", kMinDepth, kMaxDepth);
  if (!depth) depth = g_ring.configured_depth ? g_ring.configured_depth : kRewindDefaultDepth;
  int32_t interval = env_clamped("KORVANE_REWIND_INTERVAL", kMinInterval, kMaxInterval);
  if (!interval) interval = g_ring.configured_interval ? g_ring.configured_interval : kRewindDefaultInterval;
  g_ring.depth = depth;
  g_ring.interval = interval;
  // calloc zeroes each slot, so its data is null and valid is 0 until the first capture into it.
  g_ring.slots = static_cast<RewindSlot*>(std::calloc((size_t)depth, sizeof(RewindSlot)));
  if (!g_ring.slots) {
    std::fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", depth);
    g_ring.active = 0;
    return;
  }
  std::fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth, interval,
               interval * depth / 60.0);
}

void snes_rewind_free(void) {
  if (g_ring.slots) {
    for (int32_t i = 0; i < g_ring.depth; ++i) std::free(g_ring.slots[i].data);
    std::free(g_ring.slots);
  }
  g_ring.slots = nullptr;
  g_ring.head = g_ring.count = g_ring.cursor = g_ring.frames_since_capture = 0;
  g_ring.snapshot_size = 0;
  g_ring.staging_valid = 0;
  // active returns to 1 so the next init decides afresh; the configured values survive a free.
  g_ring.active = 1;
  g_ring.browsing = 0;
  g_ring.initialised = 0;
}

void snes_rewind_forget_configuration(void) {
  snes_rewind_free();
  g_ring.configured_enable = -1;
  g_ring.configured_depth = g_ring.configured_interval = 0;
}

void snes_rewind_capture(void) {
  if (!ready() || g_ring.browsing) return;
  if (++g_ring.frames_since_capture < g_ring.interval) return;
  g_ring.frames_since_capture = 0;
  if (g_ring.snapshot_size == 0) {
    // A measuring pass gives the same length as a save.
    const size_t size = savestate_save_memory(nullptr, 0);
    // Measuring gives 0 when state I/O is refused or there is no machine; the next interval tries
    // again.
    if (size == 0) return;
    g_ring.snapshot_size = size;
    std::fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
                 g_ring.depth * (double)size / 1048576.0);
  }
  RewindSlot* slot = &g_ring.slots[g_ring.head];
  if (!slot->data) {
    // The measured size plus an eighth plus 4096: 200,000 bytes gives 229,096, so a state that
    // grows a little later still fits the buffer allocated once.
    const uint64_t capacity = g_ring.snapshot_size + g_ring.snapshot_size / 8 + 4096;
    slot->data = static_cast<uint8_t*>(std::malloc((size_t)capacity));
    slot->capacity = slot->data ? capacity : 0;
    if (!slot->data) return;
  }
  // The ring never leaves the process: its snapshots skip the CRC over the whole stream.
  savestate_set_memory_snapshot(true);
  const size_t length = savestate_save_memory(slot->data, (size_t)slot->capacity);
  savestate_set_memory_snapshot(false);
  // A failed save leaves head and count unchanged, so the next capture rewrites this same slot.
  if (length == 0) {
    slot->valid = 0;
    return;
  }
  slot->valid = 1;
  slot->length = length;
  // staging_valid is not cleared here: the same picture goes into later snapshots until a new
  // frame is staged.
  slot->has_thumbnail = g_ring.staging_valid;
  if (g_ring.staging_valid) std::memcpy(slot->thumbnail, g_ring.staging, sizeof slot->thumbnail);
  g_ring.head = (g_ring.head + 1) % g_ring.depth;
  if (g_ring.count < g_ring.depth) g_ring.count += 1;
}

void snes_rewind_capture_thumb(const uint32_t* pixels, int32_t width, int32_t height) {
  if (!ready() || g_ring.browsing || !pixels || width <= 0 || height <= 0) return;
  for (int32_t r = 0; r < kRewindThumbHeight; ++r) {
    // Nearest-neighbour downscale: for a 256 x 224 frame, thumbnail row r reads source row 2r and
    // column c reads 2c; alpha is forced opaque.
    const uint32_t* row = pixels + (size_t)(height * r / kRewindThumbHeight) * (size_t)width;
    uint32_t* out = g_ring.staging + r * kRewindThumbWidth;
    for (int32_t c = 0; c < kRewindThumbWidth; ++c) out[c] = row[width * c / kRewindThumbWidth] | 0xFF000000u;
  }
  g_ring.staging_valid = 1;
}

bool snes_rewind_open(void) {
  // Two snapshots at least, so there is one older than the newest to step to.
  if (!ready() || g_ring.count < 2) return false;
  g_ring.browsing = 1;
  g_ring.cursor = 0;
  return true;
}

bool snes_rewind_is_browsing(void) { return g_ring.browsing != 0; }

void snes_rewind_step(int32_t direction) {
  if (!g_ring.browsing) return;
  // Older means a larger cursor; the result is clamped to 0..count-1.
  int32_t cursor = g_ring.cursor + (direction < 0 ? 1 : -1);
  if (cursor > g_ring.count - 1) cursor = g_ring.count - 1;
  if (cursor < 0) cursor = 0;
  g_ring.cursor = cursor;
}

void snes_rewind_commit(void) {
  if (!g_ring.browsing) return;
  g_ring.browsing = 0;
  const RewindSlot* slot = snes_rewind_slot_at(g_ring.cursor);
  if (!slot || !slot->valid) return;
  savestate_set_memory_snapshot(true);
  const bool loaded = savestate_load_memory(slot->data, (size_t)slot->length);
  savestate_set_memory_snapshot(false);
  if (!loaded) {
    std::fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", g_ring.cursor);
    return;
  }
  // With depth 60, head 3, count 10 and cursor 4 (slot 58): count becomes 6 and head 59, so slot
  // 58 is now cursor 0 and the four newer slots are written over next.
  g_ring.count -= g_ring.cursor;
  g_ring.head = ((g_ring.head - g_ring.cursor) % g_ring.depth + g_ring.depth) % g_ring.depth;
  g_ring.cursor = 0;
  // The next capture comes a full interval after the rewind.
  g_ring.frames_since_capture = 0;
}

int32_t snes_rewind_cancel(void) {
  g_ring.browsing = 0;
  g_ring.cursor = 0;
  return 0;
}

const RewindRing* snes_rewind_ring(void) { return &g_ring; }

// Null both before init and for positions not yet filled.
const RewindSlot* snes_rewind_slot_at(int32_t cursor) {
  if (!g_ring.slots || cursor < 0 || cursor >= g_ring.count) return nullptr;
  return &g_ring.slots[slot_index(cursor)];
}
