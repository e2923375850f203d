// The register-write ring and the frame replay. Process-wide: only the armed PPU takes part.
#include "machine/ppu/replay.h"

#include <cstring>

#include "machine/ppu/ppu_internal.h"

uint8_t g_ppu_write_source = kPpuWriteSourceCpu;

namespace {

// Keys in the buffers are half-line keys: twice the line key, plus 1 for a write made at or after
// the line's HDMA point, so the render pass can hand writes made before that point to the line's
// own HDMA step.
struct ReplayEntry {
  uint16_t key;
  uint16_t reg;
  uint8_t value;
};

// A CGRAM word written by a general DMA during the active lines, with the word it replaced.
struct CgramEntry {
  uint16_t key;
  uint8_t index;
  uint16_t old_word;
  uint16_t new_word;
};

struct ReplayLatches {
  uint8_t scroll_latch;
  uint8_t hscroll_latch;
  uint8_t mode7_latch;
};

struct PpuReplayBuffer {
  PpuRegisters regs;
  ReplayLatches latches;
  uint8_t hdmaen;
  int32_t count;
  int32_t overflow;
  ReplayEntry entries[kPpuReplayCapacity];
  int32_t cgram_count;
  CgramEntry cgram[kPpuReplayCapacity];
};

struct ReplayState {
  Ppu* ppu;  // the armed (machine's) PPU
  bool armed;
  int current;
  bool snapshot_taken;
  bool replaying;
  PpuReplayBuffer* source;
  int32_t next;
  bool hdmaen_pending;
  uint8_t hdmaen_value;
  uint8_t hdmaen_dropped;  // channels switched off by an earlier value of the pending hand-off
  uint8_t oam_saved[4];
  // What the guest left before the pass began; restored at its end so that writes the replay
  // cannot apply (made during line 224, or dropped by a full buffer) are not lost.
  PpuRegisters live_regs;
  ReplayLatches live_latches;
  // CGRAM replay of the pass (only when the source buffer holds CGRAM entries): the next entry,
  // the CGRAM the guest left, and the words HDMA wrote during the pass (those stay at the end).
  int32_t cgram_next;
  bool cgram_replaying;
  uint16_t live_cgram[256];
  uint64_t hdma_cgram_mask[4];
};

PpuReplayBuffer g_buffers[2];
ReplayState g_replay;

PpuWriteRecord g_ring[kPpuRegLogCapacity];
uint32_t g_ring_count;
int32_t g_line_frame = -1;
int32_t g_line_value = 225;

ReplayLatches latches_of(const Ppu* ppu) { return ReplayLatches{ppu->scroll_latch, ppu->hscroll_latch, ppu->mode7_latch}; }

void set_latches(Ppu* ppu, const ReplayLatches& l) {
  ppu->scroll_latch = l.scroll_latch;
  ppu->hscroll_latch = l.hscroll_latch;
  ppu->mode7_latch = l.mode7_latch;
}

void take_snapshot(PpuReplayBuffer* buffer, const Ppu* ppu) {
  buffer->regs = ppu->regs;
  buffer->latches = latches_of(ppu);
  buffer->hdmaen = ppu_hdmaen_latch();
  buffer->count = 0;
  buffer->overflow = 0;
  buffer->cgram_count = 0;
}

// Data ports and memory-address registers are live state, never replayed.
bool replayable_register(uint8_t reg) {
  switch (reg) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x21: case 0x22: return false;
    default: return reg <= 0x33;
  }
}

void apply_entry(Ppu* ppu, const ReplayEntry& entry) {
  uint8_t previous = g_ppu_write_source;
  g_ppu_write_source = kPpuWriteSourceReplay;
  ppu_write(ppu, (uint8_t)(entry.reg - 0x2100), entry.value);
  g_ppu_write_source = previous;
}

uint16_t half_line_key(uint16_t line, uint16_t h) {
  return (uint16_t)(ppu_replay_line_key(line) * 2 + (h >= kPpuHdmaPoint ? 1 : 0));
}

void buffer_append(uint16_t reg, uint16_t beam_line, uint16_t h, uint8_t value) {
  PpuReplayBuffer* buffer = &g_buffers[g_replay.current];
  if (buffer->count >= kPpuReplayCapacity) {
    buffer->overflow++;
    return;
  }
  buffer->entries[buffer->count++] = ReplayEntry{half_line_key(beam_line, h), reg, value};
}

// Applies the logged writes whose half-line key is at most `key`.
void replay_to_key(Ppu* ppu, uint16_t key) {
  const PpuReplayBuffer* source = g_replay.source;
  while (g_replay.next < source->count && source->entries[g_replay.next].key <= key) {
    const ReplayEntry& entry = source->entries[g_replay.next++];
    if (entry.reg == kPpuRegHdmaen) {
      // A channel switched off and on again within one hand-off must still restart its table.
      g_replay.hdmaen_dropped = g_replay.hdmaen_pending ? (uint8_t)(g_replay.hdmaen_dropped | ~g_replay.hdmaen_value) : 0;
      g_replay.hdmaen_pending = true;
      g_replay.hdmaen_value = entry.value;
    } else {
      apply_entry(ppu, entry);
    }
  }
  while (g_replay.cgram_replaying && g_replay.cgram_next < source->cgram_count &&
         source->cgram[g_replay.cgram_next].key <= key) {
    const CgramEntry& entry = source->cgram[g_replay.cgram_next++];
    ppu->cgram[entry.index] = entry.new_word;
  }
}


}  // namespace

void ppu_reg_log_note_line(int line) {
  g_line_frame = ppu_frame_counter();
  g_line_value = line + 1;
}

void ppu_reg_log_append(uint16_t reg, uint8_t value) {
  int32_t frame = ppu_frame_counter();
  PpuWriteRecord& record = g_ring[g_ring_count % kPpuRegLogCapacity];
  record.frame = (uint32_t)frame;
  record.line = (int16_t)(frame == g_line_frame ? g_line_value : 0);
  record.reg = reg;
  record.value = value;
  record.source = g_ppu_write_source;
  g_ring_count++;
}

uint32_t ppu_reg_log_write_count(void) { return g_ring_count; }

int32_t ppu_reg_log_query(uint32_t frame, PpuWriteRecord* out, int32_t max, int32_t* wrapped) {
  uint32_t n = g_ring_count < (uint32_t)kPpuRegLogCapacity ? g_ring_count : (uint32_t)kPpuRegLogCapacity;
  uint32_t first = g_ring_count - n;
  if (wrapped != nullptr) {
    *wrapped = 0;
    if (n == (uint32_t)kPpuRegLogCapacity) {
      const PpuWriteRecord& oldest = g_ring[first % kPpuRegLogCapacity];
      bool at_or_after = (int32_t)(oldest.frame - frame) >= 0;
      if (at_or_after || (oldest.frame == frame - 1 && oldest.line >= 225)) *wrapped = 1;
    }
  }
  int32_t copied = 0;
  for (uint32_t k = 0; k < n && copied < max && out != nullptr; ++k) {
    const PpuWriteRecord& record = g_ring[(first + k) % kPpuRegLogCapacity];
    if (record.frame == frame - 1 && record.line >= 225) {
      out[copied] = record;
      out[copied].frame = frame;
      out[copied].line = -1;
      copied++;
    } else if (record.frame == frame && record.line < 225) {
      out[copied++] = record;
    }
  }
  return copied;
}

void ppu_log_register_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (reg > 0x33) return;
  if (!ppu_reg_log_takes(reg)) return;
  ppu_reg_log_append((uint16_t)(0x2100 + reg), value);
  if (ppu != g_replay.ppu || !g_replay.armed || g_replay.replaying) return;
  if (g_ppu_write_source == kPpuWriteSourceReplay || !replayable_register(reg)) return;
  uint16_t h, v;
  ppu_beam(&h, &v);
  buffer_append((uint16_t)(0x2100 + reg), v, h, value);
}

void ppu_replay_note_cgram_write(Ppu* ppu, uint8_t index, uint16_t word) {
  if (ppu != g_replay.ppu || !g_replay.armed) return;
  if (g_replay.replaying) {
    if (g_ppu_write_source == kPpuWriteSourceHdma) g_replay.hdma_cgram_mask[index >> 6] |= 1ull << (index & 63);
    return;
  }
  if (g_ppu_write_source != kPpuWriteSourceDma) return;
  uint16_t h, v;
  ppu_beam(&h, &v);
  if (v >= 225) return;  // vblank writes are in place before the first line anyway
  PpuReplayBuffer* buffer = &g_buffers[g_replay.current];
  if (buffer->cgram_count >= kPpuReplayCapacity) {
    buffer->overflow++;
    return;
  }
  buffer->cgram[buffer->cgram_count++] = CgramEntry{half_line_key(v, h), index, ppu->cgram[index], word};
}

void ppu_replay_arm(Ppu* ppu) {
  g_replay.replaying = false;
  if (g_replay.armed) return;
  g_replay.ppu = ppu;
  g_replay.armed = true;
  g_replay.current = 0;
  g_replay.snapshot_taken = false;
  take_snapshot(&g_buffers[0], ppu);
}

void ppu_replay_snapshot(void) {
  if (!g_replay.armed || g_replay.ppu == nullptr) return;
  g_replay.replaying = false;
  g_replay.current ^= 1;
  g_replay.snapshot_taken = true;
  take_snapshot(&g_buffers[g_replay.current], g_replay.ppu);
}

void ppu_replay_log(uint16_t reg, uint16_t beam_line, uint8_t value) {
  if (!g_replay.armed || g_replay.replaying || g_ppu_write_source == kPpuWriteSourceReplay) return;
  bool loggable = reg == kPpuRegHdmaen || (reg >= 0x2100 && reg <= 0x2133 && replayable_register((uint8_t)(reg - 0x2100)));
  if (!loggable) return;
  uint16_t h, v;
  ppu_beam(&h, &v);
  buffer_append(reg, beam_line, v == beam_line ? h : kPpuHdmaPoint, value);
}

void ppu_replay_begin(Ppu* ppu) {
  if (!g_replay.armed || ppu != g_replay.ppu) return;
  g_replay.source = g_replay.snapshot_taken ? &g_buffers[g_replay.current ^ 1] : &g_buffers[g_replay.current];
  g_replay.oam_saved[0] = ppu->oam_address;
  g_replay.oam_saved[1] = ppu->oam_high_table;
  g_replay.oam_saved[2] = ppu->oam_toggle;
  g_replay.oam_saved[3] = ppu->oam_low_latch;
  g_replay.live_regs = ppu->regs;
  g_replay.live_latches = latches_of(ppu);
  ppu->regs = g_replay.source->regs;
  set_latches(ppu, g_replay.source->latches);
  g_replay.replaying = true;
  g_replay.next = 0;
  g_replay.hdmaen_pending = false;
  g_replay.hdmaen_dropped = 0;
  // CGRAM words a general DMA wrote mid-frame: back to the words before them, then each one again
  // at its line.
  const PpuReplayBuffer* source = g_replay.source;
  g_replay.cgram_next = 0;
  g_replay.cgram_replaying = source->cgram_count > 0;
  if (g_replay.cgram_replaying) {
    std::memcpy(g_replay.live_cgram, ppu->cgram, sizeof g_replay.live_cgram);
    std::memset(g_replay.hdma_cgram_mask, 0, sizeof g_replay.hdma_cgram_mask);
    for (int32_t k = source->cgram_count - 1; k >= 0; --k) ppu->cgram[source->cgram[k].index] = source->cgram[k].old_word;
  }
}

int32_t ppu_replay_frame_start_hdmaen(uint8_t* out) {
  if (!g_replay.armed || !g_replay.replaying || g_replay.source == nullptr) return 0;
  if (out != nullptr) *out = g_replay.source->hdmaen;
  return 1;
}

void ppu_replay_to_line(Ppu* ppu, int line) {
  if (!g_replay.armed || !g_replay.replaying || g_replay.source == nullptr || line < 0 || ppu != g_replay.ppu) return;
  replay_to_key(ppu, (uint16_t)(ppu_replay_line_key(line) * 2 + 1));
}

void ppu_replay_to_hdma_point(Ppu* ppu, int line) {
  if (!g_replay.armed || !g_replay.replaying || g_replay.source == nullptr || line < 0 || ppu != g_replay.ppu) return;
  replay_to_key(ppu, (uint16_t)(ppu_replay_line_key(line) * 2));
}

int32_t ppu_replay_take_hdmaen(uint8_t* out) {
  if (!g_replay.hdmaen_pending) return 0;
  g_replay.hdmaen_pending = false;
  if (out != nullptr) *out = g_replay.hdmaen_value;
  return 1;
}

uint8_t ppu_replay_hdmaen_dropped(void) { return g_replay.hdmaen_dropped; }

void ppu_replay_end(Ppu* ppu) {
  if (!g_replay.armed || !g_replay.replaying || ppu != g_replay.ppu) return;
  g_replay.replaying = false;
  if (g_replay.cgram_replaying) {
    // The guest's CGRAM, except the words the pass's HDMA wrote after it.
    for (int i = 0; i < 256; ++i)
      if (!(g_replay.hdma_cgram_mask[i >> 6] >> (i & 63) & 1)) ppu->cgram[i] = g_replay.live_cgram[i];
    g_replay.cgram_replaying = false;
  }
  ppu->regs = g_replay.live_regs;
  set_latches(ppu, g_replay.live_latches);
  ppu->oam_address = g_replay.oam_saved[0];
  ppu->oam_high_table = g_replay.oam_saved[1];
  ppu->oam_toggle = g_replay.oam_saved[2];
  ppu->oam_low_latch = g_replay.oam_saved[3];
}

void ppu_replay_disarm(void) {
  g_replay.armed = false;
  g_replay.snapshot_taken = false;
  g_replay.replaying = false;
  g_replay.hdmaen_pending = false;
  g_replay.source = nullptr;
  g_replay.ppu = nullptr;
}

int32_t ppu_replay_overflow_count(void) { return g_buffers[g_replay.current].overflow; }

void ppu_render_frame(Ppu* ppu, const PpuRenderPassHooks* hooks) {
  PpuRenderPassHooks none{};
  const PpuRenderPassHooks& h = hooks != nullptr ? *hooks : none;
  auto hand_off = [&](uint8_t value) {
    if (h.hdma_write_enable != nullptr) h.hdma_write_enable(h.ctx, value);
  };
  uint8_t value;
  auto take_hdmaen = [&] {
    const uint8_t dropped = ppu_replay_hdmaen_dropped();
    if (!ppu_replay_take_hdmaen(&value)) return;
    if (value & dropped) hand_off((uint8_t)(value & ~dropped));  // switched off in between: restart
    hand_off(value);
  };
  // HDMAEN is latched at each line's HDMA point: writes made before it hand their value to that
  // line's HDMA step.
  auto hdma_line = [&](int line) {
    ppu_replay_to_hdma_point(ppu, line);
    take_hdmaen();
    if (h.hdma_run_line != nullptr) h.hdma_run_line(h.ctx);
  };
  ppu_replay_begin(ppu);
  if (ppu_replay_frame_start_hdmaen(&value)) hand_off(value);
  ppu_replay_to_line(ppu, 261);  // the whole vblank (keys 0-36)
  take_hdmaen();
  if (h.hdma_init_frame != nullptr) h.hdma_init_frame(h.ctx);
  hdma_line(0);  // line 0's HDMA, seen from line 1 on
  for (int line = 1; line <= 224; ++line) {
    ppu_replay_to_line(ppu, line - 1);
    take_hdmaen();
    if (line == 1) ppu_run_line(ppu, 0);
    ppu_run_line(ppu, line);
    hdma_line(line);
  }
  ppu_replay_end(ppu);
}
