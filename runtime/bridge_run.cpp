/*
 * Runs the interpreter for the bridge and keeps its bookkeeping balanced. bridge_run_interp saves
 * the interpreter flag and the owner fields, raises the run depths, and pushes a per-PC name on
 * the call-name stack. It then undoes each step in reverse after interp_bridge_run returns, so a
 * nested run (an interrupt inside a call) leaves the outer run's fields as they were.
 */
#include "runtime/bridge_run.h"

#include <cstdio>

#include "runtime/bridge_state.h"
#include "runtime/callstack.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_run.h"

namespace {

constexpr int kNameSlots = 4096;
struct NameSlot {
  uint8_t used;
  uint32_t pc;
  char name[20];
};
// Slots are never freed and live for the whole process, so the name pointers pushed on the
// call-name stack stay valid.
NameSlot g_names[kNameSlots];

const char* interp_frame_name(uint32_t pc24) {
  for (uint32_t i = 0; i < kNameSlots; ++i) {
    // Linear probe starting at slot (-1615·pc24) mod 4096; the 32-bit wrap stays consistent
    // because 4096 divides 2^32. Example: pc24 = 1 starts at slot 2481, then tries 2482, and so
    // on.
    NameSlot& slot = g_names[(i - 1615u * pc24) % kNameSlots];
    if (!slot.used) {
      slot.used = 1;
      slot.pc = pc24;
      std::snprintf(slot.name, sizeof slot.name, "interp@$%06X", pc24);
      return slot.name;
    }
    if (slot.pc == pc24) return slot.name;
  }
  // Reached only when all 4096 slots hold other PCs.
  return "interp@(table full)";
}

}  // namespace

int bridge_run_interp(CpuState* cpu, uint32_t start_pc, uint16_t entry_s, uint32_t* first_target, int mode,
                      int interrupt) {
  start_pc &= 0xFFFFFF;
  const int32_t saved_in_interpreter = g_in_interpreter;
  g_in_interpreter = 1;
  const bool scheduler = mode == kInterpModeScheduler;
  if (scheduler) g_bridge.sched_depth++;
  const uint16_t saved_entry_s = g_bridge.owner_entry_s;
  const uint8_t saved_s_known = g_bridge.owner_s_known;
  const uint8_t saved_is_scheduler = g_bridge.owner_is_scheduler;
  g_bridge.owner_depth++;
  // Any mode but call marks the owner as a scheduler; interrupt runs enter in call mode, so they
  // do not.
  g_bridge.owner_is_scheduler = mode != kInterpModeCall;
  g_bridge.owner_entry_s = entry_s;
  g_bridge.owner_s_known = 1;

  const char* saved_func = g_callstack_current_func;
  const char* name = interp_frame_name(start_pc);
  g_callstack_current_func = name;
  callstack_push_interp(name);

  const int result = interp_bridge_run(cpu, start_pc, entry_s, first_target, mode, interrupt);

  g_interp_insn_addr = 0;
  callstack_pop_return();
  g_bridge.owner_depth--;
  g_callstack_current_func = saved_func;
  g_bridge.owner_entry_s = saved_entry_s;
  g_bridge.owner_s_known = saved_s_known;
  g_bridge.owner_is_scheduler = saved_is_scheduler;
  if (scheduler) {
    g_bridge.sched_depth--;
    // An unwind still armed when a scheduler run ends is dropped together with the deadline-yield
    // flag and logged with its PC.
    if (g_bridge.unwind_armed) {
      bridge_clear_unwind();
      g_bridge.deadline_yielded = 0;
      std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                   g_bridge.unwind_pc);
    }
  }
  g_in_interpreter = saved_in_interpreter;
  return result;
}

int bridge_run_scheduled(CpuState* cpu, uint32_t pc) {
  return bridge_run_interp(cpu, pc, cpu->s, nullptr, kInterpModeScheduler, 0);
}

int bridge_run_interrupt(CpuState* cpu, uint32_t pc) {
  return bridge_run_interp(cpu, pc, cpu->s, nullptr, kInterpModeCall, 1);
}
