// The run loop's view of the 65816 interpreter core: loading it from CpuState, storing it back,
// and the few run-state bits the loop reads. Kept in one place so the loop never touches core
// fields directly.
#pragma once

#include <cstdint>

#include "machine/cpu/cpu65816.h"
#include "runtime/cpu_state.h"

inline void interp_core_load_registers(Cpu65816* core, const CpuState* cpu) {
  core->a = cpu->a;
  core->x = cpu->x;
  core->y = cpu->y;
  core->s = cpu->s;
  core->d = cpu->d;
  core->db = cpu->db;
  core->pb = cpu->pb;
  core->flag_c = cpu->flag_c;
  core->flag_z = cpu->flag_z;
  core->flag_v = cpu->flag_v;
  core->flag_n = cpu->flag_n;
  core->flag_i = cpu->flag_i;
  core->flag_d = cpu->flag_d;
  core->flag_m = cpu->flag_m;
  core->flag_x = cpu->flag_x;
  core->flag_e = cpu->flag_e;
}

inline void interp_core_store_registers(const Cpu65816* core, CpuState* cpu) {
  cpu->a = core->a;
  cpu->x = core->x;
  cpu->y = core->y;
  cpu->s = core->s;
  cpu->d = core->d;
  cpu->db = core->db;
  cpu->pb = core->pb;
  cpu->flag_c = core->flag_c;
  cpu->flag_z = core->flag_z;
  cpu->flag_v = core->flag_v;
  cpu->flag_n = core->flag_n;
  cpu->flag_i = core->flag_i;
  cpu->flag_d = core->flag_d;
  cpu->flag_m = core->flag_m;
  cpu->flag_x = core->flag_x;
  cpu->flag_e = core->flag_e;
  // cpu_state_pack_p, inline: this runs before every interpreted instruction.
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
