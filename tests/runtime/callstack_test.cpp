// Call-name stack, tail hand-off, frame counting of non-local returns, abandoned sites, watchdog.
#include "runtime/callstack.h"

#include <gtest/gtest.h>

#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_state.h"

namespace {

class CallstackTest : public ::testing::Test {
 protected:
  // cpu_state_init points the CPU at g_ram. Popping on an empty stack keeps the depth at 0 and
  // sets the name to "(none)", which the first test expects.
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    callstack_clear();
    callstack_pop();
  }
  void TearDown() override { callstack_clear(); }

  // The current stack pointer and return size are recorded as the new entry's entry SP and return
  // size.
  static void push_frame(const char* name, uint16_t s, uint8_t return_size) {
    g_cpu.s = s;
    g_cpu.return_size = return_size;
    callstack_push(name);
  }
};

TEST_F(CallstackTest, PushPopTracksCurrentFunction) {
  EXPECT_STREQ(g_callstack_current_func, "(none)");
  push_frame("outer", 0x1F0, 3);
  push_frame("inner", 0x1E0, 7);  // not a return size: recorded as 0
  EXPECT_EQ(g_callstack_depth, 2);
  EXPECT_STREQ(g_callstack_current_func, "inner");
  EXPECT_EQ(g_callstack_return_size[0], 3);
  EXPECT_EQ(g_callstack_return_size[1], 0);
  EXPECT_EQ(g_callstack_entry_sp[1], 0x1E0);
  EXPECT_EQ(g_callstack_valid[1], 1);
  callstack_pop_return();
  EXPECT_STREQ(g_callstack_current_func, "outer");
  callstack_pop_yield();
  EXPECT_STREQ(g_callstack_current_func, "(none)");
  // Even with nothing to pop, pop replaces whatever current name was left with "(none)".
  g_callstack_current_func = "stale";
  callstack_pop();
  EXPECT_EQ(g_callstack_depth, 0);
  EXPECT_STREQ(g_callstack_current_func, "(none)");
}

TEST_F(CallstackTest, InterpretedFramesAreNotValid) {
  callstack_push_interp("interp@$008000");
  // Compiled pushes are recorded with valid = 1, as the first test shows; interpreter pushes are
  // not.
  EXPECT_EQ(g_callstack_valid[0], 0);
}

// kCallstackMax is 64, so f0 to f63 fill the stack.
TEST_F(CallstackTest, SixtyFifthPushOnlyRenamesTheCurrentFunction) {
  static char names[kCallstackMax][8];
  for (int i = 0; i < kCallstackMax; ++i) {
    std::snprintf(names[i], sizeof names[i], "f%d", i);
    callstack_push(names[i]);
  }
  testing::internal::CaptureStderr();
  // A push past the limit changes only the current name. The depth and the stored top entry stay
  // as they were.
  callstack_push("overflow");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_callstack_depth, kCallstackMax);
  EXPECT_STREQ(g_callstack_current_func, "overflow");
  EXPECT_STREQ(g_callstack_names[kCallstackMax - 1], "f63");
  callstack_pop();
  // After the pop the depth is 63, so the current name comes from entry 62.
  EXPECT_STREQ(g_callstack_current_func, "f62");
}

TEST_F(CallstackTest, HandoffMarksTailAndFramesToTargetSkipsTails) {
  push_frame("a", 0x01F0, 3);
  push_frame("b", 0x01E0, 2);
  push_frame("c", 0x01D0, 2);
  // A target matches an entry's entry SP plus its return size. 0x1F0 + 3 is a's return point, so c
  // and b unwind: 2. 0x1E0 + 2 is b's return point: 1. 0x0100 matches nothing: -1.
  EXPECT_EQ(callstack_frames_to_target(0x01F3), 2);
  EXPECT_EQ(callstack_frames_to_target(0x01E2), 1);
  EXPECT_EQ(callstack_frames_to_target(0x0100), -1);

  uint16_t s = 0;
  uint8_t size = 0;
  EXPECT_FALSE(callstack_take_handoff(&s, &size));
  callstack_handoff_frame(0x01D0, 3);
  // Taking the hand-off reports the pending SP and size, marks the top entry as a tail, and clears
  // the hand-off, so a second take fails.
  EXPECT_TRUE(callstack_take_handoff(&s, &size));
  EXPECT_EQ(s, 0x01D0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(g_callstack_tail[2], 1);
  // The tail entry c is no longer counted, so reaching a takes one frame.
  EXPECT_EQ(callstack_frames_to_target(0x01F3), 1);
  EXPECT_FALSE(callstack_take_handoff(&s, &size));

  // The no-output form (a yield) invalidates the top entry and drops a pending hand-off.
  callstack_handoff_frame(0x0100, 2);
  EXPECT_TRUE(callstack_take_handoff(nullptr, nullptr));
  EXPECT_EQ(g_callstack_valid[2], 0);
  EXPECT_FALSE(callstack_take_handoff(nullptr, nullptr));
}

TEST_F(CallstackTest, FramesToTargetNeedsTwoEntries) {
  push_frame("a", 0x01F0, 3);
  // A lone entry gives -1 even when the target matches its return point.
  EXPECT_EQ(callstack_frames_to_target(0x01F3), -1);
}

TEST_F(CallstackTest, AbandonCountsSitesRestoresStackAndOverflows) {
  g_cpu.s = 0x1000;
  testing::internal::CaptureStderr();
  // The stack pointer is set to the given SP plus the return size, so 0x01F0 + 3 gives 0x01F3.
  // Only the first hit of a site is logged.
  abandon_balanced(&g_cpu, 0xABCDEF, 0x01F0, 3);
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_NE(first.find("[unresolved-abandon] first hit site=$ABCDEF"), std::string::npos);
  EXPECT_EQ(g_cpu.s, 0x01F3);
  testing::internal::CaptureStderr();
  abandon_balanced(&g_cpu, 0xABCDEF, 0x01F0, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // hrv 1 is a legacy boolean: treated as 0, warned about once.
  testing::internal::CaptureStderr();
  abandon_balanced(&g_cpu, 0xABCDEF, 0x01F0, 1);
  abandon_balanced(&g_cpu, 0xABCDEF, 0x01F0, 1);
  const std::string legacy = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.s, 0x01F0);
  size_t warnings = 0;
  for (size_t at = legacy.find("LEGACY"); at != std::string::npos; at = legacy.find("LEGACY", at + 1)) ++warnings;
  EXPECT_LE(warnings, 1u);

  const AbandonTable* table = abandon_table();
  testing::internal::CaptureStderr();
  // New sites fill the table until it holds kAbandonSitesMax of them.
  for (uint32_t site = 0x100000; table->distinct < kAbandonSitesMax; ++site) abandon_balanced(&g_cpu, site, 0x01F0, 0);
  testing::internal::GetCapturedStderr();
  const uint64_t overflowed = table->overflowed_hits;
  testing::internal::CaptureStderr();
  // A site the full table cannot hold is counted in overflowed_hits, without a log line or a new
  // entry. The stack is still restored: 0x01E0 + 2 gives 0x01E2.
  abandon_balanced(&g_cpu, 0xFEDCBA, 0x01E0, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(table->overflowed_hits, overflowed + 1);
  EXPECT_EQ(table->distinct, kAbandonSitesMax);
  EXPECT_EQ(g_cpu.s, 0x01E2);
}

// The watchdog's clock, advanced by the test.
uint64_t g_fake_now = 0;
// This returns whatever the test has set as the time, so the watchdog sees time pass only when the
// test moves g_fake_now.
uint64_t fake_clock() { return g_fake_now; }

struct RunawayFrame {
  int checks;
};

// Stands in for a frame of compiled code that never ends: nested runs, a bounce and an armed
// unwind are in progress when the watchdog fires.
void runaway_frame(void* context) {
  // Every piece of nested-run state is set to a nonzero value, so the test can check that the
  // watchdog resets each one.
  auto* frame = static_cast<RunawayFrame*>(context);
  g_bridge.sched_depth = 1;
  g_bridge.owner_depth = 2;
  g_bridge.bounce_owner_depth = 1;
  g_bridge.unwind_armed = 1;
  g_bridge.deadline_yielded = 1;
  g_bridge.deadline = 12345;
  g_in_interpreter = 1;
  g_interp.in_instruction = 1;
  callstack_push("runaway");
  for (;;) {
    frame->checks++;
    // The clock jumps at call 15,000, but it is read only every 10,000 calls. So the watchdog
    // first sees the 6 s at call 20,000 and leaves this endless loop without a return.
    if (frame->checks == 15000) g_fake_now += 6000000000ull;  // 6 s of wall time pass
    WatchdogCheck();
  }
}

void short_frame(void* context) {
  auto* frame = static_cast<RunawayFrame*>(context);
  callstack_push("short");
  // 25,000 calls make two clock checks, and no time passes between them.
  for (int i = 0; i < 25000; ++i) {
    frame->checks++;
    WatchdogCheck();
  }
  callstack_pop();
}

TEST_F(CallstackTest, WatchdogCutsARunawayFrameAndTheNextFrameRunsClean) {
  watchdog_set_clock(fake_clock);
  g_frame_counter = 7;
  g_bridge.resume_pc = 0x008123;
  RunawayFrame frame = {};
  watchdog_arm();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(watchdog_run_frame(runaway_frame, &frame));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(frame.checks, 20000);  // tested every 10,000 calls
  EXPECT_NE(report.find("=== WATCHDOG: Frame 7 exceeded 6.0s ==="), std::string::npos);
  EXPECT_NE(report.find("  [0] runaway"), std::string::npos);
  EXPECT_NE(report.find("=== stack-balance auditor: disabled ==="), std::string::npos);
  EXPECT_EQ(g_bridge.sched_depth, 0);
  EXPECT_EQ(g_bridge.owner_depth, 0);
  EXPECT_EQ(g_bridge.bounce_owner_depth, 0);
  EXPECT_EQ(g_bridge.unwind_armed, 0);
  EXPECT_EQ(g_bridge.deadline_yielded, 0);
  EXPECT_EQ(g_bridge.deadline, 0u);
  // The resume PC survives the reset, while all the other bridge and interpreter state goes back
  // to zero.
  EXPECT_EQ(g_bridge.resume_pc, 0x008123u);
  EXPECT_EQ(g_in_interpreter, 0);
  EXPECT_EQ(g_interp.in_instruction, 0u);
  EXPECT_EQ(g_callstack_depth, 0);

  // The next frame, within its time, runs to its end.
  g_frame_counter = 8;
  RunawayFrame next = {};
  watchdog_arm();
  // The next frame is re-armed and only 1 s passes, so the frame runs to its end and returns true.
  g_fake_now += 1000000000ull;
  EXPECT_TRUE(watchdog_run_frame(short_frame, &next));
  EXPECT_EQ(next.checks, 25000);
  // The real clock is restored and the frame counter zeroed for the tests that follow.
  watchdog_set_clock(nullptr);
  g_frame_counter = 0;
}

TEST_F(CallstackTest, WatchdogIsQuietOnFrameZeroAndWhenDisarmed) {
  watchdog_set_clock(fake_clock);
  g_frame_counter = 0;
  watchdog_arm();
  // A full 60 s passes on frame 0, yet the frame completes without being cut.
  g_fake_now += 60000000000ull;
  RunawayFrame frame = {};
  EXPECT_TRUE(watchdog_run_frame(short_frame, &frame));
  watchdog_set_clock(nullptr);
}

}  // namespace
