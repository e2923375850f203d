// Small drawing functions the launcher's pages share: front ellipsis, section titles, the page
// lookup, glows, cover art with a drawn placeholder, fitted images, alpha-scaled colours, the
// label/value rows of the detail tables, the theme in force, the big button and the combo rows. They draw into the current ImGui window with the colours
// of g_qel_theme.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/shell/platform.h"
#include "launcher/shell/theme.h"

struct LauncherModel;
struct LauncherPageRow;

const char* qel_ellipsize_front(const char* text, float width, char* out, size_t out_size);
void qel_section_header(const char* title);
const LauncherPageRow* qel_find_page(const char* const* page_ids, const char* name, const LauncherModel* model);
void qel_glow_rect(ImDrawList* draw, ImVec2 min, ImVec2 max, float rounding, ImVec4 color, float strength,
                   int32_t layers);
void qel_draw_cover_art(const QelTexture* texture, float box_height, float box_width);
void qel_draw_image_fit(const QelTexture* texture, float box_width, float box_height);
ImU32 qel_color_alpha(const float color[4], float factor);
void qel_detail_row(const char* label, const char* value, const QelTheme* theme, bool show_verdict, int32_t verdict);

// The theme in force: the given one, else the loop's, else the default; one of its colours by role.
const QelTheme& qel_theme_in_force(const QelTheme* theme);
ImVec4 qel_theme_color(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f);
ImU32 qel_theme_u32(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f);

// Tells the item observer, when one is installed, about the last item under `label`.
void qel_observe_item(const char* label, bool enabled);

// The big accent button (PLAY and its kin), with an optional arrow before the label.
bool qel_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool with_arrow);

// Settings rows with a label and a combo box.
struct QelComboItem {
  int32_t value;
  const char* text;
};
void qel_row_label(const char* label, const QelTheme* theme, float column_x);
int32_t qel_labeled_combo(const char* label, const QelTheme* theme, const char* id, const QelComboItem* items,
                          int32_t count, int32_t current);
float qel_combo_width(const char* label, const QelTheme* theme, float widest_content, bool with_arrow);
void qel_max_text_width(const char* text, float* max_width);

// Rows that never run past the content region's right edge. Called after the row's first item,
// qel_row_next puts the cursor on the same line, `spacing` after the last item, when an item
// `width` wide still fits there, else at the start of a new line; it returns the width to use: the
// item's own, or the whole line's when even that is narrower. qel_row_next_right does the same and
// then moves the cursor so the item ends at the right edge.
float qel_row_next(float width, float spacing);
float qel_row_next_right(float width, float spacing);
// A button's width for its label (the text before "##" or "###") with the frame padding.
float qel_button_width(const char* label);

char* qel_lower_string(char* text);
char* qel_lower_copy(const char* text);  // malloc'd; the caller frees it
