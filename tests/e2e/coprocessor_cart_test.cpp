// Coprocessor cartridges of our own through the whole runtime: the SA-1 running code beside the
// S-CPU, and the S-DD1 decompressing a DMA into VRAM and serving CPU reads of the shadowed source.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/ppu/ppu.h"
#include "machine/sa1/sa1.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/machine/sdd1/sdd1_encoder.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/state_bytes.h"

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

// The 2bpp tile of the fixture's conversion rows: pixel (row, x) = (row * 3 + x) & 3.
std::vector<uint8_t> conversion_tile() {
  std::vector<uint8_t> tile(16, 0);
  for (int row = 0; row < 8; row++)
    for (int x = 0; x < 8; x++) {
      int pixel = (row * 3 + x) & 3;
      if (pixel & 1) tile[row * 2] |= (uint8_t)(0x80 >> x);
      if (pixel & 2) tile[row * 2 + 1] |= (uint8_t)(0x80 >> x);
    }
  return tile;
}

TEST_F(CoprocessorCartTest, Sa1RunsBesideTheScpu) {
  ASSERT_TRUE(bridge_test::load_fixture("sa1_both_cpus"));
  ASSERT_EQ(g_snes->cart->type, kCartSa1);
  ASSERT_NE(g_snes->cart->sa1, nullptr);
  for (int frame = 0; frame < 24; frame++) snes_run_frame(0);
  const uint8_t* results = &g_ram[0x40];  // a copy of I-RAM $000-$03F
  EXPECT_EQ(g_ram[0x10], 23);             // frame NMIs
  EXPECT_EQ(results[0] | results[1] << 8, 0xFFFC);  // -7 / 2
  EXPECT_EQ(results[2] | results[3] << 8, 1);
  EXPECT_EQ(results[4], 0x80);                        // $230B
  EXPECT_EQ(results[6] | results[7] << 8, 1025);      // $3FFF0001 x 1025 first leaves 40 bits
  EXPECT_EQ(results[8], 0xA5);                        // the S-CPU's BW-RAM byte, read by the SA-1
  EXPECT_EQ(g_ram[0x0F], 0x5A);                       // the SA-1's BW-RAM byte, read by the S-CPU
  for (int i = 0; i < 16; i++) EXPECT_EQ(results[0x10 + i], i + 1) << i;  // normal DMA
  EXPECT_EQ(std::vector<uint8_t>(results + 0x20, results + 0x30), conversion_tile());
  EXPECT_EQ(results[0x31], 10);  // SA-1 NMIs: frames 1, 3, ..., 19
  EXPECT_EQ(results[0x32], 9);   // SA-1 IRQs: frames 2, 4, ..., 18
  EXPECT_EQ(g_ram[0x11], 10);    // S-CPU IRQs through the replaced vector: one at start, one per SA-1 IRQ
  EXPECT_EQ(g_ram[0x12], 0);
  EXPECT_GT(g_snes->cart->sa1->instructions, 100000u);  // the SA-1 stays busy
}

TEST_F(CoprocessorCartTest, Sa1ConsoleResetLateInTheRunReturnsAtOnce) {
  ASSERT_TRUE(bridge_test::load_fixture("sa1_both_cpus"));
  for (int frame = 0; frame < 3; frame++) snes_run_frame(0);
  g_cpu.master_clock += 10000000000ull;  // as if the program had run for ten billion cycles
  g_cpu.access_start_clock = g_cpu.master_clock;
  snes_reset(1);
  Sa1* sa1 = g_snes->cart->sa1;
  EXPECT_EQ(sa1->clock, g_cpu.access_start_clock);
  const uint64_t before = sa1->instructions;
  for (int frame = 0; frame < 3; frame++) snes_run_frame(0);
  EXPECT_LT(sa1->instructions - before, 1000000u);  // no catch-up over the whole run
  EXPECT_EQ(g_ram[0x40 + 4], 0x80);  // the SA-1 ran its reset code again after the reset
}

std::vector<uint8_t> machine_state() {
  return tw_test::serialize_to_bytes([](StateStream* stream) { snes_serialize(g_snes, stream); });
}

void expect_save_load_save_identical() {
  std::vector<uint8_t> first = machine_state();
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  snes_serialize(g_snes, &in);
  ASSERT_FALSE(in.error);
  EXPECT_EQ(machine_state(), first);
}

TEST_F(CoprocessorCartTest, SaveLoadSaveIsByteIdenticalOnBothBoards) {
  ASSERT_TRUE(bridge_test::load_fixture("sa1_both_cpus"));
  for (int frame = 0; frame < 5; frame++) snes_run_frame(0);
  expect_save_load_save_identical();
  for (int frame = 0; frame < 3; frame++) snes_run_frame(0);  // and it runs on after the load
  EXPECT_EQ(g_ram[0x10], 7);

  std::vector<uint8_t> rom = bridge_test::fixture_bytes("sdd1_dma");
  rom.resize(0x20000, 0);
  ASSERT_TRUE(bridge_test::load_rom(rom));
  snes_run_frame(0);
  expect_save_load_save_identical();
}

}  // namespace
