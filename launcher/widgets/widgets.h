// Small drawing functions the launcher's pages share: front ellipsis, section titles, the page
// lookup, glows, cover art with a drawn placeholder, fitted images, alpha-scaled colours and the
// label/value rows of the detail tables. They draw into the current ImGui window with the colours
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
