// The widescreen background world cache: for BG1 and BG2, every tilemap entry the game has shown or
// written, kept at its place in the level (world tiles from the game's camera), so the margins
// beyond the 256-pixel screen show the level instead of the wrapped-around tilemap.
//
// Layers are 0 (BG1) and 1 (BG2); every operation ignores other layer numbers. Emulation thread only.
#pragma once

#include <cstdint>

struct Ppu;

enum : int {
  kWsWorldColumns = 4096,
  kWsWorldRows = 512,
};

// Allocates the layer's world on first use (a failed allocation leaves the layer off), asks for it
// to be active after the next update and stores the camera (also as the scroll until set).
void ws_world_enable_layer(int layer, int32_t camera_x, int32_t camera_y);
void ws_world_set_scroll(int layer, int32_t hscroll, int32_t vscroll);
// Once per frame: requested layers become active and take the visible part of the tilemap.
void ws_world_update(const Ppu* ppu);
// A VRAM word write (word address, new word), placed in each active layer whose map it hits.
void ws_world_store_tile(uint16_t word_address, uint16_t word);
// The entry to draw for a tile whose first drawn pixel is at screen x on scrolled line y (line + VOFS).
uint16_t ws_world_lookup_tile(int layer, int32_t screen_x, int32_t scrolled_y, uint16_t hscroll,
                              uint16_t tilemap_address, uint16_t vram_entry);
// Forgets every remembered tile of both layers and turns them off.
void ws_world_clear(void);
bool ws_world_layer_active(int layer);
int32_t ws_world_camera_x(int layer);
int32_t ws_world_camera_y(int layer);
int32_t ws_world_scroll_y(int layer);
// The layer's tile size shift at the last update (3 for 8x8, 4 for 16x16).
int ws_world_tile_shift(int layer);
