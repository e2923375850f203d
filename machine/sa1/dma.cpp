// The SA-1's normal DMA and its two character conversions (bitmap to planar tiles in I-RAM).
#include "machine/sa1/sa1.h"

namespace {

// Depth codes 0, 1, 2 give 8, 4, 2 bits per pixel; higher codes count as 2.
inline uint32_t bits_per_pixel(const Sa1* s) { return 8u >> (s->regs.depth_code > 2 ? 2 : s->regs.depth_code); }

// Writes the bpp planar bytes of one row of 8 pixels: plane k at base + plane_offset(k).
template <class PlaneOffset>
void store_planar_row(Sa1* s, const uint8_t* pixels, uint32_t bpp, PlaneOffset plane_offset) {
  // Plane k gathers bit k of each pixel, pixel 0 at bit 7; addresses wrap within the 2 KB I-RAM.
  for (uint32_t k = 0; k < bpp; k++) {
    uint8_t planar = 0;
    for (int i = 0; i < 8; i++) planar |= (uint8_t)(((pixels[i] >> k) & 1) << (7 - i));
    s->iram[plane_offset(k) & 0x7FF] = planar;
  }
}

}  // namespace

void sa1_run_dma(Sa1* s) {
  Sa1Registers& r = s->regs;
  // A count of 0 moves 65536 bytes; addresses wrap at 24 bits and device 3 reads open bus.
  uint32_t count = r.dma_count ? r.dma_count : 65536u;
  uint32_t source = r.dma_source & 0xFFFFFF, destination = r.dma_destination & 0xFFFFFF;
  const uint8_t device = r.dma_source_device & 3;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t byte;
    switch (device) {
      case 0: {
        int64_t offset = sa1_mmc_offset(s, (uint8_t)(source >> 16), (uint16_t)source);
        byte = offset < 0 ? s->open_bus : s->rom[offset];
        break;
      }
      case 1: byte = sa1_bwram_read(s, source); break;
      case 2: byte = s->iram[source & 0x7FF]; break;
      default: byte = s->open_bus; break;
    }
    if (r.dma_dest_bwram) sa1_bwram_write(s, destination, byte);
    else s->iram[destination & 0x7FF] = byte;
    source = (source + 1) & 0xFFFFFF;
    destination = (destination + 1) & 0xFFFFFF;
    // ROM to I-RAM costs one extra cycle per byte, every other pairing two.
    s->extra_cycles += (device == 0 && !r.dma_dest_bwram) ? 1 : 2;
  }
  // The whole transfer runs at once; afterwards the count is 0 and the DMA IRQ flag is set.
  r.dma_count = 0;
  r.dma_irq_flag = 1;
}

uint8_t sa1_conversion1_read(Sa1* s, uint32_t address) {
  const Sa1Registers& r = s->regs;
  const uint32_t bpp = bits_per_pixel(s);
  const uint32_t character_size = 8 * bpp;
  const uint32_t destination = r.dma_destination;
  const uint32_t relative = s->bwram_size ? (address - r.dma_source) % s->bwram_size : 0;
  const uint32_t within = relative % character_size;
  // Only a read at a character's first byte converts it, the whole 8x8 block from the BW-RAM
  // bitmap into I-RAM at the destination; other reads return bytes already converted. Without
  // BW-RAM nothing converts.
  if (within == 0 && s->bwram_size) {
    const uint32_t width_code = r.vram_width_code > 5 ? 5 : r.vram_width_code;
    const uint32_t per_row = 1u << width_code;
    const uint32_t line_bytes = per_row * bpp;
    const uint32_t index = relative / character_size;
    // At 4 bpp and width code 1 there are two characters per row and 8-byte lines, so character 3
    // starts 64 bytes down and 4 across.
    const uint32_t top_left = r.dma_source + (index / per_row) * (8 * line_bytes) + (index % per_row) * bpp;
    for (uint32_t row = 0; row < 8; row++) {
      const uint32_t row_address = top_left + row * line_bytes;
      uint8_t pixels[8];
      for (uint32_t i = 0; i < 8; i++) {
        uint8_t byte = sa1_bwram_read(s, row_address + i * bpp / 8);
        // Below 8 bpp several pixels share a byte, lowest bits first: at 4 bpp pixels 0 and 1 are
        // byte 0's low and high nibble.
        pixels[i] = bpp == 8 ? byte : (uint8_t)((byte >> (i * bpp % 8)) & ((1u << bpp) - 1));
      }
      // Planes pair up in 16-byte groups, with rows two bytes apart.
      store_planar_row(s, pixels, bpp, [&](uint32_t k) { return destination + (k / 2) * 16 + row * 2 + (k & 1); });
    }
  }
  return s->iram[(destination + within) & 0x7FF];
}

void sa1_conversion2_row(Sa1* s, int half) {
  const uint32_t bpp = bits_per_pixel(s);
  const uint32_t depth = s->regs.depth_code > 2 ? 2 : s->regs.depth_code;
  // Aligned down to two characters' bytes (128, 64, 32 for 8, 4, 2 bpp); rows 8-15 go to the
  // second character, 8 * bpp bytes on.
  const uint32_t base = s->regs.dma_destination & ~((128u >> depth) - 1);
  const uint32_t row = s->conversion2_row & 15;
  store_planar_row(s, &s->regs.bitmap_file[half ? 8 : 0], bpp,
                   [&](uint32_t k) { return base + (row & 7) * 2 + (row & 8) * bpp + (k & 6) * 8 + (k & 1); });
  s->conversion2_row = (uint8_t)((row + 1) & 15);
}
