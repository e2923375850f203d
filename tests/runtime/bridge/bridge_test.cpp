// The interpreter bridge seen from compiled code: the deadline test, yields that travel back to a
// scheduler run and resume there on the next run, completion inside interrupt runs, fall-backs
// into the interpreter, and the rollback block.
#include <cstring>

#include <gtest/gtest.h>

#include "runtime/bridge/aot.h"
#include "runtime/bridge/bridge.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_run.h"
#include "runtime/interp_state.h"
#include "machine/snes/snes.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

using bridge_test::enter;

// $00:9100 again, its rest reached through an indirect dispatch at $00:9102 the compiled code
// cannot follow.
int body_9100_dispatch(CpuState* cpu) {
  int result = 0;
  uint16_t entry_s;
  uint8_t size;
  if (!enter(cpu, "test_9100", 0x009100, &result, &entry_s, &size)) return result;
  cpu_bus_write8(cpu, 0, 0x0023, 0x77);
  callstack_pop_return();
  return bridge_interp_fallback(cpu, 0x009104, 0x009102, entry_s, size, 0);
}

const AotEntry* const g_rows = bridge_test::aot_fixture_rows();

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge_test::load_fixture("bridge_aot"));
    aot_set_tables(g_rows, 2, nullptr, 0);
    bridge_test::native_mode_cpu();
  }
  void TearDown() override { bridge_test::reset_bridge_state(); }

  // The newest resume record of a kind, or null.
  static const ResumeRecord* last_record(uint8_t kind) {
    for (uint64_t n = bridge_resume_count(); n > 0; --n) {
      const ResumeRecord* record = bridge_resume_record(n - 1);
      if (record->kind == kind) return record;
    }
    return nullptr;
  }
};

TEST_F(BridgeTest, JslBouncesIntoCompiledBodiesAndReturnsAfterTheCall) {
  bridge_run_scheduled(&g_cpu, 0x008100);
  EXPECT_EQ(g_ram[0x20], 0x42);
  EXPECT_EQ(g_ram[0x26], 0xAA);  // the native body ran, not the ROM routine
  EXPECT_EQ(g_ram[0x21], 0x01);  // execution went on after the JSL
  EXPECT_EQ(g_ram[0x23], 0x77);  // native part of $9100
  EXPECT_EQ(g_ram[0x24], 0x55);  // interpreted rest after the fall-back
  EXPECT_EQ(g_ram[0x25], 0x02);  // and back after the second JSL
  EXPECT_EQ(g_cpu.s, 0x01FF);
  EXPECT_EQ(g_bridge.sched_depth, 0);
  EXPECT_EQ(g_bridge.owner_depth, 0);
  EXPECT_EQ(g_callstack_depth, 0);
}

TEST_F(BridgeTest, PastTheDeadlineTheBodyYieldsAndTheNextRunResumesAtItsAddress) {
  const uint64_t records_before = bridge_resume_count();
  bridge_set_deadline(g_cpu.master_clock + 1);  // the JSL runs, its target finds the time up
  bridge_run_scheduled(&g_cpu, 0x008100);
  bridge_set_deadline(0);
  EXPECT_EQ(g_ram[0x26], 0x00);
  EXPECT_EQ(g_ram[0x20], 0x00);
  EXPECT_EQ(bridge_resume_pc(), 0x009000u);
  EXPECT_EQ(g_bridge.unwind_armed, 0);
  ASSERT_GE(bridge_resume_count(), records_before + 2);
  const ResumeRecord* arm = last_record(kResumeUnwindArm);
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->reason, kResumeYieldPrimitive);
  EXPECT_EQ(arm->to, 0x009000u);
  const ResumeRecord* set = bridge_resume_record(bridge_resume_count() - 1);
  EXPECT_EQ(set->kind, kResumeSet);
  EXPECT_EQ(set->reason, kResumeDeadlineUnwind);
  EXPECT_EQ(set->to, 0x009000u);
  EXPECT_EQ(g_cpu.s, 0x01FC);  // the JSL's return address is still on the stack

  // The next slice starts at the yielded address: the ROM routine runs and returns after the JSL.
  bridge_run_scheduled(&g_cpu, bridge_resume_pc());
  EXPECT_EQ(g_ram[0x20], 0x42);
  EXPECT_EQ(g_ram[0x26], 0x00);
  EXPECT_EQ(g_ram[0x21], 0x01);
  EXPECT_EQ(g_ram[0x25], 0x02);
  EXPECT_EQ(g_cpu.s, 0x01FF);
}

TEST_F(BridgeTest, AFrameThatEndsInsideTheBodyResumesThereOnTheNextFrame) {
  g_lle_resume_pc = 0x008100;
  // The CPU is one cycle short of this frame's end: the JSL runs, its target yields.
  g_cpu.master_clock = g_snes->master_clock + snes_cycles_to_line(g_snes, 225) - 1;
  lle_run_frame();
  EXPECT_EQ(g_lle_resume_pc, 0x009000u);
  EXPECT_EQ(g_ram[0x26], 0x00);
  EXPECT_EQ(g_ram[0x20], 0x00);
  lle_run_frame();
  EXPECT_EQ(g_ram[0x20], 0x42);  // the ROM routine ran from the yielded address
  EXPECT_EQ(g_ram[0x26], 0x00);
  EXPECT_EQ(g_ram[0x21], 0x01);
  EXPECT_EQ(g_ram[0x23], 0x77);  // the next JSL bounced again
  EXPECT_EQ(g_ram[0x25], 0x02);
  EXPECT_EQ(g_cpu.s, 0x01FF);
}

TEST_F(BridgeTest, InsideAnInterruptRunTheBodyCompletesPastTheDeadline) {
  g_lle_resume_pc = 0x008100;
  const uint16_t nmi = static_cast<uint16_t>(g_rom[0x7FEA] | g_rom[0x7FEB] << 8);
  lle_enter_interrupt(nmi, g_cpu.master_clock);
  EXPECT_EQ(g_ram[0x26], 0xAA);
  EXPECT_EQ(g_ram[0x20], 0x42);
  EXPECT_EQ(g_cpu.s, 0x01FF);
  EXPECT_EQ(g_bridge.unwind_armed, 0);
}

TEST_F(BridgeTest, DeadlineCheckFiresOnlyInsideABounceOfAScheduledRun) {
  struct Case {
    uint64_t deadline, clock;
    int32_t sched, bounce;
    bool fires;
  };
  const Case cases[] = {
      {1000, 1000, 1, 1, true},  {1000, 999, 1, 1, false}, {0, 5000, 1, 1, false},
      {1000, 2000, 0, 1, false}, {1000, 2000, 1, 0, false}, {1000, 2000, 2, 3, true},
  };
  for (const Case& c : cases) {
    g_bridge.deadline = c.deadline;
    g_bridge.sched_depth = c.sched;
    g_bridge.bounce_owner_depth = c.bounce;
    g_bridge.deadline_yielded = 0;
    g_cpu.master_clock = c.clock;
    EXPECT_EQ(bridge_deadline_check(&g_cpu), c.fires) << c.deadline << " " << c.clock;
    EXPECT_EQ(g_bridge.deadline_yielded, c.fires ? 1 : 0);
  }
  EXPECT_FALSE(bridge_deadline_check(nullptr));
}

TEST_F(BridgeTest, TrapYieldArmsTheUnwindAndRecordsIt) {
  g_bridge.bounce_owner_depth = 2;
  g_bridge.deadline_yielded = 1;
  g_cpu.s = 0x01E0;
  EXPECT_EQ(bridge_trap_yield(&g_cpu, 0x8084EE), kAotYield);
  EXPECT_EQ(g_bridge.unwind_armed, 1);
  EXPECT_EQ(g_bridge.unwind_pc, 0x8084EEu);
  EXPECT_EQ(g_bridge.unwind_target_depth, 2);
  EXPECT_EQ(g_bridge.consume_at_scheduler, 1);
  EXPECT_EQ(g_bridge.deadline_yielded, 0);
  const ResumeRecord* first = bridge_resume_record(bridge_resume_count() - 1);
  EXPECT_EQ(first->from, 0u);
  EXPECT_EQ(first->s, 0x01E0);
  // A second yield while one is armed records the previous unwind PC as "from".
  EXPECT_EQ(bridge_trap_yield(&g_cpu, 0x009000), kAotYield);
  EXPECT_EQ(bridge_resume_record(bridge_resume_count() - 1)->from, 0x8084EEu);
  EXPECT_EQ(g_bridge.consume_at_scheduler, 0);
  EXPECT_EQ(g_bridge.resume_pc, 0u);  // the consuming run decides where to resume
}

TEST_F(BridgeTest, FallbackCountsTheCompiledFramesANonLocalReturnPasses) {
  // Two compiled frames: the outer entered at S=$01F0 by JSL, the inner at S=$01E0 by JSR.
  g_cpu.s = 0x01F0;
  g_cpu.return_size = 3;
  callstack_push("outer");
  g_cpu.s = 0x01E0;
  g_cpu.return_size = 2;
  callstack_push("inner");
  // The interpreted tail's RTL pops the outer frame's return address: S = $01F3.
  g_cpu.s = 0x01F0;
  g_ram[0x01F1] = 0x09;  // return to $00:810A (the "lda #$02" after the second JSL)
  g_ram[0x01F2] = 0x81;
  g_ram[0x01F3] = 0x00;
  EXPECT_EQ(bridge_interp_fallback(&g_cpu, 0x009104, 0x009104, 0x01E0, 2, 1), 1);
  EXPECT_EQ(g_cpu.s, 0x01F3);

  // A return level that matches no compiled frame gives 0.
  callstack_clear();
  callstack_push("lonely");
  callstack_push("inner");
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_interp_fallback(&g_cpu, 0x009104, 0x009104, 0x01E0, 2, 1), 0);
  callstack_clear();
}

// With capture on, a fall-back counts a tier hit and its dispatch site goes from pending to completed.
TEST_F(BridgeTest, FallbacksAreCapturedWhileCoverageIsOn) {
  static const AotEntry rows[2] = {
      g_rows[0],
      {0x009100, 0, {body_9100_dispatch, body_9100_dispatch, body_9100_dispatch, body_9100_dispatch}, 0, {}},
  };
  aot_set_tables(rows, 2, nullptr, 0);
  setenv("KORVANE_COVERAGE_DIR", tw_test::make_temp_dir("bridge_coverage").c_str(), 1);
  cov_set_overrides(0, -1, 1);
  bridge_run_scheduled(&g_cpu, 0x008100);
  EXPECT_EQ(g_ram[0x24], 0x55);  // the interpreted rest ran
  EXPECT_EQ(cov_counters().tier_hits, 1u);
  const CoverageSite* dispatch = nullptr;
  for (int32_t i = 0; const CoverageSite* site = cov_site_record(i); ++i)
    if (site->kind == kCovKindIndirectDispatch) dispatch = site;
  ASSERT_NE(dispatch, nullptr);
  EXPECT_EQ(dispatch->site_pc24, 0x009102u);
  EXPECT_EQ(dispatch->target_pc24, 0x009104u);
  EXPECT_EQ(dispatch->pending_hits, 0u);
  EXPECT_EQ(dispatch->completed_hits, 1u);
  EXPECT_EQ(dispatch->journal_mask, kCovJournaledPending | kCovJournaledCompleted);
  EXPECT_STREQ(dispatch->fallback_reason, "missing_entry");
  cov_reset_process_state();
  unsetenv("KORVANE_COVERAGE_DIR");
}

// A compiled $00:9000 that ends in one of two ways the interpreter run around it must hand on:
// a non-local return through g_passed compiled frames, or a yield whose unwind no run consumes.
int g_passed = 0;
int g_body_calls = 0;
bool g_leave_unwind_armed = false;
int body_leaving(CpuState*) {
  g_body_calls++;
  if (!g_leave_unwind_armed) return g_passed;
  g_bridge.unwind_armed = 1;
  g_bridge.unwind_pc = 0x8084EE;
  g_bridge.unwind_target_depth = 99;  // no run on the way is its owner
  g_bridge.consume_at_scheduler = 0;
  g_bridge.deadline_yielded = 1;
  return kAotYield;
}
const AotEntry g_leaving_rows[1] = {{0x009000, 0, {body_leaving, body_leaving, body_leaving, body_leaving}, 0, {}}};

class BridgeLeavingTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    aot_set_tables(g_leaving_rows, 1, nullptr, 0);
    g_passed = 0;
    g_body_calls = 0;
    g_leave_unwind_armed = false;
  }
};

// $00:8100 starts with JSL $009000. Inside an outer run, the fall-back's call run is nested: it
// hands the count up (n + 2) and the fall-back gives the compiled caller n back. The outermost run
// ends there instead.
TEST_F(BridgeLeavingTest, NonLocalReturnCountIsHandedUpThroughNestedRuns) {
  for (int passed : {1, 3}) {
    SCOPED_TRACE(passed);
    g_passed = passed;
    g_bridge.owner_depth = 1;  // an outer run is on the way
    g_cpu.s = 0x01F0;
    EXPECT_EQ(bridge_interp_fallback(&g_cpu, 0x008100, 0x008100, 0x01F0, 3, 1), passed);
    EXPECT_EQ(g_bridge.owner_depth, 1);
    g_bridge.owner_depth = 0;
    g_cpu.s = 0x01F0;
    EXPECT_EQ(bridge_run_interp(&g_cpu, 0x008100, 0x01F0, nullptr, kInterpModeCall, 0), 1);
  }
  EXPECT_EQ(g_body_calls, 4);
}

// An unwind that no run consumed survives a call run (its owner may be further out) but is
// cleared, with the yield flag, when the scheduler run ends, and the clear is reported.
TEST_F(BridgeLeavingTest, StaleUnwindIsClearedAtSchedulerExitOnly) {
  g_leave_unwind_armed = true;
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_interp_fallback(&g_cpu, 0x008100, 0x008100, 0x01F0, 3, 1), kAotYield);
  EXPECT_EQ(g_bridge.unwind_armed, 1);
  EXPECT_EQ(g_bridge.deadline_yielded, 1);
  bridge_clear_unwind();

  g_cpu.s = 0x01F0;
  testing::internal::CaptureStderr();
  bridge_run_scheduled(&g_cpu, 0x008100);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_body_calls, 2);
  EXPECT_EQ(g_bridge.unwind_armed, 0);
  EXPECT_EQ(g_bridge.unwind_target_depth, 0);
  EXPECT_EQ(g_bridge.deadline_yielded, 0);
  EXPECT_EQ(g_bridge.sched_depth, 0);
  EXPECT_NE(err.find("[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$8084EE)\n"),
            std::string::npos)
      << err;
}

TEST_F(BridgeTest, StateBlockRoundTripAndRollbackRecord) {
  g_interp.apu_pending = 111;
  g_interp.bus_writes = 222;
  g_interp.tracked_reads = 333;
  g_interp.value_changes = 444;
  g_interp.access_cycles = 555;
  g_interp.access_count = 6;
  g_interp.in_instruction = 1;
  g_interp.last_values[5] = {0x004212, 0x81, 1};
  g_bridge.resume_pc = 0x80ABCD;
  g_bridge.wai_pending = 1;
  g_bridge.deadline = 0x123456789ull;
  BridgeStateBlock block;
  std::memset(&block, 0xEE, sizeof block);
  bridge_save_state(&block);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block);
  EXPECT_EQ(std::memcmp(bytes, "SRBI", 4), 0);
  EXPECT_EQ(block.zero, 0u);
  EXPECT_EQ(block.last_values[5].zero[0], 0);
  EXPECT_EQ(block.last_values[6].address, 0u);
  EXPECT_EQ(block.resume_pc, 0x80ABCDu);

  // Same resume PC: no record.
  uint64_t records = bridge_resume_count();
  g_interp = InterpCounters{};
  EXPECT_TRUE(bridge_restore_state(&block));
  EXPECT_EQ(bridge_resume_count(), records);
  EXPECT_EQ(g_interp.bus_writes, 222u);
  EXPECT_EQ(g_interp.last_values[5].value, 0x81);
  EXPECT_EQ(g_bridge.deadline, 0x123456789ull);

  // Another resume PC: exactly one "rollback"/"restore" record.
  g_bridge.resume_pc = 0x008000;
  EXPECT_TRUE(bridge_restore_state(&block));
  ASSERT_EQ(bridge_resume_count(), records + 1);
  const ResumeRecord* record = bridge_resume_record(records);
  EXPECT_EQ(record->reason, kResumeRollback);
  EXPECT_EQ(record->kind, kResumeRestore);
  EXPECT_EQ(record->from, 0x008000u);
  EXPECT_EQ(record->to, 0x80ABCDu);
  EXPECT_EQ(g_bridge.resume_pc, 0x80ABCDu);

  // A wrong magic changes nothing.
  block.magic = 0;
  g_bridge.resume_pc = 0x001234;
  EXPECT_FALSE(bridge_restore_state(&block));
  EXPECT_FALSE(bridge_restore_state(nullptr));
  EXPECT_EQ(g_bridge.resume_pc, 0x001234u);
  bridge_save_state(nullptr);
}

}  // namespace
