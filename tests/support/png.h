// Reference pictures for the tests: a PNG decoded to the PPU's 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw_test {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major
};

// False (and an empty picture) when the file is missing or not a decodable PNG (or BMP).
bool load_png(const std::string& path, Picture* out);

}  // namespace tw_test
