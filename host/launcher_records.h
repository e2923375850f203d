// The two records the host hands the launcher window: LauncherSettings (the settings that travel
// host -> launcher -> host) and LauncherDescriptor (the game, the accepted dumps, the capabilities
// offered, option lists, callbacks and service tables). The host fills and reads only some fields;
// the launcher the rest. Every pointer may be null.
#pragma once

#include <cstddef>
#include <cstdint>

struct ModsProvider;
struct NetplayService;

typedef int32_t InputSource;  // 0 none, 1 keyboard, 2 gamepad

// A settled netplay match; the launcher copies it whole and reads nothing but the ready flag.
struct NetplayMatchRecord {
  int32_t ready;
  int32_t local_slot;
  uint8_t service_data[240];  // the service's own (a u32 session id at byte 140 of the record)
};
static_assert(sizeof(NetplayMatchRecord) == 248, "the netplay match record is 248 bytes");

enum : int32_t { kLauncherPlayers = 8, kLauncherBindingRows = 24, kLauncherPathSize = 512 };

struct LauncherSettings {
  // Display and audio.
  int32_t output_method;  // 0 SDL, 1 SDL software, 2 OpenGL
  int32_t window_scale;
  int32_t window_width;
  int32_t fullscreen;  // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect_ratio;
  int32_t linear_filtering;
  int32_t sharp_fractional;
  int32_t affine_smoothing;
  int32_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1
  int32_t screen_layout;
  int32_t renderer_index;
  char renderer_name[64];
  int32_t supersampling;
  int32_t antialiasing;
  int32_t texture_filter;
  int32_t screen_model;
  int32_t scanlines;
  int32_t scanline_strength;
  int32_t frame_interpolation;
  int32_t presentation_target;
  int32_t frame_blend;
  int32_t vsync;  // 1 on, 2 off, 3 adaptive
  uint8_t render_thread;
  uint8_t present_thread;
  uint8_t smooth_motion;
  int32_t integer_scaling;
  int32_t hd_textures;
  char hd_texture_pack[kLauncherPathSize];
  char shader[kLauncherPathSize];
  int32_t fmv_filter;
  int32_t skip_fmvs;
  int32_t internal_resolution;
  int32_t enable_audio;
  int32_t audio_freq;
  int32_t volume;  // 0..100
  int32_t hq_audio;
  char audio_device[128];  // empty = system default
  int32_t msu1_enabled;
  char msu1_folder[kLauncherPathSize];
  int32_t language_index;
  int32_t level_option;  // 1..16, default 8
  int32_t display_aspect_lock;

  // Play, saves and system.
  int32_t skip_launcher;
  int32_t run_ahead;  // 0..4 frames
  int32_t rewind_enabled;
  int32_t rewind_depth;  // snapshot count
  int32_t rewind_interval;
  char bios_path[kLauncherPathSize];  // empty = the build's own
  int32_t memory_card_enabled[2];
  char memory_card_path[2][kLauncherPathSize];
  char transfer_pak_rom[4][kLauncherPathSize];
  char transfer_pak_save[4][kLauncherPathSize];
  int32_t transfer_pak_state[4];  // 1 inserted, -1 none, 0 not set
  int32_t rom_patch_enabled;
  char rom_patch_file[kLauncherPathSize];
  char rom_patch_source[kLauncherPathSize];
  char patched_rom_sha1[41];
  char patched_rom_crc32[9];
  int32_t disc_number;
  int32_t solar_live;
  int32_t solar_level;       // 0..8
  int32_t solar_irradiance;  // W/m², 300..1200
  char solar_postal_code[16];
  char solar_country_code[8];
  int32_t assist_enabled;
  int32_t fast_forward_speed;  // in units of 1/scale
  int32_t fast_forward_mode;   // 0 hold, 1 toggle
  int32_t assist_value;

  // Input.
  InputSource source[kLauncherPlayers];
  int32_t deadzone_percent[kLauncherPlayers];  // 0..100
  int32_t controller_type[kLauncherPlayers];
  int32_t pad_style[kLauncherPlayers];
  char pad_guid[kLauncherPlayers][40];  // empty = no pad
  int32_t chosen_gamepad[kLauncherPlayers];  // SDL instance id + 1, 0 none
  int32_t key_binds[kLauncherPlayers][kLauncherBindingRows];
  int32_t pad_binds[kLauncherPlayers][kLauncherBindingRows];
  int32_t assist_keys[8];
  int32_t assist_pads[8];
  int32_t mouse_player1;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_buttons[3];  // action index or -1
  float gyro_sensitivity;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t virtual_stylus;     // 1 on, -1 off
  int32_t zapper_mouse_aim;   // 1 on, -1 off; on when 0 or more
  int32_t zapper_crosshair;

  // Netplay.
  char player_name[64];
  NetplayMatchRecord netplay_match;
  int32_t netplay_view_index;
};

// One accepted dump as the launcher shows it.
struct LauncherRomIdentity {
  const char* label;
  const char* sha256;
  const char* sha1;
  const char* crc32;
  int32_t is_build_rom;  // the dump this build was made from (strict)
  const char* advice;
};

struct LauncherDiscRow {
  int32_t disc_number;
  const char* label;
  const char* default_path;
};

// What the BIOS verification says about one image (zeroed before each call).
struct LauncherBiosVerdict {
  int32_t accepted;  // usable without preparation
  int32_t second_flag;
  char message[160];
  int32_t needs_preparing;  // usable once compiled into the build
  int32_t settled;
};

// What the disc identification fills for one disc image (zeroed before the call).
struct LauncherDiscIdentity {
  char serial[16];
  char region[8];
  int32_t identified;
  int32_t verdict;  // 1 verified, 2 verified with warnings, 3 failed, else not recognised
  int32_t verdict2;
  int32_t digest_valid;
  char digest[65];
  char message[160];
  int32_t further;
  int32_t exit_request;
};

// A memory card as its scan sees it (zeroed before the call).
struct LauncherMemcardScan {
  int32_t formatted;
  int32_t reserved;
  uint8_t block_used[15];  // blocks 1..15, non-zero = used
  uint8_t spare;
};

// The Transfer Pak scan's record, the host's own layout.
struct LauncherTransferPakInfo {
  uint8_t bytes[152];
};
static_assert(sizeof(LauncherTransferPakInfo) == 152, "the Transfer Pak record is 152 bytes");

// A job reports its progress through this (fraction 0..1 or -1 for none, message or null).
typedef void (*LauncherJobProgress)(void* job, float fraction, const char* message);
// One job step over the content: the result path goes to output (512), the reason to error (256).
typedef int32_t (*LauncherJobStep)(const char* input, char* output, size_t output_size, char* error,
                                   size_t error_size, LauncherJobProgress progress, void* job);

struct LauncherDescriptor {
  // Texts and identity.
  const char* title;
  const char* subtitle;
  const char* platform_name;  // selects the console profile
  const char* console_id;     // also the theme key
  const char* media_noun;     // "ROM" when absent
  const char* region_subtitle;
  const char* config_path;
  const char* bindings_path;
  const char* icon_path;
  const char* rom_path_file;  // the remembered-ROM-path file
  int32_t max_players;
  int32_t launcher_flag;
  uint32_t rom_crc32_value;
  int32_t rom_identity_valid;
  const uint8_t* rom_sha256_bytes;  // 32-byte digests
  int64_t has_rom_sha256;           // their count
  const char* const* accepted_sha1;
  int64_t accepted_sha1_count;
  const LauncherRomIdentity* rom_catalog;
  int32_t rom_catalog_count;
  const char* rom_hint;
  const char* const* content_patterns;
  int32_t content_pattern_count;
  const char* content_description;
  const char* system_file_noun;
  const char* artwork_folder;
  const char* battery_save_path;  // null when the launcher runs over a running game
  const char* password_text_path;
  const char* password_record_path;
  int32_t password_record_min_size;
  int32_t password_record_offset;
  const char* password_label;
  const char* password_label2;
  const char* msu1_patch_path;
  const char* msu1_patch_prompt;
  const char* patched_rom_cache_dir;
  const char* patched_rom_sha1;
  const char* online_identity_note;
  const char* netplay_room_address;
  const LauncherSettings* defaults;
  int32_t hosted;  // 1 when the launcher runs over a running game

  // Capabilities (non-zero = offered).
  int32_t window_size_capability;
  int32_t renderer_capability;
  int32_t internal_resolution_capability;
  int32_t supersampling_capability;
  int32_t antialiasing_capability;
  int32_t texture_filter_capability;
  int32_t scaling_filter_capability;
  int32_t sharp_fractional_capability;
  int32_t integer_scaling_capability;
  int32_t hd_textures_capability;
  int32_t screen_model_capability;
  int32_t scanlines_capability;
  int32_t fmv_filter_capability;
  int32_t frame_interpolation_capability;
  int32_t presentation_target_capability;
  int32_t skip_fmv_capability;
  int32_t display_aspect_capability;
  int32_t display_aspect_lock_capability;
  int32_t shader_capability;
  int32_t frame_blend_capability;
  int32_t vsync_capability;
  int32_t render_thread_capability;
  int32_t run_ahead_capability;
  int32_t rewind_capability;
  int32_t affine_smoothing_capability;
  int32_t hide_linear_filtering;
  int32_t hq_audio_capability;
  int32_t msu1_supported;
  int32_t solar_sensor_capability;
  int32_t mouse_capability;
  int32_t keyboard_mouse_capability;
  int32_t motion_capability;
  int32_t light_gun_capability;
  int32_t zapper_capability;
  int32_t controller_pak_capability;
  int32_t controller_type_capability;
  int32_t controller_type_per_player;
  int32_t controller_type_fixed;  // 0..2 when not per player
  int32_t hide_binding_table;
  int32_t bindings_in_settings;
  int32_t shared_deadzone_steps;
  int32_t virtual_stylus_capability;
  int32_t assist_tools_capability;
  int32_t online_identity_capability;
  int32_t netplay_capability;
  int32_t open_netplay_at_start;
  int32_t ingame_launcher;
  int32_t quick_mods_card;
  int32_t content_locked;
  int32_t sbi_capability;
  int32_t needs_bios;
  int32_t rom_patches_capability;
  int32_t jobs_offered;
  int32_t setup_forced;
  int32_t toolchain_needed;
  int32_t setup_required;
  int32_t build_after_prepare;
  int32_t restart_after_build;
  int32_t host_stores_paths;

  // Lists, each with its count.
  const char* const* aspect_choices;
  int32_t aspect_choice_count;
  uint32_t aspect_mask;
  const char* aspect_caption;
  const char* aspect_help;
  int32_t aspect_experimental;
  const char* const* screen_layouts;
  int32_t screen_layout_count;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const char* const* internal_resolution_labels;
  const int32_t* internal_resolution_values;
  int32_t internal_resolution_count;
  const char* internal_resolution_note;
  const char* const* renderer_labels;
  const char* const* renderer_names;
  int32_t renderer_count;
  const char* renderer_note;
  const char* const* languages;
  int32_t language_count;
  const char* const* audio_devices;
  int32_t audio_device_count;
  const LauncherDiscRow* discs;  // at most 8 used
  int32_t disc_count;
  const char* const* netplay_view_options;  // at most 16 used
  int32_t netplay_view_option_count;
  const char* const* assist_actions;
  int32_t assist_action_count;
  const char* assist_description;
  int32_t assist_mask_slot;  // 1-based slot that takes button-mask codes
  int32_t assist_default_keys[8];
  int32_t assist_default_pads[8];
  int32_t assist_value_min;
  int32_t assist_value_max;
  int32_t assist_value_step;
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t fast_forward_scale;  // speed units per 1.0x
  int32_t pak_port_count;

  // Callbacks (context word first where they have one); every one may be null.
  int32_t (*describe_rom_header)(void* context, const uint8_t* data, size_t size, char* out, size_t out_size);
  void* describe_rom_header_context;
  int32_t (*verify_bios)(const char* bios_path, LauncherBiosVerdict* result);
  int32_t (*verify_bios_with_context)(void* context, const char* bios_path, const char* content_path,
                                      LauncherBiosVerdict* result);
  void* verify_bios_context;
  int32_t (*identify_disc)(const char* path, LauncherDiscIdentity* identity);
  // Attaches a subchannel file: the disc image to use instead goes to path_out.
  int32_t (*attach_sbi)(const char* disc_path, const char* sbi_path, char* path_out, size_t path_out_size,
                        char* message, size_t message_size);
  int32_t (*scan_memory_card)(const char* path, LauncherMemcardScan* result);
  int32_t (*scan_transfer_pak)(const char* rom_path, const char* save_path, LauncherTransferPakInfo* info);
  void (*paths_chosen)(void* context, const char* rom_path, const char* bios_path, int32_t disc_count);
  void (*disc_paths_chosen)(void* context, const char* const* disc_paths, int32_t disc_count, const char* bios_path);
  void* paths_context;
  void (*screen_hook)(void* context, int32_t entering, int32_t screen);
  void* screen_hook_context;
  // Jobs, on the launcher's job thread: each returns non-zero on success and writes its reason into
  // error (256 bytes) when it fails.
  int32_t (*prepare)(const char* input, char* output, size_t output_size, char* error, size_t error_size);
  LauncherJobStep generate;
  LauncherJobStep rebuild;
  LauncherJobStep fmv_optimize;
  LauncherJobStep fmv_timing;
  int32_t (*tools_check)(void);
  // Names the build tools the last check found (the pack's folder, or the system's tools) in out;
  // empty when none.
  void (*tools_describe)(char* out, size_t out_size);
  // mode 0 installs from the offline zip (null when none), 1 downloads, 2 downloads an update.
  int32_t (*toolchain_ensure)(int32_t mode, const char* offline_zip, char* error, size_t error_size,
                              LauncherJobProgress progress, void* job);
  // Fills the installed and the latest version texts; non-zero when a newer release exists.
  int32_t (*update_check)(char* installed, size_t installed_size, char* latest, size_t latest_size);
  int32_t (*bios_prepare)(const char* bios_path, char* error, size_t error_size, LauncherJobProgress progress,
                          void* job);
  const char* (*toolchain_version_text)(void);
  void (*netplay_release)(int32_t keep);

  // Job block texts and flags.
  const char* generate_title;
  const char* generate_explanation;
  const char* generate_button;
  const char* prepare_status;
  const char* sources_ready_text;
  const char* rebuild_status;
  const char* build_complete_text;
  const char* fmv_optimize_status;
  const char* fmv_optimize_done;
  const char* fmv_timing_status;
  const char* fmv_timing_done;
  const char* bios_prepare_button;
  const char* bios_prepare_note;
  const char* bios_prepare_title;
  const char* bios_prepare_status;
  const char* bios_ready_text;
  int32_t job_uses_content;
  int32_t job_rebuilds;
  int32_t job_continues_after_prepare;
  int32_t job_has_toolchain_step;

  // Service tables.
  const NetplayService* netplay_service;  // null: netplay is not offered
  const ModsProvider* mods_provider;
};
