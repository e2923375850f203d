/*
 * Holds the single process-wide ring view that the pump drains, plus the position arithmetic used
 * on any view. The view is copied in under the emulator lock. Read and write positions run freely
 * through uint32_t, so their difference stays correct across overflow, and only the slot index is
 * masked to the ring size.
 */
#include "runtime/audio/audio_ring.h"

#include "services/emulator_lock.h"
#include "runtime/audio/audio_diag.h"

namespace {

AudioRing g_attached_ring;
bool g_ring_attached = false;

}  // namespace

// Unsigned subtraction keeps the count right after either position wraps: write 3, read 0xFFFFFFFE
// gives 5.
uint32_t audio_ring_frames_available(const AudioRing* ring) { return *ring->write_pos - *ring->read_pos; }

void audio_ring_peek_frame(const AudioRing* ring, uint32_t offset, int16_t* left, int16_t* right) {
  const DspFrame& frame = ring->frames[(*ring->read_pos + offset) & kAudioRingMask];
  *left = frame.left;
  *right = frame.right;
}

void audio_ring_consume_frames(const AudioRing* ring, uint32_t frames) {
  uint32_t available = audio_ring_frames_available(ring);
  uint32_t taken = frames < available ? frames : available;
  if (taken == 0) return;
  uint32_t old_read = *ring->read_pos;
  *ring->read_pos = old_read + taken;
  audio_diag_on_ring_consume(old_read, taken, available - taken);
}

uint32_t audio_ring_read_pos(const AudioRing* ring) { return *ring->read_pos; }

// Casting the difference to int32_t treats any position up to 2^31 behind read as behind. The
// write position is then clamped to read, so frames_available cannot underflow into a huge count.
void audio_ring_set_write_pos(const AudioRing* ring, uint32_t position) {
  *ring->write_pos = (int32_t)(position - *ring->read_pos) < 0 ? *ring->read_pos : position;
}

void snes_audio_attach_ring(const AudioRing* ring) {
  LockEmulator();
  // Only the three pointers are copied, not the frames, so the storage must stay valid while
  // attached.
  if (ring) g_attached_ring = *ring;
  g_ring_attached = ring != nullptr;
  UnlockEmulator();
}

const AudioRing* snes_audio_ring(void) { return g_ring_attached ? &g_attached_ring : nullptr; }

uint32_t snes_dsp_ring_write_pos(void) {
  LockEmulator();
  uint32_t position = g_ring_attached ? *g_attached_ring.write_pos : 0;
  UnlockEmulator();
  return position;
}

void snes_set_dsp_ring_write_pos(uint32_t position) {
  LockEmulator();
  if (g_ring_attached) audio_ring_set_write_pos(&g_attached_ring, position);
  UnlockEmulator();
}
