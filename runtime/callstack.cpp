/*
 * Keeps the call-name stack as parallel arrays indexed by depth. Each push records the name, the
 * guest S, the return size and whether the frame is compiled (valid) or an interpreter run, and
 * may open a log scope that the matching pop closes. A one-slot hand-off carries S and the return
 * size from callstack_handoff_frame to callstack_take_handoff, which marks the top frame as a
 * tail; callstack_frames_to_target skips tails when counting. abandon_balanced keeps a separate
 * per-site table.
 */
#include "runtime/callstack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/runtime_hooks.h"
#include "runtime/wlog.h"

int32_t g_callstack_depth = 0;
const char* g_callstack_names[kCallstackMax];
uint16_t g_callstack_entry_sp[kCallstackMax];
uint8_t g_callstack_return_size[kCallstackMax];
uint8_t g_callstack_valid[kCallstackMax];
uint8_t g_callstack_tail[kCallstackMax];
const char* g_callstack_current_func = "(none)";

namespace {

struct Handoff {
  uint8_t pending;
  uint16_t s;
  uint8_t return_size;
};
Handoff g_handoff = {};
// Index of the frame that opened the log scope, -1 when none is open; only one scope is open at a
// time.
int32_t g_scope_depth = -1;
AbandonTable g_abandons = {};

void push_entry(const char* name, uint8_t valid) {
  // At 64 frames a push records nothing and the depth stays put; it prints and aborts only when
  // the environment switch is set. The name still becomes the current function.
  if (g_callstack_depth < kCallstackMax) {
    const int index = g_callstack_depth;
    g_callstack_names[index] = name;
    g_callstack_depth++;
    if (g_scope_depth < 0 && g_wlog_hooks.may_start && g_wlog_hooks.may_start() && name) {
      size_t length = 0;
      const char* prefix = wlog_func_prefix(&length);
      if (std::strncmp(name, prefix, length) == 0) {
        g_scope_depth = index;
        if (g_wlog_hooks.begin_call) g_wlog_hooks.begin_call(name);
      }
    }
    const uint8_t size = g_cpu.return_size;
    // Only return sizes 2 and 3 are kept; any other value is stored as 0 and adds nothing when
    // callstack_frames_to_target matches a level.
    g_callstack_return_size[index] = (size == 2 || size == 3) ? size : 0;
    g_callstack_entry_sp[index] = g_cpu.s;
    g_callstack_valid[index] = valid;
    g_callstack_tail[index] = 0;
  } else if (std::getenv("KORVANE_STACK_CAP_ABORT")) {
    std::fprintf(stderr, "\n[trevant-stack-cap] next=%s depth=%d\n", name ? name : "(null)", g_callstack_depth);
    callstack_print();
    std::fflush(stderr);
    std::abort();
  }
  g_callstack_current_func = name;
}

}  // namespace

void callstack_push(const char* name) { push_entry(name, 1); }

void callstack_push_interp(const char* name) { push_entry(name, 0); }

void callstack_pop(void) {
  if (g_callstack_depth > 0) {
    // Popping the frame that opened the log scope closes the scope, whether it leaves as a return
    // or a yield.
    if (g_scope_depth == g_callstack_depth - 1) {
      if (g_wlog_hooks.end_call) g_wlog_hooks.end_call();
      g_scope_depth = -1;
    }
    g_callstack_depth--;
    // The current function falls back to the new top frame's name, or "(none)" when the stack is
    // empty; popping an empty stack only resets the name.
    g_callstack_current_func = g_callstack_depth > 0 ? g_callstack_names[g_callstack_depth - 1] : "(none)";
  } else {
    g_callstack_current_func = "(none)";
  }
}

void callstack_pop_return(void) { callstack_pop(); }

void callstack_pop_yield(void) { callstack_pop(); }

void callstack_handoff_frame(uint16_t s, uint8_t return_size) {
  g_handoff.pending = 1;
  g_handoff.s = s;
  g_handoff.return_size = return_size;
}

bool callstack_take_handoff(uint16_t* s_out, uint8_t* return_size_out) {
  // Without s_out the top frame is marked invalid even when no hand-off is pending, so
  // callstack_frames_to_target will not match it.
  if (!s_out && g_callstack_depth > 0) g_callstack_valid[g_callstack_depth - 1] = 0;
  if (!g_handoff.pending) return false;
  if (s_out) *s_out = g_handoff.s;
  if (return_size_out) *return_size_out = g_handoff.return_size;
  g_handoff.pending = 0;
  // Consuming the hand-off makes the top frame a tail frame, which callstack_frames_to_target
  // leaves out of its count.
  if (s_out && g_callstack_depth > 0) g_callstack_tail[g_callstack_depth - 1] = 1;
  return true;
}

int32_t callstack_frames_to_target(uint16_t s) {
  const int depth = g_callstack_depth;
  // The top frame is never a target, so at least two frames are needed.
  if (depth < 2 || depth > kCallstackMax) return -1;
  for (int i = depth - 2; i >= 0; --i) {
    if (!g_callstack_valid[i]) continue;
    // A frame matches when its entry S plus its return size equals s in 16 bits. Example: entered
    // at S=$01F0 with size 3 it matches s=$01F3.
    if (static_cast<uint16_t>(g_callstack_return_size[i] + g_callstack_entry_sp[i]) != s) continue;
    // Counts the frame just above the match plus each non-tail frame above that. Example: depth 5,
    // match at index 1, frames 3 and 4 not tails, result 3.
    int32_t frames = 1;
    for (int k = i + 2; k <= depth - 1; ++k)
      if (!g_callstack_tail[k]) frames++;
    return frames;
  }
  return -1;
}

void callstack_print(void) {
  std::fprintf(stderr, "Trevant call stack (%d deep):\n", g_callstack_depth);
  callstack_print_frames();
}

void callstack_print_frames(void) {
  int position = 0;
  for (int i = g_callstack_depth - 1; i >= 0 && position < kCallstackMax; --i, ++position)
    std::fprintf(stderr, "  [%d] %s\n", position, g_callstack_names[i] ? g_callstack_names[i] : "(null)");
}

void callstack_clear(void) {
  // An open log scope is closed as a pop would close it; the current function name is left
  // unchanged.
  if (g_scope_depth >= 0) {
    if (g_wlog_hooks.end_call) g_wlog_hooks.end_call();
    g_scope_depth = -1;
  }
  g_callstack_depth = 0;
  g_handoff.pending = 0;
}

const AbandonTable* abandon_table(void) { return &g_abandons; }

int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t hrv) {
  if (hrv == 1) {
    // hrv 1 is warned about once per process and then treated as 0, so S goes back to entry S
    // itself.
    if (!g_abandons.legacy_warning_shown) {
      g_abandons.legacy_warning_shown = 1;
      std::fprintf(stderr,
                   "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xe2\x80\x94 a "
                   "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry "
                   "baseline only\n",
                   site, cpu ? cpu->s : 0, entry_s);
    }
    hrv = 0;
  }
  g_abandons.total_hits++;
  AbandonSite* found = nullptr;
  for (int i = 0; i < g_abandons.distinct; ++i) {
    if (g_abandons.sites[i].site == site) {
      found = &g_abandons.sites[i];
      break;
    }
  }
  // With 256 sites recorded, hits of an unknown site only raise overflowed_hits; recorded sites
  // keep counting, and total_hits counts every call.
  if (!found && g_abandons.distinct >= kAbandonSitesMax) {
    g_abandons.overflowed_hits++;
  } else {
    if (!found) {
      // A new site starts with zero hits and both frame fields at the current frame, and its first
      // hit is reported once on stderr.
      found = &g_abandons.sites[g_abandons.distinct++];
      *found = AbandonSite{site, 0, g_frame_counter, g_frame_counter, 0};
      std::fprintf(stderr,
                   "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side "
                   "effects SKIPPED \xe2\x80\x94 authorize this dispatch)\n",
                   site, g_frame_counter, entry_s, hrv);
    }
    found->hits++;
    found->last_frame = g_frame_counter;
    found->last_hrv = hrv;
  }
  // S becomes entry_s + hrv wrapped to 16 bits; with a null cpu only the hit is counted.
  if (cpu) cpu->s = static_cast<uint16_t>(entry_s + hrv);
  return 0;
}

void stack_balance_note_disabled(void) {
  std::fputs("=== stack-balance auditor: disabled ===\n", stderr);
  std::fflush(stderr);
}
