/*
 * Parses the command line into LaunchOptions, compacting argv to the arguments it did not take,
 * and resolves the executable's folder, its base name and files beside it. It keeps rom.cfg, a
 * one-line file beside the executable that names the last ROM. It also chooses a ROM without the
 * launcher window. launcher_choose_rom takes the command line first, then a loadable rom.cfg, then
 * repeated open-file dialogs, and passes each candidate to a verifier. launcher_verify_rom is the
 * standard verifier: it runs rom_check_file, and for a check that fails it either continues, logs
 * to stderr or shows a warning box through g_launcher_hooks.
 */
#include "runtime/startup/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_fs.h"

// All three hooks start null: no dialog, no warning box and no coverage overrides until the host
// installs them.
LauncherHooks g_launcher_hooks = {nullptr, nullptr, nullptr};

// The option list printed after the "usage:" line; an embedder's extra text is appended after it.
static const char kUsageBody[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

// A null or empty program name prints as "<game>".
static void print_usage_to(std::FILE* out, const char* program, const char* extra) {
  std::fprintf(out, "usage: %s [options] [<rom>]\n\n", program && *program ? program : "<game>");
  std::fputs(kUsageBody, out);
  if (extra && *extra) std::fprintf(out, "%s", extra);
}

void launcher_print_usage(const char* program, const char* extra) { print_usage_to(stderr, program, extra); }

void launcher_print_help(const char* program) { print_usage_to(stdout, program, nullptr); }

int launcher_report_unknown_options(int argc, char** argv, const char* program, const char* extra) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Any argument that starts with '-' and has more than one character counts as unknown, so this
    // must run on the argv that launcher_parse_args left behind. A lone "-" is not reported.
    if (arg && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "unknown option: %s\n\n", arg);
      launcher_print_usage(program, extra);
      return 0;
    }
  }
  return 1;
}

// On failure the pointer is left as given, still pointing into argv; the 1024 matches the size of
// each *_abs buffer.
static void make_absolute(const char** path, char* buffer) {
  if (*path && launcher_full_path(*path, buffer, 1024)) *path = buffer;
}

// Rewrites argv in place. Taken options and the first positional are dropped; everything else is
// shifted down from index 1 in its original order, so kept counts the program name plus the
// arguments left.
int launcher_parse_args(int* argc, char*** argv, LaunchOptions* options) {
  std::memset(options, 0, sizeof *options);
  // -1 means the command line said nothing about capture, unlike 0 which means an explicit off.
  options->coverage_capture = -1;
  const int count = argc ? *argc : 0;
  char** args = argv ? *argv : nullptr;
  const char* program = count > 0 && args ? args[0] : nullptr;
  const char* positional = nullptr;
  int kept = 1;
  struct PathOption {
    const char* name;
    const char** slot;
  } path_options[] = {{"--rom", &options->rom},
                      {"--config", &options->config},
                      {"--script", &options->script},
                      {"--framedump", &options->framedump},
                      {"--resume-state", &options->resume_state}};
  for (int i = 1; i < count; ++i) {
    char* arg = args[i];
    if (!arg) continue;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      options->help = 1;
      continue;
    }
    if (!std::strcmp(arg, "--no-launcher")) { options->no_launcher = 1; continue; }
    if (!std::strcmp(arg, "--launcher")) { options->launcher = 1; continue; }
    if (!std::strcmp(arg, "--paused")) { options->paused = 1; continue; }
    if (!std::strcmp(arg, "--expose-coverage-mod")) { options->expose_coverage_mod = 1; continue; }
    // 19 is the length of "--coverage-capture=", so value points at whatever follows the '='.
    if (!std::strncmp(arg, "--coverage-capture=", 19)) {
      const char* value = arg + 19;
      if (!std::strcmp(value, "on")) options->coverage_capture = 1;
      else if (!std::strcmp(value, "off")) options->coverage_capture = 0;
      else {
        std::fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
      continue;
    }
    bool taken = false;
    for (PathOption& option : path_options) {
      if (std::strcmp(arg, option.name)) continue;
      // A path option as the last argument, or followed by a null, fails the whole parse with the
      // usage printed.
      if (i + 1 >= count || !args[i + 1]) {
        std::fprintf(stderr, "%s requires a path\n\n", option.name);
        launcher_print_usage(program, nullptr);
        return 0;
      }
      *option.slot = args[++i];
      taken = true;
      break;
    }
    if (taken) continue;
    // Only the first non-dash argument becomes the positional ROM; a second one is kept in argv,
    // where launcher_report_unknown_options does not flag it.
    if (!positional && arg[0] != '-' && arg[0] != '\0') {
      positional = arg;
      continue;
    }
    args[kept++] = arg;
  }
  if (args && count > 0) {
    // kept never exceeds count, so this terminator lands at most on the slot that follows the last
    // argument.
    args[kept] = nullptr;
    *argc = kept;
  }

  // --help returns before the conflict check, the ROM fallback and path resolution, so the path
  // fields stay as given.
  if (options->help) return 1;
  if (options->launcher && options->no_launcher) {
    std::fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    launcher_print_usage(program, nullptr);
    return 0;
  }
  if (options->rom && positional && std::strcmp(options->rom, positional))
    std::fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", options->rom, positional);
  // An explicit --rom wins over the positional; the note above reports only when the two differ.
  if (!options->rom) options->rom = positional;
  make_absolute(&options->rom, options->rom_abs);
  make_absolute(&options->config, options->config_abs);
  make_absolute(&options->script, options->script_abs);
  make_absolute(&options->framedump, options->framedump_abs);
  make_absolute(&options->resume_state, options->resume_state_abs);
  // Passes -1 for the setting and the parsed -1/0/1 as the command-line value.
  if (g_launcher_hooks.set_coverage_overrides)
    g_launcher_hooks.set_coverage_overrides(options->expose_coverage_mod, -1, options->coverage_capture);
  return 1;
}

int launcher_module_path(char* out, size_t size) {
  if (!out || size == 0) return 0;
  return platform_executable_path(out, size) ? 1 : 0;
}

static void copy_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text);
}

// Keeps the module path up to and including its last '/' or '\\', so "/opt/game/run" gives
// "/opt/game/"; with no path or no separator it falls back to "./".
void runtime_exe_dir(char* out, size_t size) {
  if (!out || size == 0) return;
  char module[1024];
  if (!launcher_module_path(module, sizeof module) || module[0] == '\0') {
    copy_text(out, size, "./");
    return;
  }
  char* cut = nullptr;
  for (char* p = module; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  if (!cut) {
    copy_text(out, size, "./");
    return;
  }
  cut[1] = '\0';
  copy_text(out, size, module);
}

int launcher_full_path(const char* path, char* out, size_t size) {
  if (!path || !*path || !out || size == 0) return 0;
  char resolved[1024];
  if (!platform_full_path(path, resolved, sizeof resolved)) return 0;
  // Fails rather than truncates, since a shortened path would name another file.
  if (std::strlen(resolved) + 1 > size) return 0;
  std::memcpy(out, resolved, std::strlen(resolved) + 1);
  return 1;
}

int launcher_exe_base_name(char* out, size_t size) {
  if (!out || size == 0) return 0;
  char module[1024];
  if (!launcher_module_path(module, sizeof module)) return 0;
  const char* name = module;
  for (const char* p = module; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  size_t length = std::strlen(name);
  // The length > 4 test means a name of exactly ".exe" is kept whole; "Game.EXE" becomes "Game"
  // because OR-ing 32 lowers ASCII capitals.
  if (length > 4) {
    const char* ext = name + length - 4;
    if (ext[0] == '.' && (ext[1] | 32) == 'e' && (ext[2] | 32) == 'x' && (ext[3] | 32) == 'e') length -= 4;
  }
  if (length == 0 || length + 1 > size) return 0;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return 1;
}

// Detects the "./" fallback of runtime_exe_dir, meaning the executable's folder is unknown.
static bool dir_is_relative(const char* dir) {
  return dir[0] == '.' && (dir[1] == '\0' || dir[1] == '/' || dir[1] == '\\');
}

int launcher_exe_dir_file(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return 0;
  char dir[1024];
  runtime_exe_dir(dir, sizeof dir);
  // Refuses rather than return a path relative to the current directory.
  if (dir_is_relative(dir)) return 0;
  int n = std::snprintf(out, size, "%s%s", dir, name);
  // On truncation the output is cleared, so a caller never uses a cut path.
  if (n < 0 || (size_t)n >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int launcher_anchor_to_exe_dir(void) {
  char dir[1024];
  runtime_exe_dir(dir, sizeof dir);
  if (dir_is_relative(dir)) return 0;
  // Writability is checked before the directory change, so a read-only install leaves the process
  // where it started.
  if (!platform_probe_writable_dir(dir)) {
    std::fprintf(stderr,
                 "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
                 "directory.\n",
                 dir);
    return 0;
  }
  if (!platform_change_directory(dir)) {
    std::fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir);
    return 0;
  }
  std::fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir);
  return 1;
}

enum : size_t { kRomCfgLimit = 64u << 10 };

// Falls back to "rom.cfg" in the current directory when the executable's folder is unknown or the
// path does not fit.
static void rom_cfg_path(char* out, size_t size) {
  if (!launcher_exe_dir_file("rom.cfg", out, size)) copy_text(out, size, "rom.cfg");
}

int rom_cfg_read(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  char path[512];
  rom_cfg_path(path, sizeof path);
  // One line of a path: a rom.cfg that is not a small regular file holds none.
  uint8_t* text = nullptr;
  size_t text_size = 0;
  if (platform_read_regular_file(path, kRomCfgLimit, &text, &text_size) != kPlatformReadOk) return 0;
  size_t length = 0;
  // Copies up to the first '\n', the end of the file or size - 1 bytes, whichever comes first;
  // anything after the first line is ignored.
  while (length + 1 < size && length < text_size && text[length] != '\n') {
    out[length] = (char)text[length];
    ++length;
  }
  out[length] = '\0';
  std::free(text);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == '\r')) out[--length] = '\0';
  return length > 0 ? 1 : 0;
}

int rom_cfg_write(const char* path) {
  if (!path || !*path) return 0;
  // rom.cfg holds one line: a path with a line break would be read back as another path.
  if (std::strpbrk(path, "\r\n")) {
    std::fprintf(stderr, "[Launcher] Not remembering this ROM in rom.cfg: its path contains a line break.\n");
    return 0;
  }
  char file[512];
  rom_cfg_path(file, sizeof file);
  char line[1100];
  int n = std::snprintf(line, sizeof line, "%s\n", path);
  // A path that does not fit the 1100-byte line, newline included, is not written at all.
  if (n < 0 || (size_t)n >= sizeof line) return 0;
  return platform_publish_file(file, line, (size_t)n, nullptr, 0) ? 1 : 0;
}

int rom_cfg_read_loadable(char* out, size_t size) {
  if (!rom_cfg_read(out, size)) return 0;
  char reason[512];
  size_t image_size = 0;
  // rom_load_image checks only that the file reads, is not empty and is not an archive; the header
  // and hashes are left to the verifier.
  uint8_t* image = rom_load_image(out, "the game", &image_size, reason, sizeof reason);
  if (image) {
    std::free(image);
    return 1;
  }
  // Said once per remembered path, however often start-up asks.
  static char reported[1024];
  if (std::strcmp(reported, out) != 0) {
    std::snprintf(reported, sizeof reported, "%s", out);
    std::fprintf(stderr, "[Launcher] Ignoring rom.cfg: '%s' no longer loads: %s\n", out, reason);
  }
  out[0] = '\0';
  return 0;
}

int launcher_open_rom_dialog(char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!g_launcher_hooks.open_rom_dialog) return 0;
  return g_launcher_hooks.open_rom_dialog(out, size) && out[0] ? 1 : 0;
}

int launcher_choose_rom(int argc, char** argv, char* out, size_t size, RomVerifyFn verify, void* context) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  const char* from_line = nullptr;
  // The first non-empty argument that does not start with '-' is the ROM; the scan does not skip
  // the values of path options.
  for (int i = 1; argv && i < argc; ++i) {
    if (argv[i] && argv[i][0] != '\0' && argv[i][0] != '-') {
      from_line = argv[i];
      break;
    }
  }
  if (from_line) {
    // If the path cannot be made absolute, the text is used as given unless it would have to be
    // cut.
    if (!launcher_full_path(from_line, out, size)) {
      if (std::strlen(from_line) >= size) {
        // Cut short, it would name another file.
        std::fprintf(stderr, "[Launcher] The ROM path is too long (%zu bytes; at most %zu): '%.64s...'\n",
                     std::strlen(from_line), size - 1, from_line);
        out[0] = '\0';
        return 0;
      }
      copy_text(out, size, from_line);
    }
    // A command-line ROM that fails verification ends the choice; rom.cfg and the dialog are not
    // tried.
    if (verify && !verify(out, 1, context)) return 0;
    std::printf("[Launcher] ROM: %s\n", out);
    return 1;
  }
  rom_cfg_read_loadable(out, size);
  // Starts with the rom.cfg path when there is one; each rejected candidate is cleared so the next
  // pass opens the dialog. The loop ends on a verified file or when the dialog yields nothing.
  while (out[0] != '\0' || launcher_open_rom_dialog(out, size)) {
    if (!verify || verify(out, 0, context)) {
      std::printf("[Launcher] ROM: %s\n", out);
      return 1;
    }
    out[0] = '\0';
  }
  std::fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
  out[0] = '\0';
  return 0;
}

static int verify_adapter(const char* path, int from_command_line, void* context) {
  return launcher_verify_rom(path, from_command_line, (const RomVerifyContext*)context);
}

int launcher_resolve_rom(int argc, char** argv, char* out, size_t size, const RomVerifyContext* context) {
  RomVerifyContext empty = {};
  // A null context becomes an empty one, so launcher_verify_rom accepts any file.
  return launcher_choose_rom(argc, argv, out, size, verify_adapter, (void*)(context ? context : &empty));
}

int launcher_verify_rom(const char* path, int from_command_line, const RomVerifyContext* context) {
  RomVerifyContext empty = {};
  if (!context) context = &empty;
  const char* title = context->title && *context->title ? context->title : "This game";
  RomCheckResult result;
  char message[1536];
  // With no expected_sha256 rom_check_file returns kRomCheckVerified without reading the file.
  RomCheckStatus status = rom_check_file(path, context->rows, context->row_count, context->expected_sha256, title,
                                         context->hint, &result, message, sizeof message);
  if (status == kRomCheckVerified) return 1;
  const char* caption = status == kRomCheckWrongDump        ? "Wrong ROM"
                        : status == kRomCheckNotRecognised ? "ROM not recognized"
                        : status == kRomCheckArchive       ? "Archive, not a ROM"
                        : status == kRomCheckUnreadable    ? "ROM unreadable"
                                                           : "ROM verified";
  std::fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", caption, path ? path : "", message);
  // A dump other than the expected one may still run; an archive or a file that cannot be read
  // holds no ROM at all.
  if (from_command_line && status != kRomCheckArchive && status != kRomCheckUnreadable) {
    std::fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return 1;
  }
  if (from_command_line) return 0;
  // No box is shown for a path that no longer exists; a missing file gets only the stderr line.
  if (!(status == kRomCheckUnreadable && !file_exists(path)) && g_launcher_hooks.show_warning) {
    char text[1700];
    std::snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
    g_launcher_hooks.show_warning(caption, text);
  }
  return 0;
}
