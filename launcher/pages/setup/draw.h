// Drawing pieces the setup wizard, the BIOS questions, the system page and the disc verdict panel
// share: theme colours by role, wrapped texts, buttons that explain why they are disabled, links
// and the "OK"/"Needed" status rows.
#pragma once

#include <SDL3/SDL_misc.h>
#include <imgui.h>

#include <cstdint>

#include "launcher/shell/theme.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/widgets/widgets.h"

namespace qel_setup_draw {

// Colour roles of the theme.
enum : int32_t { kAccent = 7, kPrimary = 11, kMuted = 12, kSuccess = 13, kWarning = 14 };

inline const QelTheme& ThemeOf(const QelTheme* theme) {
  static QelTheme fallback = [] {
    QelTheme t;
    qel_theme_default(&t);
    return t;
  }();
  return theme ? *theme : g_qel_theme ? *g_qel_theme : fallback;
}

inline ImVec4 Color(const QelTheme* theme, int32_t role) {
  const float* c = ThemeOf(theme).colors[role];
  return ImVec4(c[0], c[1], c[2], c[3]);
}

inline void ColoredText(const QelTheme* theme, int32_t role, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, role));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

inline void WrappedText(const QelTheme* theme, int32_t role, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, role));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

inline void Spacer(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

inline void Observe(const char* label, bool enabled) {
  if (g_qel_item_observer) g_qel_item_observer(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

// A button that may be disabled, with the hover text of its state; true when pressed.
inline bool Button(const char* label, ImVec2 size, bool enabled = true, const char* disabled_hint = nullptr,
            const char* hint = nullptr) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  Observe(label, enabled);
  const char* text = enabled ? hint : disabled_hint;
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
  return pressed && enabled;
}

inline bool PaddedButton(const char* label, ImVec2 size, bool enabled = true, const char* disabled_hint = nullptr) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  bool pressed = Button(label, size, enabled, disabled_hint);
  ImGui::PopStyleVar();
  return pressed;
}

// A text that opens a web page when clicked and shows its address when hovered.
inline void Link(const QelTheme* theme, const char* label, const char* url) {
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kAccent));
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  Observe(label, url && *url);
  if (!ImGui::IsItemHovered()) return;
  if (url && *url) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", url);
    if (ImGui::IsItemClicked()) SDL_OpenURL(url);
  } else {
    ImGui::SetTooltip("No release address is set for this build.");
  }
}

// "OK" or "Needed", the path shortened from the front, and the row's button after it.
inline void StatusRow(const QelTheme* theme, bool ok, const char* path, const char* empty_text, float width) {
  ColoredText(theme, ok ? kSuccess : kWarning, ok ? "OK" : "Needed");
  ImGui::SameLine();
  char shown[1024];
  bool set = path && *path;
  qel_ellipsize_front(set ? path : empty_text, width, shown, sizeof shown);
  ColoredText(theme, set ? kPrimary : kMuted, shown);
  ImGui::SameLine();
}

}  // namespace qel_setup_draw
