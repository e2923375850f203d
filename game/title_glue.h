// The title's glue around the frame driver: its GameInfo table, the program module with the
// compiled-entry tables, and the descriptor hooks for the output size and the widescreen margins.
#pragma once

#include <cstdint>

struct GameInfo;
struct ProgramModule;
struct AotEntry;
struct RamGuardEntry;

extern const GameInfo g_thornwake_game_info;
extern const ProgramModule g_thornwake_program_module;
extern const AotEntry g_thornwake_aot_entries[2];
extern const RamGuardEntry g_thornwake_ram_guards[1];

void game_run_frame(void);
void game_render_frame(void);
void game_reset(void);
// Registers this program's module "main" (runs once, before main, from a static initialiser).
void program_module_register_main(void);

// The host's widescreen setting (off until the host sets it).
void game_set_widescreen_setting(int on);
int32_t game_output_size(int32_t window_w, int32_t window_h, int32_t* w, int32_t* h);
void game_widescreen_update(uint32_t frame);

// The widescreen world cache the frame-end hook drives (the machine's by default); null slots mean
// there is no cache to drive.
struct TitleWorldCacheHooks {
  void (*clear)(void);
  void (*enable_layer)(int layer, uint16_t x, uint16_t y);
  void (*set_scroll)(int layer, uint16_t hofs, uint16_t vofs);
  void (*update)(void);
};
extern TitleWorldCacheHooks g_title_world_cache_hooks;

struct TitleState {
  uint8_t tracking;
  uint8_t vram_changed;
};
TitleState* title_state(void);
void title_state_note_vram_write(uint16_t word_address);
