// A CX4 cartridge through the whole stack: the S-CPU copies ROM into the chip's data RAM by DMA,
// has the first program page cached and locked, starts the HG51B and waits; the program reads
// data-ROM entries, multiplies, runs from cache page 0 into page 1 and halts; the IRQ handler
// acknowledges through $7F51 and copies the data RAM into WRAM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/cx4/cx4.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "services/state_stream.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/state_bytes.h"

namespace {

uint32_t Triple(int at) { return uint32_t(g_ram[at] | g_ram[at + 1] << 8 | g_ram[at + 2] << 16); }

TEST(Cx4Cart, ProgramResultsReachWramThroughTheIrqHandler) {
  testing::internal::CaptureStderr();
  bool loaded = bridge_test::load_fixture("cx4_program");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(g_snes->cart->type, kCartCx4);
  EXPECT_NE(err.find("[cx4] data ROM synthesized from closed forms"), std::string::npos) << err;
  Cx4* chip = g_snes->cart->cx4;
  ASSERT_NE(chip, nullptr);
  for (int f = 0; f < 3; ++f) snes_run_frame(0);
  ASSERT_EQ(g_ram[0x120], 1) << "the IRQ handler never ran";
  const uint32_t entry3 = cx4_data_rom_entry(3);
  EXPECT_EQ(Triple(0x100), entry3);
  EXPECT_EQ(Triple(0x103), cx4_data_rom_entry(257));
  const uint64_t product = uint64_t(0x40) * entry3;
  EXPECT_EQ(Triple(0x106), uint32_t(product & 0xFFFFFF));
  EXPECT_EQ(Triple(0x109), uint32_t(product >> 24 & 0xFFFFFF));
  EXPECT_EQ(Triple(0x10C), 0x55u) << "page 1 never ran";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_ram[0x110 + i], 0x11 * (i + 1)) << "DMA byte " << i;
  EXPECT_EQ(chip->cache_page, 1);
  EXPECT_TRUE(chip->halted);
  EXPECT_FALSE(cx4_irq_pending(chip)) << "acknowledged at $7F51";
  // The CPU bus's direct pointers reach the data RAM; the registers have none.
  EXPECT_EQ(cart_rom_pointer(g_snes->cart, 0x00, 0x6110), &chip->data_ram[0x110]);
  EXPECT_EQ(cart_rom_pointer(g_snes->cart, 0x80, 0x7000), &chip->data_ram[0]);
  EXPECT_EQ(cart_rom_pointer(g_snes->cart, 0x00, 0x7F50), nullptr);

  // The whole machine's state: save, load, save gives the same bytes.
  auto save = [] { return tw_test::serialize_to_bytes([](StateStream* s) { snes_serialize(g_snes, s); }); };
  chip->gpr[5] = 0x123456;
  chip->owed = -3;
  std::vector<uint8_t> first = save();
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  snes_serialize(g_snes, &in);
  ASSERT_FALSE(in.error);
  EXPECT_EQ(save(), first);
  EXPECT_EQ(g_snes->cart->cx4->gpr[5], 0x123456u);

  // A console reset late in the run anchors the chip to the machine's clock.
  const uint64_t late = uint64_t(13) * 3600 * kCx4MasterHz;
  g_cpu.access_start_clock += late;
  g_snes->master_clock += late;
  cart_reset(g_snes->cart);
  EXPECT_EQ(g_snes->cart->cx4->clock_last, *g_snes->cart->clock_source);
  cart_catch_up(g_snes->cart, *g_snes->cart->clock_source + 357368);
  EXPECT_EQ(g_snes->cart->cx4->owed, 0);
  bridge_test::reset_bridge_state();
}

}  // namespace
