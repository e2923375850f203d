// General DMA transfer modes, HDMA tables, mid-frame enables, the S-DD1 hand-off and the section.
#include "machine/dma/dma.h"

#include <cstring>

#include "machine/cart/cart.h"
#include "machine/gsu/gsu.h"
#include "services/state_stream.h"
#include "tests/support/state_bytes.h"
#include "tests/machine/snes/machine_fixture.h"

using machine_test::BusEvent;
using machine_test::g_recorder;
using machine_test::set_dma_channel;

namespace {

std::vector<BusEvent> ppu_writes() {
  std::vector<BusEvent> out;
  for (const BusEvent& e : g_recorder.events)
    if (e.kind == 'P') out.push_back(e);
  return out;
}

// What a general DMA left behind: the PPU writes, the channels, the budget and activity, the first
// 512 WRAM bytes and the WMDATA port.
struct DmaOutcome {
  std::vector<BusEvent> writes;
  DmaChannel channels[8];
  uint32_t budget;
  uint8_t active;
  std::vector<uint8_t> wram;
  uint32_t wram_port;
};

class DmaTest : public MachineTest {
 protected:
  // Arms `channels` (already set up) and finishes the transfer either a dma_step at a time, idle
  // steps included, or with the machine's run-through.
  DmaOutcome finish_general_dma(uint8_t channels, bool stepped) {
    dma_write_enable(snes_->dma, channels, 0);
    if (stepped) {
      while (dma_step(snes_->dma)) {
      }
    } else {
      dma_run_general(snes_->dma);
    }
    DmaOutcome r;
    r.writes = ppu_writes();
    std::memcpy(r.channels, snes_->dma->channels, sizeof r.channels);
    r.budget = snes_->dma->step_budget;
    r.active = snes_->dma->active;
    r.wram.assign(wram_.begin(), wram_.begin() + 0x200);
    r.wram_port = snes_->wram_port;
    return r;
  }
};

TEST_F(DmaTest, EveryTransferModeWritesItsBAddressPatternTaggedAsGeneralDma) {
  for (uint8_t mode = 0; mode < 8; ++mode) {
    for (int i = 0; i < 8; ++i) wram_[0x2000 + i] = (uint8_t)(0x10 * mode + i);
    set_dma_channel(snes_, 2, mode, 0x18, 0x7E, 0x2000, 8);
    g_recorder.events.clear();
    snes_write(snes_, 0x00420B, 0x04);
    std::vector<BusEvent> writes = ppu_writes();
    ASSERT_EQ(writes.size(), 8u) << "mode " << (int)mode;
    for (int i = 0; i < 8; ++i) {
      BusEvent want{'P', (uint16_t)(0x2118 + kDmaUnitOffsets[mode][i & 3]), (uint8_t)(0x10 * mode + i), 1};
      EXPECT_EQ(writes[i], want) << "mode " << (int)mode << " byte " << i;
    }
    EXPECT_EQ(g_recorder.write_source, 0);  // back to the CPU afterwards
    EXPECT_EQ(snes_->dma->channels[2].armed, 0);
    EXPECT_EQ(snes_->dma->channels[2].unit_index, 0);
    EXPECT_EQ(snes_->dma->channels[2].a_address, 0x2008);
  }
}

TEST_F(DmaTest, ModeOneFromWramMatchesTheHardwareOrder) {
  const uint8_t bytes[] = {0xA1, 0xB2, 0xC3, 0xD4};
  std::memcpy(&wram_[0x2000], bytes, 4);
  set_dma_channel(snes_, 0, 0x01, 0x18, 0x7E, 0x2000, 4);
  snes_write(snes_, 0x00420B, 0x01);
  std::vector<BusEvent> want = {
      {'P', 0x2118, 0xA1, 1}, {'P', 0x2119, 0xB2, 1}, {'P', 0x2118, 0xC3, 1}, {'P', 0x2119, 0xD4, 1}};
  EXPECT_EQ(ppu_writes(), want);
}

TEST_F(DmaTest, FixedAndDecrementingSources) {
  wram_[0x0000] = 0x11;
  wram_[0xFFFF] = 0x22;
  wram_[0xFFFE] = 0x33;
  set_dma_channel(snes_, 0, 0x08, 0x04, 0x7E, 0x0000, 3);  // fixed
  snes_write(snes_, 0x00420B, 0x01);
  std::vector<BusEvent> fixed = {{'P', 0x2104, 0x11, 1}, {'P', 0x2104, 0x11, 1}, {'P', 0x2104, 0x11, 1}};
  EXPECT_EQ(ppu_writes(), fixed);
  g_recorder.events.clear();
  set_dma_channel(snes_, 0, 0x10, 0x04, 0x7E, 0x0000, 3);  // decrement wraps within the bank
  snes_write(snes_, 0x00420B, 0x01);
  std::vector<BusEvent> decrement = {{'P', 0x2104, 0x11, 1}, {'P', 0x2104, 0x22, 1}, {'P', 0x2104, 0x33, 1}};
  EXPECT_EQ(ppu_writes(), decrement);
  EXPECT_EQ(snes_->dma->channels[0].a_address, 0xFFFD);
}

TEST_F(DmaTest, ChannelsRunInOrderAndBToACopiesWmdata) {
  wram_[0x1000] = 0x01;
  wram_[0x1001] = 0x02;
  set_dma_channel(snes_, 5, 0x00, 0x01, 0x7E, 0x1000, 1);
  set_dma_channel(snes_, 1, 0x00, 0x02, 0x7E, 0x1001, 1);
  snes_write(snes_, 0x00420B, 0x22);
  std::vector<BusEvent> want = {{'P', 0x2102, 0x02, 1}, {'P', 0x2101, 0x01, 1}};
  EXPECT_EQ(ppu_writes(), want);

  // B -> A from WMDATA ($2180): the port advances and the bytes land at the A-bus address.
  wram_[0x4000] = 0xC1;
  wram_[0x4001] = 0xC2;
  snes_write(snes_, 0x002181, 0x00);
  snes_write(snes_, 0x002182, 0x40);
  snes_write(snes_, 0x002183, 0x00);
  set_dma_channel(snes_, 0, 0x80, 0x80, 0x7E, 0x5000, 2);
  snes_write(snes_, 0x00420B, 0x01);
  EXPECT_EQ(wram_[0x5000], 0xC1);
  EXPECT_EQ(wram_[0x5001], 0xC2);
  EXPECT_EQ(snes_->wram_port, 0x4002u);
}

// The machine runs a general DMA a byte per iteration; stepping it with dma_step (idle steps
// included) must give the same writes, channel registers, budget and end state.
TEST_F(DmaTest, RunningToTheEndMatchesSteppingWithIdleSteps) {
  for (int i = 0; i < 64; ++i) wram_[0x3000 + i] = (uint8_t)(i * 7 + 1);
  auto run = [&](bool stepped) {
    g_recorder.events.clear();
    set_dma_channel(snes_, 1, 0x01, 0x18, 0x7E, 0x3000, 5);
    set_dma_channel(snes_, 3, 0x09, 0x22, 0x7E, 0x3010, 3);
    set_dma_channel(snes_, 6, 0x14, 0x04, 0x7E, 0x3030, 7);
    return finish_general_dma(0x4A, stepped);
  };
  const DmaOutcome stepped = run(true);
  const DmaOutcome run_through = run(false);
  EXPECT_EQ(stepped.writes.size(), 15u);
  EXPECT_EQ(run_through.writes, stepped.writes);
  EXPECT_EQ(std::memcmp(run_through.channels, stepped.channels, sizeof stepped.channels), 0);
  EXPECT_EQ(run_through.budget, stepped.budget);
  EXPECT_EQ(run_through.active, 0);
  EXPECT_EQ(stepped.active, 0);
}

// Runs straight from memory stop at the edges of what memory maps plainly: ROM running into the
// WRAM mirror of a system bank, a decrement leaving ROM for the unmapped low half, a fixed ROM byte,
// and WMDATA fed from the WRAM it is filling. Each ends as stepping a byte at a time does.
TEST_F(DmaTest, RunsFromMemoryMatchSteppingAtTheirEdges) {
  std::vector<uint8_t> rom(0x10000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 13 + (i >> 8));
  cart_load(snes_->cart, kCartLoRom, rom.data(), (uint32_t)rom.size(), 0);
  auto run = [&](bool stepped) {
    for (int i = 0; i < 0x200; ++i) wram_[i] = (uint8_t)(0xA0 ^ i);
    g_recorder.events.clear();
    snes_write(snes_, 0x002181, 0x04);  // WMDATA at $7E:0104, fed from $7E:0100 on
    snes_write(snes_, 0x002182, 0x01);
    snes_write(snes_, 0x002183, 0x00);
    set_dma_channel(snes_, 0, 0x00, 0x04, 0x80, 0xFFFC, 9);   // ROM, then $80:0000 (WRAM)
    set_dma_channel(snes_, 2, 0x11, 0x18, 0x00, 0x8003, 7);   // mode 1 down past $8000
    set_dma_channel(snes_, 4, 0x08, 0x22, 0x81, 0x9000, 5);   // fixed ROM byte
    set_dma_channel(snes_, 5, 0x00, 0x80, 0x7E, 0x0100, 12);  // WMDATA reads what it wrote
    return finish_general_dma(0x35, stepped);
  };
  const DmaOutcome stepped = run(true);
  const DmaOutcome runs = run(false);
  EXPECT_EQ(stepped.writes.size(), 21u);
  EXPECT_EQ(runs.writes, stepped.writes);
  EXPECT_EQ(runs.wram, stepped.wram);
  EXPECT_EQ(std::memcmp(runs.channels, stepped.channels, sizeof stepped.channels), 0);
  EXPECT_EQ(runs.wram_port, stepped.wram_port);
  EXPECT_EQ(stepped.wram[0x10C], stepped.wram[0x104]);  // the first byte, read back twice
  EXPECT_EQ(stepped.writes[4], (BusEvent{'P', 0x2104, 0xA0, 1}));  // $80:0000 after $80:FFFF
}

// SuperFX boards: runs straight from Game Pak RAM (banks $70-$71 and $F0-$F1, $6000-$7FFF of the
// system banks, a RAM smaller than the window mirrored through it) end as byte-at-a-time moves do,
// and while the running GSU holds the RAM both read it as 0.
TEST_F(DmaTest, RunsFromGamePakRamMatchStepping) {
  gsu_install_cart_ops();
  std::vector<uint8_t> rom(0x20000, 0);
  for (const uint32_t ram_size : {0x20000u, 0x800u}) {
    cart_load(snes_->cart, kCartSuperFx, rom.data(), (uint32_t)rom.size(), (int32_t)ram_size);
    ASSERT_NE(snes_->cart->gsu, nullptr);
    uint8_t* ram = snes_->cart->sram;
    for (uint32_t i = 0; i < ram_size; ++i) ram[i] = (uint8_t)(i * 11 + (i >> 8) + 1);
    for (const bool gsu_holds_ram : {false, true}) {
      if (gsu_holds_ram) {
        snes_write(snes_, 0x00303A, 0x08);  // RAN, then a start (the GSU runs only when caught up)
        snes_write(snes_, 0x00301E, 0x00);
        snes_write(snes_, 0x00301F, 0x00);
      }
      auto run = [&](bool stepped) {
        g_recorder.events.clear();
        set_dma_channel(snes_, 0, 0x01, 0x18, 0x70, 0x07F8, 16);  // across a 2 KiB mirror's edge
        set_dma_channel(snes_, 1, 0x00, 0x04, 0xF1, 0xFFFA, 9);   // past the bank's end
        set_dma_channel(snes_, 2, 0x10, 0x04, 0x80, 0x6003, 7);   // down past $6000
        set_dma_channel(snes_, 3, 0x08, 0x22, 0x71, 0x0123, 5);   // a fixed byte
        set_dma_channel(snes_, 4, 0x00, 0x04, 0x3F, 0x7FFC, 6);   // up past $7FFF
        return finish_general_dma(0x1F, stepped);
      };
      const DmaOutcome stepped = run(true);
      const DmaOutcome runs = run(false);
      ASSERT_EQ(stepped.writes.size(), 43u);
      EXPECT_EQ(runs.writes, stepped.writes) << ram_size << " " << gsu_holds_ram;
      EXPECT_EQ(std::memcmp(runs.channels, stepped.channels, sizeof stepped.channels), 0);
      EXPECT_EQ(runs.budget, stepped.budget);
      EXPECT_EQ(stepped.writes[0].value, gsu_holds_ram ? 0 : ram[0x07F8]);
    }
  }
}

TEST_F(DmaTest, RegistersReadBackAndPowerOn) {
  EXPECT_EQ(snes_read(snes_, 0x004350), 0xFF);  // mode 7 and every DMAP flag after reset
  EXPECT_EQ(snes_read(snes_, 0x00435A), 0xFF);
  set_dma_channel(snes_, 3, 0x5A, 0x22, 0x12, 0x3456, 0x789A);
  snes_write(snes_, 0x004337, 0x9B);
  snes_write(snes_, 0x004338, 0xCD);
  snes_write(snes_, 0x004339, 0xEF);
  snes_write(snes_, 0x00433A, 0x44);
  snes_write(snes_, 0x00433B, 0x55);
  snes_write(snes_, 0x00433C, 0x66);
  const uint8_t want[16] = {0x5A, 0x22, 0x56, 0x34, 0x12, 0x9A, 0x78, 0x9B,
                            0xCD, 0xEF, 0x44, 0x55, 0x00, 0x00, 0x00, 0x55};
  for (int r = 0; r < 16; ++r) EXPECT_EQ(snes_read(snes_, 0x004330 + r), want[r]) << "register " << r;
}

class HdmaTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t table[] = {0x81, 0xAA, 0x01, 0xBB, 0x00};
    std::memcpy(rom.data(), table, sizeof table);
    cart_load(snes_->cart, kCartLoRom, rom.data(), (uint32_t)rom.size(), 0);
  }
};

TEST_F(HdmaTest, RepeatAndSingleEntriesWithPreload) {
  set_dma_channel(snes_, 0, 0x00, 0x0D, 0x00, 0x8000, 0);
  snes_write(snes_, 0x00420C, 0x01);
  hdma_init_frame(snes_->dma);
  EXPECT_EQ(snes_->dma->channels[0].line_counter, 0x81);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0);
  g_recorder.events.clear();
  hdma_preload_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xAA, 2}}));
  EXPECT_EQ(snes_->dma->channels[0].table_address, 0x8001);
  g_recorder.events.clear();
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xAA, 2}}));
  EXPECT_EQ(snes_->dma->channels[0].line_counter, 0x01);
  g_recorder.events.clear();
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xBB, 2}}));
  EXPECT_EQ(snes_->dma->channels[0].hdma_terminated, 1);
  g_recorder.events.clear();
  for (int line = 0; line < 5; ++line) hdma_run_line(snes_->dma);
  EXPECT_TRUE(ppu_writes().empty());
  hdma_init_frame(snes_->dma);
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xAA, 2}}));
  EXPECT_EQ(g_recorder.write_source, 0);
}

TEST_F(HdmaTest, IndirectTableWithRepeatAndSingleEntries) {
  const uint8_t table[] = {0x82, 0x00, 0x30, 0x01, 0x10, 0x30, 0x00};
  std::memcpy(&wram_[0x6000], table, sizeof table);
  const uint8_t data[] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(&wram_[0x3000], data, sizeof data);
  wram_[0x3010] = 0xAA;
  wram_[0x3011] = 0xBB;
  set_dma_channel(snes_, 6, 0x41, 0x26, 0x7E, 0x6000, 0);  // indirect, mode 1, to $2126/$2127
  snes_write(snes_, 0x004367, 0x7E);                   // indirect bank
  snes_write(snes_, 0x00420C, 0x40);
  hdma_init_frame(snes_->dma);
  EXPECT_EQ(snes_->dma->channels[6].byte_count, 0x3000);
  g_recorder.events.clear();
  for (int line = 0; line < 5; ++line) hdma_run_line(snes_->dma);
  std::vector<BusEvent> want = {{'P', 0x2126, 0x11, 2}, {'P', 0x2127, 0x22, 2}, {'P', 0x2126, 0x33, 2},
                                {'P', 0x2127, 0x44, 2}, {'P', 0x2126, 0xAA, 2}, {'P', 0x2127, 0xBB, 2}};
  EXPECT_EQ(ppu_writes(), want);
  EXPECT_EQ(snes_->dma->channels[6].hdma_terminated, 1);
}

TEST_F(HdmaTest, NonRepeatEntryWritesOnceThenWaits) {
  const uint8_t table[] = {0x03, 0x5A, 0x00};
  std::memcpy(&wram_[0x6100], table, sizeof table);
  set_dma_channel(snes_, 1, 0x00, 0x21, 0x7E, 0x6100, 0);
  snes_write(snes_, 0x00420C, 0x02);
  hdma_init_frame(snes_->dma);
  g_recorder.events.clear();
  for (int line = 0; line < 4; ++line) hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x2121, 0x5A, 2}}));
  EXPECT_EQ(snes_->dma->channels[1].hdma_terminated, 1);
}

// A channel enabled mid-frame loads its table fresh at its next HDMA point and transfers there,
// as a channel enabled at the frame start does at line 0.
TEST_F(HdmaTest, MidFrameEnableLoadsAndTransfersAtItsNextLine) {
  set_dma_channel(snes_, 0, 0x00, 0x0D, 0x00, 0x8000, 0);
  hdma_init_frame(snes_->dma);  // channel not enabled yet
  snes_write(snes_, 0x00420C, 0x01);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0x01);
  g_recorder.events.clear();
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xAA, 2}}));
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0);
  EXPECT_EQ(snes_->dma->channels[0].line_counter, 0x01);  // the next entry is loaded
  // Enabling it again does not restart the table.
  snes_write(snes_, 0x00420C, 0x01);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0);
  g_recorder.events.clear();
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xBB, 2}}));
  // Switched off and on again, it starts over from the table's first entry.
  snes_write(snes_, 0x00420C, 0x00);
  snes_write(snes_, 0x00420C, 0x01);
  g_recorder.events.clear();
  hdma_run_line(snes_->dma);
  EXPECT_EQ(ppu_writes(), (std::vector<BusEvent>{{'P', 0x210D, 0xAA, 2}}));
  // Disabling drops a pending load.
  snes_write(snes_, 0x00420C, 0x00);
  snes_write(snes_, 0x00420C, 0x01);
  snes_write(snes_, 0x00420C, 0x00);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0);
}

struct EnableCase {
  uint16_t enable_line, enable_dot;
  uint16_t first_write_line;
};

TEST_F(HdmaTest, MidFrameEnableThroughTheBeamTakesEffectOnTheRightLine) {
  // HDMAEN is latched at each line's HDMA point (dot 256, master cycle 1024).
  const EnableCase cases[] = {{50, 0, 50}, {50, 1023, 50}, {50, 1024, 51}, {50, 1300, 51}};
  for (const EnableCase& c : cases) {
    snes_reset_machine(snes_, 1);
    snes_set_inline_hdma(snes_, 1);
    set_dma_channel(snes_, 0, 0x00, 0x0D, 0x00, 0x8000, 0);
    snes_advance_timing(snes_, c.enable_line * 1364 + c.enable_dot);
    g_recorder.events.clear();
    snes_write(snes_, 0x00420C, 0x01);
    int first_line = -1;
    for (int line = 0; line < 6 && first_line < 0; ++line) {
      uint16_t v = snes_->v_counter;
      snes_advance_timing(snes_, snes_cycles_to_line(snes_, (v + 1) % 262));
      if (!ppu_writes().empty()) first_line = v;
    }
    EXPECT_EQ(first_line, c.first_write_line) << "enabled at " << c.enable_line << ":" << c.enable_dot;
    EXPECT_EQ(ppu_writes()[0], (BusEvent{'P', 0x210D, 0xAA, 2}));
  }
}

// A stand-in S-DD1 behind the coprocessor seam, owning channels armed from banks $C0-$FF.
struct FakeSdd1 {
  std::vector<uint32_t> armed_sources;
  uint8_t owned_mask = 0;
  std::vector<std::pair<uint16_t, uint8_t>> shadow;
};
FakeSdd1 g_sdd1;

TEST_F(DmaTest, SDd1ReceivesArmedChannelsAndSuppliesTheirBytes) {
  CartCoprocessorOps ops = {};
  ops.create = [](Cart*) -> void* { return &g_sdd1; };
  ops.dma_arm_channel = [](void* unit, uint8_t channel, uint32_t source, uint16_t) {
    auto* s = static_cast<FakeSdd1*>(unit);
    s->armed_sources.push_back(source);
    s->owned_mask |= (uint8_t)(1 << channel);
  };
  ops.dma_channel_armed = [](void* unit, uint8_t channel) -> int {
    return (static_cast<FakeSdd1*>(unit)->owned_mask >> channel) & 1;
  };
  ops.dma_byte = [](void*, uint8_t channel, uint8_t, uint8_t) -> uint8_t { return (uint8_t)(0xD0 + channel); };
  ops.register_shadow_write = [](void* unit, uint16_t address, uint8_t value) {
    static_cast<FakeSdd1*>(unit)->shadow.push_back({address, value});
  };
  cart_set_coprocessor_ops(kCartSdd1, &ops);
  g_sdd1 = FakeSdd1();
  std::vector<uint8_t> rom(0x10000, 0x77);
  cart_load(snes_->cart, kCartSdd1, rom.data(), (uint32_t)rom.size(), 0);
  set_dma_channel(snes_, 2, 0x00, 0x18, 0xC1, 0x2345, 2);  // compressed source
  set_dma_channel(snes_, 3, 0x00, 0x19, 0x80, 0x8000, 1);  // plain ROM source
  EXPECT_EQ(g_sdd1.shadow.size(), 14u);  // every $43xx write, once
  g_recorder.events.clear();
  snes_write(snes_, 0x00420B, 0x0C);
  EXPECT_EQ(g_sdd1.armed_sources, (std::vector<uint32_t>{0xC12345}));
  std::vector<BusEvent> want = {{'P', 0x2118, 0xD2, 1}, {'P', 0x2118, 0xD2, 1}, {'P', 0x2119, 0x77, 1}};
  EXPECT_EQ(ppu_writes(), want);
}

TEST_F(DmaTest, SectionRoundTripsAndMasksModeAndUnitIndex) {
  set_dma_channel(snes_, 4, 0x03, 0x18, 0x7E, 0x1234, 0x10);
  snes_->dma->channels[4].unit_index = 2;
  snes_->dma->step_budget = 0;
  std::vector<uint8_t> bytes =
      tw_test::serialize_to_bytes([this](StateStream* stream) { dma_serialize(snes_->dma, stream); });
  ASSERT_EQ(bytes.size(), kDmaStateSize);
  EXPECT_EQ(bytes[4 * 26 + 16], 3);
  EXPECT_EQ(bytes[4 * 26 + 24], 2);
  bytes[4 * 26 + 16] = 0xFB;  // mode
  bytes[4 * 26 + 24] = 0xFE;  // unit index
  bytes[4 * 26 + 17] = 0x40;  // a flag byte
  dma_reset(snes_->dma);
  StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
  dma_serialize(snes_->dma, &in);
  ASSERT_EQ(in.error, 0);
  EXPECT_EQ(snes_->dma->channels[4].mode, 3);
  EXPECT_EQ(snes_->dma->channels[4].unit_index, 2);
  EXPECT_EQ(snes_->dma->channels[4].fixed, 1);
  EXPECT_EQ(snes_->dma->channels[4].a_address, 0x1234);
  // A truncated section changes nothing.
  dma_reset(snes_->dma);
  StateStream short_in = state_stream_memory_reader(bytes.data(), 100);
  dma_serialize(snes_->dma, &short_in);
  EXPECT_NE(short_in.error, 0);
  EXPECT_EQ(snes_->dma->channels[0].mode, 7);
}

}  // namespace
