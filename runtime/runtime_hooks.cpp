/*
 * Defines the hook tables and function-pointer slots declared in runtime_hooks.h. The write-log
 * and coverage tables are wired to their wlog_ and cov_ functions at static initialisation; the
 * compiled-entry, audio pump, MSU-1, lock and coprocessor slots start zeroed. The small wrappers
 * call a hook when one is installed and otherwise return a fixed default, so their callers need
 * not test the pointers. The MSU-1 pack hand-off keeps a kind and a path behind one mutex: the set
 * and reset calls write both together and msu1_handoff_get reads both under the same lock, so a
 * reader never sees the kind of one decision with the path of another.
 */
#include "runtime/runtime_hooks.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/coverage/coverage.h"
#include "runtime/wlog.h"

// The three flag fields start at zero, so both logs begin off and the address log is not yet
// initialised; only the function slots are filled here.
WriteLogHooks g_wlog_hooks = {0,           0,          0, wlog_write, wlog_addr_init, wlog_addr_write, wlog_may_start,
                               wlog_begin_call, wlog_end_call};
AotHooks g_aot_hooks = {};
bool (*g_aot_quiet_can_bounce)(CpuState* cpu, uint32_t address) = nullptr;
CoverageHooks g_coverage_hooks = {cov_note_outcome, cov_note_cost, cov_flush_journal, cov_checkpoint};
int32_t g_coverage_capture = 0;
int32_t (*g_mods_apu_write_filter)(uint16_t, uint8_t) = nullptr;
AudioPumpHooks g_audio_pump_hooks = {};
void (*g_emulator_lock)(void) = nullptr;
void (*g_emulator_unlock)(void) = nullptr;
Msu1Hooks g_msu1_hooks = {};
bool (*g_coprocessor_irq_pending)(void) = nullptr;

// Without an installed lock this and runtime_emulator_unlock do nothing.
void runtime_emulator_lock(void) {
  if (g_emulator_lock) g_emulator_lock();
}

void runtime_emulator_unlock(void) {
  if (g_emulator_unlock) g_emulator_unlock();
}

namespace {
std::mutex g_msu1_handoff_mutex;
Msu1HandoffKind g_msu1_handoff_kind = kMsu1HandoffUndecided;
// A pack path longer than 4095 bytes is cut by snprintf when it is stored.
char g_msu1_handoff_path[4096];
}  // namespace

void msu1_handoff_set_pack(const char* pack_path) {
  std::lock_guard<std::mutex> lock(g_msu1_handoff_mutex);
  g_msu1_handoff_kind = kMsu1HandoffPack;
  // A null pack_path still records kMsu1HandoffPack, with an empty path.
  snprintf(g_msu1_handoff_path, sizeof g_msu1_handoff_path, "%s", pack_path ? pack_path : "");
}

void msu1_handoff_set_none(void) {
  std::lock_guard<std::mutex> lock(g_msu1_handoff_mutex);
  g_msu1_handoff_kind = kMsu1HandoffNone;
  g_msu1_handoff_path[0] = 0;
}

void msu1_handoff_reset(void) {
  std::lock_guard<std::mutex> lock(g_msu1_handoff_mutex);
  g_msu1_handoff_kind = kMsu1HandoffUndecided;
  g_msu1_handoff_path[0] = 0;
}

Msu1HandoffKind msu1_handoff_get(char* out, uint32_t out_size) {
  std::lock_guard<std::mutex> lock(g_msu1_handoff_mutex);
  // With a null out or a zero out_size only the kind is returned; otherwise out always ends up
  // terminated, empty unless the kind is Pack.
  if (out && out_size) {
    if (g_msu1_handoff_kind == kMsu1HandoffPack) {
      snprintf(out, out_size, "%s", g_msu1_handoff_path);
    } else {
      out[0] = 0;
    }
  }
  return g_msu1_handoff_kind;
}

CoverageModsOps g_coverage_mods_ops = {cov_policy_enabled, cov_policy_set_mod_enabled, cov_policy_expose_as_mod,
                                       cov_policy_enable_source};

// Each of these wrappers gives the "capture absent" answer when its slot is null: 0 for the flags,
// "default" for the source, and no effect for the setter.
int cov_enabled(void) { return g_coverage_mods_ops.enabled ? g_coverage_mods_ops.enabled() : 0; }

void cov_set_mod_enabled(int flag) {
  if (g_coverage_mods_ops.set_mod_enabled) g_coverage_mods_ops.set_mod_enabled(flag != 0);
}

int cov_expose_as_mod(void) { return g_coverage_mods_ops.expose_as_mod ? g_coverage_mods_ops.expose_as_mod() : 0; }

const char* cov_enable_source(void) {
  return g_coverage_mods_ops.enable_source ? g_coverage_mods_ops.enable_source() : "default";
}
