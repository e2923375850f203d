// What the main window's own files share: the theme's colour roles, the sizes of the top bar and
// the footer, small helpers that report the items they draw to the item observer, and the pieces
// one file draws for another. Only the files of the main window include it.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"
#include "launcher/widgets/widgets.h"

struct LauncherModel;
struct LauncherPageRow;

namespace qel_window {

constexpr float kFooterHeight = 92.0f;
constexpr float kFooterRowHeight = 46.0f;

// Colour roles of the theme.
enum : int32_t {
  kBackdrop = 0,
  kBackdropMiddle = 1,
  kPanelLine = 6,
  kAccent = 7,
  kAccentDark = 8,
  kButtonLabel = 9,
  kAccentLine = 10,
  kPrimaryText = 11,
  kMutedText = 12,
  kWarning = 14,
  kHighlight = 15,
  kScanline = 16,
};

inline const QelTheme& current_theme(const QelTheme* theme) { return qel_theme_in_force(theme); }
inline ImVec4 color_of(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f) {
  return qel_theme_color(theme, index, alpha_factor);
}
inline ImU32 u32_of(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f) {
  return qel_theme_u32(theme, index, alpha_factor);
}
float gap_of(const QelTheme& theme);

// Text through the colour-emoji encoder when one is installed, else unchanged.
const char* emoji_encode(const char* text, char* out, size_t out_size);

// Draws a page-table row; false when there is no row.
bool page_table_draw(const LauncherPageRow* row, LauncherModel* model, const QelTheme* theme);
void call_page(QelPageFn page, LauncherModel* model, const QelTheme* theme);

// Reports the last item to the observer, when one is installed.
inline void observe(const char* label, bool enabled = true) { qel_observe_item(label, enabled); }
// A button that reports itself to the observer.
bool observed_button(const char* label, ImVec2 size, bool enabled = true);
bool hovered_when_disabled();

// The title's credits text, or null when it has none.
const char* credits_text(const LauncherModel* model);
void credits_page(const LauncherModel* model, const QelTheme& theme);

// The modal questions of the main window, in the order they stack.
void modals(LauncherModel* model, const QelTheme* theme);

// The footer of the lobby list: host, network settings, refresh and automatch or join direct.
void netplay_footer(LauncherModel* model, const QelTheme& theme, float left, float y, float width);

}  // namespace qel_window
