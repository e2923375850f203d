// The mods system as plain callers see it: the entry points the host, the guest runtime and the
// cartridge loader call (no exception ever leaves them), and the ways code linked into the
// executable hooks the running game as a trusted plugin.
#pragma once

#include <cstdint>
#include <vector>

struct RomIdentity;
struct ModsProvider;

void snes_mod_runtime_set_rom_catalog_c(const RomIdentity* rows, int32_t count);
int32_t snes_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256);
const char* snes_mod_runtime_last_error_c(void);
// The launcher's table of mod operations (mods/mods_provider.h); C callers use it too.
extern "C" const ModsProvider* snes_mod_runtime_launcher_provider_c(void);
int32_t snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c(void);
void snes_mod_runtime_frame_tick_c(void);
int32_t snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
int32_t snes_mod_runtime_synthetic_sram_size_c(void);

// Points the runtime's seams (frame tick, APU write filter, synthetic save-RAM size) at the entry
// points above.
void mods_install_runtime_seams(void);

// ---- Trusted plugins ----

typedef void (*ModsFrameTick)(void);
typedef int32_t (*ModsApuWriteFilter)(uint16_t address, uint8_t value);
typedef void (*ModsActivation)(void);

// The lists the entry points walk. Activation empties the tick and filter lists before it calls
// the activation callbacks and the plugin entries, which add what they need for this run.
std::vector<ModsFrameTick>& mods_frame_tick_callbacks(void);
std::vector<ModsApuWriteFilter>& mods_apu_write_filters(void);
std::vector<ModsActivation>& mods_activation_callbacks(void);
// Sets the save-RAM size plugins ask the cartridge loader to give a board without one.
void mods_set_synthetic_sram_size(int32_t bytes);

// Offers a trusted plugin under its id: features that claim the id resolve to `entry`, which
// activation calls. False for an invalid id or a null entry; a second offer of the id replaces the
// first. `context` is the plugin's own word, kept and never read.
bool mods_register_trusted_plugin(const char* plugin_id, void (*entry)(void), void* context = nullptr);
void mods_unregister_trusted_plugin(const char* plugin_id);
