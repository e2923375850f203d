// Comparison of a rendered frame with a demo ROM's reference screenshot (tests/support/png.h).
#pragma once

#include <cstdint>

#include "tests/support/png.h"

namespace ppu_test {

// Pixels that differ between a rendered frame (pitch in pixels, screen x 0 at column `margin`) and
// the reference; every reference pixel is compared.
int count_mismatches(const tw_test::Picture& reference, const uint32_t* frame, int pitch_pixels, int margin);

}  // namespace ppu_test
