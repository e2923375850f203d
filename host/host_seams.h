// The subsystems the host's start-up, main loop and shutdown call but that live elsewhere: the
// guest runtime (machine creation, frames, resets, save states and battery saves), gamepad
// devices, the launcher window and the mods system. Each is one table of function pointers; where
// the subsystem is not built its default says so plainly: no gamepad is seen, the launcher window
// cannot open. Tests put stand-ins in the runtime's table.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameInfo;
union SDL_Event;

// Defaults: the runtime's own functions.
struct HostRuntimeOps {
  void (*set_game_info)(const GameInfo* info);
  // Creates the machine, loads the cartridge and resets it; false when it cannot.
  bool (*snes_init)(const uint8_t* rom, int32_t size);
  void (*run_frame)(uint32_t input);
  // The title's deferred render pass after a frame (GameInfo render_frame).
  void (*render_frame)(void);
  void (*reset)(int32_t flags);  // bit 0: keep the battery RAM
  uint64_t (*state_generation)(void);
  void (*set_joypad)(int32_t pad, uint16_t word);
  int32_t (*input_seat_count)(void);
  void (*enable_guest_clock_apu)(void);
  // Guest periods the last frame took (audio pacing); 1 without audio pacing.
  double (*apu_pace_ratio)(void);
  void (*set_hidden_frame)(bool hidden);
  void (*sram_load)(void);
  void (*sram_save)(void);
  // Whole save states to and from a file; false (with the reason printed) when it fails.
  bool (*state_save_file)(const char* path);
  bool (*state_load_file)(const char* path);
  // The numbered and quick slots: op 1 saves, anything else loads; true when it worked.
  bool (*state_slot_command)(int32_t op, int32_t slot);
  // One host frame with run-ahead; false when run-ahead is off (the caller runs the frame).
  bool (*runahead_run_frame)(uint32_t input);
  // The toast for a battery file sram_load could not use; null or "" when there is none.
  const char* (*sram_problem)(void);
};
extern HostRuntimeOps g_host_runtime;

// Gamepad devices and the keyboard binding sources (keybinds.ini); the key map and the command
// dispatcher are the input module's own. Defaults: the SDL gamepads of the input module and the
// keybinds.ini keys (with the key-map buttons of players 3 to 8).
struct HostInputOps {
  // Gamepad arrival, removal, buttons and axes; true when the event was taken.
  bool (*handle_gamepad_event)(const SDL_Event* event);
  // The player's (0..7) keyboard word.
  uint16_t (*keyboard_word)(int32_t player);
  // Whether the pad slot (0..7) holds a device, and its stick-as-d-pad byte.
  bool (*pad_present)(int32_t slot);
  uint8_t (*pad_stick)(int32_t slot);
  void (*clear_pad_stick)(int32_t slot);
  void (*open_gamepads)(void);
};
extern HostInputOps g_host_input;

// The launcher (its window, and the rebuild relaunch).
enum : int32_t {
  kLauncherActionLaunch = 0,
  kLauncherActionQuit = 1,
  kLauncherActionNoWindow = 2,
  kLauncherActionRebuild = 3,
  kLauncherActionExit = 4,
};
struct LauncherSettings;
struct LauncherDescriptor;
struct HostLauncherOps {
  // Runs the launcher window to its end over the two records the host built; returns one of the
  // actions above. Writes the chosen ROM into rom_out.
  int32_t (*run_window)(const char* title, LauncherSettings* settings, LauncherDescriptor* descriptor,
                        const char* base_dir, const char* initial_rom, char* rom_out, size_t rom_out_size);
  // Writes the launcher's settings back into the host's settings (not after action 2).
  void (*apply_settings)(const LauncherSettings* settings, const char* config_path);
  // Starts the rebuild or the program again and ends the process; never returns when it works.
  void (*relaunch)(const char* rom_path);
  // Fills the console-family fields of a zeroed descriptor; 1 for a known console id.
  int32_t (*set_console)(const char* console_id, LauncherDescriptor* descriptor);
  // Installs the rebuild jobs into the descriptor.
  void (*setup_codegen)(LauncherDescriptor* descriptor, const char* title);
  // 1 while the window runs over the running game (SDL stays the host's), 0 afterwards.
  void (*set_hosted)(int32_t hosted);
};
extern HostLauncherOps g_host_launcher;

struct RomIdentity;
struct ModsProvider;
struct HostModsOps {
  // The accepted dumps for the mods system's ROM checks (kept, not copied).
  void (*set_rom_catalog)(const RomIdentity* rows, int32_t count);
  // Null: start-up leaves the mods system alone.
  int32_t (*initialize)(const char* root, const char* game_id, const char* rom_sha256);
  const char* (*last_error)(void);
  int32_t (*commit)(const char* rom_path);
  void (*activate_plugins)(void);
  // The provider table the launcher's mods pages call; null when there is none.
  const ModsProvider* (*launcher_provider)(void);
};
extern HostModsOps g_host_mods;

// Every table back to its defaults (tests).
void HostSeamsReset(void);
