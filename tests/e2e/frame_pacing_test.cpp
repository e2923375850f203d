// Demos that pace themselves by polling RDNMI ($4210) for vertical blank, through the whole
// machine: each frame must complete exactly one wait, as on the console.
#include <gtest/gtest.h>

#include <string>

#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/machine_api.h"
#include "tests/e2e/e2e_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kFrames = 300;

// The 8 bpp 32x32 map demo fades in, then loops `bit $4210 / bpl` and moves BG1 one pixel right
// and down per completed wait (the step lives in A; BG1HOFS shows it).
TEST(FramePacing, Bg8bppDemoScrollsOneStepPerFrame) {
  TW_REQUIRE_TESTDATA("roms/ppu/BGMAP/8x8/8BPP/32x32/8x8BGMap8BPP32x32.sfc", rom);
#ifdef TW_SANITIZE_BUILD
  GTEST_SKIP() << "too slow for the sanitizer build; the polling fixtures of the runtime tests run there";
#endif
  ASSERT_TRUE(e2e::load_cartridge(rom));
  for (int i = 0; i < 60; ++i) e2e::run_frame();  // the fade-in
  uint16_t previous = g_snes->ppu->regs.hscroll[0];
  int steps_wrong = 0;
  std::string first_wrong;
  for (int frame = 0; frame < kFrames; ++frame) {
    e2e::run_frame();
    e2e::render();
    const uint16_t now = g_snes->ppu->regs.hscroll[0];
    const int step = (now - previous) & 0xFF;
    if (step != 1 && steps_wrong++ == 0) first_wrong = "frame " + std::to_string(frame) + " stepped " + std::to_string(step);
    previous = now;
  }
  EXPECT_EQ(steps_wrong, 0) << first_wrong;
}

}  // namespace
