// The title's compiled functions against the routine they were generated from (bridge_title
// fixture): stack effects, cycle charges, the deadline yield, and the same end state as the
// interpreter running the ROM.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/compiled_functions.h"
#include "game/title_glue.h"
#include "runtime/bridge/aot.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_hooks.h"
#include "runtime/bridge/program_module.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

// Runs the title's compiled routine and IRQ bodies from the bridge_title fixture and checks them
// against the interpreter. SetUp loads the fixture, points the long pointer at $0030 to the
// handler and hooks tier_hit, which fires when a compiled body hands control to the interpreter.
// The globals below record the clock, the cycles or a count at that moment. enter_by_jsl must run
// before a body is called. TearDown clears the hooks and the bridge state so that no test inherits
// another's.
typedef int (*Body)(CpuState*);
// Indexed as flag_m * 2 + flag_x, the way the first test sets the flags, so index 3 is the body
// for m and x both set.
const Body kRoutineVariants[4] = {bank_80_84EE_M0X0, bank_80_84EE_M0X1, bank_80_84EE_M1X0, bank_80_84EE_M1X1};
const Body kIrqVariants[4] = {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1};

// Written by the tier_hit hook at the hand-over. Subtracting the values taken just before the call
// gives what the compiled part charged.
uint64_t g_clock_at_fallback = 0;
int g_fallbacks = 0;
uint64_t g_cycles_at_fallback = 0;

class CompiledFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge_test::load_fixture("bridge_title"));
    bridge_test::native_mode_cpu();
    point_handler();
    g_bridge_coverage_hooks.tier_hit = [] {
      g_clock_at_fallback = g_cpu.master_clock;
      g_cycles_at_fallback = g_cpu.cycles;
    };
  }
  void TearDown() override {
    g_bridge_coverage_hooks = BridgeCoverageHooks{};
    bridge_test::reset_bridge_state();
  }
  static void point_handler() {
    // Stored as low byte, high byte, then bank, the order in which a long indirect jump reads its
    // pointer.
    g_ram[0x30] = 0x00;  // JML [$0030] -> $80:9200
    g_ram[0x31] = 0x92;
    g_ram[0x32] = 0x80;
  }
  // As if JSL had called the entry from $00:8100 with S=$01F3 before the call.
  static void enter_by_jsl(uint8_t pb) {
    // The three bytes above S are the return address JSL pushes, bank first, then high and low.
    // They point at the JSL's last byte, $00:8103 for a four-byte JSL at $8100, so popping them
    // moves S from $01F0 back to $01F3.
    g_cpu.s = 0x01F0;
    g_ram[0x01F1] = 0x03;
    g_ram[0x01F2] = 0x81;
    g_ram[0x01F3] = 0x00;
    g_cpu.return_size = 3;
    g_cpu.pb = pb;
    g_cpu.a = 0x1234;
    g_cpu.x = 0x5678;
    g_cpu.y = 0x9ABC;
    g_cpu.db = 0x12;
  }
};

TEST_F(CompiledFunctionsTest, EveryRoutineVariantLeavesTheSameStackAndSetsDbToTheProgramBank) {
  for (int variant = 0; variant < 4; ++variant) {
    // Clears the whole stack page and the handler's result byte, so that bytes left by the
    // previous variant cannot satisfy this variant's checks.
    std::memset(g_ram + 0x0100, 0, 0x100);
    g_ram[0x40] = 0;
    g_cpu.flag_m = (variant >> 1) & 1;
    g_cpu.flag_x = variant & 1;
    enter_by_jsl(0x80);
    EXPECT_EQ(kRoutineVariants[variant](&g_cpu), 0) << variant;
    // From the top: $01, $85, $80, Y, X, A (16 bits, low byte lower), then the caller's DB.
    const uint8_t expected[10] = {0x01, 0x85, 0x80, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0x12};
    // These ten bytes, $01E7-$01F0, lie directly below the JSL frame, where the routine's pushes
    // land when S starts at $01F0.
    EXPECT_EQ(std::memcmp(g_ram + 0x01E7, expected, sizeof expected), 0) << variant;
    EXPECT_EQ(g_ram[0x40], 0x80) << variant;  // DB seen by the handler
    EXPECT_EQ(g_ram[0x41], 0x5A) << variant;
    // The interpreted tail restored everything and returned past the JSL frame.
    EXPECT_EQ(g_cpu.s, 0x01F3) << variant;
    EXPECT_EQ(g_cpu.a, 0x1234);
    EXPECT_EQ(g_cpu.x, 0x5678);
    EXPECT_EQ(g_cpu.y, 0x9ABC);
    EXPECT_EQ(g_cpu.db, 0x12);
    EXPECT_EQ(g_bridge.owner_depth, 0);
  }
}

TEST_F(CompiledFunctionsTest, BlockCyclesFollowMemselAndTheProgramBank) {
  struct Case {
    bool irq_entry;
    uint8_t memsel, pb;
    uint64_t master, cycles;
  };
  // The entry's 4 cycles are charged at the caller's bank, the routine's 46 in bank $80.
  const Case cases[] = {
      {false, 1, 0x80, 46 * 6, 46},          {false, 0, 0x80, 46 * 8, 46},
      {true, 1, 0x00, 4 * 8 + 46 * 6, 50},   {true, 1, 0x80, 4 * 6 + 46 * 6, 50},
      {true, 0, 0x00, 4 * 8 + 46 * 8, 50},
  };
  for (const Case& c : cases) {
    enter_by_jsl(c.pb);
    // Memsel 1 with bank $80 charges 6 master clocks per cycle, and everything else charges 8. The
    // IRQ case in bank $00 pays 4 * 8 for its entry even with memsel 1.
    g_memsel = c.memsel;
    const uint64_t clock = g_cpu.master_clock;
    const uint64_t cycles = g_cpu.cycles;
    // Cleared so that a body that never reaches the hand-over gives a huge unsigned difference
    // instead of reusing the previous case's value.
    g_clock_at_fallback = 0;
    const Body body = c.irq_entry ? kIrqVariants[3] : kRoutineVariants[3];
    EXPECT_EQ(body(&g_cpu), 0);
    EXPECT_EQ(g_clock_at_fallback - clock, c.master) << c.irq_entry << " " << int(c.memsel) << " " << int(c.pb);
    EXPECT_EQ(g_cycles_at_fallback - cycles, c.cycles);
  }
  // Restored so that later tests do not run with memsel set.
  g_memsel = 0;
}

TEST_F(CompiledFunctionsTest, PastTheDeadlineTheRoutineYieldsBeforeTouchingMemory) {
  enter_by_jsl(0x80);
  g_bridge.sched_depth = 1;
  g_bridge.bounce_owner_depth = 1;
  // A deadline of 1 with the clock at 100 has already passed before the first instruction, so the
  // body must yield at entry.
  g_bridge.deadline = 1;
  g_cpu.master_clock = 100;
  std::vector<uint8_t> before(g_ram, g_ram + kWramSize);
  const uint64_t cycles = g_cpu.cycles;
  EXPECT_EQ(bank_80_84EE_M0X0(&g_cpu), kAotYield);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g_ram));
  EXPECT_EQ(g_bridge.unwind_armed, 1);
  // The resume address is the routine's own entry, $80:84EE as a 24-bit value. S and the cycles
  // are unchanged, so resuming there runs the routine from its start.
  EXPECT_EQ(g_bridge.unwind_pc, 0x8084EEu);
  EXPECT_EQ(g_cpu.cycles, cycles);
  EXPECT_EQ(g_cpu.s, 0x01F0);
}

// Registers and flags that the compiled path and the interpreter must agree on.
struct Snapshot {
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p, m, xf, e, n, v, z, c, i, dflag;
  std::vector<uint8_t> wram;
};
Snapshot snapshot() {
  const CpuState& c = g_cpu;
  // This is positional, so its order must follow the fields of Snapshot one for one.
  return {c.a,      c.x,      c.y,      c.s,      c.d,      c.db,     c.pb,    c.p,   c.flag_m,
          c.flag_x, c.flag_e, c.flag_n, c.flag_v, c.flag_z, c.flag_c, c.flag_i, c.flag_d,
          std::vector<uint8_t>(g_ram, g_ram + kWramSize)};
}

TEST_F(CompiledFunctionsTest, CompiledBodiesEndLikeTheInterpreterRunningTheRom) {
  auto run = [](bool compiled) {
    EXPECT_TRUE(bridge_test::load_fixture("bridge_title"));
    bridge_test::native_mode_cpu();
    point_handler();
    g_cpu.a = 0x00C3;
    g_cpu.x = 0x0011;
    g_cpu.y = 0x0022;
    g_cpu.db = 0x7E;
    // A table whose only entry is for $FFFFFF leaves no compiled body for this run, which is why
    // the fallback count must stay 0.
    static const AotEntry kNothing[1] = {{0xFFFFFF, 0, {}, 0, {}}};
    if (!compiled) aot_set_tables(kNothing, 1, nullptr, 0);
    g_fallbacks = 0;
    // Counts hand-overs. The compiled run makes exactly one, into the interpreted tail.
    g_bridge_coverage_hooks.tier_hit = [] { ++g_fallbacks; };
    bridge_run_scheduled(&g_cpu, 0x008100);
    EXPECT_EQ(g_fallbacks, compiled ? 1 : 0);
    return snapshot();
  };
  program_module_register_main();
  ASSERT_EQ(program_module_find("main"), &g_thornwake_program_module);
  // The interpreted run goes first. Each run reloads the fixture, so both start from the same
  // memory and registers.
  const Snapshot interpreted = run(false);
  const Snapshot compiled = run(true);
  // These show that the handler really ran, so the comparisons below cannot pass on two untouched
  // states.
  EXPECT_EQ(interpreted.wram[0x21], 0x01);
  EXPECT_EQ(interpreted.wram[0x40], 0x80);
  EXPECT_EQ(compiled.a, interpreted.a);
  EXPECT_EQ(compiled.x, interpreted.x);
  EXPECT_EQ(compiled.y, interpreted.y);
  EXPECT_EQ(compiled.s, interpreted.s);
  EXPECT_EQ(compiled.d, interpreted.d);
  EXPECT_EQ(compiled.db, interpreted.db);
  EXPECT_EQ(compiled.pb, interpreted.pb);
  EXPECT_EQ(compiled.p, interpreted.p);
  EXPECT_EQ(compiled.m, interpreted.m);
  EXPECT_EQ(compiled.xf, interpreted.xf);
  EXPECT_EQ(compiled.e, interpreted.e);
  EXPECT_EQ(compiled.n, interpreted.n);
  EXPECT_EQ(compiled.z, interpreted.z);
  EXPECT_EQ(compiled.c, interpreted.c);
  EXPECT_EQ(compiled.i, interpreted.i);
  EXPECT_TRUE(compiled.wram == interpreted.wram);
}

}  // namespace
