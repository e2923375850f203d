// The host's settings: config.ini (and config.local.ini over it), its built-in default text, the
// reader that fills HostConfig, and the in-place rewriter that keeps the user's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef int32_t InputSource;  // 0 none, 1 keyboard, 2 gamepad

struct HostConfig {
  int32_t window_width;
  int32_t window_height;
  uint8_t new_renderer;
  uint8_t ignore_aspect_ratio;
  uint8_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1
  uint8_t fullscreen;
  uint8_t window_scale;
  uint8_t enable_audio;
  uint8_t linear_filtering;
  uint8_t output_method;  // 0 SDL renderer, 1 SDL software, 2 OpenGL
  uint16_t audio_freq;
  uint8_t audio_channels;
  uint16_t audio_samples;
  uint8_t autosave;
  uint8_t no_sprite_limits;
  uint8_t widescreen;
  uint8_t display_perf_in_title;
  uint8_t disable_frame_delay;
  uint8_t skip_launcher;
  uint8_t expose_coverage_mod;
  int32_t coverage_capture;  // -1 not given, 0 off, 1 on
  char player_name[64];
  char rewind_gesture[64];
  char launcher_gesture[64];
  uint8_t frame_blend;
  uint8_t vsync;  // 0 off, 1 on, 2 adaptive
  uint8_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t run_ahead;
  char renderer[32];
  int32_t volume;
  uint8_t enable_snes9x_oracle;
  char* config_text;   // the last configuration text read; values such as shader point into it
  const char* shader;  // preset or GLSL path, or null
  uint8_t enable_gamepad[8];
  InputSource source_p[8];
  int32_t gamepad_deadzone;
  // The launcher's per-player stick dead zones in percent (0..100): Deadzone and DeadzoneP2.
  int32_t deadzone_percent[2];
};

extern HostConfig g_config;
extern uint8_t g_config_dirty;

const char* DefaultConfigText(void);
void LoadConfig(const char* path);
bool ParseConfigFile(const char* path, int depth);
bool ParseConfigKey(int section, const char* key, const char* value);
bool ParseVSyncValue(const char* text, uint8_t* out);
void WriteConfigFile(const char* path);

void SetRewindSupported(uint8_t supported);
bool DeadzoneWasMigrated(void);
bool VolumeKeysWereMigrated(void);
bool IsSourceConfigured(int player);
// The key-list parser sets this when it moved VolumeUp/VolumeDown off their former default keys.
void ConfigMarkVolumeKeysMigrated(void);
// Player count 2..8 (clamped): which per-player rows WriteConfigFile writes.
void SetPlayerCount(int count);
int GetPlayerCount(void);

// Frees every configuration text read so far and forgets shader and config_text. Only for a
// fresh start (tests, the fuzzer): values point into these texts.
void ConfigReleaseTexts(void);

// Everything back to zero as before the first LoadConfig, texts released, two players.
void ConfigReset(void);

// Where the reader's and rewriter's messages go; null means stderr.
extern std::FILE* g_config_messages;

// Sections as ParseConfigKey takes them.
enum ConfigSection : int {
  kConfigSectionNone = 0,
  kConfigSectionKeyMap,
  kConfigSectionGraphics,
  kConfigSectionSound,
  kConfigSectionGeneral,
  kConfigSectionFeatures,
  kConfigSectionGamepadMap,
  kConfigSectionNetplay,
  kConfigSectionController,
  kConfigSectionVideo,
  kConfigSectionEmulation,
  kConfigSectionRewind,
  kConfigSectionDiagnostics,
  kConfigSectionControllerDevice,  // [Controller.*], the launcher's; keys ignored
  kConfigSectionUnknown,
};

// The key and gamepad maps are filled by the key-command module; until it installs these, a
// [KeyMap] or [GamepadMap] command row is not known and reads as "Can't parse".
struct ConfigInputHooks {
  // Returns 1 when key names a command row (and binds value), 0 when it names none.
  int (*keymap_row)(const char* key, const char* value);
  int (*gamepad_row)(const char* key, const char* value);
  // After reading: default keys for unnamed rows, default pad bindings for unconfigured players.
  void (*bind_default_keys)(void);
  void (*apply_default_pad_bindings)(void);
};
extern ConfigInputHooks g_config_input_hooks;

// One row of WriteConfigFile's table.
struct KvsRow {
  const char* section;
  const char* key;
  char value[600];
  int32_t done;
};
KvsRow* FindKvsRow(KvsRow* rows, int count, const char* section, const char* key);
void SetKvsValue(KvsRow* rows, int count, const char* section, const char* key, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
