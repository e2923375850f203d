// Frame blending: each shown frame is the per-byte average of the new frame and the one before.
#include <cstdlib>
#include <cstring>

#include "host/video/present.h"

// Averages each of the four bytes separately, rounding down: the shared bits plus half the
// differing bits, with the mask dropping bits that the shift moved into the byte below. For
// example, bytes 0x10 and 0x13 give 0x10 + (0x03 >> 1) = 0x11.
static inline uint32_t AveragePixels(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F); }

// Zero-filled, so the history starts with no buffer and not valid; the first FrameBlendApply sizes
// it and stores a frame.
FrameBlend* FrameBlendCreate(void) { return static_cast<FrameBlend*>(std::calloc(1, sizeof(FrameBlend))); }

void FrameBlendDestroy(FrameBlend* history) {
  if (!history) return;
  std::free(history->pixels);
  std::free(history);
}

// The next FrameBlendApply only stores its frame and leaves it unblended.
void FrameBlendInvalidate(FrameBlend* history) {
  if (history) history->valid = 0;
}

static bool ValidArguments(const FrameBlend* history, const uint32_t* pixels, int32_t width, int32_t height,
                           int32_t pitch_bytes) {
  // The row-size check is done in 64 bits so that a large width cannot overflow it.
  return history && pixels && width >= 1 && height >= 1 && int64_t(pitch_bytes) >= int64_t(width) * 4;
}

// Grows the history to the frame size when it changed; false when it cannot.
static bool FitHistory(FrameBlend* history, int32_t width, int32_t height) {
  // A frame of the same size keeps the stored frame and its validity. Any other size clears
  // validity, because the stored pixels no longer line up with the new frame.
  if (history->pixels && history->width == width && history->height == height) return true;
  int64_t needed = int64_t(width) * height;
  // The buffer only grows, so a smaller frame reuses the larger allocation.
  if (!history->pixels || history->capacity < needed) {
    // When realloc fails, the old buffer stays in place and the history keeps its previous size.
    uint32_t* grown = static_cast<uint32_t*>(std::realloc(history->pixels, size_t(needed) * 4));
    if (!grown) return false;
    history->pixels = grown;
    history->capacity = needed;
  }
  history->width = width;
  history->height = height;
  history->valid = 0;
  return true;
}

// Returns 1 when the frame was blended and 0 when it was only stored. A frame that follows an
// invalidation or a size change is always only stored.
int FrameBlendApply(FrameBlend* history, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes) {
  if (!ValidArguments(history, pixels, width, height, pitch_bytes)) return 0;
  if (!FitHistory(history, width, height)) return 0;
  int was_valid = history->valid;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = PixelRow(pixels, pitch_bytes, y);
    uint32_t* stored = history->pixels + size_t(y) * width;
    if (was_valid) {
      for (int32_t x = 0; x < width; ++x) {
        uint32_t fresh = row[x];
        row[x] = AveragePixels(fresh, stored[x]);
        // The unblended frame is what gets stored, so the next frame is averaged with the raw
        // previous frame rather than with blended output.
        stored[x] = fresh;
      }
    } else {
      std::memcpy(stored, row, size_t(width) * 4);
    }
  }
  history->valid = 1;
  return was_valid;
}

// Averages with the stored frame but never updates it, so mixing the same frame twice gives the
// same picture twice.
int FrameBlendMix(FrameBlend* history, uint32_t* pixels, int32_t width, int32_t height, int32_t pitch_bytes) {
  if (!ValidArguments(history, pixels, width, height, pitch_bytes)) return 0;
  if (history->width != width || history->height != height || !history->pixels) {
    FitHistory(history, width, height);
    // Validity is cleared here whatever FitHistory returned, so the next FrameBlendApply stores
    // before it blends.
    history->valid = 0;
    return 0;
  }
  if (!history->valid) return 0;
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = PixelRow(pixels, pitch_bytes, y);
    const uint32_t* stored = history->pixels + size_t(y) * width;
    for (int32_t x = 0; x < width; ++x) row[x] = AveragePixels(row[x], stored[x]);
  }
  return 1;
}
