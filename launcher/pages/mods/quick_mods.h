// Three small mods pieces other pages place: the Quick Mods list on the dashboard, the ROM PATCH
// section at the top of the Mods screen, and the install icon (a download arrow into a tray) of
// the lobby's mods panel.
#pragma once

#include <imgui.h>

#include "launcher/shell/theme.h"

struct LauncherModel;

void qel_quick_mods(LauncherModel* model);
void qel_rom_patch_section(LauncherModel* model, const QelTheme* theme);
// A chosen patch file (null when cancelled) becomes the model's patch.
void qel_rom_patch_chosen(LauncherModel* model, const char* path);
// Draws the icon at the cursor; true when clicked (never while disabled).
bool qel_install_icon_button(const char* id, float size, bool enabled, const QelTheme* theme, const char* tooltip);
