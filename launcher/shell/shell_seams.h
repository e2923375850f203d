// What the launcher window calls in the parts around it: the binding stores and the rebinding
// filter, colour emoji, the main window, the settings, mods and netplay pages, the setup wizard,
// the BIOS dialogs and the built-in file browser. launcher/launcher_install_seams.cpp and the
// parts' own install functions fill the slots; a null slot leaves its part out (an empty page
// body, no modal, no filter), and callers test it.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

struct LauncherModel;
union SDL_Event;

struct QelBindingOps {
  void (*load)(LauncherModel* model, const char* config_path, const char* bindings_path);
  // True when the event was taken by a binding capture (ImGui never sees it).
  bool (*event_filter)(LauncherModel* model, const SDL_Event* event);
  void (*psx_assign_pads)(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
  void (*snes_assign_pads)(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
  void (*set_pad_input)(LauncherModel* model, int32_t player, int32_t row, int32_t kind, int32_t code,
                        int32_t extra);
  void (*psx_commit_pads)(LauncherModel* model, const QelGamepadItem* pads, int32_t count);
};
extern QelBindingOps g_qel_binding_ops;

struct QelEmojiOps {
  // Adds the colour-emoji glyphs registered so far to the atlas being built.
  void (*register_atlas)(ImFontAtlas* atlas, ImFont* font, float size);
  bool (*flag_sheet_load)(const char* path);
  const char* (*backend_name)(void);
  // Rewrites emoji sequences into the atlas's private-use glyphs; copies the text unchanged when null.
  const char* (*encode)(const char* text, char* out, size_t out_size);
};
extern QelEmojiOps g_qel_emoji_ops;

typedef void (*QelPageFn)(LauncherModel* model, const QelTheme* theme);
struct QelPageOps {
  QelPageFn settings_page;
  QelPageFn netplay_page;
  QelPageFn mods_page;
  QelPageFn assist_tools_page;
  QelPageFn lobby_page;
  QelPageFn netplay_mode_page;
  QelPageFn netplay_sign_in_page;
  void (*lobby_footer)(LauncherModel* model, const QelTheme* theme, float y, float row_height, float width);
  // Modals, drawn in this order after the footer.
  QelPageFn setup_wizard;
  QelPageFn bios_switch_modal;
  QelPageFn bios_warning_modal;
  bool (*builtin_browser_open)(const LauncherModel* model);  // open and not inside the wizard
  void (*builtin_browser_modal)(LauncherModel* model, const QelTheme* theme, bool own_popup);
  QelPageFn netplay_dialogs;
  // Shared pieces other pages read.
  void (*verdict_badge)(int32_t verdict, const QelTheme* theme);
  bool (*mod_feature_usable)(const LauncherModel* model, const void* feature);
  const char* (*netplay_player_name)(const LauncherModel* model);
  void (*netplay_reset_name)(LauncherModel* model);
  void (*automatch_join)(LauncherModel* model);
  void (*open_host_lobby)(LauncherModel* model);
  void (*open_network_settings)(LauncherModel* model);
  void (*netplay_refresh)(LauncherModel* model);
  void (*moderation_load)(const char* folder);
  void (*clear_cover_gallery)(void);
  QelPageFn save_data_section;  // the game password and battery save, at the foot of the game page
};
extern QelPageOps g_qel_page_ops;

// What the frame loop draws each frame and the fonts it merges, from the pages above it.
struct QelWindowOps {
  void (*main_window)(LauncherModel* model, const QelTheme* theme, float logical_width);
  void (*backdrop)(ImVec2 position, ImVec2 size);  // behind the preparation modal
  void (*add_font_file)(const char* path, float pixel_size, float rasterizer_density, const ImWchar* ranges);
};
extern QelWindowOps g_qel_window_ops;

// Told about each button and check box of the window after it is drawn, when set: its label, its
// rectangle in screen units and whether it takes clicks (UI automation and tests find controls so).
extern void (*g_qel_item_observer)(const char* label, ImVec2 min, ImVec2 max, bool enabled);
