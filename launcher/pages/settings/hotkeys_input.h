// The hotkeys page (host commands bound to keys), the input page (multitap and virtual stylus),
// the assist tools screen with its shortcut table, the shortcut block of the controller
// configuration page and the fast-forward controls.
#pragma once

#include <cstdint>

#include "launcher/shell/theme.h"

struct LauncherModel;

// The hotkeys the page lists, bit n = hotkey n: the profile's mask (0..10 without a profile), plus
// the solar hotkeys when the solar sensor is offered and "Open launcher" with the in-game launcher.
uint32_t qel_hotkey_mask(const LauncherModel* model);
// Columns of the hotkeys table for a region this wide: one per 280 pixels, 1..3.
int32_t qel_hotkey_columns(float width);

void qel_hotkeys_page(LauncherModel* model, const QelTheme* theme);
void qel_input_page(LauncherModel* model, const QelTheme* theme);
void qel_section_hotkeys_draw(LauncherModel* model, const QelTheme* theme);
void qel_section_input_draw(LauncherModel* model, const QelTheme* theme);

// Screen 5 and its pieces.
void qel_assist_tools_page(LauncherModel* model, const QelTheme* theme);
void qel_assist_controls(LauncherModel* model, const QelTheme* theme, const char* table_id, int32_t row_limit,
                         bool show_reset);
void qel_controller_assist_shortcuts(LauncherModel* model, const QelTheme* theme);
void qel_fast_forward_section(LauncherModel* model, const QelTheme* theme);
void qel_assist_help_text(LauncherModel* model, const QelTheme* theme);
bool qel_assist_pad_connected(const LauncherModel* model);

// Takes a speed typed or slid in (in x of normal speed): a finite value is clamped to the
// descriptor's range and stored in its units; NaN or an infinity leaves the speed as it was.
void qel_fast_forward_speed_set(LauncherModel* model, float speed);
