// The self-checking 65816 instruction test ROMs, run in the interpreter over the real bus for a
// few hundred frames: the text they leave in the BG1 tilemap must not contain "FAIL".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_switches.h"
#include "runtime/machine_api.h"
#include "tests/runtime/guest_frame.h"
#include "tests/runtime/runtime_machine.h"
#include "tests/support/test_support.h"

namespace {

// The tilemap at VRAM byte address $F800: 32 x 32 entries, the tile number is the ASCII code.
std::string screen_text() { return tw_test::tilemap_text(g_snes->ppu->vram, 0x7C00); }

class CpuTestRom : public ::testing::TestWithParam<const char*> {};

TEST_P(CpuTestRom, EndsWithoutFail) {
  const std::string name = GetParam();
  TW_REQUIRE_TESTDATA("roms/cputest/CPU/" + name + "/CPU" + name + ".sfc", path);
  // These ROMs never talk to the APU: leave it idle to keep the sanitizer build quick.
  setenv("KORVANE_INTERP_NOAPU", "1", 1);
  interp_switches_reload();
  ASSERT_TRUE(runtime_test::load_machine(tw_test::read_file(path)));
  runtime_test::GuestFrameState frame = {};
  std::string text;
  // The ROM is done when its screen has stopped changing for a while (it spins on its last page)
  // or shows a failure; 600 frames at most.
  uint32_t last_changes = 0;
  int quiet_frames = 0;
  for (int i = 0; i < 600 && quiet_frames < 30; ++i) {
    runtime_test::run_guest_frame(&frame);
    const uint32_t changes = g_snes->ppu->vram_change_count;
    quiet_frames = changes == last_changes ? quiet_frames + 1 : 0;
    last_changes = changes;
    if (i % 30 == 29 && screen_text().find("FAIL") != std::string::npos) break;
    if (std::getenv("TW_SHOW_SCREEN") && quiet_frames == 0) std::fprintf(stderr, "frame %d changes %u\n", i, changes);
  }
  text = screen_text();
  runtime_test::drop_machine();
  unsetenv("KORVANE_INTERP_NOAPU");
  interp_switches_reload();
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("PASS"), std::string::npos) << "the ROM printed no result";
  if (std::getenv("TW_SHOW_SCREEN")) std::fprintf(stderr, "%s", text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cpu, CpuTestRom,
                         ::testing::Values("ADC", "AND", "ASL", "BIT", "BRA", "CMP", "DEC", "EOR", "INC", "JMP",
                                           "LDR", "LSR", "MOV", "MSC", "ORA", "PHL", "PSR", "RET", "ROL", "ROR",
                                           "SBC", "STR", "TRN"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
