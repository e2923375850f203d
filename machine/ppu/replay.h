// The PPU frame replay and the register-write ring.
//
// The guest runs a whole frame before any line is drawn. Every display-register write is logged
// with its beam line; the render pass then rewinds the register block to its state at the start of
// the frame's vblank and re-applies the writes line by line. Memories (VRAM, CGRAM, OAM) are
// written live and never replayed. A separate ring keeps the last 131,072 register writes for
// diagnostics.
#pragma once

#include <cstdint>

#include "machine/ppu/ppu.h"

struct PpuWriteRecord {
  uint32_t frame;
  int16_t line;
  uint16_t reg;  // bus address: $2100 + n, or $420C
  uint8_t value;
  uint8_t source;
};

enum : uint8_t {
  kPpuWriteSourceCpu = 0,
  kPpuWriteSourceDma = 1,
  kPpuWriteSourceHdma = 2,
  kPpuWriteSourceReplay = 3,
};

enum : int {
  kPpuRegLogCapacity = 131072,
  kPpuReplayCapacity = 4096,
};

enum : uint16_t { kPpuRegHdmaen = 0x420C };

// Master cycle within a line where HDMA runs on the active lines.
constexpr uint16_t kPpuHdmaPoint = 1024;

// Who writes a PPU register now; the DMA unit sets 1 or 2 around its B-bus writes.
extern uint8_t g_ppu_write_source;

// Line key of a beam line: vblank lines 225-261 first (0-36), then lines 0-224 (37-261).
inline uint16_t ppu_replay_line_key(int line) { return (uint16_t)(line < 225 ? line + 37 : line - 225); }

// Register-write ring.
void ppu_reg_log_append(uint16_t reg, uint8_t value);
int32_t ppu_reg_log_query(uint32_t frame, PpuWriteRecord* out, int32_t max, int32_t* wrapped);
uint32_t ppu_reg_log_write_count(void);
// Called by ppu_run_line: the line field of later records.
void ppu_reg_log_note_line(int line);

// Frame replay.
void ppu_replay_arm(Ppu* ppu);
void ppu_replay_snapshot(void);
void ppu_replay_log(uint16_t reg, uint16_t beam_line, uint8_t value);
void ppu_replay_begin(Ppu* ppu);
// The HDMAEN value in force when the replayed frame began; the render pass hands it to the DMA
// unit before the HDMA frame set-up. 1 and the value while replaying, else 0.
int32_t ppu_replay_frame_start_hdmaen(uint8_t* out);
void ppu_replay_to_line(Ppu* ppu, int line);
// Applies the writes made on `line` before its HDMA point (and everything earlier).
void ppu_replay_to_hdma_point(Ppu* ppu, int line);
int32_t ppu_replay_take_hdmaen(uint8_t* out);
// Channels that the pending HDMAEN hand-off switched off before its final value (0 when none).
uint8_t ppu_replay_hdmaen_dropped(void);
void ppu_replay_end(Ppu* ppu);
void ppu_replay_disarm(void);

// What the render pass needs from the DMA unit. Null slots do nothing (no HDMA).
struct PpuRenderPassHooks {
  void* ctx;
  void (*hdma_write_enable)(void* ctx, uint8_t value);  // an HDMAEN write into the DMA unit
  void (*hdma_init_frame)(void* ctx);
  void (*hdma_run_line)(void* ctx);
};

// The whole render pass: replay begin; the HDMAEN value the frame started from, then the vblank
// writes (so HDMA's frame set-up sees the enables and wins over vblank writes to its registers, as
// on the console); HDMA frame set-up and the line-0 HDMA step (on the console the first transfer
// happens in line 0's H-blank, so line 1 shows the first table values and line 2 already the
// line after); for display lines 1-224 the writes due, any HDMAEN hand-off, the start-of-frame
// step before line 1, the line and one HDMA line; replay end.
void ppu_render_frame(Ppu* ppu, const PpuRenderPassHooks* hooks);

// Logging from ppu_write, before the register takes its value.
void ppu_log_register_write(Ppu* ppu, uint8_t reg, uint8_t value);
// Registers the ring takes; every register the replay takes is one of them. The OAM, VRAM and
// CGRAM data ports are neither, so their writes (the bulk of a DMA) skip the log altogether.
inline bool ppu_reg_log_takes(uint8_t reg) { return reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22; }
// A CGRAM word about to be written through the data port. A general DMA's word written during the
// active lines is logged with its line and replayed there (the CPU's words stay live); HDMA's words
// during the pass are remembered so that the pass's end keeps them.
void ppu_replay_note_cgram_write(Ppu* ppu, uint8_t index, uint16_t word);

// Overflow count of the buffer filling now (diagnostics and tests).
int32_t ppu_replay_overflow_count(void);
