/*
 * Decides at start-up whether the launcher window opens, and turns the result into either a ROM
 * path in g_host_session or a process exit code. HostChooseLauncherRoute decides only from the
 * options, two environment variables and the SkipLauncher setting. HostLauncherActionOutcome maps
 * the window's action to an outcome. HostChooseRom gathers those inputs and runs the window when
 * routed there; in every other case it falls through to launcher_resolve_rom, checked against the
 * descriptor's expected hash and the session's ROM catalog. Each return of -1 follows a write of
 * rom_path by the cached copy, the window or the resolver.
 */
#include "host/launcher_route.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/host_actions.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/launcher_handoff.h"
#include "runtime/startup/launcher.h"
#include "runtime/startup/rom_identity.h"
#include "services/host_report.h"

// The checks run in priority order: headless signals beat an explicit --launcher, --launcher beats
// a ROM argument, and a ROM argument beats the cached ROM. Headless signals are script, framedump,
// paused, the dummy video driver, no_launcher or a non-empty KORVANE_NO_LAUNCHER. For example,
// launcher set with SDL_VIDEODRIVER=dummy gives kRouteChooseRom. options may be null, and then
// only the environment and the cache decide.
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

// A launch with a null or empty path exits with failure and does not fall back. Any action not
// listed, kLauncherActionNoWindow included, goes on to the resolver.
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

// Shown by the resolver only when the descriptor's own rom_hint is null or empty.
static const char* const kDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

// The descriptor's ROM file beside the executable, else in the working directory, else none.
static bool DefaultRomCandidate(const GameDescriptor* descriptor, char* out, size_t size) {
  out[0] = '\0';
  const char* name = descriptor->rom_file_name;
  if (!name || !*name) return false;
  // The executable's directory is tried first. out is cleared again at the end because
  // launcher_exe_dir_file may have written a path that does not exist.
  if (launcher_exe_dir_file(name, out, size) && file_exists(out)) return true;
  if (file_exists(name)) {
    std::snprintf(out, size, "%s", name);
    return true;
  }
  out[0] = '\0';
  return false;
}

int HostChooseRom(const GameDescriptor* descriptor, const LaunchOptions* options, const char* program) {
  HostSession& session = g_host_session;
  char candidate[1024] = "";
  // Looked for only without a ROM argument. It seeds the window's initial file and later becomes
  // the resolver's argument.
  if (!options->rom) DefaultRomCandidate(descriptor, candidate, sizeof candidate);

  char cached[1024] = "";
  const char* cached_rom = nullptr;
  // rom.cfg is read here only under SkipLauncher; otherwise cached_rom stays null, so the route
  // can never be kRouteCachedRom.
  if (g_config.skip_launcher && rom_cfg_read_loadable(cached, sizeof cached)) cached_rom = cached;
  HostLauncherInputs inputs = {options, std::getenv("SDL_VIDEODRIVER"), std::getenv("KORVANE_NO_LAUNCHER"),
                               g_config.skip_launcher != 0, cached_rom};
  HostLauncherRoute route = HostChooseLauncherRoute(&inputs);
  if (route == kRouteCachedRom) {
    // The cached path is run as it is, without going through the resolver's verification.
    std::snprintf(session.rom_path, sizeof session.rom_path, "%s", cached_rom);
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
    BuildLauncherDescriptor(&settings, &launcher, HostConfigFile(), 0);
    int32_t action = g_host_launcher.run_window(session.launcher_title, &settings, &launcher, ".", initial,
                                                session.rom_path, sizeof session.rom_path);
    host_breadcrumb("launcher: action=%d rom=%s", action, session.rom_path[0] ? session.rom_path : "(none)");
    bool netplay_ready = settings.netplay_match.ready != 0;
    // The release hook runs with 0 on every action except a launch with a ready netplay match.
    if (launcher.netplay_release && !(action == kLauncherActionLaunch && netplay_ready)) launcher.netplay_release(0);
    // NoWindow means the window never ran, so there are no chosen settings to apply.
    if (action != kLauncherActionNoWindow) {
      g_host_launcher.apply_settings(&settings, session.config_path);
      // The game PLAY starts draws with what the player just chose, not what was read at start-up.
      HostCopyVideoSettings();
      HostHandWidescreenSetting(descriptor);
    }
    // Outcomes map to the return convention: -1 continues with rom_path, 0 and 1 are exit codes,
    // and kOutcomeChooseRom drops to the resolver below.
    switch (HostLauncherActionOutcome(action, session.rom_path)) {
      case kOutcomeExitOk:
        host_breadcrumb(action == kLauncherActionQuit ? "exit: player quit from the launcher"
                                                      : "exit: the launcher finished without starting the game");
        return 0;
      case kOutcomeRebuild:
        g_host_launcher.relaunch(session.rom_path);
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
  // The resolver gets an argv of the program name, defaulting to "korvane", plus the ROM argument
  // or candidate when there is one; argc is 2 or 1 to match.
  const char* rom_argument = options->rom ? options->rom : candidate[0] ? candidate : nullptr;
  char* resolve_argv[3] = {(char*)(program && *program ? program : "korvane"), (char*)rom_argument, nullptr};
  RomVerifyContext context = {};
  // Without a build-time identity there is nothing to verify against: every ROM is accepted.
  context.expected_sha256 = game_expected_rom_sha256(descriptor);
  context.rows = session.rom_catalog;
  context.row_count = session.rom_catalog_count;
  context.title = descriptor->display_name;
  context.hint = descriptor->rom_hint && *descriptor->rom_hint ? descriptor->rom_hint : kDefaultRomHint;
  // On failure the usage text and the ownership notice are printed and the process exits with 1.
  if (!launcher_resolve_rom(rom_argument ? 2 : 1, resolve_argv, session.rom_path, sizeof session.rom_path, &context)) {
    launcher_print_usage(program, nullptr);
    std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", descriptor->display_name);
    return 1;
  }
  return -1;
}
