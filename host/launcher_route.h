// The launcher decision of the start-up: whether the launcher window opens, what its action means,
// and the ROM choice that follows (the launcher's, the remembered one, or the resolver's).
#pragma once

#include <cstdint>

struct GameDescriptor;
struct LaunchOptions;

// Where the launcher decision sends the start-up.
enum HostLauncherRoute : int32_t {
  kRouteChooseRom = 0,   // no launcher: resolve and verify the ROM
  kRouteCachedRom = 1,   // SkipLauncher with a readable remembered ROM: run it as it is
  kRouteOpenLauncher = 2,
};
struct HostLauncherInputs {
  const LaunchOptions* options;
  const char* sdl_videodriver;  // SDL_VIDEODRIVER
  const char* no_launcher_env;  // KORVANE_NO_LAUNCHER
  bool skip_launcher;           // the SkipLauncher setting
  const char* cached_rom;       // rom.cfg's path when it opens for reading, else null
};
HostLauncherRoute HostChooseLauncherRoute(const HostLauncherInputs* inputs);

// What the start-up does with the launcher window's action.
enum HostLauncherOutcome : int32_t {
  kOutcomeChooseRom = 0,  // go on without the launcher's choice
  kOutcomeRunRom = 1,     // run the launcher's verified ROM
  kOutcomeExitOk = 2,     // the player is done: exit 0
  kOutcomeExitFailed = 3, // launch without a ROM: exit 1
  kOutcomeRebuild = 4,    // hand over to the rebuild relaunch
};
HostLauncherOutcome HostLauncherActionOutcome(int32_t action, const char* rom_path);

// The launcher decision and the ROM choice; returns -1 with the session's rom_path set to go on,
// else the process exit code.
int HostChooseRom(const GameDescriptor* descriptor, const LaunchOptions* options, const char* program);
