// The console families the launcher serves: one static ConsoleProfile per family (what the host's
// descriptor does not say: action rows, controller types, players and seats, save media, pages,
// file patterns, pictures), the console-id matchers and the family fields of a fresh descriptor.
#pragma once

#include <cstdint>

#include "host/launcher_records.h"

struct LauncherModel;
struct LauncherDiscIdentity;

struct ConsoleAction {
  const char* name;
  int32_t index;
};

struct ControllerType {
  int32_t id;
  const char* name;
  int32_t action_count;
};

struct ConsoleProfile {
  const char* console_id;
  const char* platform_name;
  const char* media_noun;
  const ConsoleAction* actions;
  int32_t action_count;  // at most 24
  const char* pad_image;
  const char* pad_analog_image;
  const char* pad_digital_image;
  int32_t max_players;
  int32_t keys_per_action;
  const ControllerType* controller_types;
  int32_t controller_type_count;
  int32_t seats_limited_to_four;
  int32_t save_media_mode;  // 1 cartridge save, 2 memory cards
  int32_t save_media_count;
  bool (*scan_memory_card)(LauncherModel* model, int32_t slot);
  int32_t level_option;  // a 1..16 setting with default 8
  int32_t disc_console;
  bool (*fallback_disc_identify)(LauncherModel* model, LauncherDiscIdentity* identity);
  uint32_t hotkey_mask;  // bit n shows host hotkey n
  const char* const* dashboard_pages;  // null-terminated
  const char* const* settings_pages;
  const char* const* controller_pages;
  const char* const* screen_models;
  int32_t screen_model_count;
  const char* const* file_patterns;
  int32_t file_pattern_count;
  const char* file_description;
  const char* const* renderer_names;  // two names, or null for "Software" and "OpenGL"
  int32_t audio_option;
  const char* brand_image;
  const char* wordmark_image;
};

// The profile the descriptor's platform display name selects (never null).
const ConsoleProfile* launcher_find_console_profile(const LauncherDescriptor* descriptor);

// Console-id aliases, ASCII case ignored, whole text only; 0 for null.
int32_t console_id_is_snes(const char* id);
int32_t console_id_is_psx(const char* id);
int32_t console_id_is_nes(const char* id);
int32_t console_id_is_genesis(const char* id);
int32_t console_id_is_gb(const char* id);
int32_t console_id_is_gbc(const char* id);
int32_t console_id_is_nds(const char* id);

// Fills the family fields of a zeroed descriptor from a console id; 1 when a family matched.
int32_t launcher_descriptor_set_console(const char* console_id, LauncherDescriptor* descriptor);

// Whether the profile is the one with this console id (false when either id or the profile is null).
bool launcher_profile_is(const ConsoleProfile* profile, const char* console_id);
