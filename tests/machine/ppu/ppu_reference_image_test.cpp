#include <gtest/gtest.h>

#include "tests/machine/ppu/ppu_reference_image.h"
#include "tests/support/test_support.h"

namespace {

TEST(PpuReferenceImage, DecodesADemoScreenshot) {
  TW_REQUIRE_TESTDATA("roms/ppu/HelloWorld/HelloWorld.png", path);
  ppu_test::ReferenceImage image;
  ASSERT_TRUE(ppu_test::load_reference_png(path, &image));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 224);
  EXPECT_EQ(ppu_test::count_mismatches(image, image.pixels.data(), image.width, 0), 0);
}

TEST(PpuReferenceImage, MissingFileIsReported) {
  ppu_test::ReferenceImage image;
  EXPECT_FALSE(ppu_test::load_reference_png("/nonexistent/none.png", &image));
  EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
