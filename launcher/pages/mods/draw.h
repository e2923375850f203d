// Small pieces the mods pages share: texts in a theme role, the status line and the BIOS check
// that follows every change.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "launcher/model/bios.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/settings/settings_screen.h"
#include "mods/mods_provider.h"

namespace qel_mods_draw {

constexpr const char* kOperationFailed = "The mod operation failed.";

inline void Colored(const QelTheme* theme, int32_t role, const char* text) {
  qel_page_text_color(theme, role);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

inline void ColoredWrapped(const QelTheme* theme, int32_t role, const char* text) {
  qel_page_text_color(theme, role);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

inline void Status(LauncherModel* m, const char* text) {
  launcher_copy_text(m->mods_status, sizeof m->mods_status, text);
}

// The provider's package extension, or the default one.
inline const char* Extension(const ModsProvider* p) {
  return p && p->package_extension && *p->package_extension ? p->package_extension : ".harlpak";
}

// A mod change may change which BIOS the game needs.
inline void BiosRefresh(LauncherModel* m) {
  if (m->needs_bios && (m->verify_bios || m->verify_bios_with_context)) launcher_bios_refresh(m);
}

}  // namespace qel_mods_draw
