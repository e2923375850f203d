// Mode 7 scenes through the whole machine: the line-rate Mode 7 path must draw every frame exactly
// as the per-pixel renderer does, with HDMA changing windows, colour math, M7SEL, mosaic, EXTBG and
// the matrix from line to line.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

struct Scene {
  const char* name;
  const char* fixture;   // tests/fixtures/<fixture>.s, or null
  const char* testdata;  // below roms/, or null
  size_t colours;        // distinct colours the last frame shows at least
};

constexpr Scene kScenes[] = {
    {"ExtbgSprites", "mode7_extbg", nullptr, 100},
    {"WindowMath", "mode7_window_math", nullptr, 100},
    {"OutsideMirrorsMosaic", "mode7_outside", nullptr, 100},
    {"HdmaMatrix", "mode7_perspective_hdma", nullptr, 100},
    {"RotZoom", nullptr, "ppu/Mode7/RotZoom/RotZoom.sfc", 16},
    {"Perspective", nullptr, "ppu/Mode7/Perspective/Perspective.sfc", 16},
};

constexpr int kFrames = 60;

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

// Every frame's picture of a run of the cartridge from its start.
std::vector<std::vector<uint32_t>> pictures(const std::string& rom, bool line_renderer) {
  std::vector<std::vector<uint32_t>> out;
  if (!e2e::load_cartridge(rom)) return out;
  e2e::use_line_renderer(line_renderer);
  for (int frame = 0; frame < kFrames; ++frame) {
    e2e::run_frame();
    out.push_back(e2e::render());
  }
  return out;
}

class Mode7Scene : public ::testing::TestWithParam<Scene> {};

TEST_P(Mode7Scene, LineRateMatchesPerPixelRenderer) {
  const Scene& scene = GetParam();
  std::string rom;
  if (scene.fixture != nullptr) {
    rom = tw_test::fixture_path(scene.fixture);
  } else {
    TW_REQUIRE_TESTDATA(std::string("roms/") + scene.testdata, path);
    rom = path;
  }
  const std::vector<std::vector<uint32_t>> line_rate = pictures(rom, true);
  const std::vector<std::vector<uint32_t>> per_pixel = pictures(rom, false);
  ASSERT_EQ(line_rate.size(), size_t{kFrames}) << rom;
  ASSERT_EQ(per_pixel.size(), size_t{kFrames}) << rom;
  // A scene that shows little would agree trivially.
  const std::vector<uint32_t>& last = line_rate.back();
  EXPECT_GE(std::set<uint32_t>(last.begin(), last.end()).size(), scene.colours) << "the scene shows too few colours";
  for (int frame = 0; frame < kFrames; ++frame) {
    const std::vector<uint32_t>& a = line_rate[frame];
    const std::vector<uint32_t>& b = per_pixel[frame];
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i], b[i]) << scene.name << ": frame " << frame + 1 << ", line " << i / e2e::kWidth + 1 << ", x "
                            << i % e2e::kWidth;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Mode7Scene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

}  // namespace
