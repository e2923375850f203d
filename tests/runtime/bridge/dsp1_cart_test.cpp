// A DSP-1 cartridge through the whole stack: the player's firmware (here the tests' multiply
// program) is found through KORVANE_DSP1_ROM, the board routes $6000/$7000 to the chip, and the
// S-CPU's polling of RQM catches it up; the products land in WRAM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The player's firmware in a scratch folder, named by KORVANE_DSP1_ROM while it lives.
struct ScopedFirmware {
  explicit ScopedFirmware(const std::vector<uint8_t>& image)
      : dir(tw_test::make_temp_dir("dsp1_cart")), path(dir + "/dsp1.rom") {
    written = tw_test::write_file(path, image);
    setenv("KORVANE_DSP1_ROM", path.c_str(), 1);
  }
  ~ScopedFirmware() {
    unsetenv("KORVANE_DSP1_ROM");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::string path;
  bool written = false;
};

TEST(Dsp1Cart, CommandsThroughTheDataPortReturnTheProducts) {
  ScopedFirmware firmware(dsp1_asm::FirmwareImage(dsp1_asm::MultiplyFirmware(), {}, true));
  ASSERT_TRUE(firmware.written);
  testing::internal::CaptureStderr();
  bool loaded = bridge_test::load_fixture("dsp1_client");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  EXPECT_NE(err.find("[dsp1] loaded " + firmware.path + " (reversed firmware byte order)\n"), std::string::npos) << err;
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

// The chip runs as many steps as master time passes, whether the S-CPU spins through the frame or
// waits in WAI while the frame driver passes the idle time: the NMI's vector fetch and data-port
// reads after the wait must not hand the chip the waited time a second time.
TEST(Dsp1Cart, ChipStepsKeepToTheMasterClockWhileTheCpuWaits) {
  ScopedFirmware firmware(dsp1_asm::FirmwareImage(dsp1_asm::CounterFirmware(), {}, false));
  ASSERT_TRUE(firmware.written);
  for (const char* fixture : {"dsp1_loop", "dsp1_wait"}) {
    SCOPED_TRACE(fixture);
    testing::internal::CaptureStderr();
    bool loaded = bridge_test::load_fixture(fixture);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    Dsp1* dsp = g_snes->cart->dsp1;
    ASSERT_NE(dsp, nullptr);
    snes_run_frame(0);
    const uint64_t clock_before = g_cpu.master_clock;
    const uint64_t steps_before = dsp->instructions;
    for (int f = 0; f < 10; ++f) snes_run_frame(0);
    const double master_time = double(g_cpu.master_clock - clock_before);
    EXPECT_NEAR(double(dsp->instructions - steps_before), master_time * kDsp1ClockHz / kDsp1MasterHz, 2.0);
    EXPECT_GE(g_ram[0x110], 10) << "the NMIs never ran";
    bridge_test::reset_bridge_state();
  }
}

}  // namespace
