// What a dimmed pause shows, for the backend tests: the picture under a black veil and an
// on-screen layer (a white square standing in for a toast) over both.
#pragma once

#include <cstdint>
#include <vector>

#include "host/video/present.h"

namespace tw_test {

constexpr int kLayerX = 4, kLayerY = 4, kLayerSize = 8;

inline void WhiteSquareLayer(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t) {
  for (int32_t y = kLayerY; y < kLayerY + kLayerSize && y < height; ++y)
    for (int32_t x = kLayerX; x < kLayerX + kLayerSize && x < width; ++x) PixelRow(pixels, pitch_bytes, y)[x] = 0xFFFFFFFF;
}

inline void InstallWhiteSquareLayer() {
  PresentHooks hooks = {};
  hooks.blit_overlays = WhiteSquareLayer;
  SetPresentHooks(&hooks);
}

// The colour (0xRRGGBB) a blended black rectangle of `alpha` leaves of a pixel, and the layer's
// white over it.
inline uint32_t PausedPixel(const std::vector<uint32_t>& frame, int width, int x, int y, uint8_t alpha) {
  if (x >= kLayerX && x < kLayerX + kLayerSize && y >= kLayerY && y < kLayerY + kLayerSize) return 0xFFFFFF;
  const uint32_t p = frame[size_t(y) * width + x];
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double kept = double((p >> shift) & 0xFF) * (255 - alpha) / 255.0;
    out |= uint32_t(kept + 0.5) << shift;
  }
  return out;
}

// Pixels more than one step away from the paused picture, per channel.
inline int PausedPictureMismatches(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& frame, int width,
                                   int height, uint8_t alpha) {
  int mismatches = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t want = PausedPixel(frame, width, x, y, alpha), got = shown[size_t(y) * width + x];
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
        if (d < -1 || d > 1) {
          ++mismatches;
          break;
        }
      }
    }
  return mismatches;
}

}  // namespace tw_test
