// The frame driver: where guest execution starts each frame (the reset vector first, then the
// native NMI vector while NMI is enabled), when a timer or coprocessor IRQ is taken, how idle time
// passes, and when the frame ends (the beam reaching line 225). Emulation thread only.
#pragma once

#include <cstdint>

#include "machine/snes/snes.h"
#include "runtime/bridge/game_info.h"

// 24-bit address where the guest resumes on the next run; 0 = not started (reset vector next).
extern uint32_t g_lle_resume_pc;
// The guest executed WAI and waits for an IRQ.
extern uint8_t g_lle_wai_pending;
// Vertical blanks that the last frame's clock ran past beyond its own end (a general DMA longer
// than the rest of the frame); each following frame covers one without running the guest.
extern uint32_t g_lle_frames_behind;

constexpr uint32_t kIdleStepMax = kSnesMasterCyclesPerLine;

void lle_run_frame(void);
// The deferred render pass over the frame's logged register writes.
void lle_render_frame(void);
// The next frame starts at the reset vector.
void lle_reset(void);
// Pushes the interrupt frame for the current resume address and runs the handler at `vector`.
void lle_enter_interrupt(uint16_t vector, uint64_t deadline);
// The machine's TIMEUP flag, or a coprocessor IRQ line.
bool lle_irq_asserted(void);
// A title table of plain low-level emulation: the frame driver runs, renders and resets every
// frame, and no compiled title code exists (tests and tools that run any cartridge).
GameInfo lle_game_info(const char* title_id);
// Idle step for a given cycles-to-IRQ answer: 1,364 when 0, else min(n + 1, 1,364).
inline uint32_t lle_idle_step(uint32_t cycles_to_irq) {
  if (cycles_to_irq == 0) return kIdleStepMax;
  return cycles_to_irq + 1 < kIdleStepMax ? cycles_to_irq + 1 : kIdleStepMax;
}
