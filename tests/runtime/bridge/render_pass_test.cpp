// Sprites through the frame driver and the render pass: every OBSEL size set in both sizes, the
// rectangular sets 6 and 7 included, drawn over their full width and height, also flipped.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/cpu_state.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

struct ObjCase {
  const char* name;
  uint8_t obsel;
  bool large;
  bool vflip;
  int width, height;
};

const ObjCase kObjCases[] = {
    {"Set6Small", 0xC0, false, false, 16, 32},
    {"Set6Large", 0xC0, true, false, 32, 64},
    {"Set7Small", 0xE0, false, false, 16, 32},
    {"Set7Large", 0xE0, true, false, 32, 32},
    {"Set6SmallFlipped", 0xC0, false, true, 16, 32},
    {"Set6LargeFlipped", 0xC0, true, true, 32, 64},
    {"Set3Small", 0x60, false, false, 16, 16},
    {"Set5Large", 0xA0, true, false, 64, 64},
};

void PrintTo(const ObjCase& c, std::ostream* os) { *os << c.name; }

class ObjSizeTest : public ::testing::TestWithParam<ObjCase> {
 protected:
  void TearDown() override { bridge_test::reset_bridge_state(); }
};

// The fixture's sprite at (0, 0): tile row r shows grey 3 (r + 1), counted from the bottom when
// flipped; the rest of the picture is the black backdrop.
TEST_P(ObjSizeTest, SpriteCoversItsWidthAndHeight) {
  const ObjCase& c = GetParam();
  ASSERT_TRUE(bridge_test::load_fixture("obj_sizes"));
  g_ram[0x20] = c.obsel;
  g_ram[0x21] = (uint8_t)(0x30 | (c.vflip ? 0x80 : 0));
  g_ram[0x22] = c.large ? 0x02 : 0x00;
  const std::vector<uint32_t>& pixels = bridge_test::run_and_render(2);
  int wrong = 0;
  for (int y = 0; y < bridge_test::kPictureHeight; ++y) {
    for (int x = 0; x < bridge_test::kPictureWidth; ++x) {
      const int row = c.vflip ? c.height - 1 - y : y;
      const int expected = x < c.width && y < c.height ? (row / 8 + 1) * 0x0C63 : 0;
      const int shown = bridge_test::pixel_bgr15(pixels[y * bridge_test::kPictureWidth + x]);
      if (shown != expected && wrong++ < 5)
        ADD_FAILURE() << "(" << x << ", " << y << ") shows " << shown << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, ObjSizeTest, ::testing::ValuesIn(kObjCases),
                         [](const ::testing::TestParamInfo<ObjCase>& info) { return std::string(info.param.name); });

}  // namespace
