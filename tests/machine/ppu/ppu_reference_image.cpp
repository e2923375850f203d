/*
 * Counts the reference pixels that differ from a rendered frame. Each reference row is read
 * against the frame row at the given pitch, shifted right by the margin, and only the low 24 bits
 * of the frame pixel are compared.
 */
#include "tests/machine/ppu/ppu_reference_image.h"

namespace ppu_test {

int count_mismatches(const tw_test::Picture& reference, const uint32_t* frame, int pitch_pixels, int margin) {
  int mismatches = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      uint32_t rendered = frame[(size_t)y * (size_t)pitch_pixels + (size_t)(x + margin)] & 0xFFFFFF;
      if (rendered != reference.pixels[(size_t)y * (size_t)reference.width + (size_t)x]) ++mismatches;
    }
  }
  return mismatches;
}

}  // namespace ppu_test
