// The per-pixel renderer: every pixel walks the BG mode's layer list from front to back and takes
// the first opaque layer. Slow but complete: every BG mode including hi-res 5/6 and Mode 7 with
// EXTBG, offset-per-tile, direct colour, windows, colour math and brightness.
#include <cstring>
#include <utility>

#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_internal.h"

namespace {

enum : int { kLayerObj = 4, kLayerBackdrop = 5, kLayerObjNoMath = 6 };

// One entry of a layer order list: the layer and the priority it is taken at (the OBJ priority,
// the BG tile priority bit, or under EXTBG the BG2 pixel's bit 7; Mode 7 BG1 ignores it).
struct LayerEntry {
  uint8_t layer;
  uint8_t priority;
};

struct LayerList {
  uint8_t count;
  LayerEntry entries[12];
};

// Index d: BG modes 0-7, 8 Mode 1 with BG3 priority, 9 Mode 7 with EXTBG.
constexpr LayerList kLayerLists[10] = {
    {12, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}}},
    {10, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
    {6, {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {5, {{4, 3}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}},
    {10, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}},
    {7, {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}},
};

// Bits per pixel by BG mode and layer (0: no such layer).
constexpr uint8_t kBitsPerPixel[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                         {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};

inline int list_index(const Ppu* ppu) {
  const int mode = ppu->regs.bgmode & 7;
  if (mode == 1 && (ppu->regs.bgmode & 8)) return 8;
  if (mode == 7 && (ppu->regs.setini & 0x40)) return 9;
  return mode;
}

inline bool layer_mosaic(const Ppu* ppu, int n) { return ppu->regs.mosaic >= 0x10 && ((ppu->regs.mosaic >> n) & 1); }

// Mosaic row of line L: the mosaic start is 1 after the frame start and 0 after a MOSAIC write.
inline int mosaic_line(const Ppu* ppu, int line) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  return line - (line - ppu->mosaic_start) % size;
}

inline int sign_extend13(int v) { return (int)((uint32_t)v << 19) >> 19; }

// A Mode 7 offset reduced to the signed 10-bit range the matrix sees.
inline int reduce10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

void setup_mode7(Ppu* ppu, int line) {
  const PpuRegisters& r = ppu->regs;
  const int cx = sign_extend13(r.m7x), cy = sign_extend13(r.m7y);
  const int dh = reduce10(sign_extend13(r.m7_hscroll) - cx);
  const int dv = reduce10(sign_extend13(r.m7_vscroll) - cy);
  int m = line;
  if ((r.mosaic & 1) && r.mosaic >= 0x10) m = mosaic_line(ppu, line);
  const int y = (r.m7sel & 2) ? 255 - m : m;
  ppu->mode7_start_x = ((r.m7a * dh) & ~63) + ((r.m7b * y) & ~63) + ((r.m7b * dv) & ~63) + cx * 256;
  ppu->mode7_start_y = ((r.m7c * dh) & ~63) + ((r.m7d * y) & ~63) + ((r.m7d * dv) & ~63) + cy * 256;
}

// Mode 7 pixel value at screen x (0: transparent or outside the plane with M7SEL bit 7).
inline int mode7_pixel(const Ppu* ppu, int x) {
  const PpuRegisters& r = ppu->regs;
  const int xs = (r.m7sel & 1) ? 255 - x : x;
  const int u = r.m7a * xs + ppu->mode7_start_x;
  const int v = r.m7c * xs + ppu->mode7_start_y;
  const int in_plane_x = (u >> 8) & 7, in_plane_y = (v >> 8) & 7;
  if ((r.m7sel & 0x80) == 0 || (((unsigned)u | (unsigned)v) & ~0x3FFFFu) == 0) {
    const int tile = ppu->vram[(((v >> 8) & 0x3FF) >> 3) << 7 | (((u >> 8) & 0x3FF) >> 3)] & 0xFF;
    return ppu->vram[(tile * 64 + in_plane_y * 8 + in_plane_x) & 0x7FFF] >> 8;
  }
  if (r.m7sel & 0x40) return ppu->vram[in_plane_y * 8 + in_plane_x] >> 8;
  return 0;
}

// The BGnSC-relative tilemap word address of (X, Y) in a map of 8 or 16 pixel tiles.
inline int map_entry_address(int sc, int tile_width_shift, int tile_height_shift, int X, int Y) {
  int address = ((sc & 0xFC) << 8) | (((Y >> tile_height_shift) << 5) & 0x3FF) | ((X >> tile_width_shift) & 31);
  if ((sc & 1) && (X & (256 << (tile_width_shift - 3)))) address += 0x400;
  if ((sc & 2) && (Y & (256 << (tile_height_shift - 3)))) address += (sc & 1) ? 0x800 : 0x400;
  return address & 0x7FFF;
}

// The colour of a front-most pixel (5 bits per channel) and the layer it reports: direct colour for
// 8 bpp BG layers when CGWSEL bit 0 is set, CGRAM otherwise; OBJ palettes 0-3 report layer 6.
inline int pixel_colour(const Ppu* ppu, int layer, int value, int* red, int* green, int* blue) {
  const PpuRegisters& r = ppu->regs;
  const int mode = r.bgmode & 7;
  if ((r.cgwsel & 1) && layer < kLayerObj && kBitsPerPixel[mode][layer] == 8) {
    // Direct colour: the pixel value and its palette are the colour itself.
    *red = ((value & 7) << 2) | ((value >> 7) & 2);
    *green = (((value >> 7) & 4) | (value & 0x38)) >> 1;
    *blue = (((value >> 5) & 0x20) | (value & 0xC0)) >> 3;
  } else {
    const uint16_t colour = ppu->cgram[value & 0xFF];
    *red = colour & 31;
    *green = (colour >> 5) & 31;
    *blue = (colour >> 10) & 31;
  }
  if (layer == kLayerObj && value < 192) return kLayerObjNoMath;
  return layer;
}

// The output pixel of a main-screen colour: the colour window w clips it and allows colour math
// with the sub screen (sub_pixel: the sub screen's layer and colour, asked only when needed) or
// the fixed colour, then brightness.
template <typename SubPixel>
inline uint32_t shade_pixel(const Ppu* ppu, int layer, int red, int green, int blue, bool w, SubPixel&& sub_pixel) {
  const PpuRegisters& r = ppu->regs;
  const int clip = r.cgwsel >> 6;
  if (!(clip == 0 || (clip == 1 && w) || (clip == 2 && !w))) red = green = blue = 0;
  const int prevent = (r.cgwsel >> 4) & 3;
  const bool math = layer < kLayerObjNoMath && ((r.cgadsub >> layer) & 1) &&
                    (prevent == 0 || (prevent == 1 && w) || (prevent == 2 && !w));
  if (math) {
    const bool use_sub = (r.cgwsel & 2) != 0;
    int sub_layer = kLayerBackdrop, sr = 0, sg = 0, sb = 0;
    if (use_sub) sub_layer = sub_pixel(&sr, &sg, &sb);
    if (!use_sub || sub_layer == kLayerBackdrop) {
      sr = r.fixed_colour & 31;
      sg = (r.fixed_colour >> 5) & 31;
      sb = (r.fixed_colour >> 10) & 31;
    }
    if (r.cgadsub & 0x80) {
      red -= sr;
      green -= sg;
      blue -= sb;
    } else {
      red += sr;
      green += sg;
      blue += sb;
    }
    if ((r.cgadsub & 0x40) && !(use_sub && sub_layer == kLayerBackdrop)) {
      red >>= 1;
      green >>= 1;
      blue >>= 1;
    }
    red = red < 0 ? 0 : (red > 31 ? 31 : red);
    green = green < 0 ? 0 : (green > 31 ? 31 : green);
    blue = blue < 0 ? 0 : (blue > 31 ? 31 : blue);
  }
  const uint8_t* bright = ppu->brightness_table;
  return (uint32_t)bright[red] << 16 | (uint32_t)bright[green] << 8 | bright[blue];
}

}  // namespace

int ppu_get_bg_pixel(const Ppu* ppu, int X, int Y, int n, int priority) {
  const PpuRegisters& r = ppu->regs;
  const int mode = r.bgmode & 7;
  const bool big = (r.bgmode >> (4 + n)) & 1;
  const int tw = (big || mode == 5 || mode == 6) ? 4 : 3;
  const int th = big ? 4 : 3;
  const int sc = r.bgsc[n];
  const int o = ((sc & 1) ? 64 : 32) << tw;
  X = ((X % o) + o) % o;
  const uint16_t entry = ppu->vram[map_entry_address(sc, tw, th, X, Y)];
  if (((entry >> 13) & 1) != priority) return 0;
  const int bpp = kBitsPerPixel[mode][n];
  const bool hflip = (entry & 0x4000) != 0, vflip = (entry & 0x8000) != 0;
  const int row = vflip ? 7 - (Y & 7) : (Y & 7);
  int tile = entry & 0x3FF;
  if (tw == 4 && (hflip ^ ((X >> 3) & 1))) tile += 1;
  if (th == 4 && (vflip ^ ((Y >> 3) & 1))) tile += 16;
  tile &= 0x3FF;
  const int char_base = (r.character_bases >> (4 * n)) & 15;
  const int address = (tile * bpp * 4 + char_base * 4096 + row) & 0x7FFF;
  const int bit = hflip ? (X & 7) : 7 - (X & 7);
  int colour = 0;
  for (int plane = 0; plane < bpp; plane += 2) {
    const uint16_t w = ppu->vram[(address + plane * 4) & 0x7FFF];
    colour |= (((w >> bit) & 1) | (((w >> (bit + 8)) & 1) << 1)) << plane;
  }
  if (colour == 0) return 0;
  const int palette = (entry >> 10) & 7;
  switch (bpp) {
    case 2: return colour + ((mode == 0 ? n : 0) * 8 + palette) * 4;
    case 4: return colour + palette * 16;
    default: return colour + palette * 256;
  }
}

bool ppu_in_window(const Ppu* ppu, int layer, int x) {
  const int sel = (int)((ppu->regs.window_selects >> (4 * layer)) & 15);
  const bool w1 = (sel & 2) != 0, w2 = (sel & 8) != 0;
  if ((!w1 && !w2) || x < 0 || x > 255) return false;
  const uint8_t* wh = ppu->regs.window_edges;
  const bool in1 = ((wh[0] <= x && x <= wh[1]) ^ (sel & 1)) != 0;
  const bool in2 = ((wh[2] <= x && x <= wh[3]) ^ ((sel >> 2) & 1)) != 0;
  if (!w2) return in1;
  if (!w1) return in2;
  switch ((ppu->regs.window_logic >> (2 * layer)) & 3) {
    case 0: return in1 || in2;
    case 1: return in1 && in2;
    case 2: return in1 != in2;
    default: return in1 == in2;
  }
}

uint16_t ppu_opt_entry(const Ppu* ppu, int column, int row) {
  const PpuRegisters& r = ppu->regs;
  const int x = r.hscroll[2] + 8 * column;
  const int y = r.vscroll[2] + 8 * row;
  const int shift = (r.bgmode & 0x40) ? 4 : 3;
  return ppu->vram[map_entry_address(r.bgsc[2], shift, shift, x, y)];
}

// The value of BG layer n at screen x of line L for one list entry (0: none). Mode 7 and EXTBG
// included.
static int bg_value(const Ppu* ppu, int x, int line, int screen, int n, int priority) {
  const PpuRegisters& r = ppu->regs;
  const int mode = r.bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  int y = line;
  const bool mosaic = layer_mosaic(ppu, n);
  const int size = (r.mosaic >> 4) + 1;
  if (mosaic) {
    // Hi-res lines count mosaic blocks in hi-res columns (below).
    if (!hires) x -= x % size;
    y = mosaic_line(ppu, line);
  }
  if (mode == 7) {
    const int value = mode7_pixel(ppu, x);
    if (n == 0) return value;
    // EXTBG: BG2 is bit 7 as its priority and the low seven bits as its colour.
    if ((value >> 7) != priority) return 0;
    return value & 0x7F;
  }
  const int hofs = r.hscroll[n];
  int X = x + hofs;
  if (hires) {
    // The main screen shows the odd hi-res columns, the sub screen the even ones. A mosaic block
    // is `size` hi-res columns wide and takes the colour of its first column, so both screens
    // may show the same column.
    const bool own_mosaic = ((r.mosaic >> n) & 1) != 0;
    if (mosaic) {
      int column = 2 * x + (screen == 0 ? 1 : 0);
      column -= column % size;
      X = column + 2 * hofs;
    } else {
      X = screen == 0 ? 2 * X + 1 : 2 * X;
    }
    if (r.setini & 1) y = (ppu->interlace_field == 0 && !own_mosaic) ? 2 * y + 1 : 2 * y;
  }
  int Y = y + r.vscroll[n];
  if (mode == 2 || mode == 4 || mode == 6) {
    const int k = mode == 6 ? (X - ((2 * hofs) & 0xFFF0) - (X & 15)) >> 4 : (X - (hofs & 0xFFF8)) >> 3;
    if (k > 0) {
      const uint16_t applies = (uint16_t)(0x2000 << n);
      uint16_t h_entry = ppu_opt_entry(ppu, k - 1, 0);
      uint16_t v_entry;
      bool has_h = true, has_v = true;
      if (mode == 4) {
        // One entry only: bit 15 says which scroll it replaces.
        v_entry = h_entry;
        has_h = (h_entry & 0x8000) == 0;
        has_v = !has_h;
      } else {
        v_entry = ppu_opt_entry(ppu, k - 1, 1);
      }
      if (has_h && (h_entry & applies)) {
        X = mode == 6 ? (X & 15) | 2 * (k * 8 + (h_entry & 0x3F8)) : (k * 8 + (h_entry & 0x3F8)) | (X & 7);
      }
      if (has_v && (v_entry & applies)) Y = y + v_entry;
    }
  }
  return ppu_get_bg_pixel(ppu, X & 0x3FF, Y & 0x3FF, n, priority);
}

int ppu_get_pixel(const Ppu* ppu, int x, int line, int screen, int* red, int* green, int* blue) {
  const PpuRegisters& r = ppu->regs;
  const int d = list_index(ppu);
  const LayerList& list = kLayerLists[d];
  const uint8_t enabled = (uint8_t)((screen ? r.ts : r.tm) & g_layer_mask);
  const uint8_t windowed = screen ? r.tsw : r.tmw;
  int layer = kLayerBackdrop, value = 0;
  for (int i = 0; i < list.count; ++i) {
    const int n = list.entries[i].layer, priority = list.entries[i].priority;
    if (((enabled >> n) & 1) == 0) continue;
    if (((windowed >> n) & 1) && ppu_in_window(ppu, n, x)) continue;
    int v;
    if (n == kLayerObj) {
      const uint16_t code = ppu->obj_line[x + kPpuLineBufferOrigin];
      v = (code >> 12) == priority * 4 + 2 ? (code & 0xFF) : 0;
    } else {
      v = bg_value(ppu, x, line, screen, n, priority);
    }
    if (v != 0) {
      layer = n;
      value = v;
      break;
    }
  }
  return pixel_colour(ppu, layer, value, red, green, blue);
}

void ppu_handle_pixel(Ppu* ppu, int x, int line) {
  int red, green, blue;
  const int layer = ppu_get_pixel(ppu, x, line, 0, &red, &green, &blue);
  ppu_output_row(ppu, line)[x + ppu->margin] =
      shade_pixel(ppu, layer, red, green, blue, ppu_in_window(ppu, 5, x),
                  [&](int* sr, int* sg, int* sb) { return ppu_get_pixel(ppu, x, line, 1, sr, sg, sb); });
}

// Sets the row outside the drawn range [first, last] (screen x) to black.
static void clear_outside(Ppu* ppu, uint32_t* row, int first, int last) {
  const int margin = ppu->margin;
  if (first + margin > 0) std::memset(row, 0, sizeof(uint32_t) * (size_t)(first + margin));
  const int width = 256 + 2 * margin;
  if (last + margin + 1 < width) std::memset(row + last + margin + 1, 0, sizeof(uint32_t) * (size_t)(width - last - margin - 1));
}

void ppu_old_render_line(Ppu* ppu, int line) {
  if (ppu->regs.inidisp & 0x80) {
    ppu_clear_output_row(ppu, line);
    return;
  }
  const int mode = ppu->regs.bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  const int first = hires ? 0 : -(int)ppu->left_extent;
  const int last = hires ? 255 : 255 + ppu->right_extent;
  clear_outside(ppu, ppu_output_row(ppu, line), first, last);
  if (mode == 7) setup_mode7(ppu, line);
  for (int x = first; x <= last; ++x) ppu_handle_pixel(ppu, x, line);
}

namespace {

// The Mode 7 plane sampled along one line, the combined windows, and the per-layer columns
// (mosaic blocks), all indexed by screen x + the line buffer origin.
struct Mode7Line {
  uint8_t plane[kPpuLineBufferSize];
  uint8_t window[6][kPpuLineBufferSize];
  int mosaic_size[2];  // 1: no mosaic on that layer
  bool extbg;
};

// A window row for layers that are not windowed.
constexpr uint8_t kNoWindow[kPpuLineBufferSize] = {};

// One screen's view of the Mode 7 layer list: the list position (rank, lower in front) of each
// enabled entry, 255 for none. OBJ entries by the code's z (priority x 4 + 2). Screen -1 is one
// that is not shown.
struct Mode7Screen {
  uint8_t obj_rank[16];
  uint8_t bg1_rank;
  uint8_t bg2_rank[2];  // EXTBG: by the pixel's bit 7
  uint8_t windowed;     // TMW or TSW
  const uint8_t* window[5];  // BG1, BG2 and OBJ: the layer's window row, kNoWindow when not windowed
};

Mode7Screen mode7_screen(const Ppu* ppu, int screen) {
  const PpuRegisters& r = ppu->regs;
  Mode7Screen s;
  std::memset(s.obj_rank, 0xFF, sizeof s.obj_rank);
  s.bg1_rank = s.bg2_rank[0] = s.bg2_rank[1] = 0xFF;
  for (const uint8_t*& row : s.window) row = kNoWindow;
  s.windowed = 0;
  if (screen < 0) return s;  // a screen not shown: no layers
  s.windowed = screen ? r.tsw : r.tmw;
  const LayerList& list = kLayerLists[list_index(ppu)];
  const uint8_t enabled = (uint8_t)((screen ? r.ts : r.tm) & g_layer_mask);
  for (int i = 0; i < list.count; ++i) {
    const int n = list.entries[i].layer, priority = list.entries[i].priority;
    if (((enabled >> n) & 1) == 0) continue;
    if (n == kLayerObj) s.obj_rank[priority * 4 + 2] = (uint8_t)i;
    if (n == 0) s.bg1_rank = (uint8_t)i;
    if (n == 1) s.bg2_rank[priority] = (uint8_t)i;
  }
  return s;
}

// Points a screen at the window rows of its windowed layers (filled by then).
void mode7_bind_windows(Mode7Screen* s, const Mode7Line& m) {
  for (int n : {0, 1, (int)kLayerObj})
    if ((s->windowed >> n) & 1) s->window[n] = m.window[n];
}

inline int mode7_column(const Mode7Line& m, int n, int x) {
  const int size = m.mosaic_size[n];
  return size > 1 ? x - x % size : x;
}

// The front-most layer (and its value) of one screen at x: the lowest rank among the opaque,
// unwindowed candidates, which is the first opaque entry of the layer list.
template <bool kMosaic, bool kExtbg>
inline int mode7_pick(const Ppu* ppu, const Mode7Screen& s, const Mode7Line& m, int x, int* value) {
  const int i = x + kPpuLineBufferOrigin;
  int best = 255, layer = kLayerBackdrop, v = 0;
  const uint16_t code = ppu->obj_line[i];
  if (s.obj_rank[code >> 12] != 255 && (code & 0xFF) && !s.window[kLayerObj][i]) {
    best = s.obj_rank[code >> 12];
    layer = kLayerObj;
    v = code & 0xFF;
  }
  if (s.bg1_rank < best) {
    const int v1 = m.plane[(kMosaic ? mode7_column(m, 0, x) : x) + kPpuLineBufferOrigin];
    if (v1 && !s.window[0][i]) {
      best = s.bg1_rank;
      layer = 0;
      v = v1;
    }
  }
  if (kExtbg) {
    const int v2 = m.plane[(kMosaic ? mode7_column(m, 1, x) : x) + kPpuLineBufferOrigin];
    if (s.bg2_rank[v2 >> 7] < best && (v2 & 0x7F) && !s.window[1][i]) {
      layer = 1;
      v = v2 & 0x7F;
    }
  }
  *value = v;
  return layer;
}

// The plane byte at a tilemap word address and an in-tile index; `outside` is non-zero where
// (u, v) lies outside the 1024x1024 plane: kOutside 0 wraps, 1 repeats tile 0, 2 is transparent
// (M7SEL bits 7-6).
template <int kOutside>
inline uint8_t mode7_texel(const uint16_t* vram, int map, int in_tile, int outside) {
  if (kOutside == 0 || outside == 0) return (uint8_t)(vram[(vram[map] & 0xFF) * 64 + in_tile] >> 8);
  return kOutside == 1 ? (uint8_t)(vram[in_tile] >> 8) : 0;
}

typedef int32_t Mode7Lanes __attribute__((vector_size(32)));

// The plane along one line: put(x, byte) for x = first..last, with u, v starting at (u, v) and
// stepping by (du, dv) per screen column. Eight columns a step form their addresses side by side.
template <int kOutside, typename Put>
inline void walk_mode7_plane(const uint16_t* vram, int first, int last, int u, int v, int du, int dv, Put&& put) {
  int x = first;
  if (last - first + 1 >= 8) {
    Mode7Lanes U, V;
    for (int k = 0; k < 8; ++k) {
      U[k] = u + k * du;
      V[k] = v + k * dv;
    }
    for (; x + 8 <= last + 1; x += 8, U += 8 * du, V += 8 * dv) {
      const Mode7Lanes map = ((V >> 4) & 0x3F80) | ((U >> 11) & 0x7F);
      const Mode7Lanes in_tile = ((V >> 5) & 0x38) | ((U >> 8) & 7);
      const Mode7Lanes outside = (U | V) & ~0x3FFFF;
      for (int k = 0; k < 8; ++k) put(x + k, mode7_texel<kOutside>(vram, map[k], in_tile[k], outside[k]));
    }
    u += (x - first) * du;
    v += (x - first) * dv;
  }
  for (; x <= last; ++x, u += du, v += dv) {
    const int map = ((v >> 4) & 0x3F80) | ((u >> 11) & 0x7F);
    put(x, mode7_texel<kOutside>(vram, map, ((v >> 5) & 0x38) | ((u >> 8) & 7), (u | v) & ~0x3FFFF));
  }
}

// The Mode 7 plane along one line into plane[first..last].
template <int kOutside>
void sample_mode7_plane(const uint16_t* vram, uint8_t* plane, int first, int last, int u, int v, int du, int dv) {
  walk_mode7_plane<kOutside>(vram, first, last, u, v, du, dv, [&](int x, uint8_t value) { plane[x] = value; });
}

// The plane straight into colours, for a line that shows BG1 alone without windows, mosaic, math
// or sprites: out[x] = rgb[plane byte & on].
template <int kOutside>
void draw_mode7_plane(const uint16_t* vram, const uint32_t* rgb, uint8_t on, uint32_t* out, int first, int last, int u,
                      int v, int du, int dv) {
  walk_mode7_plane<kOutside>(vram, first, last, u, v, du, dv, [&](int x, uint8_t value) { out[x] = rgb[value & on]; });
}

// A layer's combined window over screen x first..last (row indexed by screen x), as
// ppu_in_window gives it: each window's inside is constant between its edges, so the row is filled
// by segments, each tested once; the margins are never windowed.
void mode7_window_row(const Ppu* ppu, int layer, uint8_t* row, int first, int last) {
  std::memset(row + first, 0, (size_t)(last - first + 1));
  const uint8_t* wh = ppu->regs.window_edges;
  int cuts[6] = {0, wh[0], wh[1] + 1, wh[2], wh[3] + 1, 256};
  for (int i = 1; i < 6; ++i)
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
  for (int i = 0; i + 1 < 6; ++i) {
    const int begin = cuts[i] > first ? cuts[i] : first;
    const int end = cuts[i + 1] <= last ? cuts[i + 1] : last + 1;
    if (begin < end && ppu_in_window(ppu, layer, begin)) std::memset(row + begin, 1, (size_t)(end - begin));
  }
}

// A colour as three 10-bit lanes (red, green, blue), so that colour math works on all three at
// once: sums up to 62 stay within their lane and the brightness table clamps them to 31.
constexpr uint32_t kLaneOnes = 1u | 1u << 10 | 1u << 20;

inline uint32_t lanes_of(int red, int green, int blue) {
  return (uint32_t)red | (uint32_t)green << 10 | (uint32_t)blue << 20;
}

inline uint32_t lanes_rgb(const uint8_t* bright, uint32_t c) {
  return (uint32_t)bright[c & 1023] << 16 | (uint32_t)bright[(c >> 10) & 1023] << 8 | bright[c >> 20];
}

// Each lane max(a - b, 0) (lanes 0-31): a guard bit of 64 per lane shows which differences are
// not negative.
inline uint32_t lanes_subtract(uint32_t a, uint32_t b) {
  const uint32_t d = a + 64 * kLaneOnes - b;
  return d & (((d >> 6) & kLaneOnes) * 63);
}

// Colour math and the colour window of one line, decoded once.
struct Mode7Shade {
  uint8_t keep[2];   // by the colour window: the main colour stays (else black)
  uint8_t allow[2];  // colour math may apply
  uint8_t layers;    // CGADSUB bits 0-5 when colour math can change the picture (layer 6 never blends)
  bool direct;       // BG1 in direct colour
  bool use_sub, subtract, half;
  uint32_t fixed;    // lanes
};

Mode7Shade mode7_shade(const Ppu* ppu, bool math) {
  const PpuRegisters& r = ppu->regs;
  Mode7Shade s;
  const int clip = r.cgwsel >> 6, prevent = (r.cgwsel >> 4) & 3;
  for (int w = 0; w < 2; ++w) {
    s.keep[w] = clip == 0 || (clip == 1 && w) || (clip == 2 && !w);
    s.allow[w] = prevent == 0 || (prevent == 1 && w) || (prevent == 2 && !w);
  }
  s.layers = math ? r.cgadsub & 0x3F : 0;
  s.direct = (r.cgwsel & 1) != 0;
  s.use_sub = (r.cgwsel & 2) != 0;
  s.subtract = (r.cgadsub & 0x80) != 0;
  s.half = (r.cgadsub & 0x40) != 0;
  s.fixed = lanes_of(r.fixed_colour & 31, (r.fixed_colour >> 5) & 31, (r.fixed_colour >> 10) & 31);
  return s;
}

// The lanes of a picked pixel: direct colour for BG1 when CGWSEL bit 0 is set (Mode 7 values
// carry no palette bits), CGRAM otherwise.
inline uint32_t mode7_lanes(const Ppu* ppu, bool direct, int layer, int value) {
  if (direct && layer == 0) return lanes_of((value & 7) << 2, (value & 0x38) >> 1, (value & 0xC0) >> 3);
  const uint16_t c = ppu->cgram[value & 0xFF];
  return (uint32_t)(c & 31) | (uint32_t)(c & 0x3E0) << 5 | (uint32_t)(c & 0x7C00) << 10;
}

// A line with any mix of EXTBG, mosaic, windows, direct colour and colour math: each pixel the
// per-pixel renderer's pick and shading, with the line's decisions taken once. Without kShade
// (no clipping, colour math or direct colour) the pixel is its CGRAM colour.
template <bool kMosaic, bool kExtbg, bool kShade>
void mode7_shade_line(Ppu* ppu, const Mode7Screen& main, const Mode7Screen& sub, const Mode7Line& m,
                      const Mode7Shade& s, const uint8_t* colour_window, uint32_t* out, int first, int last) {
  const uint32_t* rgb = ppu_cgram_rgb(ppu);
  const uint8_t* bright = ppu->brightness_table;
  for (int x = first; x <= last; ++x) {
    int value = 0;
    const int picked = mode7_pick<kMosaic, kExtbg>(ppu, main, m, x, &value);
    if (!kShade) {
      out[x] = rgb[value & 0xFF];
      continue;
    }
    const int w = colour_window[x + kPpuLineBufferOrigin];
    const int layer = picked == kLayerObj && value < 192 ? kLayerObjNoMath : picked;
    const bool blend = s.allow[w] && ((s.layers >> layer) & 1);
    if (!blend && !(s.direct && picked == 0)) {
      out[x] = s.keep[w] ? rgb[value & 0xFF] : 0;  // black at every brightness
      continue;
    }
    uint32_t c = s.keep[w] ? mode7_lanes(ppu, s.direct, picked, value) : 0;
    if (blend) {
      uint32_t addend = s.fixed;
      bool half = s.half;
      if (s.use_sub) {
        int sub_value = 0;
        const int sub_layer = mode7_pick<kMosaic, kExtbg>(ppu, sub, m, x, &sub_value);
        if (sub_layer == kLayerBackdrop) half = false;  // the fixed colour, whole
        else addend = mode7_lanes(ppu, s.direct, sub_layer, sub_value);
      }
      c = s.subtract ? lanes_subtract(c, addend) : c + addend;
      if (half) c = (c >> 1) & (31 * kLaneOnes);
    }
    out[x] = lanes_rgb(bright, c);
  }
}

using Mode7ShadeLine = void (*)(Ppu*, const Mode7Screen&, const Mode7Screen&, const Mode7Line&, const Mode7Shade&,
                                const uint8_t*, uint32_t*, int, int);
constexpr Mode7ShadeLine kMode7ShadeLines[2][2][2] = {
    {{mode7_shade_line<false, false, false>, mode7_shade_line<false, false, true>},
     {mode7_shade_line<false, true, false>, mode7_shade_line<false, true, true>}},
    {{mode7_shade_line<true, false, false>, mode7_shade_line<true, false, true>},
     {mode7_shade_line<true, true, false>, mode7_shade_line<true, true, true>}}};

}  // namespace

void ppu_mode7_render_line(Ppu* ppu, int line) {
  const PpuRegisters& r = ppu->regs;
  if (r.inidisp & 0x80) {
    ppu_clear_output_row(ppu, line);
    return;
  }
  const int first = -(int)ppu->left_extent;
  const int last = 255 + ppu->right_extent;
  uint32_t* out = ppu_output_row(ppu, line) + ppu->margin;
  clear_outside(ppu, out - ppu->margin, first, last);
  setup_mode7(ppu, line);

  Mode7Line m;
  m.extbg = (r.setini & 0x40) != 0;
  for (int n = 0; n < 2; ++n) m.mosaic_size[n] = layer_mosaic(ppu, n) ? (r.mosaic >> 4) + 1 : 1;
  Mode7Screen main = mode7_screen(ppu, 0);
  const bool use_sub = (r.cgwsel & 2) != 0;
  const bool direct = (r.cgwsel & 1) != 0;
  const int clip = r.cgwsel >> 6, prevent = (r.cgwsel >> 4) & 3;
  // Adding or subtracting a fixed colour of 0 without halving changes nothing.
  const bool math = (r.cgadsub & 0x3F) != 0 && prevent != 3 &&
                    (use_sub || (r.fixed_colour & 0x7FFF) != 0 || (r.cgadsub & 0x40) != 0);
  // The sub screen shows only through colour math.
  Mode7Screen sub = mode7_screen(ppu, math && use_sub ? 1 : -1);
  const bool need_colour_window = clip == 1 || clip == 2 || (math && (prevent == 1 || prevent == 2));
  const uint8_t windowed = (uint8_t)(main.windowed | (math && use_sub ? sub.windowed : 0));

  // The plane along the line: the matrix steps by A and C per screen column (mirrored with
  // M7SEL bit 0), the same sums mode7_pixel forms.
  const int step = (r.m7sel & 1) ? -1 : 1;
  const int x0 = (r.m7sel & 1) ? 255 - first : first;
  const int u0 = r.m7a * x0 + ppu->mode7_start_x;
  const int v0 = r.m7c * x0 + ppu->mode7_start_y;
  const bool plain = !direct && clip == 0 && !math && (main.windowed & 0x13) == 0 && m.mosaic_size[0] == 1 && !m.extbg;
  if (plain && !ppu->line_has_sprites) {
    // BG1 alone (the OBJ line holds only backdrop codes, which no OBJ entry takes): no plane buffer.
    const uint32_t* rgb = ppu_cgram_rgb(ppu);
    const uint8_t on = main.bg1_rank != 255 ? 0xFF : 0;
    const int du = r.m7a * step, dv = r.m7c * step;
    if ((r.m7sel & 0x80) == 0) draw_mode7_plane<0>(ppu->vram, rgb, on, out, first, last, u0, v0, du, dv);
    else if (r.m7sel & 0x40) draw_mode7_plane<1>(ppu->vram, rgb, on, out, first, last, u0, v0, du, dv);
    else draw_mode7_plane<2>(ppu->vram, rgb, on, out, first, last, u0, v0, du, dv);
    return;
  }
  if ((r.m7sel & 0x80) == 0) {
    sample_mode7_plane<0>(ppu->vram, m.plane + kPpuLineBufferOrigin, first, last, u0, v0, r.m7a * step, r.m7c * step);
  } else if (r.m7sel & 0x40) {
    sample_mode7_plane<1>(ppu->vram, m.plane + kPpuLineBufferOrigin, first, last, u0, v0, r.m7a * step, r.m7c * step);
  } else {
    sample_mode7_plane<2>(ppu->vram, m.plane + kPpuLineBufferOrigin, first, last, u0, v0, r.m7a * step, r.m7c * step);
  }

  if (plain) {
    // BG1 and OBJ without windows or mosaic: the sprite wins where its rank is in front of BG1
    // or BG1 is transparent.
    const uint32_t* rgb = ppu_cgram_rgb(ppu);
    const uint16_t* objs = ppu->obj_line + kPpuLineBufferOrigin;
    const uint8_t* plane = m.plane + kPpuLineBufferOrigin;
    const int bg1_rank = main.bg1_rank;
    const uint8_t bg1_on = bg1_rank != 255 ? 0xFF : 0;
    for (int x = first; x <= last; ++x) {
      const uint16_t code = objs[x];
      const int rank = main.obj_rank[code >> 12];
      const int obj_value = rank != 255 ? (code & 0xFF) : 0;
      const int bg_value = plane[x] & bg1_on;
      out[x] = rgb[obj_value && (rank < bg1_rank || !bg_value) ? obj_value : bg_value];
    }
    return;
  }
  // Window rows only now: plain lines use none.
  for (int layer = 0; layer < 6; ++layer) {
    const bool need = layer == 5 ? need_colour_window : (((windowed & 0x13) >> layer) & 1) != 0;
    if (need) mode7_window_row(ppu, layer, m.window[layer] + kPpuLineBufferOrigin, first, last);
  }
  mode7_bind_windows(&main, m);
  mode7_bind_windows(&sub, m);
  const bool mosaic = m.mosaic_size[0] > 1 || m.mosaic_size[1] > 1;
  const uint8_t* colour_window = need_colour_window ? m.window[5] : kNoWindow;
  const bool shade = direct || clip != 0 || math;
  kMode7ShadeLines[mosaic][m.extbg][shade](ppu, main, sub, m, mode7_shade(ppu, math), colour_window, out, first, last);
}
