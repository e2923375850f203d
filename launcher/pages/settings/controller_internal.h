// Small drawing helpers the controller page files share.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/theme.h"

namespace qel_ctrl {

enum : int32_t {
  kAccent = 7,
  kOnAccent = 9,
  kHeading = 10,
  kPrimary = 11,
  kMuted = 12,
  kSuccess = 13,
  kWarning = 14,
  kPanel = 4,
  kPanelHover = 5,
  kBorder = 6,
};

ImVec4 color(const QelTheme* theme, int32_t index);
float small_gap(const QelTheme* theme);
float column_gap(const QelTheme* theme);
void colored_text(const QelTheme* theme, int32_t index, const char* text);
// A button in the accent colours (selected tab, current style, a slot being captured).
void push_accent_button(const QelTheme* theme);
void pop_button_colors();
// Tells the item observer about the last item under `label`.
void observe(const char* label);

int32_t clamp_player(int32_t p);
bool on_pad(const LauncherModel* m, int32_t p);
bool on_pad_with_guid(const LauncherModel* m, int32_t p);
bool any_capture(const LauncherModel* m);
const char* action_name(const LauncherModel* m, int32_t action);

}  // namespace qel_ctrl
