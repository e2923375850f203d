// Drawing pieces the netplay pages share: colour roles, emoji-encoded names, observed texts and
// menu items, and the service test every page begins with.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/setup/draw.h"

namespace qel_netplay_draw {

using qel_setup_draw::Button;
using qel_setup_draw::Color;
using qel_setup_draw::ColoredText;
using qel_setup_draw::Observe;
using qel_setup_draw::Spacer;

// Colour roles of the theme.
enum : int32_t {
  kPanel = 4,
  kRaised = 5,
  kBorder = 6,
  kAccent = 7,
  kHeading = 10,
  kText = 11,
  kMuted = 12,
  kGreen = 13,
  kAmber = 14,
  kFocus = 15,
};

// The service when netplay is offered and one exists; null otherwise.
inline const NetplayService* Service(const LauncherModel* m) {
  return m && m->netplay_available && m->netplay ? m->netplay : nullptr;
}

// The text with emoji sequences turned into the atlas's glyphs (unchanged without the emoji layer).
inline const char* Emoji(const char* text, char* out, size_t out_size) {
  const char* encoded = g_qel_emoji_ops.encode ? g_qel_emoji_ops.encode(qel_text(text), out, out_size) : nullptr;
  if (!encoded) {
    launcher_copy_text(out, out_size, text);
    encoded = out;
  }
  return encoded;
}

// A text in a theme colour, told to the item observer under its own words.
inline void ObservedText(const QelTheme* theme, int32_t role, const char* text) {
  ColoredText(theme, role, text);
  Observe(text, true);
}

inline void WrappedAt(const QelTheme* theme, int32_t role, const char* text, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, role));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  Observe(text, true);
}

inline void HoverText(const char* text) {
  if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

inline bool ObservedMenuItem(const char* label, bool checked, bool enabled) {
  bool chosen = ImGui::MenuItem(label, nullptr, checked, enabled);
  Observe(label, enabled);
  return chosen;
}

// A record's text field as the service filled it, cut to its array whatever the service wrote.
template <size_t N>
inline void Terminate(char (&text)[N]) {
  text[N - 1] = 0;
}

inline void SetStatus(LauncherModel* m, const char* text) {
  launcher_copy_text(m->netplay_status, sizeof m->netplay_status, text);
}

// Opens the modal while its flag is set; true while it shows (the caller ends it with EndPopup).
inline bool BeginModal(const char* title, uint8_t flag, float width) {
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(title, nullptr, flags)) return false;
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

}  // namespace qel_netplay_draw
