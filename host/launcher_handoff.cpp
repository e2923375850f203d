/*
 * Translates between the host's configuration and the launcher window's two records.
 * BuildLauncherDescriptor first calls FillSettings to copy g_config into LauncherSettings. It then
 * describes the game, its accepted dumps, its capabilities and its callbacks in
 * LauncherDescriptor. ApplyLauncherSettings takes the launcher's choices back into g_config,
 * writes the config file and reloads the key and pad maps. The file-scope buffers below are what
 * the descriptor and g_config point into, so each new build or apply overwrites them. FillSettings
 * must run before ApplyLauncherSettings for unchanged input sources to be recognised.
 */
#include "host/launcher_handoff.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/core/renderer_list.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "runtime/startup/rom_identity.h"

namespace {

// Host-owned texts and arrays the records point into; rebuilt on every build.
LauncherRomIdentity* g_catalog_copy = nullptr;
char g_subtitle[64];
uint8_t g_sha256_bytes[32];
// After a shader-capable apply, g_config.shader points into this buffer, so it changes on the next
// apply.
char g_shader_taken[512];
// The input sources last handed to the launcher: one the player left as it was keeps the host's
// own meaning (see ApplyLauncherSettings).
int32_t g_handed_source[kLauncherPlayers];
bool g_sources_handed = false;

// Indexed by display_aspect 0, 1, 2, which is why values above 2 are handed over as 0.
const char* const kBuiltInAspects[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// A null descriptor counts as 2 players; the 2..8 clamp means players 1 and 2 are always applied.
int32_t PlayerCount(const GameDescriptor* game) { return Clamp(game ? game->max_players : 2, 2, 8); }

// Hex texts compared with the letters A-F in either case; every other character exactly.
bool HexEqual(const char* a, const char* b) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'F') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'F') y = (char)(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// Drops the context word so the host callback fits the descriptor's describe_rom_header signature.
int32_t DescribeRomHeaderThunk(void*, const uint8_t* data, size_t size, char* out, size_t out_size) {
  return DescribeRomHeaderCallback(data, size, out, out_size);
}

void CopyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

void FillSettings(LauncherSettings* s, const GameDescriptor* game) {
  const HostConfig& c = g_config;
  // Zeroing leaves every field the host does not own at 0; a window_scale of 0 is handed over as
  // 2.
  std::memset(s, 0, sizeof *s);
  s->output_method = c.output_method;
  s->window_scale = c.window_scale ? c.window_scale : 2;
  s->fullscreen = c.fullscreen;
  s->ignore_aspect_ratio = c.ignore_aspect_ratio;
  s->linear_filtering = c.linear_filtering;
  s->enable_audio = c.enable_audio;
  s->audio_freq = c.audio_freq;
  s->volume = c.volume;
  for (int p = 0; p < kLauncherPlayers; ++p) {
    // Player 1 without a SourceP1 plays on the keyboard (and on a pad when one is attached, through
    // EnableGamepad1); handing the launcher "gamepad" for that seat would take the keyboard away.
    s->source[p] = IsSourceConfigured(p) ? c.source_p[p] : p == 0 ? 1 : c.enable_gamepad[p] ? 2 : 0;
    g_handed_source[p] = s->source[p];
    s->deadzone_percent[p] = DeadzonePercentFromHost(c.gamepad_deadzone);
  }
  g_sources_handed = true;
  s->skip_launcher = c.skip_launcher;
  s->msu1_enabled = 0;
  s->display_aspect = c.display_aspect > 2 ? 0 : c.display_aspect;
  s->renderer_index = CurrentRendererIndex(c.renderer, c.output_method);
  // Without rewind support, the rewind fields stay 0.
  if (game && game->rewind_supported) {
    s->rewind_depth = c.rewind_depth;
    s->rewind_interval = c.rewind_interval;
    s->rewind_enabled = c.rewind_enabled;
  }
  if (c.shader) CopyText(s->shader, sizeof s->shader, c.shader);
  s->vsync = LauncherVsyncFromHost(c.vsync);
  s->frame_blend = c.frame_blend;
  s->run_ahead = c.run_ahead;
}

// Frees the previous copy first; when there are no rows or calloc fails, the descriptor's catalog
// fields stay null and 0.
void CopyRomCatalog(LauncherDescriptor* d) {
  std::free(g_catalog_copy);
  g_catalog_copy = nullptr;
  int32_t count = 0;
  const RomIdentity* rows = HostRomCatalog(&count);
  if (rows && count > 0) g_catalog_copy = (LauncherRomIdentity*)std::calloc((size_t)count, sizeof *g_catalog_copy);
  if (!g_catalog_copy) return;  // no rows, or no memory: the launcher shows no catalog
  for (int32_t i = 0; i < count; ++i) {
    LauncherRomIdentity* out = &g_catalog_copy[i];
    out->label = rows[i].label;
    out->sha256 = rows[i].sha256;
    out->sha1 = rows[i].sha1;
    out->crc32 = rows[i].crc32;
    out->is_build_rom = RomIdentityMatches(&rows[i]);
    out->advice = rows[i].advice;
  }
  d->rom_catalog = g_catalog_copy;
  d->rom_catalog_count = count;
}

void FillAspect(LauncherSettings* s, LauncherDescriptor* d, const GameDescriptor* game) {
  if (game->aspect_options && game->aspect_option_count > 0) {
    d->aspect_choices = game->aspect_options;
    d->aspect_choice_count = game->aspect_option_count;
    d->aspect_caption = game->aspect_option_label && *game->aspect_option_label ? game->aspect_option_label
                                                                                : "Aspect ratio";
    d->aspect_help = game->aspect_option_help;
    return;
  }
  if (!game->aspect_option) return;
  d->aspect_choices = kBuiltInAspects;
  d->aspect_choice_count = 3;
  d->aspect_caption = "Display aspect";
  d->aspect_help =
      "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
      "controls pixel proportions in adaptive widescreen.";
  d->display_aspect_capability = 1;
  s->display_aspect = g_config.display_aspect > 2 ? 0 : g_config.display_aspect;
}

}  // namespace

// Host 0 becomes 2 and host 2 becomes 3; any other value, including an unknown one, becomes 1
// (on). The reverse mapping likewise turns unknown launcher values into host 1.
int32_t LauncherVsyncFromHost(int32_t host_vsync) { return host_vsync == 0 ? 2 : host_vsync == 2 ? 3 : 1; }
uint8_t HostVsyncFromLauncher(int32_t launcher_vsync) {
  return launcher_vsync == 2 ? 0 : launcher_vsync == 3 ? 2 : 1;
}
// Rounds to the nearest percent, for example 8000 → (800000 + 16383) / 32767 = 24; the reverse
// gives (24 × 32767 + 50) / 100 = 7864. The 64-bit product keeps large inputs from overflowing.
int32_t DeadzonePercentFromHost(int32_t deadzone) { return (int32_t)(((int64_t)deadzone * 100 + 16383) / 32767); }
int32_t DeadzoneFromPercent(int32_t percent) { return (int32_t)(((int64_t)percent * 32767 + 50) / 100); }

int32_t RomIdentityMatches(const RomIdentity* row) {
  const GameDescriptor* game = g_game_descriptor;
  if (!row || !game) return 0;
  // A 64-character SHA-256 decides alone: a row without a SHA-256 then never matches, even when
  // its SHA-1 is accepted.
  if (game->rom_sha256 && std::strlen(game->rom_sha256) == 64)
    return row->sha256 && *row->sha256 && HexEqual(row->sha256, game->rom_sha256) ? 1 : 0;
  if (!row->sha1 || !*row->sha1 || !game->accepted_sha1) return 0;
  for (int32_t i = 0; i < game->accepted_sha1_count; ++i)
    if (HexEqual(row->sha1, game->accepted_sha1[i])) return 1;
  return 0;
}

int32_t DescribeRomHeaderCallback(const uint8_t* data, size_t size, char* out, size_t out_size) {
  return rom_describe_header_text(data, size, out, out_size) ? 1 : 0;
}

void BuildLauncherDescriptor(LauncherSettings* settings, LauncherDescriptor* d, const char* config_path,
                             int32_t hosted) {
  const GameDescriptor* game = g_game_descriptor;
  // Settings are filled before the null-game check, so without a descriptor the launcher still
  // gets the host settings and the console id.
  FillSettings(settings, game);
  std::memset(d, 0, sizeof *d);
  // Called after the memset so that what it writes survives; assignments below override any
  // overlapping fields.
  g_host_launcher.set_console("snes", d);
  if (!game) return;

  d->title = game->display_name;
  if (game->region && *game->region) {
    std::snprintf(g_subtitle, sizeof g_subtitle, "(%s)", game->region);
    d->subtitle = g_subtitle;
  }
  // A launcher hosted over the running game is given no battery save path.
  d->battery_save_path = hosted ? nullptr : game->sram_path;
  d->max_players = game->max_players < 1 ? 1 : game->max_players;
  uint32_t crc = 0;
  // The identity fields are set only when parsing succeeds; g_sha256_bytes holds the digest the
  // descriptor points to.
  if (ParseRomIdentity(g_sha256_bytes, &crc)) {
    d->rom_crc32_value = crc;
    d->rom_identity_valid = 1;
    d->rom_sha256_bytes = g_sha256_bytes;
    d->has_rom_sha256 = 1;
  }
  d->accepted_sha1 = game->accepted_sha1;
  d->accepted_sha1_count = game->accepted_sha1 ? game->accepted_sha1_count : 0;
  CopyRomCatalog(d);
  d->rom_hint = game_rom_hint(game);
  d->describe_rom_header = DescribeRomHeaderThunk;
  d->describe_rom_header_context = nullptr;
  d->launcher_flag = game->launcher_flag;
  d->msu1_supported = game->msu1_supported;

  FillAspect(settings, d, game);
  d->shader_capability = game->shader_option;
  // Copied again even when g_config.shader is null, in which case CopyText writes an empty text.
  if (game->shader_option) CopyText(settings->shader, sizeof settings->shader, g_config.shader);

  d->rewind_capability = game->rewind_supported != 0;
  d->renderer_capability = 1;
  d->vsync_capability = 1;
  d->frame_blend_capability = 1;
  d->run_ahead_capability = 1;
  const RendererList* renderers = BuildRendererList();
  d->renderer_labels = renderers->labels;
  d->renderer_count = renderers->count;
  d->config_path = config_path;

  // The game's own hook wins; the host mods provider is asked only when that hook is absent or
  // returns null.
  const ModsProvider* provider = game->launcher_provider_hook ? game->launcher_provider_hook() : nullptr;
  if (!provider && HostModsReady() && g_host_mods.launcher_provider) provider = g_host_mods.launcher_provider();
  d->mods_provider = provider;

  d->hosted = hosted ? 1 : 0;
  d->ingame_launcher = game->ingame_launcher_supported != 0;
  // The customize hook runs last, so it can override anything set above.
  if (!hosted) g_host_launcher.setup_codegen(d, game->display_name);
  if (game->launcher_customize_hook) game->launcher_customize_hook(d);
}

void ApplyLauncherSettings(const LauncherSettings* s, const char* config_path) {
  const GameDescriptor* game = g_game_descriptor;
  HostConfig& c = g_config;
  c.output_method = (uint8_t)Clamp(s->output_method, 0, 2);
  c.window_scale = (uint8_t)Clamp(s->window_scale, 0, 255);
  c.fullscreen = (uint8_t)Clamp(s->fullscreen, 0, 2);
  c.ignore_aspect_ratio = s->ignore_aspect_ratio != 0;
  c.linear_filtering = s->linear_filtering != 0;
  // The launcher's own choice: forcing audio on would undo EnableAudio = 0 on every launcher run.
  c.enable_audio = s->enable_audio != 0;
  c.audio_freq = (uint16_t)s->audio_freq;
  c.volume = Clamp(s->volume, 0, 100);
  ApplyVolume();

  int32_t players = PlayerCount(game);
  for (int p = 0; p < kLauncherPlayers; ++p) {
    // Seats beyond the game's player count are skipped, except players 1 and 2.
    if (p >= 2 && p >= players) continue;
    // A source the player did not change keeps the seat as it was: keyboard and pad together stay so.
    if (!g_sources_handed || s->source[p] != g_handed_source[p]) {
      c.source_p[p] = s->source[p];
      c.enable_gamepad[p] = s->source[p] == 2;
    }
    // The chosen pad is refreshed for every applied seat and cleared when the seat is not a
    // gamepad.
    g_chosen_pad[p] = s->source[p] == 2 ? s->chosen_gamepad[p] : 0;
  }
  // The host keeps one dead zone, so only player 1's percent is used.
  c.gamepad_deadzone = DeadzoneFromPercent(s->deadzone_percent[0]);
  c.skip_launcher = s->skip_launcher != 0;
  if (game && game->aspect_option)
    c.display_aspect = (uint8_t)(s->display_aspect >= 0 && s->display_aspect <= 2 ? s->display_aspect : 0);
  if (game && game->rewind_supported) {
    if (s->rewind_depth > 0) c.rewind_depth = s->rewind_depth;
    if (s->rewind_interval > 0) c.rewind_interval = s->rewind_interval;
    c.rewind_enabled = s->rewind_enabled != 0;
  }
  if (game && game->shader_option) {
    // strnlen bounds the read when the launcher's text has no terminator, and the copy is cut to
    // fit the 512-byte buffer.
    size_t length = strnlen(s->shader, sizeof s->shader);
    if (length >= sizeof g_shader_taken) length = sizeof g_shader_taken - 1;
    std::memcpy(g_shader_taken, s->shader, length);
    g_shader_taken[length] = '\0';
    // An empty path clears the shader rather than pointing at an empty text.
    c.shader = g_shader_taken[0] ? g_shader_taken : nullptr;
  }
  c.vsync = HostVsyncFromLauncher(s->vsync);
  c.frame_blend = s->frame_blend != 0;
  c.run_ahead = s->run_ahead;
  int32_t output_method = c.output_method;
  // The renderer choice can change the output method, so it goes through an int and back to the
  // byte.
  SelectRenderer(s->renderer_index, c.renderer, sizeof c.renderer, &output_method);
  c.output_method = (uint8_t)output_method;

  // The file is written before the key and pad maps are reloaded from the same path.
  WriteConfigFile(config_path);
  ReloadKeyMap(config_path);
  ReloadGamepadMap(config_path);
}
