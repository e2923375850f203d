// Reference screenshots of the PPU demo ROMs, decoded to the PPU's 0x00RRGGBB pixels, for the
// end-to-end comparisons once the machine runs the demos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ppu_test {

struct ReferenceImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major
};

// False (and an empty image) when the file is missing or not a decodable image.
bool load_reference_png(const std::string& path, ReferenceImage* out);

// Pixels that differ between a rendered frame (pitch in pixels, screen x 0 at column `margin`) and
// the reference; every reference pixel is compared.
int count_mismatches(const ReferenceImage& reference, const uint32_t* frame, int pitch_pixels, int margin);

}  // namespace ppu_test
