/*
 * Draws the left half of a settings row. The label is drawn in the theme's muted colour, or
 * ImGui's disabled text when no theme is given. Its hover help comes from a fixed table keyed by
 * the exact label text. The cursor is then moved so that a control of the given width ends at the
 * region's right edge.
 */
#include "launcher/widgets/setting_row.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

struct SettingHelp {
  const char* label;
  const char* help;
};

// Matched by exact, case-sensitive comparison against the label as passed in, with no translation,
// and searched in order.
constexpr SettingHelp kSettingHelp[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

}  // namespace

const char* qel_setting_help(const char* label) {
  // A null label has no help.
  if (!label) return nullptr;
  for (const SettingHelp& row : kSettingHelp) {
    if (std::strcmp(row.label, label) == 0) return row.help;
  }
  return nullptr;
}

void qel_setting_label(const char* label, const QelTheme* theme, float control_width) {
  const char* text = label ? label : "";
  // Without a theme, ImGui's item spacing serves as the minimum gap.
  float gap = theme ? theme->metrics[2] : ImGui::GetStyle().ItemSpacing.x;
  float start_x = ImGui::GetCursorPosX();
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  if (theme) {
    const float* c = theme->colors[12];
    ImGui::TextColored(ImVec4(c[0], c[1], c[2], c[3]), "%s", text);
  } else {
    ImGui::TextDisabled("%s", text);
  }
  const char* help = qel_setting_help(text);
  if (help && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNone)) ImGui::SetTooltip("%s", help);
  // Measured after drawing, so the width is that of the text as rendered.
  float label_width = ImGui::GetItemRectSize().x;
  ImGui::SameLine(0.0f, 0.0f);
  // For example, with avail 400, label 80 and control 200, the padding is max(gap, 120) = 120, so
  // the control starts at 200 and ends at 400. When room is short, the gap still separates label
  // and control, and the control runs past the right edge.
  ImGui::SetCursorPosX(start_x + label_width + std::max(gap, avail - label_width - control_width));
}
