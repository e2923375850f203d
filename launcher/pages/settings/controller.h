// The controller pages: the dashboard's summary (one panel per seat with its pad picture, pad
// style, input source, "Configure" and status) and the controller screen that edits one player
// (input source, the pad's saved profile, deadzone, pak, mouse, motion, camera keys, the binding
// table with capture and Auto Map All, the light gun and the assist shortcuts).
#pragma once

#include <cstdint>

#include "launcher/pages/settings/binding_table.h"
#include "launcher/shell/theme.h"

struct LauncherModel;
struct ConsoleProfile;

// The summary page's selected seat (reset to 0 whenever it is not below the seat count).
extern int32_t g_qel_controller_seat;
// The assist shortcut block under the binding table; null until that block is part of the program.
extern void (*g_qel_controller_assist_shortcuts)(LauncherModel* model, const QelTheme* theme);

// Section functions of the page table's "controller" and "controller_config" rows.
void qel_section_controller_draw(LauncherModel* model, const QelTheme* theme);
void qel_section_controller_config_draw(LauncherModel* model, const QelTheme* theme);

// Page bodies.
void qel_controller_page(LauncherModel* model, const QelTheme* theme);
void qel_controller_config_page(LauncherModel* model, const QelTheme* theme);

// Pieces of the summary page.
void qel_player_tabs(LauncherModel* model, const QelTheme* theme, int32_t seats);
void qel_player_panel(LauncherModel* model, const QelTheme* theme, int32_t seat, float width);
void qel_pad_style_row(LauncherModel* model, const QelTheme* theme, int32_t seat, float width);
void qel_pak_kind_combo(LauncherModel* model, int32_t seat, float width);
void qel_player_header(int32_t seat, const char* kind_name);
void qel_pak_card_frame(LauncherModel* model, const QelTheme* theme, int32_t seat, float width);
// The entries of an input-source combo (both pages).
void qel_source_selector(LauncherModel* model, int32_t seat);

void qel_controller_pages_reset(void);  // process-wide page state back to its start (tests)
