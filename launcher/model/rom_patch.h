// ROM patches: the IPS (and IPS32) and BPS appliers, the patch the player chooses (applied into a
// cache of patched ROMs when PLAY is pressed) and the one-time MSU-1 patched copy beside the ROM.
// Patch files are untrusted: every length and offset is checked, and no output grows past the
// largest ROM the launcher reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

// Each returns true with a new buffer in *out (std::free) and its size; false leaves *out null.
bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size);
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);

// Prepares the patched ROM before PLAY; true lets PLAY go on (patched, or no patch wanted).
bool launcher_rom_patch_apply(LauncherModel* model);
void launcher_rom_patch_file_set(LauncherModel* model, const char* path);
void launcher_rom_patch_toggle(LauncherModel* model);
void launcher_rom_patch_clear(LauncherModel* model);
// The cache file of a source ROM and patch ("" when it does not fit in out).
bool launcher_patched_rom_cache_name(const char* cache_dir, const char* source_path, const char* source_sha1,
                                     const char* patch_sha1, char* out, size_t out_size);
// "Patch ROM" and "Skip (Play Unpatched)" of the MSU-1 patch offer.
void launcher_write_msu1_patched_rom(LauncherModel* model);
void launcher_msu1_patch_skip(LauncherModel* model);

// Replaces rename(2) when the patched-ROM cache is published (tests inject failures with it).
extern int (*g_launcher_publish_rename)(const char* from, const char* to);
