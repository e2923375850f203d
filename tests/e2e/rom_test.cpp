// The self-checking CPU and SPC700 test cartridges through the whole machine. Each prints its
// results on BG1 (tilemap at VRAM $F800, tile number = ASCII) and stops on "FAIL" or on its last
// page. A ROM has settled once its VRAM has not changed for 30 frames (600 frames at most); then
// the text must hold no failure and the picture must match the reference screenshot (each channel
// within 8: 5-bit colour expansion differs between our output and the screenshots by up to 7).
// The sanitizer build runs only the entries marked for its subset, to keep its time down.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kColourTolerance = 8;
constexpr int kMaxFrames = 600;
constexpr int kQuietFrames = 30;

struct TestRom {
  const char* name;
  const char* rom;            // below roms/
  const char* reference;      // below roms/, or null: text only
  const char* skip;           // non-null: known failure, with the reason
  const char* picture_skip;   // non-null: the text is checked, the picture is a known failure
  bool sanitizer_subset;      // also run in the sanitizer build (the rest only in the plain build)
};

const char* const kSpcTooSlow =
    "known failure: the APU handshake takes about 63 frames per result (SPC700ADC after 600 frames: "
    "nine results, all PASS, still on its first page; the screenshot shows the last page); suspected "
    "APU port timing";

void PrintTo(const TestRom& rom, std::ostream* os) { *os << rom.name; }

const TestRom kRoms[] = {
#define CPU_ROM(op, subset) \
  {"CPU" op, "cputest/CPU/" op "/CPU" op ".sfc", "cputest/CPU/" op "/CPU" op ".png", nullptr, nullptr, subset}
    CPU_ROM("ADC", true),  CPU_ROM("AND", false), CPU_ROM("ASL", false), CPU_ROM("BIT", false),
    CPU_ROM("BRA", true),  CPU_ROM("CMP", false), CPU_ROM("DEC", false), CPU_ROM("EOR", false),
    CPU_ROM("INC", false), CPU_ROM("JMP", true),  CPU_ROM("LDR", false), CPU_ROM("LSR", false),
    CPU_ROM("MOV", true),  CPU_ROM("MSC", false), CPU_ROM("ORA", false), CPU_ROM("PHL", false),
    CPU_ROM("PSR", false), CPU_ROM("RET", true),  CPU_ROM("ROL", false), CPU_ROM("ROR", false),
    CPU_ROM("SBC", false), CPU_ROM("STR", false), CPU_ROM("TRN", false),
#undef CPU_ROM
#define SPC_ROM(op, subset)                                                                                   \
  {"SPC700" op, "cputest/SPC700/" op "/SPC700" op ".sfc", "cputest/SPC700/" op "/SPC700" op ".png", nullptr, \
   kSpcTooSlow, subset}
    SPC_ROM("ADC", true),  SPC_ROM("AND", false), SPC_ROM("DEC", false), SPC_ROM("EOR", false),
    SPC_ROM("INC", false), SPC_ROM("ORA", false), SPC_ROM("SBC", false),
#undef SPC_ROM
    {"SpcSmp", "apu/spc_smp.sfc", nullptr,
     "known failure: nothing printed after 600 frames - the IPL upload of the test program takes about "
     "500 frames (SPC700 at $09F0 only by frame 500); suspected APU port timing",
     nullptr, false},
    {"SpcTimer", "apu/spc_timer.sfc", nullptr,
     "known failure: nothing printed after 600 frames - the SPC700 stays in the IPL wait loop ($FFCF) "
     "with $AA/$BB posted and the CPU's ports still 0; suspected APU port timing",
     nullptr, false},
};

bool has_failure(const std::string& text) {
  return text.find("FAIL") != std::string::npos || text.find("Fail") != std::string::npos;
}

class TestCartridge : public ::testing::TestWithParam<TestRom> {};

TEST_P(TestCartridge, EndsWithoutFailureOnItsLastPage) {
  const TestRom& test = GetParam();
  TW_REQUIRE_TESTDATA(std::string("roms/") + test.rom, rom);
  if (test.skip) GTEST_SKIP() << test.skip;
#ifdef TW_SANITIZE_BUILD
  if (!test.sanitizer_subset) GTEST_SKIP() << "only a subset runs in the sanitizer build (time)";
#endif
  std::vector<uint32_t> reference;
  if (test.reference) {
    TW_REQUIRE_TESTDATA(std::string("roms/") + test.reference, reference_path);
    reference = e2e::load_png(reference_path);
    ASSERT_EQ(reference.size(), size_t{e2e::kWidth} * e2e::kHeight) << "unreadable reference " << reference_path;
  }
  ASSERT_TRUE(e2e::load_cartridge(rom)) << rom;
  const int frames = e2e::run_until_settled(kMaxFrames, kQuietFrames);
  const std::string text = e2e::screen_text();
  EXPECT_FALSE(has_failure(text)) << test.name << " after " << frames << " frames:\n" << text;
  EXPECT_TRUE(text.find("PASS") != std::string::npos || text.find("Pass") != std::string::npos)
      << test.name << " printed no result after " << frames << " frames:\n"
      << text;
  if (!reference.empty() && test.picture_skip) {
    GTEST_SKIP() << "text checked, picture skipped: " << test.picture_skip;
  } else if (!reference.empty()) {
    e2e::run_frame();
    const std::vector<uint32_t>& picture = e2e::render();
    const e2e::PictureDiff diff = e2e::compare(picture, reference, kColourTolerance);
    if (diff.differing_pixels != 0) e2e::dump_if_asked(test.name, picture);
    EXPECT_EQ(diff.differing_pixels, 0) << test.name << ": " << diff.differing_pixels
                                        << " pixels beyond the tolerance (largest channel difference "
                                        << diff.max_channel_delta << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, TestCartridge, ::testing::ValuesIn(kRoms),
                         [](const ::testing::TestParamInfo<TestRom>& info) { return std::string(info.param.name); });

}  // namespace
