// The beam: advancing it in steps bounded by the line end, the HDMA point and the timer IRQ
// position; running to a target clock; distances to the next IRQ and to a line; owed APU cycles.
#include <cmath>

#include "machine/dma/dma.h"
#include "machine/joypad/joypad.h"
#include "machine/snes/internal.h"
#include "machine/snes/snes.h"

// Where on a matching line the timer IRQ fires, in master cycles; kNoTimerIrq when it never does.
// The line's dots run 0-339, so an HTIME of 340 or more is never reached.
constexpr uint32_t kNoTimerIrq = 0xFFFFFFFFu;
constexpr uint16_t kSnesDotsPerLine = 340;

static inline uint32_t timer_irq_position(const Snes* snes) {
  if (!snes->h_irq_enable) return 0;
  return snes->htime < kSnesDotsPerLine ? (uint32_t)snes->htime * 4 : kNoTimerIrq;
}

static inline uint32_t step_limit(const Snes* snes, uint32_t remaining) {
  uint32_t step = kSnesMasterCyclesPerLine - snes->h_counter;
  if (snes->v_counter < kSnesVblankLine && snes->h_counter < kSnesHdmaDot) step = kSnesHdmaDot - snes->h_counter;
  return step < remaining ? step : remaining;
}

static inline void auto_joypad_tick(Snes* snes, uint32_t step) {
  if (snes->auto_joypad_enable && snes->v_counter == kSnesVblankLine && snes->h_counter == 0) {
    snes->auto_joypad_busy = kSnesAutoJoypadCycles;
    joypad_auto_read(snes);
  }
  if (snes->auto_joypad_busy) snes->auto_joypad_busy = snes->auto_joypad_busy > step ? (uint16_t)(snes->auto_joypad_busy - step) : 0;
}

// With HDMA left to the render pass its reads still happen now, as far as the bus can tell.
static inline void note_hdma_bus(int byte) {
  if (byte >= 0) snes_runtime_hooks()->set_open_bus((uint8_t)byte);
}

// Line end shared by both advances; `full` adds HDMA set-up and the frame-end IRQ bookkeeping.
static inline void end_of_line(Snes* snes, bool full) {
  snes->h_counter = 0;
  snes->v_counter++;
  if (snes->v_counter == kSnesVblankLine) {
    snes->nmi_flag = 1;
    snes_device_hooks()->ppu_replay_snapshot();
  } else if (snes->v_counter >= kSnesLinesPerFrame) {
    snes->v_counter = 0;
    snes->nmi_flag = 0;
    if (full) {
      if (!snes->hdma_in_render_pass) hdma_init_frame(snes->dma);
      else note_hdma_bus(hdma_shadow_init_frame(snes->dma));
      if ((snes->h_irq_enable || snes->v_irq_enable) && !snes->irq.raised_this_frame) {
        snes->irq.frames_without_irq++;
        snes->irq.vtime_at_frame_end = snes->vtime;
      }
    }
    snes->irq.raised_this_frame = 0;
  }
}

uint32_t snes_advance_timing(Snes* snes, uint32_t master_cycles) {
  uint32_t consumed = 0;
  while (consumed < master_cycles) {
    uint32_t step = step_limit(snes, master_cycles - consumed);
    auto_joypad_tick(snes, step);
    uint32_t h = snes->h_counter;
    if (g_snes_settings.timer_irqs_enabled && (snes->h_irq_enable || snes->v_irq_enable)) {
      uint32_t position = timer_irq_position(snes);
      bool line_matches = snes->v_irq_enable ? snes->v_counter == snes->vtime : true;
      if (line_matches && position != kNoTimerIrq) {
        if (position >= h && position < h + step) {
          snes->timeup = 1;
          snes->irq.raised_this_frame = 1;
          snes->irq.raised++;
          snes->h_counter = (uint16_t)(position + 1);
          snes->in_vblank = snes->v_counter >= kSnesVblankLine;
          return consumed + (position - h) + 1;
        }
        if (position < h && !snes->irq.raised_this_frame) {
          uint32_t key = (uint32_t)snes->v_counter << 16 | position;
          if (key != snes->irq.last_missed_position) {
            snes->irq.missed++;
            snes->irq.last_missed_position = key;
            snes->irq.last_missed_line = snes->v_counter;
            snes->irq.last_missed_lateness = (uint16_t)(h - position);
          }
        }
      }
    }
    snes->h_counter = (uint16_t)(h + step);
    consumed += step;
    if (snes->v_counter < kSnesVblankLine && snes->h_counter == kSnesHdmaDot) {
      if (!snes->hdma_in_render_pass) hdma_run_line(snes->dma);
      else note_hdma_bus(hdma_shadow_run_line(snes->dma));
    }
    if (snes->h_counter >= kSnesMasterCyclesPerLine) end_of_line(snes, true);
  }
  snes->in_vblank = snes->v_counter >= kSnesVblankLine;
  return consumed;
}

void snes_busy_wait_advance(Snes* snes, uint32_t master_cycles) {
  uint32_t moved = 0;
  while (moved < master_cycles) {
    uint32_t step = step_limit(snes, master_cycles - moved);
    auto_joypad_tick(snes, step);
    snes->h_counter = (uint16_t)(snes->h_counter + step);
    moved += step;
    if (snes->h_counter >= kSnesMasterCyclesPerLine) end_of_line(snes, false);
  }
}

void snes_advance_clock(Snes* snes, uint32_t master_cycles) {
  snes->master_clock += snes_advance_timing(snes, master_cycles);
}

// How far the clock can move from here with nothing but the beam counters moving: short of the
// HDMA point and the line end, with no auto-joypad start and no timer IRQ position (hit or missed)
// on the way; 0 when a move of any length needs the full path.
static inline uint32_t quiet_room(const Snes* snes) {
  const uint32_t h = snes->h_counter;
  const uint32_t limit =
      snes->v_counter < kSnesVblankLine && h < kSnesHdmaDot ? kSnesHdmaDot : kSnesMasterCyclesPerLine;
  const bool joypad_starts = snes->auto_joypad_enable && snes->v_counter == kSnesVblankLine && h == 0;
  if (h >= limit || joypad_starts) return 0;
  uint32_t room = limit - h;
  if (g_snes_settings.timer_irqs_enabled && (snes->h_irq_enable || snes->v_irq_enable)) {
    const uint32_t position = timer_irq_position(snes);
    const bool line_matches = snes->v_irq_enable ? snes->v_counter == snes->vtime : true;
    if (line_matches && position != kNoTimerIrq) {
      if (position < h) {
        if (!snes->irq.raised_this_frame) return 0;
      } else if (position - h + 1 < room) {
        room = position - h + 1;
      }
    }
  }
  return room;
}

// The common case of a CPU instruction's worth of time: an advance inside the quiet room is the
// plain counter move that snes_advance_timing would make. False = take the full path.
static inline bool advance_quietly(Snes* snes, uint64_t distance) {
  if (distance >= quiet_room(snes)) return false;
  const uint32_t step = (uint32_t)distance;
  if (snes->auto_joypad_busy) snes->auto_joypad_busy = snes->auto_joypad_busy > step ? (uint16_t)(snes->auto_joypad_busy - step) : 0;
  snes->h_counter = (uint16_t)(snes->h_counter + step);
  snes->in_vblank = snes->v_counter >= kSnesVblankLine;
  snes->master_clock += step;
  return true;
}

uint64_t snes_quiet_until(const Snes* snes) { return snes->master_clock + quiet_room(snes); }

// Out of line so that the quiet path stays a leaf.
[[gnu::noinline]] static void run_to_clock_full(Snes* snes, uint64_t target) {
  while (snes->master_clock < target) {
    uint64_t difference = target - snes->master_clock;
    uint32_t slice = difference > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)difference;
    uint32_t consumed = snes_advance_timing(snes, slice);
    snes->master_clock += consumed;
    if (consumed < slice) break;  // a timer IRQ was raised: the CPU takes it before time goes on
  }
}

void snes_run_to_clock(Snes* snes, uint64_t target) {
  if (target < snes->master_clock) {
    snes->master_clock = target;
    return;
  }
  if (target == snes->master_clock || advance_quietly(snes, target - snes->master_clock)) return;
  run_to_clock_full(snes, target);
}

uint32_t snes_cycles_to_irq(Snes* snes) {
  if (snes->timeup || (!snes->h_irq_enable && !snes->v_irq_enable)) return 0;
  uint32_t position = timer_irq_position(snes);
  if (position == kNoTimerIrq) return 0;
  uint32_t h = snes->h_counter, v = snes->v_counter;
  if (!snes->v_irq_enable) return position > h ? position - h : position + kSnesMasterCyclesPerLine - h;
  if (snes->vtime >= kSnesLinesPerFrame) return 0;
  uint64_t lines;
  if (snes->vtime > v) lines = snes->vtime - v;
  else if (snes->vtime < v) lines = snes->vtime + kSnesLinesPerFrame - v;
  else lines = position > h ? 0 : kSnesLinesPerFrame;
  int64_t result = (int64_t)(lines * kSnesMasterCyclesPerLine) + position - h;
  if (result < 0) return 0;
  return result > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)result;
}

uint32_t snes_cycles_to_line(Snes* snes, uint32_t line) {
  if (line >= kSnesLinesPerFrame) return 0;
  uint32_t v = snes->v_counter, h = snes->h_counter;
  if (line == v && h == 0) return 0;
  uint32_t lines = line > v ? line - v : line + kSnesLinesPerFrame - v;
  return lines * kSnesMasterCyclesPerLine - h;
}

void snes_run_owed_apu_cycles(Snes* snes) {
  if (!(snes->apu_cycles_owed > 0)) snes->apu_cycles_owed = 0;  // also NaN
  snes_device_hooks()->apu_run_owed_cycles(snes->apu, &snes->apu_cycles_owed);
  if (!(snes->apu_cycles_owed > 0)) snes->apu_cycles_owed = 0;
}

void snes_set_inline_hdma(Snes* snes, uint8_t on) { snes->hdma_in_render_pass = on ? 0 : 1; }
