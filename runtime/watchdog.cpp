/*
 * Cuts off a guest frame that runs past a wall-clock limit. watchdog_arm starts the timer for a
 * frame. WatchdogCheck is called over and over from guest code; it reads the clock only every
 * kWatchdogCallsPerTest calls. Once the limit is passed it prints a report and disarms. If the
 * frame was started through watchdog_run_frame, it then jumps back to that function, which returns
 * false.
 */
#include <csetjmp>
#include <cstdio>

#include "platform/platform.h"
#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_state.h"

namespace {

// Replaced through watchdog_set_clock; passing null there restores the platform's monotonic clock.
uint64_t (*g_clock)(void) = platform_monotonic_ns;
uint64_t g_start_ns = 0;
uint8_t g_armed = 0;
int32_t g_calls = 0;
int64_t g_calls_this_frame = 0;
std::jmp_buf g_landing;
bool g_landing_set = false;

void print_report(double seconds) {
  std::fprintf(stderr,
               "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\nCall stack "
               "(most recent first):\n",
               g_frame_counter, seconds, g_ram[0x0100], static_cast<int>(g_calls_this_frame));
  if (g_callstack_depth == 0) {
    std::fprintf(stderr, "  (empty \xe2\x80\x94 last was %s)\n",
                 g_callstack_current_func ? g_callstack_current_func : "(none)");
  } else {
    callstack_print_frames();
  }
  std::fprintf(stderr, "\n");
  stack_balance_note_disabled();
  std::fflush(stderr);
}

}  // namespace

void watchdog_set_clock(uint64_t (*now_ns)(void)) { g_clock = now_ns ? now_ns : platform_monotonic_ns; }

void watchdog_arm(void) {
  g_start_ns = g_clock();
  g_calls = 0;
  g_calls_this_frame = 0;
  callstack_clear();
  g_armed = 1;
}

void WatchdogCheck(void) {
  snes_account_dram_refresh();
  // Frame 0 and a disarmed watchdog count nothing, but the DRAM refresh accounting above still
  // runs on every call.
  if (g_frame_counter == 0 || !g_armed) return;
  g_calls_this_frame++;
  if (++g_calls < kWatchdogCallsPerTest) return;
  g_calls = 0;
  // Elapsed time counts from the last watchdog_arm, not from the previous sample.
  const double seconds = static_cast<double>(g_clock() - g_start_ns) / 1e9;
  if (seconds <= kWatchdogLimitSeconds) return;
  print_report(seconds);
  // Disarmed before the jump, so the report prints once per arm.
  g_armed = 0;
  // Without a landing point (no frame runner) the frame cannot be cut; the guest goes on.
  if (g_landing_set) std::longjmp(g_landing, 1);
}

bool watchdog_run_frame(void (*frame)(void* context), void* context) {
  // The landing resets everything the cut frame left half-done: nested interpreter runs, bounces,
  // an armed unwind, the call-name stack, the in-instruction accounting.
  if (setjmp(g_landing) != 0) {
    g_landing_set = false;
    bridge_reset_after_abort();
    callstack_clear();
    interp_reset_after_abort();
    return false;
  }
  // Set only after setjmp has recorded this call's landing, so WatchdogCheck jumps only while that
  // landing is live.
  g_landing_set = true;
  frame(context);
  g_landing_set = false;
  return true;
}
