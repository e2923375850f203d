// The binding table of the controller screen with Auto Map All and the saved-profile messages under
// it; the controller pages place it and share its Auto Map All state and messages.
#pragma once

#include <cstdint>

#include "launcher/shell/theme.h"

struct LauncherModel;
struct ConsoleProfile;

// Auto Map All: the next action of the sequence (g_qel_automap_step, -1 idle) and the player
// being mapped (-1 none).
extern int32_t g_qel_automap_player;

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
