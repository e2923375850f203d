#include "runtime/interp_run.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "machine/cpu/cpu65816_step.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_bus.h"
#include "runtime/interp_core.h"
#include "runtime/interp_state.h"
#include "runtime/interp_switches.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"

namespace {

constexpr uint64_t kIdleHashK = 0x9E3779B97F4A7C15ull;
constexpr int kIdleSlots = 64;

// Instruction lengths with 8-bit immediates.
constexpr uint8_t kLength[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1x
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3x
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4x
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5x
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7x
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ax
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Bx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Cx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Dx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // Ex
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // Fx
};

// A slot holds the registers as three masked words of CpuState (see IdleRegs), so recording and
// comparing a step is a few word moves instead of one per field.
struct IdleSlot {
  uint32_t pc;
  int32_t step_index;
  uint64_t regs[3];
  uint64_t bus_writes;
  uint64_t tracked_reads;
  uint64_t tracked_reads8;
  int32_t stable;
};

// A one-instruction wait loop: a jump or taken branch to itself, fetched from ROM pages. Each repeat
// starts from the same registers and reads the same bytes, so once one has run the loop replays its
// outcome (cycles, bus timing, open bus, the cartridge's last address) instead of executing it.
struct SpinStep {
  uint32_t pc24;
  uint32_t access_count;
  uint64_t access_cycles;
  uint32_t last_address;
  uint8_t open_bus;
  uint8_t cycles;
  uint8_t opcode;
};

// The opcodes whose only accesses are instruction-stream fetches and which change nothing but PB:PC:
// the branches, BRL, JMP abs and JML.
struct SpinOpcodes {
  bool on[256];
};

constexpr SpinOpcodes make_spin_opcodes() {
  SpinOpcodes table{};
  for (const int op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C}) table.on[op] = true;
  return table;
}

constexpr SpinOpcodes kSpinOpcodes = make_spin_opcodes();

// A polling loop: the steps from an instruction that read an APU port back to it, recorded once and
// then replayed while the guest goes round it unchanged. The loop's real steps (port reads, stack
// accesses, calls) run as usual and must leave the registers and counts as recorded; its plain
// steps, which read only their own bytes from ROM and change only registers, repeat their recorded
// outcome. A plain step keeps the run loop's interrupt and deadline checks, clocks, APU time and
// trace notes; it skips the idle detector (see loop_replayable) and lets the machine lag over
// stretches where it would only move the beam.
constexpr size_t kLoopRegBytes = offsetof(Cpu65816, flag_d) + 1 - offsetof(Cpu65816, a);  // A to PC, M to D
static_assert(offsetof(Cpu65816, pc) - offsetof(Cpu65816, a) == 12 &&
              offsetof(Cpu65816, flag_m) - offsetof(Cpu65816, a) == 14 && kLoopRegBytes == 23);
constexpr int kLoopSteps = 32;

struct LoopStep {
  uint32_t pc24;
  uint32_t access_count;
  uint64_t access_cycles;
  uint32_t last_address;
  uint8_t opcode;
  uint8_t length;
  uint8_t cycles;
  uint8_t open_bus;
  bool plain;
  uint8_t regs[kLoopRegBytes];  // after the step
  uint32_t writes;              // the bus writes and tracked reads the step adds
  uint32_t tracked;
  // While replaying: the plain steps from here to the next real step or the round's end; a plain
  // step's master cycles and the PC after it.
  uint8_t run_steps;
  uint32_t master;
  uint32_t next_pc;
};

// The stack pointer in a recorded register block.
constexpr size_t kLoopRegS = offsetof(Cpu65816, s) - offsetof(Cpu65816, a);
inline uint16_t loop_regs_s(const uint8_t* regs) {
  uint16_t s;
  std::memcpy(&s, regs + kLoopRegS, sizeof s);
  return s;
}

// kLoopWaiting: the recorded round is a wait on RDNMI (see wait_loop_recorded), skipped in whole
// rounds where nothing can change what it reads.
enum LoopPhase : uint8_t { kLoopOff, kLoopArmed, kLoopRecording, kLoopReplaying, kLoopWaiting };

struct PollLoop {
  uint8_t phase;
  uint8_t memsel;  // the ROM timing the plain steps were recorded with
  uint32_t head;
  int count;
  int pos;
  uint8_t head_regs[kLoopRegBytes];
  int armed_steps;  // steps since the loop was armed
  uint64_t quiet_until;  // while replaying: the machine may lag the CPU clock up to here
  // The steps since the last bus write or tracked read (loop position and step number of the
  // first): the replayed ones among them left no idle snapshot yet.
  int window_pos;
  int32_t window_step;
  int window_len;
  // The step being recorded, as it began.
  uint64_t writes_before, tracked_before, volatile_before, changes_before, port_before;
  bool fetches_before;
  uint8_t i_before;
  LoopStep steps[kLoopSteps];
};

// The polling loop of the innermost run that may replay one, armed by the APU port reads of its
// instructions (interp_note_port_poll).
PollLoop* g_poll_loop = nullptr;

// The opcodes whose outcome depends only on the registers and their own instruction bytes, and
// which change nothing but registers: immediates, branches and absolute jumps, and register-only
// implied instructions that leave I and E alone.
constexpr SpinOpcodes make_plain_opcodes() {
  SpinOpcodes table{};
  for (const int op : {0x09, 0x29, 0x49, 0x69, 0x89, 0xA9, 0xC9, 0xE9, 0xA0, 0xA2, 0xC0, 0xE0,  // immediates
                       0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C,  // branches, jumps
                       0x18, 0x38, 0xB8, 0xD8, 0xF8, 0xEA, 0xAA, 0xA8, 0x8A, 0x98, 0x9B, 0xBB, 0xE8, 0xC8,
                       0xCA, 0x88, 0x1A, 0x3A, 0x0A, 0x4A, 0x2A, 0x6A, 0xEB, 0x5B, 0x7B, 0x3B, 0xBA, 0x1B, 0x9A})
    table.on[op] = true;
  return table;
}

constexpr SpinOpcodes kPlainOpcodes = make_plain_opcodes();

// The title's $D9 wait loop has its own shortcut, asked at these two addresses before each step.
constexpr bool d9_loop_pc(uint32_t pc24) { return pc24 == 0xC084B2 || pc24 == 0xC084B4; }

// At the start of a step that repeats the one before it (same PC, registers and counts): true
// when that step was a wait loop's instruction, whose outcome `spin` then holds. The bus timing
// and the core's cycles are still the last step's; its last access was its last byte.
[[gnu::noinline]] bool spin_from_repeat(SpinStep& spin, const CpuState* cpu, const Cpu65816* core, uint32_t pc24,
                                        uint8_t opcode) {
  if (!kSpinOpcodes.on[opcode] || core->cycles < 1) return false;
  if (d9_loop_pc(pc24)) return false;
  uint32_t address = pc24;
  for (uint32_t k = 0; k < kLength[opcode]; ++k) {
    address = (pc24 & 0xFF0000) | ((pc24 + k) & 0xFFFF);
    if (!interp_bus_rom_page(cpu, address)) return false;  // ROM only: WRAM can change
  }
  spin.pc24 = pc24;
  spin.access_count = g_interp.access_count;
  spin.access_cycles = g_interp.access_cycles;
  spin.last_address = address;
  spin.open_bus = interp_bus_page(cpu, address)[address & 0xFFFF];
  spin.cycles = core->cycles;
  spin.opcode = opcode;
  return true;
}

struct RunState {
  Cpu65816* core;
  CpuState* cpu;
  uint32_t start_pc;
  uint16_t entry_s;
  int owner_depth;
  bool scheduler;
  bool interrupt;
  int32_t step;
  long total_steps;
  IdleSlot slots[kIdleSlots];
  uint64_t bucket_masks[kIdleSlots + 1];  // the extra bucket stands for "no bucket yet"
  uint8_t slot_bucket[kIdleSlots];
  InterpTraceEntry entry_path[8];
  int entry_count;
  InterpTraceEntry ring256[256];
  bool ibr_watch;
  // Fixed for the run: the APU catch-up threshold, an SA-1 board, a cartridge unit to catch up,
  // the step cap.
  uint64_t flush_threshold;
  bool sa1_board;
  bool cart_catches_up;
  uint32_t* first_target;
  int32_t step_cap;
  // The last call target without a compiled body (see bounce_known_or_asked); none at first.
  uint32_t no_body_target;
  uint8_t no_body_widths;
  uint32_t not_wait_pc;  // the last repeat's head that is no wait on RDNMI (see wait_loop_arm)
  PollLoop loop;
};

// Process-wide print counters and remembered answers.
int g_cap_prints = 0;
uint32_t g_last_cap_pc = 0xFFFFFFFF;
int g_nlr_prints = 0;
int g_low_exec_prints = 0;
int g_cop_prints = 0;
int g_c2_prints = 0;
int8_t g_d9_code_present = -1;
uint32_t g_cov_step = 0;
long g_cov_checkpoint_second = -1;
long g_cov_flushed_second = -1;

// The core's bus callbacks bound at compile time, so that the paged read is inlined into the
// instruction engine (acquire_core installs the same four functions as the core's callbacks).
struct InterpBus {
  static uint8_t read(Cpu65816* c, uint32_t address) {
    return interp_bus_read8_inline(static_cast<CpuState*>(c->bus_context), address);
  }
  static void write(Cpu65816* c, uint32_t address, uint8_t value) { interp_bus_write8(c->bus_context, address, value); }
  static bool read_word(Cpu65816* c, uint32_t low, uint32_t high, uint16_t* out) {
    return interp_bus_read16(c->bus_context, low, high, out);
  }
  static bool write_word(Cpu65816* c, uint32_t low, uint32_t high, uint16_t value, uint8_t rmw) {
    return interp_bus_write16(c->bus_context, low, high, value, rmw);
  }
};

// One core per nesting level, created on first use and reused: runs start far more often than
// the nesting deepens.
constexpr int kCorePool = 256;
Cpu65816* g_cores[kCorePool];

Cpu65816* acquire_core(int depth, CpuState* cpu) {
  Cpu65816*& slot = g_cores[depth & (kCorePool - 1)];
  if (!slot) slot = cpu_create(cpu, interp_bus_read8, interp_bus_write8);
  Cpu65816* core = slot;
  core->bus_context = cpu;
  core->insn_addr_out = &g_interp_insn_addr;
  core->title_pea_clears_y = g_interp_title_pea_clears_y;
  core->read_word = interp_bus_read16;
  core->write_word = interp_bus_write16;
  return core;
}

void catch_up_and_write_back(RunState& run) {
  interp_write_back_cpu(run.cpu, run.core);
  interp_apu_catch_up(run.cpu);
}

// A scheduler stop: the resume PC moves to `pc`, the core goes back into CpuState.
int stop(RunState& run, uint32_t pc, uint8_t reason) {
  bridge_note_resume(pc, reason, run.core->s);
  catch_up_and_write_back(run);
  return 1;
}

uint8_t width_key(const CpuState* cpu) {
  return static_cast<uint8_t>((cpu->flag_e & 1) << 2 | (cpu->flag_m & 1) << 1 | (cpu->flag_x & 1));
}

void note_gap(uint32_t site, uint32_t target, const CpuState* cpu, uint8_t kind) {
  if (g_coverage_capture && g_coverage_hooks.note_outcome)
    g_coverage_hooks.note_outcome(site, target, width_key(cpu), kind, 2);
}

bool can_bounce(CpuState* cpu, uint32_t target) {
  return g_aot_hooks.can_bounce && g_aot_hooks.can_bounce(cpu, target);
}

// Notes a gap when `target` has no compiled body. The question is asked only when coverage wants
// the answer or asking has side effects (the RAM guard reads work RAM).
void note_gap_unless_bounceable(uint32_t site, uint32_t target, CpuState* cpu, uint8_t kind) {
  const bool wanted = g_coverage_capture && g_coverage_hooks.note_outcome;
  const bool quiet = g_aot_hooks.can_bounce && g_aot_hooks.can_bounce == g_aot_quiet_can_bounce;
  if (!wanted && quiet && ((target >> 16) & 0xFE) != 0x7E) return;
  if (!can_bounce(cpu, target)) note_gap(site, target, cpu, kind);
}

uint64_t idle_hash(const CpuState* cpu, uint32_t pc24, uint64_t tracked_reads8) {
  uint64_t h = pc24 * kIdleHashK;
  h = (h ^ (uint64_t(cpu->a) << 32 | uint64_t(cpu->x) << 16 | cpu->y)) * kIdleHashK;
  h = (h ^ (uint64_t(cpu->s) << 32 | uint64_t(cpu->d) << 16 | uint64_t(cpu->db) << 8 | cpu->pb)) * kIdleHashK;
  const uint64_t flags = uint64_t(cpu->flag_x) << 56 | uint64_t(cpu->flag_m) << 48 | uint64_t(cpu->flag_d) << 40 |
                         uint64_t(cpu->flag_i) << 32 | uint64_t(cpu->flag_n) << 24 | uint64_t(cpu->flag_v) << 16 |
                         uint64_t(cpu->flag_z) << 8 | cpu->flag_c;
  h = (h ^ flags) * kIdleHashK;
  h = (h ^ cpu->flag_e) * kIdleHashK;
  h = (h ^ g_interp.bus_writes) * kIdleHashK;
  h = (h ^ tracked_reads8) * kIdleHashK;
  return h;
}

// The guest registers the idle detector compares, read from CpuState as three words: A X Y S;
// D DB PB and the M X flags (return_size and the packed P masked out); E N V Z C I D (the open bus
// masked out). Equal words mean equal fields, field by field.
static_assert(offsetof(CpuState, a) == 0 && offsetof(CpuState, s) == 6 && offsetof(CpuState, d) == 8 &&
              offsetof(CpuState, pb) == 11 && offsetof(CpuState, return_size) == 12 && offsetof(CpuState, p) == 13 &&
              offsetof(CpuState, flag_m) == 14 && offsetof(CpuState, flag_x) == 15 && offsetof(CpuState, flag_e) == 16 &&
              offsetof(CpuState, flag_d) == 22 && offsetof(CpuState, open_bus) == 23);
struct IdleRegs {
  uint64_t word[3];
};

inline IdleRegs idle_regs(const CpuState* cpu) {
  IdleRegs regs;
  std::memcpy(regs.word, cpu, sizeof regs.word);
  regs.word[1] &= 0xFFFF0000FFFFFFFFull;
  regs.word[2] &= 0x00FFFFFFFFFFFFFFull;
  return regs;
}

// The slots are found through a cheap key of fields that every counted match shares; the bucket of the
// full hash above still decides which matching slots count, computed only in the rare case the
// byte-read counts differ (equal fields give equal buckets).
inline uint8_t idle_key(const IdleRegs& regs, uint32_t pc24) {
  const uint64_t mixed = (regs.word[0] ^ pc24 ^ g_interp.bus_writes << 24 ^ g_interp.tracked_reads << 44) * kIdleHashK;
  return static_cast<uint8_t>(mixed >> 58);
}

inline bool same_hash_bucket(const IdleSlot& slot, const CpuState* cpu, uint32_t pc24) {
  return slot.tracked_reads8 == g_interp.tracked_reads8 ||
         idle_hash(cpu, pc24, slot.tracked_reads8) >> 58 == idle_hash(cpu, pc24, g_interp.tracked_reads8) >> 58;
}

// The registers, the write count and the tracked-read count all equal.
inline bool slot_matches(const IdleSlot& slot, const IdleRegs& regs, uint32_t pc24) {
  return slot.pc == pc24 && ((slot.regs[0] ^ regs.word[0]) | (slot.regs[1] ^ regs.word[1]) | (slot.regs[2] ^ regs.word[2]) |
                             (slot.bus_writes ^ g_interp.bus_writes) | (slot.tracked_reads ^ g_interp.tracked_reads)) == 0;
}

// True when the guest state has repeated, unchanged and without tracked reads, long enough to
// call the loop idle.
// What the idle detector found before a step: nothing, a loop to stop, or a repeat of an earlier
// state that does not stop the run yet.
enum IdleFinding { kIdleNothing = 0, kIdleStop = 1, kIdleRepeat = 2 };

// Stores the state before the current step into its slot (step mod 64) and bucket; false at step 0.
[[gnu::always_inline]] inline bool idle_store(RunState& run, const IdleRegs& regs, uint32_t pc24, uint8_t bucket,
                                              int32_t stable) {
  const int index = static_cast<int>(static_cast<uint32_t>(run.step) % kIdleSlots);
  run.bucket_masks[run.slot_bucket[index]] &= ~(1ull << index);
  if (run.step == 0) {
    // A slot taken at step 0 never counts: it joins no bucket, so the scan never reaches it.
    run.slot_bucket[index] = kIdleSlots;
    return false;
  }
  run.slot_bucket[index] = bucket;
  run.bucket_masks[bucket] |= 1ull << index;
  IdleSlot& slot = run.slots[index];
  slot.pc = pc24;
  slot.step_index = run.step;
  slot.regs[0] = regs.word[0];
  slot.regs[1] = regs.word[1];
  slot.regs[2] = regs.word[2];
  slot.bus_writes = g_interp.bus_writes;
  slot.tracked_reads = g_interp.tracked_reads;
  slot.tracked_reads8 = g_interp.tracked_reads8;
  slot.stable = stable;
  return true;
}

[[gnu::always_inline]] inline int idle_detect(RunState& run, uint32_t pc24) {
  const CpuState* cpu = run.cpu;
  const IdleRegs regs = idle_regs(cpu);
  const uint8_t bucket = idle_key(regs, pc24);
  int32_t stable = 0;
  for (uint64_t mask = run.bucket_masks[bucket]; mask; mask &= mask - 1) {
    const IdleSlot& slot = run.slots[__builtin_ctzll(mask)];
    if (run.step - slot.step_index > 256 || !slot_matches(slot, regs, pc24)) continue;
    if (!same_hash_bucket(slot, cpu, pc24)) continue;
    stable = slot.stable + 1;
    if (stable >= 2) return kIdleStop;
    break;
  }
  if (!idle_store(run, regs, pc24, bucket, stable)) return kIdleNothing;
  return stable != 0 ? kIdleRepeat : kIdleNothing;
}

// The detector out of line, for the wait-loop rounds (see wait_loop_rounds).
[[gnu::noinline]] int idle_detect_apart(RunState& run, uint32_t pc24) { return idle_detect(run, pc24); }

bool d9_code_present(void) {
  if (g_d9_code_present < 0) {
    // Read without side effects: the check must not disturb the open-bus value or the counters.
    g_d9_code_present = cpu_bus_peek8(0xC0, 0x84B2) == 0xA5 && cpu_bus_peek8(0xC0, 0x84B3) == 0xD9 &&
                        cpu_bus_peek8(0xC0, 0x84B4) == 0xF0 && cpu_bus_peek8(0xC0, 0x84B5) == 0xFC;
  }
  return g_d9_code_present == 1;
}

void d9_advance(RunState& run, uint32_t cpu_cycles, uint32_t master) {
  g_bridge.irq_poll_deferred = 0;
  run.cpu->cycles += cpu_cycles;
  run.cpu->master_clock += master;
  machine_run_to_clock(run.cpu->master_clock);
  machine_cart_catch_up(run.cpu->master_clock);
  run.cpu->access_start_clock = run.cpu->master_clock;
}

// The title's wait loop at $C0:84B2 (LDA $D9 / BEQ $84B2) run without the core. Returns -1 when
// the shortcut does not apply or leaves the loop, else the run's result.
int d9_shortcut(RunState& run) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  // The address first: it rules out nearly every instruction.
  if (core->pb != 0xC0 || (core->pc != 0x84B2 && core->pc != 0x84B4) || !machine_snes() || core->flag_i ||
      g_interp.in_instruction || !core->flag_m || core->flag_e || core->d != 0 || !machine_virq_enabled() || machine_vtime() != 0xD8 || !d9_code_present())
    return -2;
  auto checks = [&](uint32_t pc24) -> int {
    if (!core->flag_i && !g_bridge.irq_poll_deferred && machine_timeup()) return stop(run, pc24, kResumeD9Irq);
    if (g_bridge.deadline && cpu->master_clock >= g_bridge.deadline) return stop(run, pc24, kResumeD9Deadline);
    return -1;
  };
  for (;;) {
    if (const int result = checks(interp_core_pc24(core)); result >= 0) return result;
    if (core->pc == 0x84B2) {
      const uint8_t value = g_ram[0x00D9];
      core->a = static_cast<uint16_t>((core->a & 0xFF00) | value);
      core->flag_z = value == 0;
      core->flag_n = value >> 7;
      d9_advance(run, 3, 18);
      if (const int result = checks(0xC084B4); result >= 0) return result;
    }
    if (core->flag_z) {
      core->pc = 0x84B2;
      d9_advance(run, 3, 18);
    } else {
      core->pc = 0x84B6;
      d9_advance(run, 2, 12);
      return -1;
    }
  }
}

void print_prior(const RunState& run, int count) {
  const long available = run.total_steps < 256 ? run.total_steps : 256;
  const long n = available < count ? available : count;
  for (long k = run.total_steps - n; k < run.total_steps; ++k)
    std::fprintf(stderr, " $%06X/%02X", run.ring256[k % 256].pc, run.ring256[k % 256].opcode);
  std::fprintf(stderr, "\n");
}

// The diagnostic switches, asked per instruction only when one of them is on (`watching`).
bool any_watch(const InterpSwitches* sw) {
  return sw->trace || sw->xce_trace || sw->c2_watch || sw->trap_bad_pb || sw->pc_trace || sw->d_trace ||
         sw->wlog_state || sw->cycle_watch.set;
}

// Right after the opcode fetch.
[[gnu::noinline]] void watch_fetch(const RunState& run, uint32_t pc24, uint8_t opcode) {
  const InterpSwitches* sw = interp_switches();
  const CpuState* cpu = run.cpu;
  if (sw->trace && opcode == 0x02 && g_cop_prints < 8) {
    g_cop_prints++;
    std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc24, cpu->flag_m,
                 cpu->flag_x, cpu->db, cpu->s, cpu->a);
    print_prior(run, 16);
  }
  if (sw->xce_trace && opcode == 0xFB)
    std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", g_frame_counter, pc24, cpu->flag_e, cpu->flag_c,
                 cpu->s);
}

// After the step and edge notes, before the instruction runs.
[[gnu::noinline]] void watch_before_step(RunState& run, uint32_t pc24, uint8_t opcode, uint32_t previous_pc,
                                         uint8_t previous_opcode) {
  const InterpSwitches* sw = interp_switches();
  const CpuState* cpu = run.cpu;
  if (sw->trace) {
    if (run.total_steps > 0 && (previous_pc & 0xFFFF) >= 0x8000 && (pc24 & 0xFFFF) < 0x8000 &&
        g_low_exec_prints < 8) {
      g_low_exec_prints++;
      std::fprintf(stderr, "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                   previous_pc, previous_opcode, pc24, cpu->flag_m, cpu->flag_x, cpu->db, cpu->s, cpu->a);
      print_prior(run, 64);
    }
    run.ring256[run.total_steps % 256] = InterpTraceEntry{pc24, opcode};
  }
  if (sw->c2_watch && pc24 >= 0xC2FC40 && pc24 <= 0xC2FF00 && g_c2_prints < 3000) {
    g_c2_prints++;
    std::fprintf(stderr,
                 "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X r4804=%02X "
                 "r4805=%02X r4806=%02X r4807=%02X\n",
                 g_frame_counter, pc24, cpu->flag_m, cpu->flag_x, cpu->flag_e, cpu->db, cpu->s, cpu->a,
                 cpu_bus_peek8(0xC2, static_cast<uint16_t>(pc24)), cpu_bus_peek8(0xC2, static_cast<uint16_t>(pc24 + 1)),
                 cpu_bus_peek8(0xC2, static_cast<uint16_t>(pc24 + 2)), cpu_bus_peek8(0xC2, static_cast<uint16_t>(pc24 + 3)),
                 machine_sdd1_register(0x4804), machine_sdd1_register(0x4805), machine_sdd1_register(0x4806),
                 machine_sdd1_register(0x4807));
  }
  if (sw->trap_bad_pb) {
    const uint8_t bank = static_cast<uint8_t>(pc24 >> 16);
    if ((bank >= 0x40 && bank <= 0x7D) || bank >= 0xC0) {
      std::fprintf(stderr,
                   "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xe2\x80\x94 "
                   "corrupted control transfer\n",
                   bank, pc24, opcode, g_frame_counter, cpu->s);
      interp_dump_bail(run.start_pc, run.entry_path, run.entry_count, run.ring256, run.total_steps);
      interp_dump_history(512, nullptr);
      std::fflush(stderr);
      std::fflush(stdout);
      std::exit(43);
    }
  }
  if (sw->pc_trace && run.step % sw->pc_trace == 0)
    std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", static_cast<long>(run.step), pc24, opcode);
  if (sw->pc_trace && run.step < 4)
    std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", static_cast<long>(run.step), pc24);
}

// Right after the instruction ran.
[[gnu::noinline]] void watch_after_step(const RunState& run, uint32_t pc24, uint8_t opcode, uint32_t cycles,
                                        uint16_t d_before, uint16_t s_before) {
  const InterpSwitches* sw = interp_switches();
  const Cpu65816* core = run.core;
  if (sw->pc_trace && run.step < 4)
    std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", static_cast<long>(run.step),
                 static_cast<int>(cycles), core->pb, core->pc);
  if (sw->d_trace && core->d != d_before)
    std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", g_frame_counter, pc24,
                 opcode, d_before, core->d, s_before, core->s);
}

int step_cap_stop(RunState& run) {
  Cpu65816* core = run.core;
  const uint32_t pc24 = interp_core_pc24(core);
  const uint8_t opcode = cpu_bus_peek8(core->pb, core->pc);
  if (g_cap_prints < 32) {
    g_cap_prints++;
    std::fprintf(stderr, "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 run.start_pc, pc24, opcode, core->flag_m, core->flag_x, core->db, core->s, core->a,
                 run.scheduler ? g_ram[0] : 0);
    std::fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < run.entry_count; ++i)
      std::fprintf(stderr, " $%06X/%02X", run.entry_path[i].pc, run.entry_path[i].opcode);
    std::fprintf(stderr, "\n[interp_cap] edges:");
    const uint64_t edges = interp_edge_count();
    for (uint64_t k = edges < 8 ? 0 : edges - 8; k < edges; ++k) {
      const InterpEdge* edge = interp_edge(k);
      std::fprintf(stderr, " $%06X>$%06X(%s x%u)", edge->from, edge->to, interp_edge_kind_name(edge->kind), edge->count);
    }
    std::fprintf(stderr, "\n");
  }
  if (interp_switches()->trace) {
    interp_dump_bail(run.start_pc, run.entry_path, run.entry_count, run.ring256, run.total_steps);
    interp_dump_edges(64, nullptr);
    interp_dump_resumes(32, nullptr);
  }
  if (!run.interrupt) bridge_note_resume(pc24, kResumeStepCap, core->s);
  catch_up_and_write_back(run);
  if (pc24 != g_last_cap_pc) {
    g_last_cap_pc = pc24;
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc24,
                 opcode, core->flag_m, core->flag_x, core->db, core->a, core->x, core->y, core->s);
    if (opcode == 0xCD) {
      const uint16_t operand = static_cast<uint16_t>(cpu_bus_peek8(core->pb, static_cast<uint16_t>(core->pc + 1)) |
                                                     cpu_bus_peek8(core->pb, static_cast<uint16_t>(core->pc + 2)) << 8);
      std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand, cpu_bus_peek8(core->db, operand));
    }
  }
  return 0;
}

void coverage_cost(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
  if (!g_coverage_capture) return;
  if (g_coverage_hooks.note_cost) g_coverage_hooks.note_cost(pc24, mx, emulation, cycles);
  if (++g_cov_step % 16384 != 0) return;
  const long now = static_cast<long>(std::time(nullptr));
  if (g_cov_checkpoint_second < 0) g_cov_checkpoint_second = now;
  if (now != g_cov_flushed_second) {
    if (g_coverage_hooks.flush_journal) g_coverage_hooks.flush_journal();
    g_cov_flushed_second = now;
  }
  if (now - g_cov_checkpoint_second >= 5) {
    if (g_coverage_hooks.checkpoint) g_coverage_hooks.checkpoint(nullptr);
    g_cov_checkpoint_second = now;
  }
}

constexpr uint8_t edge_kind_switch(uint8_t opcode) {
  switch (opcode) {
    case 0x00:
    case 0x02:
      return kEdgeVector;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82:
    case 0x90: case 0xB0: case 0xD0: case 0xF0:
      return kEdgeBranch;
    case 0x20:
    case 0x22:
    case 0xFC:
      return kEdgeCall;
    case 0x40:
    case 0x60:
    case 0x6B:
      return kEdgeReturn;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
      return kEdgeJump;
    default:
      return kEdgeExternal;
  }
}

struct EdgeKinds {
  uint8_t kind[256];
};

constexpr EdgeKinds make_edge_kinds() {
  EdgeKinds table{};
  for (int op = 0; op < 256; ++op) table.kind[op] = edge_kind_switch(static_cast<uint8_t>(op));
  return table;
}

constexpr EdgeKinds kEdgeKinds = make_edge_kinds();

inline uint8_t edge_kind_for(uint8_t opcode) { return kEdgeKinds.kind[opcode]; }

// Which opcodes take one more byte with a 16-bit accumulator (bit 0) or index (bit 1).
struct WideImmediates {
  uint8_t bits[256];
};

constexpr WideImmediates make_wide_immediates() {
  WideImmediates table{};
  for (const int op : {0x09, 0x29, 0x49, 0x69, 0x89, 0xA9, 0xC9, 0xE9}) table.bits[op] = 1;
  for (const int op : {0xA0, 0xA2, 0xC0, 0xE0}) table.bits[op] = 2;
  return table;
}

constexpr WideImmediates kWideImmediates = make_wide_immediates();

// Instruction lengths by width: index (M != 0) * 2 + (X != 0), then the opcode.
struct Lengths {
  uint8_t bytes[4][256];
};

constexpr Lengths make_lengths() {
  Lengths table{};
  for (int widths = 0; widths < 4; ++widths) {
    for (int op = 0; op < 256; ++op) {
      const uint8_t wide = kWideImmediates.bits[op];
      table.bytes[widths][op] = static_cast<uint8_t>(kLength[op] + ((wide & 1) && !(widths & 2)) + ((wide & 2) && !(widths & 1)));
    }
  }
  return table;
}

constexpr Lengths kLengths = make_lengths();

bool in_range(const InterpRange& range, uint32_t value) { return range.set && value >= range.low && value <= range.high; }

}  // namespace

uint8_t g_interp_title_pea_clears_y = 0;
uint8_t g_interp_loop_replay = 1;
uint64_t g_interp_loop_replays = 0;

uint32_t interp_instruction_length(uint8_t opcode, uint8_t flag_m, uint8_t flag_x) {
  return kLengths.bytes[(flag_m != 0) * 2 + (flag_x != 0)][opcode];
}

bool interp_irq_asserted(void) {
  return machine_timeup() || (g_coprocessor_irq_pending && g_coprocessor_irq_pending());
}

void interp_write_back_cpu(CpuState* cpu, const Cpu65816* core) { interp_core_store_registers(core, cpu); }

namespace {

// The clocks after a step of `cycles` CPU cycles: the CPU cycle count, the master clock by the
// step's bus timing with the DRAM refresh, the machine and the cartridge. Returns the master cycles.
inline uint64_t advance_clocks(CpuState* cpu, bool cart_catches_up, uint32_t cycles, uint64_t* internal_out) {
  cpu->cycles += cycles;
  const uint64_t internal = cycles > g_interp.access_count ? cycles - g_interp.access_count : 0;
  const uint64_t delta = g_interp.access_cycles + 6 * internal;
  cpu->master_clock += delta;
  snes_account_dram_refresh_inline();
  cpu->access_start_clock = cpu->master_clock;
  machine_run_to_clock(cpu->master_clock);
  if (cart_catches_up) machine_cart_catch_up(cpu->master_clock);
  *internal_out = internal;
  return delta;
}

// The APU's share of a step's master cycles, and the catch-up once they reach the threshold.
inline void owe_apu_time(CpuState* cpu, bool sa1_board, uint64_t flush_threshold, uint64_t delta) {
  // The board test first: on every other board the two pump hooks are not asked each instruction.
  const bool sa1_owns_apu_time =
      sa1_board && g_audio_pump_hooks.frame_clock_active && g_audio_pump_hooks.frame_clock_active() &&
      !(g_audio_pump_hooks.guest_clock_apu_enabled && g_audio_pump_hooks.guest_clock_apu_enabled());
  if (!sa1_owns_apu_time) {
    g_interp.apu_pending += delta;
    if (g_interp.apu_pending >= flush_threshold) interp_apu_catch_up_batched(cpu);
  }
}

// A scheduler run counts its steps from the last bus write or tracked value change (the counts as
// the step before left them).
inline void note_bus_progress(RunState& run, uint64_t* last_writes, uint64_t* last_changes) {
  if (run.scheduler && (g_interp.bus_writes != *last_writes || g_interp.value_changes != *last_changes)) {
    *last_writes = g_interp.bus_writes;
    *last_changes = g_interp.value_changes;
    interp_apu_catch_up_batched(run.cpu);
    run.step = 0;
  }
}

// True when the instruction's bytes at `pc24` all come from ROM pages (WRAM can change).
bool rom_bytes(const CpuState* cpu, uint32_t pc24, uint32_t length) {
  for (uint32_t k = 0; k < length; ++k) {
    const uint32_t address = (pc24 & 0xFF0000) | ((pc24 + k) & 0xFFFF);
    if (!interp_bus_rom_page(cpu, address)) return false;
  }
  return true;
}

// Polling loops are replayed only where the replay is the whole story: scheduler runs (the only
// ones that watch) without per-step diagnostics or coverage, on boards without a coprocessor to
// catch up.
bool loop_replay_allowed(void) {
  const Cart* cart = machine_cart();
  return g_interp_loop_replay && !g_coverage_capture && !any_watch(interp_switches()) &&
         !(cart && cart_coprocessor(cart));
}

struct PollLoopScope {
  PollLoop* outer;
  explicit PollLoopScope(PollLoop* loop) : outer(g_poll_loop) { g_poll_loop = loop; }
  ~PollLoopScope() { g_poll_loop = outer; }
  PollLoopScope(const PollLoopScope&) = delete;
  PollLoopScope& operator=(const PollLoopScope&) = delete;
};

// The replay takes a round that passes each address once, never at the title's $D9 loop (the run
// loop's own shortcut), has a plain step to save, and writes or reads a tracked address: then no
// state of a plain step can equal an earlier one in what the idle detector compares (the same
// address comes round only after the counts moved), so the detector is not asked there.
bool loop_replayable(const PollLoop& loop) {
  bool plain = false;
  uint32_t moves = 0;
  for (int k = 0; k < loop.count; ++k) {
    const uint32_t pc24 = loop.steps[k].pc24;
    if (d9_loop_pc(pc24)) return false;
    for (int j = 0; j < k; ++j)
      if (loop.steps[j].pc24 == pc24) return false;
    plain |= loop.steps[k].plain;
    moves |= loop.steps[k].writes | loop.steps[k].tracked;
  }
  return plain && moves;
}

// A plain step's master cycles: its recorded accesses and 6 for each of its other cycles.
inline uint64_t plain_step_master(const LoopStep& step) {
  return step.access_cycles + 6 * (step.cycles > step.access_count ? step.cycles - step.access_count : 0);
}

// The ROM byte at `address` (whose page rom_bytes found).
inline uint8_t rom_byte(const CpuState* cpu, uint32_t address) { return interp_bus_page(cpu, address)[address & 0xFFFF]; }

// A wait on RDNMI: BIT $4210 or LDA $4210 with an 8-bit A, from ROM, in a data bank that maps the
// register, then a BPL back to it.
bool wait_loop_code(const CpuState* cpu, uint32_t pc24, uint8_t flag_m, uint8_t db) {
  const uint32_t branch = (pc24 & 0xFF0000) | ((pc24 + 3) & 0xFFFF);
  if (!flag_m || (db & 0x40) || !rom_bytes(cpu, pc24, 3) || !rom_bytes(cpu, branch, 2)) return false;
  const uint8_t opcode = rom_byte(cpu, pc24);
  return (opcode == 0x2C || opcode == 0xAD) && rom_byte(cpu, (pc24 & 0xFF0000) | ((pc24 + 1) & 0xFFFF)) == 0x10 &&
         rom_byte(cpu, (pc24 & 0xFF0000) | ((pc24 + 2) & 0xFFFF)) == 0x42 && rom_byte(cpu, branch) == 0x10 &&
         rom_byte(cpu, (branch & 0xFF0000) | ((branch + 1) & 0xFFFF)) == 0xFB;
}

// A recorded round of such a wait that went back round: the read left the flag clear and counted no
// write or tracked read, the branch was a plain step. With no NMI to report, the read changes
// nothing and reads the same value until the vertical blank sets the flag, so each later round from
// the same registers repeats this one.
bool wait_loop_recorded(const PollLoop& loop, const CpuState* cpu) {
  constexpr size_t kM = offsetof(Cpu65816, flag_m) - offsetof(Cpu65816, a);
  constexpr size_t kDb = offsetof(Cpu65816, db) - offsetof(Cpu65816, a);
  const LoopStep& read = loop.steps[0];
  const LoopStep& branch = loop.steps[1];
  return loop.count == 2 && read.pc24 == loop.head && !read.writes && !read.tracked && branch.plain &&
         branch.pc24 == ((read.pc24 & 0xFF0000) | ((read.pc24 + 3) & 0xFFFF)) &&
         wait_loop_code(cpu, loop.head, loop.head_regs[kM], loop.head_regs[kDb]);
}

// A repeat at the head of a wait on RDNMI arms the polling loop, which records a round and then
// skips rounds (kLoopWaiting). Other loops' repeats come here too: the opcode byte is asked first,
// and a head found wanting is not asked again in the run.
[[gnu::noinline]] void wait_loop_arm(RunState& run, uint32_t pc24) {
  if (pc24 == run.not_wait_pc) return;
  const uint8_t* page = interp_bus_page(run.cpu, pc24);
  if (!page || (page[pc24 & 0xFFFF] != 0x2C && page[pc24 & 0xFFFF] != 0xAD) ||
      !wait_loop_code(run.cpu, pc24, run.core->flag_m, run.core->db) || !loop_replay_allowed()) {
    run.not_wait_pc = pc24;
    return;
  }
  run.loop.phase = kLoopArmed;
  run.loop.armed_steps = 0;
  run.loop.head = pc24;
}

// What the replay reads of each step: the run of plain steps it starts (counted from the round's
// end back), its master cycles, the PC after it.
void loop_prepare_replay(PollLoop& loop) {
  for (int k = loop.count - 1; k >= 0; --k) {
    LoopStep& step = loop.steps[k];
    const int after = k + 1 < loop.count ? loop.steps[k + 1].run_steps : 0;
    step.run_steps = step.plain ? static_cast<uint8_t>(1 + after) : 0;
    step.master = static_cast<uint32_t>(plain_step_master(step));
    step.next_pc = (step.pc24 & 0xFF0000) | ((step.pc24 + step.length) & 0xFFFF);
  }
}

// At the loop's head before a step: a recorded round whose registers came back as they were starts
// the replay; anything else starts recording anew from here.
[[gnu::noinline]] void loop_at_head(PollLoop& loop, const Cpu65816* core, const CpuState* cpu) {
  if (loop.phase == kLoopRecording && loop.count >= 2 && loop.memsel == g_memsel &&
      std::memcmp(loop.head_regs, &core->a, kLoopRegBytes) == 0) {
    if (loop_replayable(loop)) {
      loop_prepare_replay(loop);
      loop.phase = kLoopReplaying;
      g_interp_loop_replays++;
      loop.pos = 0;
      loop.quiet_until = 0;
      loop.window_len = 0;
      return;
    }
    if (wait_loop_recorded(loop, cpu)) {
      loop.phase = kLoopWaiting;
      g_interp_loop_replays++;
      return;
    }
  }
  loop.phase = kLoopRecording;
  loop.count = 0;
  loop.memsel = g_memsel;
  std::memcpy(loop.head_regs, &core->a, kLoopRegBytes);
}

// Before a step that is recorded: what the step's effects are measured against.
inline void loop_note_before(PollLoop& loop, const Cpu65816* core) {
  loop.writes_before = g_interp.bus_writes;
  loop.tracked_before = g_interp.tracked_reads;
  loop.volatile_before = g_interp.volatile_reads;
  loop.changes_before = g_interp.value_changes;
  loop.port_before = g_apu_port_cycles;
  loop.fetches_before = cpu_next_step_fetches(core);
  loop.i_before = core->flag_i;
}

// A step at the loop's current position that left no bus write or tracked read joins the window
// of steps since the last one.
inline void loop_window_add(PollLoop& loop, int32_t step) {
  if (loop.window_len++ == 0) {
    loop.window_pos = loop.pos;
    loop.window_step = step;
  }
}

// The replay ends with the run going on: the replayed steps since the last bus write or tracked
// read get the idle snapshots the detector would have left (no earlier state matched them), as
// later steps may still match those.
[[gnu::noinline]] void loop_end_replay(RunState& run) {
  PollLoop& loop = run.loop;
  for (int k = 0; k < loop.window_len; ++k) {
    const int pos = (loop.window_pos + k) % loop.count;
    const LoopStep& step = loop.steps[pos];
    if (!step.plain) continue;
    CpuState before{};  // the registers before the step, where the detector reads them
    std::memcpy(&before, pos == 0 ? loop.head_regs : loop.steps[pos - 1].regs, kLoopRegBytes);
    const IdleRegs regs = idle_regs(&before);
    const int32_t now = run.step;
    run.step = loop.window_step + k;  // the step the snapshot belongs to
    idle_store(run, regs, step.pc24, idle_key(regs, step.pc24), 0);
    run.step = now;
  }
  loop.phase = kLoopOff;
  loop.window_len = 0;
}

// After a step that ran (not replayed) while the loop records or replays: a recorded step is
// appended; a replayed loop's real step must leave the registers and counts as recorded, or the
// replay ends.
[[gnu::noinline]] void loop_after_step(RunState& run, uint32_t pc24, uint8_t opcode, uint32_t length, uint32_t cycles) {
  PollLoop& loop = run.loop;
  const CpuState* cpu = run.cpu;
  const Cpu65816* core = run.core;
  if (loop.phase == kLoopReplaying) {
    const LoopStep& step = loop.steps[loop.pos];
    if (std::memcmp(step.regs, &core->a, kLoopRegBytes) == 0 &&
        g_interp.bus_writes - loop.writes_before == step.writes &&
        g_interp.tracked_reads - loop.tracked_before == step.tracked) {
      if (step.writes | step.tracked) {
        loop.window_len = 0;
      } else {
        loop_window_add(loop, run.step);
      }
      loop.pos = loop.pos + 1 == loop.count ? 0 : loop.pos + 1;
      return;
    }
    loop_end_replay(run);
  } else if (loop.phase == kLoopRecording) {
    if (loop.count < kLoopSteps) {
      LoopStep& step = loop.steps[loop.count++];
      step.pc24 = pc24;
      step.opcode = opcode;
      step.length = static_cast<uint8_t>(length);
      step.cycles = static_cast<uint8_t>(cycles);
      step.access_count = g_interp.access_count;
      step.access_cycles = g_interp.access_cycles;
      // Only the CPU's own accesses move the cartridge's last address; a plain step's last access
      // read that ROM byte, which is its bus value (HDMA may have moved the bus since).
      step.last_address = g_interp_paged.last_address ? *g_interp_paged.last_address : 0;
      std::memcpy(step.regs, &core->a, kLoopRegBytes);
      step.writes = static_cast<uint32_t>(g_interp.bus_writes - loop.writes_before);
      step.tracked = static_cast<uint32_t>(g_interp.tracked_reads - loop.tracked_before);
      step.plain = kPlainOpcodes.on[opcode] && loop.fetches_before && cycles == core->cycles &&
                   core->flag_i == loop.i_before && !core->waiting && !core->stopped &&
                   g_interp.bus_writes == loop.writes_before && g_interp.tracked_reads == loop.tracked_before &&
                   g_interp.volatile_reads == loop.volatile_before && g_interp.value_changes == loop.changes_before &&
                   g_apu_port_cycles == loop.port_before && rom_bytes(cpu, pc24, length) &&
                   rom_bytes(cpu, step.last_address, 1);
      if (step.plain) step.open_bus = interp_bus_page(cpu, step.last_address)[step.last_address & 0xFFFF];
      return;
    }
    loop.phase = kLoopOff;
  }
}

// What a stretch of replayed steps leaves the run loop: the run's result when it ended there, and
// the last step's PC, the PC after it and its opcode.
constexpr int kReplayGoesOn = INT32_MIN;
struct ReplayEnd {
  int result;
  uint32_t previous_pc;
  uint32_t expected_pc;
  uint8_t previous_opcode;
};

// The plain steps from the loop's position up to the next real step, as many at once as nothing
// can fall between: no step may stop the run (interrupt, deadline, step cap), the machine would only
// move the beam up to their end, the APU time stays short of a catch-up and no DRAM refresh falls
// due; nor may they be the run's first steps (the entry path, the first target). Leaves what the
// steps one by one would leave; false when not even one goes so. At a plain step whose registers
// the CPU state holds.
[[gnu::always_inline]] inline bool replay_plain_run(RunState& run, int32_t step_cap, uint32_t* previous_pc,
                                                    uint32_t* expected_pc, uint8_t* previous_opcode) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  PollLoop& loop = run.loop;
  if (run.step == 0 || run.entry_count < 8) return false;
  if (!snes_dram_refresh_settled() || g_interp.apu_pending >= run.flush_threshold) return false;
  if (!cpu->flag_i && interp_irq_asserted()) return false;
  if (!loop.quiet_until) loop.quiet_until = machine_quiet_until();
  // The steps must end short of all of these.
  const uint64_t clock = cpu->master_clock;
  uint64_t limit = loop.quiet_until;
  if (g_bridge.deadline && g_bridge.deadline < limit) limit = g_bridge.deadline;
  if (clock + (kMasterCyclesPerLine - g_refresh_carry) < limit) limit = clock + (kMasterCyclesPerLine - g_refresh_carry);
  if (clock + (run.flush_threshold - g_interp.apu_pending) < limit) limit = clock + (run.flush_threshold - g_interp.apu_pending);
  const int first = loop.pos;
  int last_step = loop.steps[first].run_steps;
  if (last_step > step_cap - 1 - run.step) last_step = step_cap - 1 - run.step;
  uint64_t end = clock;
  uint32_t cycles = 0;
  uint16_t s = cpu->s;
  uint32_t before_pc = *previous_pc, next_pc = *expected_pc;
  uint8_t before_opcode = *previous_opcode;
  int count = 0;
  for (; count < last_step; ++count) {
    const LoopStep& step = loop.steps[first + count];
    if (end + step.master >= limit) break;
    end += step.master;
    cycles += step.cycles;
    interp_note_step(step.pc24, s, step.opcode);
    if (step.pc24 != next_pc) interp_note_edge(before_pc, step.pc24, edge_kind_for(before_opcode), before_opcode, s);
    before_pc = step.pc24;
    next_pc = step.next_pc;
    before_opcode = step.opcode;
    s = loop_regs_s(step.regs);
  }
  if (count == 0) return false;
  *previous_pc = before_pc;
  *expected_pc = next_pc;
  *previous_opcode = before_opcode;
  const LoopStep& last = loop.steps[first + count - 1];
  // The CPU state as the last step began, the core as it ended.
  if (count > 1) {
    std::memcpy(&core->a, loop.steps[first + count - 2].regs, kLoopRegBytes);
    interp_core_store_unpacked(core, cpu);
  }
  std::memcpy(&core->a, last.regs, kLoopRegBytes);
  g_interp.access_cycles = last.access_cycles;
  g_interp.access_count = last.access_count;
  if (core->insn_addr_out) *core->insn_addr_out = last.pc24;
  core->cycles = last.cycles;
  g_cpu_total_instructions += static_cast<uint64_t>(count);
  g_cpu_total_cycles += cycles;
  *g_interp_paged.last_address = last.last_address;
  cpu->open_bus = last.open_bus;
  g_bridge.irq_poll_deferred = 0;  // I is as it was
  cpu->cycles += cycles;
  cpu->master_clock = end;
  snes_account_dram_refresh_inline();
  cpu->access_start_clock = end;
  g_interp.apu_pending += end - clock;
  run.total_steps += count;
  if (loop.window_len == 0) {
    loop.window_pos = first;
    loop.window_step = run.step;
  }
  loop.window_len += count;
  loop.pos = first + count == loop.count ? 0 : first + count;
  run.step += count;
  return true;
}

// The plain steps of a replayed loop from here to its next real step: each is the run loop's step
// with the instruction's recorded outcome in place of its work (the bus counts do not move, so the
// progress check has nothing to see). While the machine has nothing but beam moves ahead it is run
// once they end, or before anything else looks at it, instead of after each step.
[[gnu::noinline]] ReplayEnd replay_plain_steps(RunState& run, uint32_t previous_pc, uint32_t expected_pc,
                                               uint8_t previous_opcode) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  PollLoop& loop = run.loop;
  const int32_t step_cap = run.step_cap;
  for (;;) {
    const uint32_t pc24 = interp_core_pc24(core);
    const LoopStep& step = loop.steps[loop.pos];
    if (!step.plain || step.pc24 != pc24 || loop.memsel != g_memsel || !cpu_next_step_fetches(core))
      return ReplayEnd{kReplayGoesOn, previous_pc, expected_pc, previous_opcode};
    if (!snes_dram_refresh_settled()) snes_account_dram_refresh_inline();
    interp_core_store_unpacked(core, cpu);
    if (replay_plain_run(run, step_cap, &previous_pc, &expected_pc, &previous_opcode)) continue;
    uint8_t reason = 0xFF;
    if (run.step != 0 && !cpu->flag_i && !g_bridge.irq_poll_deferred && interp_irq_asserted())
      reason = kResumeIrqPending;
    else if (g_bridge.deadline && cpu->master_clock >= g_bridge.deadline)
      reason = kResumeDeadline;
    // Neither the $D9 shortcut nor the idle detector applies here (loop_replayable).
    if (reason != 0xFF) {
      machine_run_to_clock(cpu->master_clock);
      return ReplayEnd{stop(run, pc24, reason), previous_pc, expected_pc, previous_opcode};
    }
    if (run.entry_count < 8) run.entry_path[run.entry_count++] = InterpTraceEntry{pc24, step.opcode};
    interp_note_step(pc24, cpu->s, step.opcode);
    if (pc24 != expected_pc && run.total_steps > 0)
      interp_note_edge(previous_pc, pc24, edge_kind_for(previous_opcode), previous_opcode, cpu->s);
    g_interp.access_cycles = step.access_cycles;
    g_interp.access_count = step.access_count;
    const uint32_t cycles = cpu_step_repeat(core, step.cycles);
    std::memcpy(&core->a, step.regs, kLoopRegBytes);
    *g_interp_paged.last_address = step.last_address;
    cpu->open_bus = step.open_bus;
    g_bridge.irq_poll_deferred = 0;  // I is as it was
    cpu->cycles += cycles;
    const uint64_t delta = step.master;
    cpu->master_clock += delta;
    snes_account_dram_refresh_inline();
    cpu->access_start_clock = cpu->master_clock;
    if (cpu->master_clock >= loop.quiet_until || g_interp.apu_pending + delta >= run.flush_threshold) {
      machine_run_to_clock(cpu->master_clock);
      loop.quiet_until = machine_quiet_until();
    }
    owe_apu_time(cpu, run.sa1_board, run.flush_threshold, delta);
    previous_pc = pc24;
    expected_pc = (pc24 & 0xFF0000) | ((pc24 + step.length) & 0xFFFF);
    previous_opcode = step.opcode;
    if (run.step == 0 && run.first_target) *run.first_target = interp_core_pc24(core);
    run.total_steps++;
    loop_window_add(loop, run.step);
    loop.pos = loop.pos + 1 == loop.count ? 0 : loop.pos + 1;
    if (++run.step >= step_cap) {
      machine_run_to_clock(cpu->master_clock);
      return ReplayEnd{step_cap_stop(run), previous_pc, expected_pc, previous_opcode};
    }
  }
}

// The rounds of a wait on RDNMI (kLoopWaiting) from its head, at a step's start, as many at once as
// end short of anything that could change a round or stop the run: a pending interrupt, the
// deadline, a machine event (the vertical blank that sets the flag, HDMA, a timer IRQ position), a
// DRAM refresh, an APU catch-up, the step cap; nor may they be the run's first steps. Each step still
// meets the idle detector, with the findings and snapshots of the steps run one by one; a round it
// would stop in is left to run. Leaves what the rounds would leave; the phase ends where the guest
// leaves the loop.
[[gnu::noinline]] void wait_loop_rounds(RunState& run, uint32_t* previous_pc, uint32_t* expected_pc,
                                        uint8_t* previous_opcode) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  PollLoop& loop = run.loop;
  const LoopStep& read = loop.steps[0];
  const LoopStep& branch = loop.steps[1];
  const uint32_t pc24 = interp_core_pc24(core);
  if (pc24 != loop.head) {
    if (pc24 != branch.pc24) loop.phase = kLoopOff;
    return;
  }
  if (loop.memsel != g_memsel || std::memcmp(loop.head_regs, &core->a, kLoopRegBytes) != 0) {
    loop.phase = kLoopOff;
    return;
  }
  if (run.step == 0 || run.entry_count < 8 || !cpu_next_step_fetches(core)) return;
  if (!snes_dram_refresh_settled() || g_interp.apu_pending >= run.flush_threshold) return;
  if ((!core->flag_i && interp_irq_asserted()) || !machine_rdnmi_clear()) return;
  const uint64_t clock = cpu->master_clock;
  uint64_t limit = machine_quiet_until();
  if (g_bridge.deadline && g_bridge.deadline < limit) limit = g_bridge.deadline;
  if (clock + (kMasterCyclesPerLine - g_refresh_carry) < limit) limit = clock + (kMasterCyclesPerLine - g_refresh_carry);
  if (clock + (run.flush_threshold - g_interp.apu_pending) < limit) limit = clock + (run.flush_threshold - g_interp.apu_pending);
  const uint64_t round = plain_step_master(read) + plain_step_master(branch);
  if (limit <= clock) return;
  int64_t rounds = static_cast<int64_t>((limit - clock - 1) / round);
  const int64_t cap_rounds = (static_cast<int64_t>(run.step_cap) - 1 - run.step) / 2;
  if (cap_rounds < rounds) rounds = cap_rounds;
  if (rounds <= 0) return;

  // The CPU state each step starts from, as the detector reads it.
  CpuState at_read = *cpu;
  CpuState at_branch = *cpu;
  interp_core_store_unpacked(core, &at_read);
  std::memcpy(&core->a, read.regs, kLoopRegBytes);
  interp_core_store_unpacked(core, &at_branch);
  const uint8_t read_bucket = idle_key(idle_regs(&at_read), read.pc24);
  // The detector reads the run's CPU state: each step's stands in for it here.
  int64_t done = 0;
  for (; done < rounds; ++done) {
    // A stop at the branch takes back the read's snapshot, and the round runs as usual.
    const int index = static_cast<int>(static_cast<uint32_t>(run.step) % kIdleSlots);
    const IdleSlot saved_slot = run.slots[index];
    const uint8_t saved_bucket = run.slot_bucket[index];
    const uint64_t saved_old = run.bucket_masks[saved_bucket];
    const uint64_t saved_new = run.bucket_masks[read_bucket];
    run.cpu = &at_read;
    if (idle_detect_apart(run, read.pc24) == kIdleStop) break;
    run.step++;
    run.cpu = &at_branch;
    if (idle_detect_apart(run, branch.pc24) == kIdleStop) {
      run.step--;
      run.bucket_masks[read_bucket] = saved_new;
      run.bucket_masks[saved_bucket] = saved_old;
      run.slot_bucket[index] = saved_bucket;
      run.slots[index] = saved_slot;
      break;
    }
    run.step++;
  }
  run.cpu = cpu;
  if (done == 0) {
    std::memcpy(&core->a, loop.head_regs, kLoopRegBytes);
    return;
  }
  const uint16_t s = cpu->s;
  for (int64_t k = 0; k < done; ++k) {
    interp_note_step(read.pc24, s, read.opcode);
    if (read.pc24 != *expected_pc) interp_note_edge(*previous_pc, read.pc24, edge_kind_for(*previous_opcode), *previous_opcode, s);
    interp_note_step(branch.pc24, s, branch.opcode);
    *previous_pc = branch.pc24;
    *expected_pc = (branch.pc24 & 0xFF0000) | ((branch.pc24 + branch.length) & 0xFFFF);
    *previous_opcode = branch.opcode;
  }
  // The CPU state as the last branch began, the core as it ended.
  interp_core_store_unpacked(core, cpu);
  std::memcpy(&core->a, loop.head_regs, kLoopRegBytes);
  const uint64_t end = clock + static_cast<uint64_t>(done) * round;
  const uint64_t cycles = static_cast<uint64_t>(done) * (read.cycles + branch.cycles);
  g_interp.volatile_reads += static_cast<uint64_t>(done);
  g_main_cycles += 256 * static_cast<uint64_t>(done);
  g_interp.access_cycles = branch.access_cycles;
  g_interp.access_count = branch.access_count;
  if (core->insn_addr_out) *core->insn_addr_out = branch.pc24;
  core->cycles = branch.cycles;
  g_cpu_total_instructions += 2 * static_cast<uint64_t>(done);
  g_cpu_total_cycles += cycles;
  *g_interp_paged.last_address = branch.last_address;
  cpu->open_bus = branch.open_bus;
  g_bridge.irq_poll_deferred = 0;  // I is as it was
  cpu->cycles += cycles;
  cpu->master_clock = end;
  snes_account_dram_refresh_inline();
  cpu->access_start_clock = end;
  machine_run_to_clock(end);
  g_interp.apu_pending += end - clock;
  run.total_steps += 2 * done;
}

// Before a step that runs while the loop is on: a replay has the machine catch up (a real step may
// look at it or move its events) and ends where the guest left the round; at the head a round
// starts recording or replaying; a recorded or replayed step notes the counts it starts from.
void loop_before_step(RunState& run) {
  PollLoop& loop = run.loop;
  const uint32_t pc24 = interp_core_pc24(run.core);
  // An armed loop that does not come round soon is none.
  if (loop.phase == kLoopArmed && pc24 != loop.head && ++loop.armed_steps > kLoopSteps * 2) loop.phase = kLoopOff;
  if (loop.phase == kLoopReplaying) {
    machine_catch_up_to_clock(run.cpu->master_clock);
    loop.quiet_until = 0;
    if (loop.steps[loop.pos].pc24 != pc24) loop_end_replay(run);
  }
  if (pc24 == loop.head && (loop.phase == kLoopArmed || loop.phase == kLoopRecording))
    loop_at_head(loop, run.core, run.cpu);
  if (loop.phase >= kLoopRecording) loop_note_before(loop, run.core);
}

// The end of a step while the loop is on (armed by a port read, recording or replaying): the step's
// record or check, the step count, then the replayed steps that follow and the next step's start.
[[gnu::noinline]] ReplayEnd loop_step_end(RunState& run, uint32_t pc24, uint8_t opcode, uint32_t length,
                                          uint32_t cycles, uint32_t previous_pc, uint32_t expected_pc,
                                          uint8_t previous_opcode) {
  PollLoop& loop = run.loop;
  ReplayEnd end{kReplayGoesOn, previous_pc, expected_pc, previous_opcode};
  if (loop.phase == kLoopWaiting) {
    if (++run.step >= run.step_cap) {
      end.result = step_cap_stop(run);
      return end;
    }
    wait_loop_rounds(run, &end.previous_pc, &end.expected_pc, &end.previous_opcode);
    return end;
  }
  if (loop.phase >= kLoopRecording) loop_after_step(run, pc24, opcode, length, cycles);
  if (++run.step >= run.step_cap) {
    end.result = step_cap_stop(run);
    return end;
  }
  if (loop.phase == kLoopReplaying && loop.steps[loop.pos].plain) {
    end = replay_plain_steps(run, previous_pc, expected_pc, previous_opcode);
    if (end.result != kReplayGoesOn) return end;
  }
  loop_before_step(run);
  return end;
}

// The steps of a one-instruction wait loop from its first repeat on, entered after that repeat's
// checks and idle detection: each is the main loop's step with the instruction replayed (see
// SpinStep). Its registers, its page and its width never change here, so the loop only ends by
// ending the run.
[[gnu::noinline]] int spin_run(RunState& run, const SpinStep& spin, uint64_t last_writes, uint64_t last_changes) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  const bool sa1_board = run.sa1_board;
  const bool cart_catches_up = run.cart_catches_up;
  const uint64_t flush_threshold = run.flush_threshold;
  const InterpSwitches* sw = interp_switches();
  const uint32_t pc24 = spin.pc24;
  const uint8_t opcode = spin.opcode;
  const uint8_t edge_kind = edge_kind_for(opcode);
  for (;;) {
    if (run.entry_count < 8) run.entry_path[run.entry_count++] = InterpTraceEntry{pc24, opcode};
    interp_note_step(pc24, cpu->s, opcode);
    interp_note_edge(pc24, pc24, edge_kind, opcode, cpu->s);  // the step before was this one

    g_interp_insn_addr = pc24;
    g_interp.access_count = spin.access_count;
    g_interp.access_cycles = spin.access_cycles;
    *g_interp_paged.last_address = spin.last_address;
    cpu->open_bus = spin.open_bus;
    const uint32_t cycles = cpu_step_repeat(core, spin.cycles);
    g_bridge.irq_poll_deferred = 0;  // I is as it was
    if (g_coverage_capture) coverage_cost(pc24, static_cast<uint8_t>(cpu->flag_x + 2 * cpu->flag_m), cpu->flag_e, cycles);

    uint64_t internal;
    owe_apu_time(cpu, sa1_board, flush_threshold, advance_clocks(cpu, cart_catches_up, cycles, &internal));
    note_bus_progress(run, &last_writes, &last_changes);
    if (run.step == 0 && run.first_target) *run.first_target = pc24;
    run.total_steps++;
    if (++run.step >= sw->step_cap) return step_cap_stop(run);

    // The next step's start (a scheduler run: only those detect repeats).
    if (!snes_dram_refresh_settled()) snes_account_dram_refresh_inline();
    if (run.step != 0 && !cpu->flag_i && !g_bridge.irq_poll_deferred && interp_irq_asserted())
      return stop(run, pc24, kResumeIrqPending);
    if (g_bridge.deadline && cpu->master_clock >= g_bridge.deadline) return stop(run, pc24, kResumeDeadline);
    if (idle_detect(run, pc24) == kIdleStop) return stop(run, pc24, kResumeQuiescent);
  }
}

// can_bounce for a call of the run, remembering the last target without a body where asking has
// no effect and coverage does not want the answer: the tables, the board and so the answer stay
// the same for the run, given the same widths.
inline bool bounce_known_or_asked(RunState& run, CpuState* cpu, uint32_t target) {
  const uint8_t widths = width_key(cpu);
  if (target == run.no_body_target && widths == run.no_body_widths) return false;
  if (can_bounce(cpu, target)) return true;
  const bool quiet = g_aot_hooks.can_bounce == g_aot_quiet_can_bounce && ((target >> 16) & 0xFE) != 0x7E;
  if (quiet && !(g_coverage_capture && g_coverage_hooks.note_outcome)) {
    run.no_body_target = target;
    run.no_body_widths = widths;
  }
  return false;
}

// A call instruction has run (the return address is on the guest stack, PB:PC is the target): it is
// bounced to the compiled body when one may run, else interpreted. Returns the run's result when the
// run ends here, kCallGoesOn when it goes on (at the PC the core now holds).
constexpr int kCallGoesOn = INT32_MIN;
[[gnu::always_inline]] inline int run_call(RunState& run, uint32_t pc24, uint8_t opcode, uint32_t* expected_pc) {
  Cpu65816* core = run.core;
  CpuState* cpu = run.cpu;
  const InterpSwitches* sw = interp_switches();
  const uint32_t call_length = opcode == 0x22 ? 4 : 3;
  interp_core_store_registers(core, cpu);
  const uint32_t target = interp_core_pc24(core);
  const bool keep_interpreted =
      (run.scheduler && !sw->bounce) ||
      (sw->interp_target >= 0 && (target & 0x7FFFFF) == (static_cast<uint32_t>(sw->interp_target) & 0x7FFFFF)) ||
      interp_target_listed(target);
  if (keep_interpreted || !bounce_known_or_asked(run, cpu, target)) {
    note_gap_unless_bounceable(pc24, target, cpu, 3);
    if (run.ibr_watch)
      std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", opcode, pc24,
                   target, cpu->s);
  } else {
    if (g_interp.apu_pending >= run.flush_threshold) interp_apu_catch_up(cpu);
    interp_apu_run_deferred();  // compiled code reaches the APU past the interpreter's catch-ups
    const int32_t saved_bounce_depth = g_bridge.bounce_owner_depth;
    const int32_t saved_in_interpreter = g_in_interpreter;
    g_bridge.bounce_owner_depth = run.owner_depth;
    g_in_interpreter = 0;
    g_bridge.deadline_yielded = 0;
    interp_note_edge(pc24, target, kEdgeAotCall, opcode, cpu->s);
    g_interp_insn_addr = 0;
    const uint16_t sp_pre = cpu->s;
    const int result = g_aot_hooks.bounce ? g_aot_hooks.bounce(cpu, target, opcode == 0x22 ? 3 : 2) : 0;
    g_in_interpreter = saved_in_interpreter;
    g_bridge.bounce_owner_depth = saved_bounce_depth;
    interp_core_load_registers(core, cpu);
    const uint8_t info = g_aot_hooks.entry_info ? g_aot_hooks.entry_info(target) : 0;
    if (run.ibr_watch)
      std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n", opcode,
                   pc24, target, sp_pre, result, cpu->s);
    bool normal_return = result == 0;
    if (result != 0 && g_bridge.unwind_armed) {
      if (g_bridge.consume_at_scheduler) {
        if (run.scheduler) {
          bridge_note_resume(g_bridge.unwind_pc, kResumeDeadlineUnwind, cpu->s);
          bridge_clear_unwind();
        }
        catch_up_and_write_back(run);
        return 1;
      }
      if (run.owner_depth != g_bridge.unwind_target_depth) {
        interp_write_back_cpu(cpu, core);
        return 1;
      }
      const uint32_t unwind_pc = g_bridge.unwind_pc;
      if (sw->yield_stack_diag && g_frame_counter >= 5390)
        std::fprintf(stderr, "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
                     g_frame_counter, target, sp_pre, cpu->s, unwind_pc);
      if (run.ibr_watch)
        std::fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n", unwind_pc,
                     cpu->s, unwind_pc, g_bridge.sched_depth, run.owner_depth);
      bridge_append_record(pc24, unwind_pc, cpu->s, kResumeYieldUnwind, kResumeUnwindConsume);
      bridge_clear_unwind();
      interp_core_set_pc24(core, unwind_pc);
      *expected_pc = unwind_pc;
      interp_note_edge(pc24, unwind_pc, kEdgeExternal, opcode, cpu->s);
    } else if (result != 0) {
      const uint16_t level = static_cast<uint16_t>(cpu->s - g_bridge.owner_entry_s);
      const bool within_level =
          g_bridge.owner_s_known && !g_bridge.owner_is_scheduler && level >= 1 && level <= 0x7FFF;
      if (result == 1 && within_level) {
        normal_return = true;
      } else if (run.scheduler) {
        if (g_nlr_prints < 8) {
          g_nlr_prints++;
          std::fprintf(stderr,
                       "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d site=$%06X "
                       "sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                       result, target, g_frame_counter, pc24, sp_pre, cpu->s, run.entry_s);
        }
        catch_up_and_write_back(run);
        return 0;
      } else {
        interp_write_back_cpu(cpu, core);
        return run.owner_depth > 1 ? result + 2 : 1;
      }
    }
    if (normal_return) {
      const uint32_t next = (pc24 + info + call_length) & 0xFFFFFF;
      interp_core_set_pc24(core, next);
      *expected_pc = next;
    }
  }
  return kCallGoesOn;
}

int run_interpreter(CpuState* cpu, uint32_t start_pc, uint16_t entry_s, uint32_t* first_target, int mode,
                    int interrupt) {
  const InterpSwitches* sw = interp_switches();
  const bool watching = any_watch(sw);
  bridge_load_interp_targets();
  RunState run;
  run.flush_threshold = interp_apu_flush_threshold();
  // The cartridge cannot change during a run.
  run.sa1_board = machine_cart_type() == kCartSa1 && machine_has_coprocessor();
  // Only a coprocessor unit has anything to catch up; plain boards skip the call per instruction.
  const Cart* run_cart = machine_cart();
  run.cart_catches_up = run_cart && cart_coprocessor(run_cart);
  run.first_target = first_target;
  run.step_cap = sw->step_cap;
  run.no_body_target = 0xFFFFFFFF;
  run.no_body_widths = 0;
  run.not_wait_pc = 0xFFFFFFFF;
  run.cpu = cpu;
  run.start_pc = start_pc & 0xFFFFFF;
  run.entry_s = entry_s;
  run.owner_depth = g_bridge.owner_depth;
  run.scheduler = mode == kInterpModeScheduler;
  run.interrupt = interrupt != 0;
  run.step = 0;
  run.total_steps = 0;
  run.entry_count = 0;
  std::memset(run.bucket_masks, 0, sizeof run.bucket_masks);
  // The slots themselves need no clearing: the scan reaches only slots recorded in this run.
  std::memset(run.slot_bucket, kIdleSlots, sizeof run.slot_bucket);
  PollLoop& loop = run.loop;
  loop.phase = kLoopOff;  // the rest is set as the loop is armed, recorded and replayed

  Cpu65816* core = acquire_core(run.owner_depth, cpu);
  run.core = core;
  interp_core_load_registers(core, cpu);
  interp_core_set_pc24(core, run.start_pc);
  interp_core_clear_run_state(core);
  cpu_set_brk_report(core, 1);
  interp_note_edge(0, run.start_pc, kEdgeEntry, 0, cpu->s);

  run.ibr_watch = in_range(sw->ibr_watch, run.start_pc) &&
                  (sw->ibr_watch_frame < 0 || sw->ibr_watch_frame == g_frame_counter);
  if (run.ibr_watch)
    std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", g_frame_counter, run.start_pc,
                 entry_s, cpu->s);

  uint32_t previous_pc = 0;
  uint32_t expected_pc = run.start_pc;
  uint8_t previous_opcode = 0;
  uint64_t last_writes = g_interp.bus_writes;
  uint64_t last_changes = g_interp.value_changes;
  const bool sa1_board = run.sa1_board;
  const bool cart_catches_up = run.cart_catches_up;
  const uint64_t flush_threshold = run.flush_threshold;
  SpinStep spin{};
  const PollLoopScope poll_scope(run.scheduler ? &loop : nullptr);

  for (;;) {
    uint32_t pc24 = interp_core_pc24(core);
    // The step before was a wait loop's instruction and this is its repeat: nothing it depends on
    // (registers, width, MEMSEL, the page, a pending interrupt) can change from here on.
    // The step before accounted up to its own clock, so this usually finds nothing new.
    if (!snes_dram_refresh_settled()) snes_account_dram_refresh_inline();
    interp_core_store_unpacked(core, cpu);

    if (run.scheduler) {
      if (run.step != 0 && !cpu->flag_i && !g_bridge.irq_poll_deferred && interp_irq_asserted())
        return stop(run, pc24, kResumeIrqPending);
      if (g_bridge.deadline && cpu->master_clock >= g_bridge.deadline) return stop(run, pc24, kResumeDeadline);
      if (sw->d9_shortcut) {
        const int result = d9_shortcut(run);
        if (result >= 0) return result;
        if (result == -1) {
          loop.phase = kLoopOff;  // the shortcut's steps are no loop's
          if (++run.step >= sw->step_cap) return step_cap_stop(run);
          continue;
        }
      }
      if (const int finding = idle_detect(run, pc24)) {
        if (finding == kIdleStop) return stop(run, pc24, kResumeQuiescent);
        // The same state as a step ago after a jump or branch to itself: a wait loop, whose
        // repeats run in a loop of their own. Nothing they depend on (registers, width, MEMSEL,
        // the page, a pending interrupt) changes from here on.
        if (previous_pc == pc24 && run.total_steps > 0 && !watching && cpu_next_step_fetches(core) &&
            spin_from_repeat(spin, cpu, core, pc24, previous_opcode))
          return spin_run(run, spin, last_writes, last_changes);
        // A wait on RDNMI comes back from its branch, 3 bytes on.
        if (loop.phase == kLoopOff && previous_pc - pc24 == 3 && !cart_catches_up) wait_loop_arm(run, pc24);
      }
    } else if (run.interrupt && g_bridge.deadline && cpu->master_clock >= g_bridge.deadline) {
      // A handler that outlasts the frame goes on in the next one, as a scheduler run would.
      return stop(run, pc24, kResumeDeadline);
    }

    // The access counts start at the step, so this read is not counted.
    const uint8_t* opcode_page = interp_bus_page(cpu, pc24);
    const uint8_t opcode =
        opcode_page ? interp_bus_read_page(cpu, opcode_page, pc24) : interp_bus_read8_inline(cpu, pc24);
    if (watching) watch_fetch(run, pc24, opcode);

    if (run.entry_count < 8) run.entry_path[run.entry_count++] = InterpTraceEntry{pc24, opcode};
    interp_note_step(pc24, cpu->s, opcode);
    if (pc24 != expected_pc && run.total_steps > 0)
      interp_note_edge(previous_pc, pc24, edge_kind_for(previous_opcode), previous_opcode, cpu->s);

    const uint32_t length = interp_instruction_length(opcode, cpu->flag_m, cpu->flag_x);
    if (watching) watch_before_step(run, pc24, opcode, previous_pc, previous_opcode);

    // One table load sorts out the few opcodes the loop treats specially.
    const uint8_t kind = edge_kind_for(opcode);
    const bool is_call = kind == kEdgeCall;  // JSR, JSL, JSR (a,X)
    const bool is_return = kind == kEdgeReturn && opcode != 0x40;  // RTS, RTL

    g_interp.access_cycles = 0;
    g_interp.access_count = 0;
    g_interp.in_instruction = 1;
    g_interp_insn_addr = pc24;
    if (watching && sw->wlog_state) interp_core_store_registers(core, cpu);
    cpu->access_start_clock = cpu->master_clock;
    // Coverage capture is decided at start-up, never while an instruction runs.
    const bool costing = g_coverage_capture != 0;
    // Only coverage and the watches look at these.
    uint8_t mx_before = 0;
    uint8_t e_before = 0;
    if (__builtin_expect(costing, 0)) {
      mx_before = static_cast<uint8_t>(cpu->flag_x + 2 * cpu->flag_m);
      e_before = cpu->flag_e;
    }
    uint16_t d_before = 0;
    uint16_t s_before = 0;
    if (__builtin_expect(watching, 0)) {
      d_before = core->d;
      s_before = core->s;
    }
    const uint8_t i_before = core->flag_i;

    // A paged opcode read has no effect that reading it again would change, so the step takes the
    // byte read above instead of fetching it again; only its access is counted here.
    uint32_t cycles;
    if (opcode_page && !watching && cpu_next_step_fetches(core)) {
      interp_count_access(pc24);
      cycles = cpu_step_fetched_on<InterpBus>(core, opcode);
    } else {
      cycles = cpu_step_on<InterpBus>(core);
    }
    g_interp.in_instruction = 0;
    // RTI restores I before the poll; CLI, PLP and REP change it after.
    g_bridge.irq_poll_deferred = static_cast<uint8_t>(i_before & (core->flag_i ^ 1) & (opcode != 0x40));
    if (cycles < 1) cycles = 1;
    if (watching) watch_after_step(run, pc24, opcode, cycles, d_before, s_before);

    if (costing) coverage_cost(pc24, mx_before, e_before, cycles);

    uint64_t internal;
    const uint64_t delta = advance_clocks(cpu, cart_catches_up, cycles, &internal);
    if (watching && in_range(sw->cycle_watch, pc24))
      std::fprintf(stderr, "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u master_delta=%llu\n",
                   g_frame_counter, pc24, opcode, static_cast<int>(cycles), g_interp.access_count,
                   static_cast<unsigned long long>(g_interp.access_cycles), static_cast<unsigned>(internal),
                   static_cast<unsigned long long>(delta));

    owe_apu_time(cpu, sa1_board, flush_threshold, delta);
    note_bus_progress(run, &last_writes, &last_changes);


    if (core->stopped) {
      // STP: the CPU runs nothing more until a reset; the frame driver lets time pass.
      g_bridge.stopped = 1;
      if (run.scheduler) return stop(run, interp_core_pc24(core), kResumeStop);
      catch_up_and_write_back(run);
      return 1;
    }
    if (interp_core_take_waiting(core) && run.scheduler) {
      g_bridge.wai_pending = 1;
      return stop(run, interp_core_pc24(core), kResumeWai);
    }
    if (run.interrupt && opcode == 0x40) {
      catch_up_and_write_back(run);
      return 1;
    }

    previous_pc = pc24;
    expected_pc = (pc24 & 0xFF0000) | ((pc24 + length) & 0xFFFF);
    previous_opcode = opcode;
    if (run.step == 0 && first_target) *first_target = interp_core_pc24(core);
    run.total_steps++;

    if (kind == kEdgeJump && (opcode == 0x6C || opcode == 0x7C || opcode == 0xDC)) {
      interp_core_store_registers(core, cpu);
      const uint32_t target = interp_core_pc24(core);
      note_gap_unless_bounceable(pc24, target, cpu, 4);
    }

    if (is_call) {
      const int result = run_call(run, pc24, opcode, &expected_pc);
      if (result != kCallGoesOn) return result;
    }

    if (is_return && !run.scheduler && !run.interrupt) {
      const bool exits = core->s > run.entry_s;
      if (run.ibr_watch)
        std::fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", opcode, pc24, core->s,
                     run.entry_s, exits ? 1 : 0);
      if (exits) {
        catch_up_and_write_back(run);
        return 1;
      }
    }

    if (loop.phase != kLoopOff) {
      const ReplayEnd end = loop_step_end(run, pc24, opcode, length, cycles, previous_pc, expected_pc, previous_opcode);
      if (end.result != kReplayGoesOn) return end.result;
      previous_pc = end.previous_pc;
      expected_pc = end.expected_pc;
      previous_opcode = end.previous_opcode;
      continue;
    }
    if (++run.step >= sw->step_cap) return step_cap_stop(run);
  }
}

}  // namespace

// The bus pages are checked once for the run (a watchdog cut that jumps over the end is reset by
// interp_reset_after_abort).
int interp_bridge_run(CpuState* cpu, uint32_t start_pc, uint16_t entry_s, uint32_t* first_target, int mode,
                      int interrupt) {
  CpuState* outer = interp_bus_begin_run(cpu);
  const int result = run_interpreter(cpu, start_pc, entry_s, first_target, mode, interrupt);
  interp_apu_run_deferred();  // nothing outside the interpreter knows of deferred APU cycles
  interp_bus_end_run(outer);
  return result;
}

void interp_note_port_poll(void) {
  PollLoop* loop = g_poll_loop;
  if (loop && loop->phase <= kLoopArmed && loop_replay_allowed()) {
    loop->phase = kLoopArmed;
    loop->armed_steps = 0;
    loop->head = g_interp_insn_addr & 0xFFFFFF;
  }
}

void interp_forget_poll_loop(void) { g_poll_loop = nullptr; }
