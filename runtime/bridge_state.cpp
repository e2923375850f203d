/*
 * Holds the single bridge state and a 1024-slot ring of resume records. bridge_note_resume logs
 * the old and new resume PC, with the frame counter and the current depths, before it stores the
 * new PC. bridge_reset_after_abort clears everything except that PC.
 */
#include "runtime/bridge_state.h"

#include "runtime/cpu_state.h"

BridgeState g_bridge = {};
int32_t g_in_interpreter = 0;
uint32_t g_interp_insn_addr = 0;

namespace {
ResumeRecord g_resume_ring[kResumeRingSize];
uint64_t g_resume_count = 0;

// Indexed by ResumeReason, so the order must match the enum, from irq_pending (0) to stp
// (kResumeStop, 16).
const char* const kReasonNames[] = {"irq_pending", "deadline",       "d9_irq",         "d9_deadline",
                                    "quiescent",   "stable_poll",    "joypad_wait",    "nested_handoff",
                                    "yield_flag",  "wai",            "deadline_unwind", "yield_unwind",
                                    "yield_primitive", "step_cap",   "external",       "rollback",
                                    "stp"};
const char* const kKindNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};
}  // namespace

// Reasons past kResumeStop give "?" instead of indexing past the table.
const char* bridge_resume_reason_name(uint8_t reason) { return reason <= kResumeStop ? kReasonNames[reason] : "?"; }

const char* bridge_resume_kind_name(uint8_t kind) { return kind <= 3 ? kKindNames[kind] : "?"; }

void bridge_append_record(uint32_t from, uint32_t to, uint16_t s, uint8_t reason, uint8_t kind) {
  // g_resume_count only grows, and its value mod 1024 picks the slot, so the 1025th record
  // overwrites the first.
  ResumeRecord& record = g_resume_ring[g_resume_count % kResumeRingSize];
  record.from = from & 0xFFFFFF;
  record.to = to & 0xFFFFFF;
  record.frame = g_frame_counter;
  record.s = s;
  record.reason = reason;
  record.kind = kind;
  // Depths are stored in a byte, so only their low 8 bits are kept.
  record.owner_depth = static_cast<uint8_t>(g_bridge.owner_depth);
  record.scheduler_depth = static_cast<uint8_t>(g_bridge.sched_depth);
  g_resume_count++;
}

void bridge_note_resume(uint32_t pc, uint8_t reason, uint16_t s) {
  bridge_append_record(g_bridge.resume_pc, pc, s, reason, kResumeSet);
  g_bridge.resume_pc = pc & 0xFFFFFF;
}

uint64_t bridge_resume_count(void) { return g_resume_count; }

// Once more than 1024 records exist, an n older than the last 1024 returns the newer record that
// reuses its slot.
const ResumeRecord* bridge_resume_record(uint64_t n) { return &g_resume_ring[n % kResumeRingSize]; }

void bridge_set_deadline(uint64_t master_clock) { g_bridge.deadline = master_clock; }

uint32_t bridge_resume_pc(void) { return g_bridge.resume_pc; }

int bridge_take_wai(void) {
  const int pending = g_bridge.wai_pending;
  g_bridge.wai_pending = 0;
  return pending;
}

void bridge_clear_unwind(void) {
  g_bridge.unwind_armed = 0;
  g_bridge.unwind_target_depth = 0;
  g_bridge.consume_at_scheduler = 0;
}

void bridge_reset_after_abort(void) {
  const uint32_t resume_pc = g_bridge.resume_pc;
  // The resume PC is read first because BridgeState{} zeroes every field, that one included.
  g_bridge = BridgeState{};
  g_bridge.resume_pc = resume_pc;
  g_in_interpreter = 0;
  g_interp_insn_addr = 0;
}
