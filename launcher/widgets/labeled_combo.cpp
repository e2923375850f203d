/*
 * Lays out labelled combo rows. The combo is sized to its widest item, shrunk to the room left
 * beside the label, and never made narrower than 150. qel_labeled_combo measures the item texts
 * with qel_max_text_width and takes a width from qel_combo_width. It draws the label through
 * qel_setting_label and then the combo, and returns the picked value. qel_row_label places a label
 * and leaves the cursor at a fixed column, or one theme gap after the label.
 */
#include <imgui.h>

#include <algorithm>

#include "launcher/model/launcher_model.h"
#include "launcher/widgets/setting_row.h"
#include "launcher/widgets/widgets.h"

namespace {

// Index into the theme's colour table, read through qel_theme_color.
constexpr int32_t kMutedText = 12;  // the theme's colour role

// The theme's gap between a label and its control; qel_setting_label reads the same slot.
float gap_of(const QelTheme& theme) { return theme.metrics[2]; }

}  // namespace

// With column_x above zero the control starts that far from where the label started, so controls
// line up whatever the label widths; otherwise it follows the label after one gap.
void qel_row_label(const char* label, const QelTheme* theme, float column_x) {
  const QelTheme& t = qel_theme_in_force(theme);
  float start_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(qel_theme_color(t, kMutedText), "%s", qel_text(label));
  if (column_x > 0.0f) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(start_x + column_x);
  } else {
    ImGui::SameLine(0.0f, gap_of(t));
  }
}

float qel_combo_width(const char* label, const QelTheme* theme, float widest_content, bool with_arrow) {
  const QelTheme& t = qel_theme_in_force(theme);
  const ImGuiStyle& style = ImGui::GetStyle();
  // For example, FramePadding.x 4, widest 100 and frame height 20 give 128, which is raised to
  // 150.
  float w = std::max(150.0f, 2.0f * style.FramePadding.x + widest_content + (with_arrow ? ImGui::GetFrameHeight() : 0.0f));
  float label_width = ImGui::CalcTextSize(qel_text(label), nullptr, true).x;
  // When the wanted width does not fit beside the label, the combo takes the free room, but never
  // less than 150, so in a narrow region it runs past the edge.
  float free = ImGui::GetContentRegionAvail().x - label_width - gap_of(t);
  if (w <= free) return w;
  return free > 150.0f ? free : 150.0f;
}

int32_t qel_labeled_combo(const char* label, const QelTheme* theme, const char* id, const QelComboItem* items,
                          int32_t count, int32_t current) {
  const char* current_text = "";
  float widest = 0.0f;
  for (int32_t i = 0; items && i < count; ++i) {
    const char* text = qel_text(items[i].text);
    // The first item whose value is current names the closed combo; with no match the preview is
    // empty.
    if (items[i].value == current && !current_text[0]) current_text = text;
    if (text[0]) qel_max_text_width(text, &widest);
  }
  float width = qel_combo_width(label, theme, widest, true);
  qel_setting_label(label, theme, width);
  ImGui::SetNextItemWidth(width);
  // Starts at current, so a frame with no click returns the value unchanged.
  int32_t chosen = current;
  if (ImGui::BeginCombo(id ? id : "##combo", current_text)) {
    for (int32_t i = 0; items && i < count; ++i) {
      bool selected = items[i].value == current;
      // Items with the same text still get distinct ids.
      ImGui::PushID(i);
      if (ImGui::Selectable(qel_text(items[i].text), selected)) chosen = items[i].value;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return chosen;
}

void qel_max_text_width(const char* text, float* max_width) {
  // A null out-pointer is ignored.
  if (!max_width) return;
  *max_width = std::max(*max_width, ImGui::CalcTextSize(qel_text(text)).x);
}

