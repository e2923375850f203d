/*
 * Exercises the pure sizing arithmetic behind the window: the base size for an output width with
 * optional width and height callbacks, the largest whole scale that fits a usable area inside its
 * borders, stepping and clamping a scale, turning a setting into a scale, placing a window around
 * the pointer, and sorting points into resize bands. Nothing here needs SDL; the three small
 * functions are the callbacks WindowBaseSize accepts.
 */
#include "host/core/window_sizing.h"

#include <gtest/gtest.h>

namespace {

int32_t wide_width(int32_t output_width) { return output_width + 100; }
int32_t tall_height() { return 300; }
int32_t zero_width(int32_t) { return 0; }

TEST(WindowSizing, BaseSize) {
  // 256 gives (256 * 5 + 2) / 4 = 1282 / 4 = 320 in integer division, with height 240.
  WindowSize base = WindowBaseSize(256, nullptr, nullptr);
  EXPECT_EQ(base.width, 320);
  EXPECT_EQ(base.height, 240);
  EXPECT_EQ(WindowBaseSize(400, nullptr, nullptr).width, 500);  // (400 * 5 + 2) / 4
  // The width callback receives the output width: 256 + 100 = 356; the height callback's 300
  // replaces 240.
  base = WindowBaseSize(256, wide_width, tall_height);
  EXPECT_EQ(base.width, 356);
  EXPECT_EQ(base.height, 300);
  EXPECT_EQ(WindowBaseSize(256, zero_width, nullptr).width, 320);
}

TEST(WindowSizing, LargestScaleFitsTheUsableArea) {
  WindowSize base = {320, 240};
  // 1920 x 1040 usable with borders 31/1/1/1: min((80 + 1918) / 320, (60 + 1008) / 240) = min(6, 4).
  EXPECT_EQ(WindowLargestScale(base, {0, 0, 1920, 1040}, kWindowDefaultBorders), 4);
  // Borderless 7680 x 4320 fits 24 by width and 18 by height, so 10 shows the scale is capped.
  EXPECT_EQ(WindowLargestScale(base, {0, 0, 7680, 4320}, {0, 0, 0, 0}), 10);
  // An area smaller than the base gives 0; WindowStepScale turns that into 1.
  EXPECT_EQ(WindowLargestScale(base, {0, 0, 200, 150}, kWindowDefaultBorders), 0);
}

TEST(WindowSizing, ScaleSteps) {
  struct Case {
    int32_t scale, step, largest, result;
  } cases[] = {{2, 1, 10, 3}, {2, -1, 10, 1}, {1, -1, 10, 1}, {10, 1, 10, 10}, {4, 1, 4, 4},
               {6, 0, 4, 4},  {3, 1, 0, 1}};
  // A step clamps into 1..largest: {6, 0, 4} gives 4 even without a step, and {3, 1, 0} gives 1
  // when nothing fits.
  for (const Case& c : cases)
    EXPECT_EQ(WindowStepScale(c.scale, c.step, c.largest), c.result) << c.scale << " " << c.step << " " << c.largest;
}

TEST(WindowSizing, ScaleFromSetting) {
  struct Case {
    int32_t setting, scale;
  } cases[] = {{0, 2}, {-3, 2}, {1, 1}, {5, 5}, {10, 10}, {12, 10}};
  for (const Case& c : cases) EXPECT_EQ(WindowScaleFromSetting(c.setting), c.scale) << c.setting;
}

TEST(WindowSizing, PlacementCentresOnThePointerWithinTheUsableArea) {
  WindowRect usable = {0, 0, 1920, 1040};
  WindowBorders borders = kWindowDefaultBorders;
  WindowSize size = {960, 720};
  // Centred on the pointer: 960 - 960 / 2 = 480 and 520 - 720 / 2 = 160, both already inside.
  WindowPoint at = WindowPlaceOnPointer(960, 520, size, usable, borders);
  EXPECT_EQ(at.x, 480);
  EXPECT_EQ(at.y, 160);
  at = WindowPlaceOnPointer(5, 5, size, usable, borders);  // pushed in past the left and top borders
  EXPECT_EQ(at.x, 1);
  EXPECT_EQ(at.y, 31);
  // Pushed back so the right and bottom borders stay inside: x = 1920 - 960 - 1 - 1 = 958, y =
  // 1040 - 720 - 31 - 1 = 288.
  at = WindowPlaceOnPointer(1919, 1039, size, usable, borders);
  EXPECT_EQ(at.x, 1920 - 960 - 1 - 1);
  EXPECT_EQ(at.y, 1040 - 720 - 31 - 1);
  // The clamp uses the given area's origin, so the right limit is 1920 + 1920 - 960 - 2.
  at = WindowPlaceOnPointer(3800, 100, size, {1920, 0, 1920, 1040}, borders);  // a second display
  EXPECT_EQ(at.x, 1920 + 1920 - 960 - 2);
}

TEST(WindowSizing, HitTestBands) {
  const WindowSize w = {640, 480};
  struct Case {
    int32_t x, y;
    WindowHitResult hit;
  } cases[] = {
      {0, 0, kWindowHitResizeTopLeft},       {19, 19, kWindowHitResizeTopLeft},
      {20, 5, kWindowHitResizeTop},          {619, 5, kWindowHitResizeTop},
      {620, 5, kWindowHitResizeTopRight},    {639, 0, kWindowHitResizeTopRight},
      {5, 20, kWindowHitResizeLeft},         {19, 459, kWindowHitResizeLeft},
      {620, 100, kWindowHitResizeRight},     {619, 100, kWindowHitNormal},
      {320, 240, kWindowHitNormal},          {20, 459, kWindowHitNormal},
      {5, 460, kWindowHitResizeBottomLeft},  {300, 460, kWindowHitResizeBottom},
      {620, 479, kWindowHitResizeBottomRight},
  };
  // Bands are 20 pixels: x below 20 or from 620, and y below 20 or from 460 at 640 x 480, pick the
  // edge or corner.
  for (const Case& c : cases) {
    EXPECT_EQ(WindowHitTestAt(c.x, c.y, w, false, false), c.hit) << c.x << "," << c.y;
    // With only the last argument true every point is draggable; with the fourth true every point
    // is normal, whatever the fifth.
    EXPECT_EQ(WindowHitTestAt(c.x, c.y, w, false, true), kWindowHitDraggable) << c.x << "," << c.y;
    EXPECT_EQ(WindowHitTestAt(c.x, c.y, w, true, false), kWindowHitNormal) << c.x << "," << c.y;
    EXPECT_EQ(WindowHitTestAt(c.x, c.y, w, true, true), kWindowHitNormal) << c.x << "," << c.y;
  }
}

}  // namespace
