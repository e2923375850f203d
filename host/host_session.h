// The running session: the facts start-up settles (the config path, the ROM and its bytes, the
// window and the titles, the mods selection, the ROM catalog, whether the launcher runs over the
// game) in one record. Start-up fills it; the in-game launcher, the launcher hand-off, the overlays
// and the key-command actions read it, so none of them calls back into the start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct RomIdentity;
struct SDL_Window;

// The in-game launcher's restart request, read at exit.
struct HostRelaunchRequest {
  uint8_t restart;
  uint8_t resume_saved;
  char rom_path[1024];
  char resume_path[1024];
};

struct HostSession {
  const char* config_path;  // --config, null for the default
  char rom_path[1024];      // the launcher's or the resolver's choice
  bool rom_resolved;        // rom_path is the verified ROM the run plays
  // The ROM image stays for the whole run: the machine may keep pointers into it.
  uint8_t* rom_image;
  size_t rom_size;
  SDL_Window* window;
  uint32_t window_flags;
  // The cursor is shown at start and hidden while fullscreen.
  bool cursor_shown;
  char window_title[128];
  char launcher_title[160];
  bool mods_ready;  // the mods catalog was initialised
  char mods_state_path[1100];
  // The accepted dumps the ROM verification, the mods system and the launcher share.
  RomIdentity* rom_catalog;
  int32_t rom_catalog_count;
  char rom_catalog_label[160];
  // The descriptor's expected identity, parsed once.
  uint8_t rom_sha256[32];
  uint32_t rom_crc32;
  bool rom_identity_parsed;
  bool launcher_hosted;  // the launcher window runs over the running game
  HostRelaunchRequest relaunch;
};
extern HostSession g_host_session;

// A fresh session for a run: the start values (a resizable window, the cursor shown, no restart
// asked). An earlier run's ROM image and catalog are kept until this run replaces them.
void HostSessionBegin(void);

// The resolved ROM path once the ROM is chosen, "" before.
const char* HostCurrentRomPath(void);
// The --config path (null for the default).
const char* HostConfigPath(void);
// The config.ini in force: the --config path, else "config.ini" in the anchored folder (the working
// folder). The launcher keeps its window size beside it.
const char* HostConfigFile(void);
// The launcher window's title.
const char* HostLauncherTitle(void);
SDL_Window* HostGameWindow(void);
// The accepted dumps the ROM verification, the mods system and the launcher share.
const RomIdentity* HostRomCatalog(int32_t* count);
// Whether the mods catalog was initialised at start-up, and its selection file ("" without mods).
bool HostModsReady(void);
const char* HostModsStatePath(void);
// Records whether the launcher window runs over the running game and tells the launcher.
void HostSetLauncherHosted(bool hosted);
bool HostLauncherHosted(void);
// Asks the shutdown to start the program again on rom_path, from resume_path when it is given.
void HostRequestRestart(const char* rom_path, const char* resume_path);

// The run's descriptor's expected SHA-256 (32 bytes) and CRC-32: 1 when both are well-formed hex
// of exactly 64 and 8 digits, else 0.
int ParseRomIdentity(uint8_t bytes[32], uint32_t* crc);
int ParseRomIdentityFrom(const char* sha256_hex, const char* crc32_hex, uint8_t bytes[32], uint32_t* crc);
