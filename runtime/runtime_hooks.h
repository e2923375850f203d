// Seams to subsystems that are built later (write logs, coverage capture, compiled-entry dispatch,
// the mods APU-write filter, the audio pump, the emulator lock, MSU-1). Each slot starts null and
// every caller treats null as the honest default written beside it: the feature is absent or off.
#pragma once

#include <cstdint>

struct CpuState;

// Write logs (runtime/wlog.h fills these). A null slot leaves that log off.
struct WriteLogHooks {
  // Non-zero while a call scope is open; the bus then reports every guest write.
  uint8_t scope_open;
  // Non-zero while the address-range log is on.
  uint8_t addr_log_on;
  // Set by the bus before it calls addr_init on the first guest write; cleared to read again.
  uint8_t addr_ready;
  void (*write)(uint8_t bank, uint16_t address, uint16_t value, int width);
  void (*addr_init)(void);
  void (*addr_write)(uint8_t bank, uint32_t address, uint16_t value, int width, const char* tag);
  bool (*may_start)(void);
  void (*begin_call)(const char* scope_name);
  void (*end_call)(void);
};
extern WriteLogHooks g_wlog_hooks;

// Compiled-entry dispatch. Defaults: no compiled body exists, so every call is interpreted.
struct AotHooks {
  bool (*can_bounce)(CpuState* cpu, uint32_t address);
  int (*bounce)(CpuState* cpu, uint32_t address, uint8_t return_size);
  uint8_t (*entry_info)(uint32_t address);
};
extern AotHooks g_aot_hooks;
// A can_bounce that has no side effect when asked about an address outside banks $7E-$7F (set by
// the dispatch that installs it): while it is the hook, a caller that would only note the answer
// for coverage may leave the question out.
extern bool (*g_aot_quiet_can_bounce)(CpuState* cpu, uint32_t address);

// Coverage capture (runtime/coverage/coverage.h fills these). A null slot records nothing; the
// capture decision itself is `g_coverage_capture` (0 off).
struct CoverageHooks {
  void (*note_outcome)(uint32_t site, uint32_t target, uint8_t mx, uint8_t kind, int outcome);
  void (*note_cost)(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
  void (*flush_journal)(void);
  void (*checkpoint)(const char* title_id);
};
extern CoverageHooks g_coverage_hooks;
extern int32_t g_coverage_capture;

// The mods system's APU-write filter: non-zero swallows the write. Default: nothing swallowed.
extern int32_t (*g_mods_apu_write_filter)(uint16_t address, uint8_t value);

// Audio pump and APU port paths. Defaults: no frame clock, APU not on the guest clock, and the
// port paths go straight to the machine (see cpu_bus.cpp). Machine creation fills them
// (snes_audio_install_port_hooks in runtime/bridge/audio_ports.h).
struct AudioPumpHooks {
  bool (*frame_clock_active)(void);
  bool (*guest_clock_apu_enabled)(void);
  // Brings the APU up to the CPU before a port access.
  void (*sync_for_port)(void);
  // The whole CPU-side port write (queue or immediate) when the pump owns it.
  void (*port_write)(uint8_t port, uint8_t value);
  // 16-bit read of $2140-$217F; stores the high byte as open bus.
  uint16_t (*port_read16)(uint16_t address);
  // Master clock at the interpreter's last APU catch-up.
  void (*note_catch_up_clock)(uint64_t master_clock);
  // The interpreter's catch-up with `owed_cycles` more (added to the owed-cycle debt when
  // `runs_owed`) and the port sync, its APU cycles left for run_deferred; false: not deferrable.
  bool (*defer_catch_up)(double owed_cycles, bool runs_owed);
  // Runs what defer_catch_up left.
  void (*run_deferred)(void);
};
extern AudioPumpHooks g_audio_pump_hooks;

// The emulator lock (the audio thread reads APU state). Default: no audio thread, no lock needed.
extern void (*g_emulator_lock)(void);
extern void (*g_emulator_unlock)(void);

// MSU-1 at $2000-$2007. Default: no MSU-1, the window reads open bus and ignores writes.
struct Msu1Hooks {
  bool (*active)(void);
  uint8_t (*read)(uint16_t address);
  void (*write)(uint16_t address, uint8_t value);
};
extern Msu1Hooks g_msu1_hooks;

// Coprocessor interrupt lines seen by the interpreter's interrupt-due test (SuperFX, CX4, SA-1).
// Default: no coprocessor asserts an interrupt.
extern bool (*g_coprocessor_irq_pending)(void);

// What the mods system decided about an MSU-1 pack, handed to the MSU-1 without touching the
// process environment (other threads read it). The MSU-1 reads the user's KORVANE_MSU1 only while
// nothing has been decided.
enum Msu1HandoffKind : int32_t {
  kMsu1HandoffUndecided = 0,
  kMsu1HandoffPack = 1,
  kMsu1HandoffNone = 2,
};
void msu1_handoff_set_pack(const char* pack_path);
void msu1_handoff_set_none(void);
void msu1_handoff_reset(void);
// Returns the kind; with kMsu1HandoffPack copies the path (cut to out_size - 1) into out.
Msu1HandoffKind msu1_handoff_get(char* out, uint32_t out_size);

// Coverage capture as the mods system sees it, filled with the capture policy. Null slots would
// mean capture absent: off, decided by "default", never shown as a mod, requests changing nothing.
struct CoverageModsOps {
  int (*enabled)(void);
  void (*set_mod_enabled)(int flag);
  int (*expose_as_mod)(void);
  const char* (*enable_source)(void);
};
extern CoverageModsOps g_coverage_mods_ops;
int cov_enabled(void);
void cov_set_mod_enabled(int flag);
int cov_expose_as_mod(void);
const char* cov_enable_source(void);

void runtime_emulator_lock(void);
void runtime_emulator_unlock(void);
