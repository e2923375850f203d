// State shared by the interpreter runs and the compiled code they bounce into: the frame deadline,
// the run depths, the armed unwind of a yield, the resume PC, and the resume-record ring that makes
// every hand-over traceable. Emulation thread only; one process-wide instance.
#pragma once

#include <cstdint>

enum ResumeReason : uint8_t {
  kResumeIrqPending = 0,
  kResumeDeadline = 1,
  kResumeD9Irq = 2,
  kResumeD9Deadline = 3,
  kResumeQuiescent = 4,
  kResumeStablePoll = 5,
  kResumeJoypadWait = 6,
  kResumeNestedHandoff = 7,
  kResumeYieldFlag = 8,
  kResumeWai = 9,
  kResumeDeadlineUnwind = 10,
  kResumeYieldUnwind = 11,
  kResumeYieldPrimitive = 12,
  kResumeStepCap = 13,
  kResumeExternal = 14,
  kResumeRollback = 15,
  kResumeStop = 16,
};

enum ResumeKind : uint8_t { kResumeSet = 0, kResumeUnwindArm = 1, kResumeUnwindConsume = 2, kResumeRestore = 3 };

struct ResumeRecord {
  uint32_t from;
  uint32_t to;
  int32_t frame;
  uint16_t s;
  uint8_t reason;
  uint8_t kind;
  uint8_t owner_depth;
  uint8_t scheduler_depth;
};
static_assert(sizeof(ResumeRecord) == 20);

constexpr int kResumeRingSize = 1024;

struct BridgeState {
  uint64_t deadline;  // master clock at which the frame's time is up; 0 = none
  int32_t sched_depth;
  int32_t owner_depth;
  int32_t bounce_owner_depth;
  uint16_t owner_entry_s;
  uint8_t owner_s_known;
  uint8_t owner_is_scheduler;
  uint8_t unwind_armed;
  uint8_t consume_at_scheduler;
  uint8_t deadline_yielded;
  uint8_t wai_pending;
  // The guest executed STP: nothing runs until the next reset, and no interrupt wakes it.
  uint8_t stopped;
  // The last instruction cleared I (CLI, PLP, REP): the CPU polled for interrupts before the change,
  // so one more instruction runs before a pending IRQ is taken.
  uint8_t irq_poll_deferred;
  uint32_t unwind_pc;
  int32_t unwind_target_depth;
  uint32_t resume_pc;  // 0 = none
};
extern BridgeState g_bridge;

// 1 while an interpreter run executes guest code (0 around its bounces).
extern int32_t g_in_interpreter;
// 24-bit address of the instruction the interpreter executes or executed last; 0 outside runs.
extern uint32_t g_interp_insn_addr;

const char* bridge_resume_reason_name(uint8_t reason);
const char* bridge_resume_kind_name(uint8_t kind);

void bridge_append_record(uint32_t from, uint32_t to, uint16_t s, uint8_t reason, uint8_t kind);
// A record of kind "set" from the current resume PC to `pc`, which becomes the resume PC.
void bridge_note_resume(uint32_t pc, uint8_t reason, uint16_t s);
// Total records ever written, and record n (slot n mod 1024).
uint64_t bridge_resume_count(void);
const ResumeRecord* bridge_resume_record(uint64_t n);

void bridge_set_deadline(uint64_t master_clock);
uint32_t bridge_resume_pc(void);
// Returns WAI pending and clears it.
int bridge_take_wai(void);
// Clears the unwind (armed flag, target depth, consume-at-scheduler).
void bridge_clear_unwind(void);
// After a watchdog cut: every depth, flag, armed unwind and the deadline back to rest; the resume
// PC is kept so the guest continues where it was.
void bridge_reset_after_abort(void);
