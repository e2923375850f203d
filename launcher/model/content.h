// Choosing the content file: the selection and its identification against the dumps the build
// expects, the verdict's texts, disc sets, the readiness questions that gate PLAY, and the paths
// remembered between runs in "rom.cfg", "disc.cfg" and "bios.cfg".
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherDescriptor;
struct LauncherRomIdentity;

// Selects a content file (null or empty: nothing selected), reads and identifies it.
void launcher_select_rom(LauncherModel* model, const char* path);
// Hashes the bytes of a whole file (a copier header skipped) and decides the verdict.
void launcher_identify_file(LauncherModel* model, const uint8_t* data, size_t size);
// The copier header the identification skips: 512 bytes, 16 for an iNES file, else 0.
size_t launcher_copier_header_size(const uint8_t* data, size_t size);
bool launcher_identity_matches(const LauncherRomIdentity* row, const char* sha256, const char* sha1, const char* crc);
bool launcher_has_strict_identities(const LauncherModel* model);
void launcher_required_rom_text(const LauncherModel* model, char* out, size_t out_size);
void launcher_rom_status_text(const LauncherModel* model, char* out, size_t out_size);
size_t launcher_rom_details_text(const LauncherModel* model, char* out, size_t out_size);
bool launcher_rom_verified(const LauncherModel* model);
const char* launcher_rom_path_field(LauncherModel* model);
// The patched ROM when one was produced, else the ROM path ("" without a model).
const char* launcher_chosen_rom_path(const LauncherModel* model);
// Whether the descriptor expects any identity (CRC, SHA-256 or SHA-1 lists, or a strict row).
bool launcher_has_expected_identity(const LauncherModel* model);

// Disc sets.
int32_t launcher_disc_count(const LauncherModel* model);
const char* launcher_disc_label(LauncherModel* model, int32_t index);
int32_t launcher_disc_number(const LauncherModel* model, int32_t index);
const char* launcher_disc_path(const LauncherModel* model, int32_t index);
bool launcher_disc_exists(const LauncherModel* model, int32_t index);
int32_t launcher_selected_disc_index(const LauncherModel* model);
const char* launcher_disc_file_name(const LauncherModel* model, int32_t index);
int32_t launcher_discs_present_count(const LauncherModel* model);
void launcher_select_disc(LauncherModel* model, int32_t index);
void launcher_disc_sbi_set(LauncherModel* model, int32_t index, const char* path);
int32_t launcher_discs_autolocate(LauncherModel* model);
void launcher_disc_sync_selection(LauncherModel* model);
int32_t launcher_disc_name_variant(const char* source, const char* token, bool with_blank, int32_t from_number,
                                   int32_t to_number, char* out, size_t out_size);
bool launcher_is_sbi_file(const char* path);
// The part of a path after its last '/' or '\\'.
const char* launcher_file_name_part(const char* path);
bool launcher_same_file_name(const char* a, const char* b);
void launcher_identify_disc(LauncherModel* model);

// Readiness.
bool launcher_content_ready(const LauncherModel* model);
bool launcher_mods_page_allowed(const LauncherModel* model);
bool launcher_netplay_content_ready(const LauncherModel* model);
int32_t launcher_netplay_max_players(const LauncherModel* model, int32_t lobby_type);
bool launcher_setup_complete(const LauncherModel* model);
void launcher_setup_continue(LauncherModel* model);

// Remembered paths.
int32_t launcher_remembered_rom_path(const LauncherDescriptor* descriptor, const char* incoming, char* out,
                                     size_t out_size);
void launcher_remember_rom_path(LauncherModel* model);
void launcher_remember_paths(LauncherModel* model);
bool launcher_read_path_file(const char* name, char* out, size_t out_size);
void launcher_write_path_file(const char* folder, const char* name, const char* path);
bool launcher_exe_dir(char* out, size_t out_size);

// Whole files: a regular file of at most kRomMaxFileSize bytes into a new buffer (std::free; an
// empty file gives a one-byte buffer and size 0), and a copy in 8 KiB chunks.
bool launcher_read_whole_file(const char* path, uint8_t** data, size_t* size);
bool launcher_copy_file(const char* from, const char* to);
