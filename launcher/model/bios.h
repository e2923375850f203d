// The BIOS choice for consoles that need firmware: the verification answer for the chosen image
// (or the built-in one), the switch to a retail BIOS that must first be compiled into the build
// (remembering the previous one so it can be undone), and the "Switch BIOS?" and "BIOS not ready
// to Play" questions.
#pragma once

#include <cstdint>

struct LauncherModel;

void launcher_bios_refresh(LauncherModel* model);
void launcher_select_bios(LauncherModel* model, const char* path);
void launcher_bios_path_set(LauncherModel* model, const char* path);
void launcher_bios_switch_generate(LauncherModel* model);
void launcher_bios_switch_use_openbios(LauncherModel* model);
void launcher_bios_switch_revert(LauncherModel* model);
void launcher_bios_not_ready_open(LauncherModel* model);
void launcher_bios_not_ready_dismiss(LauncherModel* model);
void launcher_bios_not_ready_generate(LauncherModel* model);
void launcher_bios_not_ready_use_openbios(LauncherModel* model);
bool launcher_bios_prepare_offered(const LauncherModel* model);
const char* launcher_bios_prepare_title(const LauncherModel* model);
const char* launcher_bios_prepare_note(const LauncherModel* model);
const char* launcher_bios_prepare_button(const LauncherModel* model);
bool launcher_bios_needs_prepare(const LauncherModel* model);
bool launcher_system_section_needed(const LauncherModel* model);
bool launcher_needs_system_file(const LauncherModel* model);
bool launcher_play_needs_bios_dialog(const LauncherModel* model);

// Starts the preparation job (the background jobs fill this in); without it nothing can compile a
// BIOS, so a pending switch is undone as when the descriptor offers no jobs.
extern void (*g_launcher_start_prepare_job)(LauncherModel* model);
void launcher_start_prepare_job(LauncherModel* model);
