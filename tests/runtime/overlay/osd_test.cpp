// Toasts, the frame-rate label and the volume image on the test clock.
#include "runtime/overlay/osd.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/runtime/overlay/overlay_test_clock.h"

namespace {

using overlay_test::g_counter;
using overlay_test::g_ms;

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_test::install_test_clock(1000);
    osd_reset();
  }
  void TearDown() override {
    osd_reset();
    overlay_set_clock(nullptr);
  }
  static bool info(int32_t* w, int32_t* h, uint32_t** pixels = nullptr) {
    uint32_t* p = nullptr;
    bool shown = osd_toast_image(&p, w, h);
    if (pixels) *pixels = p;
    return shown;
  }
};

TEST_F(OsdTest, ToastWithoutDurationLastsTwoSeconds) {
  int32_t w = 0, h = 0;
  EXPECT_FALSE(info(&w, &h));
  osd_toast("", 0);
  osd_toast(nullptr, 0);
  EXPECT_FALSE(info(&w, &h));
  osd_toast("Slot 1 saved", 0);
  osd_toast_presented();
  g_ms = 2999;
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(w, 16 * 12 + 8);
  EXPECT_EQ(h, 24);
  EXPECT_FALSE(osd_toast_changed());
  g_ms = 3000;
  EXPECT_FALSE(info(&w, &h));
  EXPECT_STREQ(osd_toast_text(), "");
  EXPECT_TRUE(osd_toast_changed());  // the host must clear the area it drew
  osd_toast("short", 250);
  g_ms = 3249;
  EXPECT_TRUE(info(&w, &h));
  g_ms = 3250;
  EXPECT_FALSE(info(&w, &h));
}

// A toast keeps 63 characters, on one line without a width from the host.
TEST_F(OsdTest, LongToastIsCutToSixtyThreeCharacters) {
  std::string text(200, 'x');
  osd_toast(text.c_str(), 0);
  EXPECT_EQ(std::string(osd_toast_text()), std::string(63, 'x'));
  int32_t w = 0, h = 0;
  uint32_t* pixels = nullptr;
  ASSERT_TRUE(info(&w, &h, &pixels));
  EXPECT_EQ(w, 16 * 63 + 8);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(pixels[0], 0xFF202020u);
  // "x" row 2 is $63: column 0 set, so pixel (4, 8) of the first character is white.
  EXPECT_EQ(pixels[8 * w + 4], 0xFFFFFFFFu);
}

// A toast wider than the host can show wraps at a space (or mid-word when a word is longer than
// a line); the hidden label leaves the toast alone on the first line.
TEST_F(OsdTest, ToastWrapsToTheWidthTheHostShows) {
  int32_t w = 0, h = 0;
  osd_set_info_layout(16 * 31 + 8, true);  // 31 characters a line
  osd_toast("This game has no in-game launcher", 0);
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(w, 16 * 24 + 8);  // "This game has no in-game"
  EXPECT_EQ(h, 42);
  osd_toast(std::string(40, 'x').c_str(), 0);
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(w, 16 * 31 + 8);
  EXPECT_EQ(h, 42);
  osd_set_fps_visible(true);
  osd_set_info_layout(0, true);
  osd_toast("Hello", 0);
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(h, 42);
  osd_set_info_layout(0, false);
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(h, 24);
  EXPECT_EQ(w, 16 * 5 + 8);
}

TEST_F(OsdTest, FpsAfterTenFramesAtSixtyHertz) {
  osd_set_fps_visible(true);
  for (int i = 0; i < 10; ++i) {
    g_counter += 10000;  // 600,000 / 60
    osd_fps_tick();
  }
  EXPECT_STREQ(osd_fps_label(), "60 FPS");  // nine samples: mean * 64 / 9
  osd_set_turbo(true);
  EXPECT_STREQ(osd_fps_label(), "60 FPS  TURBO");
  osd_toast("Hello", 0);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(info(&w, &h));
  EXPECT_EQ(h, 42);
  EXPECT_EQ(w, 16 * 13 + 8);
  osd_set_fps_visible(false);
  EXPECT_STREQ(osd_fps_label(), "TURBO");
  osd_toast_presented();
  osd_set_turbo(false);
  EXPECT_STREQ(osd_fps_label(), "");
  EXPECT_TRUE(osd_toast_changed());
  // Turning it on again starts a fresh mean: 30 Hz now.
  osd_set_fps_visible(true);
  EXPECT_STREQ(osd_fps_label(), "0 FPS");
  for (int i = 0; i < 70; ++i) {
    g_counter += 20000;
    osd_fps_tick();
  }
  EXPECT_STREQ(osd_fps_label(), "30 FPS");
}

TEST_F(OsdTest, VolumeImage) {
  uint32_t* pixels = nullptr;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(osd_volume_image(&pixels, &w, &h));
  osd_set_volume(50);
  ASSERT_TRUE(osd_volume_image(&pixels, &w, &h));
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 160);
  auto at = [&](int32_t x, int32_t y) { return pixels[y * 60 + x]; };
  for (int32_t y = 68; y <= 131; ++y) EXPECT_EQ(at(22, y), 0xFFFFFFFFu) << y;
  EXPECT_EQ(at(37, 100), 0xFFFFFFFFu);
  EXPECT_EQ(at(22, 67), 0xFF505050u);
  EXPECT_EQ(at(22, 4), 0xFF505050u);
  EXPECT_EQ(at(22, 3), 0xC0202020u);
  EXPECT_EQ(at(38, 4), 0xC0202020u);
  EXPECT_EQ(at(20, 36), 0xFFC0C0C0u);
  EXPECT_EQ(at(39, 101), 0xFFC0C0C0u);
  EXPECT_EQ(at(20, 38), 0xC0202020u);
  g_ms = 2499;
  EXPECT_TRUE(osd_volume_image(&pixels, &w, &h));
  g_ms = 2500;
  EXPECT_FALSE(osd_volume_image(&pixels, &w, &h));

  // 150 shows the same image as 100: the whole track and "100%".
  osd_set_volume(100);
  ASSERT_TRUE(osd_volume_image(&pixels, &w, &h));
  std::vector<uint32_t> hundred(pixels, pixels + 60 * 160);
  EXPECT_EQ(hundred[4 * 60 + 22], 0xFFFFFFFFu);
  osd_set_volume(0);
  ASSERT_TRUE(osd_volume_image(&pixels, &w, &h));
  EXPECT_EQ(pixels[131 * 60 + 22], 0xFF505050u);
  osd_set_volume(150);
  ASSERT_TRUE(osd_volume_image(&pixels, &w, &h));
  EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 60 * 160), hundred);
  // The label's row band (pixel rows 138-153) holds white text.
  int32_t text_pixels = 0;
  for (int32_t y = 138; y < 154; ++y)
    for (int32_t x = 0; x < 60; ++x) text_pixels += pixels[y * 60 + x] == 0xFFFFFFFFu;
  EXPECT_GT(text_pixels, 40);
}

}  // namespace
