// The static record that makes the generic desktop host this particular game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/startup/rom_identity.h"

struct GameInfo;
struct FrameStats;
struct ModsProvider;
struct LauncherDescriptor;
struct ViewportRect;

struct GameDescriptor {
  const char* display_name;
  const char* window_title;
  const char* launcher_title;
  const char* region;
  const char* rom_file_name;
  const char* rom_sha256;  // 64 hex digits of the image without copier header, or empty
  const char* rom_crc32;   // 8 hex digits, or empty
  const char* title_id;
  const char* build_version;
  const char* env_prefix;
  const char* sram_path;
  const char* default_config_text;
  const GameInfo* game_info;
  int32_t max_players;
  int32_t launcher_flag;
  int32_t msu1_supported;
  double frame_rate;
  int32_t width;
  int32_t height;
  int32_t widescreen;
  int32_t alt_state_keys;
  int32_t aspect_option;
  int32_t shader_option;
  void* (*create_spc_player)(void);
  ModsProvider* (*launcher_provider_hook)(void);
  void (*config_loaded_hook)(void);
  void (*rom_loaded_hook)(const uint8_t* data, uint32_t size);
  void (*reset_hook)(void);
  void (*frame_begin_hook)(void);
  void (*frame_stats_hook)(const FrameStats* stats);
  int32_t (*frame_produced_hook)(void);
  int32_t (*output_size_hook)(int32_t drawable_width, int32_t drawable_height, int32_t* width, int32_t* height);
  void (*frame_end_hook)(uint32_t frame);
  void (*frame_buffer_hook)(uint32_t* pixels, uint32_t frame);
  int32_t (*compose_frame_hook)(uint32_t* out, int64_t pitch, const uint32_t* frame, int32_t width, int32_t height,
                                double blend);
  double (*presentation_rate_hook)(double display_rate);
  int32_t (*window_width_hook)(int32_t output_width);
  int32_t (*window_height_hook)(void);
  // Places the picture: frame and window sizes in, the backends' fitted rectangle in and out.
  void (*viewport_hook)(int32_t frame_w, int32_t frame_h, int32_t window_w, int32_t window_h, ViewportRect* rect);
  const char* const* aspect_options;
  int32_t aspect_option_count;
  const char* aspect_option_label;
  const char* aspect_option_help;
  const char* const* accepted_sha1;
  int32_t accepted_sha1_count;
  int32_t rewind_supported;
  int32_t ingame_launcher_supported;
  void (*launcher_customize_hook)(LauncherDescriptor* descriptor);
  void (*shutdown_hook)(void);
  const RomIdentity* rom_identities;
  int32_t rom_identity_count;
  const char* rom_hint;
};

// This build's descriptor. Its expected ROM hashes are build-time values (TW_EXPECTED_ROM_SHA256,
// TW_EXPECTED_ROM_CRC32); a build without them verifies no ROM and runs every one unverified.
extern const GameDescriptor g_thornwake_descriptor;

// The descriptor of the run, set once by the host start-up; null before that.
extern const GameDescriptor* g_game_descriptor;

// The hint appended to ROM messages when the descriptor gives none.
extern const char* const kGameDefaultRomHint;

// Checks the descriptor's expected-ROM hashes: each is empty or well-formed hex of its length,
// and both are given or neither. False with the reason in message otherwise; a start-up that
// gets false must refuse to run rather than verify nothing.
bool game_descriptor_identity_valid(const GameDescriptor* descriptor, char* message, size_t message_size);

// The expected SHA-256 to verify against: the descriptor's hash, or an empty text when the build
// names none (rom_check_file then accepts every ROM without identifying it).
const char* game_expected_rom_sha256(const GameDescriptor* descriptor);

// The descriptor's rom_hint, or kGameDefaultRomHint when empty.
const char* game_rom_hint(const GameDescriptor* descriptor);
