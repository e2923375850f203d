// The first-run setup wizard of a build that regenerates and rebuilds the game (toolchain, BIOS,
// content and generate steps), the progress modal shown while a setup job runs, and the two BIOS
// questions. Drawn every frame by the main window through its page slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/shell/theme.h"

struct LauncherModel;

void qel_setup_wizard(LauncherModel* model, const QelTheme* theme);
void qel_setup_progress_modal(LauncherModel* model, const QelTheme* theme);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 anything else (from the display name).
int32_t qel_console_kind_from_name(const char* name);
void qel_bios_switch_modal(LauncherModel* model, const QelTheme* theme);
void qel_bios_warning_modal(LauncherModel* model, const QelTheme* theme);
// Why the BIOS questions' generate button is disabled; null when it is enabled.
const char* qel_bios_generate_blocked(const LauncherModel* model);
// A check mark (ok) or a cross in a square one font size high, at the cursor.
void qel_verdict_badge(int32_t ok, const QelTheme* theme);

// The progress line as the modal shows it: whole when it fits in two lines of `width`, else the
// longest prefix that fits followed by "…", cut only between UTF-8 characters.
std::string qel_setup_progress_line(const char* text, float width);

// Fills the wizard, the BIOS questions and the badge into the main window's page slots.
void qel_setup_pages_install(void);

// Opens a file picker for the toolchain zip; null until the file picker is part of the program
// (the "Browse zip…" button is then disabled). The completion stores the path in the model.
extern void (*g_qel_pick_toolchain_zip)(LauncherModel* model);
// Opens a file picker for the game file; null likewise.
extern void (*g_qel_pick_game_file)(LauncherModel* model, const char* title);
// Draws the built-in file browser in place of the wizard's content while it is open inside the
// wizard; false (nothing drawn) otherwise. Null until the file picker is part of the program.
extern bool (*g_qel_wizard_embedded_browser)(LauncherModel* model, const QelTheme* theme);
