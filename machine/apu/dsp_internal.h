// Private to the S-DSP files.
#pragma once

#include <cstdint>

#include "machine/apu/dsp.h"

inline int32_t dsp_clamp16(int32_t value) { return value < -32768 ? -32768 : value > 32767 ? 32767 : value; }

// ARAM access with every address wrapping in 16 bits.
inline uint16_t dsp_read_word(const uint8_t* aram, uint32_t address) {
  return (uint16_t)(aram[address & 0xFFFF] | aram[(address + 1) & 0xFFFF] << 8);
}
inline void dsp_write_word(uint8_t* aram, uint32_t address, uint16_t value) {
  aram[address & 0xFFFF] = (uint8_t)value;
  aram[(address + 1) & 0xFFFF] = (uint8_t)(value >> 8);
}
