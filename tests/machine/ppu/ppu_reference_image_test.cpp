/*
 * Checks that a demo screenshot decodes to 256 by 224 pixels, and that a failed load returns false
 * and leaves the picture empty.
 */
#include <gtest/gtest.h>

#include "tests/machine/ppu/ppu_reference_image.h"
#include "tests/support/test_support.h"

namespace {

TEST(PpuReferenceImage, DecodesADemoScreenshot) {
  TW_REQUIRE_TESTDATA("roms/ppu/HelloWorld/HelloWorld.png", path);
  tw_test::Picture image;
  ASSERT_TRUE(tw_test::load_png(path, &image));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 224);
  // Comparing the image with itself, with pitch equal to width and margin 0, must find no mismatch
  // at all.
  EXPECT_EQ(ppu_test::count_mismatches(image, image.pixels.data(), image.width, 0), 0);
}

TEST(PpuReferenceImage, MissingFileIsReported) {
  tw_test::Picture image;
  EXPECT_FALSE(tw_test::load_png("/nonexistent/none.png", &image));
  EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
