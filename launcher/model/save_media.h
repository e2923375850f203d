// What the game keeps between plays, as the launcher manages it: the game password record, the
// memory cards' scans and the Transfer Paks' scans.
#pragma once

#include <cstdint>

struct LauncherModel;

enum : int32_t { kPasswordRecordSize = 22 };

// Reads the shown password back from the record file (or the text file).
void launcher_password_load(LauncherModel* model);
// Asks the descriptor's scan about memory card 0 or 1.
void launcher_memcard_scan(LauncherModel* model, int32_t slot);
// Asks the descriptor's scan about controller 0..3's Transfer Pak.
void launcher_tpak_scan(LauncherModel* model, int32_t controller);

// The record's checksum over its twelve digits (values 1..8).
uint8_t launcher_password_checksum(const uint8_t digits[12]);
