// keybinds.ini: the keyboard keys of the twelve SNES buttons of each player. The host keeps eight
// players of twelve rows; the launcher's binding pages edit a second copy of the same file with
// sixteen rows (l2, r2, l3, r3 added) for players 1 and 2. Both live beside the config.ini in force.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t { kKeybindsPlayers = 8, kKeybindsRows = 12, kLauncherKeybindsPlayers = 2, kLauncherKeybindsRows = 16 };

// Rows in file order: a, b, x, y, l, r, start, select, up, down, left, right (then l2, r2, l3, r3
// in the launcher's copy). Scancodes; 0 = unbound.
struct KeybindsPlayer {
  int32_t scancode[kKeybindsRows];
};

// "keybinds.ini" in the folder of the configuration path (through its last '/' or '\'), or in the
// working folder when the path has no folder, is null, or the result would not fit 512 bytes.
void keybinds_path_for(const char* config_path, char* out, size_t out_size);

// Remembers the configuration in force, so that the launcher's copy loaded without a path uses
// the same file as the host (the start-up calls it as soon as the configuration is read).
void keybinds_use_config(const char* config_path);
// The host's file: its remembered path ("keybinds.ini" before any keybinds_use_config).
const char* keybinds_path(void);

// Defaults for all eight players, then the file (written with the defaults when missing).
void keybinds_load(const char* config_path);
void keybinds_parse(const char* path);
void keybinds_write(const char* path);
// The player's (1..8; others read player 1) JoypadWord from SDL's keyboard state array.
uint16_t keybinds_read_pad(const bool* keyboard_state, int32_t player);
// Removes leading and trailing white space in place; returns text.
char* keybinds_trim(char* text);
const KeybindsPlayer* keybinds_player(int32_t player);  // 1..8, else null

// The launcher's copy.
void launcher_keybinds_load(const char* config_path);
void launcher_keybinds_parse(const char* path);
// Writes players 1 and 2 and keeps the file's [player3]..[player8] sections as they stand.
void launcher_keybinds_write(const char* path);
int32_t launcher_keybinds_get(int32_t player, int32_t row);
void launcher_keybinds_set(int32_t player, int32_t row, int32_t scancode);
void launcher_keybinds_reset_player(int32_t player);
void launcher_keybinds_save(void);
// The launcher copy's remembered path ("" until one was loaded).
const char* launcher_keybinds_path(void);
