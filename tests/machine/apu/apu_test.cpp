// The APU as the machine drives it: reset and boot ROM, the IPL upload handshake through the four
// ports, timers and registers, the port queue on the guest time line, catch-up and save states.
#include "machine/apu/apu.h"

#include <cstring>
#include <vector>

#include "machine/apu/apu_seams.h"
#include "services/state_stream.h"
#include "tests/support/state_bytes.h"
#include "tests/support/test_support.h"

namespace {

struct ApuFixture : ::testing::Test {
  Apu* apu = nullptr;
  void SetUp() override {
    apu = apu_create();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
  }
  void TearDown() override { apu_destroy(apu); }
  // Runs cycles until the SPC700 is about to fetch at `pc` (or the limit passes).
  bool run_until_pc(uint16_t pc, uint32_t limit) {
    for (uint32_t k = 0; k < limit; ++k) {
      if (apu->spc_wait == 0 && apu->spc->pc == pc) return true;
      apu_cycle(apu);
    }
    return false;
  }
  // Loads a program at $0200, turns the boot ROM off and starts the SPC700 there.
  void start_program(const std::vector<uint8_t>& code) {
    std::memcpy(apu->aram + 0x200, code.data(), code.size());
    apu->boot_rom_enabled = 0;
    apu->spc->pc = 0x200;
    apu->spc_wait = 0;
  }
};

TEST_F(ApuFixture, FirstInstructionRunsOnTheEighthCycleFromTheBootRom) {
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD);
  apu_run_cycles(apu, 7);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  apu_cycle(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC2);  // MOV X,#$EF fetched and run
  EXPECT_EQ(apu->spc->x, 0xEF);
  EXPECT_EQ(apu->apu_time, 8u);
}

TEST_F(ApuFixture, BootRomShowsReadyAndOverlaysOnlyWhileEnabled) {
  ASSERT_TRUE(run_until_pc(0xFFCF, 20000));
  EXPECT_EQ(apu->apu_to_cpu_ports[0], 0xAA);
  EXPECT_EQ(apu->apu_to_cpu_ports[1], 0xBB);
  EXPECT_EQ(apu->spc->sp, 0xEF);
  apu->aram[0xFFC0] = 0x12;
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD);
  apu_spc_write(apu, 0x00F1, 0x00);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0x12);
  apu_spc_write(apu, 0x00F1, 0x80);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD);
}

// Everything a run leaves behind: ARAM, the I/O block, the S-DSP block with its output ring, the
// SPC700's registers, the clock and the port queue.
void expect_same_apu(const Apu* a, const Apu* b) {
  EXPECT_EQ(std::memcmp(a->aram, b->aram, sizeof a->aram), 0);
  EXPECT_EQ(std::memcmp(&a->boot_rom_enabled, &b->boot_rom_enabled, kApuStateIoBlockSize - sizeof a->aram), 0);
  EXPECT_EQ(std::memcmp(a->dsp->registers, b->dsp->registers, kDspStateSize), 0);
  Spc700 spc_a = *a->spc, spc_b = *b->spc;
  spc_a.apu = spc_b.apu = nullptr;
  EXPECT_EQ(std::memcmp(&spc_a, &spc_b, sizeof spc_a), 0);
  EXPECT_EQ(a->apu_time, b->apu_time);
  EXPECT_EQ(a->queue_head, b->queue_head);
}

// What the audio diagnostics hear of the ports, and on which cycle: each delivery, and each SPC700
// read of a port unless it repeats the read before it with no delivery between.
struct PortLog {
  const Apu* apu;
  std::vector<uint64_t> entries;
  uint32_t last_read = 0;  // 0: none since the last delivery
  void note(uint32_t what) { entries.push_back((uint64_t)apu->cycle_counter << 20 | what); }
};
PortLog* g_port_log = nullptr;
void log_delivery(uint8_t port, uint8_t value) {
  g_port_log->note(0x10000u | port << 8 | value);
  g_port_log->last_read = 0;
}
void log_spc_read(uint8_t port, uint8_t value) {
  const uint32_t read = 0x20000u | port << 8 | value;
  if (read != g_port_log->last_read) g_port_log->note(read);
  g_port_log->last_read = read;
}

// The boot ROM's wait for the first handshake byte runs its passes in bulk: long runs, a port value
// that does not match and a queued one that does leave the APU, and what the diagnostics hear, as
// single cycles do.
TEST(ApuBootWait, LongRunsLeaveTheApuAsSingleCyclesDo) {
  auto play = [](bool bulk, PortLog* log) {
    Apu* apu = apu_create();
    apu_reset(apu);
    log->apu = apu;
    g_port_log = log;
    ApuAudioDiagSeam diag{};
    diag.on_port_delivered = log_delivery;
    diag.on_spc_port_read = log_spc_read;
    apu_set_audio_diag_seam(&diag);
    auto run = [&](uint32_t cycles) {
      if (bulk) apu_run_cycles(apu, cycles);
      else for (uint32_t k = 0; k < cycles; ++k) apu_cycle(apu);
    };
    apu_spc_write(apu, 0x00FC, 3);
    apu_spc_write(apu, 0x00F1, 0x84);  // timer 2 on, boot ROM kept
    run(40001);
    EXPECT_EQ(apu->spc->pc, 0xFFCF);
    apu_write_port_now(apu, 0, 0x12);
    run(1003);
    apu_write_port_now(apu, 0, 0x12);  // the same value again
    run(500);
    apu_start_clock_sync(apu, 0);
    EXPECT_TRUE(apu_queue_port_write(apu, 0, 0xCC, 5000));
    run(10000);
    EXPECT_NE(apu->spc->pc, 0xFFCF);  // the match let it through
    apu_set_audio_diag_seam(nullptr);
    return apu;
  };
  PortLog bulk_log, single_log;
  Apu* bulk = play(true, &bulk_log);
  Apu* single = play(false, &single_log);
  expect_same_apu(bulk, single);
  EXPECT_EQ(bulk_log.entries, single_log.entries);
  EXPECT_GE(bulk_log.entries.size(), 6u);
  apu_destroy(bulk);
  apu_destroy(single);
}

// Plays the 65816's side of the IPL protocol, either writing the ports at once or queueing the
// writes on a guest time line and syncing the APU before every poll.
struct CpuUploader {
  Apu* apu;
  bool queued;
  uint64_t guest_time = 0;

  void write(uint8_t port, uint8_t value) {
    guest_time += 6;
    if (queued) ASSERT_TRUE(apu_queue_port_write(apu, port, value, guest_time));
    else apu_write_port_now(apu, port, value);
  }
  // Polls until the port pair (port, port + 1) reads `value` in its low byte and, when given,
  // `high` in its high byte.
  bool wait_for(uint8_t port, uint8_t value, int high = -1) {
    for (int poll = 0; poll < 200000; ++poll) {
      guest_time += 4;
      if (queued && apu->clock_sync_active) {
        EXPECT_TRUE(apu_sync_to_clock(apu, guest_time, 0x100000));
      } else {
        // Until the first queued write the CPU's own time is owed to the APU.
        double owed = 4;
        apu_run_owed_cycles(apu, &owed);
      }
      if (apu->apu_to_cpu_ports[port] == value && (high < 0 || apu->apu_to_cpu_ports[port + 1] == high)) return true;
    }
    return false;
  }
  bool upload_and_run(uint16_t address, const std::vector<uint8_t>& bytes) {
    if (!wait_for(0, 0xAA, 0xBB)) return false;
    write(2, (uint8_t)address);
    write(3, (uint8_t)(address >> 8));
    write(1, 1);
    write(0, 0xCC);
    if (!wait_for(0, 0xCC)) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      write(1, bytes[i]);
      write(0, (uint8_t)i);
      if (!wait_for(0, (uint8_t)i)) return false;
    }
    uint8_t kick = (uint8_t)(bytes.size() + 1);
    write(2, (uint8_t)address);
    write(3, (uint8_t)(address >> 8));
    write(1, 0);
    write(0, kick);
    return wait_for(0, kick);
  }
};

// mul, a timer-2 tick and three port writes: proves the uploaded code runs.
const std::vector<uint8_t> kUploadedProgram = {
    0xE8, 0x42,        // mov a, #$42
    0x8D, 0x03,        // mov y, #$03
    0xCF,              // mul ya            ; $00C6
    0xC4, 0xF5,        // mov $F5, a        ; port 1 := $C6
    0x8F, 0x04, 0xFC,  // mov $FC, #$04     ; timer 2 target 4
    0x8F, 0x04, 0xF1,  // mov $F1, #$04     ; timer 2 on, boot ROM off
    0xE4, 0xFF,        // mov a, $FF        ; wait for a tick
    0xF0, 0xFC,        // beq -4
    0xC4, 0xF6,        // mov $F6, a        ; port 2 := ticks seen
    0x8F, 0x77, 0xF4,  // mov $F4, #$77     ; port 0 := done
    0x2F, 0xFE,        // bra *
};

class IplUpload : public ApuFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(IplUpload, CpuUploadsAProgramThroughThePortsAndItRuns) {
  CpuUploader cpu{apu, GetParam()};
  ASSERT_TRUE(cpu.upload_and_run(0x0200, kUploadedProgram));
  EXPECT_EQ(0, std::memcmp(apu->aram + 0x200, kUploadedProgram.data(), kUploadedProgram.size()));
  ASSERT_TRUE(cpu.wait_for(0, 0x77, 0xC6));
  EXPECT_EQ(apu->apu_to_cpu_ports[2], 1);
  EXPECT_EQ(apu->boot_rom_enabled, 0);
  EXPECT_EQ(apu->aram[0x0000], 0x00);  // the IPL's pointer ends at the jump address
  EXPECT_EQ(apu->aram[0x0001], 0x02);
  EXPECT_EQ(apu->clock_sync_active, GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Delivery, IplUpload, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Queued" : "Immediate");
                         });

// DIV by zero gives the hardware divider's result (A = 255 - Y, Y = the old A), not $FF.
TEST(Spc700Core, DivideByZeroFollowsTheHardwareDivider) {
  static uint8_t ram[65536];
  ram[0x0300] = 0x9E;  // DIV YA, X
  Spc700 spc{};
  spc.pc = 0x0300;
  spc.y = 0x12;
  spc.a = 0x34;
  spc.x = 0;
  EXPECT_EQ(spc_step_flat_ram(&spc, ram), 12);
  EXPECT_EQ(spc.a, 0xED);
  EXPECT_EQ(spc.y, 0x34);
  EXPECT_EQ(spc.v, 1);
  EXPECT_EQ(spc.n, 1);
}

struct TimerCase {
  int timer;
  uint8_t target;
  uint32_t cycles;
  uint8_t output;
};

class TimerSteps : public ApuFixture, public ::testing::WithParamInterface<TimerCase> {};

// Ticks fall on the first cycle and then every 128 (timers 0, 1) or 16 (timer 2) cycles.
TEST_P(TimerSteps, OutputCountsTargetMatches) {
  const TimerCase& c = GetParam();
  apu->spc->halted = 1;  // keep the SPC700 off the bus
  apu_spc_write(apu, (uint16_t)(0x00FA + c.timer), c.target);
  apu_spc_write(apu, 0x00F1, (uint8_t)(1 << c.timer));
  apu_run_cycles(apu, c.cycles);
  EXPECT_EQ(apu->timers[c.timer].output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerSteps,
                         ::testing::Values(TimerCase{0, 2, 128, 0}, TimerCase{0, 2, 129, 1},
                                           TimerCase{1, 1, 128 * 17 + 1, 2},  // 18 ticks, 4-bit wrap
                                           TimerCase{2, 0, 4080, 0},          // target 0 = 256 ticks
                                           TimerCase{2, 0, 4081, 1}, TimerCase{2, 3, 16 * 5 + 1, 2}));

struct AccessCycleCase {
  uint8_t divider;     // timer 2's countdown when the instruction starts: its tick falls on that cycle
  uint8_t read_value;  // what MOV A,!$00FF (read on its cycle 3) sees
  uint8_t output_after;
};

class TimerReadCycle : public ApuFixture, public ::testing::WithParamInterface<AccessCycleCase> {};

// The read of $FF happens on the instruction's fourth cycle: it sees (and clears) a tick of the
// cycles before it, and a tick on its own cycle or later is left for the next read.
TEST_P(TimerReadCycle, ReadSeesTheTicksBeforeItsOwnCycle) {
  const AccessCycleCase& c = GetParam();
  start_program({0xE5, 0xFF, 0x00, 0xEF});  // MOV A,!$00FF; SLEEP
  apu_spc_write(apu, 0x00FC, 1);
  apu_spc_write(apu, 0x00F1, 0x04);
  for (ApuTimer& timer : apu->timers) timer.divider = c.divider;
  apu_run_cycles(apu, 4);
  EXPECT_EQ(apu->spc->pc, 0x203);
  EXPECT_EQ(apu->spc->a, c.read_value);
  EXPECT_EQ(apu->timers[2].output, c.output_after);
  EXPECT_EQ(apu->timers[0].divider, (uint8_t)(c.divider >= 4 ? c.divider - 4 : c.divider + 124));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerReadCycle,
                         ::testing::Values(AccessCycleCase{0, 1, 0}, AccessCycleCase{2, 1, 0},
                                           AccessCycleCase{3, 0, 1}, AccessCycleCase{5, 0, 0}));

struct DspReadCycleCase {
  uint8_t sample_cycle;  // the instruction's cycle that clocks an S-DSP sample
  uint8_t read_value;    // ENVX of voice 0 as MOV A,!$00F3 (read on its cycle 3) sees it
  uint8_t envx_after;    // once the instruction's four cycles have run
};

class DspReadCycle : public ApuFixture, public ::testing::WithParamInterface<DspReadCycleCase> {};

// Voice 0 holds a direct GAIN level that its next sample turns into ENVX = 127: a read of $F3 sees
// the sample of a cycle before its own, not one on its own cycle or after.
TEST_P(DspReadCycle, ReadSeesTheSampleOfTheCyclesBeforeIt) {
  const DspReadCycleCase& c = GetParam();
  start_program({0xE5, 0xF3, 0x00, 0xEF});  // MOV A,!$00F3; SLEEP
  Dsp* dsp = apu->dsp;
  dsp->soft_reset = 0;
  dsp_write_reg(dsp, kDspRegGain, 0x7F);
  dsp->voices[0].envelope_state = kDspEnvAttack;
  apu->dsp_address = kDspRegEnvx;
  apu->cycle_counter = (32u - c.sample_cycle) & 31u;
  apu_run_cycles(apu, 4);
  EXPECT_EQ(apu->spc->pc, 0x203);
  EXPECT_EQ(apu->spc->a, c.read_value);
  EXPECT_EQ(dsp->registers[kDspRegEnvx], c.envx_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DspReadCycle,
                         ::testing::Values(DspReadCycleCase{0, 127, 127}, DspReadCycleCase{2, 127, 127},
                                           DspReadCycleCase{3, 0, 127}, DspReadCycleCase{4, 0, 0}));

// The timers are counted per run of cycles: any run leaves them as the same cycles run one by one.
TEST(ApuTimers, ARunOfCyclesLeavesThemAsSingleCyclesDo) {
  struct Start {
    uint8_t divider, counter, target, output, enabled;
  };
  const Start starts[] = {{0, 0, 0, 0, 1},     {0, 255, 0, 15, 1}, {5, 3, 4, 14, 1}, {127, 9, 9, 2, 1},
                          {200, 250, 1, 0, 1}, {15, 0, 2, 7, 1},   {3, 1, 2, 5, 0}};
  const uint32_t runs[] = {1, 15, 16, 17, 127, 128, 129, 4095, 4097, 70001};
  for (const Start& start : starts) {
    for (uint32_t cycles : runs) {
      Apu* bulk = apu_create();
      Apu* single = apu_create();
      ASSERT_TRUE(bulk && single);
      for (Apu* apu : {bulk, single}) {
        apu_reset(apu);
        apu->spc->halted = 1;  // the SPC700 stays off the bus
        apu->spc_wait = 0;
        for (ApuTimer& timer : apu->timers) timer = {start.divider, start.counter, start.target, start.output, start.enabled};
      }
      apu_run_cycles(bulk, cycles);
      for (uint32_t k = 0; k < cycles; ++k) apu_cycle(single);
      for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(::testing::Message() << "timer " << t << ", divider " << int(start.divider) << ", counter "
                                          << int(start.counter) << ", target " << int(start.target) << ", "
                                          << cycles << " cycles");
        EXPECT_EQ(bulk->timers[t].divider, single->timers[t].divider);
        EXPECT_EQ(bulk->timers[t].counter, single->timers[t].counter);
        EXPECT_EQ(bulk->timers[t].output, single->timers[t].output);
      }
      apu_destroy(bulk);
      apu_destroy(single);
    }
  }
}

TEST_F(ApuFixture, TimerOutputClearsOnReadAndReenableKeepsARunningTimer) {
  apu->spc->halted = 1;
  apu_spc_write(apu, 0x00FA, 1);
  apu_spc_write(apu, 0x00F1, 0x01);
  apu_run_cycles(apu, 128 * 2 + 1);
  EXPECT_EQ(apu->timers[0].output, 3);
  apu_spc_write(apu, 0x00F1, 0x01);  // already enabled: nothing resets
  EXPECT_EQ(apu_spc_read(apu, 0x00FD), 3);
  EXPECT_EQ(apu_spc_read(apu, 0x00FD), 0);
  apu_run_cycles(apu, 128);
  apu_spc_write(apu, 0x00F1, 0x00);
  apu_spc_write(apu, 0x00F1, 0x01);  // disabled then enabled: counter and output restart
  EXPECT_EQ(apu->timers[0].output, 0);
  EXPECT_EQ(apu->timers[0].counter, 0);
}

TEST_F(ApuFixture, RegistersReadAndWriteAsTheHardwareDoes) {
  apu->boot_rom_enabled = 0;
  apu->cpu_to_apu_ports[0] = 0x11;
  apu->cpu_to_apu_ports[1] = 0x22;
  apu->cpu_to_apu_ports[2] = 0x33;
  apu->cpu_to_apu_ports[3] = 0x44;
  EXPECT_EQ(apu_spc_read(apu, 0x00F6), 0x33);
  apu_spc_write(apu, 0x00F1, 0x10);  // clears input ports 0 and 1 only
  EXPECT_EQ(apu_spc_read(apu, 0x00F4), 0);
  EXPECT_EQ(apu_spc_read(apu, 0x00F5), 0);
  EXPECT_EQ(apu_spc_read(apu, 0x00F7), 0x44);
  apu_spc_write(apu, 0x00F1, 0x20);
  EXPECT_EQ(apu_spc_read(apu, 0x00F6), 0);

  apu_spc_write(apu, 0x00F5, 0x5A);  // output port: the CPU sees it, the SPC700 reads the input
  EXPECT_EQ(apu->apu_to_cpu_ports[1], 0x5A);
  EXPECT_EQ(apu_spc_read(apu, 0x00F5), 0);
  EXPECT_EQ(apu->aram[0x00F5], 0x5A);  // every write also lands in ARAM

  apu_spc_write(apu, 0x00F8, 0x99);
  EXPECT_EQ(apu_spc_read(apu, 0x00F8), 0x99);
  EXPECT_EQ(apu_spc_read(apu, 0x00F0), 0);
  EXPECT_EQ(apu_spc_read(apu, 0x00FA), 0);

  apu_spc_write(apu, 0x00F2, 0x0C);
  apu_spc_write(apu, 0x00F3, 0x7F);
  EXPECT_EQ(dsp_read_reg(apu->dsp, 0x0C), 0x7F);
  EXPECT_EQ(apu->dsp->main_volume_left, 0x7F);
  apu_spc_write(apu, 0x00F2, 0x8C);  // $80 and up: the S-DSP ignores writes, reads mirror $00-$7F
  apu_spc_write(apu, 0x00F3, 0x01);
  EXPECT_EQ(apu->dsp->main_volume_left, 0x7F);
  EXPECT_EQ(apu->aram[0x00F3], 0x01);
  EXPECT_EQ(apu_spc_read(apu, 0x00F3), 0x7F);
  EXPECT_EQ(apu_spc_read(apu, 0x00F2), 0x8C);
}

TEST_F(ApuFixture, QueuedWritesArriveAtTheirGuestTime) {
  apu->spc->halted = 1;
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x10, 1000));  // rebase: guest 1000 = APU time 0
  ASSERT_TRUE(apu_queue_port_write(apu, 1, 0x20, 1100));
  ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x30, 1100));
  EXPECT_EQ(apu->queue[1].due_time, 100u);
  EXPECT_EQ(apu->queue[2].due_time, 100u);  // same guest time, same due time
  ASSERT_TRUE(apu_queue_port_write(apu, 3, 0x40, 900));  // earlier guest time rebases, never earlier
  EXPECT_EQ(apu->queue[3].due_time, 100u);
  EXPECT_EQ(apu->rebase_guest_time, 900u);

  apu_cycle(apu);
  EXPECT_EQ(apu->cpu_to_apu_ports[0], 0x10);
  EXPECT_EQ(apu->cpu_to_apu_ports[1], 0);
  apu_run_cycles(apu, 99);
  EXPECT_EQ(apu->cpu_to_apu_ports[1], 0);
  apu_cycle(apu);
  EXPECT_EQ(apu->cpu_to_apu_ports[1], 0x20);
  EXPECT_EQ(apu->cpu_to_apu_ports[3], 0x40);
  EXPECT_EQ(apu->queue_tail - apu->queue_head, 0u);
}

TEST_F(ApuFixture, FullQueueRefusesAndChangesNothing) {
  for (uint32_t k = 0; k < kApuQueueSize; ++k) ASSERT_TRUE(apu_queue_port_write(apu, 0, (uint8_t)k, 50 + k));
  ApuQueueSnapshot before;
  apu_capture_port_queue(apu, &before);
  EXPECT_FALSE(apu_queue_port_write(apu, 1, 0xFF, 5000));
  ApuQueueSnapshot after;
  apu_capture_port_queue(apu, &after);
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

TEST_F(ApuFixture, SyncRunsToTheGuestTimeAndHonoursItsBudget) {
  EXPECT_TRUE(apu_sync_to_clock(apu, 5000, 0));  // clock sync off: nothing to do
  EXPECT_EQ(apu->apu_time, 0u);
  ASSERT_TRUE(apu_queue_port_write(apu, 0, 1, 1000));
  EXPECT_TRUE(apu_sync_to_clock(apu, 999, 0));  // before the rebase point
  EXPECT_EQ(apu->apu_time, 0u);
  EXPECT_FALSE(apu_sync_to_clock(apu, 1500, 0));
  EXPECT_FALSE(apu_sync_to_clock(apu, 1500, 200));
  EXPECT_EQ(apu->apu_time, 200u);
  EXPECT_TRUE(apu_sync_to_clock(apu, 1500, 1000));
  EXPECT_EQ(apu->apu_time, 500u);
  EXPECT_EQ(apu->cpu_to_apu_ports[0], 1);
}

TEST_F(ApuFixture, CatchUpLimitDropsTheExcessAndCountsIt) {
  apu->spc->halted = 1;
  double owed = 25000.5;
  EXPECT_EQ(apu_run_owed_cycles(apu, &owed), (uint32_t)kApuOwedCycleLimit);
  EXPECT_EQ(owed, 0.0);
  EXPECT_EQ(apu->apu_time, 10000u);
  EXPECT_EQ(apu_catch_up_dropped_cycles(apu), 15000u);
  owed = 300.75;
  EXPECT_EQ(apu_run_owed_cycles(apu, &owed), 300u);
  EXPECT_DOUBLE_EQ(owed, 0.75);
  EXPECT_EQ(apu_catch_up_dropped_cycles(apu), 15000u);
  owed = -4;
  EXPECT_EQ(apu_run_owed_cycles(apu, &owed), 0u);
  EXPECT_EQ(owed, 0.0);
}

struct SeamLog {
  static inline int depth = 0, locks = 0, delivered = 0, producer_marks = 0;
};

TEST_F(ApuFixture, CpuSideCallsHoldTheEmulatorLockAndReportToDiagnostics) {
  SeamLog::depth = SeamLog::locks = SeamLog::delivered = SeamLog::producer_marks = 0;
  ApuEmulatorLockSeam lock = {[] {
                                SeamLog::depth++;
                                SeamLog::locks++;
                              },
                              [] { SeamLog::depth--; }};
  ApuAudioDiagSeam diag = {};
  diag.on_port_delivered = [](uint8_t, uint8_t) {
    EXPECT_EQ(SeamLog::depth, 1);
    SeamLog::delivered++;
  };
  diag.set_producer = [](int) { SeamLog::producer_marks++; };
  apu_set_emulator_lock_seam(&lock);
  apu_set_audio_diag_seam(&diag);
  apu_write_port_now(apu, 0, 1);
  apu_queue_port_write(apu, 1, 2, 10);
  apu_sync_to_clock(apu, 20, 100);
  double owed = 10;
  apu_run_owed_cycles(apu, &owed);
  apu_set_emulator_lock_seam(nullptr);
  apu_set_audio_diag_seam(nullptr);
  EXPECT_EQ(SeamLog::locks, 4);
  EXPECT_EQ(SeamLog::depth, 0);
  EXPECT_EQ(SeamLog::delivered, 2);
  EXPECT_EQ(SeamLog::producer_marks, 2);
}

TEST_F(ApuFixture, RollbackRestoresTheQueueAndClockWords) {
  ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x55, 700));
  ApuQueueSnapshot snapshot;
  apu_capture_port_queue(apu, &snapshot);
  ASSERT_TRUE(apu_sync_to_clock(apu, 900, 0x100000));
  ASSERT_TRUE(apu_queue_port_write(apu, 3, 0x66, 950));
  apu_restore_port_queue(apu, &snapshot);
  EXPECT_EQ(apu->queue_tail - apu->queue_head, 1u);
  EXPECT_EQ(apu->apu_time, 0u);
  EXPECT_EQ(apu->last_write_guest_time, 700u);
  apu_capture_port_queue(apu, nullptr);
  apu_restore_port_queue(nullptr, &snapshot);
}

TEST_F(ApuFixture, SaveStateRoundTripsAndHasTheDocumentedLayout) {
  CpuUploader cpu{apu, false};
  ASSERT_TRUE(cpu.upload_and_run(0x0200, kUploadedProgram));
  apu_run_cycles(apu, 5000);

  uint8_t error = 0;
  std::vector<uint8_t> saved =
      tw_test::serialize_to_bytes([this](StateStream* stream) { apu_serialize(apu, stream); }, &error);
  ASSERT_EQ(saved.size(), (size_t)kApuStateSize);
  ASSERT_FALSE(error);
  EXPECT_EQ(saved[0x200], kUploadedProgram[0]);
  EXPECT_EQ(saved[65536], apu->boot_rom_enabled);
  EXPECT_EQ(saved[65554 + 2 * 5 + 2], 4);  // timer 2 target
  EXPECT_EQ(saved[65576 + 884 + 33664 - 884 + 4], (uint8_t)(apu->spc->pc & 0xFF));

  std::vector<uint8_t> after_run(kApuStateSize);
  apu_run_cycles(apu, 20000);
  Apu* other = apu_create();
  apu_reset(other);
  StateStream reader = state_stream_memory_reader(saved.data(), saved.size());
  apu_serialize(other, &reader);
  ASSERT_FALSE(reader.error);
  apu_run_cycles(other, 20000);
  StateStream w1 = state_stream_memory_writer(after_run.data(), after_run.size());
  apu_serialize(apu, &w1);
  std::vector<uint8_t> other_run(kApuStateSize);
  StateStream w2 = state_stream_memory_writer(other_run.data(), other_run.size());
  apu_serialize(other, &w2);
  EXPECT_TRUE(after_run == other_run);  // same state, same future
  apu_destroy(other);
}

TEST_F(ApuFixture, LoadedStateIsBroughtIntoRange) {
  std::vector<uint8_t> state(kApuStateSize);
  StateStream writer = state_stream_memory_writer(state.data(), state.size());
  apu_serialize(apu, &writer);
  const size_t dsp = kApuStateIoBlockSize;
  state[65554 + 3] = 0xFF;             // timer 0 output beyond 4 bits
  state[dsp + 842] = 200;              // FIR position
  state[dsp + 818] = 6;                // key toggle
  state[dsp + 128 + 66] = 3;           // voice 0 envelope state
  state[dsp + 128 + 76] = 0xFF;        // voice 0 envelope 0xFFFF
  state[dsp + 128 + 77] = 0xFF;
  state[dsp + 836] = state[dsp + 837] = 0;  // echo length 0
  state[dsp + 838] = state[dsp + 839] = 0;  // frames remaining 0
  uint32_t write = 5, read = 100000;
  std::memcpy(&state[dsp + 33652], &write, 4);
  std::memcpy(&state[dsp + 33656], &read, 4);
  state[(size_t)kApuStateIoBlockSize + (size_t)kDspStateSize + 6] = 7;  // SPC700 C flag

  StateStream reader = state_stream_memory_reader(state.data(), state.size());
  apu_serialize(apu, &reader);
  ASSERT_FALSE(reader.error);
  EXPECT_EQ(apu->timers[0].output, 15);
  EXPECT_EQ(apu->dsp->fir_position, 200 & 7);
  EXPECT_EQ(apu->dsp->key_toggle, 0);
  EXPECT_EQ(apu->dsp->voices[0].envelope_state, kDspEnvRelease);
  EXPECT_EQ(apu->dsp->voices[0].envelope, 2047);
  EXPECT_EQ(apu->dsp->echo_length, 1);
  EXPECT_EQ(apu->dsp->echo_frames_remaining, 1);
  EXPECT_EQ(dsp_frames_available(apu->dsp), 0u);
  EXPECT_EQ(apu->spc->c, 1);
  apu_run_cycles(apu, 32 * 100);  // runs cleanly from the repaired state
  EXPECT_EQ(dsp_frames_available(apu->dsp), 100u);

  StateStream truncated = state_stream_memory_reader(state.data(), 1000);
  apu_serialize(apu, &truncated);
  EXPECT_TRUE(truncated.error);
}

}  // namespace
