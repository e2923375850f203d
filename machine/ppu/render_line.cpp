// The line renderer for BG modes 0-6: each layer writes 16-bit priority codes into a line buffer
// (larger code wins), then one pass turns main-screen codes into pixels through CGRAM, the colour
// window, colour math and brightness. Modes 4-6 follow the per-pixel renderer's rules (layer
// order, offset-per-tile, hi-res columns, windows only on screen x 0-255) and give its picture.
#include <cstring>

#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_internal.h"

namespace {

constexpr int kOrigin = kPpuLineBufferOrigin;
constexpr int kMinX = -kPpuMaxMargin;
constexpr int kMaxX = 256 + kPpuMaxMargin;  // exclusive

inline int clamp_screen_x(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

inline int character_base(const Ppu* ppu, int n) { return ((ppu->regs.character_bases >> (4 * n)) & 15) << 12; }

// Tilemap word address of the tile under (X, y) for tiles 8 or 16 pixels wide and tall.
inline int tilemap_address(const Ppu* ppu, int n, bool wide, bool tall, int X, int y) {
  int sc = ppu->regs.bgsc[n];
  int address = (sc & 0xFC) << 8;
  if (tall) {
    address += (y & 0x1F0) << 1;
    if ((y & 0x200) && (sc & 2)) address += (sc & 1) ? 0x800 : 0x400;
  } else {
    address += (y & 0xF8) << 2;
    if ((y & 0x100) && (sc & 2)) address += (sc & 1) ? 0x800 : 0x400;
  }
  const int column = wide ? (X >> 4) & 31 : (X >> 3) & 31;
  const bool right_half = (X & (wide ? 0x200 : 0x100)) != 0;
  if (right_half && (sc & 1)) address += 0x400;
  return (address + column) & 0x7FFF;
}

// The same for 8x8 (big = false) or 16x16 tiles.
inline int tilemap_address(const Ppu* ppu, int n, bool big, int X, int y) { return tilemap_address(ppu, n, big, big, X, y); }

// The colour number (0 transparent) of in-tile position (tx, ty), before flips, of a map entry.
inline int tile_pixel(const Ppu* ppu, int n, int bpp, bool big, uint16_t entry, int tx, int ty) {
  int last = big ? 15 : 7;
  if (entry & 0x4000) tx = last - tx;
  if (entry & 0x8000) ty = last - ty;
  int tile = big ? (entry + (ty >> 3) * 16 + (tx >> 3)) & 0x3FF : entry & 0x3FF;
  int address = character_base(ppu, n) + tile * bpp * 4 + (ty & 7);
  int bit = 7 - (tx & 7);
  int colour = 0;
  for (int plane = 0; plane < bpp; plane += 2) {
    uint16_t w = ppu->vram[(address + plane * 4) & 0x7FFF];
    colour |= (((w >> bit) & 1) | (((w >> (bit + 8)) & 1) << 1)) << plane;
  }
  return colour;
}

// The eight pixels of a map entry's tile row at scrolled row y that hold column X (one half of a
// 16-wide tile), in ppu_row_pixels order: the pixel at X is byte X & 7. Tiles are 8 or 16 pixels
// wide and tall. Inlined so that each drawer's constant depth and size fold in.
[[gnu::always_inline]] inline uint64_t tile_row(const Ppu* ppu, int char_base, int bpp, bool wide, bool tall,
                                                uint16_t entry, int X, int y) {
  const int last = tall ? 15 : 7;
  const int ty = (entry & 0x8000) ? last - (y & last) : (y & last);
  const bool hflip = (entry & 0x4000) != 0;
  int tile = entry & 0x3FF;
  if (wide || tall) {
    tile = (entry + (tall ? (ty >> 3) * 16 : 0) + (wide ? ((X >> 3) & 1) ^ (hflip ? 1 : 0) : 0)) & 0x3FF;
  }
  return ppu_row_pixels(ppu->vram, char_base + tile * bpp * 4 + (ty & 7), bpp, hflip);
}

[[gnu::always_inline]] inline uint64_t tile_row(const Ppu* ppu, int char_base, int bpp, bool big, uint16_t entry, int X,
                                                int y) {
  return tile_row(ppu, char_base, bpp, big, big, entry, X, y);
}

inline int palette_offset(uint16_t entry, int bpp) { return bpp == 8 ? 0 : ((entry >> 10) & 7) << (bpp == 2 ? 2 : 4); }

inline bool world_cache_active(int n) {
  const PpuMachineHooks* hooks = ppu_machine_hooks();
  return n < 2 && hooks->world_layer_active != nullptr && hooks->world_lookup_tile != nullptr &&
         hooks->world_layer_active(hooks->ctx, n);
}

// Entry for a tile whose first pixel is at screen x tile_x; tiles wholly on screen come from VRAM.
inline uint16_t world_entry(bool world, int n, int tile_x, int y, uint16_t hscroll, int address, uint16_t entry) {
  if (!world || (tile_x >= 0 && tile_x + 8 <= 256)) return entry;
  const PpuMachineHooks* hooks = ppu_machine_hooks();
  return hooks->world_lookup_tile(hooks->ctx, n, tile_x, y, hscroll, (uint16_t)address, entry);
}

struct Span {
  int begin;
  int end;
};

inline bool hires_mode(const Ppu* ppu) {
  const int mode = ppu->regs.bgmode & 7;
  return mode == 5 || mode == 6;
}

// How far this line's layers reach into the margins: hi-res lines keep to screen x 0-255.
inline void line_extents(const Ppu* ppu, int* left, int* right) {
  const bool hires = hires_mode(ppu);
  *left = hires ? 0 : ppu->left_extent;
  *right = hires ? 0 : ppu->right_extent;
}

// Window spans of a layer on this line: up to seven spans, bit k of mask set when span k lies
// inside the layer's combined window.
struct LineSpans {
  int16_t edges[8];
  uint8_t count;
  uint8_t mask;
};

// Modes 0-3 let a window that touches a screen edge reach through the margin. Modes 4-6 follow
// the per-pixel rules, whose output they must match: windows cover screen x 0-255 only, and the
// margins (none on hi-res lines) lie outside every window.
void line_window_spans(LineSpans* out, const Ppu* ppu, int layer, int line) {
  int left, right;
  line_extents(ppu, &left, &right);
  const bool margins_windowed = (ppu->regs.bgmode & 7) < 4;
  PpuSpans spans;
  ppu_window_spans(&spans, ppu, layer, line, margins_windowed ? left : 0, margins_windowed ? right : 0);
  int n = 0;
  if (!margins_windowed && left > 0) out->edges[n++] = (int16_t)-left;
  const int first = n;
  for (int k = 0; k <= spans.count; ++k) out->edges[n++] = spans.edges[k];
  out->count = (uint8_t)(n - 1);
  out->mask = (uint8_t)(spans.mask << first);
  if (!margins_windowed && right > 0) {
    out->edges[n] = (int16_t)(256 + right);
    ++out->count;
  }
}

// Calls draw(begin, end) for every visible span of a layer on one screen.
template <typename Draw>
void for_each_layer_span(const Ppu* ppu, int layer, int line, int screen, Draw&& draw) {
  uint8_t enable = screen ? ppu->regs.ts : ppu->regs.tm;
  if (((enable & g_layer_mask) >> layer & 1) == 0) return;
  uint8_t windowed = screen ? ppu->regs.tsw : ppu->regs.tmw;
  if ((windowed >> layer & 1) == 0) {
    int left, right;
    line_extents(ppu, &left, &right);
    int el = ppu_layer_extent(ppu, layer, line, left);
    int er = ppu_layer_extent(ppu, layer, line, right);
    draw(-el, 256 + er);
    return;
  }
  LineSpans spans;
  line_window_spans(&spans, ppu, layer, line);
  for (int k = 0; k < spans.count; ++k) {
    if ((spans.mask >> k & 1) == 0) draw(spans.edges[k], spans.edges[k + 1]);
  }
}

inline Span clip_span(int begin, int end) {
  return Span{begin < kMinX ? kMinX : begin, end > kMaxX ? kMaxX : end};
}

// The pixels [x, tile_end) of a tile row whose pixel 0 lies at tile_x: out[px] becomes code plus
// the colour where the colour is not transparent and out[px] is below compare.
inline void put_pixels(uint16_t* out, int x, int tile_x, int tile_end, uint64_t pixels, uint16_t compare,
                       uint16_t code) {
  if (x == tile_x && tile_end == tile_x + 8) {
    ppu_put_tile_row(out + x, pixels, compare, code);
    return;
  }
  pixels >>= 8 * (x - tile_x);
  for (int px = x; px < tile_end; ++px, pixels >>= 8) {
    const uint32_t colour = pixels & 0xFF;
    if (colour != 0 && out[px] < compare) out[px] = (uint16_t)(code + colour);
  }
}

// Plain 8x8 tiles, 2, 4 or 8 bits per pixel: one map fetch and one plane word per two bits per tile.
template <int kBpp>
void ppu_draw_bg_plain(Ppu* ppu, uint16_t* buffer, int line, int n, uint16_t high_base, uint16_t low_base, int begin,
                       int end) {
  const int y = line + ppu->regs.vscroll[n];
  const uint16_t hofs = ppu->regs.hscroll[n];
  const int char_base = character_base(ppu, n);
  const bool world = kBpp == 4 && world_cache_active(n);
  Span span = clip_span(begin, end);
  int x = span.begin;
  while (x < span.end) {
    int X = x + hofs;
    int tile_x = x - (X & 7);
    int tile_end = tile_x + 8 < span.end ? tile_x + 8 : span.end;
    int address = tilemap_address(ppu, n, false, X, y);
    uint16_t entry = world_entry(world, n, tile_x, y, hofs, address, ppu->vram[address]);
    const uint64_t pixels = tile_row(ppu, char_base, kBpp, false, entry, X, y);
    if (pixels != 0) {
      const uint16_t code = (uint16_t)(((entry & 0x2000) ? high_base : low_base) + palette_offset(entry, kBpp));
      put_pixels(buffer + kOrigin, x, tile_x, tile_end, pixels, code, code);
    }
    x = tile_end;
  }
}

// 8x8 tiles with horizontal mosaic blocks: each block takes its first column's colour.
void ppu_draw_bg_mosaic(Ppu* ppu, uint16_t* buffer, int line, int n, int bpp, uint16_t high_base, uint16_t low_base,
                        int begin, int end) {
  const int size = (ppu->regs.mosaic >> 4) + 1;
  const int y = ppu->mosaic_table[line & 0xFF] + ppu->regs.vscroll[n];
  const uint16_t hofs = ppu->regs.hscroll[n];
  const int char_base = character_base(ppu, n);
  const bool world = bpp == 4 && world_cache_active(n);
  Span span = clip_span(begin, end);
  int t = span.begin;
  // The first block reaches the next block boundary; the table index is clamped on both sides.
  int length = size + ppu->mosaic_table[clamp_screen_x(t)] - t;
  if (length <= 0) length = size;
  uint16_t* out = buffer + kOrigin;
  while (t < span.end) {
    int block_end = t + length < span.end ? t + length : span.end;
    int X = t + hofs;
    int tile_x = t - (X & 7);
    int address = tilemap_address(ppu, n, false, X, y);
    uint16_t entry = world_entry(world, n, tile_x, y, hofs, address, ppu->vram[address]);
    const uint64_t pixels = tile_row(ppu, char_base, bpp, false, entry, X, y);
    const uint32_t colour = (pixels >> (8 * (X & 7))) & 0xFF;
    if (colour != 0) {
      uint16_t base = (entry & 0x2000) ? high_base : low_base;
      uint16_t code = (uint16_t)(base + palette_offset(entry, bpp) + colour);
      for (int px = t; px < block_end; ++px) {
        if (out[px] < base) out[px] = code;
      }
    }
    t = block_end;
    length = size;
  }
}

// 16x16 tiles, eight pixels (half a tile row) at a time; with mosaic (column and row from the
// mosaic table), and from the world cache beyond the screen edges, pixel by pixel.
void ppu_draw_bg_big_tiles(Ppu* ppu, uint16_t* buffer, int line, int n, int bpp, uint16_t high_base, uint16_t low_base,
                           bool mosaic, int begin, int end) {
  const int y = (mosaic ? ppu->mosaic_table[line & 0xFF] : line) + ppu->regs.vscroll[n];
  const uint16_t hofs = ppu->regs.hscroll[n];
  const int char_base = character_base(ppu, n);
  // Beyond the screen edges the world cache gives the entry and the in-tile position.
  const PpuMachineHooks* hooks = ppu_machine_hooks();
  const bool world = bpp != 8 && hooks->world_camera != nullptr && world_cache_active(n);
  int32_t camera_x = 0, camera_y = 0, world_vscroll = 0;
  if (world) hooks->world_camera(hooks->ctx, n, &camera_x, &camera_y, &world_vscroll);
  Span span = clip_span(begin, end);
  uint16_t* out = buffer + kOrigin;
  int x = span.begin;
  while (x < span.end) {
    if (mosaic || (world && (x < 0 || x > 255))) {
      const int X = (mosaic ? ppu->mosaic_table[clamp_screen_x(x)] : x) + hofs;
      uint16_t entry;
      int colour;
      if (world && (x < 0 || x > 255)) {
        const int address = tilemap_address(ppu, n, true, X, y);
        entry = hooks->world_lookup_tile(hooks->ctx, n, x, y, hofs, (uint16_t)address, ppu->vram[address]);
        const int world_x = x + camera_x;
        const int tx = (world_x < 0 ? X : world_x) & 15;
        const int ty = (((y - world_vscroll) & 0x3FF) + camera_y) & 15;
        colour = tile_pixel(ppu, n, bpp, true, entry, tx, ty);
      } else {
        entry = ppu->vram[tilemap_address(ppu, n, true, X, y)];
        colour = tile_pixel(ppu, n, bpp, true, entry, X & 15, y & 15);
      }
      if (colour != 0) {
        const uint16_t code = (uint16_t)(((entry & 0x2000) ? high_base : low_base) + palette_offset(entry, bpp));
        if (out[x] < code) out[x] = (uint16_t)(code + colour);
      }
      ++x;
      continue;
    }
    const int limit = world && span.end > 256 ? 256 : span.end;
    const int X = x + hofs;
    const int tile_x = x - (X & 7);
    const int tile_end = tile_x + 8 < limit ? tile_x + 8 : limit;
    const uint16_t entry = ppu->vram[tilemap_address(ppu, n, true, X, y)];
    const uint64_t pixels = tile_row(ppu, char_base, bpp, true, entry, X, y);
    if (pixels != 0) {
      const uint16_t code = (uint16_t)(((entry & 0x2000) ? high_base : low_base) + palette_offset(entry, bpp));
      put_pixels(out, x, tile_x, tile_end, pixels, code, code);
    }
    x = tile_end;
  }
}

// 8 bits per pixel (Mode 3 BG1): the pixel value is the CGRAM index.
void ppu_draw_bg_8bpp(Ppu* ppu, uint16_t* buffer, int line, int n, uint16_t high_base, uint16_t low_base, int begin,
                      int end) {
  if ((ppu->regs.bgmode >> (4 + n)) & 1) {
    ppu_draw_bg_big_tiles(ppu, buffer, line, n, 8, high_base, low_base, false, begin, end);
  } else {
    ppu_draw_bg_plain<8>(ppu, buffer, line, n, high_base, low_base, begin, end);
  }
}

// Mode 2: BG3's map holds per-column scroll overrides for BG1 and BG2.
void ppu_draw_bg_offset_per_tile(Ppu* ppu, uint16_t* buffer, int line, int n, uint16_t high_base, uint16_t low_base,
                                 int begin, int end) {
  const PpuRegisters& r = ppu->regs;
  const bool big3 = (r.bgmode & 0x40) != 0;
  const int shift3 = big3 ? 4 : 3;
  const int mask3 = big3 ? 0x3FF : 0x1FF;
  const bool big = (r.bgmode >> (4 + n)) & 1;
  const int mask = big ? 1023 : 511;
  const int hofs3 = r.hscroll[2];
  const int vofs3 = r.vscroll[2];
  const int own_h = r.hscroll[n];
  const int own_v = r.vscroll[n];
  const int sc3 = r.bgsc[2];
  const int h_row = ((vofs3 - 1) & mask3) >> shift3;
  const int v_row = ((vofs3 + 7) & mask3) >> shift3;
  const int first_boundary = 8 - (own_h & 7);
  const int char_base = character_base(ppu, n);
  auto bg3_entry = [&](int row, int column) -> uint16_t {
    int address = ((sc3 & 0xFC) << 8) + ((row & 31) << 5) + (column & 31);
    if ((column & 32) && (sc3 & 1)) address += 0x400;
    if ((row & 32) && (sc3 & 2)) address += (sc3 & 1) ? 0x800 : 0x400;
    return ppu->vram[address & 0x7FFF];
  };
  Span span = clip_span(begin, end);
  uint16_t* out = buffer + kOrigin;
  int x = span.begin;
  while (x < span.end) {
    int hscroll = own_h, vscroll = own_v, run_end;
    if (x < first_boundary) {
      run_end = first_boundary;
    } else {
      int tile_x = first_boundary + ((x - first_boundary) & ~7);
      run_end = tile_x + 8;
      int column = ((hofs3 - 1 + tile_x) & mask3) >> shift3;
      uint16_t h_entry = bg3_entry(h_row, column);
      uint16_t v_entry = bg3_entry(v_row, column);
      uint16_t applies = (uint16_t)(0x2000 << n);
      if (h_entry & applies) hscroll = (h_entry & ~7) | (own_h & 7);
      if (v_entry & applies) vscroll = v_entry + 1;
    }
    if (run_end > span.end) run_end = span.end;
    const int y = (line + vscroll) & mask;
    while (x < run_end) {
      const int X = (x + hscroll) & mask;
      const int tile_x = x - (X & 7);
      const int tile_end = tile_x + 8 < run_end ? tile_x + 8 : run_end;
      const uint16_t entry = ppu->vram[tilemap_address(ppu, n, big, X, y)];
      const uint64_t pixels = tile_row(ppu, char_base, 4, big, entry, X, y);
      if (pixels != 0) {
        const uint16_t base = (entry & 0x2000) ? high_base : low_base;
        put_pixels(out, x, tile_x, tile_end, pixels, base, (uint16_t)(base + palette_offset(entry, 4)));
      }
      x = tile_end;
    }
  }
}

// Bytes s, s + 2, s + 4 and s + 6 of a, then of b: every other column of a 16-wide tile row.
inline uint64_t every_other_column(uint64_t a, uint64_t b, int s) {
  auto pick = [](uint64_t v) {
    v &= 0x00FF00FF00FF00FFull;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
    return (v | v >> 16) & 0xFFFFFFFFull;
  };
  return pick(a >> (8 * s)) | pick(b >> (8 * s)) << 32;
}

// Modes 4-6 by the per-pixel renderer's rules, eight screen pixels (one tile column) per step.
// Offset-per-tile (modes 4 and 6) takes a column's scroll from BG3's map; a hi-res layer (modes 5
// and 6) shows every other column of its 16-wide tiles, the odd ones on the main screen and the
// even ones on the sub screen, and with interlace the rows of the current field.
template <int kBpp, bool kHires>
void ppu_draw_bg_pixel_rules(Ppu* ppu, uint16_t* buffer, int line, int screen, int n, uint16_t high_base,
                             uint16_t low_base, int begin, int end) {
  const PpuRegisters& r = ppu->regs;
  const int mode = r.bgmode & 7;
  const bool tall = (r.bgmode >> (4 + n)) & 1;
  const bool wide = kHires || tall;
  const int hofs = r.hscroll[n];
  int y = line;
  if (kHires && (r.setini & 1)) y = (ppu->interlace_field == 0 && !((r.mosaic >> n) & 1)) ? 2 * y + 1 : 2 * y;
  const int own_y = y + r.vscroll[n];
  const int char_base = character_base(ppu, n);
  const uint16_t applies = (uint16_t)(0x2000 << n);
  const int column_phase = kHires && screen == 0 ? 1 : 0;
  Span span = clip_span(begin, end);
  uint16_t* out = buffer + kOrigin;
  int x = span.begin;
  while (x < span.end) {
    const int sx = x + hofs;
    const int tile_x = x - (sx & 7);
    const int tile_end = tile_x + 8 < span.end ? tile_x + 8 : span.end;
    // The step's first column (hi-res: of the 16-wide tile) and row.
    int X = kHires ? 2 * (sx & ~7) : sx & ~7;
    int Y = own_y;
    const int k = (sx >> 3) - (hofs >> 3);  // tile columns from the layer's first
    if (mode != 5 && k > 0) {
      const uint16_t h_entry = ppu_opt_entry(ppu, k - 1, 0);
      if (mode == 4) {
        // One entry: bit 15 says which scroll it replaces.
        if ((h_entry & applies) && (h_entry & 0x8000)) Y = y + h_entry;
        if ((h_entry & applies) && !(h_entry & 0x8000)) X = k * 8 + (h_entry & 0x3F8);
      } else {
        const uint16_t v_entry = ppu_opt_entry(ppu, k - 1, 1);
        if (h_entry & applies) X = 2 * (k * 8 + (h_entry & 0x3F8));
        if (v_entry & applies) Y = y + v_entry;
      }
    }
    X &= 0x3FF;
    Y &= 0x3FF;
    const uint16_t entry = ppu->vram[tilemap_address(ppu, n, wide, tall, X, Y)];
    uint64_t pixels;
    if (kHires) {
      pixels = every_other_column(tile_row(ppu, char_base, kBpp, true, tall, entry, X, Y),
                                  tile_row(ppu, char_base, kBpp, true, tall, entry, X | 8, Y), column_phase);
    } else {
      pixels = tile_row(ppu, char_base, kBpp, wide, tall, entry, X, Y);
    }
    if (pixels != 0) {
      const uint16_t code = (uint16_t)(((entry & 0x2000) ? high_base : low_base) + palette_offset(entry, kBpp));
      put_pixels(out, x, tile_x, tile_end, pixels, code, code);
    }
    x = tile_end;
  }
}

inline uint32_t rgb_of(const uint8_t* bright, uint16_t colour) {
  return (uint32_t)bright[colour & 31] << 16 | (uint32_t)bright[(colour >> 5) & 31] << 8 | bright[(colour >> 10) & 31];
}

}  // namespace

// CGRAM through the brightness table, kept across lines: entries are converted again where CGRAM
// differs from the copy they were made from, and all of them when the brightness changed.
const uint32_t* ppu_cgram_rgb(Ppu* ppu) {
  const uint8_t* bright = ppu->brightness_table;
  if (!ppu->cgram_rgb_valid || ppu->cgram_rgb_brightness != ppu->brightness_cached) {
    for (int i = 0; i < 256; ++i) ppu->cgram_rgb[i] = rgb_of(bright, ppu->cgram[i]);
    std::memcpy(ppu->cgram_rgb_source, ppu->cgram, sizeof ppu->cgram);
    ppu->cgram_rgb_brightness = ppu->brightness_cached;
    ppu->cgram_rgb_valid = 1;
  } else if (std::memcmp(ppu->cgram_rgb_source, ppu->cgram, sizeof ppu->cgram) != 0) {
    for (int i = 0; i < 256; i += 4) {
      uint64_t was, now;
      std::memcpy(&was, &ppu->cgram_rgb_source[i], 8);
      std::memcpy(&now, &ppu->cgram[i], 8);
      if (was == now) continue;
      for (int j = i; j < i + 4; ++j) ppu->cgram_rgb[j] = rgb_of(bright, ppu->cgram[j]);
    }
    std::memcpy(ppu->cgram_rgb_source, ppu->cgram, sizeof ppu->cgram);
  }
  return ppu->cgram_rgb;
}

namespace {

bool layer_mosaic(const Ppu* ppu, int n) { return ppu->regs.mosaic >= 0x10 && ((ppu->regs.mosaic >> n) & 1); }

void ppu_draw_bg_layer(Ppu* ppu, uint16_t* buffer, int line, int screen, int n, int bpp, uint16_t high_base,
                       uint16_t low_base, bool mosaic) {
  const bool big = (ppu->regs.bgmode >> (4 + n)) & 1;
  for_each_layer_span(ppu, n, line, screen, [&](int begin, int end) {
    if (big) {
      ppu_draw_bg_big_tiles(ppu, buffer, line, n, bpp, high_base, low_base, mosaic, begin, end);
    } else if (mosaic) {
      ppu_draw_bg_mosaic(ppu, buffer, line, n, bpp, high_base, low_base, begin, end);
    } else {
      if (bpp == 2) {
        ppu_draw_bg_plain<2>(ppu, buffer, line, n, high_base, low_base, begin, end);
      } else {
        ppu_draw_bg_plain<4>(ppu, buffer, line, n, high_base, low_base, begin, end);
      }
    }
  });
}

}  // namespace

int ppu_layer_extent(const Ppu*, int layer, int, int extent) { return layer == 2 ? 0 : extent; }

void ppu_window_spans(PpuSpans* spans, const Ppu* ppu, int layer, int line, int left_extent, int right_extent) {
  const int el = ppu_layer_extent(ppu, layer, line, left_extent);
  const int er = ppu_layer_extent(ppu, layer, line, right_extent);
  const int lo = -el, hi = 256 + er;
  int edges[6] = {lo, hi};
  int n = 2;
  auto insert = [&](int v) {
    if (v <= lo || v >= hi) return;
    int k = 0;
    while (k < n && edges[k] < v) ++k;
    if (edges[k] == v) return;
    for (int j = n; j > k; --j) edges[j] = edges[j - 1];
    edges[k] = v;
    ++n;
  };
  const int sel = (int)((ppu->regs.window_selects >> (4 * layer)) & 15);
  const uint8_t* wh = ppu->regs.window_edges;
  int left[2] = {wh[0], wh[2]};
  int right[2] = {wh[1], wh[3]};
  bool enabled[2], inverted[2], nonempty[2];
  for (int w = 0; w < 2; ++w) {
    enabled[w] = (sel >> (2 * w + 1)) & 1;
    inverted[w] = (sel >> (2 * w)) & 1;
    nonempty[w] = right[w] >= left[w];
    // A window touching a screen edge reaches through the margin.
    if (el != 0 || er != 0) {
      if (left[w] == 0) left[w] = -el;
      if (right[w] == 255) right[w] = 255 + er;
    }
    if (enabled[w] && nonempty[w]) {
      insert(left[w]);
      insert(right[w] + 1);
    }
  }
  const int count = n - 1;
  const int all = (1 << count) - 1;
  int inside[2];
  for (int w = 0; w < 2; ++w) {
    int bits = 0;
    if (enabled[w] && nonempty[w]) {
      for (int k = 0; k < count; ++k) {
        if (edges[k] >= left[w] && edges[k] <= right[w]) bits |= 1 << k;
      }
    }
    if (enabled[w] && inverted[w]) bits ^= all;
    inside[w] = bits;
  }
  int mask;
  if (enabled[0] && enabled[1]) {
    switch ((ppu->regs.window_logic >> (2 * layer)) & 3) {
      case 0: mask = inside[0] | inside[1]; break;
      case 1: mask = inside[0] & inside[1]; break;
      case 2: mask = inside[0] ^ inside[1]; break;
      default: mask = ~(inside[0] ^ inside[1]) & all; break;
    }
  } else {
    mask = inside[0] | inside[1];
  }
  for (int k = 0; k < 6; ++k) spans->edges[k] = (int16_t)(k < n ? edges[k] : hi);
  spans->count = (uint8_t)count;
  spans->mask = (uint8_t)mask;
}

uint16_t* ppu_layer_buffer(Ppu* ppu, int, int screen, int) { return screen ? ppu->sub_line : ppu->main_line; }

void ppu_clear_line_buffer(Ppu* ppu, uint16_t* buffer) {
  int begin, end;
  ppu_visible_fill_range(ppu, &begin, &end);
  ppu_fill_codes(buffer, begin, end, kPpuBackdropCode);
}

void ppu_merge_objs(Ppu* ppu, int line, int screen, bool copy) {
  uint16_t* buffer = screen ? ppu->sub_line : ppu->main_line;
  const uint16_t* objs = ppu->obj_line;
  for_each_layer_span(ppu, 4, line, screen, [&](int begin, int end) {
    Span span = clip_span(begin, end);
    if (copy) {
      std::memcpy(buffer + kOrigin + span.begin, objs + kOrigin + span.begin,
                  sizeof(uint16_t) * (size_t)(span.end > span.begin ? span.end - span.begin : 0));
      return;
    }
    for (int i = span.begin + kOrigin; i < span.end + kOrigin; ++i) {
      if (objs[i] > buffer[i]) buffer[i] = objs[i];
    }
  });
}

void ppu_draw_screen(Ppu* ppu, int line, int screen) {
  uint16_t* buffer = screen ? ppu->sub_line : ppu->main_line;
  if (ppu->line_has_sprites) ppu_merge_objs(ppu, line, screen, true);
  const uint8_t bgmode = ppu->regs.bgmode;
  switch (bgmode & 7) {
    case 0: {
      static const uint16_t kHigh[4] = {0xC000, 0xB120, 0x3240, 0x3160};
      static const uint16_t kLow[4] = {0x8000, 0x7120, 0x1240, 0x1160};
      for (int n = 0; n < 4; ++n) ppu_draw_bg_layer(ppu, buffer, line, screen, n, 2, kHigh[n], kLow[n], layer_mosaic(ppu, n));
      break;
    }
    case 1:
      ppu_draw_bg_layer(ppu, buffer, line, screen, 0, 4, 0xC000, 0x8000, layer_mosaic(ppu, 0));
      ppu_draw_bg_layer(ppu, buffer, line, screen, 1, 4, 0xB100, 0x7100, layer_mosaic(ppu, 1));
      ppu_draw_bg_layer(ppu, buffer, line, screen, 2, 2, (bgmode & 8) ? 0xF200 : 0x3200, 0x1200, layer_mosaic(ppu, 2));
      break;
    case 2:
      for_each_layer_span(ppu, 0, line, screen, [&](int b, int e) {
        ppu_draw_bg_offset_per_tile(ppu, buffer, line, 0, 0xC000, 0x8000, b, e);
      });
      for_each_layer_span(ppu, 1, line, screen, [&](int b, int e) {
        ppu_draw_bg_offset_per_tile(ppu, buffer, line, 1, 0xB100, 0x7100, b, e);
      });
      break;
    case 3:
      for_each_layer_span(ppu, 0, line, screen, [&](int b, int e) { ppu_draw_bg_8bpp(ppu, buffer, line, 0, 0xC000, 0x8000, b, e); });
      for_each_layer_span(ppu, 1, line, screen, [&](int b, int e) {
        if (bgmode & 0x20) {
          ppu_draw_bg_big_tiles(ppu, buffer, line, 1, 4, 0xB100, 0x7100, false, b, e);
        } else {
          ppu_draw_bg_plain<4>(ppu, buffer, line, 1, 0xB100, 0x7100, b, e);
        }
      });
      break;
    // Modes 4-6 order the layers as OBJ 3, BG1 high, OBJ 2, BG2 high, OBJ 1, BG1 low, OBJ 0, BG2
    // low: each BG takes a z of its own between the sprites' (BG2 low above the backdrop's z 0).
    case 4:
      for_each_layer_span(ppu, 0, line, screen, [&](int b, int e) {
        ppu_draw_bg_pixel_rules<8, false>(ppu, buffer, line, screen, 0, 0xC000, 0x4000, b, e);
      });
      for_each_layer_span(ppu, 1, line, screen, [&](int b, int e) {
        ppu_draw_bg_pixel_rules<2, false>(ppu, buffer, line, screen, 1, 0x8100, 0x1100, b, e);
      });
      break;
    case 5:
    case 6:
      for_each_layer_span(ppu, 0, line, screen, [&](int b, int e) {
        ppu_draw_bg_pixel_rules<4, true>(ppu, buffer, line, screen, 0, 0xC000, 0x4000, b, e);
      });
      if ((bgmode & 7) == 5) {
        for_each_layer_span(ppu, 1, line, screen, [&](int b, int e) {
          ppu_draw_bg_pixel_rules<2, true>(ppu, buffer, line, screen, 1, 0x8100, 0x1100, b, e);
        });
      }
      break;
    default: break;
  }
}

void ppu_new_render_line(Ppu* ppu, int line) {
  uint32_t* row = ppu_output_row(ppu, line);
  const int margin = ppu->margin;
  const PpuRegisters& r = ppu->regs;
  if (r.inidisp & 0x80) {
    ppu_clear_output_row(ppu, line);
    return;
  }
  ppu_clear_line_buffer(ppu, ppu->main_line);
  ppu_draw_screen(ppu, line, 0);

  bool sub_drawn = false;
  if ((r.cgwsel & 0x30) != 0x30 && (r.cgwsel & 2) && (r.cgadsub & 0x3F)) {
    ppu_clear_line_buffer(ppu, ppu->sub_line);
    if (r.ts != 0) {
      ppu_draw_screen(ppu, line, 1);
      sub_drawn = true;
    }
  }

  LineSpans spans;
  int left, right;
  line_extents(ppu, &left, &right);
  line_window_spans(&spans, ppu, 5, line);
  static const uint8_t kT[8] = {0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
  const int c = r.cgwsel >> 6, p = (r.cgwsel >> 4) & 3;
  const uint8_t keep = (uint8_t)(kT[c + 4] ^ (kT[c] & spans.mask));
  const uint8_t allow = (uint8_t)(kT[p + 4] ^ (kT[p] & spans.mask));

  if (margin > left) std::memset(row, 0, sizeof(uint32_t) * (size_t)(margin - left));
  if (margin > right) std::memset(row + 256 + margin + right, 0, sizeof(uint32_t) * (size_t)(margin - right));

  const uint8_t* bright = ppu->brightness_table;
  const uint8_t* half = ppu->half_brightness_table;
  const bool halve = (r.cgadsub & 0x40) != 0;
  const bool subtract = (r.cgadsub & 0x80) != 0;
  const bool use_sub = (r.cgwsel & 2) != 0;
  const uint16_t fixed = r.fixed_colour;
  const bool bypass_all = fixed == 0 && !halve && !sub_drawn;
  const uint16_t* main = ppu->main_line + kOrigin;
  const uint16_t* sub = ppu->sub_line + kOrigin;
  uint32_t* out = row + margin;
  const uint32_t* rgb = ppu_cgram_rgb(ppu);
  const uint32_t black = (uint32_t)bright[0] << 16 | (uint32_t)bright[0] << 8 | bright[0];

  for (int k = 0; k < spans.count; ++k) {
    Span span = clip_span(spans.edges[k], spans.edges[k + 1]);
    const int f = (keep >> k & 1) ? 31 : 0;
    const int enable = (allow >> k & 1) ? (r.cgadsub & 0x3F) : 0;
    if (enable == 0 || bypass_all) {
      if (f == 0) {
        for (int x = span.begin; x < span.end; ++x) out[x] = black;
        continue;
      }
      int x = span.begin;
      for (; x + 4 <= span.end; x += 4) {
        out[x] = rgb[main[x] & 0xFF];
        out[x + 1] = rgb[main[x + 1] & 0xFF];
        out[x + 2] = rgb[main[x + 2] & 0xFF];
        out[x + 3] = rgb[main[x + 3] & 0xFF];
      }
      for (; x < span.end; ++x) out[x] = rgb[main[x] & 0xFF];
      continue;
    }
    for (int x = span.begin; x < span.end; ++x) {
      uint16_t code = main[x];
      // Layers without colour math show their CGRAM colour, or black outside the clip window.
      if (((enable >> ((code >> 8) & 15)) & 1) == 0) {
        out[x] = f != 0 ? rgb[code & 0xFF] : black;
        continue;
      }
      uint16_t colour = ppu->cgram[code & 0xFF];
      int cr = colour & f, cg = (colour >> 5) & f, cb = (colour >> 10) & f;
      const uint8_t* table = bright;
      uint16_t addend = fixed;
      if (use_sub) {
        uint16_t s = sub[x];
        if (s & 0xFF) {
          addend = ppu->cgram[s & 0xFF];
          if (halve) table = half;
        }
      } else if (halve) {
        table = half;
      }
      int ar = addend & 31, ag = (addend >> 5) & 31, ab = (addend >> 10) & 31;
      if (subtract) {
        cr = cr > ar ? cr - ar : 0;
        cg = cg > ag ? cg - ag : 0;
        cb = cb > ab ? cb - ab : 0;
      } else {
        cr += ar;
        cg += ag;
        cb += ab;
      }
      out[x] = (uint32_t)table[cr] << 16 | (uint32_t)table[cg] << 8 | table[cb];
    }
  }
}
