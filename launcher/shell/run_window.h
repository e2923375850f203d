// The launcher's one entry point for the host: settles a netplay launch record without a window,
// otherwise opens the launcher window over the host's settings and descriptor, imports and exports
// the config.ini keys it edits, and says what the host does next.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherSettings;
struct LauncherDescriptor;

enum LauncherAction : int32_t {
  kQelActionLaunch = 0,
  kQelActionQuit = 1,
  kQelActionNoUi = 2,
  kQelActionRebuild = 3,
  kQelActionExitAfterDiscId = 4,
};

int32_t qel_run_window(const char* title, LauncherSettings* settings, const LauncherDescriptor* descriptor,
                       const char* ignored, const char* incoming_rom, char* rom_out, size_t rom_out_size);
// True while the window runs over the host's running game: SDL then stays the host's.
void qel_set_hosted(bool hosted);
// The rebuild argument of the last run that returned REBUILD; false when there is none.
bool qel_rebuild_argument(char* out, size_t size);

// Boot-timing marks on stderr, switched by PSX_LAUNCHER_BOOT_TIMING or QVT_BOOT_TIMING.
void qel_boot_mark(const char* label);

bool qel_equal_nocase(const char* a, const char* b);
bool qel_descriptor_is_snes(const LauncherDescriptor* descriptor);
// Cuts trailing white space in place and returns the first non-space character.
char* qel_trim(char* text);
