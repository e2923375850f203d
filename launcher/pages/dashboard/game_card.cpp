// The dashboard's game card.
#include "launcher/pages/dashboard/game_card.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"
#include "launcher/model/save_media.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/native_picker.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/pages/setup/wizard.h"
#include "launcher/widgets/widgets.h"

namespace {

// Slots in the theme's colour table that this card draws with.
enum : int32_t { kBorder = 6, kMuted = 12, kSuccess = 13, kWarning = 14 };

// The default picker behind g_qel_game_page_pick: it forwards to qel_select_game_file with the
// last flag off.
void select_game_file(LauncherModel* model, const char* title, const char* const* patterns, int32_t pattern_count,
                      const char* description) {
  qel_select_game_file(model, title, patterns, pattern_count, description, false);
}

// Why the desktop file picker cannot serve, or null when it can: it failed to run, or it reports
// that no dialog is there to run.
const char* desktop_picker_trouble(void) {
  if (g_qel_native_picker_failed) return "The desktop file picker could not run.";
  if (!qel_native_picker_available()) return "No desktop file picker (zenity/kdialog) found.";
  return nullptr;
}

// Falls back to "ROM" when the model names no media.
const char* media_noun(const LauncherModel* m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

bool has_text(const char* text) { return text && text[0]; }

bool disc_console(const LauncherModel* m) { return m->profile && m->profile->disc_console; }

bool system_file_needed(const LauncherModel* m) {
  return has_text(m->system_file_noun) && launcher_needs_system_file(m);
}

// qel_page_text_color pushes one text colour, which is popped here after the line is drawn.
void colored_text(const QelTheme* theme, int32_t color, const char* text, bool wrapped) {
  qel_page_text_color(theme, color);
  if (wrapped)
    ImGui::TextWrapped("%s", text);
  else
    ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void spacer(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// The content patterns: the descriptor's when it lists any, else the console profile's.
struct Patterns {
  const char* const* list = nullptr;
  int32_t count = 0;
  const char* description = nullptr;
};
// The descriptor's patterns win only when its list is non-null and its count is positive. With
// neither set and no profile, the list is null and the count 0.
Patterns content_patterns(const LauncherModel* m) {
  Patterns p;
  if (m->content_patterns && m->content_pattern_count > 0) {
    p.list = m->content_patterns;
    p.count = m->content_pattern_count;
    p.description = m->content_description;
  } else if (m->profile) {
    p.list = m->profile->file_patterns;
    p.count = m->profile->file_pattern_count;
    p.description = m->profile->file_description;
  }
  return p;
}

// The disc number the browse button names: the selected disc's, when the game has several discs.
int32_t browse_disc_number(const LauncherModel* m) {
  if (launcher_disc_count(m) <= 1) return 0;
  int32_t number = launcher_disc_number(m, launcher_selected_disc_index(m));
  // A number below 1 is shown as 0, which leaves the number out of the browse label.
  return number >= 1 ? number : 0;
}

// Adds a fixed height for each block drawn below the cover on this model, plus the wrapped height
// of its texts, and takes that from the dashboard body height. The result is capped at 368 and can
// go below zero. For example, a cartridge with no extras uses 198. With a 600 body and padding 8,
// that gives min(368, 584 - 198) = 368. With a 280 body it gives 66, too small for a cover.
float cover_height(LauncherModel* m, float width) {
  float used = disc_console(m) ? 372.0f : 198.0f;
  if (launcher_disc_count(m) > 1) used += 62.0f;
  if (has_text(m->battery_save_path)) {
    used += 96.0f;
    // The save row's own lines under it: why its file is unusable, why an Import or Clear failed.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    LauncherBatterySaveCheck check;
    launcher_battery_save_check(m, &check);
    char note[640];
    launcher_battery_save_note(&check, note, sizeof note);
    // Heights are measured wrapped at the card width, as the lines are drawn.
    if (note[0]) used += ImGui::CalcTextSize(note, nullptr, false, width).y + spacing;
    if (check.chosen && m->battery_save_error[0])
      used += ImGui::CalcTextSize(m->battery_save_error, nullptr, false, width).y + spacing;
  }
  if (has_text(m->password_text_path) || has_text(m->password_record_path)) used += 96.0f;
  if (system_file_needed(m)) used += 110.0f;
  if (m->msu1_offer_pending) used += 198.0f;
  if (desktop_picker_trouble()) used += 84.0f;
  if (m->error[0])
    used += ImGui::CalcTextSize(m->error, nullptr, false, width).y + ImGui::GetStyle().ItemSpacing.y;
  if (!disc_console(m) && m->advice[0]) used += ImGui::CalcTextSize(m->advice, nullptr, false, width).y + 40.0f;
  // Uses the height the dashboard recorded. When that is 0, the result is negative and no cover is
  // drawn.
  float window = g_qel_dashboard_avail_height - 2.0f * ImGui::GetStyle().WindowPadding.y;
  return std::min(368.0f, window - used);
}

void verdict_line(LauncherModel* m, const QelTheme* theme, float width) {
  // Disc consoles show the full verdict panel instead of the badge line.
  if (disc_console(m)) {
    qel_verdict_panel(m, theme, width);
    return;
  }
  char status[64];
  launcher_rom_status_text(m, status, sizeof status);
  bool verified = launcher_rom_verified(m);
  float text_width = ImGui::CalcTextSize(status).x;
  // Centres badge plus gap plus text, taking the badge to be one font size wide. A line wider than
  // the card starts at the left edge.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(0.0f, (width - (ImGui::GetFontSize() + 6.0f + text_width)) * 0.5f));
  // A page hook, when set, draws the badge instead of the built-in one.
  if (g_qel_page_ops.verdict_badge)
    g_qel_page_ops.verdict_badge(verified ? 1 : 0, theme);
  else
    qel_verdict_badge(verified, theme);
  ImGui::SameLine(0.0f, 6.0f);
  colored_text(theme, verified ? kSuccess : kWarning, status, true);
  if (!m->advice[0]) return;
  spacer(4.0f);
  // Wraps the advice at the card width, measured from the current cursor position.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  colored_text(theme, kMuted, m->advice, false);
  ImGui::PopTextWrapPos();
  if (ImGui::SmallButton("Copy details")) ImGui::SetClipboardText(qel_game_details_text(m).c_str());
  qel_observe_item("Copy details", true);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone))
    ImGui::SetTooltip("Copy this file's checksums and the required ROM");
}

void meta_table(const LauncherModel* m, const QelTheme* theme) {
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
  // A set weight: one derived from the content of an empty first frame comes out as 0/0.
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  auto row = [&](const char* key, const char* value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    colored_text(theme, kMuted, key, false);
    ImGui::TableSetColumnIndex(1);
    // A long file name wraps inside its column rather than running under the card's edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(value);
    ImGui::PopTextWrapPos();
  };
  // The region row is shown only for cartridges that have a region subtitle.
  if (!disc_console(m) && has_text(m->region_subtitle)) row("Region", m->region_subtitle);
  row("File", m->file_name[0] ? m->file_name : "(none)");
  ImGui::EndTable();
}

// Names the browse button after the media, the disc number and an SBI offer. For example, "Disc",
// disc 2 and an SBI offer give "Browse For Disc 2 / SBI" with the title "Select Disc 2". A locked
// selection shows a note instead of any button.
void browse_buttons(LauncherModel* m, const QelTheme* theme, float width) {
  if (m->rom_locked) {
    colored_text(theme, kMuted, "This disc was chosen before the game started. To change it, quit and start again.",
                 true);
    return;
  }
  const char* noun = media_noun(m);
  int32_t disc = browse_disc_number(m);
  const char* sbi = m->sbi_offered ? " / SBI" : "";
  char label[48];
  if (disc > 0)
    std::snprintf(label, sizeof label, "Browse For %s %d%s", noun, disc, sbi);
  else
    std::snprintf(label, sizeof label, "Browse For %s%s", noun, sbi);
  char title[96];
  if (disc > 0)
    std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
  else
    std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
  Patterns patterns = content_patterns(m);
  // The button is disabled while no picker hook is set. The click is checked against that again
  // below.
  bool can_pick = g_qel_game_page_pick != nullptr;
  ImGui::BeginDisabled(!can_pick);
  bool browse = ImGui::Button(label, ImVec2(width, 34.0f));
  ImGui::EndDisabled();
  qel_observe_item(label, can_pick);
  if (browse && can_pick) g_qel_game_page_pick(m, title, patterns.list, patterns.count, patterns.description);

  // The built-in picker button appears only when the desktop picker cannot be used.
  const char* trouble = desktop_picker_trouble();
  if (!trouble) return;
  colored_text(theme, kMuted, trouble, true);
  qel_observe_item(trouble, true);
  char builtin[64];
  // Built from the possibly cut label, which also gives this button an ImGui ID apart from the
  // first one.
  std::snprintf(builtin, sizeof builtin, "%s (built-in)", label);
  if (ImGui::Button(builtin, ImVec2(width, 28.0f))) {
    char plain[96];
    std::snprintf(plain, sizeof plain, "Select %s", noun);
    FilePickerRequest request =
        qel_game_file_request(m, plain, patterns.list, patterns.count, patterns.description, false);
    // The completion holds the model pointer, so the model must still exist when a path is chosen.
    request.completion = [m](const char* path) { qel_game_file_chosen(m, path); };
    qel_picker_open_builtin(m, std::move(request));
  }
  qel_observe_item(builtin, true);
}

void system_file_notice(const LauncherModel* m, const QelTheme* theme) {
  spacer(10.0f);
  char line[160];
  std::snprintf(line, sizeof line, "%s %s", m->system_file_noun, "required");
  colored_text(theme, kWarning, line, true);
  if (m->bios_status[0]) colored_text(theme, kMuted, m->bios_status, true);
  colored_text(theme, kMuted, "Select it in Settings > System.", true);
}

// A bordered block in the warning colour on panel colour slot 3. Both pushed colours are popped
// after the child ends.
void msu1_offer(LauncherModel* m, const QelTheme* theme, float width) {
  spacer(10.0f);
  const QelTheme& t = qel_page_theme(theme);
  const float* warning = t.colors[kWarning];
  const float* panel = t.colors[3];
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(warning[0], warning[1], warning[2], warning[3]));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(panel[0], panel[1], panel[2], panel[3]));
  ImGui::BeginChild("msu1_patch_block", ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_NoScrollbar);
  colored_text(theme, kWarning, "MSU-1 patch available", false);
  colored_text(theme, kMuted,
               has_text(m->msu1_patch_prompt) ? m->msu1_patch_prompt
                                              : "An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                "(the original is never modified)?",
               true);
  spacer(8.0f);
  float full = ImGui::GetContentRegionAvail().x;
  if (ImGui::Button("Patch ROM", ImVec2(full, 32.0f))) launcher_write_msu1_patched_rom(m);
  qel_observe_item("Patch ROM", true);
  // The gap between the two buttons is the theme's first metric.
  spacer(t.metrics[0]);
  if (ImGui::Button("Skip (Play Unpatched)", ImVec2(full, 32.0f))) launcher_msu1_patch_skip(m);
  qel_observe_item("Skip (Play Unpatched)", true);
  ImGui::EndChild();
  ImGui::PopStyleColor(2);
}

// A separator in the border colour, then the save data section from the page hook when one is set.
void save_section(LauncherModel* m, const QelTheme* theme) {
  spacer(8.0f);
  const float* border = qel_page_theme(theme).colors[kBorder];
  ImGui::PushStyleColor(ImGuiCol_Separator, ImVec4(border[0], border[1], border[2], border[3]));
  ImGui::Separator();
  ImGui::PopStyleColor();
  spacer(6.0f);
  if (g_qel_page_ops.save_data_section) g_qel_page_ops.save_data_section(m, theme);
}

}  // namespace

// Replaceable hook for the browse button. By default it opens the desktop file picker through
// select_game_file.
void (*g_qel_game_page_pick)(LauncherModel* model, const char* title, const char* const* patterns,
                             int32_t pattern_count, const char* description) = select_game_file;

// Fills a 2048-byte buffer and returns a copy of it as a string.
std::string qel_game_details_text(const LauncherModel* model) {
  char details[2048];
  launcher_rom_details_text(model, details, sizeof details);
  return details;
}

void qel_section_game_draw(LauncherModel* model, const QelTheme* theme) {
  // The layout flag set by the dashboard this frame decides whether the card fills its column.
  qel_game_page(model, theme, g_qel_game_card_layout != 0);
}

void qel_game_page(LauncherModel* model, const QelTheme* theme, bool column_mode) {
  if (!model) return;
  if (column_mode) {
    // The left column is as tall as the dashboard body; the card fills it.
    float height = g_qel_dashboard_avail_height > 0.0f ? g_qel_dashboard_avail_height : ImGui::GetContentRegionAvail().y;
    ImGui::BeginChild("game", ImVec2(0.0f, std::max(1.0f, height)), ImGuiChildFlags_Borders);
  } else {
    ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  }
  float width = ImGui::GetContentRegionAvail().x;

  float cover = cover_height(model, width);
  // A cover under 96 units is left out, along with its spacing, so the blocks below keep their
  // room.
  if (cover >= 96.0f) {
    // Disc consoles get the scanned cover gallery, and cartridges get the single cover texture.
    if (disc_console(model))
      qel_artwork_gallery(model, cover, width);
    else
      qel_draw_cover_art(&g_qel_cover_texture, cover, width);
    spacer(10.0f);
  }
  verdict_line(model, theme, width);
  spacer(10.0f);
  meta_table(model, theme);
  spacer(12.0f);
  browse_buttons(model, theme, width);
  if (system_file_needed(model)) system_file_notice(model, theme);
  if (model->error[0]) colored_text(theme, kWarning, model->error, true);
  if (model->msu1_offer_pending) msu1_offer(model, theme, width);
  // The same conditions under which cover_height keeps 96 units for the save row.
  if (has_text(model->battery_save_path) || has_text(model->password_text_path) ||
      has_text(model->password_record_path))
    save_section(model, theme);
  ImGui::EndChild();
}
