// The desktop host's main function for one game: start-up in its fixed order, the main loop and
// the shutdown. The pieces with a decision of their own are exposed for tests.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameDescriptor;
struct LaunchOptions;

// The whole run; returns the process exit code (0 normal end, 1 start-up failure, 2 bad
// descriptor or command line, 3 an input script timed out).
int korvane_desktop_main(const GameDescriptor* descriptor, int argc, char** argv);

// Applies the Renderer setting through the renderer list; returns the output method it chose.
int32_t HostApplyRendererSetting(void);

// The resolved ROM path once the ROM is chosen, "" before.
const char* HostCurrentRomPath(void);

// The accepted dumps the ROM verification, the mods system and the launcher share.
struct RomIdentity;
const RomIdentity* HostRomCatalog(int32_t* count);
// Whether the mods catalog was initialised at start-up.
bool HostModsReady(void);

// The run's descriptor's expected SHA-256 (32 bytes) and CRC-32: 1 when both are well-formed hex
// of exactly 64 and 8 digits, else 0.
int ParseRomIdentity(uint8_t bytes[32], uint32_t* crc);
int ParseRomIdentityFrom(const char* sha256_hex, const char* crc32_hex, uint8_t bytes[32], uint32_t* crc);

// Looks for "config.ini" in start_dir, its parent and its grandparent (stopping at the root).
// Returns 0 when none has it, else 1 (start_dir itself), 2 (parent) or 3 (grandparent) with that
// directory in found_dir.
int HostFindConfigUpward(const char* start_dir, char* found_dir, size_t found_size);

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

// The automatic save state has a file of its own, so Autosave never overwrites the player's slots;
// like the slots it lives in the loaded ROM's saves folder (saves/autosave.sav for the expected dump).
const char* HostAutosavePath(void);
// Loads it when it exists (false when absent or refused); saves it (false when refused).
bool HostAutosaveLoad(void);
bool HostAutosaveSave(void);

// After the in-game launcher applied its settings without a restart: what changed since
// `previous` reaches the running game (fullscreen, window size, swap interval, frame blending,
// run-ahead frames, the rewind ring, keybinds.ini, the gamepad scan).
struct HostConfig;
void ApplyDisplaySettings(const HostConfig* previous);

// What the in-game launcher reaches of the running host: the --config path (null for the default),
// the launcher window's title, the game window, and the mods selection file ("" without mods).
const char* HostConfigPath(void);
const char* HostLauncherTitle(void);
struct SDL_Window;
SDL_Window* HostGameWindow(void);
const char* HostModsStatePath(void);
// Shows or hides the cursor as the window's fullscreen state wants it (hidden only fullscreen).
void HostRestoreCursor(void);
// Asks the shutdown to start the program again on rom_path, from resume_path when it is given.
void HostRequestRestart(const char* rom_path, const char* resume_path);

// The resume state the in-game launcher writes for its restart.
const char* HostResumeStatePath(void);
// Loads a --resume-state file; after a successful load deletes it only when it is the host's own
// resume state file, so the option can never be used to delete another file.
bool HostLoadResumeState(const char* path);
