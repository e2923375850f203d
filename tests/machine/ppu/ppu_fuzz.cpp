// Any register values, memories and widescreen geometry: the line renderer must stay inside its
// buffers and memories.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/ppu/ppu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Ppu* ppu = ppu_create();
  static std::vector<uint32_t> pixels((256 + 2 * 272) * 224);
  if (size < 5) return 0;
  ppu_reset(ppu);
  uint16_t margin = (uint16_t)((data[0] | data[1] << 8) % 300);
  uint32_t flags = 1u | ((data[2] & 1u) << 3);
  ppu_set_output(ppu, pixels.data(), (256 + 2 * 272) * 4, flags);
  ppu_set_widescreen_margin(ppu, margin);
  ppu_set_widescreen_extents(ppu, data[3] - 20, data[3] * 3 - 40, 0);
  // Memories from a repeating pattern of the input, then register writes by pairs.
  uint8_t* memories = reinterpret_cast<uint8_t*>(ppu->cgram);
  for (size_t i = 0; i < 66592; ++i) memories[i] = data[4 + (i * 7919) % (size - 4)];
  for (size_t i = 4; i + 1 < size; i += 2) ppu_write(ppu, (uint8_t)(data[i] & 0x3F), data[i + 1]);
  ppu_run_line(ppu, 0);
  for (int line = 1; line <= 224; line += 37) ppu_run_line(ppu, line);
  return 0;
}
