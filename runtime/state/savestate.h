// Save states and the battery save. A save state is an 8-byte header, the machine's sections, the
// title's extra state and a footer with the ROM identity and the runtime context (so a loaded
// state resumes the guest exactly where it was saved), optionally wrapped in a keyed envelope.
// Loads run a length-only validation pass over scratch copies first and leave the machine as it
// was on any failure. Files are replaced whole: a crash mid-save leaves the old file or the new one.
// Emulation thread; serialisation takes the emulator lock, file work happens outside it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSaveStateMagic = 0x52544C53u;      // "SLTR"
constexpr uint32_t kSaveStateMagicDsp1 = 0x31504C53u;  // "SLP1", a cartridge with a DSP-1
constexpr uint32_t kSaveStateVersion = 10;
constexpr uint32_t kSaveStateOldestVersion = 6;
constexpr size_t kSaveStateHeaderSize = 8;
constexpr size_t kSaveStateMaxSize = 16777216;
constexpr int32_t kSaveStateQuickSlot = 12;
constexpr size_t kStateGuardHeadSize = 48;
constexpr size_t kStateGuardOverhead = 52;  // head + the CRC-32 behind the payload
// The footer behind the title's extra state: the ROM's SHA-256 as 64 hex characters (zeros
// without a ROM), the runtime context (RollbackTrailer), u32 footer size, u32 CRC-32, and the 8
// bytes "TWSTCTX2", whose CRC covers the whole stream before it (from the state header on, the
// keyed envelope's head excluded). Footers "TWSTCTX1" of earlier builds, whose CRC covers only the
// footer's own bytes, still load: refusing them would lose every state saved until now.
constexpr size_t kSaveStateFooterSize = 64 + 18568 + 16;

// Saves the running machine into `buffer` (null: measures). Returns the bytes written or needed,
// 0 on failure (state I/O not allowed, a bad key, no machine, too small a buffer).
size_t savestate_save_memory(uint8_t* buffer, size_t capacity);
// Saves into a temporary file and moves it over `path`; on failure the old file stays and the
// reason is printed.
bool savestate_save_file(const char* path);
// Loads a whole state; false (the machine unchanged, the reason on stderr) when it is refused.
bool savestate_load_memory(const uint8_t* data, size_t len);
bool savestate_load_file(const char* path);

// Names the title's own dump (64 hex digits; null or "" names none, as in a build without an
// expected ROM). Its battery file and slots keep the plain paths under saves/; every other ROM
// keeps its own in saves/rom-<first 16 hex digits of its SHA-256>/, so one game never reads or
// replaces another's.
void savestate_set_expected_rom(const char* sha256_hex);
// The loaded ROM's saves folder: "saves" for the expected dump (and while no ROM is loaded), else
// "saves/rom-<16 hex digits>".
const char* savestate_dir(void);
// `name` inside that folder ("saves/autosave.sav").
void savestate_file_path(const char* name, char* out, size_t size);

// Op 1 saves, anything else loads, the slot's file ("*** Saving slot 3: saves/save3.sav").
// True when the save or load succeeded.
bool savestate_slot_command(int32_t op, int32_t slot);
// The slot's path in the loaded ROM's saves folder (slot 12 is the quick slot).
void savestate_slot_path(int32_t slot, char* out, size_t size);
// Creates saves/ and the loaded ROM's folder in it.
void savestate_make_dirs(void);
// Run-ahead and rewind roll back with this set: a load then keeps the audio pump's stream going.
void savestate_set_rollback_load(bool on);
// Rollback and rewind snapshots never leave the process: while this is set a save leaves the
// footer's CRC at 0 and a load does not check it, which keeps a pass over the whole stream off the
// per-frame path. Files and every other state are always sealed and checked.
void savestate_set_memory_snapshot(bool on);

// The battery save, save.srm in the loaded ROM's saves folder: exactly the battery RAM's bytes.
// A file that is there but cannot be read whole (no permission, the wrong size, a folder, a
// device) leaves the battery RAM blank, is named on stderr and is never saved over in this run:
// only a successful load or a missing file lets snes_sram_save write. With save.srm missing the
// game starts blank and the backup is never loaded in its place (a cleared save would come back):
// the exit writes the session at save.srm and the backup stays as it is.
void snes_sram_load(void);
// The toast text for a battery file the last snes_sram_load could not use; "" when it used the file
// or found none.
const char* snes_sram_load_problem(void);
bool snes_sram_save(void);
// The last snes_sram_load could not reach the saves folder (a link to a drive not mounted, a folder
// it may not enter): the session read nothing there, so its files go there only onto free names.
bool snes_saves_folder_unread(void);
// ...and a battery save stands there now that the session neither read nor wrote: a state saved
// beside it would bring the session's blank battery RAM back over it at the next start.
bool snes_sram_unread_save_stands(void);
// Called with the battery save's path just before the exit's rename puts it in place (a drive
// mounted at that moment); null for none.
void snes_sram_set_rename_hook_for_test(void (*hook)(const char* path));
// Replaces `path` so that it is never missing: the new bytes go to path.tmp, the old file becomes
// path.bak (hard link or copy), then one rename puts the new file in place. An unusable file at
// `path` is moved aside to path.unusable instead; the new file never takes its permission bits.
bool save_publish_file(const char* path, const uint8_t* data, size_t len);

// The keyed envelope: 8-byte magic "RSGUARD"+$01, u64 payload length, 32-byte zero-padded key,
// the payload, CRC-32 of everything before it.
bool rsguard_key(const char* key);
size_t rsguard_wrap(uint8_t* buffer, size_t capacity, size_t payload_len, const char* key);
bool rsguard_unwrap(const uint8_t* data, size_t len, const char* key, const uint8_t** payload, size_t* payload_len);
