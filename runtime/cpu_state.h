// The one live 65816 context: compiled guest functions work on it directly, the interpreter copies
// it in and out, the frame driver reads its clock. Saved whole (except the WRAM base) in rollback
// snapshots, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct CpuState {
  uint16_t a;
  uint16_t x;
  uint16_t y;
  uint16_t s;
  uint16_t d;
  uint8_t db;
  uint8_t pb;
  uint8_t return_size;  // return-address size of the call that entered the running compiled function
  uint8_t p;            // packed status; the separate flags below are the truth
  uint8_t flag_m;
  uint8_t flag_x;
  uint8_t flag_e;
  uint8_t flag_n;
  uint8_t flag_v;
  uint8_t flag_z;
  uint8_t flag_c;
  uint8_t flag_i;
  uint8_t flag_d;
  uint8_t open_bus;  // last byte moved on the bus (MDR)
  uint8_t* wram;
  uint64_t cycles;              // CPU cycles executed
  uint64_t master_clock;        // the CPU's time in master cycles
  uint64_t access_start_clock;  // master clock at the start of the current access
};
static_assert(sizeof(CpuState) == 56, "CpuState is saved as 56 bytes");
static_assert(offsetof(CpuState, p) == 13 && offsetof(CpuState, open_bus) == 23);
static_assert(offsetof(CpuState, wram) == 24 && offsetof(CpuState, master_clock) == 40);

constexpr uint32_t kWramSize = 0x20000;

// The live CPU and the 128 KiB work RAM that the machine borrows.
extern CpuState g_cpu;
extern uint8_t g_ram[kWramSize];
// Guest frame number: 0 after creation and reset, +1 after every frame.
extern int32_t g_frame_counter;

// S=$01FF, P=$34, emulation mode, M=X=I=1, everything else 0.
void cpu_state_init(CpuState* state, uint8_t* wram);

// Packs the separate flags into P: C bit 0, Z 1, I 2, D 3, X 4, M 5, V 6, N 7.
uint8_t cpu_state_pack_p(const CpuState* state);
