// Seats and the PlayStation multitap, each player's input source and controller type, and the
// binding capture a rebinding widget arms (with the guided "Map All Bindings" sequence).
#pragma once

#include <cstdint>

struct LauncherModel;

// Seats and players.
int32_t launcher_seat_count(const LauncherModel* model);
int32_t launcher_pak_seat_count(const LauncherModel* model);
void launcher_set_selected_player(LauncherModel* model, int32_t player);
bool launcher_multitap_visible(const LauncherModel* model);
bool launcher_multitap_allowed(const LauncherModel* model);
bool launcher_multitap_enabled(const LauncherModel* model);
bool launcher_multitap_analog_enabled(const LauncherModel* model);
void launcher_multitap_toggle(LauncherModel* model);
void launcher_multitap_analog_toggle(LauncherModel* model);

// Input sources and controller types.
void launcher_player_input_source_set(LauncherModel* model, int32_t player, int32_t source, int32_t pad_instance,
                                      const char* pad_name, const char* pad_guid);
void launcher_player_pad_type_follow_source(LauncherModel* model, int32_t player);
void launcher_player_pad_type_set(LauncherModel* model, int32_t player, int32_t type);
void launcher_player1_keyboard_select(LauncherModel* model, int32_t with_mouse);
int32_t launcher_player_action_count(const LauncherModel* model, int32_t player);
bool launcher_gamepad_in_use(const LauncherModel* model);

// Binding capture.
int32_t launcher_key_capture_begin(LauncherModel* model, int32_t row);
int32_t launcher_pad_capture_begin(LauncherModel* model, int32_t row);
int32_t launcher_binding_capture_begin_slot(LauncherModel* model, int32_t row, int32_t slot);
void launcher_assist_capture_begin(LauncherModel* model, int32_t slot, int32_t on_pad);
void launcher_extra_key_capture_begin(LauncherModel* model, int32_t index);
void launcher_hotkey_capture_begin(LauncherModel* model, int32_t index);
void launcher_map_all_bindings_begin(LauncherModel* model);
void launcher_map_all_bindings_step(LauncherModel* model);
void launcher_binding_capture_cancel(LauncherModel* model);
void launcher_extra_key_capture_cancel(LauncherModel* model);
void launcher_hotkey_capture_cancel(LauncherModel* model);
void launcher_capture_store_key(LauncherModel* model, int32_t code);
void launcher_capture_store_pad_button(LauncherModel* model, int32_t code);
int32_t launcher_pad_button_binding_code(const LauncherModel* model, int32_t assist_slot, int32_t button);

// Resets.
void launcher_assist_bindings_reset(LauncherModel* model);
void launcher_player_bindings_reset(LauncherModel* model, int32_t player);

// The profile's action count capped at 24 (12 without a profile).
int32_t launcher_profile_action_count(const LauncherModel* model);
// The row the guided sequence captures at a step (0..23).
int32_t launcher_guided_row(int32_t step);
