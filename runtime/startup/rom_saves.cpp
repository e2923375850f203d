#include "runtime/startup/rom_saves.h"

#include <stdio.h>
#include <string.h>

#include "services/text_compare.h"

// "/" between a folder and what follows, unless the folder is empty or already ends in one.
static const char* Separator(const char* folder) {
  size_t length = strlen(folder);
  return length == 0 || folder[length - 1] == '/' || folder[length - 1] == '\\' ? "" : "/";
}

void rom_saves_folder(const char* plain_folder, const char* rom_sha256, const char* expected_sha256, char* out,
                      size_t size) {
  if (!out || size == 0) return;
  const char* folder = plain_folder ? plain_folder : "";
  bool plain = !rom_sha256 || !rom_sha256[0] ||
               (expected_sha256 && expected_sha256[0] && text_equals_nocase(rom_sha256, expected_sha256));
  if (plain)
    snprintf(out, size, "%s", folder);
  else
    snprintf(out, size, "%s%srom-%.16s", folder, Separator(folder), rom_sha256);
}

void rom_battery_save_path(const char* plain_path, const char* rom_sha256, const char* expected_sha256, char* out,
                           size_t size) {
  if (!out || size == 0) return;
  const char* path = plain_path ? plain_path : "";
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  if (!slash || (backslash && backslash > slash)) slash = backslash;
  char folder[1024] = "";
  const char* name = path;
  if (slash) {
    snprintf(folder, sizeof folder, "%.*s", (int)(slash == path ? 1 : slash - path), path);
    name = slash + 1;
  }
  char rom_folder[1100];
  rom_saves_folder(folder, rom_sha256, expected_sha256, rom_folder, sizeof rom_folder);
  snprintf(out, size, "%s%s%s", rom_folder, Separator(rom_folder), name);
}
