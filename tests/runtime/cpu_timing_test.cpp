// Access-time table, WRAM and battery-RAM offset rules, DRAM-refresh accounting.
#include "runtime/cpu_timing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/cpu_state.h"

namespace {

// The state is filled with 0xAA first, so any field the init left alone would read back as nonzero
// garbage; p is 0x34 because only M (bit 5), X (bit 4) and I (bit 2) start set, and
// cpu_state_pack_p rebuilt from the separate flags must give the same byte.
TEST(CpuStateTest, InitSetsPowerOnValues) {
  CpuState state;
  std::memset(&state, 0xAA, sizeof state);
  uint8_t wram[4];
  cpu_state_init(&state, wram);
  EXPECT_EQ(state.s, 0x01FF);
  EXPECT_EQ(state.p, 0x34);
  EXPECT_EQ(state.flag_e, 1);
  EXPECT_EQ(state.flag_m, 1);
  EXPECT_EQ(state.flag_x, 1);
  EXPECT_EQ(state.flag_i, 1);
  EXPECT_EQ(state.flag_c | state.flag_z | state.flag_n | state.flag_v | state.flag_d, 0);
  EXPECT_EQ(state.a | state.x | state.y | state.d | state.db | state.pb | state.return_size, 0);
  EXPECT_EQ(state.wram, wram);
  EXPECT_EQ(state.master_clock | state.cycles | state.access_start_clock, 0u);
  EXPECT_EQ(cpu_state_pack_p(&state), 0x34);
}

struct AccessCase {
  uint32_t address;
  uint32_t slow;
  // Both columns are master cycles per access; slow is with g_memsel 0.
  uint32_t fast;  // with MEMSEL bit 0 set
};

// Only banks $80-$BF at $8000 and up and all of $C0-$FF speed up to 6 with MEMSEL; bank $00 ROM,
// WRAM and the low pages keep their times, with $2000-$3FFF and $4200-$5FFF at 6 and $4000-$41FF
// at 12 either way.
TEST(CpuTimingTest, AccessCyclesByRegionWithAndWithoutMemsel) {
  const AccessCase cases[] = {
      {0x000000, 8, 8},   {0x001FFF, 8, 8},   {0x002000, 6, 6},   {0x003FFF, 6, 6},   {0x004000, 12, 12},
      {0x0041FF, 12, 12}, {0x004200, 6, 6},   {0x005FFF, 6, 6},   {0x006000, 8, 8},   {0x007FFF, 8, 8},
      {0x008000, 8, 8},   {0x3FFFFF, 8, 8},   {0x808000, 8, 6},   {0xBFFFFF, 8, 6},   {0x802000, 6, 6},
      {0x804000, 12, 12}, {0x800000, 8, 8},   {0x400000, 8, 8},   {0x7E0000, 8, 8},   {0x7FFFFF, 8, 8},
      {0xC00000, 8, 6},   {0xFFFFFF, 8, 6},
  };
  for (const AccessCase& c : cases) {
    g_memsel = 0;
    EXPECT_EQ(cpu_bus_access_cycles(c.address), c.slow) << std::hex << c.address;
    g_memsel = 1;
    EXPECT_EQ(cpu_bus_access_cycles(c.address), c.fast) << std::hex << c.address;
  }
  // g_memsel is global, so it is put back to slow for the tests that follow.
  g_memsel = 0;
}

// Banks $7E/$7F map linearly over 128 KiB ($7F:FFFF is 0x1FFFF); other banks see only the
// $0000-$1FFF mirror, and only in $00-$3F and $80-$BF, with -1 elsewhere.
TEST(CpuTimingTest, WramOffsets) {
  EXPECT_EQ(cpu_bus_wram_offset(0x7E, 0x1234), 0x1234);
  EXPECT_EQ(cpu_bus_wram_offset(0x7F, 0xFFFF), 0x1FFFF);
  EXPECT_EQ(cpu_bus_wram_offset(0x00, 0x1FFF), 0x1FFF);
  EXPECT_EQ(cpu_bus_wram_offset(0xBF, 0x0000), 0x0000);
  EXPECT_EQ(cpu_bus_wram_offset(0x00, 0x2000), -1);
  EXPECT_EQ(cpu_bus_wram_offset(0x40, 0x0000), -1);
  EXPECT_EQ(cpu_bus_wram_offset(0xC0, 0x1000), -1);
}

struct SramCase {
  uint8_t type;
  uint32_t size;
  uint8_t bank;
  uint16_t address;
  int32_t offset;
};

// Worked case: type 1, size 0x20000, $71:0001 gives (0x71 - 0x70) * 0x8000 + 1 = 0x8001, while
// size 0x8000 masks the same sum down to 1; a size of 0 or type 3 always gives -1.
TEST(CpuTimingTest, SramOffsetsAreMaskedBySize) {
  const SramCase cases[] = {
      {1, 0x2000, 0x70, 0x0000, 0},      {1, 0x2000, 0x70, 0x2000, 0},      {1, 0x2000, 0x70, 0x1FFF, 0x1FFF},
      {1, 0x2000, 0x70, 0x8000, -1},     {1, 0x8000, 0x71, 0x0001, 0x0001}, {1, 0x20000, 0x71, 0x0001, 0x8001},
      {1, 0x2000, 0xF0, 0x0010, 0x10},   {1, 0x2000, 0x7E, 0x0000, -1},     {1, 0x2000, 0x6F, 0x0000, -1},
      {1, 0, 0x70, 0x0000, -1},          {2, 0x2000, 0x20, 0x6000, 0},      {2, 0x8000, 0x21, 0x6001, 0x2001},
      {2, 0x2000, 0x00, 0x8000, -1},     {2, 0x2000, 0x40, 0x6000, -1},     {5, 0x800, 0x20, 0x6801, 0x001},
      {5, 0x800, 0x1F, 0x6000, -1},      {6, 0x800, 0xA0, 0x7FFF, 0x7FF},   {3, 0x2000, 0x70, 0x0000, -1},
  };
  for (const SramCase& c : cases)
    EXPECT_EQ(cpu_bus_sram_offset_for(c.type, c.size, c.bank, c.address), c.offset)
        << int(c.type) << " " << std::hex << int(c.bank) << ":" << c.address;
}

TEST(CpuTimingTest, RefreshChargesFortyPerLineOnceAndDropsLongGaps) {
  cpu_state_init(&g_cpu, g_ram);
  g_cpu.master_clock = 1000;
  snes_set_refresh_state(0, 1000);
  g_cpu.master_clock += 2728;
  snes_account_dram_refresh();
  // 2728 cycles since the base are two lines of 1364, so two charges of 40 are added.
  EXPECT_EQ(g_cpu.master_clock, 1000u + 2728 + 80);
  // The charged cycles are not charged again: the base moved past them.
  snes_account_dram_refresh();
  EXPECT_EQ(g_cpu.master_clock, 1000u + 2728 + 80);
  uint64_t carry = 1, base = 0;
  snes_get_refresh_state(&carry, &base);
  EXPECT_EQ(carry, 0u);
  EXPECT_EQ(base, g_cpu.master_clock);

  // A partial line carries into the next call.
  g_cpu.master_clock += 1000;
  snes_account_dram_refresh();
  // The 1000 cycles of the previous call stayed below one line; with these 400 the span is 1400,
  // so one line (40) is charged and 1400 - 1364 = 36 is carried.
  g_cpu.master_clock += 400;
  const uint64_t before = g_cpu.master_clock;
  snes_account_dram_refresh();
  EXPECT_EQ(g_cpu.master_clock, before + 40);
  snes_get_refresh_state(&carry, nullptr);
  EXPECT_EQ(carry, 36u);

  // A gap this long is not charged at all: the carry is dropped and the base jumps to the current
  // clock.
  g_cpu.master_clock += 6000000;
  const uint64_t long_gap = g_cpu.master_clock;
  snes_account_dram_refresh();
  EXPECT_EQ(g_cpu.master_clock, long_gap);
  snes_get_refresh_state(&carry, &base);
  EXPECT_EQ(carry, 0u);
  EXPECT_EQ(base, long_gap);
}

// A base of 0 counts as unset, so the first call only records the clock; snes_mark_refresh_base
// then moves the base forward so the 5000 idle cycles cost nothing.
TEST(CpuTimingTest, RefreshWithoutBaseOnlyMarksIt) {
  cpu_state_init(&g_cpu, g_ram);
  snes_set_refresh_state(0, 0);
  g_cpu.master_clock = 50000;
  snes_account_dram_refresh();
  EXPECT_EQ(g_cpu.master_clock, 50000u);
  uint64_t base = 0;
  snes_get_refresh_state(nullptr, &base);
  EXPECT_EQ(base, 50000u);
  // Idle jumps after a mark are free.
  g_cpu.master_clock += 5000;
  snes_mark_refresh_base();
  snes_account_dram_refresh();
  EXPECT_EQ(g_cpu.master_clock, 55000u);
}

}  // namespace
