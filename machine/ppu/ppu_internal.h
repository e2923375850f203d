// Shared between the PPU's own files: hook access, buffer helpers and the line renderer's parts
// that the per-pixel renderer will reuse.
#pragma once

#include <cstdint>

#include "machine/ppu/ppu.h"

// Hook calls with their defaults applied.
void ppu_beam(uint16_t* h_master_cycles, uint16_t* v_line);
int32_t ppu_frame_counter(void);
uint8_t ppu_hdmaen_latch(void);
void ppu_note_vram_store(uint16_t word_address, uint16_t word);  // VRAM watch and world cache
void ppu_note_world_store(uint16_t word_address, uint16_t word);  // world cache only

// Buffer indices [begin, end) of the visible span: four-aligned, within 0..800.
void ppu_visible_fill_range(const Ppu* ppu, int* begin, int* end);

// Eight line-buffer codes, and eight tile-row colours to widen into them.
typedef uint16_t PpuCodeLanes __attribute__((vector_size(16)));
typedef uint8_t PpuColourLanes __attribute__((vector_size(8)));

inline void ppu_fill_codes(uint16_t* buffer, int begin, int end, uint16_t code) {
  const PpuCodeLanes eight = {code, code, code, code, code, code, code, code};
  int i = begin;
  for (; i + 8 <= end; i += 8) __builtin_memcpy(&buffer[i], &eight, 16);
  if (i + 4 <= end) __builtin_memcpy(&buffer[i], &eight, 8);
}

// The OAM port address restarts from OAMADDL/OAMADDH (on those writes and at the vblank reload).
inline void ppu_reload_oam_address(Ppu* ppu) {
  ppu->oam_address = ppu->regs.oamaddl;
  ppu->oam_high_table = (uint8_t)(ppu->regs.oamaddh & 1);
  ppu->oam_toggle = 0;
}

inline uint32_t* ppu_output_row(Ppu* ppu, int line) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ppu->pixels) + (ptrdiff_t)(line - 1) * ppu->pitch);
}

// The whole output row, margins included, black.
inline void ppu_clear_output_row(Ppu* ppu, int line) {
  __builtin_memset(ppu_output_row(ppu, line), 0, sizeof(uint32_t) * (size_t)(256 + 2 * ppu->margin));
}

// spread[b]: bit 7-c of b moved to bit 8c, so pixel c of a tile row is byte c after OR-ing the
// planes shifted by their plane number. The flipped table takes bit c instead.
struct PpuSpreadTables {
  uint64_t normal[256];
  uint64_t flipped[256];
  constexpr PpuSpreadTables() : normal(), flipped() {
    for (int b = 0; b < 256; ++b) {
      uint64_t n = 0, f = 0;
      for (int c = 0; c < 8; ++c) {
        n |= (uint64_t)((b >> (7 - c)) & 1) << (8 * c);
        f |= (uint64_t)((b >> c) & 1) << (8 * c);
      }
      normal[b] = n;
      flipped[b] = f;
    }
  }
};
inline constexpr PpuSpreadTables kPpuSpread;

// One 8-pixel row of a 2, 4 or 8 bits-per-pixel tile (BG or OBJ) at a VRAM word address: the
// colour of pixel c in byte c. Plane pair k sits 8k words after the first. Always inlined: the
// callers' constant depth folds the plane loop away.
[[gnu::always_inline]] inline uint64_t ppu_row_pixels(const uint16_t* vram, int address, int bpp, bool hflip) {
  const uint64_t* spread = hflip ? kPpuSpread.flipped : kPpuSpread.normal;
  auto pair = [&](int k) {
    const uint16_t w = vram[(address + 8 * k) & 0x7FFF];
    return (spread[w & 0xFF] | spread[w >> 8] << 1) << (2 * k);
  };
  uint64_t pixels = pair(0);
  if (bpp >= 4) pixels |= pair(1);
  if (bpp == 8) pixels |= pair(2) | pair(3);
  return pixels;
}

// Eight whole pixels of a tile row into a code buffer: where the colour (byte j of pixels) is not
// transparent and out[j] is below compare, out[j] becomes code + colour.
inline void ppu_put_tile_row(uint16_t* out, uint64_t pixels, uint16_t compare, uint16_t code) {
  PpuColourLanes bytes;
  __builtin_memcpy(&bytes, &pixels, 8);
  const PpuCodeLanes colour = __builtin_convertvector(bytes, PpuCodeLanes);
  PpuCodeLanes current;
  __builtin_memcpy(&current, out, 16);
  const PpuCodeLanes take = (PpuCodeLanes)(colour != 0) & (PpuCodeLanes)(current < compare);
  const PpuCodeLanes merged = ((colour + code) & take) | (current & ~take);
  __builtin_memcpy(out, &merged, 16);
}

// Window spans of one layer on one line (0-3 BG, 4 OBJ, 5 colour window).
struct PpuSpans {
  int16_t edges[6];
  uint8_t count;  // spans, 1-5
  uint8_t mask;   // bit k: span k inside the combined window
};

void ppu_window_spans(PpuSpans* spans, const Ppu* ppu, int layer, int line, int left_extent, int right_extent);
int ppu_layer_extent(const Ppu* ppu, int layer, int line, int extent);

// CGRAM through the brightness table (0x00RRGGBB), brought up to date with CGRAM and brightness.
const uint32_t* ppu_cgram_rgb(Ppu* ppu);

// Line renderer parts (the per-pixel renderer shares the buffers and the OBJ merge).
uint16_t* ppu_layer_buffer(Ppu* ppu, int line, int screen, int layer);
void ppu_clear_line_buffer(Ppu* ppu, uint16_t* buffer);
void ppu_merge_objs(Ppu* ppu, int line, int screen, bool copy);
void ppu_draw_screen(Ppu* ppu, int line, int screen);
