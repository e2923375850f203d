// Small hand-built PPU scenes for the renderer tests: an output buffer, tiles, maps and sprites
// written straight into the memories.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/ppu/ppu.h"

namespace ppu_test {

// 0x00RRGGBB of a BGR 5:5:5 colour at full brightness.
uint32_t rgb(uint16_t bgr);
constexpr uint16_t bgr(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

struct Scene {
  explicit Scene(uint16_t margin = 0, uint32_t flags = kPpuFlagLineRenderer);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void reg(uint8_t r, uint8_t value) { ppu_write(ppu, r, value); }
  void colour(int index, uint16_t value) { ppu->cgram[index & 0xFF] = value; }
  // Every pixel of the tile has colour c (bpp 2, 4 or 8; base in VRAM words).
  void solid_tile(int bpp, int base, int tile, int c);
  // Pixel column j of every row has colour columns[j].
  void column_tile(int bpp, int base, int tile, const int columns[8]);
  // Tilemap entry of BG n at tile column col, row row (32x32 map at BGnSC's base).
  void map(int n, int col, int row, uint16_t entry);
  void fill_map(int n, uint16_t entry);
  void sprite(int s, int x, int y, int tile, uint8_t attr, bool large = false);
  void hide_all_sprites();

  void frame_start() { ppu_run_line(ppu, 0); }
  void line(int l) { ppu_run_line(ppu, l); }
  // Start-of-frame step, then the line.
  void render(int l) { frame_start(); line(l); }
  // Pixel at screen x (margins negative or >= 256) of display line l.
  uint32_t px(int l, int x) const { return pixels[(size_t)(l - 1) * (size_t)width + (size_t)(x + ppu->margin)]; }

  Ppu* ppu;
  int width;
  std::vector<uint32_t> pixels;
};

constexpr uint16_t kBackdrop = bgr(1, 2, 3);

// BGMODE, maps at $0400/$0800/$0C00/$1000, characters at $2000/$3000/$4000/$5000 (words) and the
// backdrop kBackdrop.
void standard_layout(Scene& s, uint8_t bgmode);

}  // namespace ppu_test
