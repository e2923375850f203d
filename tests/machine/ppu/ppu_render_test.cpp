// Line renderer: hand-built scenes, pixels checked against the colours the codes must pick.
#include <gtest/gtest.h>

#include <vector>

#include "machine/ppu/ppu.h"
#include "tests/machine/ppu/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::kBackdrop;
using ppu_test::rgb;
using ppu_test::Scene;
using ppu_test::standard_layout;

// Word address of BG n's character data in these scenes: BG1 at 0x2000 and each further BG 0x1000
// words higher, so BG3 is at 0x4000.
int char_base(int n) { return 0x2000 + n * 0x1000; }

// Mode 1 standard layout with BG1 covered by tile 1, every pixel colour 1 (= `colour`), on the main screen.
void solid_bg1_scene(Scene& s, uint16_t colour) {
  // Tile 1 covers the whole BG1 map, so every BG1 pixel is CGRAM 1. TM bit 0, written through
  // register 0x2C, puts BG1 on the main screen.
  standard_layout(s, 0x01);
  s.solid_tile(4, char_base(0), 1, 1);
  s.fill_map(0, 1);
  s.colour(1, colour);
  s.reg(0x2C, 0x01);
}

// Sprite tile 2 at name base 0: solid colour 3, OBJ palette `palette` (CGRAM 128 + 16 p + 3).
void place_sprite(Scene& s, int index, int x, int y, int priority, int palette = 0, bool large = false) {
  // Tile 2 is always filled. A large sprite also needs tiles 3, 0x12 and 0x13, the other tiles a
  // 16x16 sprite from tile 2 draws, or parts of it stay clear.
  s.solid_tile(4, 0, 2, 3);
  if (large) {
    s.solid_tile(4, 0, 3, 3);
    s.solid_tile(4, 0, 0x12, 3);
    s.solid_tile(4, 0, 0x13, 3);
  }
  // Priority goes to bit 4 and palette to bit 1 of the attribute byte, so priority 2 with palette
  // 1 gives 0x22.
  s.sprite(index, x, y, 2, (uint8_t)(priority << 4 | palette << 1), large);
}

TEST(PpuRenderMode0, LayerOrderAndPaletteSections) {
  // Each case enables BGs through TM and expects the winner's CGRAM index. In mode 0 BG n draws
  // from its own section n * 0x20, so the index names the layer.
  struct Case {
    uint8_t tm;
    bool bg4_high;
    int expect_index;
  } cases[] = {
      {0x0F, false, 0x01},  // BG1 in front
      {0x0C, false, 0x41},  // BG3 beats BG4 at the same priority
      {0x08, false, 0x61},  // BG4 palette section
      {0x0A, true, 0x21},   // low BG2 still beats high BG4
      {0x09, true, 0x01},
  };
  for (const Case& c : cases) {
    Scene s;
    standard_layout(s, 0);
    for (int n = 0; n < 4; ++n) {
      s.solid_tile(2, char_base(n), 1, 1);
      // BG4's entries get 0x2000, its high-priority bit, only in the bg4_high cases.
      s.fill_map(n, (uint16_t)(1 | (n == 3 && c.bg4_high ? 0x2000 : 0)));
      // Red n * 7 + 3 gives each layer a distinct colour (3, 10, 17, 24), so a wrong winner shows
      // as a mismatch.
      s.colour(n * 0x20 + 1, bgr(n * 7 + 3, 1, 1));
    }
    s.reg(0x2C, c.tm);
    s.render(10);
    EXPECT_EQ(s.px(10, 77), rgb(s.ppu->cgram[c.expect_index])) << "tm " << (int)c.tm;
  }
}

TEST(PpuRenderMode0, ColourMathForBg2AlsoBlendsBg4) {
  // With BG3 (0x04) alone there is no math. With BG4 (0x08) the sum appears although register 0x31
  // sets only BG2's bit.
  for (uint8_t tm : {0x04, 0x08}) {
    Scene s;
    standard_layout(s, 0);
    for (int n = 2; n < 4; ++n) {
      s.solid_tile(2, char_base(n), 1, 1);
      s.fill_map(n, 1);
    }
    s.colour(0x41, bgr(4, 4, 4));
    s.colour(0x61, bgr(6, 6, 6));
    s.reg(0x2C, tm);
    s.reg(0x31, 0x02);
    // 0xE0 | 3 makes the fixed colour 3 in every component: BG4's (6, 6, 6) plus 3 gives the
    // expected (9, 9, 9).
    s.reg(0x32, 0xE0 | 3);
    s.render(5);
    uint32_t expect = tm == 0x08 ? rgb(bgr(9, 9, 9)) : rgb(bgr(4, 4, 4));
    EXPECT_EQ(s.px(5, 0), expect) << "tm " << (int)tm;
  }
}

TEST(PpuRenderMode1, Bg3PriorityAgainstSprites) {
  struct Case {
    uint8_t bgmode;
    int sprite_priority;
    bool sprite_visible;
  } cases[] = {{0x09, 3, false}, {0x01, 3, true}, {0x01, 1, true}, {0x01, 0, false}};
  for (const Case& c : cases) {
    Scene s;
    standard_layout(s, c.bgmode);
    s.solid_tile(2, char_base(2), 1, 2);
    // BG3 is filled with high-priority tile 1 (bit 0x2000) in colour 2, red.
    s.fill_map(2, 0x2001);
    s.colour(2, bgr(20, 0, 0));
    s.colour(131, bgr(0, 20, 0));
    place_sprite(s, 5, 100, 50, c.sprite_priority);
    // TM 0x14 shows only BG3 and sprites.
    s.reg(0x2C, 0x14);
    s.render(52);
    uint32_t expect = c.sprite_visible ? rgb(bgr(0, 20, 0)) : rgb(bgr(20, 0, 0));
    // x 103 lies inside the 8-pixel sprite placed at x 100; x 99, just left of it, must show BG3
    // in every case.
    EXPECT_EQ(s.px(52, 103), expect) << (int)c.bgmode << " priority " << c.sprite_priority;
    EXPECT_EQ(s.px(52, 99), rgb(bgr(20, 0, 0)));
  }
}

TEST(PpuRenderMode1, BigTileHorizontalFlipShowsRightHalfFirst) {
  for (bool flip : {false, true}) {
    Scene s;
    // Mode 0x11 uses 16x16 BG tiles. Entry 0x10 draws tile 0x10 on its left half and 0x11 on its
    // right, and flip bit 0x4000 swaps which colour x 2 and x 10 show.
    standard_layout(s, 0x11);
    s.solid_tile(4, char_base(0), 0x10, 1);
    s.solid_tile(4, char_base(0), 0x11, 2);
    s.fill_map(0, (uint16_t)(0x10 | (flip ? 0x4000 : 0)));
    s.colour(1, bgr(31, 0, 0));
    s.colour(2, bgr(0, 31, 0));
    s.reg(0x2C, 0x01);
    s.render(3);
    EXPECT_EQ(s.px(3, 2), rgb(s.ppu->cgram[flip ? 2 : 1]));
    EXPECT_EQ(s.px(3, 10), rgb(s.ppu->cgram[flip ? 1 : 2]));
  }
}

TEST(PpuRenderMode1, MosaicRepeatsFirstRowAndColumnOfEachBlock) {
  Scene s;
  standard_layout(s, 0x01);
  // Colour c has red c, so a pixel's red value names the tile row or column it came from.
  for (int c = 1; c <= 9; ++c) s.colour(c, bgr(c, 0, 0));
  // Tile 1: row r has colour r + 1. Tile 2: column j has colour j + 1.
  int columns[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  s.column_tile(4, char_base(0), 2, columns);
  // Tile 1 is built by hand with row r set to r + 1. Each word holds two bitplanes for all 8
  // pixels (low byte the even plane, high byte the odd one): planes 0-1 sit at the row's word and
  // planes 2-3 eight words later, with tile 1 starting 16 words after tile 0.
  for (int row = 0; row < 8; ++row) {
    int solid = row + 1;
    for (int plane = 0; plane < 4; plane += 2) {
      uint16_t word = (uint16_t)(((solid >> plane) & 1 ? 0x00FF : 0) | ((solid >> (plane + 1)) & 1 ? 0xFF00 : 0));
      s.ppu->vram[char_base(0) + 16 + row + plane * 4] = word;
    }
  }
  s.fill_map(0, 1);
  s.reg(0x2C, 0x01);
  s.reg(0x06, 0x31);
  // frame_start runs after the mosaic write, so the frame's table uses size 4; the lines are then
  // run one at a time.
  s.frame_start();
  for (int l = 4; l <= 8; ++l) s.line(l);
  for (int l = 4; l <= 7; ++l) EXPECT_EQ(s.px(l, 20), rgb(bgr(5, 0, 0))) << "line " << l;
  EXPECT_EQ(s.px(8, 20), rgb(bgr(1, 0, 0)));

  // The map switches to the column tile between lines. x 4-7 repeat column 4 (colour 5), while x 3
  // and x 8 fall in blocks starting at columns 0 and 8, both colour 1.
  s.fill_map(0, 2);
  s.line(9);
  for (int x = 4; x <= 7; ++x) EXPECT_EQ(s.px(9, x), rgb(bgr(5, 0, 0))) << "x " << x;
  EXPECT_EQ(s.px(9, 3), rgb(bgr(1, 0, 0)));
  EXPECT_EQ(s.px(9, 8), rgb(bgr(1, 0, 0)));
}

TEST(PpuRenderMode2, HighBg2CoversPriority2SpriteAndOffsetsMoveTiles) {
  Scene s;
  standard_layout(s, 0x02);
  s.solid_tile(4, char_base(1), 1, 1);
  s.map(1, 2, 6, 0x2001);  // BG2 high tile at x 16-23, line 49-56
  s.colour(1, bgr(9, 9, 0));
  s.colour(131, bgr(0, 20, 0));
  place_sprite(s, 0, 16, 50, 2);
  s.solid_tile(4, char_base(0), 1, 1);
  s.map(0, 5, 0, 0x0001);  // BG1 tile at x 40-47 of row 0
  // The BG3 map holds the offset-per-tile entries. This one (bit 0x2000 set) gives screen tile 1,
  // x 8-15, a BG1 H scroll of 32, so x 12 samples X 44 inside the BG1 tile at 40-47.
  s.map(2, 0, 31, (uint16_t)(0x2000 | 32));  // offset for screen tile 1: BG1 H scroll 32
  s.reg(0x2C, 0x13);
  s.render(1);
  s.line(52);
  EXPECT_EQ(s.px(52, 18), rgb(bgr(9, 9, 0)));
  EXPECT_EQ(s.px(1, 12), rgb(bgr(9, 9, 0)));
  EXPECT_EQ(s.px(1, 44), rgb(bgr(9, 9, 0)));
  // x 20 is screen tile 2, which keeps scroll 0 and meets an empty part of the BG1 map.
  EXPECT_EQ(s.px(1, 20), rgb(kBackdrop));
}

TEST(PpuRenderMode3, EightBitPixelsIndexCgramDirectly) {
  Scene s;
  standard_layout(s, 0x03);
  s.solid_tile(8, char_base(0), 1, 0x9A);
  // The map entry carries palette 7 in bits 10-12, yet pixel value 0x9A must pick CGRAM 0x9A
  // itself.
  s.fill_map(0, (uint16_t)(1 | 7 << 10));
  s.colour(0x9A, bgr(3, 17, 29));
  s.reg(0x2C, 0x01);
  s.render(100);
  EXPECT_EQ(s.px(100, 200), rgb(bgr(3, 17, 29)));
}

TEST(PpuRenderWindows, LayerWindowsAndLogic) {
  enum { kShown, kMasked };
  struct Case {
    uint8_t w12sel;
    uint8_t logic;
    int x;
    int expect;
  } cases[] = {
      {0x02, 0, 9, kShown},  {0x02, 0, 10, kMasked}, {0x02, 0, 20, kMasked}, {0x02, 0, 21, kShown},
      {0x03, 0, 15, kShown}, {0x03, 0, 5, kMasked},                                                    // inverted
      {0x0A, 0, 25, kMasked}, {0x0A, 1, 12, kShown}, {0x0A, 1, 17, kMasked},                          // OR, AND
      {0x0A, 2, 17, kShown},  {0x0A, 2, 12, kMasked}, {0x0A, 3, 17, kMasked}, {0x0A, 3, 40, kMasked},  // XOR, XNOR
      {0x08, 0, 12, kShown},  {0x08, 0, 30, kMasked},                                                  // window 2 only
  };
  for (const Case& c : cases) {
    Scene s;
    solid_bg1_scene(s, bgr(31, 31, 31));
    // Register 0x2E bit 0 lets the windows mask BG1 on the main screen; without it no case would
    // be masked.
    s.reg(0x2E, 0x01);
    s.reg(0x23, c.w12sel);
    s.reg(0x26, 10);
    s.reg(0x27, 20);
    s.reg(0x28, 15);
    s.reg(0x29, 30);
    s.reg(0x2A, c.logic);
    s.render(7);
    uint32_t expect = c.expect == kShown ? rgb(bgr(31, 31, 31)) : rgb(kBackdrop);
    EXPECT_EQ(s.px(7, c.x), expect) << "sel " << (int)c.w12sel << " logic " << (int)c.logic << " x " << c.x;
  }
}

TEST(PpuRenderWindows, FullWidthWindowReachesThroughMargins) {
  for (int right_edge : {255, 254}) {
    // Scene(16) adds 16-pixel margins, so px takes x from -16 to 271.
    Scene s(16);
    solid_bg1_scene(s, bgr(31, 0, 0));
    s.reg(0x2E, 0x01);
    s.reg(0x23, 0x02);
    s.reg(0x26, 0);
    // A window from 0 to 255 also covers both margins. Ending at 254, it leaves x 256 and up
    // uncovered, while left edge 0 still reaches x -16.
    s.reg(0x27, (uint8_t)right_edge);
    s.render(2);
    EXPECT_EQ(s.px(2, -16), rgb(kBackdrop));
    EXPECT_EQ(s.px(2, 128), rgb(kBackdrop));
    uint32_t right_margin = right_edge == 255 ? rgb(kBackdrop) : rgb(bgr(31, 0, 0));
    EXPECT_EQ(s.px(2, 260), right_margin) << right_edge;
    EXPECT_EQ(s.px(2, 271), right_margin) << right_edge;
  }
}

TEST(PpuRenderColourMath, Cases) {
  constexpr uint16_t kMain = bgr(20, 4, 8);
  constexpr uint16_t kSub = bgr(2, 2, 2);
  struct Case {
    const char* name;
    uint8_t cgwsel, cgadsub;
    uint16_t fixed;
    uint8_t ts;
    int x;
    uint32_t expect;
  } cases[] = {
      {"add fixed", 0x00, 0x01, bgr(5, 5, 5), 0, 50, rgb(bgr(25, 9, 13))},
      {"subtract fixed", 0x00, 0x81, bgr(5, 5, 5), 0, 50, rgb(bgr(15, 0, 3))},
      {"add fixed half", 0x00, 0x41, bgr(5, 5, 5), 0, 50, rgb(bgr(12, 4, 6))},
      {"add sub half", 0x02, 0x41, bgr(5, 5, 5), 0x02, 50, rgb(bgr(11, 3, 5))},
      {"subtract sub", 0x02, 0x81, bgr(5, 5, 5), 0x02, 50, rgb(bgr(18, 2, 6))},
      {"sub backdrop: fixed, no half", 0x02, 0x41, bgr(5, 5, 5), 0x00, 50, rgb(bgr(25, 9, 13))},
      {"sum clamps", 0x00, 0x01, bgr(31, 31, 31), 0, 50, rgb(bgr(31, 31, 31))},
      {"clip always, no math", 0xC0, 0x00, 0, 0, 50, 0},
      {"clip always, add fixed", 0xC0, 0x3F, bgr(5, 6, 7), 0, 50, rgb(bgr(5, 6, 7))},
      {"math inside window: inside", 0x10, 0x01, bgr(5, 5, 5), 0, 50, rgb(bgr(25, 9, 13))},
      {"math inside window: outside", 0x10, 0x01, bgr(5, 5, 5), 0, 150, rgb(kMain)},
      {"math never", 0x30, 0x01, bgr(5, 5, 5), 0, 50, rgb(kMain)},
      {"layer not enabled", 0x00, 0x02, bgr(5, 5, 5), 0, 50, rgb(kMain)},
  };
  for (const Case& c : cases) {
    Scene s;
    standard_layout(s, 0x01);
    for (int n = 0; n < 2; ++n) s.solid_tile(4, char_base(n), 1, 1);
    s.fill_map(0, 1);
    // BG2 uses palette 2, so its colour 1 is CGRAM 32 + 1 = 0x21, where kSub is stored.
    s.fill_map(1, (uint16_t)(1 | 2 << 10));
    s.colour(1, kMain);
    s.colour(0x21, kSub);
    s.reg(0x2C, 0x01);
    s.reg(0x2D, c.ts);
    s.reg(0x30, c.cgwsel);
    s.reg(0x31, c.cgadsub);
    // The fixed colour is set directly in the register block rather than through a port.
    s.ppu->regs.fixed_colour = c.fixed;
    s.reg(0x25, 0x20);  // colour window = window 1
    s.reg(0x26, 0);
    // The colour window is x 0-99: cgwsel 0x10 does math only inside it (x 50, not x 150), and
    // 0x30 never does.
    s.reg(0x27, 99);
    s.render(30);
    EXPECT_EQ(s.px(30, c.x), c.expect) << c.name;
  }
}

TEST(PpuRenderSprites, RangeLimitDropsThe33rdSprite) {
  for (bool unlimited : {false, true}) {
    // Thirty-two sprites at x 0 fill the line's range. Sprite 32 at x 100 is dropped unless
    // kPpuFlagNoSpriteLimits is set, and bit 0x40 of register 0x3E reports the drop.
    Scene s(0, kPpuFlagLineRenderer | (unlimited ? kPpuFlagNoSpriteLimits : 0u));
    standard_layout(s, 0x01);
    s.colour(131, bgr(0, 31, 0));
    for (int i = 0; i < 32; ++i) place_sprite(s, i, 0, 40, 2);
    place_sprite(s, 32, 100, 40, 2);
    s.reg(0x2C, 0x10);
    s.render(41);
    EXPECT_EQ(s.px(41, 102), unlimited ? rgb(bgr(0, 31, 0)) : rgb(kBackdrop));
    EXPECT_EQ(s.px(41, 3), rgb(bgr(0, 31, 0)));
    EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, unlimited ? 0x00 : 0x40);
  }
}

TEST(PpuRenderSprites, TimeLimitDropsSliversBeyond34) {
  for (bool unlimited : {false, true}) {
    // Eighteen 16x16 sprites need 36 eight-pixel slivers, two over 34. The test expects sprite 0's
    // at x 200 to be lost, with bit 0x80 of 0x3E set.
    Scene s(0, kPpuFlagLineRenderer | (unlimited ? kPpuFlagNoSpriteLimits : 0u));
    standard_layout(s, 0x01);
    s.colour(131, bgr(0, 31, 0));
    place_sprite(s, 0, 200, 40, 2, 0, true);
    for (int i = 1; i < 18; ++i) place_sprite(s, i, 0, 40, 2, 0, true);
    // -20 & 0x1FF is 492, a 9-bit X past the right edge.
    place_sprite(s, 20, -20 & 0x1FF, 40, 2);  // off screen: costs no sliver
    s.reg(0x2C, 0x10);
    s.render(41);
    EXPECT_EQ(s.px(41, 205), unlimited ? rgb(bgr(0, 31, 0)) : rgb(kBackdrop));
    EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0xC0, unlimited ? 0x00 : 0x80);
  }
}

TEST(PpuRenderSprites, FirstSpriteInScanOrderIsOnTop) {
  Scene s;
  standard_layout(s, 0x01);
  s.colour(131, bgr(0, 31, 0));
  s.colour(147, bgr(31, 0, 0));
  // Sprite 0 has priority 0 and palette 1 (CGRAM 147, red), and sprite 1 has priority 3. Where
  // they overlap at x 55, sprite 0 must still show, because between sprites scan order decides.
  place_sprite(s, 0, 50, 40, 0, 1);
  place_sprite(s, 1, 54, 40, 3, 0);
  s.reg(0x2C, 0x10);
  s.render(41);
  EXPECT_EQ(s.px(41, 55), rgb(bgr(31, 0, 0)));
  EXPECT_EQ(s.px(41, 60), rgb(bgr(0, 31, 0)));
}

TEST(PpuRenderSprites, PriorityRotationStartsTheScanAndWraps) {
  struct Case {
    uint8_t oamaddl, oamaddh;
    int top;  // which of sprites 0, 1 and 127 shows where all three overlap
  } cases[] = {{0x02, 0x00, 0}, {0x02, 0x80, 1}, {0xFE, 0x80, 2}, {0x00, 0x80, 0}};
  const uint16_t colours[3] = {bgr(31, 0, 0), bgr(0, 31, 0), bgr(0, 0, 31)};
  for (const Case& c : cases) {
    Scene s;
    standard_layout(s, 0x01);
    const int sprites[3] = {0, 1, 127};
    for (int k = 0; k < 3; ++k) {
      // Sprite k uses palette k + 1, so its colour is at CGRAM 128 + 16 (k + 1) + 3, which is 147
      // for k 0.
      s.colour(128 + 16 * (k + 1) + 3, colours[k]);
      place_sprite(s, sprites[k], 50, 40, 2, k + 1);
    }
    s.reg(0x2C, 0x10);
    s.reg(0x02, c.oamaddl);
    s.reg(0x03, c.oamaddh);
    s.render(41);
    EXPECT_EQ(s.px(41, 52), rgb(colours[c.top])) << (int)c.oamaddl << " " << (int)c.oamaddh;
  }
}

TEST(PpuRenderSprites, RangeLimitCountsFromTheRotationSprite) {
  Scene s;
  standard_layout(s, 0x01);
  s.colour(131, bgr(0, 31, 0));
  // 28 sprites from 100 up, then 0-4 after the wrap: sprite 4 is the 33rd in scan order.
  for (int i = 100; i < 128; ++i) place_sprite(s, i, 0, 40, 2);
  for (int i = 0; i < 5; ++i) place_sprite(s, i, 20 + 20 * i, 40, 2);
  s.reg(0x2C, 0x10);
  // Address 200 with rotation starts the scan at sprite 100.
  s.reg(0x02, 200);
  s.reg(0x03, 0x80);
  s.render(41);
  EXPECT_EQ(s.px(41, 82), rgb(bgr(0, 31, 0)));  // sprite 3
  EXPECT_EQ(s.px(41, 102), rgb(kBackdrop));     // sprite 4, dropped
  EXPECT_EQ(ppu_read(s.ppu, 0x3E) & 0x40, 0x40);
}

// OAM and CGRAM written straight into the memories between lines (as DMA, state loads and
// tests do) show on the next line, as do size and brightness changes through the registers.
TEST(PpuRenderSprites, OamAndSizeChangesBetweenLinesShowOnTheNextLine) {
  Scene s;
  standard_layout(s, 0x01);
  const uint32_t green = rgb(bgr(0, 31, 0));
  s.colour(131, bgr(0, 31, 0));
  s.reg(0x2C, 0x10);
  // place_sprite fills all four tiles; the next call then makes the sprite small, at priority 2
  // (0x20).
  place_sprite(s, 0, 50, 40, 2, 0, true);
  s.sprite(0, 50, 40, 2, 0x20, false);
  s.render(41);
  EXPECT_EQ(s.px(41, 52), green);
  s.sprite(0, 50, 60, 2, 0x20, false);  // moved down
  s.line(41);
  EXPECT_EQ(s.px(41, 52), rgb(kBackdrop));
  s.line(61);
  EXPECT_EQ(s.px(61, 52), green);
  s.line(71);  // row 10: below a small 8x8 sprite
  EXPECT_EQ(s.px(71, 52), rgb(kBackdrop));
  s.sprite(0, 50, 60, 2, 0x20, true);  // large (16x16) through the high table
  s.line(71);
  EXPECT_EQ(s.px(71, 52), green);
  s.sprite(0, 50, 60, 2, 0x20, false);
  s.reg(0x01, 0x60);  // OBSEL: small sprites 16x16
  s.line(71);
  EXPECT_EQ(s.px(71, 52), green);
}

TEST(PpuRenderColours, CgramAndBrightnessChangesBetweenLinesShowOnTheNextLine) {
  Scene s;
  solid_bg1_scene(s, bgr(31, 0, 0));
  s.render(10);
  EXPECT_EQ(s.px(10, 5), rgb(bgr(31, 0, 0)));
  s.colour(1, bgr(0, 0, 31));
  s.line(11);
  EXPECT_EQ(s.px(11, 5), rgb(bgr(0, 0, 31)));
  // INIDISP 0x07 drops brightness to 7 of 15, so full red 255 becomes 7 * 255 / 15 = 119.
  s.reg(0x00, 0x07);
  s.line(12);
  // Blue sits in the low byte and green in the next, as these expected values show.
  EXPECT_EQ(s.px(12, 5), (uint32_t)(7 * 255 / 15));
  s.colour(1, bgr(0, 31, 0));
  s.line(13);
  EXPECT_EQ(s.px(13, 5), (uint32_t)(7 * 255 / 15) << 8);
}

TEST(PpuRenderMargins, ForcedBlankClearsTheWholeRow) {
  Scene s(32);
  // 0x8F forces blank. Every pixel, margins included (x -32 to 287), must be 0, not the backdrop.
  s.reg(0x00, 0x8F);
  s.render(9);
  for (int x = -32; x < 288; ++x) ASSERT_EQ(s.px(9, x), 0u) << x;
}

TEST(PpuRenderMargins, Bg3StaysOutOfTheMarginsAndBg1DoesNot) {
  for (uint8_t tm : {0x01, 0x04}) {
    Scene s(16);
    standard_layout(s, 0x01);
    s.solid_tile(4, char_base(0), 1, 1);
    s.solid_tile(2, char_base(2), 1, 1);
    s.fill_map(0, 1);
    s.fill_map(2, 1);
    s.colour(1, bgr(31, 31, 0));
    s.reg(0x2C, tm);
    s.render(4);
    // BG1 fills the margins; BG3 leaves the backdrop there. On screen at x 0, both show the tile.
    uint32_t margin = tm == 0x01 ? rgb(bgr(31, 31, 0)) : rgb(kBackdrop);
    EXPECT_EQ(s.px(4, -3), margin);
    EXPECT_EQ(s.px(4, 270), margin);
    EXPECT_EQ(s.px(4, 0), rgb(bgr(31, 31, 0)));
  }
}

TEST(PpuRenderMargins, NarrowExtentsBlankTheRestOfTheMargin) {
  Scene s(32);
  standard_layout(s, 0x01);
  // Extents of 8 on the left and 16 on the right inside a 32-pixel margin: x -8 to 271 show the
  // backdrop and pixels further out are 0.
  ppu_set_widescreen_extents(s.ppu, 8, 16, 0);
  s.render(4);
  EXPECT_EQ(s.px(4, -9), 0u);
  EXPECT_EQ(s.px(4, -8), rgb(kBackdrop));
  EXPECT_EQ(s.px(4, 271), rgb(kBackdrop));
  EXPECT_EQ(s.px(4, 272), 0u);
}

// Scrolling left into a full margin: screen x down to -272 must wrap through the map, and the
// mosaic table is indexed with clamped columns on both sides.
TEST(PpuRenderMargins, LeftScrollWrapsAndMosaicClampsColumns) {
  struct Case {
    uint8_t bgmode, mosaic;
    int x;
    bool expect_tile;
  } cases[] = {
      {0x01, 0x00, -272, true}, {0x01, 0x00, -268, true}, {0x01, 0x00, -267, false},
      {0x01, 0x31, -272, true}, {0x01, 0x31, 3, true},    {0x01, 0x31, 4, false},
      {0x11, 0x31, -272, true}, {0x11, 0x31, 15, true},   {0x11, 0x31, 16, false},
  };
  for (const Case& c : cases) {
    Scene s(272);
    standard_layout(s, c.bgmode);
    bool big = c.bgmode & 0x10;
    s.solid_tile(4, char_base(0), 1, 1);
    s.solid_tile(4, char_base(0), 2, 1);
    s.solid_tile(4, char_base(0), 0x11, 1);
    s.solid_tile(4, char_base(0), 0x12, 1);
    // 8x8: map column 30 covers X 240-247, seen at x = -275..-268 with H scroll 3.
    // 16x16 with mosaic: every margin column is clamped to screen column 0 (X 3, map column 0).
    s.map(0, big ? 0 : 30, 0, 1);
    s.reg(0x2C, 0x01);
    // The two writes to 0x0D set BG1's H scroll to 3.
    s.reg(0x0D, 3);
    s.reg(0x0D, 0);
    s.reg(0x06, c.mosaic);
    s.colour(1, bgr(31, 0, 31));
    s.render(1);
    uint32_t expect = c.expect_tile ? rgb(bgr(31, 0, 31)) : rgb(kBackdrop);
    EXPECT_EQ(s.px(1, c.x), expect) << "mode " << (int)c.bgmode << " mosaic " << (int)c.mosaic << " x " << c.x;
  }
}

// A mosaic size written after the frame's table was built must not send a block backwards into a
// masked window span.
TEST(PpuRenderMargins, MosaicBlocksNeverRunBackwards) {
  Scene s;
  standard_layout(s, 0x01);
  // Colour c has red 3c, so red 24 marks column 7 and red 6 marks column 1.
  for (int c = 1; c <= 8; ++c) s.colour(c, bgr(c * 3, 0, 0));
  int columns[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  s.column_tile(4, char_base(0), 1, columns);
  s.fill_map(0, 1);
  s.reg(0x2C, 0x01);
  s.reg(0x2E, 0x01);
  s.reg(0x23, 0x02);
  s.reg(0x26, 10);
  s.reg(0x27, 14);
  s.reg(0x06, 0xF1);  // size 16 for the frame's table
  s.frame_start();
  // Window 1 masks BG1 at x 10-14, and the mosaic size drops from 16 to 2 after the frame's table
  // is built. The test expects x 15 and 16 to share column 7 (red 24), while x 17 shows its own
  // column 1 (red 6).
  s.reg(0x06, 0x11);  // size 2 from here on
  s.line(3);
  EXPECT_EQ(s.px(3, 12), rgb(kBackdrop));
  EXPECT_EQ(s.px(3, 15), rgb(bgr(24, 0, 0)));
  EXPECT_EQ(s.px(3, 16), rgb(bgr(24, 0, 0)));
  EXPECT_EQ(s.px(3, 17), rgb(bgr(6, 0, 0)));
}

TEST(PpuRenderLayers, LayerMaskHidesLayers) {
  Scene s;
  solid_bg1_scene(s, bgr(31, 0, 0));
  // g_layer_mask is global. Clearing bit 0 hides BG1, and it is set back to 0xFF before the check
  // so later tests render every layer.
  g_layer_mask = 0xFE;
  s.render(4);
  g_layer_mask = 0xFF;
  EXPECT_EQ(s.px(4, 10), rgb(kBackdrop));
}

// Collects the screen x of each tile lookup the hooks receive.
struct WorldCache {
  std::vector<int> looked_up_x;
};

// Tiles reaching into a margin ask the world cache; the entry it returns is drawn.
TEST(PpuRenderWorldCache, MarginTilesComeFromTheCache) {
  WorldCache cache;
  PpuMachineHooks hooks{};
  hooks.ctx = &cache;
  hooks.world_layer_active = [](void*, int layer) { return layer == 0; };
  hooks.world_lookup_tile = [](void* ctx, int, int32_t screen_x, int32_t, uint16_t, uint16_t, uint16_t entry) {
    static_cast<WorldCache*>(ctx)->looked_up_x.push_back(screen_x);
    // Left-margin tiles get entry 2 (tile 2, colour 2, green), and every other tile keeps the
    // map's entry.
    return screen_x < 0 ? (uint16_t)2 : entry;
  };
  // The hooks are global, so they are removed right after rendering.
  ppu_set_machine_hooks(&hooks);
  Scene s(8);
  solid_bg1_scene(s, bgr(31, 0, 0));
  s.solid_tile(4, char_base(0), 2, 2);
  s.colour(2, bgr(0, 31, 0));
  s.render(1);
  ppu_set_machine_hooks(nullptr);
  // One lookup per tile column reaching into a margin: the 8-pixel margins give x -8 on the left
  // and x 256 on the right.
  std::vector<int> expect = {-8, 256};
  EXPECT_EQ(cache.looked_up_x, expect);
  EXPECT_EQ(s.px(1, -1), rgb(bgr(0, 31, 0)));
  EXPECT_EQ(s.px(1, 0), rgb(bgr(31, 0, 0)));
  EXPECT_EQ(s.px(1, 260), rgb(bgr(31, 0, 0)));
}

// 16x16 tiles beyond the screen take the entry and the in-tile position from the world: column
// (x + camera X) & 15, row (screen line + camera Y) & 15.
TEST(PpuRenderWorldCache, BigTilesInTheMarginUseTheWorldPosition) {
  PpuMachineHooks hooks{};
  hooks.world_layer_active = [](void*, int layer) { return layer == 0; };
  hooks.world_lookup_tile = [](void*, int, int32_t screen_x, int32_t, uint16_t, uint16_t, uint16_t entry) {
    return screen_x < 0 ? (uint16_t)2 : entry;
  };
  hooks.world_camera = [](void*, int, int32_t* x, int32_t* y, int32_t* vscroll) {
    *x = 5;
    *y = 3;
    *vscroll = 0;
  };
  ppu_set_machine_hooks(&hooks);
  Scene s(8);
  standard_layout(s, 0x11);
  s.solid_tile(4, char_base(0), 1, 1);
  s.fill_map(0, 1);
  s.colour(1, bgr(31, 0, 0));
  const int columns[8] = {2, 3, 4, 5, 6, 7, 8, 9};
  s.column_tile(4, char_base(0), 2, columns);
  s.solid_tile(4, char_base(0), 3, 10);
  for (int c = 2; c <= 10; ++c) s.colour(c, bgr(0, c * 3, 0));
  s.reg(0x2C, 0x01);
  s.render(1);
  ppu_set_machine_hooks(nullptr);
  EXPECT_EQ(s.px(1, -1), rgb(bgr(0, 6 * 3, 0)));  // world column 4 of tile 2
  EXPECT_EQ(s.px(1, -5), rgb(bgr(0, 2 * 3, 0)));  // world column 0
  // -1 & 15 is 15, which is in tile 3, solid colour 10 (green 30).
  EXPECT_EQ(s.px(1, -6), rgb(bgr(0, 30, 0)));     // world column -1: the scrolled column 15 (tile 3)
  EXPECT_EQ(s.px(1, 0), rgb(bgr(31, 0, 0)));
}

}  // namespace
