// Per-pixel renderer: hand-built scenes for its own rules (Mode 7, EXTBG, hi-res, direct colour,
// windows beside the margins, colour math, offset-per-tile in modes 2, 4 and 6), and differential
// checks against the line renderer on random states of modes 0, 1 and 4-7.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/ppu/ppu.h"
#include "tests/machine/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::kBackdrop;
using ppu_test::rgb;
using ppu_test::Scene;
using ppu_test::standard_layout;

void write_word_register(Scene& s, uint8_t reg, int value) {
  s.reg(reg, (uint8_t)(value & 0xFF));
  s.reg(reg, (uint8_t)((value >> 8) & 0xFF));
}

// Mode 7 plane: every map cell holds tile 1 (pixel value `tile1`), tile 0 has pixel value `tile0`.
// Identity matrix; the plane is scrolled so that screen x 0-63 lie left of it.
void mode7_scene(Scene& s, uint8_t tile0, uint8_t tile1) {
  for (int word = 0; word < 0x4000; ++word) {
    const uint8_t pixel = word < 64 ? tile0 : (word < 128 ? tile1 : 0);
    s.ppu->vram[word] = (uint16_t)(pixel << 8 | 1);
  }
  s.reg(0x05, 0x07);
  s.colour(0, kBackdrop);
  s.colour(tile0 & 0x7F, bgr(0, 31, 0));
  s.colour(tile1 & 0x7F, bgr(31, 0, 0));
  write_word_register(s, 0x1B, 0x0100);
  write_word_register(s, 0x1C, 0);
  write_word_register(s, 0x1D, 0);
  write_word_register(s, 0x1E, 0x0100);
  write_word_register(s, 0x1F, 0);
  write_word_register(s, 0x20, 0);
  write_word_register(s, 0x0D, 0x1FC0);  // H scroll -64
  write_word_register(s, 0x0E, 0);
  s.reg(0x2C, 0x01);
}

TEST(PpuPixelMode7, OutsideThePlaneRules) {
  struct Case {
    uint8_t m7sel;
    uint16_t left;  // colour at screen x 10 (outside the plane)
  } cases[] = {{0x00, bgr(31, 0, 0)}, {0x80, kBackdrop}, {0xC0, bgr(0, 31, 0)}};
  for (const Case& c : cases) {
    Scene s(0, 0);
    mode7_scene(s, 3, 5);
    s.reg(0x1A, c.m7sel);
    s.render(20);
    EXPECT_EQ(s.px(20, 10), rgb(c.left)) << "M7SEL " << (int)c.m7sel;
    EXPECT_EQ(s.px(20, 100), rgb(bgr(31, 0, 0))) << "M7SEL " << (int)c.m7sel;
  }
}

// Sprite tile 2 at VRAM $4000 (OBSEL name base 2), solid colour 3, OBJ palette 4 (CGRAM 195).
void mode7_sprite(Scene& s, int priority) {
  s.reg(0x01, 0x02);
  s.solid_tile(4, 0x4000, 2, 3);
  s.sprite(0, 0, 0, 2, (uint8_t)(priority << 4 | 4 << 1));
  s.colour(195, bgr(0, 0, 31));
}

TEST(PpuPixelMode7, ExtbgHighBg2SitsBetweenObjPriorities1And2) {
  struct Case {
    uint8_t bg2_pixel;
    int obj_priority;
    bool obj_in_front;
  } cases[] = {{0x85, 1, false}, {0x85, 2, true}, {0x05, 0, true}, {0x05, 1, true}};
  for (const Case& c : cases) {
    Scene s(0, 0);
    mode7_scene(s, 0, c.bg2_pixel);
    s.reg(0x33, 0x40);
    s.reg(0x2C, 0x12);
    mode7_sprite(s, c.obj_priority);
    s.render(2);
    EXPECT_EQ(s.px(2, 3), rgb(c.obj_in_front ? bgr(0, 0, 31) : bgr(31, 0, 0)))
        << "pixel " << (int)c.bg2_pixel << " obj priority " << c.obj_priority;
  }
}

TEST(PpuPixelMode1, Bg3PriorityBitPutsHighBg3AboveObjPriority3) {
  for (uint8_t bgmode : {0x01, 0x09}) {
    Scene s(0, 0);
    standard_layout(s, bgmode);
    s.solid_tile(2, 0x4000, 1, 1);
    s.fill_map(2, 0x2001);
    s.colour(1, bgr(31, 0, 0));
    s.solid_tile(4, 0, 2, 3);
    s.sprite(0, 0, 0, 2, 3 << 4 | 4 << 1);
    s.colour(195, bgr(0, 0, 31));
    s.reg(0x2C, 0x14);
    s.render(2);
    EXPECT_EQ(s.px(2, 3), rgb(bgmode & 8 ? bgr(31, 0, 0) : bgr(0, 0, 31))) << (int)bgmode;
  }
}

TEST(PpuPixelDirectColour, Mode3PixelFFInPalette7) {
  Scene s(0, 0);
  standard_layout(s, 0x03);
  s.solid_tile(8, 0x2000, 1, 0xFF);
  s.fill_map(0, 1 | 7 << 10);
  s.reg(0x2C, 0x01);
  s.reg(0x30, 0x01);
  s.render(5);
  EXPECT_EQ(s.px(5, 40), rgb(bgr(30, 30, 28)));
  s.reg(0x30, 0x00);
  s.colour(0xFF, bgr(3, 4, 5));
  s.render(5);
  EXPECT_EQ(s.px(5, 40), rgb(bgr(3, 4, 5)));
}

TEST(PpuPixelWindows, FullWidthWindowLeavesTheMarginsAlone) {
  Scene s(16, 0);
  standard_layout(s, 0x01);
  s.solid_tile(4, 0x2000, 1, 1);
  s.fill_map(0, 1);
  s.colour(1, bgr(31, 0, 0));
  s.reg(0x2C, 0x01);
  s.reg(0x2E, 0x01);
  s.reg(0x23, 0x02);
  s.reg(0x26, 0);
  s.reg(0x27, 255);
  s.render(3);
  EXPECT_EQ(s.px(3, -5), rgb(bgr(31, 0, 0)));
  EXPECT_EQ(s.px(3, 0), rgb(kBackdrop));
  EXPECT_EQ(s.px(3, 255), rgb(kBackdrop));
  EXPECT_EQ(s.px(3, 256), rgb(bgr(31, 0, 0)));
}

TEST(PpuPixelColourMath, HalfSubtractClampsAtZero) {
  struct Case {
    uint16_t main, fixed, expect;
  } cases[] = {{bgr(4, 4, 4), bgr(20, 20, 20), bgr(0, 0, 0)},
               {bgr(20, 10, 31), bgr(4, 4, 4), bgr(8, 3, 13)},
               {bgr(3, 31, 0), bgr(4, 4, 4), bgr(0, 13, 0)}};
  for (const Case& c : cases) {
    Scene s(0, 0);
    standard_layout(s, 0x01);
    s.solid_tile(4, 0x2000, 1, 1);
    s.fill_map(0, 1);
    s.colour(1, c.main);
    s.reg(0x2C, 0x01);
    s.reg(0x31, 0xC1);
    s.reg(0x32, (uint8_t)(0x20 | (c.fixed & 31)));
    s.reg(0x32, (uint8_t)(0x40 | ((c.fixed >> 5) & 31)));
    s.reg(0x32, (uint8_t)(0x80 | ((c.fixed >> 10) & 31)));
    s.render(3);
    EXPECT_EQ(s.px(3, 30), rgb(c.expect)) << c.main;
  }
}

TEST(PpuPixelHires, Mode5MainScreenShowsOddColumnsWithBlackMargins) {
  Scene s(16, kPpuFlagLineRenderer);
  standard_layout(s, 0x05);
  const int left[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int right[8] = {9, 10, 11, 12, 13, 14, 15, 1};
  s.column_tile(4, 0x2000, 1, left);
  s.column_tile(4, 0x2000, 2, right);
  s.fill_map(0, 1);
  for (int i = 1; i < 16; ++i) s.colour(i, bgr(i, 0, 31 - i));
  s.reg(0x2C, 0x01);
  s.render(7);
  // Screen x shows hi-res column 2x + 1: colour 2x + 2 of the two tiles, the last column colour 1.
  for (int x = 0; x < 8; ++x) {
    const int c = x < 7 ? 2 * x + 2 : 1;
    EXPECT_EQ(s.px(7, x), rgb(bgr(c, 0, 31 - c))) << x;
  }
  EXPECT_EQ(s.px(7, 8), s.px(7, 0));
  EXPECT_EQ(s.px(7, -1), 0u);
  EXPECT_EQ(s.px(7, -16), 0u);
  EXPECT_EQ(s.px(7, 256), 0u);
  EXPECT_EQ(s.px(7, 271), 0u);
}

// The line renderer draws mode 2 and 3 without mosaic, so such lines go to the per-pixel renderer
// even with the line renderer on.
TEST(PpuPixelMosaic, Mode3MosaicLinesUseThePerPixelRenderer) {
  for (uint8_t mosaic : {0x31, 0x30, 0x32}) {
    Scene s(0, kPpuFlagLineRenderer);
    standard_layout(s, 0x03);
    const int columns[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.column_tile(8, 0x2000, 1, columns);
    s.fill_map(0, 1);
    for (int i = 1; i <= 8; ++i) s.colour(i, bgr(i * 3, 0, 0));
    s.reg(0x2C, 0x01);
    s.reg(0x06, mosaic);
    s.render(1);
    const bool blocks = mosaic == 0x31;
    EXPECT_EQ(s.px(1, 6), rgb(bgr(blocks ? 15 : 21, 0, 0))) << (int)mosaic;
  }
}

// Offset-per-tile on line 10 with BG1 scrolled by H 3, V 8, so that without offsets screen x
// 0-255 shows BG1 tile row 2 and x 13-20, 21-28 and 29-36 are the screen columns whose offset
// entries come from BG3 map columns 1, 2 and 3 (mode 6: the same screen x in hi-res columns).
// BG1 is a plain tile everywhere except: a tile whose pixel columns differ at tile column 12,
// row 2 (where an H offset of 80 sends column 1); a "far" tile at column 3, row 9 (where a V
// offset of 64 sends line 10, replacing the V scroll); and the far tile at column 14, row 2,
// where entries that must not apply would send BG1.
struct OffsetPerTileCase {
  const char* what;
  uint8_t bgmode;
  struct Entry {
    int column, row;
    uint16_t value;
  } entries[5];
  struct Pixel {
    int x;
    int value;  // CGRAM index the pixel must show
  } pixels[8];
};

constexpr int kOptPlain = 17, kOptFar = 33;  // CGRAM indices of the plain and the far tile

void offset_per_tile_scene(Scene& s, const OffsetPerTileCase& c) {
  standard_layout(s, c.bgmode);
  const int bpp = (c.bgmode & 7) == 4 ? 8 : 4;
  // Tiles 2/3 plain, 4/5 columns, 6/7 far (the second of each pair is the right half of a
  // 16-wide mode 6 tile). 4 bpp tiles reach CGRAM 17 and 33 through their palette.
  const int palette_shift = bpp == 8 ? 8 : 4;
  auto solid = [&](int tile, int value) {
    s.solid_tile(bpp, 0x2000, tile, bpp == 8 ? value : value & 15);
    s.solid_tile(bpp, 0x2000, tile + 1, bpp == 8 ? value : value & 15);
    return (uint16_t)(tile | (value >> palette_shift) << 10);
  };
  const uint16_t plain = solid(2, kOptPlain), far = solid(6, kOptFar);
  const int left[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const int right[8] = {9, 10, 11, 12, 13, 14, 15, 9};
  s.column_tile(bpp, 0x2000, 4, left);
  s.column_tile(bpp, 0x2000, 5, right);
  s.fill_map(0, plain);
  s.map(0, 12, 2, 4);
  s.map(0, 3, 9, far);
  s.map(0, 14, 2, far);
  for (int i = 0; i < 64; ++i) s.colour(i, bgr(i & 31, 31 - (i & 31), i >> 1));
  for (const OffsetPerTileCase::Entry& e : c.entries) {
    if (e.value != 0) s.map(2, e.column, e.row, e.value);
  }
  write_word_register(s, 0x0D, 3);
  write_word_register(s, 0x0E, 8);
  s.reg(0x2C, 0x01);
}

TEST(PpuPixelOffsetPerTile, EntriesReplaceTheScrollOfTheirColumn) {
  // Entries every mode shares: BG3 column 31 (what a screen column before the first would read)
  // and an H entry for BG2 only in column 3 would both send BG1 to the far tile at column 14.
  constexpr OffsetPerTileCase::Entry kTrapFirst = {31, 0, 0x2070}, kTrapBg2 = {3, 0, 0x4050};
  const OffsetPerTileCase cases[] = {
      {"mode 2: H from row 0, V from row 1",
       0x02,
       {kTrapFirst, kTrapBg2, {1, 0, 0x2057}, {2, 1, 0x2040}},
       {{2, kOptPlain}, {12, kOptPlain}, {13, 1}, {16, 4}, {20, 8}, {24, kOptFar}, {30, kOptPlain}, {40, kOptPlain}}},
      {"mode 4: one entry from row 0, bit 15 makes it V",
       0x04,
       {kTrapFirst, kTrapBg2, {1, 0, 0x2057}, {1, 1, 0x2040}, {2, 0, 0xA040}},
       {{2, kOptPlain}, {12, kOptPlain}, {13, 1}, {16, 4}, {20, 8}, {24, kOptFar}, {30, kOptPlain}, {40, kOptPlain}}},
      // Hi-res: x shows column 2 (x + 3) + 1 of 16-wide tiles, so x 13-20 show the odd pixel
      // columns 1-15 of the column tile pair.
      {"mode 6: H and V in hi-res columns",
       0x06,
       {kTrapFirst, kTrapBg2, {1, 0, 0x2057}, {2, 1, 0x2040}},
       {{2, kOptPlain}, {12, kOptPlain}, {13, 2}, {16, 8}, {17, 10}, {20, 9}, {24, kOptFar}, {30, kOptPlain}}},
  };
  for (const OffsetPerTileCase& c : cases) {
    // Modes 4 and 6 are drawn by the per-pixel rules whichever renderer is asked for.
    for (uint32_t flags : {0u, (uint32_t)kPpuFlagLineRenderer}) {
      if ((c.bgmode & 7) == 2 && flags != 0) continue;  // the line renderer has its own mode 2 rules
      Scene s(0, flags);
      offset_per_tile_scene(s, c);
      s.render(10);
      for (const OffsetPerTileCase::Pixel& p : c.pixels) {
        const uint16_t colour = s.ppu->cgram[p.value];
        EXPECT_EQ(s.px(10, p.x), rgb(colour)) << c.what << ", flags " << flags << ", x " << p.x;
      }
    }
  }
}

// Random BGMODE (tile sizes, BG3 priority) of the given mode, OBSEL, maps, character bases and
// scrolls.
void random_bg_registers(Scene& s, std::mt19937& rng, uint8_t mode) {
  auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
  s.reg(0x05, (uint8_t)((byte() & 0xF8) | mode));
  s.reg(0x01, byte());
  for (uint8_t r = 0x07; r <= 0x0C; ++r) s.reg(r, byte());
  for (uint8_t r = 0x0D; r <= 0x14; ++r) {
    s.reg(r, byte());
    s.reg(r, byte());
  }
}

// Random Mode 0/1 states drawn by both renderers must agree row for row. What the two renderers
// are allowed to do differently stays out of the sample: no margins (windows and BG3 in the
// margins), modes 0 and 1 only (priority order of modes 2-3, offset-per-tile, direct colour),
// MOSAIC written after the frame start (the start-of-frame mosaic phase), no window on a layer
// with mosaic (the line renderer's first block starts at the window edge), and in Mode 0 the
// colour-math bit of BG4 equal to BG2's (the line renderer blends BG4 by BG2's bit).
TEST(PpuPixelDifferential, RandomMode0And1StatesMatchTheLineRenderer) {
  std::mt19937 rng(0x7157);
  auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
  int compared_rows = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Scene s(0, kPpuFlagLineRenderer);
    Ppu* ppu = s.ppu;
    for (uint16_t& w : ppu->vram) w = (uint16_t)rng();
    for (uint16_t& w : ppu->cgram) w = (uint16_t)(rng() & 0x7FFF);
    for (uint16_t& w : ppu->oam) w = (uint16_t)rng();
    for (uint8_t& b : ppu->oam_high) b = byte();
    const uint8_t mode = (uint8_t)(trial & 1);
    random_bg_registers(s, rng, mode);
    for (uint8_t r = 0x23; r <= 0x2B; ++r) s.reg(r, byte());
    const uint8_t mosaic = (trial % 3) == 0 ? byte() : 0;
    const uint8_t mosaic_layers = mosaic >= 0x10 ? (uint8_t)(mosaic & 15) : 0;
    s.reg(0x2C, byte());
    s.reg(0x2D, byte());
    s.reg(0x2E, (uint8_t)(byte() & ~mosaic_layers));
    s.reg(0x2F, (uint8_t)(byte() & ~mosaic_layers));
    s.reg(0x30, (uint8_t)(byte() & 0xFE));
    uint8_t cgadsub = byte();
    if (mode == 0) cgadsub = (uint8_t)((cgadsub & ~0x08) | ((cgadsub & 0x02) << 2));
    s.reg(0x31, cgadsub);
    s.reg(0x32, byte());
    s.reg(0x32, byte());
    s.reg(0x32, byte());
    s.reg(0x33, (uint8_t)(byte() & 0x03));
    s.reg(0x00, (uint8_t)(byte() & 0x0F));
    s.reg(0x06, mosaic);
    s.frame_start();
    s.reg(0x06, mosaic);
    for (int line = 1 + trial % 7; line <= 224; line += 37) {
      ppu->renderer_flags = kPpuFlagLineRenderer;
      s.line(line);
      const std::vector<uint32_t> expected(s.pixels.begin() + (line - 1) * 256, s.pixels.begin() + line * 256);
      ppu->renderer_flags = 0;
      s.line(line);
      const std::vector<uint32_t> got(s.pixels.begin() + (line - 1) * 256, s.pixels.begin() + line * 256);
      int first_difference = -1;
      for (int x = 0; x < 256 && first_difference < 0; ++x)
        if (expected[x] != got[x]) first_difference = x;
      ASSERT_EQ(first_difference, -1) << "trial " << trial << " line " << line << " BGMODE "
                                      << (int)ppu->regs.bgmode << " MOSAIC " << (int)mosaic;
      ++compared_rows;
    }
  }
  EXPECT_GT(compared_rows, 1000);
}

// Random windows, layers on the main and sub screens (layer windows in odd trials), colour math
// and brightness. Every fifth trial has no clipping, colour math or direct colour (the plain CGRAM
// path); direct colour only where asked.
void random_windows_and_colour_math(Scene& s, std::mt19937& rng, int trial, bool direct_colour) {
  auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
  for (uint8_t r = 0x23; r <= 0x2B; ++r) s.reg(r, byte());
  s.reg(0x2C, byte());
  s.reg(0x2D, byte());
  s.reg(0x2E, (trial % 2) ? byte() : 0);
  s.reg(0x2F, (trial % 2) ? byte() : 0);
  const uint8_t cgwsel = (trial % 5) == 0 ? (uint8_t)((byte() & 0x02) | 0x30) : byte();
  s.reg(0x30, direct_colour ? cgwsel : (uint8_t)(cgwsel & 0xFE));
  s.reg(0x31, byte());
  s.reg(0x32, byte());
  s.reg(0x32, byte());
  s.reg(0x32, byte());
  s.reg(0x00, (uint8_t)(byte() & 0x0F));
}

// Random Mode 7 registers: EXTBG, matrix, M7SEL's outside-plane and mirror bits, windows, colour
// math, direct colour, mosaic and sprites.
void random_mode7_registers(Scene& s, std::mt19937& rng, int trial, uint8_t) {
  auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
  s.reg(0x05, 7);
  s.reg(0x01, byte());
  // Small matrix values keep the plane on screen more often than not; every third trial is wild.
  for (uint8_t r = 0x1B; r <= 0x20; ++r) {
    const bool wild = trial % 3 == 0;
    s.reg(r, byte());
    s.reg(r, (uint8_t)(wild ? byte() : (byte() & 0x03) | ((rng() & 1) ? 0xFC : 0)));
  }
  s.reg(0x0D, byte());
  s.reg(0x0D, byte());
  s.reg(0x0E, byte());
  s.reg(0x0E, byte());
  s.reg(0x1A, (uint8_t)(byte() & 0xC3));
  s.reg(0x33, (uint8_t)(byte() & 0x4D));
  random_windows_and_colour_math(s, rng, trial, true);
  const uint8_t mosaic = (trial % 3) == 1 ? byte() : 0;
  s.reg(0x06, mosaic);
  s.frame_start();
}

// Random mode 4, 5 or 6 registers: tile sizes, maps, scrolls and offset-per-tile entries (BG3's
// map in the random VRAM), interlace in either field, windows, colour math and sprites. Some
// trials take what the line renderer leaves to the per-pixel one: mosaic, and direct colour.
void random_mode456_registers(Scene& s, std::mt19937& rng, int trial, uint8_t mode) {
  auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
  random_bg_registers(s, rng, mode);
  s.reg(0x33, (uint8_t)(byte() & 0x0D));
  random_windows_and_colour_math(s, rng, trial, (trial % 4) == 1);
  s.reg(0x06, (trial % 6) == 1 ? byte() : (uint8_t)(byte() & 0x0F));
  s.frame_start();
  if (trial & 2) s.frame_start();  // the other interlace field
}

// The line renderer draws Mode 7 and modes 4-6 by the per-pixel renderer's rules, so random states
// of those modes must give the same rows from both, margins included.
struct RandomModeStates {
  const char* what;
  uint8_t bgmode;
  uint32_t seed;
  void (*registers)(Scene& s, std::mt19937& rng, int trial, uint8_t mode);
};

TEST(PpuPixelDifferential, RandomStatesMatchThePerPixelRenderer) {
  const RandomModeStates cases[] = {
      {"Mode 7", 7, 0x7707, random_mode7_registers},
      {"Mode 4", 4, 0x4404, random_mode456_registers},
      {"Mode 5", 5, 0x5505, random_mode456_registers},
      {"Mode 6", 6, 0x6606, random_mode456_registers},
  };
  for (const RandomModeStates& c : cases) {
    std::mt19937 rng(c.seed);
    auto byte = [&]() { return (uint8_t)(rng() & 0xFF); };
    int compared_rows = 0;
    for (int trial = 0; trial < 300; ++trial) {
      const uint16_t margin = (trial % 4) == 3 ? 40 : 0;
      Scene s(margin, kPpuFlagLineRenderer);
      Ppu* ppu = s.ppu;
      for (uint16_t& w : ppu->vram) w = (uint16_t)rng();
      for (uint16_t& w : ppu->cgram) w = (uint16_t)(rng() & 0x7FFF);
      for (uint16_t& w : ppu->oam) w = (uint16_t)rng();
      for (uint8_t& b : ppu->oam_high) b = byte();
      c.registers(s, rng, trial, c.bgmode);
      for (int line = 1 + trial % 7; line <= 224; line += 29) {
        const auto row = s.pixels.begin() + (ptrdiff_t)(line - 1) * s.width;
        ppu->renderer_flags = 0;
        s.line(line);
        const std::vector<uint32_t> expected(row, row + s.width);
        ppu->renderer_flags = kPpuFlagLineRenderer;
        s.line(line);
        const std::vector<uint32_t> got(row, row + s.width);
        int first_difference = -1;
        for (int x = 0; x < s.width && first_difference < 0; ++x)
          if (expected[x] != got[x]) first_difference = x - margin;
        ASSERT_EQ(first_difference, -1) << c.what << " trial " << trial << " line " << line << " BGMODE "
                                        << (int)ppu->regs.bgmode << " M7SEL " << (int)ppu->regs.m7sel << " SETINI "
                                        << (int)ppu->regs.setini << " CGWSEL " << (int)ppu->regs.cgwsel;
        ++compared_rows;
      }
    }
    EXPECT_GT(compared_rows, 1500) << c.what;
  }
}

}  // namespace
