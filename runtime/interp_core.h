// The run loop's view of the 65816 interpreter core: loading it from CpuState, storing it back,
// and the few run-state bits the loop reads. Kept in one place so the loop never touches core
// fields directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/cpu/cpu65816.h"
#include "runtime/cpu_state.h"

// The core keeps A X Y S D DB PB and M X E N V Z C I D in CpuState's order, so each block moves
// as a few words.
constexpr size_t kCoreRegBytes = offsetof(CpuState, return_size);              // A to PB
constexpr size_t kCoreFlagBytes = offsetof(CpuState, open_bus) - offsetof(CpuState, flag_m);  // M to D
static_assert(offsetof(Cpu65816, pb) - offsetof(Cpu65816, a) == offsetof(CpuState, pb) &&
              offsetof(Cpu65816, db) - offsetof(Cpu65816, a) == offsetof(CpuState, db) &&
              offsetof(Cpu65816, d) - offsetof(Cpu65816, a) == offsetof(CpuState, d) &&
              offsetof(Cpu65816, s) - offsetof(Cpu65816, a) == offsetof(CpuState, s));
static_assert(offsetof(Cpu65816, flag_d) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_d) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_e) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_e) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_n) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_n) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_v) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_v) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_z) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_z) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_c) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_c) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_i) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_i) - offsetof(CpuState, flag_m) &&
              offsetof(Cpu65816, flag_x) - offsetof(Cpu65816, flag_m) == offsetof(CpuState, flag_x) - offsetof(CpuState, flag_m) &&
              kCoreFlagBytes == 9);

inline void interp_core_load_registers(Cpu65816* core, const CpuState* cpu) {
  std::memcpy(&core->a, &cpu->a, kCoreRegBytes);
  std::memcpy(&core->flag_m, &cpu->flag_m, kCoreFlagBytes);
}

// The registers without the packed P: what the run loop stores before every instruction. P is
// packed by interp_core_store_registers wherever the run hands the CPU on (a bounce, the end of
// the run); nothing reads it while an instruction runs.
inline void interp_core_store_unpacked(const Cpu65816* core, CpuState* cpu) {
  std::memcpy(&cpu->a, &core->a, kCoreRegBytes);
  std::memcpy(&cpu->flag_m, &core->flag_m, kCoreFlagBytes);
}

inline void interp_core_store_registers(const Cpu65816* core, CpuState* cpu) {
  interp_core_store_unpacked(core, cpu);
  cpu->p = static_cast<uint8_t>((core->flag_c & 1) | (core->flag_z & 1) << 1 | (core->flag_i & 1) << 2 |
                                (core->flag_d & 1) << 3 | (core->flag_x & 1) << 4 | (core->flag_m & 1) << 5 |
                                (core->flag_v & 1) << 6 | (core->flag_n & 1) << 7);
}

inline uint32_t interp_core_pc24(const Cpu65816* core) { return static_cast<uint32_t>(core->pb) << 16 | core->pc; }

inline void interp_core_set_pc24(Cpu65816* core, uint32_t pc24) {
  core->pb = static_cast<uint8_t>(pc24 >> 16);
  core->pc = static_cast<uint16_t>(pc24);
}

// Clears the run state of a fresh run: no interrupt wanted, not waiting, not stopped.
inline void interp_core_clear_run_state(Cpu65816* core) {
  core->irq_wanted = 0;
  core->nmi_wanted = 0;
  core->waiting = 0;
  core->stopped = 0;
}

inline bool interp_core_take_waiting(Cpu65816* core) {
  if (!core->waiting) return false;
  core->waiting = 0;
  return true;
}
