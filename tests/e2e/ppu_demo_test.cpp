// Public PPU and bank demos through the whole machine: the frame the render pass makes once the
// demo has settled must match the author's reference screenshot.
//
// Comparison rule: exact. Our 5-bit to 8-bit colour expansion gives the screenshots' values for
// every demo here, so any difference is a real one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/e2e_machine.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kColourTolerance = 0;

// How a reference screenshot maps onto our 256 x 224 picture.
enum class Geometry {
  kSame,           // 256 x 224
  kDropFirstRow,   // 256 x 225: the grabber kept one line above the picture
  kHiresDoubled,   // 512 x 448: hi-res columns and doubled rows
};

struct Demo {
  const char* name;
  const char* rom;        // below roms/
  const char* reference;  // below roms/
  int settle_frames;      // frames run before the first compared frame
  int search_frames;      // extra frames searched for a match (animated demos); 0: one frame only
  Geometry geometry;
  bool mosaic_by_joypad = false;  // the shot shows the mosaic one press of L after the start
  const struct JoypadDrive* drives = nullptr;  // buttons held until the demo's variables reach the shot's
  int drive_count = 0;
};

// A button held while a work RAM variable of the demo differs from the value in the screenshot.
struct JoypadDrive {
  uint32_t button;
  uint32_t address;
  uint16_t mask;
  uint16_t target;
};

// The mosaic demos start at size 1 and step the size by 16 per press of L (down) or R (up), read
// once per 8 frames; one press of L wraps size 1 to 16, the size in the screenshots.
constexpr uint32_t kButtonUp = 1u << 4, kButtonLeft = 1u << 6, kButtonA = 1u << 8, kButtonL = 1u << 10,
                   kButtonR = 1u << 11;

// RotZoom's screenshot: angle 48 (R steps $00 up), zoom $175 (A steps $09 and $0B up; $174-$176
// give the same picture) and the plane scrolled to (-354, -352) (Left and Up step $11 and $13 down,
// the centre $0D and $0F with them). Found by matching the screenshot against the demo's plane.
constexpr JoypadDrive kRotZoomDrives[] = {
    {kButtonR, 0x00, 0x00FF, 48},
    {kButtonA, 0x09, 0xFFFF, 0x0175},
    {kButtonLeft, 0x11, 0xFFFF, (uint16_t)-354},
    {kButtonUp, 0x13, 0xFFFF, (uint16_t)-352},
};

const Demo kDemos[] = {
    {"BG1Map2BPP", "ppu/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/2BPP/8x8BG1Map2BPP32x328PAL/8x8BG1Map2BPP32x328PAL.png", 30, 0, Geometry::kSame},
    {"BG2Map2BPP", "ppu/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/2BPP/8x8BG2Map2BPP32x328PAL/8x8BG2Map2BPP32x328PAL.png", 30, 0, Geometry::kSame},
    {"BGMap4BPP", "ppu/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.sfc",
     "ppu/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL.png", 30, 0, Geometry::kSame},
    {"BGMapTileFlip8BPP", "ppu/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.sfc",
     "ppu/BGMAP/8x8/8BPP/TileFlip/8x8BGMapTileFlip.png", 30, 0, Geometry::kSame},
    {"HelloWorld", "ppu/HelloWorld/HelloWorld.sfc", "ppu/HelloWorld/HelloWorld.png", 30, 0, Geometry::kSame},
    {"WindowHDMA", "ppu/Window/WindowHDMA/WindowHDMA.sfc", "ppu/Window/WindowHDMA/WindowHDMA.png", 30, 0, Geometry::kSame},
    {"RedSpaceHDMA", "ppu/HDMA/RedSpaceHDMA/RedSpaceHDMA.sfc", "ppu/HDMA/RedSpaceHDMA/RedspaceHDMA.png", 30, 0,
     Geometry::kSame},
    // No screenshot of its own: it draws the same picture as RedSpaceHDMA through indirect tables.
    {"RedSpaceIndirectHDMA", "ppu/HDMA/RedSpaceIndirectHDMA/RedSpaceIndirectHDMA.sfc",
     "ppu/HDMA/RedSpaceHDMA/RedspaceHDMA.png", 30, 0, Geometry::kSame},
    // Animated: the wave moves every frame, so a window of frames is searched for the shot (frame 186
// matches exactly today).
    {"WaveHDMA", "ppu/HDMA/WaveHDMA/WaveHDMA.sfc", "ppu/HDMA/WaveHDMA/WaveHDMA.png", 150, 90, Geometry::kSame},
    {"MosaicMode3", "ppu/Mosaic/Mode3/MosaicMode3.sfc", "ppu/Mosaic/Mode3/MosaicMode3.png", 30, 0, Geometry::kSame,
     true},
    {"BankLoROMSlowROM", "bank/LoROMSlowROM/BANKLoROMSlowROM.sfc", "bank/LoROMSlowROM/BANKLoROMSlowROM.png", 60, 0,
     Geometry::kSame},
    {"BankLoROMFastROM", "bank/LoROMFastROM/BANKLoROMFastROM.sfc", "bank/LoROMFastROM/BANKLoROMFastROM.png", 60, 0,
     Geometry::kSame},
    {"BankHiROMSlowROM", "bank/HiROMSlowROM/BANKHiROMSlowROM.sfc", "bank/HiROMSlowROM/BANKHiROMSlowROM.png", 60, 0,
     Geometry::kSame},
    {"BankHiROMFastROM", "bank/HiROMFastROM/BANKHiROMFastROM.sfc", "bank/HiROMFastROM/BANKHiROMFastROM.png", 60, 0,
     Geometry::kSame},
    {"BankWRAM", "bank/WRAM/BANKWRAM.sfc", "bank/WRAM/BANKWRAM.png", 60, 0, Geometry::kSame},
    {"Mode7RotZoom", "ppu/Mode7/RotZoom/RotZoom.sfc", "ppu/Mode7/RotZoom/RotZoom.png", 30, 0, Geometry::kSame, false,
     kRotZoomDrives, 4},
    {"Mode7Perspective", "ppu/Mode7/Perspective/Perspective.sfc", "ppu/Mode7/Perspective/Perspective.png", 30, 0,
     Geometry::kSame},
    {"MosaicMode5", "ppu/Mosaic/Mode5/MosaicMode5.sfc", "ppu/Mosaic/Mode5/MosaicMode5.png", 30, 0,
     Geometry::kHiresDoubled, true},
    {"HiColor575Myst", "ppu/Blend/HiColor/HiColor575Myst/HiColor575Myst.sfc",
     "ppu/Blend/HiColor/HiColor575Myst/HiColor575Myst.png", 30, 0, Geometry::kSame},
    {"HiColor1241DLair", "ppu/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.sfc",
     "ppu/Blend/HiColor/HiColor1241DLair/HiColor1241DLair.png", 30, 0, Geometry::kDropFirstRow},
    {"HiColor3840", "ppu/Blend/HiColor/HiColor3840/HiColor3840.sfc", "ppu/Blend/HiColor/HiColor3840/HiColor3840.png",
     30, 0, Geometry::kSame},
};

void PrintTo(const Demo& demo, std::ostream* os) { *os << demo.name; }

// The reference as a 256 x 224 picture; empty when its size does not fit its geometry.
std::vector<uint32_t> reference_picture(const std::string& path, Geometry geometry) {
  tw_test::Picture picture;
  if (!tw_test::load_png(path, &picture)) return {};
  const int width = geometry == Geometry::kHiresDoubled ? 2 * e2e::kWidth : e2e::kWidth;
  const int height = geometry == Geometry::kHiresDoubled ? 2 * e2e::kHeight
                     : geometry == Geometry::kDropFirstRow ? e2e::kHeight + 1
                                                           : e2e::kHeight;
  if (picture.width != width || picture.height != height) return {};
  std::vector<uint32_t> out((size_t)e2e::kWidth * e2e::kHeight);
  for (int y = 0; y < e2e::kHeight; ++y) {
    for (int x = 0; x < e2e::kWidth; ++x) {
      int rx = x, ry = y;
      if (geometry == Geometry::kDropFirstRow) ry = y + 1;
      // Our hi-res picture is the main screen, which shows the odd hi-res columns (2x + 1). The
      // demo runs interlaced: the 448 rows are both fields, and a layer with its mosaic bit set
      // samples the even ones (2y), which are compared.
      if (geometry == Geometry::kHiresDoubled) {
        rx = 2 * x + 1;
        ry = 2 * y;
      }
      out[(size_t)y * e2e::kWidth + x] = picture.pixels[(size_t)ry * picture.width + rx] & 0xFFFFFF;
    }
  }
  return out;
}

class PpuDemo : public ::testing::TestWithParam<Demo> {};

TEST_P(PpuDemo, MatchesReferencePicture) {
  const Demo& demo = GetParam();
  TW_REQUIRE_TESTDATA(std::string("roms/") + demo.rom, rom);
  TW_REQUIRE_TESTDATA(std::string("roms/") + demo.reference, reference_path);
  const std::vector<uint32_t> reference = reference_picture(reference_path, demo.geometry);
  ASSERT_EQ(reference.size(), size_t{e2e::kWidth} * e2e::kHeight) << "unreadable reference " << reference_path;
  ASSERT_TRUE(e2e::load_cartridge(rom)) << rom;
  for (int i = 0; i < demo.settle_frames; ++i) e2e::run_frame();
  if (demo.mosaic_by_joypad) {
    // Held until the demo takes the press, so exactly one step is made.
    const uint8_t before = e2e::ppu_mosaic();
    for (int i = 0; i < 20 && e2e::ppu_mosaic() == before; ++i) e2e::run_frame(kButtonL);
    ASSERT_NE(e2e::ppu_mosaic(), before) << "the demo never took the press";
    for (int i = 0; i < 10; ++i) e2e::run_frame();
  }
  for (int frame = 0; demo.drive_count > 0; ++frame) {
    uint32_t input = 0;
    for (int i = 0; i < demo.drive_count; ++i) {
      const JoypadDrive& drive = demo.drives[i];
      if ((e2e::wram_word(drive.address) & drive.mask) != drive.target) input |= drive.button;
    }
    if (input == 0) break;
    ASSERT_LT(frame, 1000) << "the demo's variables never reached the screenshot's";
    e2e::run_frame(input);
  }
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
