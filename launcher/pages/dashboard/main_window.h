// The launcher's one top-level window: top bar, the body of the current screen, the footer with
// PLAY, and every modal question; plus the backdrop and the font files merged into the atlas. The
// modals live in modals/, one file each; the big button and the combo rows in launcher/widgets/.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

// The dashboard's layout while it draws the game card: column mode, inside the card, and the height
// the dashboard leaves for it.
extern uint8_t g_qel_game_card_layout;
extern uint8_t g_qel_in_dashboard_card;
extern float g_qel_dashboard_avail_height;

void qel_main_window(LauncherModel* model, const QelTheme* theme, float logical_width);
void qel_draw_backdrop(ImVec2 position, ImVec2 size);
void qel_dashboard_page(LauncherModel* model, const QelTheme* theme, float logical_width);
void qel_footer_bar(LauncherModel* model, const QelTheme* theme, float height);
void qel_add_font_file(const char* path, float pixel_size, float rasterizer_density, const ImWchar* ranges);

// Why PLAY is disabled, as its tooltip says it (the first reason that applies); a ROM with advice
// gives its verdict line, a newline and the advice.
const char* qel_play_disabled_reason(const LauncherModel* model, char* out, size_t out_size);

// The lobby room's top-bar line: "LOBBY" without mods, else the enabled usable features.
const char* qel_lobby_mods_line(const LauncherModel* model, char* out, size_t out_size);

// The FMV questions' background jobs; null until the jobs are part of the program, and then the
// questions offer only "Cancel".
extern void (*g_qel_start_fmv_optimize_job)(LauncherModel* model);
extern void (*g_qel_start_fmv_timing_job)(LauncherModel* model);
