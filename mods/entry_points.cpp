// The plain entry points: the exception barrier, the catalog's start-up, the commit and plugin
// activation, and the per-frame and per-APU-write hooks trusted plugins add themselves to.
#include <cstdio>
#include <exception>

#include "machine/snes/seams.h"
#include "mods/mods.h"
#include "mods/mods_runtime.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/runtime_hooks.h"

namespace {

// The accepted-ROM rows are held by pointer only, so the caller's array must stay alive while
// readers use it.
const RomIdentity* g_accepted_roms = nullptr;
int32_t g_accepted_rom_count = 0;
// Bumped on every catalog set, even when the rows are the same, so readers can detect a change by
// comparing generations.
uint32_t g_accepted_roms_generation = 0;
int32_t g_synthetic_sram_size = 0;

}  // namespace

// The line goes to stderr first because building the catalog message below can throw.
void mods_report_error(const char* function_name, const char* message) {
  std::fprintf(stderr, "mods: %s failed: %s\n", function_name, message);
  try {
    // The "Mods are unavailable" prefix separates a failed entry point from a refused commit.
    mods_catalog().last_error = std::string("Mods are unavailable: ") + message;
  } catch (...) {
    // Out of memory while reporting: the line above is all that can be said.
  }
}

// count may be null; in that case only the pointer is returned.
const RomIdentity* mods_accepted_roms(int32_t* count) {
  if (count) *count = g_accepted_rom_count;
  return g_accepted_roms;
}

uint32_t mods_accepted_roms_generation(void) { return g_accepted_roms_generation; }

// These are function-local statics built on first use, so they exist before anything registers
// into them.
std::vector<ModsFrameTick>& mods_frame_tick_callbacks(void) {
  static std::vector<ModsFrameTick> list;
  return list;
}

std::vector<ModsApuWriteFilter>& mods_apu_write_filters(void) {
  static std::vector<ModsApuWriteFilter> list;
  return list;
}

std::vector<ModsActivation>& mods_activation_callbacks(void) {
  static std::vector<ModsActivation> list;
  return list;
}

void mods_set_synthetic_sram_size(int32_t bytes) { g_synthetic_sram_size = bytes; }

// Null arguments and ids that fail the package id rules are refused. Registering the same id again
// replaces the earlier entry.
bool mods_register_trusted_plugin(const char* plugin_id, void (*entry)(void), void* context) {
  if (!plugin_id || !entry || !mods_valid_package_id(plugin_id)) return false;
  mods_trusted_plugins()[plugin_id] = TrustedPlugin{entry, context};
  return true;
}

void mods_unregister_trusted_plugin(const char* plugin_id) {
  if (plugin_id) mods_trusted_plugins().erase(plugin_id);
}

void snes_mod_runtime_set_rom_catalog_c(const RomIdentity* rows, int32_t count) {
  mods_barrier_void("snes_mod_runtime_set_rom_catalog_c", [&] {
    // A count of 0 or below clears the catalog whatever rows points to.
    g_accepted_roms = count < 1 ? nullptr : rows;
    g_accepted_rom_count = g_accepted_roms ? count : 0;
    ++g_accepted_roms_generation;
  });
}

int32_t snes_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256) {
  return mods_barrier("snes_mod_runtime_initialize_c", 0, [&] {
    // A null root falls back to "mods", and a null game id or hash becomes empty text.
    return mods_initialize(std::filesystem::path(root ? root : "mods"), game_id ? game_id : "",
                           rom_sha256 ? rom_sha256 : "")
               ? 1
               : 0;
  });
}

const char* snes_mod_runtime_last_error_c(void) {
  // The returned pointer points into the catalog's string, so it stays valid only until last_error
  // next changes.
  return mods_barrier("snes_mod_runtime_last_error_c", (const char*)nullptr,
                 [] { return mods_catalog().last_error.c_str(); });
}


int32_t snes_mod_runtime_commit_c(const char* rom_path) {
  return mods_barrier("snes_mod_runtime_commit_c", 0,
                 [&] { return mods_commit(std::filesystem::path(rom_path ? rom_path : "")) ? 1 : 0; });
}

void snes_mod_runtime_activate_plugins_c(void) {
  mods_barrier_void("snes_mod_runtime_activate_plugins_c", [] {
    ModCatalog& catalog = mods_catalog();
    if (!catalog.initialised) return;
    // Frame ticks, APU filters and the synthetic SRAM size are reset, so the activation callbacks
    // and plugins below register from scratch each time.
    mods_frame_tick_callbacks().clear();
    mods_apu_write_filters().clear();
    g_synthetic_sram_size = 0;
    // By index: a callback may add further callbacks.
    std::vector<ModsActivation>& activations = mods_activation_callbacks();
    for (size_t i = 0; i < activations.size(); ++i)
      if (activations[i]) activations[i]();
    // The plugin list is copied, so an entry that changes catalog.applied cannot disturb the loop.
    std::vector<ResolvedPlugin> plugins = catalog.applied.plugins;
    for (const ResolvedPlugin& plugin : plugins)
      if (plugin.entry) plugin.entry();
  });
}

void snes_mod_runtime_frame_tick_c(void) {
  mods_barrier_void("snes_mod_runtime_frame_tick_c", [] {
    std::vector<ModsFrameTick>& ticks = mods_frame_tick_callbacks();
    for (size_t i = 0; i < ticks.size(); ++i)
      if (ticks[i]) ticks[i]();
  });
}

int32_t snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  return mods_barrier("snes_mod_runtime_filter_apu_write_c", 0, [&] {
    std::vector<ModsApuWriteFilter>& filters = mods_apu_write_filters();
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i] && filters[i](address, value) != 0) return 1;
    return 0;
  });
}

int32_t snes_mod_runtime_synthetic_sram_size_c(void) {
  // The size stays 0 unless some callback sets it during activation.
  return mods_barrier("snes_mod_runtime_synthetic_sram_size_c", 0, [] { return g_synthetic_sram_size; });
}

// Routes the machine's frame-tick and APU-write seams and the synthetic SRAM hook through the
// barrier-wrapped entry points above.
void mods_install_runtime_seams(void) {
  g_snes_runtime_seams.mods_frame_tick = snes_mod_runtime_frame_tick_c;
  g_mods_apu_write_filter = snes_mod_runtime_filter_apu_write_c;
  // The current hooks are copied and only synthetic_sram_size is replaced, so the other installed
  // hooks stay as they were.
  SnesRuntimeHooks hooks = *snes_runtime_hooks();
  hooks.synthetic_sram_size = snes_mod_runtime_synthetic_sram_size_c;
  snes_set_runtime_hooks(&hooks);
}
