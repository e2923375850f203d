// The launcher's page table with its predicates and section functions, the two-column frame of the
// settings screen, the "ONLINE" identity section, and the display and audio pages it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/shell/theme.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/widgets/widgets.h"
#include "launcher/shell/page_table.h"

struct LauncherModel;

// The twelve pages in table order, ended by an all-empty row. Callers skip a row with a null draw.
extern const LauncherPageRow g_qel_page_rows[13];

// The settings screen's two-column flag (true at start), written by the settings screen every frame
// before it draws its sections.
extern bool g_qel_settings_two_columns;

// Shared by the pages: the theme in force (the given one, the loop's, else the default) and one of
// its colours. The item observer's report is qel_observe_item in the widgets.
const QelTheme& qel_page_theme(const QelTheme* theme);
void qel_page_text_color(const QelTheme* theme, int32_t index);  // pushes ImGuiCol_Text

// Page predicates.
bool qel_section_identity_visible(const LauncherModel* model);
bool qel_section_save_visible(const LauncherModel* model);
bool qel_section_tpak_visible(const LauncherModel* model);
bool qel_section_input_visible(const LauncherModel* model);
bool qel_section_system_visible(const LauncherModel* model);
bool qel_section_solar_visible(const LauncherModel* model);

// A controller pak kind and the card the "tpak" page draws for it (null: no card).
struct LauncherPakKindRow {
  int32_t kind;
  const char* name;
  void (*card_drawer)(LauncherModel* model, const QelTheme* theme, int32_t seat);
};
// 0 "None", 1 "Transfer Pak". The Transfer Pak card drawer is null until the pak cards are part of
// the program, and until then no seat has a card to show.
extern LauncherPakKindRow g_qel_pak_kinds[2];
// The seat's pak kind: 1 while a pak is inserted, else 0.
int32_t qel_pak_kind(const LauncherModel* model, int32_t seat);

// Section functions.
void qel_section_video_draw(LauncherModel* model, const QelTheme* theme);
void qel_section_audio_draw(LauncherModel* model, const QelTheme* theme);
void qel_section_identity_draw(LauncherModel* model, const QelTheme* theme);
void qel_section_system_draw(LauncherModel* model, const QelTheme* theme);

// The settings screen (screen 1).
void qel_settings_page(LauncherModel* model, const QelTheme* theme);

// Whether the descriptor offers any display option beyond the basic ones: the display page then
// shows its full row list instead of the short one.
bool qel_any_display_option(const LauncherModel* model);
// Whether the display (audio) page has rows beyond what fits its fixed-height region.
bool qel_display_page_tall(const LauncherModel* model);
bool qel_audio_page_tall(const LauncherModel* model);

// Page bodies.
void qel_display_page(LauncherModel* model, const QelTheme* theme);
void qel_audio_page(LauncherModel* model, const QelTheme* theme);

// Rows other pages reuse.
void qel_fullscreen_row(LauncherModel* model, const QelTheme* theme);
void qel_run_ahead_row(LauncherModel* model, const QelTheme* theme);
void qel_aspect_ratio_row(LauncherModel* model, const QelTheme* theme);
// Draws the disabled "Off" form when an enabled mod forces VSync off; true when it did.
bool qel_vsync_row(LauncherModel* model, const QelTheme* theme);
float qel_vsync_combo_width(const QelTheme* theme);
// The shader picker: label, preset combo, Browse, Folder and Clear. label_x > 0 puts the combo at
// that column; 0 puts it after the label and the gap.
void qel_shader_section(LauncherModel* model, const QelTheme* theme, float label_x);

// Shader presets under the shader folder, rebuilt by qel_shader_scan.
struct QelShaderPreset {
  std::string display_name;
  std::string path;
};
extern std::vector<QelShaderPreset> g_qel_shader_presets;
// The shader folder ("assets/shaders" beside the program), resolved once.
const char* qel_shader_folder(void);
// Tests and benchmarks put "assets/shaders" and the stored paths' base under another folder; null
// or "" returns to the program's own.
void qel_shader_root_set(const char* folder);
void qel_shader_scan(void);
std::string qel_path_file_name(const std::string& relative);
bool qel_path_same_file(const char* preset_path, const char* stored_path);
bool qel_path_is_hidden(const std::string& relative);
void qel_shader_file_chosen(LauncherModel* model, const char* path);
void qel_msu1_folder_chosen(LauncherModel* model, const char* path);
void qel_hd_pack_folder_chosen(LauncherModel* model, const char* path);
