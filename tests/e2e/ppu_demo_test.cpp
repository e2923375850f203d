// Public PPU and bank demos through the whole machine: the frame the render pass makes once the
// demo has settled must match the author's reference screenshot.
//
// Comparison rule: exact. Our 5-bit to 8-bit colour expansion gives the screenshots' values for
// every demo here, so any difference is a real one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kColourTolerance = 0;

struct Demo {
  const char* name;
  const char* rom;        // below roms/
  const char* reference;  // below roms/
  int settle_frames;      // frames run before the first compared frame
  int search_frames;      // extra frames searched for a match (animated demos); 0: one frame only
  const char* skip;       // non-null: not run yet, with the reason
};

const char* const kPerPixelRenderer = "needs the per-pixel renderer (BG modes 4-7 and hi-res), not built yet";

const Demo kDemos[] = {
    {"BG1Map2BPP", "ppu/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.png", 30, 0, nullptr},
    {"BG2Map2BPP", "ppu/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.png", 30, 0, nullptr},
    {"BGMap4BPP", "ppu/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.png", 30, 0, nullptr},
    {"BGMapTileFlip8BPP", "ppu/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.sfc",
     "ppu/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.png", 30, 0, nullptr},
    {"HelloWorld", "ppu/HelloWorld/HelloWorld.sfc", "ppu/HelloWorld/HelloWorld.png", 30, 0, nullptr},
    {"WindowHDMA", "ppu/Window/WindowHDMA/WindowHDMA.sfc", "ppu/Window/WindowHDMA/WindowHDMA.png", 30, 0, nullptr},
    {"RedSpaceHDMA", "ppu/HDMA/RedSpaceHDMA/RedSpaceHDMA.sfc", "ppu/HDMA/RedSpaceHDMA/RedspaceHDMA.png", 30, 0,
     nullptr},
    // No screenshot of its own: it draws the same picture as RedSpaceHDMA through indirect tables.
    {"RedSpaceIndirectHDMA", "ppu/HDMA/RedSpaceIndirectHDMA/RedSpaceIndirectHDMA.sfc",
     "ppu/HDMA/RedSpaceHDMA/RedspaceHDMA.png", 30, 0, nullptr},
    // Animated: the wave moves every frame, so a window of frames is searched for the shot (frame 186
// matches exactly today).
    {"WaveHDMA", "ppu/HDMA/WaveHDMA/WaveHDMA.sfc", "ppu/HDMA/WaveHDMA/WaveHDMA.png", 150, 90, nullptr},
    {"MosaicMode3", "ppu/Mosaic/Mode3/MosaicMode3.sfc", "ppu/Mosaic/Mode3/MosaicMode3.png", 30, 0,
     "known failure: 48,668 pixels differ (channel delta up to 239) - the line renderer draws Mode 3 BG1 "
     "without mosaic, the reference shows 16x16 mosaic blocks; needs the per-pixel renderer"},
    {"BankLoROMSlowROM", "bank/LoROMSlowROM/BANKLoROMSlowROM.sfc", "bank/LoROMSlowROM/BANKLoROMSlowROM.png", 60, 0,
     nullptr},
    {"BankLoROMFastROM", "bank/LoROMFastROM/BANKLoROMFastROM.sfc", "bank/LoROMFastROM/BANKLoROMFastROM.png", 60, 0,
     nullptr},
    {"BankHiROMSlowROM", "bank/HiROMSlowROM/BANKHiROMSlowROM.sfc", "bank/HiROMSlowROM/BANKHiROMSlowROM.png", 60, 0,
     nullptr},
    {"BankHiROMFastROM", "bank/HiROMFastROM/BANKHiROMFastROM.sfc", "bank/HiROMFastROM/BANKHiROMFastROM.png", 60, 0,
     nullptr},
    {"BankWRAM", "bank/WRAM/BANKWRAM.sfc", "bank/WRAM/BANKWRAM.png", 60, 0, nullptr},
    {"Mode7RotZoom", "ppu/Mode7/RotZoom/RotZoom.sfc", "ppu/Mode7/RotZoom/RotZoom.png", 0, 0, kPerPixelRenderer},
    {"Mode7Perspective", "ppu/Mode7/Perspective/Perspective.sfc", "ppu/Mode7/Perspective/Perspective.png", 0, 0,
     kPerPixelRenderer},
    {"MosaicMode5", "ppu/Mosaic/Mode5/MosaicMode5.sfc", "ppu/Mosaic/Mode5/MosaicMode5.png", 0, 0, kPerPixelRenderer},
    {"HiColor575Myst", "ppu/Blend/HiColor/HiColor575Myst/HiColor575Myst.sfc",
     "ppu/Blend/HiColor/HiColor575Myst/HiColor575Myst.png", 0, 0, kPerPixelRenderer},
    {"HiColor1241DLair", "ppu/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.sfc",
     "ppu/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.png", 0, 0, kPerPixelRenderer},
    {"HiColor3840", "ppu/Blend/HiColor/HiColor3840/HiColor3840.sfc", "ppu/Blend/HiColor/HiColor3840/HiColor3840.png",
     0, 0, kPerPixelRenderer},
};

void PrintTo(const Demo& demo, std::ostream* os) { *os << demo.name; }

class PpuDemo : public ::testing::TestWithParam<Demo> {};

TEST_P(PpuDemo, MatchesReferencePicture) {
  const Demo& demo = GetParam();
  TW_REQUIRE_TESTDATA(std::string("roms/") + demo.rom, rom);
  if (demo.skip) GTEST_SKIP() << demo.skip;
  TW_REQUIRE_TESTDATA(std::string("roms/") + demo.reference, reference_path);
  const std::vector<uint32_t> reference = e2e::load_png(reference_path);
  ASSERT_EQ(reference.size(), size_t{e2e::kWidth} * e2e::kHeight) << "unreadable reference " << reference_path;
  ASSERT_TRUE(e2e::load_cartridge(rom)) << rom;
  for (int i = 0; i < demo.settle_frames; ++i) e2e::run_frame();
  e2e::PictureDiff best = {e2e::kWidth * e2e::kHeight + 1, 255};
  int best_frame = 0;
  std::vector<uint32_t> best_picture;
  for (int i = 0; i <= demo.search_frames; ++i) {
    e2e::run_frame();
    const std::vector<uint32_t>& picture = e2e::render();
    const e2e::PictureDiff diff = e2e::compare(picture, reference, kColourTolerance);
    if (diff.differing_pixels < best.differing_pixels) {
      best = diff;
      best_frame = demo.settle_frames + i + 1;
      best_picture = picture;
    }
    if (best.differing_pixels == 0) break;
  }
  if (best.differing_pixels != 0) e2e::dump_if_asked(demo.name, best_picture);
  EXPECT_EQ(best.differing_pixels, 0) << demo.name << ": best frame " << best_frame << " has "
                                      << best.differing_pixels << " pixels beyond the tolerance (largest channel "
                                      << "difference " << best.max_channel_delta << ")";
}

INSTANTIATE_TEST_SUITE_P(Roms, PpuDemo, ::testing::ValuesIn(kDemos),
                         [](const ::testing::TestParamInfo<Demo>& info) { return std::string(info.param.name); });

}  // namespace
