#include "tests/machine/ppu/ppu_reference_image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace ppu_test {

bool load_reference_png(const std::string& path, ReferenceImage* out) {
  *out = ReferenceImage{};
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

int count_mismatches(const ReferenceImage& reference, const uint32_t* frame, int pitch_pixels, int margin) {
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
