// The keyboard binding files of the other console families, each in its game runtime's own format:
// the PlayStation keybinds.ini, the N64 input.cfg, the NES keybinds.ini, the Genesis settings.ini
// and the Game Boy runtime_prefs.ini. Each store is a process-wide table that loads lazily from the
// path its operations are given (again when another path is given) and writes every change at
// once; a file that cannot be written keeps its old text while the table keeps the new value.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- PlayStation keybinds.ini: 5 players x 24 actions x 2 slots (primary, secondary). ----
enum : int32_t { kPsxKeyPlayers = 5, kPsxKeyActions = 24 };
int32_t psx_keybinds_key_from_name(const char* text);
void psx_keybinds_defaults(void);
// Number of lines naming a PlayStation-only action, or -1 when the file cannot be opened.
int32_t psx_keybinds_read(const char* path);
bool psx_keybinds_write(const char* path);
void psx_keybinds_load(const char* path);
int32_t psx_keybinds_get(const char* path, int32_t player, int32_t action, int32_t slot);
void psx_keybinds_set(const char* path, int32_t player, int32_t action, int32_t slot, int32_t key);
void psx_keybinds_reset_player(const char* path, int32_t player);
bool psx_keybinds_save(const char* path);  // true when written

// ---- N64 input.cfg: device 0 keyboard, 1 the pad layout all gamepads share; 18 inputs x 2 slots. ----
enum : int32_t { kN64Devices = 2, kN64Inputs = 18 };
enum N64InputKind : int32_t {
  kN64KindNone = 0,
  kN64KindKey = 1,
  kN64KindButton = 2,
  kN64KindAxisPlus = 3,
  kN64KindAxisMinus = 4,
  kN64KindJoyButton = 5,
  kN64KindJoyAxisPlus = 6,
  kN64KindJoyAxisMinus = 7,
};
bool n64_input_parse_field(const char* field, int32_t* kind, int32_t* value);
void n64_input_read(const char* path);
bool n64_input_write(const char* path);
void n64_input_load(const char* path);
void n64_input_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value);
void n64_input_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value);
void n64_input_reset(const char* path, int32_t device);
void n64_input_label(int32_t kind, int32_t value, char* out, size_t size);

// ---- NES keybinds.ini: 4 players x 8 buttons, 12 camera keys, the Zapper switches. ----
enum : int32_t { kNesPlayers = 4, kNesButtons = 8, kNesCameraKeys = 12 };
void nes_keybinds_read(const char* path);
bool nes_keybinds_write(const char* path);
void nes_keybinds_load(const char* path);
int32_t nes_keybinds_get(const char* path, int32_t player, int32_t button);
void nes_keybinds_set(const char* path, int32_t player, int32_t button, int32_t key);
void nes_keybinds_reset_player(const char* path, int32_t player);
int32_t nes_keybinds_extra_key(const char* path, int32_t index);
void nes_keybinds_reset_extra(const char* path);
void nes_keybinds_set_extra(const char* path, int32_t index, int32_t key);
void nes_keybinds_zapper_options(const char* path, bool* mouse, bool* crosshair);
// True when both switches were written.
bool nes_keybinds_set_zapper(const char* path, bool mouse, bool crosshair);

// ---- Genesis settings.ini: 4 players x 12 actions, a key and a pad binding each. ----
enum : int32_t { kGenesisPlayers = 4, kGenesisActions = 12 };
struct GenesisPadBinding {
  int32_t kind;  // 0 none, 1 button, 2 axis
  int32_t index;
  int32_t sign;  // -1 or +1 for an axis, else 0
};
int32_t genesis_action_index(const char* name);
void genesis_settings_defaults(int32_t player);
char* genesis_settings_trim(char* text);
void genesis_settings_read(const char* path);
bool genesis_settings_write(const char* path, int32_t player);
void genesis_settings_load(const char* path);
int32_t genesis_settings_get_key(const char* path, int32_t player, int32_t action);
GenesisPadBinding genesis_settings_get_pad(const char* path, int32_t player, int32_t action);
void genesis_settings_set_key(const char* path, int32_t player, int32_t action, int32_t key);
void genesis_settings_set_pad(const char* path, int32_t player, int32_t action, int32_t kind, int32_t index,
                              int32_t sign);
void genesis_settings_reset_player(const char* path, int32_t player);

// ---- Game Boy runtime_prefs.ini: 8 actions x 2 slots for one player. ----
enum : int32_t { kGbActions = 8 };
void gb_prefs_read(const char* path);
void gb_prefs_resolve_conflicts(void);
bool gb_prefs_write(const char* path);
void gb_prefs_load(const char* path);
int32_t gb_prefs_get(const char* path, int32_t action, int32_t slot);
void gb_prefs_set(const char* path, int32_t action, int32_t slot, int32_t key);
void gb_prefs_unbind_key(int32_t key, int32_t action, int32_t slot);
void gb_prefs_reset(const char* path);

// Forget a store's table, so its next use loads afresh.
void psx_keybinds_forget(void);
void n64_input_forget(void);
void nes_keybinds_forget(void);
void genesis_settings_forget(void);
void gb_prefs_forget(void);
