#include "launcher/model/save_media.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "platform/process.h"
#include "runtime/startup/rom_identity.h"
#include "runtime/startup/rom_saves.h"

namespace {

constexpr char kPasswordMagic[8] = {'K', 'V', 'H', 'P', 'A', 'S', 'S', '\0'};
constexpr int kFrameSize = 128;

// Reads `size` bytes at `offset` of a regular file; false when they are not all there.
bool ReadAt(const char* path, long offset, uint8_t* out, size_t size) {
  if (!platform_is_file(path)) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bool ok = std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file) == size;
  std::fclose(file);
  return ok;
}

// A line of the save row, written and told on stderr too.
void SetRowLine(char* line, size_t size, const char* format, va_list args) {
  std::vsnprintf(line, size, format, args);
  std::fprintf(stderr, "[launcher] %s\n", line);
}

// The reason goes to the save row's line (only there: the error line under the ROM's browse
// button is the ROM choice's) and to stderr; returns false for the caller.
bool Fail(LauncherModel* m, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(LauncherModel* m, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetRowLine(m->battery_save_error, sizeof m->battery_save_error, format, args);
  va_end(args);
  return false;
}

// What Import or Clear did besides its plain work: the save row's notice line.
void Notice(LauncherModel* m, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Notice(LauncherModel* m, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetRowLine(m->battery_save_notice, sizeof m->battery_save_notice, format, args);
  va_end(args);
}

struct FileBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  ~FileBytes() { std::free(data); }
};

// Writes the save's bytes to "<save>.bak" (replacing an older backup) with the save's own
// permission bits, never those of the backup it replaces (a backup the player cannot read is never
// made), and reads the backup back: only a backup that holds the same bytes counts.
bool BackUpBytes(LauncherModel* m, const char* save, const FileBytes& bytes) {
  char backup[1100];
  int n = std::snprintf(backup, sizeof backup, "%s.bak", save);
  if (n < 0 || (size_t)n >= sizeof backup) return Fail(m, "The battery save's backup path is too long.");
  uint32_t mode = 0644;
  platform_file_mode(save, &mode);
  char error[160] = "";
  if (!platform_publish_copy(backup, bytes.data, bytes.size, mode, error, sizeof error)) {
    BatterySaveBlock blocked;
    if (battery_save_blocked(save, true, &blocked))
      return Fail(m, "Could not back up the battery save: %s. %s The save was left as it was.", blocked.why,
                  blocked.remedy);
    return Fail(m, "Could not back up the battery save to %s: %s", backup, error);
  }
  FileBytes check;
  if (!launcher_read_whole_file(backup, &check.data, &check.size) || check.size != bytes.size ||
      std::memcmp(check.data, bytes.data, bytes.size) != 0)
    return Fail(m, "The battery save's backup %s does not match the save.", backup);
  return true;
}

bool SameFile(const char* a, const char* b) {
  uint64_t first[2], second[2];
  return platform_file_id(a, first) && platform_file_id(b, second) && first[0] == second[0] &&
         first[1] == second[1];
}

// Whether two names are one entry, a link counted as itself (a link that leads nowhere too).
bool SameEntry(const char* a, const char* b) {
  uint64_t first[2], second[2];
  return platform_entry_id(a, first) && platform_entry_id(b, second) && first[0] == second[0] &&
         first[1] == second[1];
}

void SetFrameChecksum(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < kFrameSize - 1; ++i) x ^= frame[i];
  frame[kFrameSize - 1] = x;
}

// The folders above a file that are missing, made outermost first (one that exists already is
// fine); unless kept, those this made are taken away again, innermost first, when it goes out of
// scope, so a step that fails afterwards leaves no new folder behind (one that now holds anything
// stays).
class FoldersFor {
 public:
  explicit FoldersFor(const char* file) {
    const std::string path = file;
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
      const std::string folder = path.substr(0, at);
      const bool was_free = !platform_path_taken(folder.c_str());
      if (platform_make_directory(folder.c_str()) && was_free) made_.push_back(folder);
    }
  }
  ~FoldersFor() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)platform_remove_empty_directory(it->c_str());
  }
  FoldersFor(const FoldersFor&) = delete;
  FoldersFor& operator=(const FoldersFor&) = delete;
  void keep() { made_.clear(); }

 private:
  std::vector<std::string> made_;
};

bool PakIndexValid(const LauncherModel* m, int32_t controller) {
  return m && controller >= 0 && controller < launcher_pak_seat_count(m);
}

}  // namespace

// ---- Battery save. ----

bool (*g_launcher_save_replace)(const char* from, const char* to, char* error, size_t error_size) =
    platform_replace_file;

bool launcher_battery_save_file(const LauncherModel* m, char* out, size_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!m || !m->battery_save_path || !*m->battery_save_path || !m->rom_selected || !m->sha256[0]) return false;
  char expected[65] = "";
  if (m->expected_sha256 && m->expected_sha256_count > 0)
    for (int i = 0; i < 32; ++i) std::snprintf(expected + 2 * i, 3, "%02x", m->expected_sha256[i]);
  rom_battery_save_path(m->battery_save_path, m->sha256, expected, out, out_size);
  return out[0] != '\0';
}

namespace {

// The battery RAM of the ROM the game will run (a patched copy when there is one), from its
// header as the loader reads it; false when that ROM cannot be read.
bool ChosenRomBatteryRam(const LauncherModel* m, uint32_t* size) {
  FileBytes rom;
  if (platform_read_regular_file(launcher_chosen_rom_path(m), kRomMaxFileSize, &rom.data, &rom.size) !=
      kPlatformReadOk)
    return false;
  *size = rom_battery_ram_size(rom.data, rom.size);
  return true;
}

// The same, read once per chosen ROM for the save row, which asks every frame.
uint32_t KnownBatteryRam(LauncherModel* m) {
  const char* rom = launcher_chosen_rom_path(m);
  if (std::strcmp(m->battery_ram_rom, rom) != 0) {
    uint32_t size = 0;
    m->battery_ram_size = ChosenRomBatteryRam(m, &size) ? size : 0;
    launcher_copy_text(m->battery_ram_rom, sizeof m->battery_ram_rom, rom);
  }
  return m->battery_ram_size;
}

// What stands at the save's name, by the game's own rule for a ROM with `sram_size` bytes of
// battery RAM. Without a size to judge by (no battery RAM, or the ROM cannot be read) any regular
// file that reads whole is the save. Usable: its bytes in *bytes.
BatteryFileStatus JudgeSave(const char* save, uint32_t sram_size, FileBytes* bytes, BatteryFileCheck* check) {
  if (sram_size > 0) {
    const BatteryFileStatus status = battery_file_read(save, sram_size, &bytes->data, check);
    if (status == kBatteryFileUsable) bytes->size = sram_size;
    return status;
  }
  const PlatformReadStatus read = platform_read_regular_file(save, kRomMaxFileSize, &bytes->data, &bytes->size);
  if (read == kPlatformReadOk) {
    std::memset(check, 0, sizeof *check);
    check->status = kBatteryFileUsable;
    return check->status;
  }
  if (read == kPlatformReadTooLarge) {
    std::memset(check, 0, sizeof *check);
    check->status = kBatteryFileUnusable;
    check->problem = kBatteryFileWrongSize;
    std::snprintf(check->why, sizeof check->why, "is larger than any battery save");
    return check->status;
  }
  // Missing, not a file, unreadable: the reasons are the game's own, whatever the size.
  return battery_file_read(save, 1, nullptr, check);
}

// An unusable save that Import and Clear move aside rather than refuse: a regular file (of the
// wrong size, or one the player cannot read), renamed whole whatever its size.
bool Movable(const char* save, const BatteryFileCheck& check) {
  return check.status == kBatteryFileUnusable && check.problem != kBatteryFileNotAFile &&
         platform_entry_kind(save) == kPlatformEntryFile;
}

void AsidePath(const char* save, char* out, size_t size) { std::snprintf(out, size, "%s.unusable", save); }

// What Import holds under "<name>.held" while it works: the older backup, or the older unusable save.
const char* HeldWhat(const char* held) {
  const size_t length = std::strlen(held);
  return length >= 9 && std::strcmp(held + length - 9, ".bak.held") == 0 ? "backup" : "unusable save";
}

// Whether anything stands at a name Import holds an older entry under, which it never replaces or
// removes unless it made it: an Import that was cut short leaves the only copy of the older backup
// (or unusable save) there. The first such name in *held. `standing`: only an entry that is there
// to look at counts, as the row tells what stands; a name that cannot be looked at (its folder may
// not be searched) is no file the player could move.
bool HeldNameTaken(const char* save, char* held, size_t size, bool standing = false) {
  for (const char* suffix : {".bak.held", ".unusable.held"}) {
    const int n = std::snprintf(held, size, "%s%s", save, suffix);
    uint64_t id[2];
    if (n > 0 && (size_t)n < size && (standing ? platform_entry_id(held, id) : platform_path_taken(held)))
      return true;
  }
  held[0] = '\0';
  return false;
}

// The sentence that tells a taken held name, naming it as `shown`.
void HeldNameNote(const char* held, const char* shown, char* out, size_t size) {
  if (platform_is_folder_itself(held))
    std::snprintf(out, size,
                  "A folder stands at %s, where Import keeps the older %s while it works, so Import will not go on. "
                  "Move or delete it by hand.",
                  shown, HeldWhat(held));
  else
    std::snprintf(out, size,
                  "%s stands beside the save: an Import that was cut short may have left it there, the only copy of "
                  "an older %s. Import will not go on while it stands: look at it, then move or delete it by hand.",
                  shown, HeldWhat(held));
}

// Moves an unusable save aside to "<save>.unusable" (one deep: an older one there is replaced),
// so neither its bytes nor the usable backup's are lost; anything else is refused with what the
// player can do. `action` names the button ("Import", "Clear").
bool MoveAside(LauncherModel* m, const char* save, const BatteryFileCheck& check, const char* action) {
  if (!Movable(save, check))
    return Fail(m, "The battery save %s %s, so %s cannot replace it: move or delete it by hand.", save, check.why,
                action);
  char aside[1100];
  AsidePath(save, aside, sizeof aside);
  // Only a folder itself: a link there, to a folder too, is replaced, never followed (as at exit).
  if (platform_is_folder_itself(aside))
    return Fail(m, "The unusable battery save cannot be moved aside: a folder stands at %s. Move or delete it by hand.",
                aside);
  if (std::rename(save, aside) != 0)
    return Fail(m, "Could not move the unusable battery save %s aside to %s: %s", save, aside, std::strerror(errno));
  char backup[1100];
  std::snprintf(backup, sizeof backup, "%s.bak", save);
  Notice(m, "The unusable save (it %s) was moved aside to %s%s.", check.why, aside,
         platform_path_taken(backup) ? "; the backup was kept as it was" : "");
  return true;
}

// The way to the save's folder is blocked (a link that leads nowhere or round in a loop, a folder
// the player may not enter, a file where a folder should be): no save there can be seen, so none
// is judged, replaced or made; the refusal names what is in the way. `action` is "import", "clear".
bool WayBlocked(LauncherModel* m, const char* save, const char* action) {
  BatterySaveBlock blocked;
  if (!battery_save_blocked(save, false, &blocked) || !blocked.unreached) return false;
  return !Fail(m, "Could not %s: %s. %s The save was left as it was.", action, blocked.why, blocked.remedy);
}

// Clear: a usable save goes to the backup, an unusable one aside; nothing else there is touched.
void ClearOver(LauncherModel* m, const char* save) {
  FileBytes bytes;
  BatteryFileCheck check;
  switch (JudgeSave(save, KnownBatteryRam(m), &bytes, &check)) {
    case kBatteryFileMissing:
      return;
    case kBatteryFileUsable:
      // The cleared save stays as the backup, which only ever holds a save the game can load.
      if (BackUpBytes(m, save, bytes) && std::remove(save) != 0)
        Fail(m, "Could not delete the battery save %s: %s", save, std::strerror(errno));
      return;
    default:
      MoveAside(m, save, check, "Clear");
      return;
  }
}

// After a good Import or Clear: an automatic state beside the save brings its own battery RAM back
// over it at the next start where Autosave is on. Said after what the action itself noted.
void AutosaveNote(LauncherModel* m, const char* save, const char* what) {
  char state[1100];
  std::snprintf(state, sizeof state, "%.*sautosave.sav", (int)(launcher_file_name_part(save) - save), save);
  if (!platform_path_taken(state)) return;
  char noted[sizeof m->battery_save_notice];
  launcher_copy_text(noted, sizeof noted, m->battery_save_notice);
  Notice(m,
         "%s%sautosave.sav stands beside it: with Autosave on, the next start loads that state after the battery "
         "save, and the state's battery RAM %s. Move autosave.sav aside, or turn Autosave off for that start.",
         noted, noted[0] ? " " : "", what);
}

}  // namespace

void launcher_battery_save_clear(LauncherModel* m) {
  char save[1024];
  if (!launcher_battery_save_file(m, save, sizeof save)) return;
  m->battery_save_error[0] = '\0';
  m->battery_save_notice[0] = '\0';
  if (WayBlocked(m, save, "clear")) return;
  ClearOver(m, save);
  if (!m->battery_save_error[0] && !platform_path_taken(save)) AutosaveNote(m, save, "brings the cleared save back");
}

namespace {

// Import takes exactly what the game's battery load takes (one rule for both). A usable save is
// backed up first; an unusable regular file is moved aside (the backup keeps the last good save);
// anything else at the save's name (a folder, a FIFO, a link that leads nowhere) is left as it was,
// with the reason.
bool ImportOver(LauncherModel* m, const char* chosen, const char* save) {
  if (SameFile(chosen, save)) return Fail(m, "That file is the battery save itself; choose another save to import.");
  const char* name = launcher_file_name_part(chosen);
  uint32_t sram_size = 0;
  if (!ChosenRomBatteryRam(m, &sram_size))
    return Fail(m, "Could not read the ROM to learn its battery RAM size; the save was not replaced.");
  if (sram_size == 0)
    return Fail(m, "This ROM has no battery RAM, so the game reads no battery save; nothing was imported.");
  FileBytes bytes;
  BatteryFileCheck check;
  switch (battery_file_read(chosen, sram_size, &bytes.data, &check)) {
    case kBatteryFileUsable:
      bytes.size = sram_size;
      break;
    case kBatteryFileMissing:
      return Fail(m, "Could not read %s: it is not there. The save was not replaced.", chosen);
    default:
      if (check.problem == kBatteryFileWrongSize)
        return Fail(m, "%s %s; the game would not load it. The save was not replaced.", name, check.why);
      return Fail(m, "Could not read %s: it %s. The save was not replaced.", chosen, check.why);
  }
  if (WayBlocked(m, save, "import")) return false;
  FileBytes old;
  BatteryFileCheck found;
  const BatteryFileStatus status = JudgeSave(save, sram_size, &old, &found);
  if (status == kBatteryFileUnusable && !Movable(save, found))
    return Fail(m, "The battery save %s %s, so Import cannot replace it: move or delete it by hand.", save, found.why);
  char stray[1120];
  if (HeldNameTaken(save, stray, sizeof stray)) {
    char told[sizeof m->battery_save_error];
    HeldNameNote(stray, stray, told, sizeof told);
    return Fail(m, "%s The save was left as it was.", told);
  }
  // The new save is written and flushed before anything is moved, so an Import that fails leaves
  // every file in the folder where it stood. Before the first game run the saves folder (and the
  // ROM's own inside it) does not exist yet.
  FoldersFor folders(save);
  char staged[1100];
  std::snprintf(staged, sizeof staged, "%s.tmp", save);
  uint32_t mode = kPlatformStageDefaultMode;
  if (status == kBatteryFileUsable) platform_file_mode(save, &mode);  // the save keeps its permission bits
  char error[300] = "";
  if (!platform_stage_file(staged, bytes.data, bytes.size, mode, error, sizeof error)) {
    BatterySaveBlock blocked;
    if (battery_save_blocked(save, status == kBatteryFileUsable, &blocked))
      return Fail(m, "Could not import: %s. %s The save was left as it was.", blocked.why, blocked.remedy);
    return Fail(m, "Could not replace the battery save %s: %s", save, error);
  }
  // The old save goes to the backup (a usable one, copied) or aside (an unusable one, moved), either
  // replacing an older file there; that one is held under a second name of its own until the import
  // has gone through, so a failure can put every file back.
  char backup[1100], aside[1100], held[1120] = "";
  std::snprintf(backup, sizeof backup, "%s.bak", save);
  AsidePath(save, aside, sizeof aside);
  const char* kept = status == kBatteryFileUsable ? backup : aside;
  const bool kept_was_free = !platform_path_taken(kept);
  // Whatever stands there is held as itself (a file, a link to anything or to nowhere, a FIFO, a
  // device): a second name of the entry, or the entry moved there where the file system makes no
  // second names (FAT), never a copy. A folder itself there refuses the step that would replace
  // it. An entry that can be neither named twice nor moved stops the import here, before anything
  // is replaced: a later failure would lose it.
  if (status != kBatteryFileMissing && !kept_was_free && !platform_is_folder_itself(kept)) {
    std::snprintf(held, sizeof held, "%s.held", kept);
    int hold_error = 0;
    if (!platform_hold_entry(kept, held, &hold_error)) {
      std::remove(staged);
      return Fail(m,
                  "Could not keep the older %s %s under %s while importing (%s), so a failure could lose it. Move "
                  "it elsewhere or delete it by hand, then Import again. The save was left as it was.",
                  HeldWhat(held), kept, held, std::strerror(hold_error));
    }
  }
  const bool ready = status == kBatteryFileUsable     ? BackUpBytes(m, save, old)
                     : status == kBatteryFileUnusable ? MoveAside(m, save, found, "Import")
                                                      : true;
  const bool replaced = ready && g_launcher_save_replace(staged, save, error, sizeof error);
  if (replaced) {
    folders.keep();
    if (held[0]) std::remove(held);  // the older entry was replaced: its last name goes, a moved one too
    return true;
  }
  std::remove(staged);
  // Nothing was imported: a file moved aside goes back where it stood, and the older file at the
  // backup's or the aside name too.
  const bool moved = status == kBatteryFileUnusable && ready;
  const bool save_back = !moved || std::rename(aside, save) == 0;
  const int back_error = errno;
  // What did not go back to its own name, said after the reason ("" when every file is as it was).
  char left[1400] = "";
  if (save_back) {
    m->battery_save_notice[0] = '\0';
    if (held[0]) {
      // The held name is a second name of the older entry, or the entry itself moved there: while
      // it still stands at its own name (the step that failed never replaced it) the extra name is
      // all there is to undo, else it goes back, over whatever this import put there.
      if (SameEntry(held, kept)) {
        std::remove(held);
      } else if (std::rename(held, kept) != 0) {
        const int put_back_error = errno;
        std::snprintf(left, sizeof left,
                      " The older %s could not be put back: it stays at %s (%s). Move it back to %s by hand.",
                      HeldWhat(held), held, std::strerror(put_back_error), kept);
      }
    } else if (kept_was_free && platform_entry_kind(kept) == kPlatformEntryFile) {
      std::remove(kept);  // made by this import
    }
  } else {
    // The moved save stays at the aside name, so the older file there stays under its held name.
    const int n = std::snprintf(left, sizeof left, " The unusable save could not be moved back: it stays at %s (%s).",
                                aside, std::strerror(back_error));
    if (held[0] && n > 0 && (size_t)n < sizeof left)
      std::snprintf(left + n, sizeof left - (size_t)n, " The older unusable save that stood there stays at %s.", held);
  }
  if (!ready) {
    // The reason is on the row already; what stays elsewhere follows it.
    if (left[0]) {
      char reason[sizeof m->battery_save_error];
      launcher_copy_text(reason, sizeof reason, m->battery_save_error);
      return Fail(m, "%s%s", reason, left);
    }
    return false;
  }
  const std::string after = left[0] ? std::string(".") + left : "";
  if (moved && save_back)
    return Fail(m, "Could not replace the battery save %s: %s. The unusable save was moved back from %s%s", save,
                error, aside, left[0] ? after.c_str() : "; every file is as it was.");
  return Fail(m, "Could not replace the battery save %s: %s%s", save, error, after.c_str());
}

}  // namespace

void launcher_battery_save_import(LauncherModel* m, const char* chosen) {
  char save[1024];
  if (!chosen || !*chosen || !launcher_battery_save_file(m, save, sizeof save)) return;
  m->battery_save_error[0] = '\0';
  m->battery_save_notice[0] = '\0';
  if (ImportOver(m, chosen, save)) AutosaveNote(m, save, "replaces the imported save");
}

void launcher_battery_save_check(LauncherModel* m, LauncherBatterySaveCheck* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->status = kBatteryFileMissing;
  out->chosen = launcher_battery_save_file(m, out->path, sizeof out->path);
  if (!out->chosen) return;
  HeldNameTaken(out->path, out->held, sizeof out->held, true);
  const uint32_t sram_size = KnownBatteryRam(m);
  BatteryFileCheck check;
  if (sram_size == 0) {
    // No battery RAM the game would load the file into (or no ROM to tell): only whether a file is there.
    out->status = platform_path_taken(out->path) ? kBatteryFileUsable : kBatteryFileMissing;
  } else {
    out->status = battery_file_read(out->path, sram_size, nullptr, &check);
    out->problem = check.problem;
    launcher_copy_text(out->why, sizeof out->why, check.why);
    out->movable = Movable(out->path, check);
  }
  // A ROM without battery RAM saves nothing; otherwise the game's own check of what its save at
  // exit will need. A way to the save's folder that is blocked is told over whatever the file's own
  // reason seemed to be (the file was never reached); an unusable file is never saved over anyway.
  if (sram_size == 0) return;
  battery_save_blocked(out->path, out->status == kBatteryFileUsable, &out->block);
  if (out->block.unreached) {
    // Nothing in the folder can be seen, a held name neither.
    out->held[0] = '\0';
    out->status = kBatteryFileMissing;
    out->problem = 0;
    out->why[0] = '\0';
    out->movable = false;
  } else if (out->status == kBatteryFileUnusable) {
    std::memset(&out->block, 0, sizeof out->block);
  }
}

void launcher_battery_save_note(const LauncherBatterySaveCheck* check, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = '\0';
  if (!check || !check->chosen) return;
  if (check->held[0]) {
    // Told first, whatever else the row has to say.
    LauncherBatterySaveCheck rest = *check;
    rest.held[0] = '\0';
    char told[400], more[640];
    HeldNameNote(check->held, launcher_file_name_part(check->held), told, sizeof told);
    launcher_battery_save_note(&rest, more, sizeof more);
    std::snprintf(out, out_size, "%s%s%s", told, more[0] ? " " : "", more);
    return;
  }
  if (check->status != kBatteryFileUnusable && check->block.blocked) {
    // A save beyond the way is one the game never reads: it starts blank and leaves that save be.
    std::snprintf(out, out_size, "Progress will not be saved: %s. %s%s", check->block.why, check->block.remedy,
                  check->block.unseen ? " Until then the game starts with blank battery RAM and writes over no save "
                                        "it finds there."
                                      : "");
    return;
  }
  if (check->status != kBatteryFileUnusable) return;
  // A regular file is moved aside by Import and Clear; anything else refuses both, so only the
  // player's own hand can move it.
  const char* name = launcher_file_name_part(check->path);
  char remedy[200];
  if (check->movable && check->problem == kBatteryFileWrongSize)
    std::snprintf(remedy, sizeof remedy, "Import a save of the right size, or Clear: either moves it aside to %s.unusable.",
                  name);
  else if (check->movable)
    std::snprintf(remedy, sizeof remedy, "Fix its permissions, or Import or Clear: either moves it aside to %s.unusable.",
                  name);
  else
    std::snprintf(remedy, sizeof remedy, "Import and Clear cannot replace it: move or delete it by hand.");
  std::snprintf(out, out_size, "Unusable: it %s. The game will start with blank battery RAM and not save over it. %s",
                check->why, remedy);
}

// ---- Game password. ----

uint8_t launcher_password_checksum(const uint8_t digits[12]) {
  uint8_t h = 0x9A;
  for (int i = 0; i < 11; ++i) h = (uint8_t)((h ^ digits[i]) * 33);
  return (uint8_t)(h ^ digits[11]);
}

void launcher_password_save(LauncherModel* m, const char* text) {
  if (!m) return;
  text = qel_text(text);
  if (m->password_record_path && *m->password_record_path) {
    const char* path = m->password_record_path;
    if (!*text) return;
    uint8_t digits[12];
    int count = 0;
    for (const char* c = text; *c; ++c) {
      if (*c == '\t' || *c == '\n' || *c == '\r' || *c == ' ' || *c == '-') continue;
      if (*c < '1' || *c > '8' || count == 12) return;
      digits[count++] = (uint8_t)(*c - '0');
    }
    if (count != 12) return;
    long needed = std::max<long>(m->password_record_min_size, (long)m->password_record_offset + kPasswordRecordSize);
    // Only a regular file (or none yet): the record goes inside a file the game reads.
    if (platform_can_open(path) && !platform_is_file(path)) return;
    FILE* file = std::fopen(path, "r+b");
    // Created only when missing: "w+b" over a file that merely refused "r+b" would empty it.
    if (!file && errno == ENOENT) file = std::fopen(path, "w+b");
    if (!file) return;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(file) : -1;
    static const uint8_t kZeros[256] = {};
    while (ok && length >= 0 && length < needed) {
      size_t chunk = (size_t)std::min<long>(needed - length, (long)sizeof kZeros);
      ok = std::fwrite(kZeros, 1, chunk, file) == chunk;
      length += (long)chunk;
    }
    uint8_t record[kPasswordRecordSize];
    std::memcpy(record, kPasswordMagic, sizeof kPasswordMagic);
    record[8] = 1;
    std::memcpy(record + 9, digits, 12);
    record[21] = launcher_password_checksum(digits);
    ok = ok && std::fseek(file, m->password_record_offset, SEEK_SET) == 0 &&
         std::fwrite(record, 1, sizeof record, file) == sizeof record;
    if (std::fclose(file) != 0 || !ok) std::fprintf(stderr, "[launcher] could not write the password to %s\n", path);
    launcher_password_load(m);
    return;
  }
  if (m->password_text_path && *m->password_text_path) {
    FILE* file = std::fopen(m->password_text_path, "w");
    if (!file) return;
    std::fprintf(file, "%s\n", text);
    std::fclose(file);
    launcher_password_load(m);
  }
}

void launcher_password_load(LauncherModel* m) {
  if (!m) return;
  m->password[0] = '\0';
  if (m->password_record_path && *m->password_record_path) {
    uint8_t record[kPasswordRecordSize];
    if (!ReadAt(m->password_record_path, m->password_record_offset, record, sizeof record)) return;
    if (std::memcmp(record, kPasswordMagic, sizeof kPasswordMagic) != 0 || record[8] != 1) return;
    const uint8_t* d = record + 9;
    for (int i = 0; i < 12; ++i)
      if (d[i] < 1 || d[i] > 8) return;
    if (launcher_password_checksum(d) != record[21]) return;
    std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                  d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (m->password_text_path && *m->password_text_path) {
    char head[128];
    long got = platform_read_file_head(m->password_text_path, (uint8_t*)head, sizeof head - 1);
    if (got <= 0) return;
    head[got] = '\0';
    size_t length = std::strcspn(head, "\n");
    while (length > 0 && (head[length - 1] == '\r' || head[length - 1] == '\n')) --length;
    head[length] = '\0';
    launcher_copy_text(m->password, sizeof m->password, head);
  }
}

// ---- Memory cards. ----

void launcher_memcard_scan(LauncherModel* m, int32_t slot) {
  if (!m || slot < 0 || slot > 1) return;
  m->memcard_scanned[slot] = 0;
  m->memcard_formatted[slot] = 0;
  const char* path = m->settings.memory_card_path[slot];
  if (!m->scan_memory_card || !path[0]) return;
  LauncherMemcardScan result;
  std::memset(&result, 0, sizeof result);
  if (!m->scan_memory_card(path, &result)) return;
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (result.block_used[i]) mask |= (uint16_t)(1u << i);
  m->memcard_mask[slot] = mask;
  m->memcard_scanned[slot] = 1;
  m->memcard_formatted[slot] = result.formatted ? 1 : 0;
}

uint16_t launcher_memcard_usage_mask(LauncherModel* m, int32_t slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->memcard_scanned[slot]) return m->memcard_mask[slot];
  if (m->memcard_new[slot] || m->scan_memory_card) return 0;
  if (m->profile && m->profile->scan_memory_card && m->profile->scan_memory_card(m, slot))
    return m->memcard_mask[slot];
  // A picture of a card in use until a scan can tell.
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_memcard_create(LauncherModel* m, int32_t slot, const char* path) {
  if (!m || slot < 0 || slot > 1 || psx_memcard_create(path) != 0) return;
  launcher_copy_text(m->settings.memory_card_path[slot], sizeof m->settings.memory_card_path[slot], path);
  m->memcard_new[slot] = 0;
  launcher_memcard_scan(m, slot);
  m->memcard_new[slot] = 1;
}

void launcher_memcard_path_set(LauncherModel* m, int32_t slot, const char* path) {
  if (!m || slot < 0 || slot > 1) return;
  launcher_copy_text(m->settings.memory_card_path[slot], sizeof m->settings.memory_card_path[slot], path);
  m->memcard_new[slot] = 0;
  launcher_memcard_scan(m, slot);
}

void launcher_memcard_enable_toggle(LauncherModel* m, int32_t slot) {
  if (!m || slot < 0 || slot > 1) return;
  m->settings.memory_card_enabled[slot] = m->settings.memory_card_enabled[slot] ? 0 : 1;
}

void psx_memcard_format(uint8_t image[kMemcardImageSize]) {
  std::memset(image, 0, 8192);
  std::memset(image + 8192, 0xFF, kMemcardImageSize - 8192);
  image[0] = 'M';
  image[1] = 'C';
  SetFrameChecksum(image);
  for (int frame = 1; frame <= 35; ++frame) {
    uint8_t* f = image + frame * kFrameSize;
    if (frame <= 15)
      f[0] = 0xA0;  // a free directory entry
    else
      std::memset(f, 0xFF, 4);  // an unused broken-sector entry
    f[8] = 0xFF;
    f[9] = 0xFF;
    SetFrameChecksum(f);
  }
  std::memcpy(image + 63 * kFrameSize, image, kFrameSize);
}

int32_t psx_memcard_create(const char* path) {
  if (!path || !*path) return -1;
  uint8_t* image = static_cast<uint8_t*>(std::malloc(kMemcardImageSize));
  if (!image) return -1;
  psx_memcard_format(image);
  char error[160];
  bool created = platform_create_new_file(path, image, kMemcardImageSize, error, sizeof error);
  std::free(image);
  if (!created) std::fprintf(stderr, "[launcher] memory card %s: %s\n", path, error);
  return created ? 0 : -1;
}

// ---- Transfer Paks. ----

void launcher_tpak_scan(LauncherModel* m, int32_t controller) {
  if (!m || controller < 0 || controller > 3) return;
  std::memset(&m->tpak_info[controller], 0, sizeof m->tpak_info[controller]);
  m->tpak_valid[controller] = 0;
  const char* rom = m->settings.transfer_pak_rom[controller];
  if (!m->scan_transfer_pak || !rom[0]) return;
  const char* save = m->settings.transfer_pak_save[controller];
  LauncherTransferPakInfo info;
  std::memset(&info, 0, sizeof info);
  if (!m->scan_transfer_pak(rom, save[0] ? save : nullptr, &info)) return;
  m->tpak_info[controller] = info;
  m->tpak_valid[controller] = 1;
}

void launcher_tpak_rom_set(LauncherModel* m, int32_t controller, const char* path) {
  if (!PakIndexValid(m, controller)) return;
  launcher_copy_text(m->settings.transfer_pak_rom[controller], sizeof m->settings.transfer_pak_rom[controller], path);
  if (m->settings.transfer_pak_rom[controller][0]) m->settings.transfer_pak_state[controller] = 1;
  launcher_tpak_scan(m, controller);
}

void launcher_tpak_save_set(LauncherModel* m, int32_t controller, const char* path) {
  if (!PakIndexValid(m, controller)) return;
  launcher_copy_text(m->settings.transfer_pak_save[controller], sizeof m->settings.transfer_pak_save[controller],
                     path);
  launcher_tpak_scan(m, controller);
}

void launcher_tpak_remove(LauncherModel* m, int32_t controller) {
  if (!PakIndexValid(m, controller)) return;
  m->settings.transfer_pak_rom[controller][0] = '\0';
  m->settings.transfer_pak_save[controller][0] = '\0';
  m->settings.transfer_pak_state[controller] = 0;
  launcher_tpak_scan(m, controller);
}

bool launcher_pak_state(const LauncherModel* m, int32_t controller) {
  if (!PakIndexValid(m, controller)) return false;
  int32_t state = m->settings.transfer_pak_state[controller];
  return state >= 1 || (state == 0 && m->settings.transfer_pak_rom[controller][0]);
}

void launcher_pak_toggle(LauncherModel* m, int32_t controller) {
  if (!PakIndexValid(m, controller)) return;
  m->settings.transfer_pak_state[controller] = launcher_pak_state(m, controller) ? -1 : 1;
}
