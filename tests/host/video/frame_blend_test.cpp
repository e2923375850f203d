#include <gtest/gtest.h>

#include <vector>

#include "host/video/present.h"

namespace {

TEST(FrameBlend, ApplyAveragesPerByteAndKeepsTheNewFrame) {
  FrameBlend* history = FrameBlendCreate();
  ASSERT_NE(history, nullptr);
  std::vector<uint32_t> first = {0x00FF0000, 0xFFFFFFFF, 0x00000000, 0x12345678};
  std::vector<uint32_t> second = {0x000000FF, 0x01010101, 0x00000001, 0x12345678};
  std::vector<uint32_t> frame = first;
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 2, 2, 8), 0);  // no history yet: unchanged
  EXPECT_EQ(frame, first);
  frame = second;
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 2, 2, 8), 1);
  std::vector<uint32_t> expected = {0x007F007F, 0x80808080, 0x00000000, 0x12345678};
  EXPECT_EQ(frame, expected);
  // Showing the same guest frame again averages it with itself (history holds `second` now).
  frame = second;
  EXPECT_EQ(FrameBlendMix(history, frame.data(), 2, 2, 8), 1);
  EXPECT_EQ(frame, second);
  FrameBlendDestroy(history);
}

TEST(FrameBlend, PitchSizeChangeAndInvalidation) {
  FrameBlend* history = FrameBlendCreate();
  // A padded pitch: the pixel after each row is left alone.
  std::vector<uint32_t> frame = {0x00000000, 0xDEADBEEF, 0x00000000, 0xDEADBEEF};
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 1, 2, 8), 0);
  frame[0] = frame[2] = 0x00FEFEFE;
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 1, 2, 8), 1);
  EXPECT_EQ(frame[0], 0x007F7F7Fu);
  EXPECT_EQ(frame[1], 0xDEADBEEFu);
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 1, 2, 3), 0);  // pitch below the width
  EXPECT_EQ(FrameBlendApply(history, nullptr, 1, 2, 8), 0);
  EXPECT_EQ(FrameBlendApply(nullptr, frame.data(), 1, 2, 8), 0);
  EXPECT_EQ(FrameBlendMix(history, frame.data(), 2, 1, 8), 0);  // size change: reallocated, invalid
  EXPECT_EQ(FrameBlendMix(history, frame.data(), 2, 1, 8), 0);
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 2, 1, 8), 0);
  FrameBlendInvalidate(history);
  EXPECT_EQ(FrameBlendApply(history, frame.data(), 2, 1, 8), 0);
  FrameBlendDestroy(history);
}

}  // namespace
