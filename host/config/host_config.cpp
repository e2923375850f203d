/*
 * Loads host settings from a config file, its !include files and config.local.ini into the global
 * g_config, and writes chosen settings back by rewriting the existing file. Loading first sets
 * defaults. It then reads each file within one per-load budget of files and bytes, with
 * include-cycle detection, keeps every text read alive, and dispatches each key to ParseConfigKey
 * by section. Key-map and gamepad rows go to the input hooks. Writing builds a fixed table of rows
 * from g_config, replaces matching lines (even commented-out ones) section by section, appends the
 * rest, and publishes the new text in one call.
 */
#include "host/config/host_config.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/text_util.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"

// The settings that every load and write use; ConfigReset returns it to its value-initialised
// state.
HostConfig g_config;
uint8_t g_config_dirty;
// Callbacks supplied by the input code; a null row hook makes its section's rows unparsable, and a
// null binding hook is skipped.
ConfigInputHooks g_config_input_hooks;

// Cleared on reset; while it is 0, build_rows keeps the three [Rewind] rows out of a rewrite.
static uint8_t g_rewind_supported;
// Per player, set when a valid SourceP<n> key was read during the current load.
static uint8_t g_source_configured[8];
static uint8_t g_deadzone_migrated;
// Until this is set, WriteConfigFile does not write the VolumeUp/VolumeDown rows.
static uint8_t g_volume_keys_migrated;
// Kept in 2..8 by SetPlayerCount; rows for players past it, from the third on, are left out of a
// rewrite.
static int g_player_count = 2;

// Every text read stays alive: shader and other values point into them.
static char** g_texts;
static size_t g_text_count, g_text_capacity;

// Appends text to the kept list, doubling capacity from 8, and makes it the current config_text; a
// failed grow is fatal, so a text is never left unowned.
static void keep_text(char* text) {
  if (g_text_count == g_text_capacity) {
    size_t capacity = g_text_capacity ? g_text_capacity * 2 : 8;
    char** grown = (char**)std::realloc(g_texts, capacity * sizeof *grown);
    if (!grown) text_fatal("realloc failure");
    g_texts = grown;
    g_text_capacity = capacity;
  }
  g_texts[g_text_count++] = text;
  g_config.config_text = text;
}

// Frees every kept text; shader is cleared too because it points into one of them.
void ConfigReleaseTexts(void) {
  for (size_t i = 0; i < g_text_count; ++i) std::free(g_texts[i]);
  std::free(g_texts);
  g_texts = nullptr;
  g_text_count = g_text_capacity = 0;
  g_config.config_text = nullptr;
  g_config.shader = nullptr;
}

// Clears everything a load leaves behind, including the kept texts and the per-load flags, so the
// next LoadConfig starts from scratch.
void ConfigReset(void) {
  ConfigReleaseTexts();
  g_config = HostConfig{};
  g_config_dirty = 0;
  g_rewind_supported = 0;
  std::memset(g_source_configured, 0, sizeof g_source_configured);
  g_deadzone_migrated = 0;
  g_volume_keys_migrated = 0;
  g_player_count = 2;
}

// Where config diagnostics go; null sends them to stderr.
std::FILE* g_config_messages;

static void config_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void config_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(g_config_messages ? g_config_messages : stderr, format, args);
  va_end(args);
}

void SetRewindSupported(uint8_t supported) { g_rewind_supported = supported ? 1 : 0; }
bool DeadzoneWasMigrated(void) { return g_deadzone_migrated != 0; }
bool VolumeKeysWereMigrated(void) { return g_volume_keys_migrated != 0; }
void ConfigMarkVolumeKeysMigrated(void) { g_volume_keys_migrated = 1; }
bool IsSourceConfigured(int player) { return player >= 0 && player < 8 && g_source_configured[player]; }
// Example: 1 gives 2, and 12 gives 8.
void SetPlayerCount(int count) { g_player_count = count < 2 ? 2 : count > 8 ? 8 : count; }
int GetPlayerCount(void) { return g_player_count; }

// Base-10 like strtol (text that is not a number gives 0, trailing text is ignored), but read
// wide and saturated to the field's range, so 96000 in a 16-bit field never wraps to 30464.
static long long parse_number(const char* value, long long min, long long max) {
  long long n = std::strtoll(value, nullptr, 10);
  return n < min ? min : n > max ? max : n;
}

// Setters for the plain fields: numbers saturate to the field's range, texts are cut to fit.
static bool set_number(uint8_t* field, const char* value) {
  *field = (uint8_t)parse_number(value, 0, UINT8_MAX);
  return true;
}
// With the wide parse, "70000" stores 65535 and "-1" stores 0.
static bool set_number(uint16_t* field, const char* value) {
  *field = (uint16_t)parse_number(value, 0, UINT16_MAX);
  return true;
}
static bool set_number(int32_t* field, const char* value) {
  *field = (int32_t)parse_number(value, INT32_MIN, INT32_MAX);
  return true;
}
// Cuts value to size - 1 characters and always leaves a terminated string.
static bool set_text(char* field, size_t size, const char* value) {
  std::snprintf(field, size, "%s", value);
  return true;
}

// Maps "adaptive" (any case) or exactly "2" to 2; any other text must be one that text_parse_bool
// accepts, and *out is left untouched when that fails.
bool ParseVSyncValue(const char* text, uint8_t* out) {
  if (text_equals_nocase(text, "adaptive") || (text && !std::strcmp(text, "2"))) {
    *out = 2;
    return true;
  }
  uint8_t value;
  if (!text_parse_bool(text, &value)) return false;
  *out = value;
  return true;
}

// False on text that is not a boolean; parse_config_file then reports the line as Can't parse.
static bool parse_bool_field(const char* value, uint8_t* field) { return text_parse_bool(value, field) != 0; }

// "<prefix><digit 1..8>" and nothing else gives the digit's index, else -1.
static int player_suffix(const char* key, const char* prefix) {
  const char* rest = text_skip_prefix_nocase(key, prefix);
  if (!rest || rest[0] < '1' || rest[0] > '8' || rest[1] != '\0') return -1;
  // Example: "EnableGamepad3" gives 2, while "EnableGamepad9" and "EnableGamepad10" give -1.
  return rest[0] - '1';
}

// Auto (any case) stores 0 x 0. Otherwise "1280x720" stores 1280 and 720, each read with strtoll,
// so the width stops at the 'x'. Only a lowercase 'x' separates the two; without one nothing
// changes and false comes back.
static bool parse_window_size(const char* value) {
  if (text_equals_nocase(value, "Auto")) {
    g_config.window_width = g_config.window_height = 0;
    return true;
  }
  const char* x = std::strchr(value, 'x');
  if (!x) return false;
  g_config.window_width = (int32_t)parse_number(value, INT32_MIN, INT32_MAX);
  g_config.window_height = (int32_t)parse_number(x + 1, INT32_MIN, INT32_MAX);
  return true;
}

// Several spellings map to each of the three aspect codes; unknown text returns false and keeps
// the previous aspect.
static bool parse_display_aspect(const char* value) {
  static const struct {
    const char* text;
    uint8_t aspect;
  } kNames[] = {{"4:3", 0}, {"CRT", 0},          {"0", 0}, {"8:7", 1}, {"SquarePixels", 1},
                {"1", 1},   {"1:1", 2},          {"SquareFrame", 2}, {"2", 2}};
  for (const auto& name : kNames) {
    if (text_equals_nocase(value, name.text)) {
      g_config.display_aspect = name.aspect;
      return true;
    }
  }
  return false;
}

// Serves [Video] and [Emulation]; keys other than these five are accepted without effect, so they
// never raise a Can't parse message.
static bool parse_video_key(const char* key, const char* value) {
  if (text_equals_nocase(key, "FrameBlend")) return parse_bool_field(value, &g_config.frame_blend);
  if (text_equals_nocase(key, "Vsync")) return ParseVSyncValue(value, &g_config.vsync);
  if (text_equals_nocase(key, "Renderer")) return set_text(g_config.renderer, sizeof g_config.renderer, value);
  if (text_equals_nocase(key, "LinearFilter")) return parse_bool_field(value, &g_config.linear_filtering);
  if (text_equals_nocase(key, "RunAhead")) return set_number(&g_config.run_ahead, value);
  return true;
}

// Applies one key of a known section to g_config; false makes parse_config_file report the line as
// Can't parse. Strict sections reject unknown keys. Lenient ones (Controller, Rewind, per-device,
// Video, Emulation and any other code) accept them silently. KeyMap rows and unmatched GamepadMap
// keys go to the input hooks.
bool ParseConfigKey(int section, const char* key, const char* value) {
  HostConfig& c = g_config;
  switch (section) {
    case kConfigSectionKeyMap:
      // With no keymap hook, every [KeyMap] row counts as unparsable.
      return g_config_input_hooks.keymap_row && g_config_input_hooks.keymap_row(key, value);
    case kConfigSectionGraphics:
      if (text_equals_nocase(key, "FrameBlend")) return parse_bool_field(value, &c.frame_blend);
      if (text_equals_nocase(key, "VSync")) return ParseVSyncValue(value, &c.vsync);
      if (text_equals_nocase(key, "Renderer")) return set_text(c.renderer, sizeof c.renderer, value);
      if (text_equals_nocase(key, "WindowSize")) return parse_window_size(value);
      if (text_equals_nocase(key, "NewRenderer")) return parse_bool_field(value, &c.new_renderer);
      if (text_equals_nocase(key, "IgnoreAspectRatio")) return parse_bool_field(value, &c.ignore_aspect_ratio);
      if (text_equals_nocase(key, "LinearFiltering")) return parse_bool_field(value, &c.linear_filtering);
      if (text_equals_nocase(key, "NoSpriteLimits")) return parse_bool_field(value, &c.no_sprite_limits);
      if (text_equals_nocase(key, "Widescreen")) return parse_bool_field(value, &c.widescreen);
      if (text_equals_nocase(key, "DisplayAspect")) return parse_display_aspect(value);
      if (text_equals_nocase(key, "Fullscreen")) return set_number(&c.fullscreen, value);
      if (text_equals_nocase(key, "WindowScale")) return set_number(&c.window_scale, value);
      if (text_equals_nocase(key, "OutputMethod")) {
        // Any text other than the two names, including "SDL", selects method 0.
        c.output_method = text_equals_nocase(value, "SDL-Software") ? 1 : text_equals_nocase(value, "OpenGL") ? 2 : 0;
        return true;
      }
      if (text_equals_nocase(key, "Shader")) {
        // The pointer aims into the kept file text, so it stays valid until ConfigReleaseTexts; an
        // empty value clears it.
        c.shader = *value ? value : nullptr;
        return true;
      }
      return false;
    case kConfigSectionSound:
      if (text_equals_nocase(key, "Volume")) {
        // Clamped rather than cut: 150 reads as 100 and -3 as 0.
        c.volume = (int32_t)parse_number(value, 0, 100);
        return true;
      }
      if (text_equals_nocase(key, "EnableAudio")) return parse_bool_field(value, &c.enable_audio);
      if (text_equals_nocase(key, "AudioFreq")) return set_number(&c.audio_freq, value);
      if (text_equals_nocase(key, "AudioChannels")) return set_number(&c.audio_channels, value);
      if (text_equals_nocase(key, "AudioSamples")) return set_number(&c.audio_samples, value);
      // The launcher's MSU-1 keys (written for games that offer MSU-1): the host keeps no setting
      // of its own for them, but they are the launcher's and no cause for complaint.
      if (text_equals_nocase(key, "Msu1Enabled") || text_equals_nocase(key, "Msu1Dir")) return true;
      return false;
    case kConfigSectionGeneral:
      if (text_equals_nocase(key, "RunAhead")) return set_number(&c.run_ahead, value);
      if (text_equals_nocase(key, "Autosave")) {
        // Unlike the boolean keys this reads a number, so "true" gives 0 and "2" gives 1.
        c.autosave = std::strtoll(value, nullptr, 10) != 0;
        return true;
      }
      if (text_equals_nocase(key, "DisplayPerfInTitle")) return parse_bool_field(value, &c.display_perf_in_title);
      if (text_equals_nocase(key, "DisableFrameDelay")) return parse_bool_field(value, &c.disable_frame_delay);
      if (text_equals_nocase(key, "EnableSnes9xOracle")) return parse_bool_field(value, &c.enable_snes9x_oracle);
      if (text_equals_nocase(key, "SkipLauncher")) return parse_bool_field(value, &c.skip_launcher);
      return false;
    case kConfigSectionFeatures:
      // No key is accepted here, so every line under [Features] is reported.
      return false;
    case kConfigSectionGamepadMap: {
      int player = player_suffix(key, "EnableGamepad");
      if (player >= 0) return parse_bool_field(value, &c.enable_gamepad[player]);
      if (text_equals_nocase(key, "GamepadDeadzone")) {
        long long n = parse_number(value, INT32_MIN, INT32_MAX);
        // A stored value of exactly 10000 becomes the default 3277, and the change is flagged for
        // DeadzoneWasMigrated.
        if (n == 10000) {
          n = 3277;
          g_deadzone_migrated = 1;
        }
        c.gamepad_deadzone = (int32_t)n;
        return true;
      }
      if (text_equals_nocase(key, "Deadzone") || text_equals_nocase(key, "DeadzoneP2")) {
        // The case-insensitive match means key has 8 or 10 characters: key[8] is the terminator
        // for Deadzone (index 0) and 'P' for DeadzoneP2 (index 1). Values clamp to 0..100.
        c.deadzone_percent[key[8] != '\0'] = (int32_t)parse_number(value, 0, 100);
        return true;
      }
      // Other gamepad keys go to the input hook; with none registered they are unparsable.
      return g_config_input_hooks.gamepad_row && g_config_input_hooks.gamepad_row(key, value);
    }
    case kConfigSectionNetplay:
      if (text_equals_nocase(key, "PlayerName")) return set_text(c.player_name, sizeof c.player_name, value);
      return false;
    case kConfigSectionController: {
      if (text_equals_nocase(key, "RewindGesture")) return set_text(c.rewind_gesture, sizeof c.rewind_gesture, value);
      if (text_equals_nocase(key, "LauncherGesture"))
        return set_text(c.launcher_gesture, sizeof c.launcher_gesture, value);
      int player = player_suffix(key, "SourceP");
      if (player >= 0) {
        // Only 0, 1 and 2 are stored; any other number is rejected and leaves the player's source
        // and flag as they were. Text that is not a number reads as 0 and is accepted. Keys of
        // other forms are accepted silently.
        long long n = std::strtoll(value, nullptr, 10);
        if (n < 0 || n > 2) return false;
        c.source_p[player] = (InputSource)n;
        g_source_configured[player] = 1;
      }
      return true;
    }
    case kConfigSectionControllerDevice:
      // Per-device sections are accepted whole; nothing is stored from them.
      return true;
    case kConfigSectionVideo:
    case kConfigSectionEmulation:
      return parse_video_key(key, value);
    case kConfigSectionRewind:
      if (text_equals_nocase(key, "Enabled")) return parse_bool_field(value, &c.rewind_enabled);
      if (text_equals_nocase(key, "Depth")) return set_number(&c.rewind_depth, value);
      if (text_equals_nocase(key, "Interval")) return set_number(&c.rewind_interval, value);
      return true;
    case kConfigSectionDiagnostics: {
      uint8_t flag;
      if (text_equals_nocase(key, "ExposeCoverageMod")) return parse_bool_field(value, &c.expose_coverage_mod);
      // Read through a local flag, so the field changes only on valid boolean text and otherwise
      // keeps its earlier value (LoadConfig sets -1).
      if (text_equals_nocase(key, "CoverageCapture")) {
        if (!text_parse_bool(value, &flag)) return false;
        c.coverage_capture = flag;
        return true;
      }
      return false;
    }
    default:
      // Any other section code accepts every key without effect.
      return true;
  }
}

// The whole header line must equal a table entry, in any case. Any header starting "[Controller."
// selects the per-device section, and every other header gives kConfigSectionUnknown, whose key
// lines are then skipped.
static int section_from_header(const char* line) {
  static const struct {
    const char* header;
    int section;
  } kHeaders[] = {{"[KeyMap]", kConfigSectionKeyMap},         {"[Graphics]", kConfigSectionGraphics},
                  {"[Sound]", kConfigSectionSound},           {"[General]", kConfigSectionGeneral},
                  {"[Features]", kConfigSectionFeatures},     {"[GamepadMap]", kConfigSectionGamepadMap},
                  {"[Netplay]", kConfigSectionNetplay},       {"[Controller]", kConfigSectionController},
                  {"[Video]", kConfigSectionVideo},           {"[Emulation]", kConfigSectionEmulation},
                  {"[Rewind]", kConfigSectionRewind},         {"[Diagnostics]", kConfigSectionDiagnostics}};
  for (const auto& h : kHeaders)
    if (text_equals_nocase(line, h.header)) return h.section;
  if (text_skip_prefix_nocase(line, "[Controller.")) return kConfigSectionControllerDevice;
  return kConfigSectionUnknown;
}

// The deepest include level read: the top file is 0, so a chain is at most 11 files long.
enum { kMaxIncludeDepth = 10 };
// What one LoadConfig reads at most, over config.ini, config.local.ini and all their includes:
// an include fan-out must not multiply into an endless read.
enum { kMaxConfigFiles = 64 };
// 1 MiB: the byte budget shared by every file of one load.
enum : size_t { kMaxConfigBytes = 1u << 20 };

// The files of the current load: how many and how large so far, and the include chain being read
// (for cycles).
static int g_load_files;
static size_t g_load_bytes;
// The identity of the file being read at each include depth; entry i counts only while depth i is
// on the chain, and a later file at the same depth overwrites it.
static uint64_t g_open_files[kMaxIncludeDepth + 1][2];

// Compares id against depths 0..depth-1, and never reads past the array.
static bool file_is_open_on_stack(const uint64_t id[2], int depth) {
  for (int i = 0; i < depth && i <= kMaxIncludeDepth; ++i)
    if (g_open_files[i][0] == id[0] && g_open_files[i][1] == id[1]) return true;
  return false;
}

// Why an include is not to be read (in `why`), or null to read it.
static const char* include_refusal(const char* included, int depth, char* why, size_t why_size) {
  // Called with the including file's depth, so the check covers the including file and all of its
  // ancestors. A file whose identity cannot be got skips the cycle check but still faces the file
  // budget.
  uint64_t id[2];
  if (platform_file_id(included, id) && file_is_open_on_stack(id, depth + 1)) {
    std::snprintf(why, why_size, "that file is already being read (an include cycle)");
    return why;
  }
  if (g_load_files >= kMaxConfigFiles) {
    std::snprintf(why, why_size, "one load reads at most %d configuration files", kMaxConfigFiles);
    return why;
  }
  return nullptr;
}

// Reads one configuration file within what is left of the load's budget; null with a reason.
static char* read_config_text(const char* path, char* why, size_t why_size) {
  uint8_t* data = nullptr;
  size_t length = 0;
  // The size limit passed is what remains of kMaxConfigBytes, and only successful reads add to the
  // file and byte totals.
  switch (platform_read_regular_file(path, kMaxConfigBytes - g_load_bytes, &data, &length)) {
    case kPlatformReadOk:
      g_load_files++;
      g_load_bytes += length;
      return (char*)data;
    case kPlatformReadNotFile:
      std::snprintf(why, why_size, "not a regular file");
      return nullptr;
    case kPlatformReadTooLarge:
      std::snprintf(why, why_size, "one load reads at most %zu bytes of configuration in all", (size_t)kMaxConfigBytes);
      return nullptr;
    default:
      // Other failures leave the reason empty, which makes the caller print the plain Unable to
      // read warning.
      why[0] = '\0';
      return nullptr;
  }
}

static bool parse_config_file(const char* path, int depth, char* why, size_t why_size) {
  char* text = read_config_text(path, why, why_size);
  if (!text) return false;
  // Kept before parsing because values such as shader point into this text.
  keep_text(text);
  // Records this file's identity at its depth for the cycle check; when none is available the slot
  // is zeroed so that an earlier file's identity does not linger there.
  if (depth <= kMaxIncludeDepth && !platform_file_id(path, g_open_files[depth])) {
    g_open_files[depth][0] = g_open_files[depth][1] = 0;
  }
  int section = kConfigSectionNone;
  int line_number = 0;
  char* cursor = text;
  while (char* line = text_next_line(&cursor)) {
    ++line_number;
    if (!*line) continue;
    if (line[0] == '[') {
      section = section_from_header(line);
      if (section == kConfigSectionUnknown)
        config_message("%s:%d: Invalid .ini section %s\n", path, line_number, line);
      continue;
    }
    // Include lines are handled before the section check, so they also work ahead of the first
    // header. Only the first word after "!include " is used, and text_path_with_file combines it
    // with the including file's path.
    if (const char* rest = text_skip_prefix(line, "!include ")) {
      char* words = (char*)rest;
      char* name = text_next_word(&words);
      char* included = text_path_with_file(path, name);
      char reason[160];
      reason[0] = '\0';
      // Past the depth limit the refusal is empty. With the top file at 0, a file at depth 10 is
      // still read, but its own includes are not, and they get the plain warning.
      const char* refused =
          depth + 1 > kMaxIncludeDepth ? "" : include_refusal(included, depth, reason, sizeof reason);
      // A refused or unreadable include is reported and skipped, and the including file goes on
      // being parsed.
      if (refused || !parse_config_file(included, depth + 1, reason, sizeof reason)) {
        if (reason[0])
          config_message("%s:%d: !include %s: %s; skipped\n", path, line_number, included, reason);
        else
          config_message("Warning: Unable to read %s\n", included);
      }
      std::free(included);
      continue;
    }
    if (section == kConfigSectionNone) {
      config_message("%s:%d: Expecting [section]\n", path, line_number);
      continue;
    }
    char* value = text_split_key_value(line);
    if (!value) {
      config_message("%s:%d: Expecting 'key=value'\n", path, line_number);
      continue;
    }
    // Lines of an unknown section are still checked for key=value form, then ignored.
    if (section == kConfigSectionUnknown) continue;
    if (!ParseConfigKey(section, line, value))
      config_message("%s:%d: Can't parse '%s'\n", path, line_number, line);
  }
  return true;
}

// Reports the reason only when there is one; the plain unreadable case is left to the caller.
bool ParseConfigFile(const char* path, int depth) {
  char why[160];
  if (parse_config_file(path, depth, why, sizeof why)) return true;
  if (why[0]) config_message("%s: %s; not read\n", path, why);
  return false;
}

void LoadConfig(const char* path) {
  HostConfig& c = g_config;
  c.enable_audio = 1;
  c.vsync = 1;
  c.rewind_enabled = 1;
  c.coverage_capture = -1;
  c.audio_freq = 32040;
  c.volume = 100;
  c.audio_channels = 2;
  c.audio_samples = 512;
  for (int i = 0; i < 8; ++i) {
    c.enable_gamepad[i] = i < 2;
    c.source_p[i] = i == 0 ? 1 : 0;
    g_source_configured[i] = 0;
  }
  c.gamepad_deadzone = 3277;
  c.deadzone_percent[0] = c.deadzone_percent[1] = 10;
  c.display_aspect = 0;
  c.skip_launcher = 0;
  c.rewind_depth = 60;
  c.rewind_interval = 6;
  c.enable_snes9x_oracle = 1;

  // The budget covers both top files and all of their includes together.
  g_load_files = 0;
  g_load_bytes = 0;
  const char* file = path ? path : "config.ini";
  if (!ParseConfigFile(file, 0)) config_message("Warning: Unable to read config file %s\n", file);
  uint64_t local_id[2];
  // Existence is tested through platform_file_id, so a missing local file gives no warning.
  if (platform_file_id("config.local.ini", local_id)) ParseConfigFile("config.local.ini", 0);
  if (g_config_input_hooks.bind_default_keys) g_config_input_hooks.bind_default_keys();
  if (g_config_input_hooks.apply_default_pad_bindings) g_config_input_hooks.apply_default_pad_bindings();
}

// Linear, case-insensitive lookup; an absent section/key pair is fatal, so every pair used must be
// in build_rows's table.
KvsRow* FindKvsRow(KvsRow* rows, int count, const char* section, const char* key) {
  for (int i = 0; i < count; ++i)
    if (text_equals_nocase(rows[i].section, section) && text_equals_nocase(rows[i].key, key)) return &rows[i];
  text_fatal("WriteConfigFile: no kvs row for the requested key");
}

void SetKvsValue(KvsRow* rows, int count, const char* section, const char* key, const char* format, ...) {
  KvsRow* row = FindKvsRow(rows, count, section, key);
  va_list args;
  va_start(args, format);
  // The output is cut to the row's value size.
  std::vsnprintf(row->value, sizeof row->value, format, args);
  va_end(args);
}

static void AppendIniKeyValue(TextBuffer* buffer, const KvsRow* row) {
  TextBufferAppend(buffer, row->key);
  TextBufferAppend(buffer, " = ");
  TextBufferAppend(buffer, row->value);
  TextBufferAppend(buffer, "\n");
}

// Must equal the number of entries in kRows, which FindKvsRow relies on holding every pair looked
// up.
enum { kKvsRowCount = 38 };

// Fills rows from g_config; done = 1 marks a row that must not be written, so it neither replaces
// a line nor is appended. Rows are hidden for players 3..8 beyond the player count, for rewind
// when unsupported, and for the volume keys until the migration is marked.
static int build_rows(KvsRow* rows) {
  static const struct {
    const char* section;
    const char* key;
  } kRows[kKvsRowCount] = {
      {"Graphics", "WindowScale"},       {"Graphics", "Fullscreen"},      {"Graphics", "DisplayAspect"},
      {"Graphics", "OutputMethod"},      {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
      {"Graphics", "Widescreen"},        {"Sound", "EnableAudio"},        {"Sound", "AudioFreq"},
      {"GamepadMap", "EnableGamepad1"},  {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
      {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},       {"Graphics", "FrameBlend"},
      {"Graphics", "VSync"},             {"Graphics", "Renderer"},        {"General", "RunAhead"},
      {"Sound", "Volume"},               {"Controller", "SourceP1"},      {"Controller", "SourceP2"},
      {"GamepadMap", "EnableGamepad3"},  {"Controller", "SourceP3"},      {"GamepadMap", "EnableGamepad4"},
      {"Controller", "SourceP4"},        {"GamepadMap", "EnableGamepad5"}, {"Controller", "SourceP5"},
      {"GamepadMap", "EnableGamepad6"},  {"Controller", "SourceP6"},      {"GamepadMap", "EnableGamepad7"},
      {"Controller", "SourceP7"},        {"GamepadMap", "EnableGamepad8"}, {"Controller", "SourceP8"},
      {"Rewind", "Enabled"},             {"Rewind", "Depth"},             {"Rewind", "Interval"},
      {"KeyMap", "VolumeUp"},            {"KeyMap", "VolumeDown"}};
  for (int i = 0; i < kKvsRowCount; ++i) {
    rows[i].section = kRows[i].section;
    rows[i].key = kRows[i].key;
    rows[i].value[0] = '\0';
    rows[i].done = 0;
  }
  const HostConfig& c = g_config;
  const int n = kKvsRowCount;
  static const char* const kAspects[3] = {"4:3", "8:7", "1:1"};
  // An unset scale of 0 is written as the default 3.
  SetKvsValue(rows, n, "Graphics", "WindowScale", "%d", c.window_scale ? c.window_scale : 3);
  SetKvsValue(rows, n, "Graphics", "Fullscreen", "%d", c.fullscreen);
  // Codes above 2 fall back to "4:3".
  SetKvsValue(rows, n, "Graphics", "DisplayAspect", "%s", kAspects[c.display_aspect <= 2 ? c.display_aspect : 0]);
  SetKvsValue(rows, n, "Graphics", "OutputMethod", "%s",
              c.output_method == 2 ? "OpenGL" : c.output_method == 1 ? "SDL-Software" : "SDL");
  SetKvsValue(rows, n, "Graphics", "LinearFiltering", "%d", c.linear_filtering ? 1 : 0);
  SetKvsValue(rows, n, "Graphics", "Shader", "%s", c.shader ? c.shader : "");
  SetKvsValue(rows, n, "Graphics", "Widescreen", "%d", c.widescreen ? 1 : 0);
  SetKvsValue(rows, n, "Sound", "EnableAudio", "%d", c.enable_audio ? 1 : 0);
  SetKvsValue(rows, n, "Sound", "AudioFreq", "%d", c.audio_freq);
  SetKvsValue(rows, n, "General", "SkipLauncher", "%d", c.skip_launcher ? 1 : 0);
  SetKvsValue(rows, n, "GamepadMap", "GamepadDeadzone", "%d", c.gamepad_deadzone);
  SetKvsValue(rows, n, "Netplay", "PlayerName", "%s", c.player_name);
  SetKvsValue(rows, n, "Graphics", "FrameBlend", "%d", c.frame_blend ? 1 : 0);
  // Writes the spellings ParseVSyncValue reads back: 2 as adaptive and any other non-zero value as
  // 1.
  SetKvsValue(rows, n, "Graphics", "VSync", "%s", c.vsync == 2 ? "adaptive" : c.vsync ? "1" : "0");
  SetKvsValue(rows, n, "Graphics", "Renderer", "%s", c.renderer[0] ? c.renderer : "auto");
  SetKvsValue(rows, n, "General", "RunAhead", "%d", c.run_ahead);
  SetKvsValue(rows, n, "Sound", "Volume", "%d", c.volume);
  for (int player = 0; player < 8; ++player) {
    char key[32];
    std::snprintf(key, sizeof key, "EnableGamepad%d", player + 1);
    KvsRow* pad = FindKvsRow(rows, n, "GamepadMap", key);
    std::snprintf(pad->value, sizeof pad->value, "%s", c.enable_gamepad[player] ? "true" : "false");
    std::snprintf(key, sizeof key, "SourceP%d", player + 1);
    KvsRow* source = FindKvsRow(rows, n, "Controller", key);
    std::snprintf(source->value, sizeof source->value, "%d", c.source_p[player]);
    // Example: with 2 players, the rows for players 3 to 8 are hidden, while players 1 and 2 are
    // always written.
    if (player >= 2 && player >= g_player_count) pad->done = source->done = 1;
  }
  SetKvsValue(rows, n, "Rewind", "Enabled", "%d", c.rewind_enabled ? 1 : 0);
  SetKvsValue(rows, n, "Rewind", "Depth", "%d", c.rewind_depth);
  SetKvsValue(rows, n, "Rewind", "Interval", "%d", c.rewind_interval);
  if (!g_rewind_supported) {
    FindKvsRow(rows, n, "Rewind", "Enabled")->done = 1;
    FindKvsRow(rows, n, "Rewind", "Depth")->done = 1;
    FindKvsRow(rows, n, "Rewind", "Interval")->done = 1;
  }
  // Fixed default keys, written only once the volume-key migration has been marked.
  SetKvsValue(rows, n, "KeyMap", "VolumeUp", "Keypad +");
  SetKvsValue(rows, n, "KeyMap", "VolumeDown", "Keypad -");
  if (!g_volume_keys_migrated) {
    FindKvsRow(rows, n, "KeyMap", "VolumeUp")->done = 1;
    FindKvsRow(rows, n, "KeyMap", "VolumeDown")->done = 1;
  }
  return n;
}

// Writes the still-pending rows of one section in table order and marks them done, so each row is
// written once.
static void append_pending_rows(TextBuffer* out, KvsRow* rows, int count, const char* section) {
  for (int i = 0; i < count; ++i) {
    if (rows[i].done || !text_equals_nocase(rows[i].section, section)) continue;
    AppendIniKeyValue(out, &rows[i]);
    rows[i].done = 1;
  }
}

// The text after a key name: optional blanks, then '='.
static bool is_key_line(const char* text, const char* key) {
  // Example: "Volume = 80" matches Volume, while "VolumeUp = x" does not, since 'U' follows the
  // prefix.
  const char* rest = text_skip_prefix_nocase(text, key);
  if (!rest) return false;
  while (*rest == ' ' || *rest == '\t') ++rest;
  return *rest == '=';
}

// Rewrites the file while keeping its layout. Lines are copied unchanged, except that a line
// setting one of the rows, even behind a '#', is replaced by the row's current value. Rows not
// found go at the end of their section, or into a new section at the end. A missing file starts
// from empty text.
void WriteConfigFile(const char* path) {
  const char* file = path ? path : "config.ini";
  KvsRow rows[kKvsRowCount];
  const int count = build_rows(rows);

  size_t old_length = 0;
  char* old_text = text_read_file(file, &old_length);
  if (!old_text && errno != ENOENT) {
    // A file that is there but cannot be read is not an empty one: rewriting it would lose it.
    config_message("Warning: unable to read config file %s; not rewriting it\n", file);
    return;
  }

  TextBuffer out = {};
  TextBufferAppend(&out, "");
  char section[64] = "";
  size_t position = 0;
  // Splits the old text into lines in place, ending each at its newline and dropping a trailing
  // carriage return.
  while (old_text && position < old_length) {
    char* line = old_text + position;
    char* newline = (char*)std::memchr(line, '\n', old_length - position);
    size_t length = newline ? (size_t)(newline - line) : old_length - position;
    position += length + (newline ? 1 : 0);
    line[length] = '\0';
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';

    const char* text = line;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '[') {
      // Before a new header, the previous section's missing rows are written, so they end up after
      // its last line.
      if (section[0]) append_pending_rows(&out, rows, count, section);
      TextBufferAppend(&out, line);
      TextBufferAppend(&out, "\n");
      const char* name = text + 1;
      size_t n = 0;
      while (name[n] && name[n] != ']' && n < sizeof section - 1) ++n;
      std::memcpy(section, name, n);
      section[n] = '\0';
      continue;
    }
    if (section[0]) {
      // A commented-out key such as "# Volume = 50" also matches and is replaced by a live line.
      // Once a row is done, later lines with the same key are copied unchanged.
      if (*text == '#') {
        ++text;
        while (*text == ' ' || *text == '\t') ++text;
      }
      KvsRow* match = nullptr;
      for (int i = 0; i < count && !match; ++i)
        if (!rows[i].done && text_equals_nocase(rows[i].section, section) && is_key_line(text, rows[i].key))
          match = &rows[i];
      if (match) {
        AppendIniKeyValue(&out, match);
        match->done = 1;
        continue;
      }
      // The launcher's MSU-1 lines under [Sound] are dropped from the rewritten file.
      if (text_equals_nocase(section, "Sound") && (is_key_line(text, "Msu1Enabled") || is_key_line(text, "Msu1Dir")))
        continue;
    }
    // Lines before any header, comments and unmatched keys are copied as they are.
    TextBufferAppend(&out, line);
    TextBufferAppend(&out, "\n");
  }
  std::free(old_text);
  // The last section's missing rows follow its final line.
  if (section[0]) append_pending_rows(&out, rows, count, section);
  // A row whose section never appeared gets a new header, and append_pending_rows writes all of
  // that section's pending rows under it, so each added header appears once.
  for (int i = 0; i < count; ++i) {
    if (rows[i].done) continue;
    TextBufferAppend(&out, "\n[");
    TextBufferAppend(&out, rows[i].section);
    TextBufferAppend(&out, "]\n");
    append_pending_rows(&out, rows, count, rows[i].section);
  }
  char error[512];
  // The whole new text goes to platform_publish_file in one call; on failure only a warning naming
  // the file is printed.
  if (!platform_publish_file(file, out.data, out.length, error, sizeof error))
    config_message("Warning: unable to write config file %s\n", file);
  TextBufferFree(&out);
}
