// Choosing the content file: the selection itself, disc sets, and the paths remembered between
// runs in "rom.cfg", "disc.cfg" and "bios.cfg".
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherDescriptor;

// Selects a content file (null or empty: nothing selected) and works out what can be said of it.
void launcher_select_rom(LauncherModel* model, const char* path);
const char* launcher_rom_path_field(LauncherModel* model);
// The patched ROM when one was produced, else the ROM path ("" without a model).
const char* launcher_chosen_rom_path(const LauncherModel* model);
// Whether the descriptor expects any identity (CRC, SHA-256 or SHA-1 lists, or a strict row).
bool launcher_has_expected_identity(const LauncherModel* model);

// Disc sets.
int32_t launcher_disc_number(const LauncherModel* model, int32_t index);
const char* launcher_disc_path(const LauncherModel* model, int32_t index);
void launcher_disc_sync_selection(LauncherModel* model);
void launcher_identify_disc(LauncherModel* model);
bool launcher_is_sbi_file(const char* path);
bool launcher_same_file_name(const char* a, const char* b);

// Remembered paths.
int32_t launcher_remembered_rom_path(const LauncherDescriptor* descriptor, const char* incoming, char* out,
                                     size_t out_size);
void launcher_remember_rom_path(LauncherModel* model);
bool launcher_read_path_file(const char* name, char* out, size_t out_size);
void launcher_write_path_file(const char* folder, const char* name, const char* path);
bool launcher_exe_dir(char* out, size_t out_size);
