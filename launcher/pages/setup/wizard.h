// The first-run setup wizard of a build that regenerates and rebuilds the game (toolchain, BIOS,
// content and generate steps), the progress modal shown while a setup job runs, and the two BIOS
// questions. Drawn every frame by the main window through its page slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/shell/theme.h"
#include "launcher/widgets/file_picker.h"

struct LauncherModel;

void qel_setup_wizard(LauncherModel* model, const QelTheme* theme);
void qel_setup_progress_modal(LauncherModel* model, const QelTheme* theme);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 anything else (from the display name).
int32_t qel_console_kind_from_name(const char* name);
void qel_bios_switch_modal(LauncherModel* model, const QelTheme* theme);
void qel_bios_warning_modal(LauncherModel* model, const QelTheme* theme);
// Why the BIOS questions' generate button is disabled; null when it is enabled.
const char* qel_bios_generate_blocked(const LauncherModel* model);
// The settings screen's "system" section: the BIOS choice of a console that needs one.
void qel_system_page(LauncherModel* model, const QelTheme* theme);
// The BIOS row of a console whose BIOS is a named system file.
void qel_bios_row(LauncherModel* model, const QelTheme* theme);
// The disc verdict with its icon, the disc chooser of a multi-disc game and the checklist.
void qel_verdict_panel(LauncherModel* model, const QelTheme* theme, float width);
// The disc list of a multi-disc game: one row per disc with its file and a "Browse" button.
void qel_setup_discs(LauncherModel* model, const QelTheme* theme, const char* const* patterns, int32_t pattern_count,
                     const char* filter_description, const char* note);
// The wizard's BIOS step (kind as from qel_console_kind_from_name).
void qel_setup_bios_step(LauncherModel* model, const QelTheme* theme, int32_t kind);
// A check mark (ok) or a cross in a square one font size high, at the cursor.
void qel_verdict_badge(int32_t ok, const QelTheme* theme);

// The progress line as the modal shows it: whole when it fits in two lines of `width`, else the
// longest prefix that fits followed by "…", cut only between UTF-8 characters.
std::string qel_setup_progress_line(const char* text, float width);

// Fills the wizard, the BIOS questions and the badge into the main window's page slots.
void qel_setup_pages_install(void);

