// The interpreter run loop over the real bus: hand-computed master cycles of small guest loops, the
// idle detector, the wait-loop shortcut, WAI, the step cap, returns, bounces and interrupt runs.
#include "runtime/interp_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/interp_bus.h"
#include "runtime/interp_switches.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/runtime_machine.h"
#include "tests/support/test_support.h"

namespace {

// Entry points of the small guest routines in the runtime_loops fixture ROM, in bank 0 from $8000
// up; each test starts the interpreter at one of them.
constexpr uint32_t kNopLoop = 0x008000;
constexpr uint32_t kPollLoop = 0x008010;
constexpr uint32_t kWaiEntry = 0x008020;
constexpr uint32_t kSelfLoop = 0x008030;
constexpr uint32_t kWramPoll = 0x008040;
constexpr uint32_t kJustReturn = 0x008050;
constexpr uint32_t kJslSite = 0x008060;
constexpr uint32_t kCompiledTarget = 0x008090;
constexpr uint32_t kHandler = 0x0080A0;
constexpr uint32_t kCmpLoop = 0x0080B0;
// Entry of the wait loop on direct-page byte $D9 that D9Test runs, in bank $C0.
constexpr uint32_t kD9Wait = 0xC084B2;
// Default scheduler budget in master cycles: 262 lines of 1364, the line length with_refresh also
// uses.
constexpr uint64_t kFrame = 357368;

// Loads the fixture ROM into a fresh machine for each test and undoes every switch and hook a test
// may set, so no test leaks state into the next.
class InterpRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path("runtime_loops"));
    ASSERT_FALSE(rom.empty());
    ASSERT_TRUE(runtime_test::load_machine(rom));
    // A fresh BridgeState, so the resume pc and WAI flag from an earlier test cannot steer this
    // one.
    g_bridge = BridgeState{};
    start_ = g_cpu.master_clock;
    // Anchors the refresh count at start_ with nothing carried, which with_refresh and the replay
    // loop of the HVBJOY test assume when they count lines from zero.
    snes_set_refresh_state(0, start_);
  }
  void TearDown() override {
    g_aot_hooks = AotHooks{};
    unsetenv("KORVANE_INTERP_STEP_CAP");
    unsetenv("KORVANE_LLE_BOUNCE");
    unsetenv("KORVANE_LLE_APU_FLUSH_THRESH");
    // The unset variables take effect only once the switches are reloaded.
    interp_switches_reload();
    runtime_test::drop_machine();
  }
  // Needs at least one record; every run below adds one before this is read.
  static const ResumeRecord* last_record() { return bridge_resume_record(bridge_resume_count() - 1); }
  // The deadline is set for this run only and put back to 0 afterwards, so a later direct
  // interpreter call does not inherit it.
  int run_scheduled(uint32_t pc, uint64_t budget = kFrame) {
    bridge_set_deadline(g_cpu.master_clock + budget);
    const int result = bridge_run_scheduled(&g_cpu, pc);
    bridge_set_deadline(0);
    return result;
  }
  // Instruction master cycles plus the refresh the CPU clock is charged for them (40 per line).
  static uint64_t with_refresh(uint64_t instruction_cycles) { return instruction_cycles + 40 * (instruction_cycles / 1364); }
  // Master clock when the test began; D9Test takes it again after its register writes.
  uint64_t start_ = 0;
};

TEST_F(InterpRunTest, NopBraLoopIsIdleAfterSixtySixStepsAt36MasterCyclesATurn) {
  EXPECT_EQ(run_scheduled(kNopLoop), 1);
  EXPECT_EQ(last_record()->reason, kResumeQuiescent);
  EXPECT_EQ(bridge_resume_pc(), kNopLoop);
  // Thirty-three turns of 42 master cycles make 1386, past one 1364-cycle line, so 40 refresh
  // cycles are added: 1426.
  EXPECT_EQ(g_cpu.master_clock - start_, with_refresh(33u * (14 + 28)));
  // Six CPU cycles a turn: 2 for the NOP and 4 for the taken branch.
  EXPECT_EQ(g_cpu.cycles, 33u * (2 + 4));
}

TEST_F(InterpRunTest, FastRomLoopCostsSixPerRomByte) {
  // Bit 0 of $420D makes banks $80 and up cost 6 per ROM byte, so the run enters the same loop
  // through bank $80.
  cpu_bus_write8(&g_cpu, 0x00, 0x420D, 0x01);
  EXPECT_EQ(run_scheduled(0x800000 | kNopLoop), 1);
  // 33 turns of 36 make 1188, under one line, so no refresh is added.
  EXPECT_EQ(g_cpu.master_clock - start_, 33u * ((6 + 6) + (6 + 6 + 6 + 6)));
}

TEST_F(InterpRunTest, BranchToItselfIsIdleAtStepSixtyFive) {
  EXPECT_EQ(run_scheduled(kSelfLoop), 1);
  EXPECT_EQ(last_record()->reason, kResumeQuiescent);
  EXPECT_EQ(bridge_resume_pc(), kSelfLoop);
  // 65 branches of 28 make 1820; the one line crossed adds 40, for 1860.
  EXPECT_EQ(g_cpu.master_clock - start_, with_refresh(65u * 28));
}

TEST_F(InterpRunTest, BranchToItselfStopsAtTheFirstRepeatPastTheDeadline) {
  const uint64_t cycles = g_cpu.cycles;
  // Budget 285: after ten branches the clock is at 280, still short, so an eleventh runs and ends
  // at 308, the first boundary at or past the deadline.
  EXPECT_EQ(run_scheduled(kSelfLoop, 10 * 28 + 5), 1);
  EXPECT_EQ(last_record()->reason, kResumeDeadline);
  EXPECT_EQ(bridge_resume_pc(), kSelfLoop);
  EXPECT_EQ(g_cpu.master_clock - start_, 11u * 28);
  EXPECT_EQ(g_cpu.cycles - cycles, 11u * 4);
  EXPECT_EQ(g_cpu.open_bus, 0xFE);  // the branch's operand, read by every repeat
}

TEST_F(InterpRunTest, UntrackedWramPollIsIdleAtStepSixtySix) {
  // A zero byte keeps the BEQ taken, so the loop polls on and only the idle detector can end it.
  g_ram[0x2000] = 0;
  EXPECT_EQ(run_scheduled(kWramPoll), 1);
  EXPECT_EQ(last_record()->reason, kResumeQuiescent);
  // LDA long: four ROM bytes and one WRAM byte, 8 each; BEQ taken 22.
  EXPECT_EQ(g_cpu.master_clock - start_, with_refresh(33u * (40 + 22)));
}

TEST_F(InterpRunTest, PollOfHvbjoyNeverIdlesAndRunsTheWholeFrame) {
  // HVBJOY at $4212 is a tracked read, so the idle detector never fires and only the deadline
  // stops the loop.
  EXPECT_EQ(run_scheduled(kPollLoop), 1);
  EXPECT_EQ(last_record()->reason, kResumeDeadline);
  // LDA $4212: three ROM bytes at 8 and the register at 6 (30); BRA 22. The slice ends at the
  // first instruction boundary at or past the deadline, refresh included.
  uint64_t instructions = 0, clock = start_, carry = 0;
  // Replays the run: even steps are the LDA at 30, odd steps the branch at 28; carry holds the
  // cycles since the last line, and each full 1364 adds 40 refresh cycles.
  for (uint64_t k = 0; clock < start_ + kFrame; ++k) {
    const uint64_t cost = (k % 2 == 0) ? 30 : 28;
    clock += cost;
    carry += cost;
    clock += 40 * (carry / 1364);
    carry %= 1364;
    instructions++;
  }
  EXPECT_EQ(g_cpu.master_clock, clock);
  // An even count ends after a branch, back at the loop head; an odd one ends after the three-byte
  // LDA.
  EXPECT_EQ(bridge_resume_pc(), instructions % 2 == 0 ? kPollLoop : kPollLoop + 3);
}

TEST_F(InterpRunTest, WaiStopsASchedulerRunOnceAndIsPassedOverInACallRun) {
  // The WAI costs 20 master cycles, its opcode byte at 8 and two internal cycles at 6, and the run
  // resumes at the byte after it.
  EXPECT_EQ(run_scheduled(kWaiEntry), 1);
  EXPECT_EQ(last_record()->reason, kResumeWai);
  EXPECT_EQ(bridge_resume_pc(), kWaiEntry + 1);
  EXPECT_EQ(g_cpu.master_clock - start_, 8u + 2 * 6);
  // The pending WAI is handed out once and cleared by the take.
  EXPECT_EQ(bridge_take_wai(), 1);
  EXPECT_EQ(bridge_take_wai(), 0);

  // A cap of 5 is raised to the floor of 1000; the call run passes over the WAI, only the cap ends
  // it, and no WAI is left pending.
  setenv("KORVANE_INTERP_STEP_CAP", "5", 1);
  interp_switches_reload();
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_run_interp(&g_cpu, kWaiEntry, g_cpu.s, nullptr, kInterpModeCall, 0), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bridge_take_wai(), 0);
  EXPECT_EQ(last_record()->reason, kResumeStepCap);
}

TEST_F(InterpRunTest, StepCapEndsACallRunAtTheFloorOfAThousand) {
  setenv("KORVANE_INTERP_STEP_CAP", "5", 1);
  interp_switches_reload();
  const uint64_t cycles = g_cpu.cycles;
  testing::internal::CaptureStderr();
  // 1000 steps of the self branch at 4 CPU cycles each; the report names the entry, the last pc
  // and the branch opcode $80.
  EXPECT_EQ(bridge_run_interp(&g_cpu, kSelfLoop, g_cpu.s, nullptr, kInterpModeCall, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.cycles - cycles, 1000u * 4);
  EXPECT_EQ(last_record()->reason, kResumeStepCap);
  EXPECT_EQ(bridge_resume_pc(), kSelfLoop);
  EXPECT_NE(err.find("[interp_cap] entry=$008030 last=$008030 op=$80"), std::string::npos);
}

TEST_F(InterpRunTest, StepCapReportLooksAtMemoryWithoutTouchingIoOrTheOpenBus) {
  // A cap of 1000 ends the CMP $4210 / BRA loop and prints the report with its diagnostic lines.
  setenv("KORVANE_INTERP_STEP_CAP", "1000", 1);
  interp_switches_reload();
  testing::internal::CaptureStderr();
  EXPECT_EQ(bridge_run_interp(&g_cpu, kCmpLoop, g_cpu.s, nullptr, kInterpModeCall, 0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The last instruction was BRA $80B0 (operand $FB); a real read of $4210 would have replaced it.
  EXPECT_EQ(g_cpu.open_bus, 0xFB);
  EXPECT_NE(err.find("[diag] PC=$0080B0 op=$CD"), std::string::npos) << err;
  EXPECT_NE(err.find("  -> CMP $4210 mem=$FB"), std::string::npos) << err;
}

TEST_F(InterpRunTest, PastDeadlineStopsBeforeTheFirstInstruction) {
  // The deadline equals the current clock, so nothing runs; the record still goes from the
  // previous resume pc to the entry, and no CPU cycles are charged.
  g_cpu.master_clock = 5000;
  g_bridge.resume_pc = 0x001234;
  bridge_set_deadline(g_cpu.master_clock);
  EXPECT_EQ(bridge_run_scheduled(&g_cpu, kNopLoop), 1);
  bridge_set_deadline(0);
  EXPECT_EQ(last_record()->reason, kResumeDeadline);
  EXPECT_EQ(last_record()->from, 0x001234u);
  EXPECT_EQ(last_record()->to, kNopLoop);
  EXPECT_EQ(g_cpu.cycles, 0u);
}

TEST_F(InterpRunTest, CallRunEndsOnlyWhenReturnLeavesTheEntryLevel) {
  // Entry level $01F0: the RTS pulls two bytes to $01F2, above it, so the run exits at once.
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_run_interp(&g_cpu, kJustReturn, 0x01F0, nullptr, kInterpModeCall, 0), 1);
  EXPECT_EQ(g_cpu.s, 0x01F2);

  // An RTS that lands at the entry level goes on: it returns into the RTS again, which exits.
  g_cpu.s = 0x01EE;
  // The stacked return is $804F; RTS adds one, landing on kJustReturn at $8050 with S back at the
  // entry level $01F0.
  g_ram[0x01EF] = 0x4F;
  g_ram[0x01F0] = 0x80;
  const uint64_t cycles = g_cpu.cycles;
  EXPECT_EQ(bridge_run_interp(&g_cpu, kJustReturn, 0x01F0, nullptr, kInterpModeCall, 0), 1);
  EXPECT_EQ(g_cpu.s, 0x01F2);
  // Two RTS instructions at 6 CPU cycles each.
  EXPECT_EQ(g_cpu.cycles - cycles, 2u * 6);
}

// Filled in by compiled_body and read back by the bounce tests.
int g_bounces = 0;
uint8_t g_bounce_return_size = 0;
bool compiled_exists(CpuState*, uint32_t address) { return address == kCompiledTarget; }
int compiled_body(CpuState* cpu, uint32_t, uint8_t return_size) {
  g_bounces++;
  g_bounce_return_size = return_size;
  cpu->s = static_cast<uint16_t>(cpu->s + return_size);  // the body returns like RTL
  return 0;
}
// Reports one extra byte after a call to the compiled target, which the run steps over on return.
uint8_t compiled_info(uint32_t address) { return address == kCompiledTarget ? 1 : 0; }

TEST_F(InterpRunTest, JslToACompiledBodyContinuesAfterTheInfoByte) {
  // The JSL at $8060 is four bytes, so the return lands at $8064; the info byte moves the run on
  // to $8065.
  g_aot_hooks = AotHooks{compiled_exists, compiled_body, compiled_info};
  g_bounces = 0;
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_run_interp(&g_cpu, kJslSite, 0x01F0, nullptr, kInterpModeCall, 0), 1);
  EXPECT_EQ(g_bounces, 1);
  // JSL pushes a three-byte return, bank included, and the body pops that many.
  EXPECT_EQ(g_bounce_return_size, 3);
  EXPECT_EQ(g_cpu.s, 0x01F2);  // JSL pushed 3, the body took 3, the RTS at $8065 took 2
}

TEST_F(InterpRunTest, BounceSwitchOffInterpretsCallsOfSchedulerRunsOnly) {
  // With bouncing off, the scheduler run interprets the JSL target instead of calling the body,
  // while a call run still bounces to it.
  setenv("KORVANE_LLE_BOUNCE", "0", 1);
  interp_switches_reload();
  g_aot_hooks = AotHooks{compiled_exists, compiled_body, compiled_info};
  g_bounces = 0;
  g_cpu.s = 0x01F0;
  EXPECT_EQ(run_scheduled(kJslSite), 1);
  EXPECT_EQ(g_bounces, 0);
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_run_interp(&g_cpu, kJslSite, 0x01F0, nullptr, kInterpModeCall, 0), 1);
  EXPECT_EQ(g_bounces, 1);
}

TEST_F(InterpRunTest, InterruptRunEndsAtRti) {
  // Native mode, so RTI pulls four bytes: P, the two-byte PC and PB.
  g_cpu.flag_e = 0;
  g_cpu.s = 0x01F0;
  EXPECT_EQ(bridge_run_interrupt(&g_cpu, kHandler), 1);
  EXPECT_EQ(g_cpu.s, 0x01F4);  // P, PC and PB pulled
}

TEST_F(InterpRunTest, DueIrqStopsAfterOneInstruction) {
  // An H-IRQ at dot 0 raises TIMEUP as soon as the beam moves.
  cpu_bus_write8(&g_cpu, 0x00, 0x4207, 0);
  cpu_bus_write8(&g_cpu, 0x00, 0x4208, 0);
  cpu_bus_write8(&g_cpu, 0x00, 0x4200, 0x10);
  machine_run_to_clock(g_cpu.master_clock + 1400);
  ASSERT_TRUE(machine_timeup());
  g_cpu.flag_i = 0;
  EXPECT_EQ(run_scheduled(kNopLoop), 1);
  EXPECT_EQ(last_record()->reason, kResumeIrqPending);
  EXPECT_EQ(bridge_resume_pc(), kNopLoop + 1);
}

class D9Test : public InterpRunTest {
 protected:
  void SetUp() override {
    InterpRunTest::SetUp();
    cpu_bus_write8(&g_cpu, 0x00, 0x4209, 0xD8);
    cpu_bus_write8(&g_cpu, 0x00, 0x420A, 0x00);
    cpu_bus_write8(&g_cpu, 0x00, 0x4200, 0x20);
    g_cpu.flag_e = 0;
    g_cpu.flag_m = 1;
    g_cpu.flag_x = 1;
    g_cpu.flag_i = 0;
    g_cpu.d = 0;
    // The register writes advance the clock, so the start and the refresh anchor are taken again
    // after them.
    start_ = g_cpu.master_clock;
    snes_set_refresh_state(0, start_);
  }
};

TEST_F(D9Test, WaitLoopAdvances36ATurnAndStopsOnTheDeadline) {
  g_ram[0xD9] = 0;
  // The shortcut charges 18 master and 3 CPU cycles a unit and rounds up to the deadline: (10000 +
  // 17) / 18 = 556 units, 10008 master cycles, with no refresh term.
  EXPECT_EQ(run_scheduled(kD9Wait, 10000), 1);
  EXPECT_EQ(last_record()->reason, kResumeD9Deadline);
  EXPECT_EQ(g_cpu.master_clock - start_, 18u * ((10000 + 17) / 18));
  EXPECT_EQ(g_cpu.cycles, 3u * ((10000 + 17) / 18));
}

TEST_F(D9Test, NonZeroByteLeavesTheLoopAtC084B6) {
  // A non-zero byte ends the wait and stays in A's low byte.
  g_ram[0xD9] = 1;
  EXPECT_EQ(run_scheduled(kD9Wait, 10000), 1);
  // $C0:84B6 holds STP: the run stops there, the CPU stopped until a reset.
  EXPECT_EQ(last_record()->reason, kResumeStop);
  EXPECT_EQ(g_bridge.stopped, 1);
  // The resume pc is the byte after the STP.
  EXPECT_EQ(bridge_resume_pc(), 0xC084B7u);
  EXPECT_EQ(g_cpu.a & 0xFF, 1);
}

// Register reads in the low banks: which count as tracked, which as APU-port I/O, and that each
// leaves its value on the open bus. RDNMI drives bits 7 and 0-3 only.
TEST(InterpBusTest, RegisterReadsCountAndLeaveTheOpenBus) {
  // A machine with no ROM; each case gives the tracked reads and APU-port cycles one read adds.
  runtime_test::load_empty_machine();
  struct Case {
    uint32_t address;
    uint64_t tracked;
    uint64_t apu_port_cycles;
  };
  // $4212 and the APU ports $2140-$217F of either low bank are tracked, the ports also charging
  // 256 APU-port cycles; $4210 and $421A are not tracked.
  for (const Case& c : {Case{0x004212, 1, 0}, Case{0x804210, 0, 0}, Case{0x00421A, 0, 0}, Case{0x002140, 1, 256},
                        Case{0x80217F, 1, 256}, Case{0x00213F, 1, 0}, Case{0x002137, 1, 0}}) {
    const uint64_t tracked = g_interp.tracked_reads, volatile_reads = g_interp.volatile_reads;
    const uint64_t main_cycles = g_main_cycles, apu_cycles = g_apu_port_cycles;
    g_cpu.open_bus = 0x55;
    const uint8_t value = interp_bus_read8(&g_cpu, c.address);
    EXPECT_EQ(g_interp.tracked_reads - tracked, c.tracked) << std::hex << c.address;
    EXPECT_EQ(g_interp.volatile_reads - volatile_reads, 1u) << std::hex << c.address;
    // Every case costs 256 main cycles and counts as one volatile read.
    EXPECT_EQ(g_main_cycles - main_cycles, 256u) << std::hex << c.address;
    EXPECT_EQ(g_apu_port_cycles - apu_cycles, c.apu_port_cycles) << std::hex << c.address;
    EXPECT_EQ(g_cpu.open_bus, value) << std::hex << c.address;
    // Bits 4-6 of the $4210 value come from the 0x55 left on the bus: 0x55 & 0x70 = 0x50.
    if (c.address == 0x804210) EXPECT_EQ(value & 0x70, 0x50);
  }
  runtime_test::drop_machine();
}

TEST(InterpBusTest, WordFastPathForIoOnlyAndTrackedValueChanges) {
  runtime_test::load_empty_machine();
  // Inside an instruction the joypad word at $4218/$4219 takes the fast path, two accesses of 6
  // master cycles; a work-RAM word and a write to $2118 do not, and return false.
  g_interp.in_instruction = 1;
  g_interp.access_count = 0;
  g_interp.access_cycles = 0;
  uint16_t word = 0;
  EXPECT_TRUE(interp_bus_read16(&g_cpu, 0x004218, 0x004219, &word));
  EXPECT_EQ(g_interp.access_count, 2u);
  EXPECT_EQ(g_interp.access_cycles, 12u);
  EXPECT_FALSE(interp_bus_read16(&g_cpu, 0x7E0010, 0x7E0011, &word));
  EXPECT_FALSE(interp_bus_write16(&g_cpu, 0x002118, 0x002119, 0, 1));
  g_interp.in_instruction = 0;

  const uint64_t tracked = g_interp.tracked_reads;
  g_ram[0x40] = 9;
  interp_bus_read8(&g_cpu, 0x000040);
  // The second read sees the same 9, so it counts as tracked but not as a change.
  const uint64_t changes = g_interp.value_changes;
  interp_bus_read8(&g_cpu, 0x000040);
  EXPECT_EQ(g_interp.tracked_reads, tracked + 2);
  EXPECT_EQ(g_interp.value_changes, changes);
  // Registers and APU ports are tracked; work RAM at $7E2000 and ROM are not.
  EXPECT_TRUE(interp_bus_track(0x004212));
  EXPECT_TRUE(interp_bus_track(0x802140));
  EXPECT_FALSE(interp_bus_track(0x7E2000));
  EXPECT_FALSE(interp_bus_track(0x008000));
  runtime_test::drop_machine();
}

// Inside a run the pages serve the whole of both work-RAM banks: reads find what bus writes left
// (the low mirror included), leave the open bus and the cartridge's last address as the bus would,
// count as neither tracked nor volatile, and never pass for ROM.
TEST_F(InterpRunTest, UpperWorkRamReadsThroughThePagesAsThroughTheBus) {
  // Opens a run so the pages are in place; the returned state must be handed back to
  // interp_bus_end_run.
  CpuState* outer = interp_bus_begin_run(&g_cpu);
  for (const uint32_t address : {0x7E0000u, 0x7E8000u, 0x7EFFFFu, 0x7F8000u, 0x7FFFFFu})
    EXPECT_FALSE(interp_bus_rom_page(&g_cpu, address)) << std::hex << address;
  EXPECT_TRUE(interp_bus_rom_page(&g_cpu, 0x008000));
  EXPECT_TRUE(interp_bus_rom_page(&g_cpu, 0x80FFFF));
  interp_bus_write8(&g_cpu, 0x7E8123, 0xA5);
  interp_bus_write8(&g_cpu, 0x7FF123, 0x5A);
  // Bank 0 $0123 is the low mirror of $7E0123, read back in the third case.
  interp_bus_write8(&g_cpu, 0x000123, 0x3C);
  struct Case {
    uint32_t address;
    uint8_t value;
  };
  const uint64_t tracked = g_interp.tracked_reads, volatile_reads = g_interp.volatile_reads;
  for (const Case& c : {Case{0x7E8123, 0xA5}, Case{0x7FF123, 0x5A}, Case{0x7E0123, 0x3C}}) {
    EXPECT_NE(interp_bus_page(&g_cpu, c.address), nullptr) << std::hex << c.address;
    g_cpu.open_bus = 0;
    EXPECT_EQ(interp_bus_read8(&g_cpu, c.address), c.value) << std::hex << c.address;
    EXPECT_EQ(g_cpu.open_bus, c.value) << std::hex << c.address;
    EXPECT_EQ(g_snes->cart->last_cpu_address, c.address) << std::hex << c.address;
    EXPECT_EQ(cpu_bus_peek8(static_cast<uint8_t>(c.address >> 16), static_cast<uint16_t>(c.address)), c.value);
  }
  // Page reads count as neither tracked nor volatile.
  EXPECT_EQ(g_interp.tracked_reads, tracked);
  EXPECT_EQ(g_interp.volatile_reads, volatile_reads);
  // The ROM behind $8123 of bank 0 is apart from the work RAM, and an unmapped read still gives
  // the last value on the bus.
  EXPECT_EQ(interp_bus_read8(&g_cpu, 0x008123), cpu_bus_peek8(0x00, 0x8123));
  // Leaves $5A on the bus for the unmapped read at $2000 that follows.
  interp_bus_read8(&g_cpu, 0x7FF123);
  EXPECT_EQ(interp_bus_read8(&g_cpu, 0x002000), 0x5A);
  interp_bus_end_run(outer);
}

TEST_F(InterpRunTest, NegativeFlushThresholdCatchesTheApuUpEveryInstruction) {
  // A negative threshold clamps to 0, so every instruction flushes and nothing is pending after
  // the run.
  setenv("KORVANE_LLE_APU_FLUSH_THRESH", "-5", 1);
  interp_switches_reload();
  EXPECT_EQ(interp_apu_flush_threshold(), 0u);
  run_scheduled(kNopLoop);
  EXPECT_EQ(g_interp.apu_pending, 0u);
}

}  // namespace
