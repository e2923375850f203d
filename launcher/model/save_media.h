// What the game keeps between plays, as the launcher manages it: the battery save (clear, import),
// the game password record, PlayStation memory cards and Nintendo 64 Transfer Paks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/startup/rom_saves.h"

struct LauncherModel;

enum : int32_t { kPasswordRecordSize = 22, kMemcardImageSize = 131072 };

// The battery file of the selected ROM, by the runtime's rule (the expected dump in the plain
// place, every other ROM in its own folder beside it); false while no ROM is chosen or the host
// gives no battery save.
bool launcher_battery_save_file(const LauncherModel* model, char* out, size_t out_size);

// "Clear": a save the game can load is backed up to "<save>.bak" (replacing an older backup, with
// the save's own permission bits) and deleted only once the backup holds the same bytes. "Import":
// takes only a file the game's battery load takes (a regular file of exactly the ROM's battery RAM
// size, by its header); backs a loadable save up the same way, then replaces it whole with the
// chosen file, making the save's folder first. The backup only ever receives a save the game can
// load: an unusable regular file at the save's name (wrong size, unreadable) is moved aside whole
// to "<save>.unusable" by either, keeping the backup, and the model's notice says where it went.
// Anything else there (a folder, a FIFO, a device, a link that leads nowhere) is never replaced;
// only a free name counts as no save yet. Import writes the new save before it moves anything, and
// holds whatever stood at the backup's or the aside name under "<name>.held" (a second name of that
// entry itself) until it has gone through. Anything at a held name it did not make, or an entry it
// cannot hold, stops it before anything is replaced. A failure leaves every file in the folder as
// it stood (or names the file that could not be put back) and puts the reason and what the player
// can do in the model's error line (and on stderr). Both do nothing while no ROM is chosen.
void launcher_battery_save_clear(LauncherModel* model);
// Import's last step, which puts the staged new save in place (platform_replace_file); tests
// replace it to fail after the old save was moved.
extern bool (*g_launcher_save_replace)(const char* from, const char* to, char* error, size_t error_size);
void launcher_battery_save_import(LauncherModel* model, const char* chosen);

// What stands at the selected ROM's battery file, by the game's own rule (battery_file_read
// against the ROM's battery RAM size), so the row tells before PLAY what the game will do with it.
struct LauncherBatterySaveCheck {
  bool chosen;               // a ROM is chosen and the host gives a battery save
  char path[1024];           // the battery file (when chosen)
  BatteryFileStatus status;  // kBatteryFileMissing, ...Usable or ...Unusable
  int32_t problem;           // for Unusable: kBatteryFileWrongSize, ...NotAFile or ...Unreadable
  char why[96];              // for Unusable: battery_file_read's reason ("holds 100 bytes, not ...")
  bool movable;              // for Unusable: a regular file, which Import and Clear move aside
  // For Usable or Missing: the game's save at exit cannot be written (battery_save_blocked), so the
  // session's progress would be lost.
  BatterySaveBlock block;
  // Anything standing at a name Import holds an older file under ("<save>.bak.held" or
  // "<save>.unusable.held"), which Import refuses to replace: that name, else "".
  char held[1100];
};
void launcher_battery_save_check(LauncherModel* model, LauncherBatterySaveCheck* out);
// The save row's line for an unusable battery file or a save the game cannot write: the reason,
// what the game will do and what the player can do; "" for any other check.
void launcher_battery_save_note(const LauncherBatterySaveCheck* check, char* out, size_t out_size);

// Saves twelve digits 1..8 (blanks, tabs, line breaks and '-' between them) as the checksummed
// record, or the text as typed into the text file; then reads it back.
void launcher_password_save(LauncherModel* model, const char* text);
void launcher_password_load(LauncherModel* model);
// The record's checksum over its twelve digits (values 1..8).
uint8_t launcher_password_checksum(const uint8_t digits[12]);

// Memory cards 0 and 1.
void launcher_memcard_scan(LauncherModel* model, int32_t slot);
uint16_t launcher_memcard_usage_mask(LauncherModel* model, int32_t slot);
void launcher_memcard_create(LauncherModel* model, int32_t slot, const char* path);
void launcher_memcard_path_set(LauncherModel* model, int32_t slot, const char* path);
void launcher_memcard_enable_toggle(LauncherModel* model, int32_t slot);
void psx_memcard_format(uint8_t image[kMemcardImageSize]);
// Creates a new formatted card (never over an existing file, readable by the owner only); 0 or -1.
int32_t psx_memcard_create(const char* path);

// Transfer Paks of controllers 0..3.
void launcher_tpak_scan(LauncherModel* model, int32_t controller);
void launcher_tpak_rom_set(LauncherModel* model, int32_t controller, const char* path);
void launcher_tpak_save_set(LauncherModel* model, int32_t controller, const char* path);
void launcher_tpak_remove(LauncherModel* model, int32_t controller);
void launcher_pak_toggle(LauncherModel* model, int32_t controller);
bool launcher_pak_state(const LauncherModel* model, int32_t controller);
