// The drawing routines against pixels worked out by hand from the glyph bitmaps and the formulas.
#include "runtime/overlay/overlay_draw.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kBack = 0xFF000000u;
constexpr uint32_t kInk = 0xFFFFFFFFu;

// An image with guard words on both sides, so any write outside it shows.
struct Canvas {
  static constexpr int32_t kGuard = 256;
  static constexpr uint32_t kGuardValue = 0xDEADBEEFu;
  int32_t w, h;
  std::vector<uint32_t> words;
  Canvas(int32_t width, int32_t height, uint32_t fill = kBack)
      : w(width), h(height), words(size_t(width) * height + 2 * kGuard, kGuardValue) {
    for (int32_t i = 0; i < w * h; ++i) img()[i] = fill;
  }
  uint32_t* img() { return words.data() + kGuard; }
  uint32_t at(int32_t x, int32_t y) { return img()[y * w + x]; }
  bool guards_intact() const {
    for (int32_t i = 0; i < kGuard; ++i)
      if (words[i] != kGuardValue || words[words.size() - 1 - i] != kGuardValue) return false;
    return true;
  }
  int32_t count(uint32_t colour) {
    int32_t n = 0;
    for (int32_t i = 0; i < w * h; ++i) n += img()[i] == colour;
    return n;
  }
};

TEST(OverlayDraw, TextAtScaleOneFollowsTheGlyphBits) {
  Canvas c(12, 12);
  overlay_draw_text(c.img(), c.w, c.h, 1, 1, "H", kInk, 1);
  // "H" row 0 is $33: bits 0, 1, 4, 5 from the left; row 3 is $3F; row 7 is empty.
  for (int32_t x = 0; x < 8; ++x) {
    bool top = x == 0 || x == 1 || x == 4 || x == 5;
    EXPECT_EQ(c.at(1 + x, 1), top ? kInk : kBack) << x;
    EXPECT_EQ(c.at(1 + x, 4), x < 6 ? kInk : kBack) << x;
    EXPECT_EQ(c.at(1 + x, 8), kBack) << x;
  }
  EXPECT_EQ(c.count(kInk), 6 * 4 + 6);  // six rows of four pixels and the bar
}

TEST(OverlayDraw, TextAtScaleTwoDrawsBlocksAndAdvancesSixteen) {
  Canvas c(40, 16);
  overlay_draw_text(c.img(), c.w, c.h, 0, 0, "II", kInk, 2);
  // "I" row 0 is $1E: columns 1-4, so pixels 2-9 of rows 0 and 1; the second "I" 16 pixels on.
  for (int32_t x = 0; x < 32; ++x) {
    int32_t col = (x % 16) / 2;
    bool set = col >= 1 && col <= 4;
    EXPECT_EQ(c.at(x, 0), set ? kInk : kBack) << x;
    EXPECT_EQ(c.at(x, 1), set ? kInk : kBack) << x;
  }
  // Row 1 of "I" is $0C: columns 2-3, pixels 4-7 of rows 2 and 3.
  EXPECT_EQ(c.at(3, 2), kBack);
  EXPECT_EQ(c.at(4, 3), kInk);
  EXPECT_EQ(c.at(7, 3), kInk);
  EXPECT_EQ(c.at(8, 3), kBack);
}

// A glyph as eight strings of '#' and '.' read from the drawn pixels.
std::vector<std::string> shape(const char* text, bool osd) {
  Canvas c(16, 16);
  if (osd) osd_draw_text(c.img(), c.w, c.h, 0, 0, text, kInk);
  else overlay_draw_text(c.img(), c.w, c.h, 0, 0, text, kInk, 1);
  std::vector<std::string> rows;
  int32_t step = osd ? 2 : 1;
  for (int32_t y = 0; y < 8; ++y) {
    std::string row;
    for (int32_t x = 0; x < 8; ++x) row += c.at(x * step, y * step) == kInk ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(OverlayDraw, GlyphsHaveTheirShapes) {
  const std::vector<std::string> zero = {".#####..", "##...##.", "##..###.", "##.####.",
                                         "####.##.", "###..##.", ".#####..", "........"};
  const std::vector<std::string> letter_a = {"..##....", ".####...", "##..##..", "##..##..",
                                             "######..", "##..##..", "##..##..", "........"};
  const std::vector<std::string> question = {".####...", "##..##..", "....##..", "...##...",
                                             "..##....", "........", "..##....", "........"};
  const std::vector<std::string> slash = {".....##.", "....##..", "...##...", "..##....",
                                          ".##.....", "##......", "#.......", "........"};
  EXPECT_EQ(shape("0", false), zero);
  EXPECT_EQ(shape("A", false), letter_a);
  EXPECT_EQ(shape("a", false), letter_a);     // the panel font folds lower case
  EXPECT_EQ(shape("~", false), question);     // and has nothing above "Z"
  EXPECT_EQ(shape("\x01", true), question);   // the OSD font has nothing below space
  EXPECT_EQ(shape("/", true), slash);
  EXPECT_NE(shape("a", true), letter_a);      // the OSD font has its own lower case
}

TEST(OverlayDraw, OsdTextStopsAtSixtyFourCharactersAndStartsAtTwiceItsOrigin) {
  std::string text(70, '#');
  Canvas c(16 * 70, 20);
  osd_draw_text(c.img(), c.w, c.h, 1, 1, text.c_str(), kInk);
  // "#" row 0 is $36: columns 1, 2, 4, 5; origin (2, 2) in pixels.
  EXPECT_EQ(c.at(2 + 2, 2), kInk);
  EXPECT_EQ(c.at(2, 2), kBack);
  EXPECT_EQ(c.at(2 + 16 * 63 + 2, 2), kInk);  // character 64
  EXPECT_EQ(c.at(2 + 16 * 64 + 2, 2), kBack);  // character 65 is not drawn
}

TEST(OverlayDraw, BadgeIsARingWithTheLetterInside) {
  Canvas c(20, 20);
  const uint32_t colour = 0xFF6BE06Bu, inner = 0xFF171B25u;
  overlay_draw_badge(c.img(), c.w, c.h, 0, 0, 'A', colour);
  EXPECT_EQ(c.at(9, 0), colour);   // top of the radius-9 disc
  EXPECT_EQ(c.at(0, 9), colour);
  EXPECT_EQ(c.at(18, 9), colour);
  EXPECT_EQ(c.at(0, 0), kBack);    // outside the disc
  EXPECT_EQ(c.at(9, 1), inner);    // radius-8 disc
  EXPECT_EQ(c.at(5, 5), inner);    // "A" row 0 ($0C) leaves column 0 empty
  EXPECT_EQ(c.at(7, 5), colour);   // and sets columns 2 and 3
  EXPECT_EQ(c.at(8, 5), colour);
  EXPECT_EQ(c.at(10, 9), colour);  // row 4 ($3F): columns 0-5
  EXPECT_EQ(c.at(11, 9), inner);
}

TEST(OverlayDraw, DiscCoversDistanceSquaredUpToRadiusSquared) {
  Canvas c(11, 11);
  overlay_fill_disc(c.img(), c.w, c.h, 5, 5, 2, kInk);
  EXPECT_EQ(c.at(7, 5), kInk);
  EXPECT_EQ(c.at(6, 6), kInk);
  EXPECT_EQ(c.at(5, 3), kInk);
  EXPECT_EQ(c.at(7, 6), kBack);  // 4 + 1 > 4
  EXPECT_EQ(c.count(kInk), 13);
}

TEST(OverlayDraw, EveryRoutineClipsAtEveryEdge) {
  const int32_t positions[][2] = {{-5, -5}, {6, -5}, {-5, 6}, {6, 6}, {-100, 3}, {3, 100}};
  for (const auto& p : positions) {
    Canvas c(10, 10);
    overlay_fill_rect(c.img(), c.w, c.h, p[0], p[1], 9, 9, kInk);
    overlay_frame_rect(c.img(), c.w, c.h, p[0], p[1], 9, 9, kInk);
    overlay_fill_disc(c.img(), c.w, c.h, p[0], p[1], 7, kInk);
    overlay_draw_text(c.img(), c.w, c.h, p[0], p[1], "WW", kInk, 3);
    overlay_draw_badge(c.img(), c.w, c.h, p[0], p[1], 'B', kInk);
    osd_draw_text(c.img(), c.w, c.h, p[0] / 2, p[1] / 2, "WW", kInk);
    EXPECT_TRUE(c.guards_intact()) << p[0] << "," << p[1];
  }
  Canvas c(10, 10);
  overlay_fill_rect(c.img(), c.w, c.h, -5, -5, 9, 9, kInk);  // covers 0-3 on both axes
  EXPECT_EQ(c.count(kInk), 16);
  overlay_fill_rect(c.img(), c.w, c.h, 8, 8, 9, 9, kInk);  // covers 8-9
  EXPECT_EQ(c.count(kInk), 20);
  Canvas f(10, 10);
  overlay_frame_rect(f.img(), f.w, f.h, 2, 2, 4, 3, kInk);  // rows 2 and 4, columns 2 and 5
  EXPECT_EQ(f.count(kInk), 4 + 4 + 2);
  EXPECT_EQ(f.at(5, 3), kInk);
  EXPECT_EQ(f.at(3, 3), kBack);
}

TEST(OverlayDraw, AlphaBlitSkipsCopiesAndBlends) {
  const uint32_t dst_colour = 0xFF0000FFu;  // blue
  const uint32_t src[3] = {0x00FF0000u, 0x80FF0000u, 0xFFFF0000u};  // red at alpha 0, 128, 255
  Canvas c(3, 1, dst_colour);
  overlay_blit_scaled_alpha(reinterpret_cast<uint8_t*>(c.img()), 3 * 4, 3, 1, src, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(c.at(0, 0), dst_colour);
  // red (255 * 128 + 0 * 127) / 255 = 128; blue (0 * 128 + 255 * 127) / 255 = 127.
  EXPECT_EQ(c.at(1, 0), 0xFF80007Fu);
  EXPECT_EQ(c.at(2, 0), 0xFFFF0000u);
  EXPECT_TRUE(c.guards_intact());
}

TEST(OverlayDraw, ScaledBlitAndFitUseNearestPixelsAndStayInside) {
  const uint32_t src[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};  // 2 x 2
  Canvas c(8, 8);
  // 4 x 2 source into 8 x 8: width-limited (8 * 2 < 8 * 4), 8 x 4 centred at y 2.
  const uint32_t wide[8] = {0xFF000011u, 0xFF000012u, 0xFF000013u, 0xFF000014u,
                            0xFF000021u, 0xFF000022u, 0xFF000023u, 0xFF000024u};
  overlay_blit_fit(reinterpret_cast<uint8_t*>(c.img()), 8 * 4, 8, 8, wide, 4, 2);
  EXPECT_EQ(c.at(0, 1), kBack);
  EXPECT_EQ(c.at(0, 2), 0xFF000011u);
  EXPECT_EQ(c.at(7, 3), 0xFF000014u);
  EXPECT_EQ(c.at(2, 4), 0xFF000022u);
  EXPECT_EQ(c.at(7, 5), 0xFF000024u);
  EXPECT_EQ(c.at(7, 6), kBack);
  // Partly outside on every side.
  overlay_blit_scaled_alpha(reinterpret_cast<uint8_t*>(c.img()), 8 * 4, 8, 8, src, 2, 2, -3, -3, 14, 14);
  EXPECT_TRUE(c.guards_intact());
  EXPECT_EQ(c.at(0, 0), 0xFF000001u);  // output (3, 3) of 14 maps to source (0, 0)
  EXPECT_EQ(c.at(7, 7), 0xFF000004u);

  Canvas big(4, 4);
  overlay_scale_copy(reinterpret_cast<uint8_t*>(big.img()), 16, 4, 4, reinterpret_cast<const uint8_t*>(src), 8, 2, 2);
  EXPECT_EQ(big.at(1, 1), 0xFF000001u);
  EXPECT_EQ(big.at(2, 1), 0xFF000002u);
  EXPECT_EQ(big.at(1, 2), 0xFF000003u);
  EXPECT_EQ(big.at(3, 3), 0xFF000004u);
}

}  // namespace
