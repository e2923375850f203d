// Helpers the dump writers share: little-endian fields, BMP headers, word arrays as bytes.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t { kBmpHeaderSize = 54 };

void dumps_put_u16(uint8_t* out, uint32_t value);
void dumps_put_u32(uint8_t* out, uint32_t value);
// The 14-byte file header and the 40-byte information header: 32 bits top-down, or 24 bits
// bottom-up.
void dumps_bmp_header(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height, int bits);
// 16-bit words as bytes, each low byte first.
inline void dumps_words_le(const uint16_t* words, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = (uint8_t)words[i];
    out[2 * i + 1] = (uint8_t)(words[i] >> 8);
  }
}
