// Everything a save state's machine sections leave out but the guest needs to resume at the exact
// moment it was taken: the live CpuState, the frame driver's resume address, the interpreter
// bridge's block, the APU port-write queue and its clock words, the CPU clock words and counters,
// the DRAM-refresh carry, the bus latches and the PPU's sprite tracking. Rollback snapshots carry
// it behind their stream; save states carry it in their footer. Emulation thread; build and apply
// take the emulator lock themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/apu/apu.h"
#include "machine/ppu/ppu.h"
#include "runtime/bridge/bridge.h"
#include "runtime/cpu_state.h"

constexpr uint32_t kRollbackTrailerMagic = 0x53524252u;  // "RBRS"
// Version 8 carries the frame driver's resume address and WAI flag (a rollback without them makes
// the next NMI return into the future); version 7 footers written by earlier builds carry them too.
constexpr uint32_t kRollbackTrailerVersion = 8;
constexpr uint32_t kRollbackTrailerFooterVersion7 = 7;

// Little-endian, in-process layout (a save-state footer stores it byte for byte).
struct RollbackTrailer {
  uint32_t magic;
  uint32_t version;
  CpuState cpu;  // its WRAM pointer is never restored
  ApuQueueSnapshot apu_queue;
  uint64_t machine_master_clock;
  uint64_t apu_port_cycles;
  uint64_t touch_consumed;
  uint64_t last_catch_up_clock;
  uint64_t frame_start_clock;
  uint64_t main_cycles;
  uint32_t frame_counter;
  uint8_t frame_clock_active;
  uint8_t reserved0[3];
  BridgeStateBlock bridge;
  uint8_t bridge_area_rest[1024 - sizeof(BridgeStateBlock)];
  uint8_t memsel;
  uint8_t hdmaen_latch;
  uint8_t in_interpreter;
  uint8_t reserved1;
  uint32_t lle_resume_pc;  // the frame driver's resume address (0: the reset vector is next)
  uint64_t refresh_carry;
  uint64_t refresh_base;
  uint8_t hdma_init_mask;
  uint8_t lle_wai_pending;
  uint8_t cpu_stopped;        // the guest executed STP (only a reset restarts it)
  uint8_t lle_frames_behind;  // vblanks the last frame ran past (a general DMA longer than the frame)
  uint8_t irq_poll_deferred;  // the last instruction cleared I: one more runs before an IRQ
  uint8_t reserved2[3];
  PpuObjTracking obj_tracking;
  uint64_t guest_base_clock;
  uint64_t guest_base_time;
  uint64_t next_base_time;
  uint64_t last_frame_advance;
};
static_assert(sizeof(RollbackTrailer) == 18568, "the trailer is 18,568 bytes");
static_assert(offsetof(RollbackTrailer, cpu) == 8 && offsetof(RollbackTrailer, apu_queue) == 64 &&
                  offsetof(RollbackTrailer, machine_master_clock) == 16504 &&
                  offsetof(RollbackTrailer, frame_counter) == 16552 && offsetof(RollbackTrailer, bridge) == 16560 &&
                  offsetof(RollbackTrailer, memsel) == 17584 && offsetof(RollbackTrailer, refresh_carry) == 17592 &&
                  offsetof(RollbackTrailer, hdma_init_mask) == 17608 &&
                  offsetof(RollbackTrailer, obj_tracking) == 17616 &&
                  offsetof(RollbackTrailer, guest_base_clock) == 18536 &&
                  offsetof(RollbackTrailer, next_base_time) == 18552,
              "trailer layout");

// Zero-fills the trailer and captures the runtime context into it (no machine: the CPU and
// runtime words only).
void rollback_trailer_build(RollbackTrailer* trailer);
// Puts the captured context back. False (nothing changed) for a null trailer or a wrong magic or
// version. Values that index tables are brought back into range: a trailer read from a file is
// outside input.
bool rollback_trailer_apply(const RollbackTrailer* trailer);
