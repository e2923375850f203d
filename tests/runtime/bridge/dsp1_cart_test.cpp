// A DSP-1 cartridge through the whole stack: the player's firmware (here the tests' multiply
// program) is found through KORVANE_DSP1_ROM, the board routes $6000/$7000 to the chip, and the
// S-CPU's polling of RQM catches it up; the products land in WRAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/cart/cart.h"
#include "machine/dsp1/dsp1.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/machine/dsp1/dsp1_firmware.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

uint16_t Word(int at) { return uint16_t(g_ram[at] | g_ram[at + 1] << 8); }

TEST(Dsp1Cart, CommandsThroughTheDataPortReturnTheProducts) {
  std::string dir = tw_test::make_temp_dir("dsp1_cart");
  std::string firmware = dir + "/dsp1.rom";
  ASSERT_TRUE(tw_test::write_file(firmware, dsp1_asm::FirmwareImage(dsp1_asm::MultiplyFirmware(), {}, true)));
  setenv("KORVANE_DSP1_ROM", firmware.c_str(), 1);
  testing::internal::CaptureStderr();
  bool loaded = bridge_test::load_fixture("dsp1_client");
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KORVANE_DSP1_ROM");
  ASSERT_TRUE(loaded);
  EXPECT_NE(err.find("[dsp1] loaded " + firmware + " (reversed firmware byte order)\n"), std::string::npos) << err;
  ASSERT_EQ(g_snes->cart->type, kCartDsp1);
  for (int f = 0; f < 3; ++f) snes_run_frame(0);
  EXPECT_EQ(g_ram[0x110], 1) << "the client never finished";
  struct Pair {
    int16_t k, l;
  } pairs[] = {{3, 4}, {0x4000, int16_t(0xC000)}};
  for (int i = 0; i < 2; ++i) {
    int32_t product = int32_t(pairs[i].k) * pairs[i].l;
    EXPECT_EQ(Word(0x100 + 4 * i), uint16_t(product >> 15)) << i;
    EXPECT_EQ(Word(0x102 + 4 * i), uint16_t(uint32_t(product) << 1)) << i;
  }
  Dsp1* dsp = g_snes->cart->dsp1;
  ASSERT_NE(dsp, nullptr);
  EXPECT_GT(dsp->instructions, 100000u);  // it kept time with the frames: about 126,500 per frame
  bridge_test::reset_bridge_state();
}

}  // namespace
