// Compiled-entry dispatch over a test table: width selection, the return size, the ROM mirror, RAM
// guards against live work RAM, the info byte and the fallback reasons.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cart/cart.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/aot.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

// -1 means no body ran, and tests reset it before calls that should run nothing.
int g_called = -1;
uint8_t g_seen_return_size = 0;
// One body per width variant: it records its index and the return size it saw, and returns 100 + N
// so the caller's result names the variant too.
template <int N>
int record_body(CpuState* cpu) {
  g_called = N;
  g_seen_return_size = cpu->return_size;
  return 100 + N;
}

// Rows: $0084EA all widths; $009000 only M1X1; $7E2000 and $7F0010 work-RAM bodies (guarded /
// unguarded).
AotEntry g_rows[4] = {
    {0x0084EA, 0, {record_body<0>, record_body<1>, record_body<2>, record_body<3>}, 4, {}},
    {0x009000, 0, {nullptr, nullptr, nullptr, record_body<3>}, 0, {}},
    {0x7E2000, 0, {record_body<0>, record_body<1>, record_body<2>, record_body<3>}, 0, {}},
    {0x7F0010, 0, {record_body<0>, record_body<1>, record_body<2>, record_body<3>}, 0, {}},
};
// Guards 4 bytes at $7E2000, with the hash filled in by SetUp; $7F0010 has no guard record.
RamGuardEntry g_guards[1] = {{0x7E2000, 4, 0}};

class AotDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge_test::load_fixture("bridge_aot"));
    // These bytes are written to work RAM offset $2000 and hashed, so the guard matches the live
    // bytes until a test changes one.
    const uint8_t code[4] = {0xA9, 0x01, 0x85, 0x20};
    for (int i = 0; i < 4; ++i) g_ram[0x2000 + i] = code[i];
    g_guards[0].fnv = aot_fnv1a32(code, 4);
    aot_set_tables(g_rows, 4, g_guards, 1);
    g_called = -1;
    g_seen_return_size = 0;
  }
  void TearDown() override { bridge_test::reset_bridge_state(); }
};

TEST_F(AotDispatchTest, BounceCallsTheBodyOfTheCurrentWidthsAndStoresTheReturnSize) {
  struct Case {
    uint8_t m, x;
    int body;
  };
  // The body index is m x 2 + x, matching the order of the four slots in a row.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 0, 2}, Case{1, 1, 3}}) {
    g_cpu.flag_m = c.m;
    g_cpu.flag_x = c.x;
    EXPECT_EQ(aot_bounce(&g_cpu, 0x0084EA, 3), 100 + c.body);
    EXPECT_EQ(g_called, c.body);
    EXPECT_EQ(g_seen_return_size, 3);
  }
  g_cpu.flag_m = 1;
  g_cpu.flag_x = 0;
  EXPECT_EQ(aot_bounce(&g_cpu, 0x0084EA, 2), 102);
  EXPECT_EQ(g_seen_return_size, 2);
  // No body for M1X0 at $009000: nothing is called.
  g_called = -1;
  // $009000 has only the M1X1 body, while the flags here are M1X0.
  EXPECT_FALSE(aot_can_bounce(&g_cpu, 0x009000));
  EXPECT_EQ(aot_bounce(&g_cpu, 0x009000, 3), 0);
  EXPECT_EQ(g_called, -1);
}

TEST_F(AotDispatchTest, MirrorBankReachesTheSameRomEntry) {
  g_cpu.flag_m = 1;
  g_cpu.flag_x = 1;
  EXPECT_TRUE(aot_mirror_same_rom(0x8084EA));
  EXPECT_TRUE(aot_can_bounce(&g_cpu, 0x8084EA));
  EXPECT_EQ(aot_bounce(&g_cpu, 0x8084EA, 3), 103);
  // 4 is the row's info field, reported through the mirror and the entry's own bank alike.
  EXPECT_EQ(aot_entry_info(0x8084EA), 4);
  EXPECT_EQ(aot_entry_info(0x0084EA), 4);
  // Below $8000 and in banks $40-$7F there is no mirror.
  EXPECT_FALSE(aot_mirror_same_rom(0x801000));
  EXPECT_FALSE(aot_mirror_same_rom(0xC084EA));
  EXPECT_EQ(aot_entry_info(0xC084EA), 0);
}

// A banked board (a stand-in unit on the SA-1 board kind) whose banks $00-$3F and $80-$BF show
// either the same ROM or two different halves of it: only the same ROM reaches the entry compiled
// for the other bank.
bool g_halves_differ = false;
// Only its address is used, as the unit handle that create returns.
int g_unit = 0;
// Gives -1 for banks with bit 6 set and for offsets below $8000; otherwise bank bit 0 picks a 32
// KiB half. With g_halves_differ, banks with bit 7 set read $10000 higher, so $8084EA maps to
// $104EA instead of $04EA.
int64_t banked_rom_offset(void*, CartWindow, uint32_t address) {
  const uint32_t bank = address >> 16;
  if ((bank & 0x40) || (address & 0xFFFF) < 0x8000) return -1;
  const int64_t offset = (int64_t)((bank & 0x01) << 15 | (address & 0x7FFF));
  return g_halves_differ && (bank & 0x80) ? offset + 0x10000 : offset;
}

TEST_F(AotDispatchTest, MirrorTwinIsUsedOnlyWhenBothBanksShowTheSameRom) {
  CartCoprocessorOps ops = {};
  ops.create = [](Cart*) -> void* { return &g_unit; };
  ops.rom_offset = banked_rom_offset;
  cart_set_coprocessor_ops(kCartSa1, &ops);
  // 128 KiB of ROM covers both offsets the mapper can return.
  std::vector<uint8_t> rom(0x20000, 0xEA);
  cart_load(g_snes->cart, kCartSa1, rom.data(), (uint32_t)rom.size(), 0);
  ASSERT_EQ(cart_coprocessor(g_snes->cart), &g_unit);
  g_cpu.flag_m = 1;
  g_cpu.flag_x = 1;
  for (bool differ : {false, true}) {
    SCOPED_TRACE(differ ? "halves differ" : "same ROM");
    g_halves_differ = differ;
    g_called = -1;
    EXPECT_EQ(aot_mirror_same_rom(0x8084EA), !differ);
    EXPECT_EQ(aot_mirror_same_rom(0x0084EA), !differ);
    EXPECT_EQ(aot_can_bounce(&g_cpu, 0x8084EA), !differ);
    EXPECT_EQ(aot_bounce(&g_cpu, 0x8084EA, 3), differ ? 0 : 103);
    EXPECT_EQ(g_called, differ ? -1 : 3);
    EXPECT_EQ(aot_entry_info(0x8084EA), differ ? 0 : 4);
    EXPECT_EQ(aot_bounce(&g_cpu, 0x0084EA, 3), 103);  // the entry's own bank always runs it
  }
  // A fresh machine drops the stand-in board and brings the standard SA-1 table back.
  ASSERT_TRUE(bridge_test::load_fixture("bridge_aot"));
  EXPECT_EQ(cart_coprocessor(g_snes->cart), nullptr);
}

TEST_F(AotDispatchTest, GuardedWorkRamBodyRunsWhileTheBytesMatch) {
  EXPECT_TRUE(aot_can_bounce(&g_cpu, 0x7E2000));
  testing::internal::CaptureStderr();
  // Changing one guarded byte breaks the hash match.
  g_ram[0x2001] = 0x02;
  EXPECT_FALSE(aot_can_bounce(&g_cpu, 0x7E2000));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[ram-guard] $7E2000 live WRAM bytes no longer match the trevantiled snapshot (expected FNV"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("running interpreter floor [x1]"), std::string::npos) << log;
}

TEST_F(AotDispatchTest, UnguardedWorkRamBodyIsRefusedWithMessagesAtPowersOfTwo) {
  testing::internal::CaptureStderr();
  // Nine refusals print only at counts 1, 2, 4 and 8, so the ninth is silent.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(aot_bounce(&g_cpu, 0x7F0010, 3), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int count : {1, 2, 4, 8}) {
    expected += "[ram-guard] $7F0010 has an AOT body but no guard record; refusing to bounce, running interpreter "
                "floor [x" + std::to_string(count) + "]\n";
  }
  EXPECT_EQ(log, expected);
  EXPECT_EQ(g_called, -1);
}

TEST_F(AotDispatchTest, FallbackReasons) {
  // Where a body can run, the reason is the same whatever the second argument is.
  EXPECT_STREQ(aot_fallback_reason(0x0084EA, 0), "compiled_entry_available_check_policy");
  EXPECT_STREQ(aot_fallback_reason(0x0084EA, 7), "compiled_entry_available_check_policy");
  EXPECT_STREQ(aot_fallback_reason(0x8084EA, 1), "compiled_entry_available_check_policy");
  EXPECT_STREQ(aot_fallback_reason(0x123456, 0), "missing_entry");
  EXPECT_STREQ(aot_fallback_reason(0x009000, 2), "missing_exact_variant");
  EXPECT_STREQ(aot_fallback_reason(0x7F0010, 3), "ram_guard_missing");
  EXPECT_STREQ(aot_fallback_reason(0x7E2000, 3), "compiled_entry_available_check_policy");
  // Flips the last guarded byte so the hash no longer matches.
  g_ram[0x2003] ^= 0xFF;
  EXPECT_STREQ(aot_fallback_reason(0x7E2000, 3), "ram_guard_mismatch");
}

TEST(AotDispatchNoMachine, MirrorHoldsWithoutACartridge) {
  // g_snes is put back afterwards so later tests still find the machine.
  Snes* saved = g_snes;
  g_snes = nullptr;
  // Without a cartridge the address alone decides: $808000 and $3FFFFF lie at offset $8000 or
  // above, and $007FFF lies below.
  EXPECT_TRUE(aot_mirror_same_rom(0x808000));
  EXPECT_TRUE(aot_mirror_same_rom(0x3FFFFF));
  EXPECT_FALSE(aot_mirror_same_rom(0x007FFF));
  g_snes = saved;
}

}  // namespace
