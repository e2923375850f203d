// Lifecycle, output geometry, the machine hooks and the per-line entry.
#include "machine/ppu/ppu.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "machine/ppu/ppu_internal.h"
#include "machine/ppu/replay.h"

// The default 0xFF keeps every layer; it is replaced at most once, from the environment.
uint8_t g_layer_mask = 0xFF;

namespace {

PpuMachineHooks g_hooks{};
bool g_layer_mask_read = false;

void read_layer_mask_once() {
  if (g_layer_mask_read) return;
  g_layer_mask_read = true;
  const char* text = std::getenv("KORVANE_LAYER_MASK");
  if (text == nullptr || text[0] == 0) return;
  // Base 0 accepts decimal, 0x hex or octal, and only the low byte is kept. Text with no leading
  // number parses as 0, which hides every layer.
  g_layer_mask = (uint8_t)(std::strtoul(text, nullptr, 0) & 0xFF);
}

void rebuild_mosaic_table(Ppu* ppu, int size) {
  ppu->mosaic_size_cached = (uint8_t)size;
  // Each x maps to the start of its block. With size 3, x 7 maps to 6.
  for (int i = 0; i < 256; ++i) ppu->mosaic_table[i] = (uint8_t)(i - i % size);
}

void rebuild_brightness_tables(Ppu* ppu, int brightness) {
  ppu->brightness_cached = (uint8_t)brightness;
  uint8_t level[32];
  // A 5-bit level widens to 8 bits and is then scaled by brightness / 15. Level 31 at brightness 8
  // gives 255 * 8 / 15 = 136.
  for (int i = 0; i < 32; ++i) level[i] = (uint8_t)((brightness * ((i << 3) | (i >> 2))) / 15);
  // Indices 32-62 take sums of two colours and saturate at level 31.
  for (int i = 0; i < 63; ++i) ppu->brightness_table[i] = level[i < 32 ? i : 31];
  // The half table maps a sum from 0 to 63 to the level of half that sum.
  for (int j = 0; j < 64; ++j) ppu->half_brightness_table[j] = level[j >> 1];
}

void start_of_frame(Ppu* ppu) {
  int size = (ppu->regs.mosaic >> 4) + 1;
  if (size != ppu->mosaic_size_cached) rebuild_mosaic_table(ppu, size);
  ppu->mosaic_start = 1;
  ppu->time_over = 0;
  ppu->range_over = 0;
  // The field alternates between 0 and 1 each frame.
  ppu->interlace_field = (uint8_t)(1 - ppu->interlace_field);
}

// The line renderer covers modes 0-6: modes 2-6 without mosaic, and Mode 4 without direct colour
// (its 8 bpp BG1). Mode 7 has a line path of its own.
bool line_renderer_draws(const Ppu* ppu) {
  const PpuRegisters& r = ppu->regs;
  const int mode = r.bgmode & 7;
  if (mode == 7) return false;
  if (mode == 4 && (r.cgwsel & 1)) return false;
  if (mode < 2 || r.mosaic < 0x10) return true;
  // With mosaic size 2 or more in modes 2-6, the line renderer draws only if no layer shown on the
  // main or sub screen has its BG1 or BG2 mosaic bit set. For example, MOSAIC 0x31 with TM 0x01
  // falls back.
  return (r.mosaic & (r.tm | r.ts) & 3) == 0;
}

}  // namespace

void ppu_set_machine_hooks(const PpuMachineHooks* hooks) {
  if (hooks != nullptr) {
    g_hooks = *hooks;
  } else {
    g_hooks = PpuMachineHooks{};
  }
}

const PpuMachineHooks* ppu_machine_hooks(void) { return &g_hooks; }

// The zeros make 0, 0 the default, and they remain in any slot the hook leaves unwritten.
void ppu_beam(uint16_t* h_master_cycles, uint16_t* v_line) {
  *h_master_cycles = 0;
  *v_line = 0;
  if (g_hooks.beam_position != nullptr) g_hooks.beam_position(g_hooks.ctx, h_master_cycles, v_line);
}

int32_t ppu_frame_counter(void) {
  return g_hooks.frame_counter != nullptr ? g_hooks.frame_counter(g_hooks.ctx) : 0;
}

uint8_t ppu_hdmaen_latch(void) {
  return g_hooks.hdmaen_latch != nullptr ? g_hooks.hdmaen_latch(g_hooks.ctx) : 0;
}

void ppu_note_world_store(uint16_t word_address, uint16_t word) {
  if (g_hooks.world_store_tile != nullptr) g_hooks.world_store_tile(g_hooks.ctx, word_address, word);
}

void ppu_note_vram_store(uint16_t word_address, uint16_t word) {
  // The VRAM watch receives only the address, while the world cache also receives the word.
  if (g_hooks.note_vram_write != nullptr) g_hooks.note_vram_write(g_hooks.ctx, word_address);
  ppu_note_world_store(word_address, word);
}

Ppu* ppu_create(void) {
  Ppu* ppu = new (std::nothrow) Ppu{};
  if (ppu == nullptr) return nullptr;
  ppu_reset(ppu);
  return ppu;
}

void ppu_destroy(Ppu* ppu) { delete ppu; }

void ppu_reset(Ppu* ppu) {
  uint32_t* pixels = ppu->pixels;
  int32_t pitch = ppu->pitch;
  uint32_t flags = ppu->renderer_flags;
  // Output, pitch and flags survive the clear. The cache valid flags drop to 0, so those caches
  // rebuild. Brightness 0 matches the all-zero brightness tables.
  std::memset(static_cast<void*>(ppu), 0, sizeof(Ppu));
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->renderer_flags = flags;
  ppu->vram_increment = 1;
  ppu->last_tracked_line = -1;
  // A mosaic table that already matches size 1 keeps lines drawn before the first frame start sane.
  rebuild_mosaic_table(ppu, 1);
}

void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch, uint32_t renderer_flags) {
  ppu->pixels = pixels;
  ppu->pitch = pitch;
  ppu->renderer_flags = renderer_flags;
  read_layer_mask_once();
}

void ppu_set_widescreen_margin(Ppu* ppu, uint16_t margin) {
  if (margin > kPpuMaxMargin) margin = kPpuMaxMargin;
  ppu->margin = margin;
  ppu->left_extent = margin;
  ppu->right_extent = margin;
}

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Extents are clamped to the current margin, so the margin must be set first.
void ppu_set_widescreen_extents(Ppu* ppu, int32_t left, int32_t right, int32_t bottom) {
  ppu->left_extent = (uint16_t)clamp_int(left, 0, ppu->margin);
  ppu->right_extent = (uint16_t)clamp_int(right, 0, ppu->margin);
  ppu->bottom_extent = (uint8_t)clamp_int(bottom, 0, 16);
}

void ppu_latch_overscan(Ppu* ppu) { ppu->overscan_latch = (uint8_t)((ppu->regs.setini >> 2) & 1); }

void ppu_vblank_oam_reload(Ppu* ppu) {
  // The OAM address reloads only when forced blank is off.
  if ((ppu->regs.inidisp & 0x80) == 0) ppu_reload_oam_address(ppu);
  ppu->interlace_latch = (uint8_t)(ppu->regs.setini & 1);
}

void ppu_visible_fill_range(const Ppu* ppu, int* begin, int* end) {
  *begin = (kPpuLineBufferOrigin - ppu->margin) & ~3;
  // With margin 0 the range is 272 to 528, and with margin 10 it is 260 to 540.
  int e = (ppu->margin + 531) & ~3;
  *end = e < kPpuLineBufferSize ? e : kPpuLineBufferSize;
}

void ppu_run_line(Ppu* ppu, int line) {
  ppu_reg_log_note_line(line);
  // Tracking runs on every line so that it can see the line number fall at a new frame.
  ppu_track_objs(ppu, line);
  if (line == 0) {
    start_of_frame(ppu);
    return;
  }
  if (line < 1 || line > 224) return;

  int brightness = ppu->regs.inidisp & 15;
  if (brightness != ppu->brightness_cached) rebuild_brightness_tables(ppu, brightness);

  int begin, end;
  ppu_visible_fill_range(ppu, &begin, &end);
  // The OBJ line starts as backdrop codes before sprites are evaluated into it.
  ppu_fill_codes(ppu->obj_line, begin, end, kPpuBackdropCode);

  bool forced_blank = (ppu->regs.inidisp & 0x80) != 0;
  // The output line takes the sprites evaluated for Y one less. In forced blank nothing is
  // evaluated, so the range and time flags stay unset.
  ppu->line_has_sprites = (uint8_t)(!forced_blank && ppu_evaluate_obj_line(ppu, line - 1));

  // Without an output buffer, the per-line state above still updates, but nothing is drawn.
  if (ppu->pixels == nullptr) return;
  const bool line_rate = (ppu->renderer_flags & kPpuFlagLineRenderer) != 0;
  if (line_rate && line_renderer_draws(ppu)) {
    ppu_new_render_line(ppu, line);
  } else if (line_rate && (ppu->regs.bgmode & 7) == 7) {
    ppu_mode7_render_line(ppu, line);
  } else {
    ppu_old_render_line(ppu, line);
  }
}
