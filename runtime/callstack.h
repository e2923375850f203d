// The call-name stack of compiled guest functions (with the guest stack level each was entered at),
// the one-slot tail hand-off, the frame watchdog, and the table of abandoned fall-back sites.
// Emulation thread only; all state is process-wide.
#pragma once

#include <cstdint>

struct CpuState;

constexpr int kCallstackMax = 64;

extern int32_t g_callstack_depth;
extern const char* g_callstack_names[kCallstackMax];
extern uint16_t g_callstack_entry_sp[kCallstackMax];
extern uint8_t g_callstack_return_size[kCallstackMax];
extern uint8_t g_callstack_valid[kCallstackMax];
extern uint8_t g_callstack_tail[kCallstackMax];
extern const char* g_callstack_current_func;

void callstack_push(const char* name);
void callstack_push_interp(const char* name);
void callstack_pop(void);
void callstack_pop_return(void);
void callstack_pop_yield(void);
void callstack_handoff_frame(uint16_t s, uint8_t return_size);
bool callstack_take_handoff(uint16_t* s_out, uint8_t* return_size_out);
// Compiled frames a non-local return to guest stack level `s` passes through; -1 when no frame matches.
int32_t callstack_frames_to_target(uint16_t s);
void callstack_print(void);
// The stack's names on stderr, newest first, one "  [n] name" line each (no heading).
void callstack_print_frames(void);
// Empties the stack and the hand-off slot (frame start, watchdog landing).
void callstack_clear(void);

// Abandoned fall-back sites (reported in the crash report).
struct AbandonSite {
  uint32_t site;
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_hrv;
};
constexpr int kAbandonSitesMax = 256;
struct AbandonTable {
  AbandonSite sites[kAbandonSitesMax];
  int32_t distinct;
  uint64_t total_hits;
  uint64_t overflowed_hits;
  uint8_t legacy_warning_shown;
};
const AbandonTable* abandon_table(void);
// Counts the site and puts the guest stack back to entry S + hrv. Always 0.
int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv);

// Prints the stack-balance auditor's state (it is not built in this program).
void stack_balance_note_disabled(void);

// Frame watchdog. `WatchdogCheck` runs at every compiled-function entry: DRAM-refresh accounting,
// and every 10,000 calls a wall-clock test that cuts a frame running longer than 5 s.
void WatchdogCheck(void);
// Frame start: restarts the clock and the counter, empties the call-name stack, arms.
void watchdog_arm(void);
// Runs one guest frame under the watchdog's jump target. Returns true when the frame ran to its
// end, false when the watchdog cut it; then every depth, flag and armed unwind of the interpreter
// bridge and the call-name stack has been reset so that the next frame starts clean.
bool watchdog_run_frame(void (*frame)(void* context), void* context);
// Wall clock of the watchdog in nanoseconds (monotonic); tests inject their own. Null restores it.
void watchdog_set_clock(uint64_t (*now_ns)(void));
constexpr double kWatchdogLimitSeconds = 5.0;
constexpr int32_t kWatchdogCallsPerTest = 10000;
