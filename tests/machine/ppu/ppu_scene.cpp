/*
 * Builds small PPU test scenes. A Scene owns a PPU that renders into the Scene's own pixel buffer
 * of 224 lines. Its helpers write tile graphics, tilemap entries and sprites straight into VRAM
 * and OAM, without going through the register ports. standard_layout then gives all four BG layers
 * one fixed arrangement of maps and characters.
 */
#include "tests/machine/ppu/ppu_scene.h"

namespace ppu_test {

uint32_t rgb(uint16_t c) {
  // Widens 5 bits to 8 by repeating the top bits: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 =
  // 132.
  auto level = [](int i) { return (uint32_t)((i << 3) | (i >> 2)); };
  return level(c & 31) << 16 | level((c >> 5) & 31) << 8 | level((c >> 10) & 31);
}

Scene::Scene(uint16_t margin, uint32_t flags) : ppu(ppu_create()), width(256 + 2 * margin) {
  // Each row is width pixels of 4 bytes, which matches the pitch passed below; the fill value lets
  // unwritten pixels stand apart from rendered black.
  pixels.assign((size_t)width * 224, 0xDEADBEEF);
  ppu_set_output(ppu, pixels.data(), width * 4, flags);
  ppu_set_widescreen_margin(ppu, margin);
  reg(0x00, 0x0F);
  hide_all_sprites();
}

Scene::~Scene() { ppu_destroy(ppu); }

void Scene::solid_tile(int bpp, int base, int tile, int c) {
  int columns[8];
  for (int& v : columns) v = c;
  column_tile(bpp, base, tile, columns);
}

void Scene::column_tile(int bpp, int base, int tile, const int columns[8]) {
  for (int row = 0; row < 8; ++row) {
    for (int plane = 0; plane < bpp; plane += 2) {
      uint16_t word = 0;
      for (int j = 0; j < 8; ++j) {
        if ((columns[j] >> plane) & 1) word |= (uint16_t)(0x80 >> j);
        if ((columns[j] >> (plane + 1)) & 1) word |= (uint16_t)(0x8000 >> j);
      }
      // Planes are stored in pairs, 8 words per pair and one word per row, with the even plane in
      // the low byte; for a 4bpp tile 3 at $2000, row 2, planes 2-3 land at $2000 + 48 + 2 + 8 =
      // $203A.
      ppu->vram[(base + tile * bpp * 4 + row + plane * 4) & 0x7FFF] = word;
    }
  }
}

void Scene::map(int n, int col, int row, uint16_t entry) {
  // Only the base bits count: a BGnSC of $04 puts the map at word $0400, and the size bits are
  // ignored, so only the first 32x32 screen is reachable.
  int base = (ppu->regs.bgsc[n] & 0xFC) << 8;
  ppu->vram[(base + row * 32 + col) & 0x7FFF] = entry;
}

void Scene::fill_map(int n, uint16_t entry) {
  for (int row = 0; row < 32; ++row)
    for (int col = 0; col < 32; ++col) map(n, col, row, entry);
}

void Scene::sprite(int s, int x, int y, int tile, uint8_t attr, bool large) {
  ppu->oam[s * 2] = (uint16_t)((x & 0xFF) | (y & 0xFF) << 8);
  ppu->oam[s * 2 + 1] = (uint16_t)(tile | attr << 8);
  int shift = (s & 3) * 2;
  uint8_t& high = ppu->oam_high[s >> 2];
  high = (uint8_t)((high & ~(3 << shift)) | (((x >> 8) & 1) | (large ? 2 : 0)) << shift);
}

void Scene::hide_all_sprites() {
  for (int s = 0; s < 128; ++s) sprite(s, 0, 0xE0, 0, 0);
}

void standard_layout(Scene& s, uint8_t bgmode) {
  s.reg(0x05, bgmode);
  for (int n = 0; n < 4; ++n) s.reg((uint8_t)(0x07 + n), (uint8_t)((n + 1) << 2));
  s.reg(0x0B, 0x32);
  s.reg(0x0C, 0x54);
  s.colour(0, kBackdrop);
}

}  // namespace ppu_test
