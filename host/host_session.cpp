/*
 * Holds the single process-wide session record and the accessors through which other subsystems
 * read it. HostSessionBegin resets the record for a run but carries over the ROM image and catalog
 * pointers. The accessors only read fields that start-up fills elsewhere, and give "" instead of a
 * path while the ROM is unresolved or mods are not ready. HostRequestRestart copies its paths into
 * the fixed relaunch buffers. The parse functions turn the game descriptor's hex SHA-256 and
 * CRC-32 text into bytes and write their outputs only when both strings parse.
 */
#include "host/host_session.h"

#include <cstdio>
#include <cstring>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "host/host_seams.h"

HostSession g_host_session;

void HostSessionBegin(void) {
  // An earlier run's ROM image and catalog are replaced, not dropped, when this run builds its
  // own: the earlier machine and the mods system may still point into them until then.
  uint8_t* rom_image = g_host_session.rom_image;
  RomIdentity* rom_catalog = g_host_session.rom_catalog;
  // Value-initialising clears every other field, including relaunch.restart, so a restart
  // requested during an earlier run does not carry into this one.
  g_host_session = HostSession{};
  g_host_session.rom_image = rom_image;
  g_host_session.rom_catalog = rom_catalog;
  g_host_session.window_flags = SDL_WINDOW_RESIZABLE;
  g_host_session.cursor_shown = true;
}

const char* HostCurrentRomPath(void) { return g_host_session.rom_resolved ? g_host_session.rom_path : ""; }
const char* HostConfigPath(void) { return g_host_session.config_path; }
// Falls back to the bare relative name, so the file is looked up against whatever folder is
// current when it is opened.
const char* HostConfigFile(void) { return g_host_session.config_path ? g_host_session.config_path : "config.ini"; }
const char* HostLauncherTitle(void) { return g_host_session.launcher_title; }
SDL_Window* HostGameWindow(void) { return g_host_session.window; }

const RomIdentity* HostRomCatalog(int32_t* count) {
  if (count) *count = g_host_session.rom_catalog_count;
  return g_host_session.rom_catalog;
}

bool HostModsReady(void) { return g_host_session.mods_ready; }
const char* HostModsStatePath(void) { return g_host_session.mods_ready ? g_host_session.mods_state_path : ""; }

void HostSetLauncherHosted(bool hosted) {
  g_host_session.launcher_hosted = hosted;
  g_host_launcher.set_hosted(hosted ? 1 : 0);
}
bool HostLauncherHosted(void) { return g_host_session.launcher_hosted; }

void HostRequestRestart(const char* rom_path, const char* resume_path) {
  HostRelaunchRequest& relaunch = g_host_session.relaunch;
  relaunch.restart = 1;
  // A null or empty resume path both leave resume_saved at 0 and resume_path empty, so the restart
  // starts the game without a state.
  relaunch.resume_saved = resume_path && *resume_path ? 1 : 0;
  // snprintf truncates a path longer than 1023 characters instead of overflowing the buffer; a
  // null rom_path is stored as "".
  std::snprintf(relaunch.rom_path, sizeof relaunch.rom_path, "%s", rom_path ? rom_path : "");
  std::snprintf(relaunch.resume_path, sizeof relaunch.resume_path, "%s", relaunch.resume_saved ? resume_path : "");
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lengths are checked before any digit is read, so the indexing below stays inside both strings.
// bytes and crc are written only after both strings parse, which leaves the caller's buffers
// untouched on failure. Upper and lower case digits are both accepted; for example "0000001f"
// gives crc 31.
int ParseRomIdentityFrom(const char* sha256_hex, const char* crc32_hex, uint8_t bytes[32], uint32_t* crc) {
  if (!sha256_hex || !crc32_hex || std::strlen(sha256_hex) != 64 || std::strlen(crc32_hex) != 8) return 0;
  uint8_t parsed[32];
  for (int i = 0; i < 32; ++i) {
    int hi = HexDigit(sha256_hex[2 * i]), lo = HexDigit(sha256_hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return 0;
    // Two digits make one byte, high nibble first: "a3" gives 10 << 4 | 3 = 163.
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
  // With no descriptor installed the result is 0 and the outputs are left as they were.
  if (!descriptor) return 0;
  return ParseRomIdentityFrom(descriptor->rom_sha256, descriptor->rom_crc32, bytes, crc);
}
