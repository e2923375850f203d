// The one entry layer the pages, the rebinding filter, the run window and the frame loop call for
// controller bindings. Each entry reads the console id of the model's profile and sends the request
// to that family's store (the launcher keybinds.ini and config.ini for the SNES, keybinds.ini and
// input.ini for the PlayStation, input.cfg and input.ini for the N64, ...), then refreshes the
// label texts the pages draw. An entry whose console, model, player or row does not fit does
// nothing; none reports an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bindings/bind_text.h"  // binds_key_name, binds_pad_input_label

struct LauncherModel;
struct QelGamepadItem;

// ---- Process-wide paths (set by binds_load). ----
// config.ini as the host gave it, "config.ini" when none was given.
const char* binds_config_path(void);
// The console's bindings file as the descriptor gave it, or that console's default file name.
const char* binds_bindings_path(const LauncherModel* model);
const char* binds_psx_pad_store_path(void);
const char* binds_n64_pad_store_path(void);

// ---- Entries. Players are 1..8 unless said otherwise. ----
void binds_load(LauncherModel* model, const char* config_path, const char* bindings_path);
void binds_refresh_player_labels(LauncherModel* model, int32_t player);
void binds_refresh_all_labels(LauncherModel* model);
// False when the key was refused: on the consoles whose keys live in the launcher keybinds store, a
// key a [KeyMap] command holds (see binds_control_key_holder); the capture's control refusal then
// says who holds it and nothing changes.
bool binds_set_key(LauncherModel* model, int32_t player, int32_t row, int32_t code);
void binds_set_key_slot(LauncherModel* model, int32_t player, int32_t row, int32_t slot, int32_t code);
void binds_set_pad_input(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t index, int32_t sign);
void binds_reset_player(LauncherModel* model, int32_t player);
void binds_n64_set_input(LauncherModel* model, int32_t player, int32_t row, int32_t slot, int32_t kind, int32_t value);
void binds_nes_set_extra_key(LauncherModel* model, int32_t index, int32_t code);
void binds_nes_reset_keys(LauncherModel* model);
void binds_nes_refresh_key_labels(LauncherModel* model);
void binds_psx_load_pad_profile(LauncherModel* model, int32_t player);  // player 0..7 (clamped)
void binds_psx_name_pads(LauncherModel* model);
void binds_n64_forget_pad(LauncherModel* model, int32_t player);
void binds_psx_forget_pad(LauncherModel* model, int32_t player);
void binds_n64_rename_pad(LauncherModel* model, int32_t player, const char* name);
void binds_psx_rename_pad(LauncherModel* model, int32_t player, const char* name);
// The three saves are true only when the file was written.
bool binds_n64_save_pad(LauncherModel* model, int32_t player);
bool binds_psx_save_pad(LauncherModel* model, int32_t player);
bool binds_psx_save_keyboard(LauncherModel* model, int32_t player);
void binds_psx_assign_pads(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
void binds_psx_commit_pads(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
bool binds_psx_pad_device_at(int32_t index, char* guid, size_t guid_size, char* name, size_t name_size);
int32_t binds_psx_pad_device_count(void);
bool binds_psx_pad_name_is_custom(const char* guid);
bool binds_guid_assigned_elsewhere(const LauncherModel* model, int32_t player, const char* guid);  // player 0..7
bool binds_console_is_gameboy(const LauncherModel* model);
// The SDL scancode of a player's (1, 2) keyboard row (label row order) in the launcher keybinds
// store; -1 for a console that keeps its keys elsewhere or a row it does not have.
int32_t binds_launcher_key(const LauncherModel* model, int32_t player, int32_t row);

// ---- SNES: the [GamepadMap] layouts, the [Controller.<GUID>] pad profiles and the [KeyMap]
// hotkeys, all in config.ini. ----
enum : int32_t { kSnesPadEntries = 12, kSnesPadNameSize = 48 };
bool binds_snes_read_gamepad_map(int32_t player, char (*names)[kSnesPadNameSize]);  // player 0 or 1
void binds_snes_write_gamepad_map(int32_t player, const char (*names)[kSnesPadNameSize]);
void binds_snes_reset_gamepad_map(int32_t player);
void binds_snes_pad_map_names(int32_t player, char (*names)[kSnesPadNameSize]);
bool binds_snes_set_pad_button(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t index,
                               int32_t sign);
void binds_pad_button_display_name(const char* name, char* out, size_t size);
bool binds_snes_read_pad_profile_key(const char* guid, const char* key, char* out, size_t size);
void binds_snes_load_pad_profile(LauncherModel* model, int32_t player);  // players 1 and 2
bool binds_snes_save_pad_profile(LauncherModel* model, int32_t player);  // true when written
void binds_snes_rename_pad(LauncherModel* model, int32_t player, const char* name);
void binds_snes_forget_pad(LauncherModel* model, int32_t player);
void binds_snes_assign_pads(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
// True when the hotkey was stored. A key the host could not read back from config.ini (its
// reader cuts lines at '#' and splits key lists at ',') is refused and nothing changes.
bool binds_set_hotkey(LauncherModel* model, int32_t index, uint32_t keycode, uint16_t modifiers);
void binds_refresh_hotkey_labels(LauncherModel* model);
// The [KeyMap] command that a keyboard control on this key (an SDL scancode, pressed alone) would
// also run in the game, as the player knows it ("Reset", "Load 3"); false when none. Players 1 and
// 2's own [KeyMap] rows do not count: the game plays them from keybinds.ini.
bool binds_control_key_holder(const LauncherModel* model, int32_t scancode, char* holder, size_t size);
// Fills the model's clash texts (labels.key_clash, labels.hotkey_clash) from config.ini and the
// keybinds store: every control of a keyboard player whose key a [KeyMap] command also holds, and
// every hotkey whose key, without Ctrl, Alt or Shift, such a control holds, each naming the other
// side. However the clash came about (Reset to Defaults, a player moved to the keyboard, a file
// edited by hand), the player sees it and rebinds; nothing here changes a key.
void binds_refresh_key_clashes(LauncherModel* model);
// The [KeyMap] key of a hotkey (0..17), or null.
const char* binds_hotkey_key(int32_t index);
