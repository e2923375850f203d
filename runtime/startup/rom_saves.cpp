#include "runtime/startup/rom_saves.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine/cart/cart.h"
#include "platform/platform_fs.h"
#include "services/text_compare.h"

static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "/" between a folder and what follows, unless the folder is empty or already ends in one.
static const char* Separator(const char* folder) {
  size_t length = strlen(folder);
  return length == 0 || IsSeparator(folder[length - 1]) ? "" : "/";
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

uint32_t rom_battery_ram_size(const uint8_t* image, size_t size) {
  if (!image || size > 0x7FFFFFFF) return 0;
  CartImageInfo info;
  if (!cart_identify_image(image, (uint32_t)size, 0, &info) || info.sram_size < 1) return 0;
  return (uint32_t)info.sram_size;
}

BatteryFileStatus battery_file_read(const char* path, uint32_t sram_size, uint8_t** bytes, BatteryFileCheck* check) {
  BatteryFileCheck local;
  BatteryFileCheck* c = check ? check : &local;
  memset(c, 0, sizeof *c);
  uint8_t* data = NULL;
  if (bytes) *bytes = NULL;
  size_t size = 0;
  const PlatformReadStatus status = platform_read_regular_file(path, sram_size, &data, &size);
  const int read_errno = errno;
  if (status == kPlatformReadOk && size == sram_size && sram_size > 0) {
    if (bytes)
      *bytes = data;
    else
      free(data);
    c->status = kBatteryFileUsable;
    c->size = size;
    return c->status;
  }
  free(data);
  // A file standing where a folder on the way should be (ENOTDIR) leaves no room for a save either:
  // nothing is there to load, and the save's check names what is in the way.
  if (status == kPlatformReadCannotOpen && (read_errno == ENOENT || read_errno == ENOTDIR) &&
      !platform_path_taken(path)) {
    c->status = kBatteryFileMissing;
    return c->status;
  }
  c->status = kBatteryFileUnusable;
  if (status == kPlatformReadOk) {
    c->problem = kBatteryFileWrongSize;
    c->size = size;
    snprintf(c->why, sizeof c->why, "holds %zu bytes, not the %u of battery RAM", size, (unsigned)sram_size);
  } else if (status == kPlatformReadTooLarge) {
    c->problem = kBatteryFileWrongSize;
    snprintf(c->why, sizeof c->why, "is larger than the %u bytes of battery RAM", (unsigned)sram_size);
  } else if (status == kPlatformReadNotFile) {
    c->problem = kBatteryFileNotAFile;
    const PlatformEntryKind kind = platform_entry_kind(path);
    snprintf(c->why, sizeof c->why, "%s",
             kind == kPlatformEntryFolder   ? "is a folder"
             : kind == kPlatformEntryFifo   ? "is a FIFO (a named pipe)"
             : kind == kPlatformEntryDevice ? "is a device"
             : kind == kPlatformEntrySocket ? "is a socket"
                                            : "is not a regular file");
  } else if (platform_entry_kind(path) == kPlatformEntryBrokenLink) {
    // Nothing there can be read or fixed by permissions: the link itself is what stands in the way.
    c->problem = kBatteryFileNotAFile;
    snprintf(c->why, sizeof c->why, "%s",
             read_errno == ELOOP ? "is a link that leads round in a loop" : "is a link that leads nowhere");
  } else {
    c->problem = kBatteryFileUnreadable;
    snprintf(c->why, sizeof c->why, "cannot be read (%s)", strerror(read_errno));
  }
  return c->status;
}

// The file part of a path.
static const char* NamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p)) name = p + 1;
  return name;
}

// The folder that holds `path` ("." for a bare name, "/" at the root); false when there is none
// above it.
static bool FolderOf(const char* path, char* out, size_t size) {
  const char* name = NamePart(path);
  if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  if (name == path)
    snprintf(out, size, ".");
  else
    snprintf(out, size, "%.*s", (int)(name - path == 1 ? 1 : name - path - 1), path);
  return true;
}

// The toast's "<lead><path><tail>" within its 63 characters: the longest path the game meets
// ("saves/rom-" and 16 digits) fits whole; a longer one is named by its last part.
static void ToastNaming(BatterySaveBlock* c, const char* lead, const char* path, const char* tail) {
  const int room = (int)(sizeof c->toast - 1 - strlen(lead) - strlen(tail));
  snprintf(c->toast, sizeof c->toast, "%s%.*s%s", lead, room > 0 ? room : 0,
           (int)strlen(path) <= room ? path : NamePart(path), tail);
}

// A saves folder (or the ROM's own) that is a link leading nowhere, or round in a loop: named, with
// where it leads, so the player can bring its target back (mount the drive) or mend the link. A save
// may stand beyond it, unseen.
static bool LinkToNowhere(const char* link, bool loop, BatterySaveBlock* c) {
  char target[400];
  if (!platform_link_target(link, target, sizeof target)) snprintf(target, sizeof target, "?");
  c->blocked = c->unreached = c->unseen = true;
  snprintf(c->name, sizeof c->name, "%.63s", NamePart(link));
  if (loop) {
    snprintf(c->why, sizeof c->why,
             "%.120s is a link that leads round in a loop (to %.120s), so the game can neither read nor keep its "
             "saves there",
             link, target);
    snprintf(c->remedy, sizeof c->remedy, "Make it lead to a folder, or remove the link %.200s.", link);
    ToastNaming(c, "Cannot save: the link ", link, " is a loop");
    return true;
  }
  snprintf(c->why, sizeof c->why,
           "%.120s is a link that leads nowhere (to %.120s), so the game cannot keep its saves there", link, target);
  snprintf(c->remedy, sizeof c->remedy,
           "Make its target reachable again (connect its drive), or remove the link %.200s.", link);
  ToastNaming(c, "Cannot save: the link ", link, " leads nowhere");
  return true;
}

// The outermost folder on the way to `folder` (itself included) that stands but may not be entered
// (another user's, mode 0700): below it nothing can be read or made, whatever its own bits say.
// The way is walked as the system walks it: a link on it leads on from its target (a relative one
// from the link's own folder), so a folder met only beyond a link is found too, and the outermost
// link crossed to reach it is named in `link` ("" when none was).
static bool FolderNotEntered(const char* folder, char* out, size_t size, char* link, size_t link_size,
                             int hops = 0) {
  enum { kMostHops = 40 };  // the system's own limit on the links it follows in one path
  if (hops > kMostHops) return false;
  const size_t length = strlen(folder);
  const bool absolute = length > 0 && IsSeparator(folder[0]);
  char at[1100];
  // From the outermost step in: "." (or "/"), then "saves", "saves/rom-…".
  snprintf(at, sizeof at, "%s", absolute ? "/" : ".");
  for (size_t end = 0;;) {
    int error = 0;
    if (!platform_folder_enterable(at, &error)) {
      // Missing, a file, a loop: each told as what it is elsewhere.
      if (error != EACCES) return false;
      if (platform_entry_kind(at) == kPlatformEntryFolder) {
        snprintf(out, size, "%s", at);
        link[0] = '\0';
        return true;
      }
      // A link whose target cannot be reached: the closed folder stands on the target's way.
      char target[1024], parent[1100], beyond[2200];
      if (!platform_link_target(at, target, sizeof target) || !target[0]) return false;
      if (IsSeparator(target[0]) || !FolderOf(at, parent, sizeof parent) || strcmp(parent, ".") == 0)
        snprintf(beyond, sizeof beyond, "%s", target);
      else
        snprintf(beyond, sizeof beyond, "%s%s%s", parent, Separator(parent), target);
      if (!FolderNotEntered(beyond, out, size, link, link_size, hops + 1)) return false;
      snprintf(link, link_size, "%s", at);  // the outermost: the one on the way the player knows
      return true;
    }
    while (end < length && IsSeparator(folder[end])) ++end;
    if (end == length) return false;
    while (end < length && !IsSeparator(folder[end])) ++end;
    snprintf(at, sizeof at, "%.*s", (int)end, folder);
  }
}

// The exit makes the saves folder (and the ROM's own inside it) when missing, so the nearest
// folder that stands must take a new entry; a file standing where a folder should be never does.
static bool SavesFolderBlocked(const char* save_path, BatterySaveBlock* c) {
  char folder[1100], made[1100] = "";  // `made`: the outermost folder the exit would have to make
  if (!FolderOf(save_path, folder, sizeof folder)) return false;
  int error = 0;
  while (!platform_folder_writable(folder, &error)) {
    char parent[1100];
    if (error == ENOENT || error == ELOOP) {
      // A link that leads nowhere (its drive not mounted) is no missing folder: the exit's mkdir
      // meets the link and makes nothing through it.
      if (platform_entry_kind(folder) == kPlatformEntryBrokenLink) return LinkToNowhere(folder, error == ELOOP, c);
      if (FolderOf(folder, parent, sizeof parent)) {
        if (error == ENOENT) snprintf(made, sizeof made, "%s", folder);
        snprintf(folder, sizeof folder, "%s", parent);
        continue;
      }
    }
    c->blocked = true;
    char closed[1100], link[1100];
    if (error == EACCES && FolderNotEntered(folder, closed, sizeof closed, link, sizeof link)) {
      c->unreached = c->unseen = true;
      snprintf(c->name, sizeof c->name, "%.63s", NamePart(closed));
      if (!link[0]) {
        snprintf(c->why, sizeof c->why,
                 "the game may not enter the folder %.200s (Permission denied), so it can neither read nor keep its "
                 "saves there",
                 closed);
        snprintf(c->remedy, sizeof c->remedy, "Make it yours, or give your user the right to enter and write it.");
        ToastNaming(c, "Cannot save: no right to enter ", closed, "");
        return true;
      }
      snprintf(c->why, sizeof c->why,
               "%.90s is a link into the folder %.90s, which the game may not enter (Permission denied), so it can "
               "neither read nor keep its saves there",
               link, closed);
      snprintf(c->remedy, sizeof c->remedy,
               "Make %.100s yours, or give your user the right to enter it; or make the link %.100s lead to a folder "
               "you may enter.",
               closed, link);
      // The link too, by its path or its last part where the toast has room for one, else only that
      // a link leads there.
      static const char kLead[] = "Cannot save: no right to enter ", kVia[] = " via the link ",
                        kAnyLink[] = " via a link";
      const size_t told = strlen(kLead) + strlen(NamePart(closed));
      const char* const names[] = {link, NamePart(link)};
      char tail[64] = "";
      if (told + strlen(kAnyLink) < sizeof c->toast) snprintf(tail, sizeof tail, "%s", kAnyLink);
      for (const char* named : names) {
        if (told + strlen(kVia) + strlen(named) < sizeof c->toast) {
          snprintf(tail, sizeof tail, "%s%s", kVia, named);
          break;
        }
      }
      ToastNaming(c, kLead, closed, tail);
      return true;
    }
    if (error == ENOTDIR) {
      c->unreached = true;
      // What stands in the way is the outermost name on the way that is no folder: with a file at
      // "saves", "saves/rom-…" is not there to move.
      int parent_error = 0;
      while (FolderOf(folder, parent, sizeof parent) && !platform_folder_writable(parent, &parent_error) &&
             parent_error == ENOTDIR)
        snprintf(folder, sizeof folder, "%s", parent);
      snprintf(c->name, sizeof c->name, "%.63s", NamePart(folder));
      snprintf(c->why, sizeof c->why, "%.200s is not a folder, so the game cannot keep its saves there", folder);
      snprintf(c->remedy, sizeof c->remedy, "Move or delete %.120s by hand.", folder);
      ToastNaming(c, "Cannot save: move or delete the file ", folder, "");
      return true;
    }
    if (made[0])
      snprintf(c->why, sizeof c->why, "the game cannot make its saves folder %.120s in %.120s (%s)", made, folder,
               strerror(error));
    else
      snprintf(c->why, sizeof c->why, "the game cannot write in its saves folder %.200s (%s)", folder,
               strerror(error));
    snprintf(c->remedy, sizeof c->remedy, "Make it writable, or start the program from a folder you may write.");
    snprintf(c->toast, sizeof c->toast, "Progress will not be saved: cannot write the saves folder");
    return true;
  }
  return false;
}

bool battery_save_blocked(const char* save_path, bool rotates, BatterySaveBlock* check) {
  BatterySaveBlock local;
  BatterySaveBlock* c = check ? check : &local;
  memset(c, 0, sizeof *c);
  if (!save_path || !*save_path) return false;
  if (SavesFolderBlocked(save_path, c)) return true;
  // The temporary file first; the backup and its staging name only when a save is kept.
  static const char* const kCompanions[] = {".tmp", ".bak", ".bak.new"};
  for (const char* suffix : kCompanions) {
    const bool backup = strcmp(suffix, ".tmp") != 0;
    if (backup && !rotates) continue;
    char path[1100];
    const int n = snprintf(path, sizeof path, "%s%s", save_path, suffix);
    if (n < 0 || (size_t)n >= sizeof path || !platform_is_folder_itself(path)) continue;
    c->blocked = true;
    snprintf(c->name, sizeof c->name, "%.63s", NamePart(path));
    if (backup)
      snprintf(c->why, sizeof c->why, "the game keeps a backup of this save when it saves, and a folder stands at %s",
               c->name);
    else
      snprintf(c->why, sizeof c->why, "the game writes the save through %s first, and a folder stands there",
               c->name);
    snprintf(c->remedy, sizeof c->remedy, "Move or delete %s by hand.", c->name);
    snprintf(c->toast, sizeof c->toast, "Progress will not be saved: move or delete %s", c->name);
    return true;
  }
  return false;
}
