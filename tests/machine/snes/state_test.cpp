// Save-state order, the older layouts, and loads of damaged states.
#include <cstring>
#include <random>

#include "machine/cart/cart.h"
#include "machine/dma/dma.h"
#include "machine/joypad/joypad.h"
#include "services/state_stream.h"
#include "tests/machine/snes/machine_fixture.h"

using machine_test::g_recorder;
using machine_test::load_state;
using machine_test::save_state;

namespace {

// Offsets of the sections in a current-layout state of a machine with the stand-in devices and no
// cartridge SRAM: CpuRegs, (APU: empty), DMA, PPU, (cartridge: empty), timing, WRAM, port, ...
constexpr size_t kDmaAt = 24;
constexpr size_t kPpuAt = kDmaAt + kDmaStateSize;
constexpr size_t kTimingAt = kPpuAt + 8 + 66656;
constexpr size_t kWramAt = kTimingAt + 96;
constexpr size_t kPortAt = kWramAt + kSnesWramSize;
constexpr size_t kPortBytesAt = kPortAt + 4;
constexpr size_t kJoypadAt = kPortBytesAt + 7;
constexpr size_t kNmiAt = kJoypadAt + 58;
constexpr size_t kStateSize = kNmiAt + 1;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

class StateTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // A machine with something in every section.
    snes_->cpu_regs->a = 0x1234;
    snes_->cpu_regs->pb = 0x80;
    snes_write(snes_, 0x004300, 0x01);
    snes_write(snes_, 0x004301, 0x18);
    snes_write(snes_, 0x004372, 0x99);
    g_recorder.ppu_payload[100] = 0x42;
    snes_->h_counter = 700;
    snes_->v_counter = 200;
    snes_->htime = 0x120;
    snes_->h_irq_enable = 1;
    snes_->apu_cycles_owed = 12.5;
    snes_->irq.missed = 9;
    snes_->product = 0xBEEF;
    wram_[0x1FFFF] = 0xEE;
    snes_->wram_port = 0x12345;
    snes_->strobe = 1;
    snes_->latched_port_word[1] = 0x0ABC;
    joypad_set_pad(5, 0x0123);
    snes_->nmi_flag = 1;
  }
};

TEST_F(StateTest, SaveLoadSaveIsByteIdentical) {
  std::vector<uint8_t> first = save_state(snes_);
  ASSERT_EQ(first.size(), kStateSize);
  EXPECT_EQ(first[kDmaAt + 0], 0x18);  // channel 0 B address
  EXPECT_EQ(first[kPpuAt], 'P');
  EXPECT_EQ(first[kTimingAt] | first[kTimingAt + 1] << 8, 700);
  EXPECT_EQ(first[kWramAt + 0x1FFFF], 0xEE);
  EXPECT_EQ(first[kNmiAt], 1);

  snes_reset_machine(snes_, 1);
  joypad_set_pad(5, 0);
  g_recorder.ppu_payload[100] = 0;
  ASSERT_TRUE(load_state(snes_, first));
  EXPECT_EQ(snes_->h_counter, 700);
  EXPECT_EQ(snes_->cpu_regs->a, 0x1234);
  EXPECT_EQ(snes_->cpu_regs->flag_e, 0);  // cleared after a load
  EXPECT_EQ(g_recorder.ppu_payload[100], 0x42);
  EXPECT_EQ(joypad_block()->pad[5], 0x0123);
  EXPECT_EQ(save_state(snes_), first);
}

TEST_F(StateTest, VersionSevenStateWithOldLayoutsLoads) {
  std::vector<uint8_t> current = save_state(snes_);
  // Hand-build version 7: the 216-byte DMA section, the 40-byte timing block, no joypad block,
  // no NMI flag.
  std::vector<uint8_t> old;
  old.insert(old.end(), current.begin(), current.begin() + kDmaAt);
  old.insert(old.end(), current.begin() + kDmaAt, current.begin() + kDmaAt + 208);  // channels
  std::vector<uint8_t> tail(8, 0);
  put32(tail, 0, 6);  // step budget
  tail[4] = 1;        // active
  old.insert(old.end(), tail.begin(), tail.end());
  old.insert(old.end(), current.begin() + kPpuAt, current.begin() + kTimingAt);
  std::vector<uint8_t> timing(40, 0);
  put16(timing, 0, 300);    // H
  put16(timing, 2, 226);    // V
  put16(timing, 20, 0x55);  // HTIME
  timing[26] = 1;           // in vblank
  timing[27] = 1;           // auto-joypad enable
  put16(timing, 28, 1000);  // busy
  put16(timing, 32, 0x1111);
  put16(timing, 34, 0x2222);
  put16(timing, 36, 0x3333);
  old.insert(old.end(), timing.begin(), timing.end());
  old.insert(old.end(), current.begin() + kWramAt, current.begin() + kJoypadAt);
  ASSERT_EQ(old.size(), kStateSize - 6 - 56 - 58 - 1);

  dma_set_hdma_init_mask(snes_->dma, 0x81);
  ASSERT_TRUE(load_state(snes_, old, 7));
  EXPECT_EQ(snes_->h_counter, 300);
  EXPECT_EQ(snes_->v_counter, 226);
  EXPECT_EQ(snes_->htime, 0x55);
  EXPECT_EQ(snes_->in_vblank, 1);
  EXPECT_EQ(snes_->auto_joypad_busy, 1000);
  EXPECT_EQ(snes_->product, 0x1111);
  EXPECT_EQ(snes_->dividend, 0x2222);
  EXPECT_EQ(snes_->quotient, 0x3333);
  EXPECT_EQ(snes_->irq.missed, 0u);  // not in the old block
  EXPECT_EQ(snes_->multiplicand, 0);
  EXPECT_EQ(snes_->nmi_flag, 0);     // no NMI byte before version 10
  EXPECT_EQ(snes_->dma->step_budget, 6u);
  EXPECT_EQ(snes_->dma->channels[7].a_address & 0xFF, 0x99);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0);
  EXPECT_EQ(snes_->strobe, 1);
  EXPECT_EQ(g_recorder.ppu_payload[100], 0x42);
}

TEST_F(StateTest, OldLayoutIsDecidedByVersion) {
  std::vector<uint8_t> before = save_state(snes_);
  // Old layouts (216-byte DMA section, 40-byte timing block) followed by a joypad block: exactly
  // what an old-layout reader of version 8 would take in full. Version 8 has the current layouts,
  // so these bytes do not line up, the load is refused and nothing changes.
  std::vector<uint8_t> old(before.begin(), before.begin() + kDmaAt + 208);
  old.resize(old.size() + 8, 0);
  old.insert(old.end(), before.begin() + kPpuAt, before.begin() + kTimingAt);
  std::vector<uint8_t> timing(40, 0);
  put16(timing, 0, 300);  // H
  old.insert(old.end(), timing.begin(), timing.end());
  old.insert(old.end(), before.begin() + kWramAt, before.begin() + kNmiAt);
  EXPECT_FALSE(load_state(snes_, old, 8));
  EXPECT_EQ(snes_->h_counter, 700);
  EXPECT_EQ(save_state(snes_), before);
  // And a current state read as version 7 has no tag 216 bytes ahead: current layouts.
  snes_reset_machine(snes_, 1);
  std::vector<uint8_t> v7(before.begin(), before.begin() + kJoypadAt);
  ASSERT_TRUE(load_state(snes_, v7, 7));
  EXPECT_EQ(snes_->h_counter, 700);
  EXPECT_EQ(snes_->irq.missed, 9u);
}

struct BadField {
  const char* name;
  size_t offset;
  uint32_t value;
  int width;
};

TEST_F(StateTest, OutOfRangeBeamIsRefusedAndMachineKept) {
  std::vector<uint8_t> good = save_state(snes_);
  const BadField cases[] = {
      {"H counter", kTimingAt + 0, 1364, 2},
      {"V counter", kTimingAt + 2, 262, 2},
      {"H counter max", kTimingAt + 0, 0xFFFF, 2},
  };
  snes_->h_counter = 5;
  std::vector<uint8_t> before = save_state(snes_);
  for (const BadField& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.width == 2) put16(bad, c.offset, (uint16_t)c.value);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_state(snes_, bad)) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("beam position out of range"), std::string::npos) << err;
    EXPECT_EQ(save_state(snes_), before) << c.name;
  }
}

TEST_F(StateTest, FieldsWithNaturalWidthsAreMasked) {
  std::vector<uint8_t> bad = save_state(snes_);
  put32(bad, kPortAt, 0xFFFFFFFF);
  bad[kPortBytesAt + 1] = 200;  // serial read count
  put16(bad, kTimingAt + 20, 0xFFFF);  // HTIME
  put16(bad, kTimingAt + 84, 0xFFFF);  // auto-joypad busy
  double nan = std::nan("");
  std::memcpy(&bad[kTimingAt + 8], &nan, 8);
  bad[kDmaAt + 16] = 0xFF;  // channel 0 mode
  bad[kDmaAt + 24] = 0xFF;  // channel 0 unit index
  bad[kJoypadAt + 44] = 0xFF;
  ASSERT_TRUE(load_state(snes_, bad));
  EXPECT_EQ(snes_->wram_port, 0x1FFFFu);
  EXPECT_EQ(snes_->serial_read_count[0], 16);
  EXPECT_EQ(snes_->htime, 0x1FF);
  EXPECT_EQ(snes_->auto_joypad_busy, kSnesAutoJoypadCycles);
  EXPECT_EQ(snes_->apu_cycles_owed, 0.0);
  EXPECT_EQ(snes_->dma->channels[0].mode, 7);
  EXPECT_EQ(snes_->dma->channels[0].unit_index, 3);
  snes_run_owed_apu_cycles(snes_);
  snes_write(snes_, 0x00420B, 0x01);  // runs with the masked mode and unit index
}

TEST_F(StateTest, UnreadableVersionsAreRefused) {
  std::vector<uint8_t> good = save_state(snes_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(load_state(snes_, good, 5));
  EXPECT_FALSE(load_state(snes_, good, 11));
  testing::internal::GetCapturedStderr();
}

TEST_F(StateTest, DamagedStatesNeverCrashOrHalfLoad) {
  std::vector<uint8_t> good = save_state(snes_);
  snes_->h_counter = 1;  // differs from the state
  std::vector<uint8_t> before = save_state(snes_);
  std::mt19937 rng(1234);
  testing::internal::CaptureStderr();
  int refused = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bad = good;
    if (round % 3 == 0) {
      bad.resize(rng() % bad.size());
    } else {
      // Hit the small sections (timing, DMA, port bytes, joypad) more than the big memories.
      size_t hot[] = {kDmaAt, kTimingAt, kPortAt, kJoypadAt};
      for (int i = 0; i < 8; ++i) {
        size_t base = hot[rng() % 4];
        bad[base + rng() % 96 % (bad.size() - base)] = (uint8_t)rng();
      }
    }
    int version = 6 + (int)(rng() % 5);
    if (load_state(snes_, bad, version)) {
      EXPECT_LT(snes_->h_counter, 1364);
      EXPECT_LT(snes_->v_counter, 262);
      EXPECT_LE(snes_->wram_port, 0x1FFFFu);
      ASSERT_TRUE(load_state(snes_, before));
    } else {
      refused++;
      ASSERT_EQ(save_state(snes_), before) << "round " << round;
    }
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(refused, 10);
}

}  // namespace
