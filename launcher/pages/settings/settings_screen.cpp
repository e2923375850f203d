/*
 * Lays out the settings screen from the profile's list of page ids, using the page table of ids,
 * visibility predicates and draw functions. The video and audio pages go side by side in the
 * "set_l" and "set_r" columns when the width allows, or stack otherwise. The remaining
 * column-class-1 pages stack under the right column, where the psx profile also places hotkeys;
 * any hotkeys page not drawn there comes last. Each frame, qel_settings_page records the column
 * decision in g_qel_settings_two_columns, which column_section reads. The file also defines the
 * pak kind table and the predicates that decide which rows are shown.
 */
#include "launcher/pages/settings/settings_screen.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/save_media.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/settings/controller.h"
#include "launcher/pages/dashboard/game_card.h"
#include "launcher/pages/settings/hotkeys_input.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/settings/saves.h"
#include "launcher/pages/setup/wizard.h"
#include "launcher/widgets/widgets.h"

namespace {

// A bordered child region that grows to its content height, holding one page body.
void grown_section(const char* id, void (*body)(LauncherModel*, const QelTheme*), LauncherModel* model,
                   const QelTheme* theme) {
  // A height of 0 with AutoResizeY makes the region grow to its body instead of scrolling.
  ImGui::BeginChild(id, ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  body(model, theme);
  ImGui::EndChild();
}

// The display or audio region: bordered and grown to its content when the page is tall or the
// screen stacks its columns; otherwise it takes the size its parent gives it and never scrolls.
void column_section(const char* id, bool tall, void (*body)(LauncherModel*, const QelTheme*), LauncherModel* model,
                    const QelTheme* theme) {
  // Tall pages and stacked screens grow; only a short page in two columns is held to its parent's
  // size.
  if (tall || !g_qel_settings_two_columns) {
    grown_section(id, body, model, theme);
    return;
  }
  // Fills what the parent column leaves, which is 240 high when settings_column does not grow.
  ImGui::BeginChild(id, ImGui::GetContentRegionAvail(), ImGuiChildFlags_Borders,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  body(model, theme);
  ImGui::EndChild();
}

void draw_row(const LauncherPageRow* row, LauncherModel* model, const QelTheme* theme) {
  // A null row or a row without a draw function draws nothing.
  if (row && row->draw) row->draw(model, theme);
}

// One settings column ("set_l" or "set_r"): transparent, of the column width; grown to its content
// when its page is tall or the screen stacks, else 240 high. Returns the region's bottom edge.
float settings_column(const char* id, float width, bool grow, const LauncherPageRow* row, LauncherModel* model,
                      const QelTheme* theme) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A height of 0 with AutoResizeY grows the column; otherwise it is fixed at 240 pixels.
  ImGui::BeginChild(id, ImVec2(width, grow ? 0.0f : 240.0f), grow ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
  draw_row(row, model, theme);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Right after EndChild the last item is the region itself, so this is its bottom in screen
  // coordinates.
  return ImGui::GetItemRectMax().y;
}

}  // namespace

const QelTheme& qel_page_theme(const QelTheme* theme) { return qel_theme_in_force(theme); }

// The caller must pop this colour.
void qel_page_text_color(const QelTheme* theme, int32_t index) {
  const float* c = qel_page_theme(theme).colors[index];
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c[0], c[1], c[2], c[3]));
}

// qel_settings_page rewrites this each frame before any page draws; it stays true until the first
// layout.
bool g_qel_settings_two_columns = true;

// Indexed by qel_pak_kind; only kind 1 has a card drawer, so only seats holding a Transfer Pak get
// a card.
LauncherPakKindRow g_qel_pak_kinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", qel_pak_card_draw}};

// Any non-zero pak state counts as a Transfer Pak.
int32_t qel_pak_kind(const LauncherModel* model, int32_t seat) { return launcher_pak_state(model, seat) ? 1 : 0; }

// ---- Predicates ----

bool qel_section_identity_visible(const LauncherModel* model) { return model && model->online_identity_offered; }

// Card mode is always shown; mode 1 needs a non-empty battery path, and every other mode is
// hidden.
bool qel_section_save_visible(const LauncherModel* model) {
  if (!model || !model->profile) return false;
  if (model->profile->save_media_mode == 2) return true;
  return model->profile->save_media_mode == 1 && model->battery_save_path && model->battery_save_path[0];
}

// Shown once any seat's pak kind has a card drawer, which means any seat whose pak is on.
bool qel_section_tpak_visible(const LauncherModel* model) {
  if (!model || !model->controller_pak_offered) return false;
  int32_t seats = launcher_pak_seat_count(model);
  for (int32_t seat = 0; seat < seats; ++seat) {
    if (g_qel_pak_kinds[qel_pak_kind(model, seat)].card_drawer) return true;
  }
  return false;
}

bool qel_section_input_visible(const LauncherModel* model) {
  return launcher_multitap_visible(model) || launcher_multitap_allowed(model) ||
         launcher_virtual_stylus_available(model);
}

bool qel_section_system_visible(const LauncherModel* model) { return launcher_system_section_needed(model); }

bool qel_section_solar_visible(const LauncherModel* model) { return model && model->solar_offered; }

bool qel_any_display_option(const LauncherModel* m) {
  if (!m) return false;
  return m->window_size_offered || launcher_renderer_choice_available(m) || m->supersampling_offered ||
         m->antialiasing_offered || m->texture_filter_offered || m->screen_model_offered || m->scanlines_offered ||
         m->fmv_filter_offered || m->frame_interpolation_offered || m->skip_fmv_offered || m->rewind_offered;
}

// A superset of qel_any_display_option, adding layout and filter features.
bool qel_display_page_tall(const LauncherModel* m) {
  if (!m) return false;
  return qel_any_display_option(m) || m->aspect_label_count > 0 || m->aspect_mask != 0 || m->shader_offered ||
         m->scaling_filter_offered || m->affine_smoothing_offered || m->frame_blend_offered || m->vsync_offered ||
         m->run_ahead_offered || m->screen_layout_count > 0 || m->integer_scaling_offered || m->hd_textures_offered;
}

bool qel_audio_page_tall(const LauncherModel* m) {
  return m && (m->hq_audio_offered || m->language_count > 0 || m->audio_device_count > 0);
}

// ---- Sections ----

void qel_section_video_draw(LauncherModel* model, const QelTheme* theme) {
  // The video page uses the region id "disp".
  column_section("disp", qel_display_page_tall(model), qel_display_page, model, theme);
}

void qel_section_audio_draw(LauncherModel* model, const QelTheme* theme) {
  column_section("audio", qel_audio_page_tall(model), qel_audio_page, model, theme);
}

void qel_section_identity_draw(LauncherModel* model, const QelTheme* theme) {
  if (!model) return;
  ImGui::BeginChild("identity", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("ONLINE");
  ImGui::TextUnformatted("Player name");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // The name is typed straight into the settings, bounded by their size; the hint shows while it
  // is empty.
  ImGui::InputTextWithHint("##identity_name", "console default", model->settings.player_name,
                           sizeof model->settings.player_name);
  qel_observe_item("##identity_name", true);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone))
    ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
  const char* note = model->online_identity_note;
  if (note && note[0]) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    qel_page_text_color(theme, 12);
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

// The system (BIOS) page in a bordered region that grows to its content.
void qel_section_system_draw(LauncherModel* model, const QelTheme* theme) {
  ImGui::BeginChild("system", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_system_page(model, theme);
  ImGui::EndChild();
}

// The page table.
const LauncherPageRow g_qel_page_rows[13] = {
    {"game", 0, 0, nullptr, qel_section_game_draw},
    {"controller", 0, 1, nullptr, qel_section_controller_draw},
    {"identity", 0, 1, qel_section_identity_visible, qel_section_identity_draw},
    {"save", 0, 2, qel_section_save_visible, qel_section_save_draw},
    {"tpak", 0, 1, qel_section_tpak_visible, qel_section_tpak_draw},
    {"video", 1, 0, nullptr, qel_section_video_draw},
    {"audio", 1, 1, nullptr, qel_section_audio_draw},
    {"input", 1, 1, qel_section_input_visible, qel_section_input_draw},
    {"system", 1, 1, qel_section_system_visible, qel_section_system_draw},
    {"solar", 1, 1, qel_section_solar_visible, qel_section_solar_draw},
    {"hotkeys", 1, 2, nullptr, qel_section_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, qel_section_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- Settings screen ----

void qel_settings_page(LauncherModel* model, const QelTheme* theme) {
  if (!model) return;
  float gap = qel_page_theme(theme).metrics[2];
  float avail = ImGui::GetContentRegionAvail().x;
  float column = (avail - gap) * 0.5f;
  // Two columns need each half to fit the longest display label plus 150 and three gaps; with 900
  // available and a gap of 20, each half is 440.
  bool two = column >= ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
  if (!two) column = avail;
  g_qel_settings_two_columns = two;

  const char* const* list = model->profile ? model->profile->settings_pages : nullptr;
  const LauncherPageRow* video = qel_find_page(list, "video", model);
  const LauncherPageRow* audio = qel_find_page(list, "audio", model);
  const LauncherPageRow* hotkeys = qel_find_page(list, "hotkeys", model);
  // Only the psx profile places hotkeys in the right column.
  bool psx = launcher_profile_is(model->profile, "psx");

  ImVec2 origin = ImGui::GetCursorScreenPos();
  float y_left = origin.y;
  float y_right = origin.y;
  if (video) {
    // The left column grows when its page is tall or the screen stacks.
    y_left = settings_column("set_l", column, qel_display_page_tall(model) || !two, video, model, theme);
    if (audio) {
      // Stacked, the audio column starts one gap below the left one.
      if (two)
        ImGui::SameLine(0.0f, gap);
      else
        ImGui::SetCursorScreenPos(ImVec2(origin.x, y_left + gap));
    }
  }
  // Taken after the move above, so later rows line up with the audio column in both layouts.
  float x_right = ImGui::GetCursorScreenPos().x;
  // Without an audio page, y_right stays at the origin.
  if (audio) y_right = settings_column("set_r", column, qel_audio_page_tall(model) || !two, audio, model, theme);

  bool drew_row = false;
  bool drew_hotkeys = false;
  for (const char* const* id = list; id && *id; ++id) {
    const char* name = *id;
    // Empty ids, video and audio are skipped; the last two are already drawn.
    if (!name[0] || !std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
    bool is_hotkeys = !std::strcmp(name, "hotkeys");
    if (is_hotkeys && !psx) continue;
    const LauncherPageRow* row = qel_find_page(list, name, model);
    // Only column-class-1 pages, and hotkeys here, go into this stack; every other class is left
    // undrawn by this function.
    if (!row || !(row->column_class == 1 || is_hotkeys)) continue;
    // Each page gets its own transparent, growing region one gap below the last, named "set_r_"
    // plus the id so the names stay distinct.
    if (audio) {
      ImGui::SetCursorScreenPos(ImVec2(x_right, y_right + gap));
      char child[48];
      std::snprintf(child, sizeof child, "set_r_%s", name);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::BeginChild(child, ImVec2(column, 0.0f), ImGuiChildFlags_AutoResizeY);
      draw_row(row, model, theme);
      ImGui::EndChild();
      ImGui::PopStyleColor();
      y_right = ImGui::GetItemRectMax().y;
    } else {
      // Without an audio column the page flows where the cursor is.
      draw_row(row, model, theme);
      y_right = ImGui::GetItemRectMax().y;
    }
    drew_row = true;
    if (is_hotkeys) drew_hotkeys = true;
  }
  if (drew_row && audio) {
    // Moves below the taller column so whatever follows the settings screen starts under both.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(y_left, y_right) + gap));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));  // the moved cursor belongs to an item, so the screen may grow to it
  }
  // Hotkeys skipped by the loop, as they are for any profile but psx, are drawn last at the
  // current cursor.
  if (hotkeys && !drew_hotkeys) draw_row(hotkeys, model, theme);
}
