// The self-checking CPU and SPC700 test cartridges through the whole machine. Each prints its
// results as text (tile number = ASCII) and stops on a failure or on its last page. A ROM has
// settled once its VRAM has not changed for 90 frames (the SPC700 ROMs beep for about a second
// between results, with the screen still) or a verdict shows ("Passed", "PASSED TESTS" or a
// failure; spc_smp and spc_timer only end that way, their tests run long with the screen still).
// Then the text must hold no failure and the picture must match the reference screenshot, each
// channel within 1: the CPU ROMs' screenshots show the blue backdrop at 248 where we (and the
// SPC700 ROMs' screenshots) have 247; everything else matches exactly.
// The sanitizer build runs only the entries marked for its subset, to keep its time down.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kColourTolerance = 1;
constexpr int kQuietFrames = 90;
constexpr int kFailureCheckInterval = 10;
constexpr uint16_t kPageAtF800 = 0x7C00;  // VRAM word address of the byte address $F800
constexpr uint16_t kBg1Tilemap = 0xFFFF;  // read BG1SC instead

struct TestRom {
  const char* name;
  const char* rom;        // below roms/
  const char* reference;  // below roms/, or null: text only
  uint16_t tilemap;       // VRAM word address of the text, or kBg1Tilemap
  int max_frames;
  int quiet_frames;       // settled after this many frames without a VRAM change
  // A failure we know about: when the screen shows this text, the case is skipped with the reason
  // (any other failure fails the test).
  const char* known_failure;
  const char* known_reason;
  bool sanitizer_subset;  // also run in the sanitizer build
  // A text cell the reference shot shows filled but the console leaves blank (x, y, width, height
  // in pixels; width 0: none). CPUMSC's STP row is passed only after a reset: its shot was taken
  // then, while the console, stopped by STP, shows the row without a verdict.
  int blank_x, blank_y, blank_w, blank_h;
};

void PrintTo(const TestRom& rom, std::ostream* os) { *os << rom.name; }

const TestRom kRoms[] = {
#define CPU_ROM(op, subset)                                                                                 \
  {"CPU" op, "cputest/CPU/" op "/CPU" op ".sfc", "cputest/CPU/" op "/CPU" op ".png", kPageAtF800, 600, \
   kQuietFrames, nullptr, nullptr, subset, 0, 0, 0, 0}
    CPU_ROM("ADC", true),  CPU_ROM("AND", false), CPU_ROM("ASL", false), CPU_ROM("BIT", false),
    CPU_ROM("BRA", true),  CPU_ROM("CMP", false), CPU_ROM("DEC", false), CPU_ROM("EOR", false),
    CPU_ROM("INC", false), CPU_ROM("JMP", true),  CPU_ROM("LDR", false), CPU_ROM("LSR", false),
    CPU_ROM("MOV", true),  CPU_ROM("ORA", false), CPU_ROM("PHL", false),
    CPU_ROM("PSR", false), CPU_ROM("RET", true),  CPU_ROM("ROL", false), CPU_ROM("ROR", false),
    CPU_ROM("SBC", false), CPU_ROM("STR", false), CPU_ROM("TRN", false),
    {"CPUMSC", "cputest/CPU/MSC/CPUMSC.sfc", "cputest/CPU/MSC/CPUMSC.png", kPageAtF800, 600, kQuietFrames, nullptr,
     nullptr, false, 200, 93, 32, 8},
#undef CPU_ROM
// These reach their last page after 960-1,850 frames (too long for the sanitizer build).
#define SPC_ROM(op, subset)                                                                               \
  {"SPC700" op, "cputest/SPC700/" op "/SPC700" op ".sfc", "cputest/SPC700/" op "/SPC700" op ".png", \
   kPageAtF800, 2400, kQuietFrames, nullptr, nullptr, subset, 0, 0, 0, 0}
    SPC_ROM("ADC", false), SPC_ROM("AND", false), SPC_ROM("DEC", false), SPC_ROM("EOR", false),
    SPC_ROM("INC", false), SPC_ROM("ORA", false), SPC_ROM("SBC", false),
#undef SPC_ROM
    {"SpcSmp", "apu/spc_smp.sfc", nullptr, kBg1Tilemap, 2400, 2400, nullptr, nullptr, false, 0, 0, 0, 0},
    {"SpcTimer", "apu/spc_timer.sfc", nullptr, kBg1Tilemap, 600, 600, nullptr, nullptr, true, 0, 0, 0, 0},
};

// "Passed" per test, or "PASSED TESTS" under the list once spc_smp / spc_timer have run them all.
bool has_verdict_passed(const std::string& text) {
  return text.find("Passed") != std::string::npos || text.find("PASSED TESTS") != std::string::npos;
}

bool has_failure(const std::string& text) {
  return text.find("FAIL") != std::string::npos || text.find("Fail") != std::string::npos;
}

class TestCartridge : public ::testing::TestWithParam<TestRom> {};

TEST_P(TestCartridge, EndsWithoutFailureOnItsLastPage) {
  const TestRom& test = GetParam();
  TW_REQUIRE_TESTDATA(std::string("roms/") + test.rom, rom);
#ifdef TW_SANITIZE_BUILD
  if (!test.sanitizer_subset) GTEST_SKIP() << "only a subset runs in the sanitizer build (time)";
#endif
  std::vector<uint32_t> reference;
  if (test.reference) {
    TW_REQUIRE_TESTDATA(std::string("roms/") + test.reference, reference_path);
    reference = e2e::load_png(reference_path);
    ASSERT_EQ(reference.size(), size_t{e2e::kWidth} * e2e::kHeight) << "unreadable reference " << reference_path;
    if (test.blank_w) {
      const uint32_t backdrop = reference[test.blank_y * e2e::kWidth + test.blank_x - 1];
      for (int y = test.blank_y; y < test.blank_y + test.blank_h; ++y)
        for (int x = test.blank_x; x < test.blank_x + test.blank_w; ++x) reference[y * e2e::kWidth + x] = backdrop;
    }
  }
  ASSERT_TRUE(e2e::load_cartridge(rom)) << rom;
  auto text = [&] { return e2e::screen_text(test.tilemap == kBg1Tilemap ? e2e::bg1_tilemap_base() : test.tilemap); };
  int frames = 0;
  for (int quiet = 0; frames < test.max_frames && quiet < test.quiet_frames;) {
    const uint32_t before = e2e::vram_change_count();
    e2e::run_frame();
    ++frames;
    quiet = e2e::vram_change_count() == before ? quiet + 1 : 0;
    if (frames % kFailureCheckInterval == 0 && (has_failure(text()) || has_verdict_passed(text()))) break;
  }
  const std::string screen = text();
  if (test.known_failure && screen.find(test.known_failure) != std::string::npos) {
    GTEST_SKIP() << test.known_reason << "\n" << screen;
  }
  ASSERT_FALSE(has_failure(screen)) << test.name << " after " << frames << " frames:\n" << screen;
  ASSERT_TRUE(screen.find("PASS") != std::string::npos || screen.find("Passed") != std::string::npos)
      << test.name << " printed no result after " << frames << " frames:\n"
      << screen;
  if (reference.empty()) return;
  e2e::run_frame();
  const std::vector<uint32_t>& picture = e2e::render();
  const e2e::PictureDiff diff = e2e::compare(picture, reference, kColourTolerance);
  if (diff.differing_pixels != 0) e2e::dump_if_asked(test.name, picture);
  EXPECT_EQ(diff.differing_pixels, 0) << test.name << " after " << frames << " frames: " << diff.differing_pixels
                                      << " pixels beyond the tolerance (largest channel difference "
                                      << diff.max_channel_delta << ")\n"
                                      << screen;
}

INSTANTIATE_TEST_SUITE_P(Roms, TestCartridge, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<TestRom>& info) { return std::string(info.param.name); });

}  // namespace
