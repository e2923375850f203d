/*
 * Draws a large themed button on an invisible ImGui button. The layers are an accent glow that
 * widens on hover, a fill fading from accent at the top to dark accent at the bottom, and a
 * border. A highlight ring shows under keyboard or gamepad navigation. The label is centred with
 * an optional play arrow. The theme comes from qel_theme_in_force, and the result is true only for
 * a press while enabled.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "launcher/widgets/widgets.h"

namespace {

// Colour roles of the theme.
enum : int32_t {
  // Indices into QelTheme::colors.
  kAccent = 7,
  kAccentDark = 8,
  kButtonLabel = 9,
  kHighlight = 15,
};

}  // namespace

bool qel_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool with_arrow) {
  const QelTheme& t = qel_theme_in_force(nullptr);
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
  bool hovered = ImGui::IsItemHovered();
  // The ring follows ImGui's own nav cursor: shown for keyboard and gamepad use, not for the mouse.
  bool focused = ImGui::IsItemFocused() && ImGui::GetCurrentContext()->NavCursorVisible;
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float rounding = t.metrics[4];
  qel_glow_rect(draw, min, max, rounding, qel_theme_color(t, kAccent), hovered ? 1.6f : 1.0f, 6);
  draw->AddRectFilled(min, max, qel_theme_u32(t, kAccentDark), rounding);
  draw->PushClipRect(min, max, true);
  ImU32 accent = qel_theme_u32(t, kAccent);
  ImU32 dark = qel_theme_u32(t, kAccentDark);
  // The corner order is upper-left, upper-right, bottom-right, bottom-left, so the fill fades from
  // accent at the top to dark at the bottom.
  draw->AddRectFilledMultiColor(min, max, accent, accent, dark, dark);
  draw->PopClipRect();
  draw->AddRect(min, max, qel_theme_u32(t, kAccent, hovered ? 0.9f : 0.5f), rounding, 0, 1.0f);
  if (focused) {
    draw->AddRect(ImVec2(min.x - 2.0f, min.y - 2.0f), ImVec2(max.x + 2.0f, max.y + 2.0f), qel_theme_u32(t, kHighlight),
                  rounding + 2.0f, 0, t.metrics[10]);
  }
  const char* text = label ? label : "";
  // As in ImGui, text from "##" on is an ID suffix and is not drawn.
  const char* text_end = std::strstr(text, "##");
  if (!text_end) text_end = text + std::strlen(text);
  ImVec2 text_size = ImGui::CalcTextSize(text, text_end);
  constexpr float kArrowWidth = 11.0f;
  constexpr float kArrowGap = 10.0f;
  float total = text_size.x + (with_arrow ? kArrowWidth + kArrowGap : 0.0f);
  // Arrow and text are centred as one block. For example, width 200 and text 100 with an arrow
  // give total 121, so drawing starts at min.x + 39.5.
  float x = min.x + (size.x - total) * 0.5f;
  float center_y = (min.y + max.y) * 0.5f;
  ImU32 label_color = qel_theme_u32(t, kButtonLabel);
  if (with_arrow) {
    float half = 0.55f * kArrowWidth;
    draw->AddTriangleFilled(ImVec2(x, center_y - half), ImVec2(x, center_y + half),
                            ImVec2(x + kArrowWidth, center_y), label_color);
    x += kArrowWidth + kArrowGap;
  }
  draw->AddText(ImVec2(x, center_y - text_size.y * 0.5f), label_color, text, text_end);
  ImGui::EndDisabled();
  return pressed && enabled;
}
