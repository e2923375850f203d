#include "tests/support/png.h"

// stb_image comes from Debian's libstb, the one implementation in every test binary (the launcher
// links the same library; one published screenshot is a BMP under a .png name, which it reads too).
#include <stb/stb_image.h>

namespace tw_test {

bool load_png(const std::string& path, Picture* out) {
  *out = Picture{};
  int width = 0, height = 0, channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (data == nullptr) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize((size_t)width * (size_t)height);
  for (size_t i = 0; i < out->pixels.size(); ++i) {
    const unsigned char* p = data + i * 3;
    out->pixels[i] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  }
  stbi_image_free(data);
  return true;
}

}  // namespace tw_test
