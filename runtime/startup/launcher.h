// The run's front door: the command line, the executable's folder, rom.cfg and choosing a ROM
// without the launcher window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/startup/rom_identity.h"

struct LaunchOptions {
  const char* rom;  // --rom, else the first positional argument
  const char* config;
  const char* script;
  const char* framedump;
  const char* resume_state;
  int32_t paused;
  int32_t launcher;
  int32_t no_launcher;
  int32_t expose_coverage_mod;
  int32_t coverage_capture;  // -1 not given, 0 off, 1 on
  int32_t help;
  // Absolute forms; each pointer above points here when its path could be made absolute.
  char rom_abs[1024];
  char config_abs[1024];
  char script_abs[1024];
  char framedump_abs[1024];
  char resume_state_abs[1024];
};

// What the host hands launcher_verify_rom.
struct RomVerifyContext {
  const char* expected_sha256;  // may be null
  const RomIdentity* rows;
  int32_t row_count;
  const char* title;  // "This game" when null or empty
  const char* hint;   // appended to messages
};

// Returns 1 when the line parsed, 0 on a bad line (the reason and, where it helps, the usage are
// already on stderr). argc/argv are rewritten to the program name and the arguments not taken.
int launcher_parse_args(int* argc, char*** argv, LaunchOptions* options);
int launcher_report_unknown_options(int argc, char** argv, const char* program, const char* extra);
void launcher_print_usage(const char* program, const char* extra);
// The same usage asked for with --help: on stdout, so that it can be piped into a pager.
void launcher_print_help(const char* program);

void runtime_exe_dir(char* out, size_t size);
int launcher_module_path(char* out, size_t size);
int launcher_full_path(const char* path, char* out, size_t size);
int launcher_exe_base_name(char* out, size_t size);
int launcher_exe_dir_file(const char* name, char* out, size_t size);
int launcher_anchor_to_exe_dir(void);

int rom_cfg_read(char* out, size_t size);
// Remembers the ROM that was last run; the host writes it once the ROM has loaded, so a file that
// could not be run is never remembered.
int rom_cfg_write(const char* path);
// rom.cfg's path when it still holds a ROM that loads (a readable file, not empty, not an
// archive); otherwise 0 with an empty output, and a remembered path that no longer loads is
// reported on stderr in one line (once per path).
int rom_cfg_read_loadable(char* out, size_t size);

// The ROM choice without the launcher: the command line, else a loadable rom.cfg, else the
// open-file dialog. It remembers nothing itself (see rom_cfg_write).
typedef int (*RomVerifyFn)(const char* path, int from_command_line, void* context);
int launcher_open_rom_dialog(char* out, size_t size);
int launcher_choose_rom(int argc, char** argv, char* out, size_t size, RomVerifyFn verify, void* context);
int launcher_resolve_rom(int argc, char** argv, char* out, size_t size, const RomVerifyContext* context);
int launcher_verify_rom(const char* path, int from_command_line, const RomVerifyContext* context);

// Seams filled by later host work; null until then. No dialog means no file chosen, no warning
// box leaves the message on stderr only, and no coverage module means nothing to override.
struct LauncherHooks {
  // The system open-file dialog; 1 with a path in out when the player chose a file.
  int (*open_rom_dialog)(char* out, size_t size);
  // A warning message box with a caption.
  void (*show_warning)(const char* caption, const char* text);
  // The coverage-capture overrides of the command line (expose, setting, command-line value).
  void (*set_coverage_overrides)(int expose, int setting, int override_value);
};
extern LauncherHooks g_launcher_hooks;
