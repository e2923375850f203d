#include "host/host_seams.h"

#include <cstdio>

#include <SDL3/SDL.h>

#include "machine/snes/snes.h"
#include "mods/mods_runtime.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/machine_api.h"
#include "runtime/state/rollback.h"
#include "runtime/state/savestate.h"

#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/input/keybinds.h"
#include "host/launcher_handoff.h"

// ---- Guest runtime: the runtime's host interface, save states and the battery save. ----

static bool CreateMachine(const uint8_t* rom, int32_t size) { return SnesInit(rom, size) != nullptr; }
static void RunFrame(uint32_t input) { snes_run_frame(input); }
static void RenderFrame(void) {
  if (g_game_info && g_game_info->render_frame) g_game_info->render_frame();
}
static void SetHiddenFrame(bool hidden) {
  if (g_snes) g_snes->hidden_frame = hidden ? 1 : 0;
}
static void SaveSram(void) { (void)snes_sram_save(); }

static const HostRuntimeOps kDefaultRuntime = {
    snes_set_game_info,   CreateMachine,    RunFrame, RenderFrame, snes_reset,  snes_state_generation,
    snes_set_joypad,      snes_input_seat_count, snes_enable_guest_clock_apu, snes_apu_pace_ratio,
    SetHiddenFrame,       snes_sram_load,   SaveSram, savestate_save_file, savestate_load_file,
    savestate_slot_command, runahead_run_frame, snes_sram_load_problem,
};
HostRuntimeOps g_host_runtime = kDefaultRuntime;

// ---- Input: SDL gamepads and keybinds.ini. ----

static uint16_t KeyboardWord(int32_t player) {
  if (player < 0 || player > 7) return 0;
  uint16_t word = keybinds_read_pad(SDL_GetKeyboardState(nullptr), player + 1);
  // Players 3 to 8 have no keybinds.ini rows of their own by default: their [KeyMap] keys count too.
  return player < 2 ? word : (uint16_t)(word | g_key_buttons_more[player]);
}
static bool PadPresent(int32_t slot) { return slot >= 0 && slot < kPadSlotCount && g_pad_slots[slot].instance_id != -1; }
static uint8_t PadStick(int32_t slot) { return slot >= 0 && slot < kPadSlotCount ? g_pad_slots[slot].stick_bits : 0; }
static void ClearPadStick(int32_t slot) {
  if (slot >= 0 && slot < kPadSlotCount) g_pad_slots[slot].stick_bits = 0;
}

static const HostInputOps kDefaultInput = {HandleGamepadEvent, KeyboardWord, PadPresent, PadStick, ClearPadStick,
                                           OpenGamepads};
HostInputOps g_host_input = kDefaultInput;

// ---- Launcher: its window cannot open in this build (action 2). ----

static int32_t NoLauncherWindow(const char*, LauncherSettings*, LauncherDescriptor*, const char*, const char*,
                                char* rom_out, size_t rom_out_size) {
  if (rom_out && rom_out_size) rom_out[0] = '\0';
  std::fprintf(stderr, "launcher: the launcher window is not part of this build; starting without it\n");
  return kLauncherActionNoWindow;
}
static void NoRelaunch(const char*) {
  std::fprintf(stderr, "launcher: rebuild and relaunch are not part of this build\n");
}
// Without the launcher library no console family is known and no rebuild job exists.
static int32_t NoConsoleFamily(const char*, LauncherDescriptor*) { return 0; }
static void NoRebuildJobs(LauncherDescriptor*, const char*) {}
// Without a launcher window there is nothing to tell that it runs over the game.
static void NoHostedWindow(int32_t) {}

static const HostLauncherOps kDefaultLauncher = {NoLauncherWindow, ApplyLauncherSettings, NoRelaunch, NoConsoleFamily,
                                                 NoRebuildJobs, NoHostedWindow};
HostLauncherOps g_host_launcher = kDefaultLauncher;

// ---- Mods: the mods system's entry points; the runtime's hooks follow it from its start-up on. ----

static int32_t InitializeMods(const char* root, const char* game_id, const char* rom_sha256) {
  mods_install_runtime_seams();
  return snes_mod_runtime_initialize_c(root, game_id, rom_sha256);
}

static const HostModsOps kDefaultMods = {snes_mod_runtime_set_rom_catalog_c, InitializeMods,
                                         snes_mod_runtime_last_error_c, snes_mod_runtime_commit_c,
                                         snes_mod_runtime_activate_plugins_c, snes_mod_runtime_launcher_provider_c};
HostModsOps g_host_mods = kDefaultMods;

void HostSeamsReset(void) {
  g_host_runtime = kDefaultRuntime;
  g_host_input = kDefaultInput;
  g_host_launcher = kDefaultLauncher;
  g_host_mods = kDefaultMods;
}
