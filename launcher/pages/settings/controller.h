// The controller pages: the dashboard's summary (one panel per seat with its pad picture, pad
// style, input source, "Configure" and status) and the controller screen that edits one player
// (input source, the pad's saved profile, deadzone, pak, mouse, motion, camera keys, the binding
// table with capture and Auto Map All, the light gun and the assist shortcuts).
#pragma once

#include <cstdint>

#include "launcher/shell/theme.h"

struct LauncherModel;
struct ConsoleProfile;

// The summary page's selected seat (reset to 0 whenever it is not below the seat count).
extern int32_t g_qel_controller_seat;
// Auto Map All: the next action of the sequence (g_qel_automap_step, -1 idle) and the player
// being mapped (-1 none).
extern int32_t g_qel_automap_player;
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

// The binding table of player p: the general layout, or the PlayStation pad or keyboard layout.
void qel_binding_table(LauncherModel* model, const QelTheme* theme, int32_t player);

// How a family lays out its binding table: a grid of columns x rows holding the actions in `order`
// (read column by column), and whether a seat on a gamepad edits pad bindings there.
struct QelBindGrid {
  int32_t columns;
  int32_t rows;
  const int32_t* order;
};
QelBindGrid qel_profile_bind_grid(const ConsoleProfile* profile);
bool qel_profile_pad_bindings_on_table(const ConsoleProfile* profile);

// The saved-profile messages: "Input Profile Saved!" after a written file, the failure otherwise.
// 0 N64 pad, 1 PlayStation pad, 2 PlayStation keyboard, 3 SNES pad profile (failures only).
enum : int32_t { kQelSaveNoteN64Pad = 0, kQelSaveNotePsxPad = 1, kQelSaveNotePsxKeyboard = 2, kQelSaveNoteSnes = 3 };
void qel_save_note_set(int32_t which, bool written);
// The text to show now, or null.
const char* qel_save_note_text(int32_t which);
void qel_controller_pages_reset(void);  // process-wide page state back to its start (tests)
