// Where a ROM's saves live. The expected dump (and a ROM whose digest is not known) keeps the
// plain folder; every other ROM gets "rom-" and the first 16 hex digits of its SHA-256 inside it,
// so one ROM's battery save never lands on another's. The runtime and the launcher both ask here.
#pragma once

#include <stddef.h>

// The saves folder of the ROM with this SHA-256 (hex) under `plain_folder`; `expected_sha256`
// is the hex of the title's own dump, or empty.
void rom_saves_folder(const char* plain_folder, const char* rom_sha256, const char* expected_sha256, char* out,
                      size_t size);

// The battery file of that ROM: `plain_path`'s file name in the ROM's folder beside it (the plain
// path itself for the expected dump).
void rom_battery_save_path(const char* plain_path, const char* rom_sha256, const char* expected_sha256, char* out,
                           size_t size);
