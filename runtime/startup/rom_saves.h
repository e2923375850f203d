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
// is never read). kBatteryFileMissing only when nothing at all stands at the path, or nothing can (a
// file stands where a folder on the way should be; battery_save_blocked names it); a link that leads
// nowhere is there and unusable.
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

// Whether the exit's save of the battery file can be written. It writes "<save>.tmp" in the save's
// folder (made when missing) and renames it over the save; over an existing save (`rotates`) it
// first keeps that one as "<save>.bak", staged at "<save>.bak.new", and is refused without it. Each
// step replaces a file or a link standing at its name, never a folder, so only a folder itself
// there blocks (a link to one does not); so does a file where a folder on the way should be, the
// outermost such file named, a link there that leads nowhere or round in a loop (nothing is made
// through it), and a folder on the way that may not be entered (the outermost one named; the way is
// followed through links as the system follows it, and a link crossed to reach that folder is named).
// Told in three words: `why` completes "Progress will not be saved: ", `remedy` is what the player
// can do, and `toast` is the whole of it in the game's 63-character toast.
struct BatterySaveBlock {
  bool blocked;
  // The way to the save's folder is what blocks: no save there can be read now, so a session that
  // starts so never writes over a save it finds there later.
  bool unreached;
  // ...and a save may stand beyond it, out of sight (a link's target, a folder that may not be
  // entered), unlike a file standing where a folder should be.
  bool unseen;
  char name[64];     // the name in the way ("save.srm.bak", "saves" for a file or a link there), or ""
  char why[320];     // "the game keeps a backup of this save when it saves, and a folder stands at save.srm.bak"
  char remedy[320];  // "Move or delete save.srm.bak by hand."
  char toast[64];    // "Progress will not be saved: move or delete save.srm.bak"
};
bool battery_save_blocked(const char* save_path, bool rotates, BatterySaveBlock* check);
