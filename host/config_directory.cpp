/*
 * Chooses the working directory for the run's configuration and ensures it has a config.ini. It
 * uses the executable's folder when launcher_anchor_to_exe_dir succeeds, else the nearest folder
 * upward from the working directory that holds one. A missing file is written from the default
 * text, with argv[0]'s folder as the last try.
 */
#include "host/config_directory.h"

#include <cstdio>
#include <cstring>

#include "host/config/host_config.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"
#include "runtime/startup/rom_identity.h"
#include "services/host_report.h"

int HostFindConfigUpward(const char* start_dir, char* found_dir, size_t found_size) {
  if (!start_dir || !*start_dir || !found_dir || found_size == 0) return 0;
  char dir[4096];
  int n = std::snprintf(dir, sizeof dir, "%s", start_dir);
  if (n < 0 || (size_t)n >= sizeof dir) return 0;
  // At most three levels: for "/a/b/c" the candidates are /a/b/c/config.ini, /a/b/config.ini and
  // /a/config.ini.
  for (int depth = 1; depth <= 3; ++depth) {
    size_t length = std::strlen(dir);
    while (length > 1 && dir[length - 1] == '/') dir[--length] = '\0';
    char candidate[4200];
    std::snprintf(candidate, sizeof candidate, "%s%sconfig.ini", dir, std::strcmp(dir, "/") == 0 ? "" : "/");
    if (file_exists(candidate)) {
      // A directory too long for found_dir counts as not found rather than as a cut path.
      if (std::snprintf(found_dir, found_size, "%s", dir) >= (int)found_size) return 0;
      return depth;
    }
    if (std::strcmp(dir, "/") == 0) break;
    char* slash = std::strrchr(dir, '/');
    if (!slash) break;
    // Cutting "/a" at its only slash must leave "/" rather than an empty string.
    if (slash == dir)
      dir[1] = '\0';
    else
      *slash = '\0';
  }
  found_dir[0] = '\0';
  return 0;
}

// The whole default text or nothing: a write cut short (a full disk, a file-size limit) must not
// leave a torn config.ini that every later start would load.
static bool WriteDefaultConfig(const char* path) {
  const char* text = DefaultConfigText();
  char error[512];
  if (platform_publish_file(path, text, std::strlen(text), error, sizeof error)) return true;
  std::fprintf(stderr, "[config.ini] %s\n", error);
  return false;
}

void HostChooseConfigDirectory(const char* program) {
  int anchored = launcher_anchor_to_exe_dir();
  if (!anchored) {
    char cwd[4064];
    if (platform_current_directory(cwd, sizeof cwd)) {
      char found[4096];
      int depth = HostFindConfigUpward(cwd, found, sizeof found);
      // Depth 1 is the working directory itself, so only a find in a parent needs a directory
      // change.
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
      // The bound keeps the folder and its NUL inside dir, and the folder plus "/config.ini"
      // inside path.
      if (slash && dir_length <= 1011) {
        char dir[1024], path[1100];
        std::memcpy(dir, program, dir_length);
        dir[dir_length] = '\0';
        std::snprintf(path, sizeof path, "%s/config.ini", dir);
        written = WriteDefaultConfig(path);
        if (written) {
          std::printf("[config.ini] Generated %s\n", path);
          // The working directory moves to the folder that now holds the written file.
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
