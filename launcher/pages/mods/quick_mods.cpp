/*
 * Draws three mods pieces from the shared LauncherModel. The Quick Mods list fetches every
 * provider feature, keeps the quick and usable ones, sorts them, and turns checkbox or name clicks
 * into qel_change_mod_feature calls. The ROM PATCH section edits the model's patch settings only
 * through the launcher_rom_patch_* calls, with Browse going through the asynchronous file picker.
 * The install icon is an invisible button with a download-into-tray glyph drawn over it in theme
 * colours.
 */
#include "launcher/pages/mods/quick_mods.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/widgets/widgets.h"

namespace {

ImU32 ThemeColor(const QelTheme* theme, int32_t role, float alpha_scale) {
  const float* c = qel_page_theme(theme).colors[role];
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * alpha_scale));
}

}  // namespace

void qel_quick_mods(LauncherModel* m) {
  qel_section_header("Quick Mods");
  const ModsProvider* p = m ? m->mods_provider : nullptr;
  // When the model, the provider or any of the three callbacks is missing, only the header is
  // drawn.
  if (!p || !p->provider_feature_count || !p->provider_feature_get || !p->provider_feature_enable) return;
  int32_t count = p->provider_feature_count(p->context);
  std::vector<QelModFeatureEntry> entries;
  // A negative count is clamped to 0 so that it never becomes a huge size_t reservation.
  entries.reserve((size_t)std::max(count, 0));
  for (int32_t i = 0; i < count; ++i) {
    // Each feature is read straight into the new entry's record, with its provider index kept
    // beside it. Entries that fail the read or are not quick and usable are popped again.
    entries.push_back(QelModFeatureEntry{i, {}});
    ModsProviderFeature& f = entries.back().record;
    if (!p->provider_feature_get(p->context, i, &f) || !f.quick || !qel_mod_feature_usable(p, &f)) entries.pop_back();
  }
  std::sort(entries.begin(), entries.end(), qel_mod_sort_less);
  bool allowed = launcher_mods_page_allowed(m);
  // Every row is greyed out while the mods page is not allowed. This must pair with the
  // EndDisabled after EndChild.
  ImGui::BeginDisabled(!allowed);
  ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
  for (const QelModFeatureEntry& entry : entries) {
    const ModsProviderFeature& f = entry.record;
    // Two ID levels keep rows apart when two packages have features with the same id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    // A feature needing attention shows its own status on hover; otherwise the model's mods status
    // is shown. An empty text shows no tooltip.
    const char* hover = f.needs_attention ? f.status : m->mods_status;
    bool enabled = f.enabled != 0;
    bool toggled = ImGui::Checkbox("##enabled", &enabled);
    qel_observe_item(("quick:" + std::string(f.package_id) + "/" + f.id).c_str(), allowed);
    if (hover[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(f.name);
    ImGui::PopTextWrapPos();
    // Clicking the name toggles the feature as well, computing the new state from the record
    // rather than the checkbox's local copy.
    if (allowed && ImGui::IsItemClicked()) {
      toggled = true;
      enabled = !f.enabled;
    }
    // The hover check is repeated because IsItemHovered only refers to the last item, which is now
    // the name.
    if (hover[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    if (toggled && allowed) qel_change_mod_feature(m, &f, enabled);
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::EndDisabled();
}

// A null path from a cancelled picker leaves the current patch unchanged.
void qel_rom_patch_chosen(LauncherModel* m, const char* path) {
  if (path) launcher_rom_patch_file_set(m, path);
}

void qel_rom_patch_section(LauncherModel* m, const QelTheme* theme) {
  if (!m || !m->rom_patches_offered) return;
  ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), ImGuiChildFlags_Borders);
  qel_section_header("ROM PATCH");
  bool enabled = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox("Enable ROM patch", &enabled)) launcher_rom_patch_toggle(m);
  qel_observe_item("Enable ROM patch", true);
  // The Browse button is right-aligned to leave room for Browse (95) plus an 8-pixel gap plus
  // Clear (70). With a content edge at 600, it starts at 427. The max keeps it from sliding left
  // over the checkbox in narrow windows.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - 70.0f - 8.0f - 95.0f));
  bool can_browse = g_qel_pick_open_file != nullptr;
  ImGui::BeginDisabled(!can_browse);
  bool browse = ImGui::Button("Browse...", ImVec2(95.0f, 28.0f));
  ImGui::EndDisabled();
  qel_observe_item("Browse...", can_browse);
  if (browse && can_browse) {
    static const char* const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
    // The picker completes later, and its lambda captures the model pointer, so the model must
    // still exist when the path arrives.
    g_qel_pick_open_file("Select ROM patch", kPatterns, 3, "ROM patches",
                         [m](const char* path) { qel_rom_patch_chosen(m, path); });
  }
  ImGui::SameLine(0.0f, 8.0f);
  bool chosen = m->settings.rom_patch_file[0] != '\0';
  ImGui::BeginDisabled(!chosen);
  bool clear = ImGui::Button("Clear", ImVec2(70.0f, 28.0f));
  ImGui::EndDisabled();
  qel_observe_item("Clear", chosen);
  if (clear && chosen) launcher_rom_patch_clear(m);
  char shown[600];
  // The front is elided so that the file name at the path's end stays visible in the available
  // width.
  qel_ellipsize_front(chosen ? m->settings.rom_patch_file : "No patch selected", ImGui::GetContentRegionAvail().x,
                      shown, sizeof shown);
  qel_page_text_color(theme, kQelModsMuted);
  ImGui::TextUnformatted(shown);
  ImGui::PopStyleColor();
  qel_observe_item("patch path", true);
  if (chosen && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_file);
  if (m->patch_status[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->patch_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

// A disabled icon takes the same s×s space through Dummy, so the layout does not shift, but it
// cannot be clicked.
bool qel_install_icon_button(const char* id, float s, bool enabled, const QelTheme* theme, const char* tooltip) {
  ImVec2 at = ImGui::GetCursorScreenPos();
  bool clicked = false;
  if (enabled)
    clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
  else
    ImGui::Dummy(ImVec2(s, s));
  bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  qel_observe_item(id, enabled);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 color;
  // On hover the glyph takes the heading colour over a 14%-alpha backdrop rounded at 0.2·s.
  // Enabled uses the text colour, and disabled uses the muted colour at 45% alpha.
  if (enabled && hovered) {
    color = ThemeColor(theme, kQelModsHeading, 1.0f);
    const float* c = qel_page_theme(theme).colors[kQelModsHeading];
    draw->AddRectFilled(at, ImVec2(at.x + s, at.y + s), ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], 0.14f)),
                        0.2f * s);
  } else if (enabled) {
    color = ThemeColor(theme, kQelModsText, 1.0f);
  } else {
    color = ThemeColor(theme, kQelModsMuted, 0.45f);
  }
  ImVec2 c(at.x + s * 0.5f, at.y + s * 0.5f);
  // Every measure scales with s: for s = 24, h is 7.2, w is 5.76 and the line is 2.16 px thick,
  // never under 1 px.
  float h = 0.3f * s, w = 0.24f * s, thickness = std::max(0.09f * s, 1.0f);
  // From top to bottom: the shaft, the arrowhead spanning 0.05h to 0.62h below centre, then the
  // tray base at 0.8h, 1.35w to each side, with walls rising to 0.42h.
  draw->AddLine(ImVec2(c.x, c.y - h), ImVec2(c.x, c.y + 0.35f * h), color, thickness);
  draw->AddTriangleFilled(ImVec2(c.x - w, c.y + 0.05f * h), ImVec2(c.x + w, c.y + 0.05f * h),
                          ImVec2(c.x, c.y + 0.62f * h), color);
  ImVec2 left(c.x - 1.35f * w, c.y + 0.8f * h), right(c.x + 1.35f * w, c.y + 0.8f * h);
  draw->AddLine(left, right, color, thickness);
  draw->AddLine(left, ImVec2(left.x, c.y + 0.42f * h), color, thickness);
  draw->AddLine(right, ImVec2(right.x, c.y + 0.42f * h), color, thickness);
  if (hovered && tooltip && *tooltip) ImGui::SetTooltip("%s", tooltip);
  return enabled && clicked;
}
