// The rewind filmstrip over a real ring on the state fixture: where the snapshots sit, the frames
// around them, the track, the labels, and the border's clipping.
#include "runtime/overlay/rewind_overlay.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/overlay/overlay_draw.h"
#include "runtime/state/rewind.h"
#include "tests/runtime/state/state_fixture.h"

namespace {

constexpr uint32_t kBackground = 0xE0101014u, kWhite = 0xFFFFFFFFu, kGrey = 0xFF404048u;
constexpr uint32_t kNoPicture = 0xFF202028u, kTrackLit = 0xFFE0E0E0u, kTrackDim = 0xFF303030u;

class RewindOverlay : public state_test::StateFixtureTest {
 protected:
  void SetUp() override {
    state_test::StateFixtureTest::SetUp();
    for (const char* name : {"KORVANE_REWIND", "KORVANE_REWIND_DEPTH"}) unsetenv(name);
    setenv("KORVANE_REWIND_INTERVAL", "6", 1);
    snes_rewind_free();
    snes_rewind_init();
  }
  void TearDown() override {
    unsetenv("KORVANE_REWIND_INTERVAL");
    snes_rewind_free();
    state_test::StateFixtureTest::TearDown();
  }
  // Guest frames up to the next capture; the frames' picture is one colour (none: no thumbnail).
  static void capture(uint32_t colour) {
    for (int i = 0; i < snes_rewind_ring()->interval; ++i) {
      state_test::run_frames(1);
      std::vector<uint32_t> picture(256 * 224, colour);
      if (colour) snes_rewind_capture_thumb(picture.data(), 256, 224);
      snes_rewind_capture();
    }
  }
  const uint32_t* draw() {
    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(snes_rewind_overlay(&pixels, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 176);
    return pixels;
  }
};

uint32_t at(const uint32_t* img, int x, int y) { return img[y * 512 + x]; }

// Whether the text drawn at (x, y) over the background is exactly there.
bool ShowsText(const uint32_t* img, int x, int y, const char* text, uint32_t colour) {
  std::vector<uint32_t> want(512 * 176, kBackground);
  overlay_draw_text(want.data(), 512, 176, x, y, text, colour, 2);
  const int width = 16 * int(std::strlen(text));
  for (int r = y; r < y + 16; ++r)
    for (int c = x - 2; c < x + width + 2; ++c)
      if (at(img, c, r) != want[r * 512 + c]) return false;
  return true;
}

TEST_F(RewindOverlay, ThreeSnapshotsSitAtTheRightEndAndTheChosenOneIsFramedInWhite) {
  uint32_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(snes_rewind_overlay(&pixels, &w, &h));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_EQ(w, 0);

  capture(0);  // the oldest has no thumbnail
  capture(0x00336699u);
  capture(0x00CC8844u);
  ASSERT_EQ(snes_rewind_ring()->count, 3);
  ASSERT_TRUE(snes_rewind_open());
  const uint32_t* img = draw();

  // Positions 0-2 are empty; 3 (x 246) the oldest, 4 (x 324), 5 (x 402) the newest.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(at(img, 12 + 78 * j + 36, 73), kBackground) << j;
    EXPECT_EQ(at(img, 12 + 78 * j - 1, 41), kBackground) << j;
  }
  EXPECT_EQ(at(img, 246 + 36, 73), kNoPicture);
  EXPECT_EQ(at(img, 324 + 36, 73), 0xFF336699u);
  EXPECT_EQ(at(img, 402 + 36, 73), 0xFFCC8844u);
  // The newest (cursor 0): white, two pixels thick around its 72 x 63 picture.
  for (auto [x, y] : {std::pair{401, 41}, {402, 42}, {474, 105}, {473, 104}, {401, 105}})
    EXPECT_EQ(at(img, x, y), kWhite) << x << "," << y;
  EXPECT_EQ(at(img, 403, 43), 0xFFCC8844u);
  EXPECT_EQ(at(img, 400, 40), kBackground);
  EXPECT_EQ(at(img, 475, 106), kBackground);
  // The others: one grey pixel.
  EXPECT_EQ(at(img, 323, 41), kGrey);
  EXPECT_EQ(at(img, 324, 42), 0xFF336699u);
  EXPECT_EQ(at(img, 245, 105), kGrey);
  // The track is lit all the way at the newest snapshot.
  EXPECT_EQ(at(img, 12, 30), kTrackLit);
  EXPECT_EQ(at(img, 499, 33), kTrackLit);
  EXPECT_EQ(at(img, 500, 30), kBackground);
  EXPECT_TRUE(ShowsText(img, 12, 10, "REWIND", 0xFFFFD24Du));
  EXPECT_TRUE(ShowsText(img, 420, 10, "-0.0S", 0xFFE2E5EBu));
  EXPECT_EQ(at(img, 0, 132), 0xFF171B25u);
  EXPECT_EQ(at(img, 511, 175), 0xFF171B25u);

  // One step older: the frame moves to position 4, the track halves, the label follows.
  snes_rewind_step(-1);
  img = draw();
  EXPECT_EQ(at(img, 323, 41), kWhite);
  EXPECT_EQ(at(img, 324, 42), kWhite);
  EXPECT_EQ(at(img, 401, 41), kGrey);
  EXPECT_EQ(at(img, 402, 42), 0xFFCC8844u);
  EXPECT_EQ(at(img, 255, 31), kTrackLit);  // 488 - 1 * 488 / 2 = 244 columns
  EXPECT_EQ(at(img, 256, 31), kTrackDim);
  EXPECT_TRUE(ShowsText(img, 420, 10, "-0.1S", 0xFFE2E5EBu));
  // The oldest keeps two lit columns.
  snes_rewind_step(-1);
  img = draw();
  EXPECT_EQ(at(img, 245, 41), kWhite);
  EXPECT_EQ(at(img, 13, 32), kTrackLit);
  EXPECT_EQ(at(img, 14, 32), kTrackDim);
  EXPECT_TRUE(ShowsText(img, 420, 10, "-0.2S", 0xFFE2E5EBu));

  snes_rewind_cancel();
  EXPECT_FALSE(snes_rewind_overlay(&pixels, &w, &h));
}

TEST(RewindTimeLabel, TenthsOfASecondBack) {
  struct Case {
    int32_t interval, cursor;
    const char* text;
  } cases[] = {{6, 7, "-0.7S"}, {6, 10, "-1.0S"}, {6, 0, "-0.0S"},
               {1, 59, "-1.0S"},  // 0.983 s rounds up into the next whole second
               {60, 3, "-3.0S"}, {6, 25, "-2.5S"}, {60, 239, "-239.0S"}};
  for (const Case& c : cases) {
    char text[24];
    rewind_time_label(c.interval, c.cursor, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.interval << " x " << c.cursor;
  }
}

TEST_F(RewindOverlay, BorderIsClippedAtEveryEdge) {
  capture(0x00010203u);
  capture(0x00010203u);
  ASSERT_TRUE(snes_rewind_open());
  uint32_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(snes_rewind_overlay(&pixels, &w, &h));
  const uint32_t mark = 0xFF00FF00u;
  snes_rewind_draw_border(508, 172, 10, 10, mark, 2);
  EXPECT_EQ(at(pixels, 508, 172), mark);
  EXPECT_EQ(at(pixels, 511, 173), mark);
  EXPECT_EQ(at(pixels, 509, 175), mark);
  EXPECT_NE(at(pixels, 510, 174), mark);
  snes_rewind_draw_border(-3, -3, 6, 6, mark, 1);
  EXPECT_EQ(at(pixels, 2, 0), mark);
  EXPECT_EQ(at(pixels, 0, 2), mark);
  EXPECT_NE(at(pixels, 1, 1), mark);
  EXPECT_EQ(at(pixels, 3, 0), kBackground);
  snes_rewind_cancel();
}

}  // namespace
