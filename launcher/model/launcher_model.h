// The launcher's whole working state: one flat, trivially copyable record built from the host's
// settings block and descriptor, edited by the pages through the accessors, and copied back to the
// host's settings when the window closes. Label measuring copies it whole, so it owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/launcher_records.h"
#include "launcher/model/netplay_service.h"

struct ConsoleProfile;

enum RomVerdict : int32_t {
  kRomVerdictNone = 0,
  kRomVerdictVerified = 1,
  kRomVerdictUnverified = 2,
  kRomVerdictWrong = 3,
  kRomVerdictUnknown = 4,
  kRomVerdictArchive = 5,
  kRomVerdictUnreadable = 6,
};

enum LauncherScreen : int32_t {
  kScreenDashboard = 0,
  kScreenSettings = 1,
  kScreenController = 2,
  kScreenLobbyList = 3,
  kScreenMods = 4,
  kScreenAssist = 5,
  kScreenCredits = 6,
  kScreenLobbyRoom = 7,
  kScreenNetplayMode = 8,
  kScreenSignIn = 9,
};

enum LauncherModelAction : int32_t {
  kModelActionNone = 0,
  kModelActionPlay = 1,
  kModelActionQuit = 2,
  kModelActionRestart = 3,
};

enum : int32_t {
  kLauncherMaxDiscs = 8,
  kLauncherHotkeys = 18,
  kLauncherExtraKeys = 12,
  kLauncherLabelSize = 32,
  kLauncherClashSize = 128,
};

// The Report Message dialog's draft.
struct ReportDraft {
  uint8_t open;
  char message_id[40];
  char player_name[64];
  int32_t reason;  // 0..6
  char note[512];
  char error[160];
};

// One chat input: the text being typed, the last line serial seen and a refocus request.
struct ChatEdit {
  char text[256];
  int32_t last_serial;
  uint8_t refocus;
};

// What a binding widget has armed; all zero while idle.
struct BindingCapture {
  uint8_t active;  // a key or pad capture of an action row or assist slot
  int32_t row;
  int32_t slot;     // 0 primary, 1 secondary
  uint8_t on_pad;   // 0 waits for a key, 1 for a gamepad button
  uint8_t guided;   // the "Map All Bindings" sequence runs
  uint8_t wait_pad_release;
  int32_t guided_step;
  uint8_t mouse_allowed;
  uint8_t extra_key_active;
  int32_t extra_key_index;  // 0..11
  uint8_t assist_target;
  uint8_t hotkey_active;
  int32_t hotkey_index;  // 0..17
  char hotkey_refusal[128];  // why the last key pressed for the hotkey was refused ("" when none)
  char control_refusal[128];  // the same for a player's keyboard control
  // Escape ended a capture; a page running a sequence of captures reads this to stop the sequence.
  uint8_t escape_cancelled;
};

struct BindingLabels {
  char key[kLauncherPlayers][kLauncherBindingRows][kLauncherLabelSize];
  char key_secondary[kLauncherPlayers][kLauncherBindingRows][kLauncherLabelSize];
  char pad[kLauncherPlayers][kLauncherBindingRows][kLauncherLabelSize];
  char extra_key[kLauncherExtraKeys][kLauncherLabelSize];
  char hotkey[kLauncherHotkeys][kLauncherLabelSize];
  // A key the game gives to a keyboard player's control and to a [KeyMap] command at once, told
  // under each of the two rows in the words of a refused capture ("X is taken by Reset"); "" when
  // the row's key does one thing only.
  char key_clash[kLauncherPlayers][kLauncherBindingRows][kLauncherClashSize];
  char hotkey_clash[kLauncherHotkeys][kLauncherClashSize];
};

struct LauncherModel {
  // 1. Titles and file names.
  const char* title;
  const char* subtitle;
  const char* platform_name;
  const char* rom_path_file;

  // 2. What the descriptor offers, copied once (flags as 0/1).
  uint8_t msu1_capable;
  const char* msu1_patch_path;
  const char* msu1_patch_prompt;
  uint8_t msu1_offer_pending;
  uint8_t msu1_patched_written;
  uint8_t has_battery_save;
  const char* battery_save_path;
  uint8_t solar_offered;
  uint8_t hosted;
  uint8_t integer_scaling_offered;
  uint8_t hd_textures_offered;
  const char* password_text_path;
  const char* password_record_path;
  int32_t password_record_min_size;
  int32_t password_record_offset;
  const char* password_label;
  const char* password_label2;
  char password[128];
  uint8_t zapper_offered;
  uint8_t zapper_mouse_aim;
  uint8_t zapper_crosshair;
  uint16_t memcard_mask[2];
  uint8_t memcard_new[2];
  uint8_t memcard_formatted[2];
  uint8_t memcard_scanned[2];
  decltype(LauncherDescriptor::identify_disc) identify_disc;
  decltype(LauncherDescriptor::attach_sbi) attach_sbi;
  decltype(LauncherDescriptor::scan_memory_card) scan_memory_card;
  decltype(LauncherDescriptor::verify_bios) verify_bios;
  decltype(LauncherDescriptor::verify_bios_with_context) verify_bios_with_context;
  void* verify_bios_context;
  decltype(LauncherDescriptor::paths_chosen) paths_chosen;
  decltype(LauncherDescriptor::disc_paths_chosen) disc_paths_chosen;
  void* paths_context;
  decltype(LauncherDescriptor::scan_transfer_pak) scan_transfer_pak;
  uint8_t host_stores_paths;
  // Job block: zero unless the descriptor offers jobs.
  uint8_t jobs_offered;
  decltype(LauncherDescriptor::prepare) prepare;
  LauncherJobStep generate;
  decltype(LauncherDescriptor::bios_prepare) bios_prepare;
  LauncherJobStep rebuild;
  LauncherJobStep fmv_optimize;
  LauncherJobStep fmv_timing;
  decltype(LauncherDescriptor::tools_check) tools_check;
  decltype(LauncherDescriptor::tools_describe) tools_describe;
  decltype(LauncherDescriptor::toolchain_ensure) toolchain_ensure;
  decltype(LauncherDescriptor::update_check) update_check;
  const char* generate_title;
  const char* generate_explanation;
  const char* generate_button;
  const char* bios_prepare_button;
  const char* bios_prepare_note;
  const char* bios_prepare_title;
  const char* bios_prepare_status;
  const char* bios_ready_text;
  const char* prepare_status;
  const char* sources_ready_text;
  const char* rebuild_status;
  const char* build_complete_text;
  const char* fmv_optimize_status;
  const char* fmv_optimize_done;
  const char* fmv_timing_status;
  const char* fmv_timing_done;
  uint8_t build_after_prepare;
  uint8_t restart_after_build;
  uint8_t setup_required;
  uint8_t setup_forced;
  uint8_t toolchain_needed;
  // The generate step's flags: it works on the selected content, it rebuilds, setup continues by
  // itself once complete, a toolchain step comes first.
  uint8_t job_uses_content;
  uint8_t job_rebuilds;
  uint8_t job_continues_after_prepare;
  uint8_t job_has_toolchain_step;
  uint8_t sources_prepared;
  char last_build_path[512];
  uint8_t exit_requested;  // by the disc identification
  LauncherTransferPakInfo tpak_info[4];
  uint8_t tpak_valid[4];
  int32_t tpak_count;  // controllers with a pak port, 0..4
  // Display, audio, input and assist options.
  const char* const* renderer_labels;
  const char* const* renderer_names;
  int32_t renderer_count;
  const char* renderer_note;
  const char* const* internal_resolution_labels;
  const int32_t* internal_resolution_values;
  int32_t internal_resolution_count;
  const char* internal_resolution_note;
  uint8_t render_thread_offered;
  uint8_t window_size_offered;
  uint8_t renderer_offered;
  uint8_t internal_resolution_offered;
  uint8_t supersampling_offered;
  uint8_t antialiasing_offered;
  uint8_t texture_filter_offered;
  uint8_t scaling_filter_offered;
  uint8_t sharp_fractional_offered;
  uint8_t screen_model_offered;
  uint8_t scanlines_offered;
  uint8_t fmv_filter_offered;
  uint8_t frame_interpolation_offered;
  uint8_t presentation_target_offered;
  uint8_t skip_fmv_offered;
  uint8_t display_aspect_offered;
  uint8_t display_aspect_lock_offered;
  uint8_t shader_offered;
  uint8_t frame_blend_offered;
  uint8_t vsync_offered;
  uint8_t run_ahead_offered;
  uint8_t rewind_offered;
  uint8_t affine_smoothing_offered;
  uint8_t hide_linear_filtering;
  uint8_t hq_audio_offered;
  uint8_t mouse_offered;
  uint8_t keyboard_mouse_offered;
  uint8_t motion_offered;
  uint8_t light_gun_offered;
  uint8_t controller_pak_offered;
  uint8_t hide_binding_table;
  uint8_t bindings_in_settings;
  uint8_t shared_deadzone_steps;
  uint8_t virtual_stylus_offered;
  uint8_t assist_tools_offered;
  uint8_t online_identity_offered;
  uint8_t ingame_launcher;
  uint8_t quick_mods_card;
  uint8_t sbi_offered;
  const char* region_subtitle;
  const char* config_path;
  const char* bindings_path;
  const char* const* content_patterns;
  int32_t content_pattern_count;
  const char* content_description;
  const char* system_file_noun;
  const char* artwork_folder;
  const char* online_identity_note;
  const char* aspect_caption;
  const char* aspect_help;
  uint8_t aspect_experimental;
  const char* const* audio_devices;
  int32_t audio_device_count;
  const char* const* assist_action_names;
  const char* assist_description;
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t fast_forward_scale;
  // Netplay and mods.
  uint8_t netplay_available;
  uint8_t netplay_hook_active;
  void (*screen_hook)(void* context, int32_t entering, int32_t screen);
  void* screen_hook_context;
  const NetplayService* netplay;
  const ModsProvider* mods_provider;
  const char* const* netplay_view_options;
  int32_t netplay_view_option_count;
  // ROM patches.
  uint8_t rom_patches_offered;
  const char* patched_rom_cache_dir;
  const char* expected_patched_sha1;
  char patch_status[256];
  char patched_rom_path[512];
  char patched_rom_sha1[41];
  // Option lists.
  const char* const* aspect_labels;
  int32_t aspect_label_count;
  uint32_t aspect_mask;
  const char* const* screen_layouts;
  int32_t screen_layout_count;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const char* const* languages;
  int32_t language_count;
  int32_t assist_count;      // 0..8
  int32_t assist_mask_slot;  // the assist slot that takes button-mask codes, -1 none
  int32_t assist_default_keys[8];
  int32_t assist_default_pads[8];
  int32_t assist_value_min;
  int32_t assist_value_max;
  int32_t assist_value_step;
  // Controller types and players.
  uint8_t controller_type_offered;
  uint8_t controller_type_per_player;
  int32_t controller_type_fixed;  // 0..2
  int32_t players;
  // Expected identity of the content.
  uint32_t expected_crc32;
  uint8_t has_expected_crc32;
  const uint8_t* expected_sha256;  // 32-byte digests
  int32_t expected_sha256_count;
  const char* const* expected_sha1;
  int32_t expected_sha1_count;
  const LauncherRomIdentity* identities;
  int32_t identity_count;
  const char* hint;
  decltype(LauncherDescriptor::describe_rom_header) explain_dump;
  void* explain_dump_context;
  const char* media_noun;
  uint8_t needs_bios;

  // 3. The console profile in force.
  const ConsoleProfile* profile;

  // 4. Content selection.
  uint8_t rom_selected;
  char rom_path[512];
  char sha1[41];
  char file_name[128];
  char size_text[48];
  uint8_t crc_match;
  uint8_t sha256_match;
  uint8_t sha1_match;
  int32_t verdict;  // RomVerdict
  char sha256[65];
  char crc32[9];
  char identified_as[128];
  char advice[1024];
  const LauncherDiscRow* discs;
  int32_t disc_count;
  int32_t selected_disc;  // -1 without discs
  char disc_paths[kLauncherMaxDiscs][512];
  char disc_labels[kLauncherMaxDiscs][32];
  char disc_serial[16];
  char disc_region[8];
  uint8_t disc_identified;
  int32_t disc_verdict;
  int32_t disc_verdict2;
  int32_t disc_digest_valid;
  char disc_digest[65];
  char disc_message[160];
  int32_t disc_further;
  uint8_t rom_locked;
  int32_t sbi_word;              // the descriptor's SBI support, shown by the game page
  int32_t online_identity_word;  // and its online-identity option

  // 5. Settings: the working copy, the defaults snapshot and whether there is one.
  LauncherSettings settings;
  LauncherSettings defaults;
  uint8_t has_defaults;

  // 6. Navigation and questions.
  int32_t screen;  // LauncherScreen
  int32_t action;  // LauncherModelAction
  int32_t selected_player;
  uint8_t skip_launcher_question;
  uint8_t fmv_optimize_question;
  uint8_t fmv_timing_question;
  uint8_t setup_wizard_open;
  uint8_t toolchain_step_satisfied;

  // 7. Toolchain.
  uint8_t auto_download;
  uint8_t tools_installed;
  uint8_t update_available;
  uint8_t update_declined;
  char toolchain_version[64];
  char toolchain_latest[64];
  char offline_zip[512];

  // 8. BIOS.
  uint8_t bios_usable;
  uint8_t bios_second_flag;
  uint8_t bios_needs_prepare;
  char bios_status[256];
  uint8_t bios_settled;
  uint8_t bios_rejected;
  uint8_t bios_switch_open;
  char bios_candidate[512];
  uint8_t continue_setup_after_job;
  uint8_t bios_switch_pending;
  char bios_previous[512];
  uint8_t bios_not_ready_open;

  // 9. Job display; the error line is shared with content selection.
  uint8_t job_running;
  float spinner;
  float progress;  // -1: none
  char job_title[128];
  char status[256];
  char error[256];
  char battery_save_error[640];   // why the last Import or Clear failed, shown on the save row
  char battery_save_notice[640];  // where the last Import or Clear moved an unusable save
  // The battery RAM of the ROM the game will run, by its header, kept for the save row's check:
  // the ROM it was read from ("" until read) and its size (0: none, or the ROM cannot be read).
  char battery_ram_rom[512];
  uint32_t battery_ram_size;
  char mods_status[256];
  // Mods screen: the view (0 features, 1 installed packages), the selections and the search text.
  int32_t mods_view;
  int32_t selected_feature;
  int32_t selected_package;
  char mods_search[96];

  // 10. Netplay pages.
  int32_t netplay_mode;  // 1 LAN / Direct IP, 2 online
  int32_t selected_lobby;
  char netplay_status[160];
  char lobby_url[256];
  char host_lobby_name[96];
  char host_password[64];
  char host_port[16];
  char advertised_ip[64];
  char preferred_ip[64];
  LocalAddress local_addresses[8];
  int32_t local_address_count;
  char room_address[96];
  uint8_t in_lan_lobby;
  uint8_t host_lan_only;
  uint8_t lobby_refresh_started;
  uint8_t automatch_open;
  uint8_t match_offer_shown;
  uint8_t join_direct_open;
  char direct_host[64];
  char direct_port[16];
  char join_password[64];
  uint8_t lobby_settings_open;
  uint8_t lobby_mods_open;
  int32_t input_delay;
  uint8_t manual_input_delay;
  int32_t input_prediction;
  uint8_t manual_input_prediction;
  uint8_t rollback_enabled;
  char public_ip[64];
  uint8_t public_ip_probed;
  char match_relay[200];
  int32_t host_max_players;
  int32_t room_seat_count;
  ChatEdit lobby_chat_edit;
  ChatEdit server_chat_edit;
  char name_edit[64];
  char name_error[128];
  char lobby_name_error[128];
  uint8_t name_modal_open;
  uint8_t name_prompted;
  uint8_t host_modal_open;
  uint8_t network_modal_open;
  uint8_t password_modal_open;
  uint8_t moderation_modal_open;
  ReportDraft report;

  // 11. "Restore default settings?" open.
  uint8_t restore_defaults_open;

  // 12. Gamepads per player.
  int32_t pad_instance[kLauncherPlayers];
  char pad_name[kLauncherPlayers][64];

  // 13. Binding capture.
  BindingCapture capture;

  // 14. Binding labels.
  BindingLabels labels;
};
static_assert(std::is_trivially_copyable_v<LauncherModel>, "the launcher model is copied whole");

// Builds the model from the host's settings, descriptor and the ROM path it knows (each may be null).
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings, const LauncherDescriptor* descriptor,
                         const char* rom_path);
// Copies the working settings back over the host's block and remembers the chosen ROM.
void launcher_model_store_settings(LauncherModel* model, LauncherSettings* settings);
// The text, or "" for null.
const char* qel_text(const char* text);

// Copies text (null = "") into a fixed array, cut to fit and always terminated.
void launcher_copy_text(char* out, size_t out_size, const char* text);
