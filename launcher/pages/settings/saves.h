// What the game keeps outside its ROM, as the launcher shows it: the "save" row (memory cards, or
// the game password and the battery save), the Transfer Pak cards of the "tpak" row and the solar
// sensor page of the "solar" row.
#pragma once

#include <cstdint>

#include "host/launcher_records.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

// Set by the dashboard while it draws the save row in its tall right column; the save row keeps it
// only while its region is more than 180 pixels tall and clears it when done.
extern uint8_t g_qel_save_cards_tall;
// The quick-mods card the save row adds when the descriptor offers it; null until the quick-mods
// list is part of the program, and until then there is no such card.
extern void (*g_qel_quick_mods_card)(LauncherModel* model, const QelTheme* theme);

// The Transfer Pak scan record as the descriptor's callback fills it. Texts are NUL-padded; a
// colour index outside 1..4 shows the plain cartridge picture.
struct QelTransferPakScan {
  char title[64];
  char save_description[48];
  char save_id[36];
  int32_t color;
};
static_assert(sizeof(QelTransferPakScan) == sizeof(LauncherTransferPakInfo), "the scan record fills the 152 bytes");
QelTransferPakScan qel_transfer_pak_scan(const LauncherTransferPakInfo& info);

void qel_section_save_draw(LauncherModel* model, const QelTheme* theme);
void qel_memcard_page(LauncherModel* model, const QelTheme* theme, int32_t slot);
// The game password and the battery save; the game page shows it too.
void qel_save_data_section(LauncherModel* model, const QelTheme* theme);
void qel_section_tpak_draw(LauncherModel* model, const QelTheme* theme);
void qel_pak_card_draw(LauncherModel* model, const QelTheme* theme, int32_t seat);
void qel_solar_sensor_page(LauncherModel* model, const QelTheme* theme);
void qel_section_solar_draw(LauncherModel* model, const QelTheme* theme);

// Picker completions; a null path (cancelled) does nothing.
void qel_memcard_browse_chosen(LauncherModel* model, int32_t slot, const char* path);
void qel_memcard_new_chosen(LauncherModel* model, int32_t slot, const char* path);
void qel_sram_import_chosen(LauncherModel* model, const char* path);
