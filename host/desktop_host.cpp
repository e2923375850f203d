// The start-up in its fixed order and the shutdown, each step a named function. What the steps
// settle goes to the session record (host/host_session.h), which the rest of the host reads.
#include "host/desktop_host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED 1  // the title supplies main(); SDL only learns that it is ready
#include <SDL3/SDL_main.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/config_section.h"
#include "host/config/host_config.h"
#include "host/config/host_fatal.h"
#include "host/config/text_util.h"
#include "host/config_directory.h"
#include "host/core/relaunch.h"
#include "host/core/window_sdl.h"
#include "host/core/window_sizing.h"
#include "host/crash/crash_report.h"
#include "host/host_actions.h"
#include "host/host_loop.h"
#include "host/host_renderer.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/host_states.h"
#include "host/ingame_launcher.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/input/keybinds.h"
#include "host/input_script.h"
#include "host/launcher_route.h"
#include "host/overlay_views.h"
#include "host/video/host_env.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "machine/msu1/msu1.h"
#include "machine/ppu/ppu.h"
#include "platform/platform_fs.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/coverage/coverage.h"
#include "runtime/dumps/dumps.h"
#include "runtime/overlay/osd.h"
#include "runtime/runtime_hooks.h"
#include "runtime/startup/launcher.h"
#include "runtime/startup/rom_identity.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"
#include "runtime/state/savestate.h"
#include "services/emulator_lock.h"
#include "services/host_report.h"

// ---- What the steps use ----

// The ROM image: only a regular file of cartridge size is read (never a folder, pipe or device),
// and an empty file or an archive holds no ROM to run. A failure ends the start-up with the
// reason on the terminal and in the error box.
static uint8_t* LoadRomImage(const GameDescriptor* descriptor, const char* path, size_t* size) {
  char reason[512];
  uint8_t* image = rom_load_image(path, descriptor->display_name, size, reason, sizeof reason);
  if (image) return image;
  std::fprintf(stderr, "Cannot load the ROM '%s': %s\n", path, reason);
  HostPlayerErrorWithReason("unable to load rom", reason);
}

static void BuildRomCatalog(const GameDescriptor* descriptor) {
  HostSession& session = g_host_session;
  int32_t count = descriptor->rom_identities && descriptor->rom_identity_count > 0 ? descriptor->rom_identity_count : 0;
  std::free(session.rom_catalog);
  session.rom_catalog = (RomIdentity*)std::calloc((size_t)count + 1, sizeof(RomIdentity));
  if (!session.rom_catalog) text_fatal("malloc failed");
  for (int32_t i = 0; i < count; ++i) session.rom_catalog[i] = descriptor->rom_identities[i];
  session.rom_catalog_count = count;
  const char* sha = descriptor->rom_sha256;
  if (sha && std::strlen(sha) == 64 && rom_find_known_dump(session.rom_catalog, count, sha) < 0) {
    if (descriptor->region && *descriptor->region)
      std::snprintf(session.rom_catalog_label, sizeof session.rom_catalog_label, "%s (%s)", descriptor->display_name,
                    descriptor->region);
    else
      std::snprintf(session.rom_catalog_label, sizeof session.rom_catalog_label, "%s", descriptor->display_name);
    RomIdentity row = {session.rom_catalog_label, sha, nullptr, descriptor->rom_crc32, nullptr};
    session.rom_catalog[session.rom_catalog_count++] = row;
  }
  if (g_host_mods.set_rom_catalog) g_host_mods.set_rom_catalog(session.rom_catalog, session.rom_catalog_count);
}

static void InitMods(const GameDescriptor* descriptor, const LaunchOptions* options) {
  HostSession& session = g_host_session;
  if (!g_host_mods.initialize || !descriptor->title_id || !*descriptor->title_id) return;
  char root[1024];
  if (options->config) {
    std::snprintf(root, sizeof root, "mods/preloaded");
  } else if (!launcher_exe_dir_file("mods/preloaded", root, sizeof root)) {
    return;
  }
  if (g_host_mods.initialize(root, descriptor->title_id, descriptor->rom_sha256 ? descriptor->rom_sha256 : "")) {
    session.mods_ready = true;
    std::snprintf(session.mods_state_path, sizeof session.mods_state_path, "%s/state.toml", root);
  } else {
    std::fprintf(stderr, "mods: unavailable: %s\n", g_host_mods.last_error ? g_host_mods.last_error() : "");
  }
}

static bool ValidDebugPort(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= 1 && value <= 65535;
}

static int KeyMapRow(const char* key, const char* value) { return KeyMapApplyLine(key, value) ? 1 : 0; }
static int PadMapRow(const char* key, const char* value) { return PadMapApplyLine(key, value) ? 1 : 0; }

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

// ---- The start-up steps, in their order ----

// The descriptor and what it sets: the titles, the frame rate and the output the video code
// sizes its picture from.
static void TakeDescriptor(const GameDescriptor* descriptor) {
  HostSession& session = g_host_session;
  g_game_descriptor = descriptor;
  HostSessionBegin();  // an earlier run in this process may have asked for a restart
  SetHostEnvPrefix(descriptor->env_prefix);
  if (descriptor->window_title && *descriptor->window_title)
    std::snprintf(session.window_title, sizeof session.window_title, "%s", descriptor->window_title);
  else
    std::snprintf(session.window_title, sizeof session.window_title, "%s (Ziruvirevir)", descriptor->display_name);
  if (descriptor->launcher_title && *descriptor->launcher_title)
    std::snprintf(session.launcher_title, sizeof session.launcher_title, "%s", descriptor->launcher_title);
  else
    std::snprintf(session.launcher_title, sizeof session.launcher_title, "%s \xE2\x80\x94 Launcher",
                  descriptor->display_name);
  g_frame_rate = descriptor->frame_rate > 0 ? descriptor->frame_rate : kFramePacerDefaultGuestHz;
  g_output_width = descriptor->width > 0 ? descriptor->width : 256;
  g_output_height = descriptor->height > 0 ? descriptor->height : 224;
  g_video_title.width = g_output_width;
  g_video_title.height = g_output_height;
  g_video_title.widescreen_capable = descriptor->widescreen ? 1 : 0;
  g_video_title.frame_rate = g_frame_rate;
  g_video_title.compose_hook = descriptor->compose_frame_hook;
  g_video_title.output_size_hook = descriptor->output_size_hook ? TitleOutputSize : nullptr;
  // The title's viewport placement reaches both output backends.
  GlSetViewportHook(descriptor->viewport_hook);
  g_video_title.viewport_hook = descriptor->viewport_hook;
}

// The crash hooks. A file-size limit fails a write (which is then reported and cleaned up)
// instead of killing the process mid-file. Full buffering of both streams; the host report
// flushes them after every breadcrumb.
static void InstallCrashHandling(void) {
  InstallCrashHooks(g_host_session.window_title);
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
}

// Identity and the command line, which hands its coverage overrides to the capture policy.
// Returns -1 to go on, else the exit code.
static int ReadCommandLine(const GameDescriptor* descriptor, int* argc, char*** argv, LaunchOptions* options,
                           const char* program) {
  g_launcher_hooks.set_coverage_overrides = cov_set_overrides;
  host_report_set_identity(descriptor->display_name, descriptor->build_version ? descriptor->build_version : "dev");
  if (!launcher_parse_args(argc, argv, options)) return 2;
  if (options->help) {
    launcher_print_help(program);
    return 0;
  }
  if (!launcher_report_unknown_options(*argc, *argv, program, nullptr)) return 2;
  return -1;
}

// Steps before the launcher decision; returns -1 to go on, else the exit code.
static int PrepareSettings(const GameDescriptor* descriptor, const LaunchOptions* options, const char* program) {
  if (!options->config) HostChooseConfigDirectory(program);
  if (descriptor->alt_state_keys) UseAltStateKeys();
  if (descriptor->ingame_launcher_supported) EnableLauncherHotkey();
  SetPlayerCount(Clamp(descriptor->max_players, 2, 8));
  g_config_input_hooks = {KeyMapRow, PadMapRow, KeyMapApplyDefaults, ApplyDefaultPadBindings};
  SetConfigSectionReader(ConfigReadSection);
  LoadConfig(options->config);
  // keybinds.ini lives beside the config.ini in force, for the host and the launcher alike.
  keybinds_use_config(options->config);
  HostCopyVideoSettings();
  g_host_session.config_path = options->config;
  SetRewindSupported(descriptor->rewind_supported ? 1 : 0);
  HostHandWidescreenSetting(descriptor);
  if (descriptor->config_loaded_hook) descriptor->config_loaded_hook();
  ApplyVolume();
  if (GetHostEnv("KEYMAP_DUMP")) DumpKeyMap();
  if (VolumeKeysWereMigrated()) {
    host_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(g_host_session.config_path);
  }
  if (DeadzoneWasMigrated()) {
    host_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting "
                    "config.ini)",
                    3277);
    WriteConfigFile(g_host_session.config_path);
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
  g_host_session.rom_identity_parsed = ParseRomIdentity(g_host_session.rom_sha256, &g_host_session.rom_crc32) != 0;
  // The expected dump keeps the plain save paths; every other ROM saves in a folder of its own.
  savestate_set_expected_rom(game_expected_rom_sha256(descriptor));
  if (!*game_expected_rom_sha256(descriptor))
    std::printf("This build names no expected ROM, so every ROM runs unverified.\n");
  return -1;
}

// The ROM is chosen; the mods plan must accept it. Returns -1 to go on, else the exit code.
static int CommitRomChoice(void) {
  HostSession& session = g_host_session;
  host_breadcrumb("rom resolved: %s", session.rom_path);
  session.rom_resolved = true;
  if (session.mods_ready && g_host_mods.commit && !g_host_mods.commit(session.rom_path)) {
    std::fprintf(stderr, "mods: plan rejected: %s\n", g_host_mods.last_error ? g_host_mods.last_error() : "");
    return 1;
  }
  return -1;
}

// Debug port, window flags and scale, picture flags, audio clamps.
static void ApplyStartSettings(const GameDescriptor* descriptor) {
  const char* debug_port = std::getenv("KORVANE_DEBUG_PORT");
  if (debug_port && *debug_port && !ValidDebugPort(debug_port))
    std::fprintf(stderr, "[main] Ignoring invalid KORVANE_DEBUG_PORT='%s'\n", debug_port);
  PadSlotsReset();
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) g_host_session.window_flags ^= SDL_WINDOW_FULLSCREEN;
  g_window_scale = (uint8_t)WindowScaleFromSetting(g_config.window_scale);
  g_widescreen_margin = descriptor->widescreen ? (g_output_width - 256) / 2 : 0;
  g_widescreen_active = g_widescreen_margin != 0;
  g_ppu_render_flags = (uint32_t)(g_config.no_sprite_limits ? 1 : 0) << 3 | (g_config.new_renderer ? 1u : 0u);
  if (g_config.audio_freq < 11025 || g_config.audio_freq > 48000) g_config.audio_freq = 44100;
  if (g_config.audio_channels < 1 || g_config.audio_channels > 2) g_config.audio_channels = 2;
  if (g_config.audio_samples == 0 || (g_config.audio_samples & (g_config.audio_samples - 1)) != 0)
    g_config.audio_samples = 2048;
}

// SDL, then keybinds.ini (the launcher may have rebound keys). False when SDL cannot start.
static bool StartSdl(void) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    host_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    std::printf("Failed to init SDL: %s\n", SDL_GetError());
    return false;
  }
  const char* video_driver = SDL_GetCurrentVideoDriver();
  const char* audio_driver = SDL_GetCurrentAudioDriver();
  host_breadcrumb("SDL init ok: video=%s audio=%s", video_driver ? video_driver : "(none)",
                  audio_driver ? audio_driver : "(none)");
  report_note_sdl_drivers(video_driver, audio_driver);
  keybinds_load(g_host_session.config_path);
  return true;
}

// The configured window size, else the title's base size at the window scale.
static WindowSize StartWindowSize(const GameDescriptor* descriptor) {
  if (g_config.window_width && g_config.window_height) return {g_config.window_width, g_config.window_height};
  WindowSize base = WindowBaseSize(g_output_width, descriptor->window_width_hook, descriptor->window_height_hook);
  return {base.width * g_window_scale, base.height * g_window_scale};
}

// The renderer setting picks the output backend; returns the output method.
static int32_t ChooseOutputBackend(void) {
  int32_t output_method = HostApplyRendererSetting();
  g_video_settings.output_method = (uint8_t)output_method;
  SetSwapIntervalChooser(ChooseSwapInterval);
  if (output_method == kOutputOpenGl) {
    g_host_session.window_flags |= SDL_WINDOW_OPENGL;
    GlSetSwapInterval(ChooseSwapInterval());
    GlOutputGetOps(&g_output_ops);
  } else {
    SdlOutputGetOps(&g_output_ops);
  }
  return output_method;
}

// The ROM image and the machine; a run without either ends here.
static void CreateMachine(const GameDescriptor* descriptor) {
  HostSession& session = g_host_session;
  std::free(session.rom_image);  // an earlier run's image in this process
  session.rom_size = 0;
  session.rom_image = LoadRomImage(descriptor, session.rom_path, &session.rom_size);
  host_breadcrumb("rom loaded: %u bytes", (unsigned)session.rom_size);
  if (descriptor->rom_loaded_hook) descriptor->rom_loaded_hook(session.rom_image, (uint32_t)session.rom_size);
  g_host_runtime.set_game_info(descriptor->game_info);
  msu1_set_rom_path(session.rom_path);  // an MSU-1 waiting for its base takes it from the ROM's name
  bool machine = g_host_runtime.snes_init(session.rom_image, (int32_t)session.rom_size);
  host_breadcrumb("SnesInit: %s", machine ? "ok" : "FAILED");
  if (!machine) {
    // A file that is no cartridge is the player's mistake: the box says why, and no crash report.
    char reason[256];
    if (!rom_not_a_rom_reason(session.rom_image, session.rom_size, reason, sizeof reason))
      std::snprintf(reason, sizeof reason, "the cartridge in this file could not be loaded (its board is not "
                                           "supported or its header is damaged)");
    std::fprintf(stderr, "Cannot load the ROM '%s': %s\n", session.rom_path, reason);
    HostPlayerErrorWithReason("unable to load rom", reason);
  }
  rom_cfg_write(session.rom_path);  // only a ROM that loaded is remembered for the next start
}

// The presenter reaches the picture unit, the overlays and the frame dumps through these.
static void InstallPresentHooks(void) {
  PresentHooks present_hooks = {};
  present_hooks.ppu_set_output = PpuSetOutput;
  present_hooks.ppu_set_widescreen_margin = PpuSetMargin;
  present_hooks.blit_overlays = BlitOsdLayers;
  present_hooks.frame_dump = framedump_present;
  present_hooks.frame_copied = frame_bmp_capture;
  SetPresentHooks(&present_hooks);
}

// Plugins after the machine exists, frame blending and run-ahead.
static void StartPlugins(void) {
  if (g_host_session.mods_ready && g_host_mods.activate_plugins) g_host_mods.activate_plugins();
  UpdateFrameBlend();
  runahead_set_frames(g_config.run_ahead);
  runahead_init_from_env();
}

// The chosen renderer did not start on this machine: a player's choice, not a crash, so the box
// says why and how to choose another (the choice stays saved) and no crash report is kept.
// Only the box stays on screen after a start-up failure: the game's empty window goes first.
static void CloseGameWindowForTheBox(void) {
  HostSession& session = g_host_session;
  if (g_output_ops.destroy) g_output_ops.destroy();
  SetPresentWindow(nullptr);
  SDL_DestroyWindow(session.window);
  session.window = nullptr;
}

// The config.ini in use as the player finds it on disk (absolute where it can be).
static std::string ConfigPathForThePlayer(void) {
  const char* path = g_host_session.config_path ? g_host_session.config_path : "config.ini";
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string(path) : absolute.string();
}

[[noreturn]] static void RendererFailed(void) {
  char system_error[256];
  std::snprintf(system_error, sizeof system_error, "%s", SDL_GetError());
  CloseGameWindowForTheBox();
  const char* label = HostRendererLabel();
  char reason[1024];
  HostRendererFailureReason(label, system_error, g_config.skip_launcher != 0, ConfigPathForThePlayer().c_str(), reason,
                            sizeof reason);
  std::fprintf(stderr, "Cannot start the renderer \"%s\": %s\n", label, *system_error ? system_error : "(no reason given)");
  HostPlayerErrorWithReason("unable to start the renderer", reason);
}

// A sound device that does not open ends the start-up, said in a box as a renderer that cannot start.
[[noreturn]] static void AudioFailed(void) {
  CloseGameWindowForTheBox();
  char reason[1024];
  AudioOutputFailureReason(AudioOutputOpenError(), ConfigPathForThePlayer().c_str(), reason, sizeof reason);
  HostPlayerErrorWithReason("unable to open the sound device", reason);
}

// The window and its output backend; false when the window cannot be created.
static bool OpenGameWindow(WindowSize window_size, int32_t output_method) {
  HostSession& session = g_host_session;
  session.window = SDL_CreateWindow(session.window_title, window_size.width, window_size.height, session.window_flags);
  if (!session.window) {
    host_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    std::printf("Failed to create window: %s\n", SDL_GetError());
    return false;
  }
  WindowInstallHitTest(session.window);
  SetPresentWindow(session.window);
  host_breadcrumb("window created: %dx%d flags=0x%x", window_size.width, window_size.height, session.window_flags);
  if (!g_output_ops.init || !g_output_ops.init(session.window)) {
    host_breadcrumb("renderer init FAILED (output_method=%d)", output_method);
    RendererFailed();
  }
  host_breadcrumb("renderer initialized: %s", output_method == kOutputOpenGl       ? "opengl"
                                              : output_method == kOutputSdlSoftware ? "sdl-software"
                                                                                    : "sdl");
  return true;
}

// The emulator lock and the audio stream; a device that fails to open ends the start-up.
static void StartAudio(bool* audio_open) {
  if (!EmulatorLockCreate()) HostFatalError("No mutex");
  // The runtime takes the lock around the machine state the audio thread reads.
  g_emulator_lock = LockEmulator;
  g_emulator_unlock = UnlockEmulator;
  EmulatorLockSetDeferredCallback(snes_run_deferred_host_callback);
  AudioOutputSetDeferredRegistrar(snes_set_deferred_host_callback);
  AudioOpenResult audio = AudioOutputOpen();
  *audio_open = audio == kAudioOpened;
  if (audio == kAudioOpenFailed) AudioFailed();
}

// Output size, battery save, gamepads, saved states.
static void LoadSavedData(const LaunchOptions* options) {
  UpdateOutputSize();
  MakeDirectory("saves");
  g_host_runtime.sram_load();
  OverlayPadSelfTestAttach();
  g_host_input.open_gamepads();
  if (g_config.autosave) {
    HostAutosaveLoad();
    ResyncAfterStateLoad();
  }
  if (options->resume_state) HostLoadResumeState(options->resume_state);
}

// The input script, the frame dump and the time travel. A script that cannot be read stops the
// start-up: an automated run must not end "successfully" without doing what it was asked.
static bool StartRecorders(const GameDescriptor* descriptor, const LaunchOptions* options) {
  InputScriptReset();
  if (options->script && !LoadInputScript(options->script)) return false;
  if (options->framedump)
    framedump_init(options->framedump);
  else
    framedump_reset();
  if (descriptor->rewind_supported)
    snes_rewind_configure(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
  g_host_runtime.enable_guest_clock_apu();
  runahead_set_frame_capture(RunaheadFrameHook, &g_host_frame_counter);
  return true;
}

// A battery file the game could not use is told in the picture, not only on stderr: the player
// would otherwise lose the session's progress unaware. Shown once the overlays' clock runs, long
// enough to read.
static void ToastBatterySaveProblem(void) {
  const char* problem = g_host_runtime.sram_problem ? g_host_runtime.sram_problem() : nullptr;
  if (problem && *problem) osd_toast(problem, 8000);
}

// The switches, the overlays and the main loop.
static void RunGame(const LaunchOptions* options, bool audio_open) {
  HostLoopSetup setup = {};
  setup.window = g_host_session.window;
  setup.audio_open = audio_open;
  setup.disable_frame_delay = g_config.disable_frame_delay != 0;
  HostReadSwitches(&setup.switches);
  snes_rewind_init();
  InstallOverlayViews(setup.switches.osd_fps || g_config.display_perf_in_title);
  ToastBatterySaveProblem();
  InGameLauncherReset();
  g_paused = options->paused ? 1 : 0;  // --paused: the first frame waits for the player
  HostRunMainLoop(&setup);
}

// After the shutdown: the in-game launcher's restart, then the exit code.
static int FinishRun(void) {
  const HostRelaunchRequest& relaunch = g_host_session.relaunch;
  if (relaunch.restart) {
    RestartArguments restart;
    BuildRestartArguments(&restart, g_host_session.config_path, relaunch.resume_saved ? relaunch.resume_path : nullptr,
                          relaunch.rom_path);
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

// Everything the start-up opened, closed in reverse; the settings and saves written first.
static void Shutdown(const GameDescriptor* descriptor, bool audio_open) {
  // The battery save first: a session that never read its saves folder keeps its state only beside
  // a battery save of its own.
  g_host_runtime.sram_save();
  if (g_config.autosave && !HostAutosaveSave()) host_breadcrumb("autosave: could not save %s", HostAutosavePath());
  if (g_config_dirty) WriteConfigFile(g_host_session.config_path);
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
  if (g_host_session.window) SDL_DestroyWindow(g_host_session.window);
  g_host_session.window = nullptr;
  CloseGamepads();
  SDL_Quit();
}

int korvane_desktop_main(const GameDescriptor* descriptor, int argc, char** argv) {
  if (!descriptor || !descriptor->display_name || !descriptor->game_info) {
    std::fprintf(stderr, "korvane_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  TakeDescriptor(descriptor);
  InstallCrashHandling();
  const char* program = argc > 0 ? argv[0] : nullptr;
  LaunchOptions options;
  int code = ReadCommandLine(descriptor, &argc, &argv, &options, program);
  if (code < 0) code = PrepareSettings(descriptor, &options, program);
  if (code < 0) code = HostChooseRom(descriptor, &options, program);
  if (code < 0) code = CommitRomChoice();
  if (code >= 0) return code;
  ApplyStartSettings(descriptor);
  if (!StartSdl()) return 1;
  WindowSize window_size = StartWindowSize(descriptor);
  int32_t output_method = ChooseOutputBackend();
  CreateMachine(descriptor);
  InstallPresentHooks();
  StartPlugins();
  if (!OpenGameWindow(window_size, output_method)) return 1;
  HostInstallCommandActions(descriptor);
  bool audio_open = false;
  StartAudio(&audio_open);
  LoadSavedData(&options);
  const bool recording = StartRecorders(descriptor, &options);
  if (recording) RunGame(&options, audio_open);
  Shutdown(descriptor, audio_open);
  return recording ? FinishRun() : 1;
}
