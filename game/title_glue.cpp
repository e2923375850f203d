/*
 * Connects this title to the generic runtime. A static initialiser registers the "main" program
 * module with its two compiled entries before main runs, and the GameInfo table sends frame,
 * render and reset calls to the LLE frame driver. game_machine_created turns on the interpreter's
 * PEA rule only when the loaded ROM's SHA-256 matches the expected hash. game_widescreen_update,
 * driven by the frame-end hook, reads the map position and width from work RAM to set the PPU's
 * side margins and feed the world cache through g_title_world_cache_hooks. g_last_map_width
 * carries over between frames.
 */
#include "game/title_glue.h"

#include "game/compiled_functions.h"
#include "game/game_descriptor.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/interp_run.h"
#include "services/text_compare.h"
#include "machine/ppu/ppu.h"
#include "machine/ppu/world_cache.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/aot.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/game_info.h"
#include "runtime/bridge/program_module.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "game/program_digests.h"

// Each row maps a 24-bit guest address to its four compiled variants in M0X0, M0X1, M1X0, M1X1
// order. The IRQ entry at $00:84EA hands on to the routine at $80:84EE.
const AotEntry g_thornwake_aot_entries[2] = {
    {0x0084EA, 0, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0, {}},
    {0x8084EE, 0, {bank_80_84EE_M0X0, bank_80_84EE_M0X1, bank_80_84EE_M1X0, bank_80_84EE_M1X1}, 0, {}},
};

// No compiled body lives in work RAM; this row matches no 24-bit address.
const RamGuardEntry g_thornwake_ram_guards[1] = {{0xFFFFFFFF, 0, 0}};

// The counts 2 and 1 must match the lengths of the entry and guard arrays named beside them.
const ProgramModule g_thornwake_program_module = {
    "main",
    "",
    g_thornwake_aot_entries,
    2,
    g_thornwake_ram_guards,
    1,
    0x300000,
    TW_EXPECTED_ROM_SHA256_BYTES,
    TW_PROGRAM_DIGEST,
    TW_GENERATION_DIGEST,
};

// The title's PEA $C2AE rule belongs to the title's own verified dump on the main CPU only; any
// other cartridge (or an unverified dump) runs the instruction as the hardware does.
void game_machine_created(void) {
  // Falls back to this build's descriptor when the host has not set g_game_descriptor yet. An
  // empty expected hash or a mismatch leaves the rule off, and the comparison ignores hex letter
  // case.
  const char* expected = game_expected_rom_sha256(g_game_descriptor ? g_game_descriptor : &g_thornwake_descriptor);
  g_interp_title_pea_clears_y = *expected && text_equals_nocase(snes_loaded_rom_sha256(), expected) ? 1 : 0;
}

void game_run_frame(void) { lle_run_frame(); }
void game_render_frame(void) { lle_render_frame(); }
void game_reset(void) { lle_reset(); }

const GameInfo g_thornwake_game_info = {
    .title_id = "thornwakesaga",
    .machine_created = game_machine_created,
    .run_frame = game_run_frame,
    .render_frame = game_render_frame,
    .unused4 = nullptr,
    .save_prefix = "save",
    .save_extra = nullptr,
    .load_extra = nullptr,
    .after_load = nullptr,
    .reset = game_reset,
    .on_reset = nullptr,
    .coverage_default = 0,
    .min_state_version = 0,
    .rollback_extra_size = nullptr,
    .rollback_save_extra = nullptr,
    .rollback_load_extra = nullptr,
    .state_guard_key = nullptr,
    .validate_state = nullptr,
    .allow_state_io = nullptr,
    .filter_input = nullptr,
    .end_frame = nullptr,
};

// The static flag makes the static initialiser and any later explicit call register the module
// only once.
void program_module_register_main(void) {
  static bool done = false;
  if (done) return;
  done = true;
  program_module_register(&g_thornwake_program_module);
}

namespace {

// The module announces itself before the program's entry point runs.
struct RegisterMainModule {
  RegisterMainModule() { program_module_register_main(); }
} g_register_main_module;

int g_widescreen_setting = 0;
uint16_t g_last_map_width = 0;

// Reads a little-endian word, so offset + 1 must also lie inside g_ram.
uint16_t wram_word(uint32_t offset) { return (uint16_t)(g_ram[offset] | (g_ram[offset + 1] << 8)); }

void world_enable_layer(int layer, uint16_t x, uint16_t y) { ws_world_enable_layer(layer, x, y); }
void world_set_scroll(int layer, uint16_t hofs, uint16_t vofs) { ws_world_set_scroll(layer, hofs, vofs); }
// Without a machine the update receives a null PPU.
void world_update(void) { ws_world_update(g_snes ? g_snes->ppu : nullptr); }

}  // namespace

TitleWorldCacheHooks g_title_world_cache_hooks = {ws_world_clear, world_enable_layer, world_set_scroll, world_update};

void game_set_widescreen_setting(int on) { g_widescreen_setting = on ? 1 : 0; }

// The window size is ignored. Width is 384 in widescreen (256 plus 64 on each side), otherwise
// 256; height is always 224, and the return value equals the width.
int32_t game_output_size(int32_t, int32_t, int32_t* w, int32_t* h) {
  const int32_t width = g_widescreen_setting ? 384 : 256;
  if (w) *w = width;
  if (h) *h = 224;
  return width;
}

void game_widescreen_update(uint32_t) {
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (!ppu) return;
  if (!g_widescreen_setting) {
    ppu_set_widescreen_margin(ppu, 0);
    return;
  }
  // Modes 5 and 6 get no extents and mode 7 gets a flat 64-pixel margin on both sides. The other
  // modes clip the margins to the map below.
  const uint8_t mode = ppu->regs.bgmode & 7;
  if (mode == 5 || mode == 6) {
    ppu_set_widescreen_extents(ppu, 0, 0, 0);
    return;
  }
  if (mode == 7) {
    ppu_set_widescreen_margin(ppu, 64);
    return;
  }
  const uint16_t x = wram_word(0x0059);
  const uint16_t y = wram_word(0x005B);
  const uint16_t w = wram_word(0x08EE);
  int32_t left = 64, right = 64;
  // The width is taken as a count of 16-pixel columns; 0 or above 999 keeps both margins at 64.
  // Example: w = 20 (320 pixels) and x = 40 give left = 40 and right = 320 - 256 - 40 = 24. A map
  // of 256 pixels or less gets no margins.
  if (w >= 1 && w <= 999) {
    if ((int32_t)w * 16 <= 256) {
      left = right = 0;
    } else {
      left = x < 64 ? x : 64;
      const int32_t rest = (int32_t)w * 16 - 256 - (int32_t)x;
      right = rest < 0 ? 0 : (rest > 64 ? 64 : rest);
    }
  }
  ppu_set_widescreen_extents(ppu, left, right, 0);
  const TitleWorldCacheHooks& cache = g_title_world_cache_hooks;
  // Cached world data is dropped whenever the map width changes, so data from a map of another
  // width is not reused.
  if (w != g_last_map_width) {
    if (cache.clear) cache.clear();
    g_last_map_width = w;
  }
  // Only layers 0 and 1 are fed, each with the map position and its own scroll registers.
  for (int layer = 0; layer < 2; ++layer) {
    if (cache.enable_layer) cache.enable_layer(layer, x, y);
    if (cache.set_scroll) cache.set_scroll(layer, ppu->regs.hscroll[layer], ppu->regs.vscroll[layer]);
  }
  if (cache.update) cache.update();
}

TitleState* title_state(void) {
  // The function-local static is the one shared instance. It starts with tracking on and no change
  // recorded.
  static TitleState state = {0, 1};
  return &state;
}

// The address is ignored: any write while tracking sets the flag, and nothing here clears it.
void title_state_note_vram_write(uint16_t) {
  TitleState* state = title_state();
  if (state->tracking) state->vram_changed = 1;
}
