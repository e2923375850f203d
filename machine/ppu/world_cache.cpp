/*
 * Remembers, for BG1 and BG2, tilemap entries at their place in a 4096 by 512 tile world, with one
 * presence bit per cell, so tiles scrolled out of the 32- or 64-column hardware map can still be
 * drawn in the screen's margins. ws_world_enable_layer allocates a layer's grid and stores its
 * camera. Once per frame, ws_world_update turns requested layers active and copies the visible
 * part of the tilemap from VRAM. Between updates, ws_world_store_tile places single VRAM writes,
 * and ws_world_lookup_tile reads cells back for tiles not wholly on the 256-pixel screen. All of
 * them share the file-wide layer state.
 */
#include "machine/ppu/world_cache.h"

#include <cstdlib>
#include <cstring>

#include "machine/ppu/ppu.h"

namespace {

// 2,097,152 cells, so the presence bitmap takes kCells / 8 = 262,144 bytes.
constexpr size_t kCells = (size_t)kWsWorldColumns * kWsWorldRows;

struct WsWorldLayer {
  // Set by ws_world_enable_layer and consumed by ws_world_update, which copies it into active and
  // clears it, so a layer must be enabled again before every update to stay active.
  uint8_t requested;
  uint8_t active;
  uint8_t wide;
  int32_t direction;  // sign of the last change of camera X; 0 until it first moves
  // 3 or 4 after an update; 0 before the first, which shift_of reads as 3.
  uint8_t tile_shift;
  int32_t camera_x, camera_y;
  int32_t hscroll, vscroll;
  // VRAM word address of the map, (BGnSC & 0xFC) << 8, so 0x58 gives 0x5800.
  uint16_t tilemap_base;
  uint16_t* cells;   // world row x 4096 + world column
  uint8_t* present;  // one bit per cell
};

WsWorldLayer g_layers[2];

WsWorldLayer* layer_of(int layer) { return layer == 0 || layer == 1 ? &g_layers[layer] : nullptr; }

inline int shift_of(const WsWorldLayer& w) { return w.tile_shift ? w.tile_shift : 3; }

// Both bounds in one unsigned compare each: a negative column or row is as far outside as 4096.
inline bool inside_world(int32_t column, int32_t row) {
  return (uint32_t)column < (uint32_t)kWsWorldColumns && (uint32_t)row < (uint32_t)kWsWorldRows;
}

// Cells outside the world are dropped. Row 2, column 5 is index 8197: the entry goes to
// cells[8197], the presence bit to bit 5 of byte 1024.
inline void store_cell(WsWorldLayer& w, int32_t column, int32_t row, uint16_t entry) {
  if (!inside_world(column, row)) return;
  const size_t index = (size_t)row * kWsWorldColumns + (size_t)column;
  w.cells[index] = entry;
  w.present[index >> 3] = (uint8_t)(w.present[index >> 3] | (1u << (index & 7)));
}

inline bool cell_present(const WsWorldLayer& w, size_t index) { return (w.present[index >> 3] >> (index & 7)) & 1; }

}  // namespace

void ws_world_enable_layer(int layer, int32_t camera_x, int32_t camera_y) {
  WsWorldLayer* w = layer_of(layer);
  if (w == nullptr) return;
  if (w->cells == nullptr) {
    w->cells = static_cast<uint16_t*>(std::calloc(kCells, sizeof(uint16_t)));
    w->present = static_cast<uint8_t*>(std::calloc(kCells / 8, 1));
    // Either allocation failing frees both and zeroes the layer, so cells stays null, every other
    // function treats the layer as off and the next enable tries again.
    if (w->cells == nullptr || w->present == nullptr) {
      std::free(w->cells);
      std::free(w->present);
      *w = WsWorldLayer{};
      return;
    }
  }
  w->requested = 1;
  if (camera_x != w->camera_x) w->direction = camera_x > w->camera_x ? 1 : -1;
  w->camera_x = camera_x;
  w->camera_y = camera_y;
  w->hscroll = camera_x;
  w->vscroll = camera_y;
}

void ws_world_set_scroll(int layer, int32_t hscroll, int32_t vscroll) {
  WsWorldLayer* w = layer_of(layer);
  if (w == nullptr) return;
  w->hscroll = hscroll;
  w->vscroll = vscroll;
}

void ws_world_update(const Ppu* ppu) {
  if (ppu == nullptr) return;
  for (int n = 0; n < 2; ++n) {
    WsWorldLayer& w = g_layers[n];
    w.active = w.requested;
    w.requested = 0;
    if (!w.active || w.cells == nullptr) continue;
    const uint8_t sc = ppu->regs.bgsc[n];
    w.wide = sc & 1;
    // BGMODE bit 4 + n picks 16x16 tiles for this layer.
    const int s = ((ppu->regs.bgmode >> (4 + n)) & 1) ? 4 : 3;
    w.tile_shift = (uint8_t)s;
    w.tilemap_base = (uint16_t)((sc & 0xFC) << 8);
    // Visible tiles plus one when the camera is not tile-aligned: 8x8 tiles at camera X 13 give 32
    // + 1, capped at 32; 16x16 tiles at X 0 give 16.
    int columns = (256 >> s) + ((w.camera_x & ((1 << s) - 1)) != 0 ? 1 : 0);
    if (columns > 32) columns = 32;
    const int rows = s == 3 ? 29 : 16;
    const int column_mask = w.wide ? 63 : 31;
    for (int i = 0; i < columns; ++i) {
      const int c = ((w.hscroll >> s) + i) & column_mask;
      const int32_t world_x = (w.camera_x >> s) + i;
      for (int j = 0; j < rows; ++j) {
        const int r = ((w.vscroll >> s) + j) & 31;
        // Wide-map columns 32-63 live in the second 0x400-word screen: base 0x5800, column 35, row
        // 2 reads word 0x5C43.
        const uint16_t entry = ppu->vram[(w.tilemap_base + (c >= 32 ? 0x400 : 0) + r * 32 + (c & 31)) & 0x7FFF];
        store_cell(w, world_x, (w.camera_y >> s) + j, entry);
      }
    }
  }
}

void ws_world_store_tile(uint16_t word_address, uint16_t word) {
  for (WsWorldLayer& w : g_layers) {
    if (!w.active || w.cells == nullptr) continue;
    // Word distance from the map base, wrapped to 16 bits so addresses below the base come out
    // large and are skipped.
    const int d = (word_address - w.tilemap_base) & 0xFFFF;
    if (d >= (w.wide ? 0x800 : 0x400)) continue;
    const int c = (d & 31) + ((w.wide && (d & 0x400)) ? 32 : 0);
    const int r = (d >> 5) & 31;
    const int s = shift_of(w);
    const int32_t camera_column = w.camera_x >> s;
    int32_t world_x;
    if (!w.wide) {
      // k is the column's place right of the scroll column: HOFS 80 with 8x8 tiles puts column 12
      // at k 2.
      const int k = (c - (w.hscroll >> s)) & 31;
      world_x = camera_column + k;
      // Moving left, the far columns are the ones just written past the left edge.
      if (w.direction < 0 && k >= 24) {
        world_x = camera_column + k - 32;
        if (world_x < 0) world_x = 0;
      }
    } else {
      int32_t page = w.camera_x >> (s + 5);
      // The camera's 32-column page is kept when its parity matches the map half, else the next
      // page in the direction of motion: camera X 256 with 8x8 tiles is page 1, so column 5 lands
      // on world column 69 unless moving left.
      if ((page & 1) != (c >= 32 ? 1 : 0)) page += w.direction < 0 ? -1 : 1;
      world_x = page * 32 + (c & 31);
    }
    const int32_t camera_row = w.camera_y >> s;
    // The row is placed relative to the camera row modulo 32: camera row 40 and map row 10 give
    // world row 42.
    store_cell(w, world_x, camera_row + ((r - camera_row) & 31), word);
  }
}

uint16_t ws_world_lookup_tile(int layer, int32_t screen_x, int32_t scrolled_y, uint16_t, uint16_t,
                              uint16_t vram_entry) {
  const WsWorldLayer* w = layer_of(layer);
  if (w == nullptr || !w->active || w->cells == nullptr) return vram_entry;
  const int s = shift_of(*w);
  // Tiles drawn wholly within 0-255 keep the live entry; with 8x8 tiles x 248 does, x 252 falls to
  // the cache.
  if (screen_x >= 0 && screen_x + (1 << s) <= 256) return vram_entry;
  const int32_t wx = w->camera_x + screen_x;
  const int32_t wy = w->camera_y + ((scrolled_y - w->vscroll) & 0x3FF);
  if (wx < 0 || wy < 0 || !inside_world(wx >> s, wy >> s)) return vram_entry;
  const size_t index = (size_t)(wy >> s) * kWsWorldColumns + (size_t)(wx >> s);
  // Cells never stored fall back to the VRAM entry.
  return cell_present(*w, index) ? w->cells[index] : vram_entry;
}

void ws_world_clear(void) {
  for (WsWorldLayer& w : g_layers) {
    // Allocations stay; clearing the presence bits is enough because lookups read a cell only when
    // its bit is set.
    if (w.present != nullptr) std::memset(w.present, 0, kCells / 8);
    w.requested = 0;
    w.active = 0;
  }
}

bool ws_world_layer_active(int layer) {
  const WsWorldLayer* w = layer_of(layer);
  return w != nullptr && w->active && w->cells != nullptr;
}

int32_t ws_world_camera_x(int layer) {
  const WsWorldLayer* w = layer_of(layer);
  return w ? w->camera_x : 0;
}

int32_t ws_world_camera_y(int layer) {
  const WsWorldLayer* w = layer_of(layer);
  return w ? w->camera_y : 0;
}

int32_t ws_world_scroll_y(int layer) {
  const WsWorldLayer* w = layer_of(layer);
  return w ? w->vscroll : 0;
}

int ws_world_tile_shift(int layer) {
  const WsWorldLayer* w = layer_of(layer);
  return w ? shift_of(*w) : 3;
}
