// The compiled-code side of the interpreter bridge: the deadline test, the yield that arms an
// unwind, the fall-back into an interpreter run, and the rollback block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge/bridge.h"
#include "runtime/bridge/bridge_hooks.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_run.h"
#include "runtime/interp_state.h"
#include "runtime/interp_switches.h"
#include "runtime/runtime_hooks.h"
#include "runtime/wlog.h"

// Wired statically to coverage capture's handlers; bridge_interp_fallback tests each slot for null
// before calling it.
BridgeCoverageHooks g_bridge_coverage_hooks = {cov_note_tier_hit, cov_note_site};

namespace {

// These are per-process caps on diagnostic lines, 8 suppressed and 4 fired, and they are never
// reset.
int g_suppressed_prints = 0;
int g_fired_prints = 0;

}  // namespace

bool bridge_deadline_check(CpuState* cpu) {
  if (!cpu) return false;
  const BridgeState& b = g_bridge;
  // A deadline of 0 means none is set. Otherwise reaching it counts: a deadline of 1000 fires at
  // master_clock 1000.
  const bool reached = b.deadline != 0 && cpu->master_clock >= b.deadline;
  if (!reached) return false;
  const bool diag = interp_switches()->deadline_diag;
  // Both a scheduler run and a bounce owner must be active. Returning false here lets compiled
  // code run on past the deadline.
  if (b.sched_depth <= 0 || b.bounce_owner_depth <= 0) {
    if (diag && g_suppressed_prints < 8) {
      ++g_suppressed_prints;
      std::fprintf(stderr,
                   "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                   "deadline=%llu\n",
                   b.sched_depth, b.bounce_owner_depth, (unsigned long long)cpu->master_clock,
                   (unsigned long long)b.deadline);
    }
    return false;
  }
  // bridge_trap_yield copies this flag into consume_at_scheduler and then clears it.
  g_bridge.deadline_yielded = 1;
  if (diag && g_fired_prints < 4) {
    ++g_fired_prints;
    std::fprintf(stderr,
                 "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                 "D=%04X PB=%02X m=%u x=%u\n",
                 (unsigned long long)cpu->master_clock, (unsigned long long)b.deadline, b.sched_depth,
                 b.bounce_owner_depth, cpu->s, cpu->x, cpu->y, cpu->db, cpu->d, cpu->pb, cpu->flag_m, cpu->flag_x);
  }
  return true;
}

int bridge_trap_yield(CpuState* cpu, uint32_t resume_pc) {
  resume_pc &= 0xFFFFFF;
  const InterpRange& trap = interp_switches()->trap_yield;
  // Traces only when the resume PC lies inside the configured inclusive range.
  if (trap.set && trap.low <= resume_pc && resume_pc <= trap.high) {
    std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n", g_frame_counter,
                 resume_pc, cpu ? cpu->s : 0, g_callstack_current_func ? g_callstack_current_func : "?",
                 g_bridge.deadline_yielded, g_bridge.bounce_owner_depth);
    std::fflush(stderr);
  }
  callstack_take_handoff(nullptr, nullptr);
  // Appended before the fields below change, so the record carries the previously armed unwind PC
  // (0 when none) against the new resume PC.
  bridge_append_record(g_bridge.unwind_armed ? g_bridge.unwind_pc : 0, resume_pc, cpu ? cpu->s : 0,
                       kResumeYieldPrimitive, kResumeUnwindArm);
  // The unwind targets the current bounce owner depth. consume_at_scheduler is 1 only if
  // bridge_deadline_check fired since the last yield.
  g_bridge.unwind_target_depth = g_bridge.bounce_owner_depth;
  g_bridge.consume_at_scheduler = g_bridge.deadline_yielded;
  g_bridge.unwind_armed = 1;
  g_bridge.unwind_pc = resume_pc;
  g_bridge.deadline_yielded = 0;
  return kAotYield;
}

int bridge_interp_fallback(CpuState* cpu, uint32_t target_pc, uint32_t site_pc, uint16_t entry_s, uint8_t hrv,
                           uint8_t goto_flag) {
  target_pc &= 0xFFFFFF;
  site_pc &= 0xFFFFFF;
  if (g_bridge_coverage_hooks.tier_hit) g_bridge_coverage_hooks.tier_hit();
  // Goto sites are keyed by their target and other sites by the site PC. Only non-goto sites get a
  // pending record before the run.
  const uint32_t site_key = goto_flag ? target_pc : site_pc;
  // Packs E, M and X as E*4 + M*2 + X; for example, E0 M1 X1 gives 3.
  const uint8_t width_key = (uint8_t)(cpu->flag_e * 4 + cpu->flag_m * 2 + cpu->flag_x);
  const bool capture = g_coverage_capture != 0;
  if (!goto_flag && capture && g_bridge_coverage_hooks.note_site) {
    g_bridge_coverage_hooks.note_site(site_key, target_pc, width_key, kCovKindIndirectDispatch, kCovPending);
  }
  const bool scoped = target_pc == wlog_interp_target() && g_wlog_hooks.begin_call && g_wlog_hooks.end_call;
  if (scoped) g_wlog_hooks.begin_call("interp:scoped_target");
  uint32_t first_target = target_pc;
  // first_target starts at target_pc and is passed so the run can change it; goto outcomes record
  // the value it ends with.
  const int run = bridge_run_interp(cpu, target_pc, entry_s, &first_target, kInterpModeCall, 0);
  if (scoped) g_wlog_hooks.end_call();

  // Precedence: an armed unwind or a pending WAI counts as yielded, otherwise a non-zero run
  // counts as completed, and anything else is a bail.
  int outcome = kCovBail;
  if (g_bridge.unwind_armed || g_bridge.wai_pending) {
    outcome = kCovYielded;
  } else if (run != 0) {
    outcome = kCovCompleted;
  }
  if (capture && g_coverage_hooks.note_outcome) {
    g_coverage_hooks.note_outcome(site_key, goto_flag ? first_target : target_pc, width_key,
                                  goto_flag ? kCovKindIndirectGoto : kCovKindIndirectDispatch, outcome);
  }

  // An armed unwind wins over any run value. Values above 1 become a non-local return through run
  // - 2 frames, so 5 gives 3. A run of 0 is handed to abandon_balanced.
  if (g_bridge.unwind_armed) return kAotYield;
  if (run > 1) return run - 2;
  if (run == 0) return abandon_balanced(cpu, site_key, entry_s, hrv);
  // For run 1, a stack pointer back at entry_s + hrv (a 16-bit sum: 0x01FE + 2 gives 0x0200) is a
  // normal return. Otherwise the result is the call-stack frame count down to S, or 0 if none is
  // found.
  if (cpu->s == (uint16_t)(entry_s + hrv)) return 0;
  const int32_t frames = callstack_frames_to_target(cpu->s);
  return frames >= 1 ? frames : 0;
}

void bridge_save_state(BridgeStateBlock* block) {
  if (!block) return;
  // Zero-filling first leaves 0 in every field and byte not copied below, including the zero field
  // and each cell's zero bytes.
  std::memset(block, 0, sizeof *block);
  block->magic = kBridgeStateMagic;
  block->apu_pending_cycles = g_interp.apu_pending;
  block->bus_write_count = g_interp.bus_writes;
  block->tracked_read_count = g_interp.tracked_reads;
  block->value_change_count = g_interp.value_changes;
  block->access_cycles = g_interp.access_cycles;
  block->access_count = g_interp.access_count;
  block->in_instruction = g_interp.in_instruction;
  block->resume_pc = g_bridge.resume_pc;
  block->wai_pending = g_bridge.wai_pending;
  block->deadline = g_bridge.deadline;
  // Copies kInterpLastValueCells cells into a block that has room for 64.
  for (int i = 0; i < kInterpLastValueCells; ++i) {
    block->last_values[i].address = g_interp.last_values[i].address;
    block->last_values[i].value = g_interp.last_values[i].value;
    block->last_values[i].valid = g_interp.last_values[i].valid;
  }
}

bool bridge_restore_state(const BridgeStateBlock* block) {
  // The magic is the only check. Fields load as stored, except that resume_pc is masked to 24 bits
  // and wai_pending is normalized to 0 or 1.
  if (!block || block->magic != kBridgeStateMagic) return false;
  // Recorded before resume_pc is overwritten, so the record holds both the current and the
  // restored PC.
  if (block->resume_pc != g_bridge.resume_pc) {
    bridge_append_record(g_bridge.resume_pc, block->resume_pc, 0, kResumeRollback, kResumeRestore);
  }
  g_interp.apu_pending = block->apu_pending_cycles;
  g_interp.bus_writes = block->bus_write_count;
  g_interp.tracked_reads = block->tracked_read_count;
  g_interp.value_changes = block->value_change_count;
  g_interp.access_cycles = block->access_cycles;
  g_interp.access_count = block->access_count;
  g_interp.in_instruction = block->in_instruction;
  g_bridge.resume_pc = block->resume_pc & 0xFFFFFF;
  g_bridge.wai_pending = block->wai_pending ? 1 : 0;
  g_bridge.deadline = block->deadline;
  for (int i = 0; i < kInterpLastValueCells; ++i) {
    g_interp.last_values[i].address = block->last_values[i].address;
    g_interp.last_values[i].value = block->last_values[i].value;
    g_interp.last_values[i].valid = block->last_values[i].valid;
  }
  return true;
}
