// Where a ROM's saves live. The expected dump (and a ROM whose digest is not known) keeps the
// plain folder; every other ROM gets "rom-" and the first 16 hex digits of its SHA-256 inside it,
// so one ROM's battery save never lands on another's. The runtime and the launcher both ask here.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The saves folder of the ROM with this SHA-256 (hex) under `plain_folder`; `expected_sha256`
// is the hex of the title's own dump, or empty.
void rom_saves_folder(const char* plain_folder, const char* rom_sha256, const char* expected_sha256, char* out,
                      size_t size);

// The battery file of that ROM: `plain_path`'s file name in the ROM's folder beside it (the plain
// path itself for the expected dump).
void rom_battery_save_path(const char* plain_path, const char* rom_sha256, const char* expected_sha256, char* out,
                           size_t size);

// The battery RAM the game gives this ROM image, by the loader's own reading of its header (no
// plugin's synthetic size: none is known before the game runs); 0 when it has none or the image
// is no cartridge the loader takes.
uint32_t rom_battery_ram_size(const uint8_t* image, size_t size);

// The one rule for a battery file, which the game's load and the launcher's Import both apply: a
// regular file of exactly the battery RAM's size, read whole without blocking (a FIFO or a device
// is never read). kBatteryFileMissing only when nothing at all stands at the path (a link that
// leads nowhere is there and unusable).
typedef int32_t BatteryFileStatus;
enum : int32_t { kBatteryFileUsable = 0, kBatteryFileMissing = 1, kBatteryFileUnusable = 2 };
enum : int32_t { kBatteryFileWrongSize = 1, kBatteryFileNotAFile = 2, kBatteryFileUnreadable = 3 };
struct BatteryFileCheck {
  BatteryFileStatus status;
  int32_t problem;  // for kBatteryFileUnusable: one of the kBatteryFile... problems above
  size_t size;      // the bytes found (a wrong size); 0 when it is too large to read
  char why[96];     // for kBatteryFileUnusable: "holds 100 bytes, not the 2048 of battery RAM", ...
};
// Usable: the bytes (exactly sram_size of them) in *bytes, free with free(); else *bytes is null.
BatteryFileStatus battery_file_read(const char* path, uint32_t sram_size, uint8_t** bytes, BatteryFileCheck* check);

// Whether the battery file's backup can be kept. A save first makes "<save>.bak" the file it
// replaces (staged at "<save>.bak.new") and is refused without it, so a folder standing at either
// name stops every save over an existing file. `name` is that name's file part ("save.srm.bak"),
// `why` the player's words for it ("a folder stands at save.srm.bak").
struct BatteryBackupCheck {
  bool blocked;
  char name[64];
  char why[96];
};
bool battery_backup_blocked(const char* save_path, BatteryBackupCheck* check);
