// Coprocessor cartridges of our own through the whole runtime: the S-DD1 decompressing a DMA into
// VRAM and serving CPU reads of the shadowed source.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/machine/sdd1/sdd1_encoder.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

class CoprocessorCartTest : public ::testing::Test {
 protected:
  void TearDown() override { bridge_test::reset_bridge_state(); }
};

std::vector<uint8_t> tile_data(size_t length) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> data(length);
  uint8_t row = 0x3C;
  for (size_t i = 0; i < length; i++) {
    if (rng() % 5 == 0) row = (uint8_t)rng();
    data[i] = row;
  }
  return data;
}

TEST_F(CoprocessorCartTest, Sdd1DmaDecompressesIntoVram) {
  std::vector<uint8_t> rom = bridge_test::fixture_bytes("sdd1_dma");
  ASSERT_EQ(rom.size(), 0x8000u);
  rom.resize(0x20000, 0);
  const std::vector<uint8_t> original = tile_data(2048);
  const std::vector<uint8_t> packed = sdd1_test::sdd1_compress(original, 0x10);
  std::copy(packed.begin(), packed.end(), rom.begin() + 0x18000);  // $C1:8000 through bank register 0
  ASSERT_TRUE(bridge_test::load_rom(rom));
  ASSERT_EQ(g_snes->cart->type, kCartSdd1);
  for (int frame = 0; frame < 3; frame++) snes_run_frame(0);
  ASSERT_EQ(g_ram[0x11], 1);
  EXPECT_EQ(g_ram[0x10], 0);  // the channel's $4801 bit cleared by the transfer's end
  const Ppu* ppu = g_snes->ppu;
  for (size_t i = 0; i < original.size() / 2; i++)
    ASSERT_EQ(ppu->vram[i], original[2 * i] | original[2 * i + 1] << 8) << i;

  // The CPU read path: the shadow of channel 0 still holds $C1:8000 and 2,048.
  snes_write(g_snes, 0x004801, 0x01);
  std::vector<uint8_t> read;
  for (size_t i = 0; i < original.size(); i++) read.push_back(snes_read(g_snes, 0xC18000));
  EXPECT_EQ(read, original);
  EXPECT_EQ(snes_read(g_snes, 0x004801), 0);
}

}  // namespace
