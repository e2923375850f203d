#include "host/desktop_host.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED 1  // the title supplies main(); SDL only learns that it is ready
#include <SDL3/SDL_main.h>

#include "game/game_descriptor.h"
#include "game/title_glue.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/config/host_fatal.h"
#include "host/config/text_util.h"
#include "services/emulator_lock.h"
#include "host/core/relaunch.h"
#include "host/core/window_sdl.h"
#include "host/core/window_sizing.h"
#include "host/crash/crash_report.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/input_script.h"
#include "host/config/config_section.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/input/keybinds.h"
#include "host/ingame_launcher.h"
#include "host/overlay_views.h"
#include "host/launcher_handoff.h"
#include "host/video/host_env.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "machine/msu1/msu1.h"
#include "machine/ppu/ppu.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/coverage/coverage.h"
#include "runtime/dumps/dumps.h"
#include "runtime/overlay/osd.h"
#include "runtime/runtime_hooks.h"
#include "services/host_report.h"
#include "runtime/startup/launcher.h"
#include "runtime/startup/rom_identity.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"

// Host state of the run (one instance each).
char g_window_title[128];
char g_launcher_title[160];
uint32_t g_window_flags = SDL_WINDOW_RESIZABLE;
SDL_Window* g_window = nullptr;
char g_rom_path[1024];
static const char* g_current_rom = "";
static const char* g_config_path = nullptr;
// The ROM image stays for the whole run: the machine may keep pointers into it.
static uint8_t* g_rom_image = nullptr;

const char* HostCurrentRomPath(void) { return g_current_rom; }
const char* HostConfigPath(void) { return g_config_path; }
const char* HostLauncherTitle(void) { return g_launcher_title; }
SDL_Window* HostGameWindow(void) { return g_window; }

// The in-game launcher's restart request, read at exit.
struct RelaunchRecord {
  uint8_t restart;
  uint8_t resume_saved;
  char rom_path[1024];
  char resume_path[1024];
};
static RelaunchRecord g_relaunch;

void HostRequestRestart(const char* rom_path, const char* resume_path) {
  g_relaunch.restart = 1;
  g_relaunch.resume_saved = resume_path && *resume_path ? 1 : 0;
  std::snprintf(g_relaunch.rom_path, sizeof g_relaunch.rom_path, "%s", rom_path ? rom_path : "");
  std::snprintf(g_relaunch.resume_path, sizeof g_relaunch.resume_path, "%s", g_relaunch.resume_saved ? resume_path : "");
}

// Descriptor identity and the ROM catalog the verification and the mods system share.
static uint8_t g_rom_sha256_bytes[32];
static uint32_t g_rom_crc32_value;
static int g_rom_identity_parsed;
static RomIdentity* g_rom_catalog;
static int32_t g_rom_catalog_count;
static char g_rom_catalog_label[160];

static bool g_mods_ready;
static char g_mods_state_path[1100];

const RomIdentity* HostRomCatalog(int32_t* count) {
  if (count) *count = g_rom_catalog_count;
  return g_rom_catalog;
}
bool HostModsReady(void) { return g_mods_ready; }
const char* HostModsStatePath(void) { return g_mods_ready ? g_mods_state_path : ""; }

static const char* const kDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

// ---- Small pieces with a decision of their own ----

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int ParseRomIdentityFrom(const char* sha256_hex, const char* crc32_hex, uint8_t bytes[32], uint32_t* crc) {
  if (!sha256_hex || !crc32_hex || std::strlen(sha256_hex) != 64 || std::strlen(crc32_hex) != 8) return 0;
  uint8_t parsed[32];
  for (int i = 0; i < 32; ++i) {
    int hi = HexDigit(sha256_hex[2 * i]), lo = HexDigit(sha256_hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    parsed[i] = (uint8_t)(hi << 4 | lo);
  }
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    int digit = HexDigit(crc32_hex[i]);
    if (digit < 0) return 0;
    value = value << 4 | (uint32_t)digit;
  }
  std::memcpy(bytes, parsed, 32);
  *crc = value;
  return 1;
}

int ParseRomIdentity(uint8_t bytes[32], uint32_t* crc) {
  const GameDescriptor* descriptor = g_game_descriptor;
  if (!descriptor) return 0;
  return ParseRomIdentityFrom(descriptor->rom_sha256, descriptor->rom_crc32, bytes, crc);
}

int HostFindConfigUpward(const char* start_dir, char* found_dir, size_t found_size) {
  if (!start_dir || !*start_dir || !found_dir || found_size == 0) return 0;
  char dir[4096];
  int n = std::snprintf(dir, sizeof dir, "%s", start_dir);
  if (n < 0 || (size_t)n >= sizeof dir) return 0;
  for (int depth = 1; depth <= 3; ++depth) {
    size_t length = std::strlen(dir);
    while (length > 1 && dir[length - 1] == '/') dir[--length] = '\0';
    char candidate[4200];
    std::snprintf(candidate, sizeof candidate, "%s%sconfig.ini", dir, std::strcmp(dir, "/") == 0 ? "" : "/");
    if (file_exists(candidate)) {
      if (std::snprintf(found_dir, found_size, "%s", dir) >= (int)found_size) return 0;
      return depth;
    }
    if (std::strcmp(dir, "/") == 0) break;
    char* slash = std::strrchr(dir, '/');
    if (!slash) break;
    if (slash == dir)
      dir[1] = '\0';
    else
      *slash = '\0';
  }
  found_dir[0] = '\0';
  return 0;
}

HostLauncherRoute HostChooseLauncherRoute(const HostLauncherInputs* inputs) {
  const LaunchOptions* options = inputs->options;
  bool headless_option = options && (options->script || options->framedump || options->paused);
  bool dummy_video = inputs->sdl_videodriver && std::strcmp(inputs->sdl_videodriver, "dummy") == 0;
  bool no_launcher_env = inputs->no_launcher_env && *inputs->no_launcher_env;
  if (headless_option || dummy_video || (options && options->no_launcher) || no_launcher_env) return kRouteChooseRom;
  if (options && options->launcher) return kRouteOpenLauncher;
  if (options && options->rom && *options->rom) return kRouteChooseRom;
  if (inputs->skip_launcher && inputs->cached_rom && *inputs->cached_rom) return kRouteCachedRom;
  return kRouteOpenLauncher;
}

HostLauncherOutcome HostLauncherActionOutcome(int32_t action, const char* rom_path) {
  switch (action) {
    case kLauncherActionLaunch:
      return rom_path && *rom_path ? kOutcomeRunRom : kOutcomeExitFailed;
    case kLauncherActionQuit:
      return kOutcomeExitOk;
    case kLauncherActionRebuild:
      return kOutcomeRebuild;
    case kLauncherActionExit:
      // The launcher finished its work (a disc identification, a netplay hand-off): nothing to run.
      return kOutcomeExitOk;
    default:
      return kOutcomeChooseRom;
  }
}

const char* HostAutosavePath(void) { return "saves/autosave.sav"; }
const char* HostResumeStatePath(void) { return "saves/resume.sav"; }

bool HostAutosaveLoad(void) {
  if (!file_exists(HostAutosavePath())) return false;
  return g_host_runtime.state_load_file(HostAutosavePath());
}

bool HostAutosaveSave(void) {
  MakeDirectory("saves");
  return g_host_runtime.state_save_file(HostAutosavePath());
}

static bool SameFile(const char* a, const char* b) {
  char full_a[1024], full_b[1024];
  if (!platform_full_path(a, full_a, sizeof full_a) || !platform_full_path(b, full_b, sizeof full_b)) return false;
  return std::strcmp(full_a, full_b) == 0;
}

bool HostLoadResumeState(const char* path) {
  if (!path || !*path) return false;
  if (!g_host_runtime.state_load_file(path)) {
    host_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    return false;
  }
  ResyncAfterStateLoad();
  host_breadcrumb("resume state %s: %s", "loaded", path);
  if (SameFile(path, HostResumeStatePath()))
    std::remove(path);
  else
    host_breadcrumb("resume state %s is not %s; left in place", path, HostResumeStatePath());
  return true;
}

// ---- Start-up steps ----

// The whole default text or nothing: a write cut short (a full disk, a file-size limit) must not
// leave a torn config.ini that every later start would load.
static bool WriteDefaultConfig(const char* path) {
  const char* text = DefaultConfigText();
  char error[512];
  if (platform_publish_file(path, text, std::strlen(text), error, sizeof error)) return true;
  std::fprintf(stderr, "[config.ini] %s\n", error);
  return false;
}

static void ChooseConfigDirectory(const char* program) {
  int anchored = launcher_anchor_to_exe_dir();
  if (!anchored) {
    char cwd[4064];
    if (platform_current_directory(cwd, sizeof cwd)) {
      char found[4096];
      int depth = HostFindConfigUpward(cwd, found, sizeof found);
      if (depth > 1) {
        std::printf("Found config.ini in %s\n", found);
        platform_change_directory(found);
      }
    }
  }
  if (!file_exists("config.ini")) {
    bool written = WriteDefaultConfig("config.ini");
    if (written) {
      std::printf("[config.ini] Generated config.ini in the anchored directory\n");
    } else {
      const char* slash = program ? std::strrchr(program, '/') : nullptr;
      size_t dir_length = slash ? (size_t)(slash - program) : 0;
      if (slash && dir_length <= 1011) {
        char dir[1024], path[1100];
        std::memcpy(dir, program, dir_length);
        dir[dir_length] = '\0';
        std::snprintf(path, sizeof path, "%s/config.ini", dir);
        written = WriteDefaultConfig(path);
        if (written) {
          std::printf("[config.ini] Generated %s\n", path);
          if (!platform_change_directory(dir)) std::fprintf(stderr, "Warning: could not chdir to %s\n", dir);
        } else {
          std::fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
        }
      }
    }
    if (!written) std::fprintf(stderr, "[config.ini] No config.ini could be written; running on the built-in defaults\n");
  }
  char cwd[4064];
  host_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                  platform_current_directory(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
}

// The ROM image: only a regular file of cartridge size is read (never a folder, pipe or device),
// and an empty file or an archive holds no ROM to run. A failure ends the start-up with the
// reason on the terminal and in the error box.
static uint8_t* LoadRomImage(const GameDescriptor* descriptor, const char* path, size_t* size) {
  char reason[512];
  uint8_t* image = rom_load_image(path, descriptor->display_name, size, reason, sizeof reason);
  if (image) return image;
  std::fprintf(stderr, "Cannot load the ROM '%s': %s\n", path, reason);
  HostFatalErrorWithReason("unable to load rom", reason);
}

static void BuildRomCatalog(const GameDescriptor* descriptor) {
  int32_t count = descriptor->rom_identities && descriptor->rom_identity_count > 0 ? descriptor->rom_identity_count : 0;
  std::free(g_rom_catalog);
  g_rom_catalog = (RomIdentity*)std::calloc((size_t)count + 1, sizeof(RomIdentity));
  if (!g_rom_catalog) text_fatal("malloc failed");
  for (int32_t i = 0; i < count; ++i) g_rom_catalog[i] = descriptor->rom_identities[i];
  g_rom_catalog_count = count;
  const char* sha = descriptor->rom_sha256;
  if (sha && std::strlen(sha) == 64 && rom_find_known_dump(g_rom_catalog, count, sha) < 0) {
    if (descriptor->region && *descriptor->region)
      std::snprintf(g_rom_catalog_label, sizeof g_rom_catalog_label, "%s (%s)", descriptor->display_name,
                    descriptor->region);
    else
      std::snprintf(g_rom_catalog_label, sizeof g_rom_catalog_label, "%s", descriptor->display_name);
    RomIdentity row = {g_rom_catalog_label, sha, nullptr, descriptor->rom_crc32, nullptr};
    g_rom_catalog[g_rom_catalog_count++] = row;
  }
  if (g_host_mods.set_rom_catalog) g_host_mods.set_rom_catalog(g_rom_catalog, g_rom_catalog_count);
}

static void InitMods(const GameDescriptor* descriptor, const LaunchOptions* options) {
  g_mods_ready = false;  // an earlier run in this process may have left it set
  if (!g_host_mods.initialize || !descriptor->title_id || !*descriptor->title_id) return;
  char root[1024];
  if (options->config) {
    std::snprintf(root, sizeof root, "mods/preloaded");
  } else if (!launcher_exe_dir_file("mods/preloaded", root, sizeof root)) {
    return;
  }
  if (g_host_mods.initialize(root, descriptor->title_id, descriptor->rom_sha256 ? descriptor->rom_sha256 : "")) {
    g_mods_ready = true;
    std::snprintf(g_mods_state_path, sizeof g_mods_state_path, "%s/state.toml", root);
  } else {
    std::fprintf(stderr, "mods: unavailable: %s\n", g_host_mods.last_error ? g_host_mods.last_error() : "");
  }
}

// The descriptor's ROM file beside the executable, else in the working directory, else none.
static bool DefaultRomCandidate(const GameDescriptor* descriptor, char* out, size_t size) {
  out[0] = '\0';
  const char* name = descriptor->rom_file_name;
  if (!name || !*name) return false;
  if (launcher_exe_dir_file(name, out, size) && file_exists(out)) return true;
  if (file_exists(name)) {
    std::snprintf(out, size, "%s", name);
    return true;
  }
  out[0] = '\0';
  return false;
}

static bool ValidDebugPort(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= 1 && value <= 65535;
}

static int KeyMapRow(const char* key, const char* value) { return KeyMapApplyLine(key, value) ? 1 : 0; }
static int PadMapRow(const char* key, const char* value) { return PadMapApplyLine(key, value) ? 1 : 0; }

// The video code reads its settings from here; kept in step with config.ini.
static void CopyVideoSettings(void) {
  g_video_settings.display_aspect = g_config.display_aspect;
  g_video_settings.ignore_aspect_ratio = g_config.ignore_aspect_ratio;
  g_video_settings.linear_filtering = g_config.linear_filtering;
  g_video_settings.output_method = g_config.output_method;
  g_video_settings.frame_blend = g_config.frame_blend;
  g_video_settings.no_sprite_limits = g_config.no_sprite_limits;
  g_video_settings.vsync = g_config.vsync;
  g_video_settings.disable_frame_delay = g_config.disable_frame_delay;
  g_video_settings.shader = g_config.shader;
}

// ---- The host actions behind key commands ----

static void ActionFastForward(int on) { HostSetFastForward(on); }
static void ActionTogglePause(int dimmed) { HostTogglePauseCommand(dimmed); }
// The cursor is shown at start and hidden while fullscreen; the choice is saved to config.ini.
static bool g_cursor_shown = true;
static void SetFullscreen(bool fullscreen) {
  if (fullscreen) g_window_flags |= SDL_WINDOW_FULLSCREEN;
  else g_window_flags &= ~uint32_t(SDL_WINDOW_FULLSCREEN);
  if (g_window) SDL_SetWindowFullscreen(g_window, fullscreen);
  g_cursor_shown = !fullscreen;
  if (g_cursor_shown) SDL_ShowCursor();
  else SDL_HideCursor();
}
void HostRestoreCursor(void) {
  if (g_cursor_shown) SDL_ShowCursor();
  else SDL_HideCursor();
}
static void ActionToggleFullscreen(void) {
  const bool fullscreen = (g_window_flags & SDL_WINDOW_FULLSCREEN) == 0;
  SetFullscreen(fullscreen);
  g_config.fullscreen = fullscreen ? 1 : 0;
  g_config_dirty = 1;
}
static void ActionResizeWindow(int step) {
  const GameDescriptor* descriptor = g_game_descriptor;
  WindowSize base = WindowBaseSize(g_output_width, descriptor ? descriptor->window_width_hook : nullptr,
                                   descriptor ? descriptor->window_height_hook : nullptr);
  ResizeWindowForScale(g_window, base, step);
}
static void ActionToggleRenderer(void) {
  g_config.new_renderer = (uint8_t)VideoToggleRenderer();
  g_config_dirty = 1;
}
static void ActionToggleVsync(void) {
  g_config.vsync = g_config.vsync == 0 ? 1 : 0;
  g_video_settings.vsync = g_config.vsync;
  g_config_dirty = 1;
  VideoApplySwapInterval(ChooseSwapInterval());
}
void ApplyDisplaySettings(const HostConfig* previous) {
  const HostConfig& now = g_config;
  CopyVideoSettings();
  const bool fullscreen = now.fullscreen == 1 || now.fullscreen == 2;
  if (now.fullscreen != previous->fullscreen) SetFullscreen(fullscreen);
  const bool automatic_size = now.window_width == 0 || now.window_height == 0;
  if (automatic_size && !fullscreen &&
      (now.window_scale != previous->window_scale || now.display_aspect != previous->display_aspect ||
       now.fullscreen != previous->fullscreen)) {
    if (now.window_scale != 0) g_window_scale = uint8_t(now.window_scale > 10 ? 10 : now.window_scale);
    ActionResizeWindow(0);
  }
  VideoApplySwapInterval(ChooseSwapInterval());
  if (now.frame_blend != previous->frame_blend) UpdateFrameBlend();
  if (now.run_ahead != previous->run_ahead) runahead_set_frames(now.run_ahead);
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->rewind_supported &&
      (now.rewind_enabled != previous->rewind_enabled || now.rewind_depth != previous->rewind_depth ||
       now.rewind_interval != previous->rewind_interval)) {
    // The ring is rebuilt at its new size; the snapshots taken so far go with the old one.
    snes_rewind_configure(now.rewind_enabled, now.rewind_depth, now.rewind_interval);
    snes_rewind_free();
    snes_rewind_init();
  }
  keybinds_load(g_config_path);
  bool inputs_changed = false;
  for (int player = 0; player < 8; ++player)
    inputs_changed |= now.source_p[player] != previous->source_p[player] ||
                      now.enable_gamepad[player] != previous->enable_gamepad[player];
  if (inputs_changed) RescanGamepads();
}

static void ActionToggleFrameBlend(void) {
  g_config.frame_blend = g_config.frame_blend ? 0 : 1;
  g_video_settings.frame_blend = g_config.frame_blend;
  g_config_dirty = 1;
  UpdateFrameBlend();
}

static void ActionToggleRunAhead(void) {
  g_config_dirty = 1;
  g_config.run_ahead = runahead_next_setting(g_config.run_ahead);
  runahead_set_frames(g_config.run_ahead);
  char text[32];
  osd_toast(runahead_setting_text(g_config.run_ahead, text, sizeof text), 0);
}

static void ActionShowToast(const char* text) { osd_toast(text, 0); }

static void ActionLoadState(int slot) {
  g_host_runtime.state_slot_command(2, slot);
  ResyncAfterStateLoad();
}
static void ActionSaveState(int slot) { g_host_runtime.state_slot_command(1, slot); }

static void ActionToggleDisplayPerf(void) { osd_toggle_fps(); }

static void InstallCommandActions(const GameDescriptor* descriptor) {
  HostCommandActions actions = {};
  actions.load_state = ActionLoadState;
  actions.save_state = ActionSaveState;
  actions.set_fast_forward = ActionFastForward;
  actions.toggle_pause = ActionTogglePause;
  actions.toggle_fullscreen = ActionToggleFullscreen;
  actions.reset_console = ResetConsole;
  actions.resize_window = ActionResizeWindow;
  actions.toggle_renderer = ActionToggleRenderer;
  actions.request_screenshot = RequestScreenshot;
  actions.toggle_vsync = ActionToggleVsync;
  actions.toggle_frame_blend = ActionToggleFrameBlend;
  actions.toggle_run_ahead = ActionToggleRunAhead;
  actions.step_volume = StepVolume;
  actions.toggle_display_perf = ActionToggleDisplayPerf;
  actions.launcher_supported = descriptor->ingame_launcher_supported ? 1 : 0;
  actions.show_toast = ActionShowToast;
  SetHostCommandActions(&actions);
}

// KEYMAP_DUMP: which of the usual keys reach a few commands, for checking a config.ini by eye.
static void DumpKeyMap(void) {
  struct Probe {
    const char* name;
    KeyCommand command;
  };
  static const Probe kCommands[] = {
      {"VolumeUp", kKeyCmd_VolumeUp}, {"VolumeDown", kKeyCmd_VolumeDown},   {"SaveStateMenu", kKeyCmd_SaveStateMenu},
      {"Rewind", kKeyCmd_Rewind},     {"Screenshot", kKeyCmd_Screenshot},   {"DisplayPerf", kKeyCmd_DisplayPerf},
      {"Pause", kKeyCmd_Pause},       {"Reset", kKeyCmd_Reset},             {"OpenLauncher", kKeyCmd_OpenLauncher},
  };
  static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11,    SDLK_F12, SDLK_F,  SDLK_P,
                                      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,     SDLK_F8,  SDLK_R,  SDLK_L};
  static const struct {
    uint16_t modifiers;
    const char* prefix;
  } kModifiers[] = {{0, ""}, {SDL_KMOD_LSHIFT, "Shift+"}, {SDL_KMOD_LCTRL, "Ctrl+"}};
  for (const Probe& probe : kCommands) {
    char found[64] = "(unbound among the probed keys)";
    for (SDL_Keycode key : kKeys)
      for (const auto& modifier : kModifiers)
        if (FindKeyCommand(key, modifier.modifiers) == probe.command)
          std::snprintf(found, sizeof found, "%s%s", modifier.prefix, SDL_GetKeyName(key));
    std::fprintf(stderr, "[keymap] %s = %s\n", probe.name, found);
  }
}

// The picture unit draws into the presenter's frame buffer.
static void PpuSetOutput(uint32_t* framebuffer, int32_t pitch_bytes, uint32_t flags) {
  if (g_ppu) ppu_set_output(g_ppu, framebuffer, pitch_bytes, flags);
}
static void PpuSetMargin(int32_t margin) {
  if (g_ppu) ppu_set_widescreen_margin(g_ppu, (uint16_t)(margin < 0 ? 0 : margin));
}
static void TitleOutputSize(int32_t window_w, int32_t window_h, int32_t* width, int32_t* height) {
  if (g_game_descriptor && g_game_descriptor->output_size_hook)
    g_game_descriptor->output_size_hook(window_w, window_h, width, height);
}

static int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

// The title glue sizes its output and margins from the Widescreen setting; it is handed over
// whenever the settings are read or applied.
static void HandWidescreenSetting(const GameDescriptor* descriptor) {
  game_set_widescreen_setting(descriptor->widescreen && g_config.widescreen ? 1 : 0);
}

// Steps before the launcher decision; returns -1 to go on, else the exit code.
static int PrepareSettings(const GameDescriptor* descriptor, const LaunchOptions* options, const char* program) {
  if (!options->config) ChooseConfigDirectory(program);
  if (descriptor->alt_state_keys) UseAltStateKeys();
  if (descriptor->ingame_launcher_supported) EnableLauncherHotkey();
  SetPlayerCount(Clamp(descriptor->max_players, 2, 8));
  g_config_input_hooks = {KeyMapRow, PadMapRow, KeyMapApplyDefaults, ApplyDefaultPadBindings};
  SetConfigSectionReader(ConfigReadSection);
  LoadConfig(options->config);
  // keybinds.ini lives beside the config.ini in force, for the host and the launcher alike.
  keybinds_use_config(options->config);
  CopyVideoSettings();
  g_config_path = options->config;
  SetRewindSupported(descriptor->rewind_supported ? 1 : 0);
  HandWidescreenSetting(descriptor);
  if (descriptor->config_loaded_hook) descriptor->config_loaded_hook();
  ApplyVolume();
  if (GetHostEnv("KEYMAP_DUMP")) DumpKeyMap();
  if (VolumeKeysWereMigrated()) {
    host_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(g_config_path);
  }
  if (DeadzoneWasMigrated()) {
    host_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting "
                    "config.ini)",
                    3277);
    WriteConfigFile(g_config_path);
  }
  host_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                  g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                  g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);
  ConfigurePadGestures(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
  if (descriptor->ingame_launcher_supported)
    ConfigurePadGestures(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
  if (g_launcher_hooks.set_coverage_overrides)
    g_launcher_hooks.set_coverage_overrides(options->expose_coverage_mod || g_config.expose_coverage_mod,
                                            g_config.coverage_capture, options->coverage_capture);
  BuildRomCatalog(descriptor);
  InitMods(descriptor, options);
  g_rom_identity_parsed = ParseRomIdentity(g_rom_sha256_bytes, &g_rom_crc32_value);
  if (!*game_expected_rom_sha256(descriptor))
    std::printf("This build names no expected ROM, so every ROM runs unverified.\n");
  return -1;
}

// The launcher decision and the ROM choice; returns -1 with g_rom_path set to go on, else the
// exit code.
static int ChooseRom(const GameDescriptor* descriptor, const LaunchOptions* options, const char* program) {
  char candidate[1024] = "";
  if (!options->rom) DefaultRomCandidate(descriptor, candidate, sizeof candidate);

  char cached[1024] = "";
  const char* cached_rom = nullptr;
  if (g_config.skip_launcher && rom_cfg_read_loadable(cached, sizeof cached)) cached_rom = cached;
  HostLauncherInputs inputs = {options, std::getenv("SDL_VIDEODRIVER"), std::getenv("KORVANE_NO_LAUNCHER"),
                               g_config.skip_launcher != 0, cached_rom};
  HostLauncherRoute route = HostChooseLauncherRoute(&inputs);
  if (route == kRouteCachedRom) {
    std::snprintf(g_rom_path, sizeof g_rom_path, "%s", cached_rom);
    host_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    return -1;
  }
  if (route == kRouteOpenLauncher) {
    host_breadcrumb("launcher: opening GUI");
    char remembered[1024] = "";
    const char* initial = options->rom ? options->rom
                          : candidate[0] ? candidate
                          : rom_cfg_read_loadable(remembered, sizeof remembered) ? remembered
                                                                                  : nullptr;
    // Large records: kept off the stack.
    static LauncherSettings settings;
    static LauncherDescriptor launcher;
    BuildLauncherDescriptor(&settings, &launcher, g_config_path, 0);
    int32_t action =
        g_host_launcher.run_window(g_launcher_title, &settings, &launcher, ".", initial, g_rom_path, sizeof g_rom_path);
    host_breadcrumb("launcher: action=%d rom=%s", action, g_rom_path[0] ? g_rom_path : "(none)");
    bool netplay_ready = settings.netplay_match.ready != 0;
    if (launcher.netplay_release && !(action == kLauncherActionLaunch && netplay_ready)) launcher.netplay_release(0);
    if (action != kLauncherActionNoWindow) {
      g_host_launcher.apply_settings(&settings, g_config_path);
      HandWidescreenSetting(descriptor);
    }
    switch (HostLauncherActionOutcome(action, g_rom_path)) {
      case kOutcomeExitOk:
        host_breadcrumb(action == kLauncherActionQuit ? "exit: player quit from the launcher"
                                                      : "exit: the launcher finished without starting the game");
        return 0;
      case kOutcomeRebuild:
        g_host_launcher.relaunch(g_rom_path);
        // The relaunch ends the process when it works; coming back means it did not.
        return 1;
      case kOutcomeRunRom:
        return -1;
      case kOutcomeExitFailed:
        std::fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                     netplay_ready ? " (netplay match)" : "");
        return 1;
      case kOutcomeChooseRom:
        break;
    }
  }
  const char* rom_argument = options->rom ? options->rom : candidate[0] ? candidate : nullptr;
  char* resolve_argv[3] = {(char*)(program && *program ? program : "korvane"), (char*)rom_argument, nullptr};
  RomVerifyContext context = {};
  // Without a build-time identity there is nothing to verify against: every ROM is accepted.
  context.expected_sha256 = game_expected_rom_sha256(descriptor);
  context.rows = g_rom_catalog;
  context.row_count = g_rom_catalog_count;
  context.title = descriptor->display_name;
  context.hint = descriptor->rom_hint && *descriptor->rom_hint ? descriptor->rom_hint : kDefaultRomHint;
  if (!launcher_resolve_rom(rom_argument ? 2 : 1, resolve_argv, g_rom_path, sizeof g_rom_path, &context)) {
    launcher_print_usage(program, nullptr);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", descriptor->display_name);
    return 1;
  }
  return -1;
}

static WindowSize StartWindowSize(const GameDescriptor* descriptor) {
  if (g_config.window_width && g_config.window_height) return {g_config.window_width, g_config.window_height};
  WindowSize base = WindowBaseSize(g_output_width, descriptor->window_width_hook, descriptor->window_height_hook);
  return {base.width * g_window_scale, base.height * g_window_scale};
}

static void Shutdown(const GameDescriptor* descriptor, bool audio_open) {
  if (g_config.autosave && !HostAutosaveSave()) host_breadcrumb("autosave: could not save %s", HostAutosavePath());
  if (g_config_dirty) WriteConfigFile(g_config_path);
  g_host_runtime.sram_save();
  if (descriptor->shutdown_hook) descriptor->shutdown_hook();
  snes_rewind_free();
  runahead_free();
  if (audio_open) AudioOutputPause();
  AudioOutputClose();  // also destroys the emulator lock
  g_emulator_lock = nullptr;
  g_emulator_unlock = nullptr;
  SetHostCommandActions(nullptr);
  UninstallOverlayViews();
  if (g_output_ops.destroy) g_output_ops.destroy();
  SetPresentWindow(nullptr);
  if (g_window) SDL_DestroyWindow(g_window);
  g_window = nullptr;
  CloseGamepads();
  SDL_Quit();
}

int korvane_desktop_main(const GameDescriptor* descriptor, int argc, char** argv) {
  // 1-2: the descriptor and what it sets.
  if (!descriptor || !descriptor->display_name || !descriptor->game_info) {
    std::fprintf(stderr, "korvane_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game_descriptor = descriptor;
  g_relaunch = RelaunchRecord{};  // an earlier run in this process may have asked for one
  SetHostEnvPrefix(descriptor->env_prefix);
  if (descriptor->window_title && *descriptor->window_title)
    std::snprintf(g_window_title, sizeof g_window_title, "%s", descriptor->window_title);
  else
    std::snprintf(g_window_title, sizeof g_window_title, "%s (Ziruvirevir)", descriptor->display_name);
  if (descriptor->launcher_title && *descriptor->launcher_title)
    std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s", descriptor->launcher_title);
  else
    std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", descriptor->display_name);
  g_frame_rate = descriptor->frame_rate > 0 ? descriptor->frame_rate : kFramePacerDefaultGuestHz;
  g_output_width = descriptor->width > 0 ? descriptor->width : 256;
  g_output_height = descriptor->height > 0 ? descriptor->height : 224;
  g_video_title.width = g_output_width;
  g_video_title.height = g_output_height;
  g_video_title.widescreen_capable = descriptor->widescreen ? 1 : 0;
  g_video_title.frame_rate = g_frame_rate;
  g_video_title.compose_hook = descriptor->compose_frame_hook;
  g_video_title.output_size_hook = descriptor->output_size_hook ? TitleOutputSize : nullptr;
  g_window_flags = SDL_WINDOW_RESIZABLE;
  g_cursor_shown = true;
  // The title's viewport placement reaches both output backends.
  GlSetViewportHook(descriptor->viewport_hook);
  g_video_title.viewport_hook = descriptor->viewport_hook;

  // 3: the crash hooks. A file-size limit fails a write (which is then reported and cleaned up)
  // instead of killing the process mid-file. Full buffering of both streams; the host report
  // flushes them after every breadcrumb.
  InstallCrashHooks(g_window_title);
  platform_ignore_file_size_signal();
  static char stdout_buffer[4096], stderr_buffer[4096];
  static bool buffered = false;
  if (!buffered) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
    buffered = true;
  }

  // 4-5: identity and the command line, which hands its coverage overrides to the capture policy.
  g_launcher_hooks.set_coverage_overrides = cov_set_overrides;
  host_report_set_identity(descriptor->display_name, descriptor->build_version ? descriptor->build_version : "dev");
  const char* program = argc > 0 ? argv[0] : nullptr;
  LaunchOptions options;
  if (!launcher_parse_args(&argc, &argv, &options)) return 2;
  if (options.help) {
    launcher_print_help(program);
    return 0;
  }
  if (!launcher_report_unknown_options(argc, argv, program, nullptr)) return 2;

  // 6-16: configuration directory, settings, ROM catalog, mods, descriptor identity.
  int code = PrepareSettings(descriptor, &options, program);
  if (code >= 0) return code;

  // 17-19: launcher decision and ROM choice.
  code = ChooseRom(descriptor, &options, program);
  if (code >= 0) return code;

  // 20: the ROM is chosen.
  host_breadcrumb("rom resolved: %s", g_rom_path);
  g_current_rom = g_rom_path;
  if (g_mods_ready && g_host_mods.commit && !g_host_mods.commit(g_rom_path)) {
    std::fprintf(stderr, "mods: plan rejected: %s\n", g_host_mods.last_error ? g_host_mods.last_error() : "");
    return 1;
  }

  // 21-23: debug port, window flags and scale, audio clamps.
  const char* debug_port = std::getenv("KORVANE_DEBUG_PORT");
  if (debug_port && *debug_port && !ValidDebugPort(debug_port))
    std::fprintf(stderr, "[main] Ignoring invalid KORVANE_DEBUG_PORT='%s'\n", debug_port);
  PadSlotsReset();
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) g_window_flags ^= SDL_WINDOW_FULLSCREEN;
  g_window_scale = (uint8_t)WindowScaleFromSetting(g_config.window_scale);
  g_widescreen_margin = descriptor->widescreen ? (g_output_width - 256) / 2 : 0;
  g_widescreen_active = g_widescreen_margin != 0;
  g_ppu_render_flags = (uint32_t)(g_config.no_sprite_limits ? 1 : 0) << 3 | (g_config.new_renderer ? 1u : 0u);
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels < 1 || g_config.audio_channels > 2) g_config.audio_channels = 2;
  if (g_config.audio_samples == 0 || (g_config.audio_samples & (g_config.audio_samples - 1)) != 0)
    g_config.audio_samples = 2048;

  // 24: SDL.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    host_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    std::printf("Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  const char* video_driver = SDL_GetCurrentVideoDriver();
  const char* audio_driver = SDL_GetCurrentAudioDriver();
  host_breadcrumb("SDL init ok: video=%s audio=%s", video_driver ? video_driver : "(none)",
                  audio_driver ? audio_driver : "(none)");
  report_note_sdl_drivers(video_driver, audio_driver);
  // 25: the launcher may have rebound keys: read keybinds.ini now.
  keybinds_load(g_config_path);

  // 26-27: window size and renderer.
  WindowSize window_size = StartWindowSize(descriptor);
  int32_t output_method = HostApplyRendererSetting();
  g_video_settings.output_method = (uint8_t)output_method;
  SetSwapIntervalChooser(ChooseSwapInterval);
  if (output_method == kOutputOpenGl) {
    g_window_flags |= SDL_WINDOW_OPENGL;
    GlSetSwapInterval(ChooseSwapInterval());
    GlOutputGetOps(&g_output_ops);
  } else {
    SdlOutputGetOps(&g_output_ops);
  }

  // 28-29: the ROM image and the machine.
  size_t rom_size = 0;
  std::free(g_rom_image);  // an earlier run's image in this process
  uint8_t* rom = LoadRomImage(descriptor, g_rom_path, &rom_size);
  g_rom_image = rom;
  host_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  if (descriptor->rom_loaded_hook) descriptor->rom_loaded_hook(rom, (uint32_t)rom_size);
  g_host_runtime.set_game_info(descriptor->game_info);
  msu1_set_rom_path(g_rom_path);  // an MSU-1 waiting for its base takes it from the ROM's name
  bool machine = g_host_runtime.snes_init(rom, (int32_t)rom_size);
  host_breadcrumb("SnesInit: %s", machine ? "ok" : "FAILED");
  if (!machine) HostFatalError("unable to load rom");
  rom_cfg_write(g_rom_path);  // only a ROM that loaded is remembered for the next start

  PresentHooks present_hooks = {};
  present_hooks.ppu_set_output = PpuSetOutput;
  present_hooks.ppu_set_widescreen_margin = PpuSetMargin;
  present_hooks.blit_overlays = BlitOsdLayers;
  present_hooks.frame_dump = framedump_present;
  present_hooks.frame_copied = frame_bmp_capture;
  SetPresentHooks(&present_hooks);

  // 30: plugins after the machine exists.
  if (g_mods_ready && g_host_mods.activate_plugins) g_host_mods.activate_plugins();
  UpdateFrameBlend();
  runahead_set_frames(g_config.run_ahead);
  runahead_init_from_env();

  // 31-32: window and output backend.
  g_window = SDL_CreateWindow(g_window_title, window_size.width, window_size.height, g_window_flags);
  if (!g_window) {
    host_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    std::printf("Failed to create window: %s\n", SDL_GetError());
    return 1;
  }
  WindowInstallHitTest(g_window);
  SetPresentWindow(g_window);
  host_breadcrumb("window created: %dx%d flags=0x%x", window_size.width, window_size.height, g_window_flags);
  if (!g_output_ops.init || !g_output_ops.init(g_window)) {
    host_breadcrumb("renderer init FAILED (output_method=%d)", output_method);
    return 1;
  }
  host_breadcrumb("renderer initialized: %s", output_method == kOutputOpenGl       ? "opengl"
                                              : output_method == kOutputSdlSoftware ? "sdl-software"
                                                                                    : "sdl");
  InstallCommandActions(descriptor);

  // 33-35: emulator lock and audio.
  if (!EmulatorLockCreate()) HostFatalError("No mutex");
  // The runtime takes the lock around the machine state the audio thread reads.
  g_emulator_lock = LockEmulator;
  g_emulator_unlock = UnlockEmulator;
  EmulatorLockSetDeferredCallback(snes_run_deferred_host_callback);
  AudioOutputSetDeferredRegistrar(snes_set_deferred_host_callback);
  AudioOpenResult audio = AudioOutputOpen();
  if (audio == kAudioOpenFailed) return 1;
  bool audio_open = audio == kAudioOpened;

  // 36-39: output size, battery save, gamepads, saved states.
  UpdateOutputSize();
  MakeDirectory("saves");
  g_host_runtime.sram_load();
  OverlayPadSelfTestAttach();
  g_host_input.open_gamepads();
  if (g_config.autosave) {
    HostAutosaveLoad();
    ResyncAfterStateLoad();
  }
  if (options.resume_state) HostLoadResumeState(options.resume_state);

  // 40: the input script and the frame dump. A script that cannot be read stops the start-up: an
  // automated run must not end "successfully" without doing what it was asked.
  InputScriptReset();
  if (options.script && !LoadInputScript(options.script)) {
    Shutdown(descriptor, audio_open);
    return 1;
  }
  if (options.framedump)
    framedump_init(options.framedump);
  else
    framedump_reset();
  if (descriptor->rewind_supported)
    snes_rewind_configure(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  g_host_runtime.enable_guest_clock_apu();
  runahead_set_frame_capture(RunaheadFrameHook, &g_host_frame_counter);

  // 41: switches and the main loop.
  HostLoopSetup setup = {};
  setup.window = g_window;
  setup.audio_open = audio_open;
  setup.disable_frame_delay = g_config.disable_frame_delay != 0;
  HostReadSwitches(&setup.switches);
  snes_rewind_init();
  InstallOverlayViews(setup.switches.osd_fps || g_config.display_perf_in_title);
  InGameLauncherReset();
  g_paused = options.paused ? 1 : 0;  // --paused: the first frame waits for the player
  HostRunMainLoop(&setup);

  Shutdown(descriptor, audio_open);
  if (g_relaunch.restart) {
    RestartArguments restart;
    BuildRestartArguments(&restart, g_config_path, g_relaunch.resume_saved ? g_relaunch.resume_path : nullptr,
                          g_relaunch.rom_path);
    if (RelaunchSelf(restart.argc, restart.argv)) {
      host_breadcrumb("in-game launcher: restarted");
    } else {
      host_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return 1;
    }
  }
  if (InputScriptTimedOut()) return 3;
  return OverlaySelfTestFailed() ? 1 : 0;
}
