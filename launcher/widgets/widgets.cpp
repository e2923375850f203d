#include "launcher/widgets/widgets.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/text_fit.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/page_table.h"

namespace {

// With no global theme, every colour role falls back to ImGui's text colour.
ImVec4 theme_color(int32_t index) {
  if (!g_qel_theme) return ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const float* c = g_qel_theme->colors[index];
  return ImVec4(c[0], c[1], c[2], c[3]);
}

ImU32 theme_u32(int32_t index) { return ImGui::GetColorU32(theme_color(index)); }

// A texture counts as drawable only with a nonzero name and positive sizes; otherwise callers draw
// a placeholder.
bool texture_valid(const QelTexture* texture) {
  return texture && texture->name != 0 && texture->width > 0 && texture->height > 0;
}

// The texture's name becomes ImGui's texture id through an integer cast.
ImTextureID texture_id(const QelTexture* texture) { return (ImTextureID)(uintptr_t)texture->name; }

// Copies text into out, cut at a UTF-8 character boundary when out is too small.
void copy_utf8(const std::string& text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  // For example, 10 bytes into a 6-byte buffer keep n = 5. If text[5] is a continuation byte, n
  // backs off to that character's lead byte, so no half character is copied.
  size_t n = std::min(text.size(), out_size - 1);
  if (n < text.size()) {
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

size_t utf8_length(const char* s) {
  unsigned char c = (unsigned char)*s;
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // Any other byte counts as 1, so callers always advance.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  for (size_t i = 1; i < n; ++i) {
    // A sequence cut short, including one cut by the terminating zero, ends at the first
    // non-continuation byte, so the walk never passes the string's end.
    if (((unsigned char)s[i] & 0xC0) != 0x80) return i;
  }
  return n;
}

}  // namespace

const char* qel_ellipsize_front(const char* text, float width, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  // The fitting is done by the string_view overload with ImGui measurement; the result is then cut
  // to the caller's buffer, and out is returned.
  std::string fitted = qel_ellipsize_front(std::string_view(qel_text(text)), width, [](std::string_view part) {
    return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x;
  });
  copy_utf8(fitted, out, out_size);
  return out;
}

void qel_section_header(const char* title) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  float font = ImGui::GetFontSize();
  ImU32 color = theme_u32(10);
  // A 3-wide accent bar spanning 0.12 to 0.9 of the font height, at the left of the title.
  draw->AddRectFilled(ImVec2(at.x, at.y + 0.12f * font), ImVec2(at.x + 3.0f, at.y + 0.9f * font), color, 1.5f);
  // Letter-spaced: each character on its own, 2.2 apart.
  float spaced = 10.0f;
  for (const char* p = qel_text(title); *p;) {
    size_t n = utf8_length(p);
    spaced += ImGui::CalcTextSize(p, p + n).x + 2.2f;
    p += n;
  }
  float room = ImGui::GetContentRegionAvail().x;
  // Measured with the trailing 2.2 included, so the spaced form is kept only when it fits
  // entirely.
  if (spaced > room) {
    // Too narrow a region for the spaced title: plain text, wrapped at the region's edge.
    ImGui::SetCursorScreenPos(ImVec2(at.x + 10.0f, at.y));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_color(10));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(qel_text(title));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Spacing();
    return;
  }
  float x = at.x + 10.0f;
  for (const char* p = qel_text(title); *p;) {
    size_t n = utf8_length(p);
    draw->AddText(ImVec2(x, at.y), color, p, p + n);
    x += ImGui::CalcTextSize(p, p + n).x + 2.2f;
    p += n;
  }
  // Reserves the drawn width (indent, letters and spacing) so later items are laid out after the
  // header.
  ImGui::Dummy(ImVec2(x - at.x, font));
  ImGui::Spacing();
}

// Finds a page only if name appears in the null-terminated page_ids list and in g_qel_page_table,
// which ends at a row with a null id. The first matching row wins. It returns null when that row's
// visibility check says no.
const LauncherPageRow* qel_find_page(const char* const* page_ids, const char* name, const LauncherModel* model) {
  if (!page_ids || !name) return nullptr;
  bool listed = false;
  for (const char* const* id = page_ids; *id; ++id) {
    if (std::strcmp(*id, name) == 0) {
      listed = true;
      break;
    }
  }
  if (!listed || !g_qel_page_table) return nullptr;
  for (const LauncherPageRow* row = g_qel_page_table; row->id; ++row) {
    if (std::strcmp(row->id, name) != 0) continue;
    if (row->visible && !row->visible(model)) return nullptr;
    return row;
  }
  return nullptr;
}

void qel_glow_rect(ImDrawList* draw, ImVec2 min, ImVec2 max, float rounding, ImVec4 color, float strength,
                   int32_t layers) {
  if (!draw || layers < 1) return;
  // Outer layers are drawn first and faintest. For example, with layers 3, strength 1 and alpha 1,
  // the grows are 6, 4 and 2 with alphas 0.033, 0.067 and 0.1. They stack, so the glow brightens
  // toward the rectangle.
  for (int32_t n = layers; n >= 1; --n) {
    float grow = 2.0f * (float)n;
    ImVec4 layer = color;
    layer.w = color.w * strength * 0.1f * (float)(layers - n + 1) / (float)layers;
    draw->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                        ImGui::GetColorU32(layer), rounding + grow);
  }
}

void qel_draw_cover_art(const QelTexture* texture, float box_height, float box_width) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (texture_valid(texture)) {
    // Fits height first, then width. For example, a 200x100 texture in a box 150 high and 200 wide
    // scales to 1.5, which gives 300 wide; that is too wide, so the scale drops to 1 for 200x100,
    // centred across the box.
    float scale = box_height / (float)texture->height;
    if ((float)texture->width * scale > box_width) scale = box_width / (float)texture->width;
    ImVec2 size((float)texture->width * scale, (float)texture->height * scale);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - size.x) * 0.5f);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 end(at.x + size.x, at.y + size.y);
    draw->AddImageRounded(ImTextureRef(texture_id(texture)), at, end, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                          4.0f);
    draw->AddRect(at, end, theme_u32(6), 4.0f, 0, 1.0f);
    ImGui::Dummy(size);
    return;
  }
  // No cover: a drawn cartridge case with its label plate.
  float e = std::min(box_width, 0.72f * box_height);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_width - e) * 0.5f);
  ImVec2 at = ImGui::GetCursorScreenPos();
  ImVec2 end(at.x + e, at.y + box_height);
  draw->AddRectFilled(at, end, theme_u32(3), 6.0f);
  draw->AddRect(at, end, theme_u32(6), 6.0f, 0, 1.0f);
  // The plate is 0.52 of the case width and 1.04 times as tall as it is wide, centred. It has
  // three tabs over its top edge and an inset label.
  float p = 0.52f * e;
  float t = 1.04f * p;
  ImVec2 plate(at.x + (e - p) * 0.5f, at.y + (box_height - t) * 0.5f);
  draw->AddRectFilled(plate, ImVec2(plate.x + p, plate.y + t), theme_u32(8), 0.1f * p);
  for (int32_t i = 0; i < 3; ++i) {
    float x = plate.x + (0.2f + 0.24f * (float)i) * p;
    draw->AddRectFilled(ImVec2(x, plate.y - 0.05f * t), ImVec2(x + 0.12f * p, plate.y + 0.1f * t), theme_u32(7),
                        0.03f * p);
  }
  draw->AddRectFilled(ImVec2(plate.x + 0.16f * p, plate.y + 0.3f * t),
                      ImVec2(plate.x + p - 0.16f * p, plate.y + t - 0.16f * t), theme_u32(2), 0.04f * p);
  ImGui::Dummy(ImVec2(e, box_height));
}

void qel_draw_image_fit(const QelTexture* texture, float box_width, float box_height) {
  if (!texture_valid(texture)) {
    ImGui::Dummy(ImVec2(box_width, box_height));
    return;
  }
  // The smaller ratio keeps the aspect ratio; the image is left-aligned, not centred in the box.
  float scale = std::min(box_width / (float)texture->width, box_height / (float)texture->height);
  ImGui::Image(ImTextureRef(texture_id(texture)), ImVec2((float)texture->width * scale, (float)texture->height * scale));
}

const QelTheme& qel_theme_in_force(const QelTheme* theme) {
  // Built only when neither a theme nor g_qel_theme is available, and then only once.
  static QelTheme fallback;
  static bool fallback_ready = false;
  if (theme) return *theme;
  if (g_qel_theme) return *g_qel_theme;
  if (!fallback_ready) {
    qel_theme_default(&fallback);
    fallback_ready = true;
  }
  return fallback;
}

ImVec4 qel_theme_color(const QelTheme& theme, int32_t index, float alpha_factor) {
  const float* c = theme.colors[index];
  return ImVec4(c[0], c[1], c[2], c[3] * alpha_factor);
}

ImU32 qel_theme_u32(const QelTheme& theme, int32_t index, float alpha_factor) {
  return ImGui::GetColorU32(qel_theme_color(theme, index, alpha_factor));
}

void qel_observe_item(const char* label, bool enabled) {
  if (g_qel_item_observer) g_qel_item_observer(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

ImU32 qel_color_alpha(const float color[4], float factor) {
  return ImGui::GetColorU32(ImVec4(color[0], color[1], color[2], color[3] * factor));
}

// Fills one row of a table with at least three columns; column 2 stays empty without a verdict or
// a badge drawer.
void qel_detail_row(const char* label, const char* value, const QelTheme* theme, bool show_verdict, int32_t verdict) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  if (theme) {
    const float* c = theme->colors[12];
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c[0], c[1], c[2], c[3]));
  }
  ImGui::TextUnformatted(qel_text(label));
  if (theme) ImGui::PopStyleColor();
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(qel_text(value));
  ImGui::TableSetColumnIndex(2);
  if (show_verdict && g_qel_page_ops.verdict_badge) g_qel_page_ops.verdict_badge(verdict, theme);
}

// Lowercases in place, byte by byte; null passes through.
char* qel_lower_string(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = (char)std::tolower((unsigned char)*p);
  return text;
}

// The copy comes from malloc and belongs to the caller, who releases it with free. It is null for
// a null input or a failed allocation.
char* qel_lower_copy(const char* text) {
  if (!text) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = (char*)std::malloc(size);
  if (!copy) return nullptr;
  std::memcpy(copy, text, size);
  return qel_lower_string(copy);
}
