/*
 * Defines the live CPU state, the WRAM array and the frame counter; initialisation zeroes the
 * whole state before setting reset values, and P is packed from the separate flags.
 */
#include "runtime/cpu_state.h"

#include <cstring>

CpuState g_cpu;
uint8_t g_ram[kWramSize];
int32_t g_frame_counter = 0;

void cpu_state_init(CpuState* state, uint8_t* wram) {
  std::memset(state, 0, sizeof(*state));
  state->s = 0x01FF;
  state->p = 0x34;
  state->flag_m = 1;
  state->flag_x = 1;
  state->flag_e = 1;
  state->flag_i = 1;
  state->wram = wram;
}

uint8_t cpu_state_pack_p(const CpuState* state) {
  return static_cast<uint8_t>((state->flag_c & 1) | (state->flag_z & 1) << 1 | (state->flag_i & 1) << 2 |
                              (state->flag_d & 1) << 3 | (state->flag_x & 1) << 4 |
                              (state->flag_m & 1) << 5 | (state->flag_v & 1) << 6 | (state->flag_n & 1) << 7);
}
