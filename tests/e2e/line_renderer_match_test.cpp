// The line renderer draws modes 4-7 by the per-pixel renderer's rules: our busy scene cartridges
// (scrolling, offset-per-tile, hi-res, interlace, sprites, windows and colour math changing every
// few frames and mid-frame; in Mode 7 EXTBG, M7SEL, mosaic and the matrix changing by HDMA too)
// must give the same picture every frame from both renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/ppu/ppu.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

// About 20 frames of set-up, then all eight of the scenes' 8-frame phases and the first again.
constexpr int kFrames = 96;

std::vector<std::vector<uint32_t>> pictures(const std::string& rom, uint32_t renderer_flags) {
  std::vector<std::vector<uint32_t>> out;
  if (!e2e::load_cartridge(rom, renderer_flags)) return out;
  for (int i = 0; i < kFrames; ++i) {
    e2e::run_frame();
    out.push_back(e2e::render());
  }
  return out;
}

class LineRendererMatch : public ::testing::TestWithParam<const char*> {};

TEST_P(LineRendererMatch, EveryFrameEqualsThePerPixelPicture) {
  const std::string rom = tw_test::fixture_path(GetParam());
  const std::vector<std::vector<uint32_t>> expected = pictures(rom, 0);
  const std::vector<std::vector<uint32_t>> got = pictures(rom, kPpuFlagLineRenderer);
  ASSERT_EQ(expected.size(), (size_t)kFrames) << rom;
  ASSERT_EQ(got.size(), (size_t)kFrames) << rom;
  int drawn_frames = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    const e2e::PictureDiff diff = e2e::compare(got[frame], expected[frame], 0);
    if (diff.differing_pixels != 0) {
      e2e::dump_if_asked(std::string(GetParam()) + "_line", got[frame]);
      e2e::dump_if_asked(std::string(GetParam()) + "_pixel", expected[frame]);
    }
    ASSERT_EQ(diff.differing_pixels, 0) << GetParam() << " frame " << frame;
    for (uint32_t pixel : expected[frame]) {
      if (pixel != 0) {
        ++drawn_frames;
        break;
      }
    }
  }
  // Past its set-up the scene shows a picture (not forced blank) on every frame.
  EXPECT_GE(drawn_frames, kFrames - 24) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Scenes, LineRendererMatch,
                         ::testing::Values("mode4_scene", "mode5_scene", "mode6_scene", "mode7_extbg", "mode7_window_math",
                                           "mode7_outside", "mode7_perspective_hdma"));

}  // namespace
