// The machine with its real picture unit: bus routing reaches the PPU, the PPU sees the machine's
// beam, DMA feeds it, and its section travels in the machine's save state.
#include "machine/standard/standard_devices.h"

#include <vector>

#include "machine/apu/apu.h"
#include "machine/cart/cart.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/seams.h"
#include "machine/snes/snes.h"
#include "services/state_stream.h"
#include "tests/machine/snes/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

class StandardMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_set_device_hooks(nullptr);
    snes_use_standard_devices();
    snes = snes_create(wram.data());
    std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path("minimal_lorom"));
    ASSERT_TRUE(snes_load(snes, rom.data(), (int32_t)rom.size()));
    snes_reset_machine(snes, 1);
  }
  void TearDown() override {
    snes_destroy(snes);
    snes_set_device_hooks(nullptr);
  }
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000);
  Snes* snes = nullptr;
};

TEST_F(StandardMachine, CgramThroughTheABusAndTheBBus) {
  snes_write(snes, 0x002121, 0x10);
  snes_write(snes, 0x002122, 0x34);
  snes_write(snes, 0x802122, 0x12);  // mirror bank
  snes_write_bbus(snes, 0x21, 0x10);
  EXPECT_EQ(snes_read(snes, 0x00213B), 0x34);
  EXPECT_EQ(snes_read_bbus(snes, 0x3B) & 0x7F, 0x12);
}

TEST_F(StandardMachine, CounterLatchSeesTheMachineBeam) {
  snes_advance_clock(snes, 1364 * 100 + 400);  // line 100, H = 400 master cycles = dot 100
  snes_read(snes, 0x002137);
  uint8_t h_low = snes_read(snes, 0x00213C);
  uint8_t h_high = snes_read(snes, 0x00213C) & 1;
  uint8_t v_low = snes_read(snes, 0x00213D);
  uint8_t v_high = snes_read(snes, 0x00213D) & 1;
  EXPECT_EQ(h_low | h_high << 8, 100);
  EXPECT_EQ(v_low | v_high << 8, 100);
}

TEST_F(StandardMachine, GeneralDmaFillsVram) {
  for (int i = 0; i < 8; ++i) wram[0x100 + i] = (uint8_t)(0xA0 + i);
  snes_write(snes, 0x002115, 0x80);  // increment after $2119
  snes_write(snes, 0x002116, 0x00);
  snes_write(snes, 0x002117, 0x10);  // word address $1000
  snes_write(snes, 0x004300, 0x01);  // mode 1: $2118/$2119
  snes_write(snes, 0x004301, 0x18);
  snes_write(snes, 0x004302, 0x00);
  snes_write(snes, 0x004303, 0x01);
  snes_write(snes, 0x004304, 0x7E);
  snes_write(snes, 0x004305, 0x08);
  snes_write(snes, 0x004306, 0x00);
  snes_write(snes, 0x00420B, 0x01);
  const Ppu* ppu = snes->ppu;
  EXPECT_EQ(ppu->vram[0x1000], 0xA1A0);
  EXPECT_EQ(ppu->vram[0x1003], 0xA7A6);
}

TEST_F(StandardMachine, SaveLoadSaveIsIdenticalWithThePpuSection) {
  snes_write(snes, 0x002121, 0x02);
  snes_write(snes, 0x002122, 0x55);
  snes_write(snes, 0x002122, 0x2A);
  snes_write(snes, 0x002105, 0x01);
  std::vector<uint8_t> first = machine_test::save_state(snes);
  snes_write(snes, 0x002121, 0x02);
  snes_write(snes, 0x002122, 0x00);
  snes_write(snes, 0x002122, 0x00);
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  snes_serialize(snes, &in);
  ASSERT_EQ(in.error, 0);
  EXPECT_EQ(snes->ppu->cgram[2], 0x2A55);
  EXPECT_EQ(machine_test::save_state(snes), first);
}

}  // namespace

namespace {

// The SPC700 boots from its IPL ROM and announces itself with $AA/$BB on ports 0 and 1; the CPU
// sees that through $2140/$2141 once the machine has owed the APU enough time.
TEST_F(StandardMachine, ApuBootSignatureReachesTheCpuPorts) {
  for (int i = 0; i < 20 && snes_read(snes, 0x002140) != 0xAA; ++i) {
    snes->apu_cycles_owed += 1000;
    snes_run_owed_apu_cycles(snes);
  }
  EXPECT_EQ(snes_read(snes, 0x002140), 0xAA);
  EXPECT_EQ(snes_read(snes, 0x002141), 0xBB);
  EXPECT_EQ(snes->apu_cycles_owed, 0.0);
}

TEST_F(StandardMachine, OwedApuTimeAboveTheLimitIsCountedAsDropped) {
  snes->apu_cycles_owed = 25000.5;
  snes_run_owed_apu_cycles(snes);
  EXPECT_EQ(apu_catch_up_dropped_cycles(snes->apu), 15000u);
  EXPECT_EQ(snes->apu_cycles_owed, 0.0);  // the debt was cut to the limit first
}

}  // namespace
