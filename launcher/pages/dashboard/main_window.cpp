/*
 * Draws the launcher's one full-viewport window each frame: a gradient backdrop behind it, then
 * lobby synchronisation, a top bar whose right-hand row depends on the screen, a gradient
 * separator, a body child that dispatches on model->screen to the dashboard or to page callbacks
 * in g_qel_page_ops, the footer and the modals. Navigation buttons only change model->screen
 * through launcher_set_screen, and the body of the next frame draws the new page. Lobby
 * synchronisation runs before the top bar, so a screen it switches to is the one drawn that same
 * frame. The file also builds the lobby room's mods line and merges font files into the atlas.
 */
#include "launcher/pages/dashboard/main_window.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/page_table.h"
#include "launcher/widgets/widgets.h"
#include "mods/mods_provider.h"

namespace qel_window {

// The theme's third metric is used as the gap between items.
float gap_of(const QelTheme& theme) { return theme.metrics[2]; }

// Text through the colour-emoji encoder when one is installed, else unchanged.
const char* emoji_encode(const char* text, char* out, size_t out_size) {
  // Both branches hand back a pointer to read from; without an encoder the text is copied,
  // truncated to out_size, into out.
  if (g_qel_emoji_ops.encode) return g_qel_emoji_ops.encode(text, out, out_size);
  launcher_copy_text(out, out_size, text);
  return out;
}

// True whenever the row exists, even with no draw function, so a caller can tell a missing page
// from an empty one.
bool page_table_draw(const LauncherPageRow* row, LauncherModel* model, const QelTheme* theme) {
  if (!row) return false;
  if (row->draw) row->draw(model, theme);
  return true;
}

// A null page function draws nothing, leaving that screen's body empty.
void call_page(QelPageFn page, LauncherModel* model, const QelTheme* theme) {
  if (page) page(model, theme);
}

// This build's descriptor carries no credits text, so the Credits button stays hidden and the
// Credits screen shows its stand-in line.
const char* credits_text(const LauncherModel*) { return nullptr; }

// A button that reports itself to the observer.
bool observed_button(const char* label, ImVec2 size, bool enabled) {
  // A disabled button is still drawn and still reported, so the observer sees every button with
  // its state; the final "pressed && enabled" drops any click on it.
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  observe(label, enabled);
  return pressed && enabled;
}

// Disabled items report hover only with AllowWhenDisabled, which is what lets a tooltip explain
// why a button is off.
bool hovered_when_disabled() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

}  // namespace qel_window

using namespace qel_window;

namespace {

// Every nav button shares this size and gap; only the player-name button in back_nav is wider, at
// 170.
constexpr float kNavButtonWidth = 110.0f;
constexpr float kNavButtonHeight = 34.0f;
constexpr float kNavButtonGap = 6.0f;

// ---- Lobby synchronisation ----

void lobby_synchronise(LauncherModel* model) {
  // Without netplay the screen is never forced. Lobby state comes from the service's in_lobby
  // callback when it has one, else from the model's LAN lobby flag, and with no service at all
  // there is no lobby.
  if (!model->netplay_available) return;
  const NetplayService* service = model->netplay;
  bool in_lobby;
  if (service && service->in_lobby) {
    in_lobby = service->in_lobby(service->handle) != 0;
  } else if (service) {
    in_lobby = model->in_lan_lobby != 0;
  } else {
    in_lobby = false;
  }
  // Entering a lobby jumps to the room; leaving it clears the LAN flag and closes the lobby
  // settings and mods panels before returning to the list, so they are closed on the next visit.
  if (in_lobby && model->screen != kScreenLobbyRoom) {
    launcher_set_screen(model, kScreenLobbyRoom);
  } else if (!in_lobby && model->screen == kScreenLobbyRoom) {
    model->in_lan_lobby = 0;
    model->lobby_settings_open = 0;
    model->lobby_mods_open = 0;
    launcher_set_screen(model, kScreenLobbyList);
  }
}

}  // namespace

// ---- Top bar ----

const char* qel_lobby_mods_line(const LauncherModel* model, char* out, size_t out_size) {
  // On null output, zero size or null model nothing is written and out comes back as it was.
  if (!out || out_size == 0 || !model) return out;
  const ModsProvider* provider = model->mods_provider;
  if (!provider) {
    launcher_copy_text(out, out_size, "LOBBY");
    return out;
  }
  int32_t count = 0;
  char first[128] = {};
  // Counts features that are enabled and pass mod_feature_usable, keeping only the first name;
  // without that callback none count. Three usable features with the first named "X" give "Mods: X
  // +2 more".
  int32_t features = provider->provider_feature_count ? provider->provider_feature_count(provider->context) : 0;
  for (int32_t i = 0; i < features && provider->provider_feature_get; ++i) {
    ModsProviderFeature feature;
    if (!provider->provider_feature_get(provider->context, i, &feature) || !feature.enabled) continue;
    if (!g_qel_page_ops.mod_feature_usable || !g_qel_page_ops.mod_feature_usable(model, &feature)) continue;
    if (count == 0) launcher_copy_text(first, sizeof(first), feature.name);
    ++count;
  }
  // first holds at most 127 characters, so line fits the text; snprintf truncates any overflow and
  // the final copy truncates again to out_size.
  char line[192];
  if (count == 0) {
    std::snprintf(line, sizeof(line), "Mods: vanilla match");
  } else if (count == 1) {
    std::snprintf(line, sizeof(line), "Mods: %s", first);
  } else {
    std::snprintf(line, sizeof(line), "Mods: %s +%d more", first, count - 1);
  }
  launcher_copy_text(out, out_size, line);
  return out;
}

namespace {

// Nothing is drawn without a loaded brand texture. The box is 44x33, or for a profile with its own
// brand image 32 high and as wide as the aspect ratio gives, capped at 130: a 200x100 image gets
// 64x32 and is drawn 32 high.
void brand_mark(const LauncherModel* model, float y0) {
  const QelTexture& brand = g_qel_brand_texture;
  if (brand.name == 0 || brand.width <= 0) return;
  float box_w = 44.0f;
  float box_h = 33.0f;
  bool own_brand = model->profile && model->profile->brand_image && model->profile->brand_image[0];
  if (own_brand && brand.height > 0) {
    box_h = 32.0f;
    box_w = std::min(130.0f, 32.0f * (float)brand.width / (float)brand.height);
  }
  float drawn_h = box_h;
  if (brand.height > 0)
    drawn_h = (float)brand.height * std::min(box_h / (float)brand.height, box_w / (float)brand.width);
  float font = ImGui::GetFontSize();
  // Centres the drawn image against the title group's height: a 1.55x title line, item spacing and
  // one normal line.
  ImGui::SetCursorPosY(y0 + (1.55f * font + ImGui::GetStyle().ItemSpacing.y + font - drawn_h) * 0.5f);
  qel_draw_image_fit(&brand, box_w, box_h);
  // The cursor goes back to the top so the title group starts level with the bar rather than below
  // the mark.
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::SetCursorPosY(y0);
}

// The title line is 1.55 times the base font size. Below it a banner is fitted into 240x20 keeping
// its aspect, so a 480x20 banner scales by 0.5 to 240x10; a banner of zero height just reserves
// the box, and with no banner the platform name is shown muted.
void title_group(const LauncherModel* model, const QelTheme& theme) {
  ImGui::BeginGroup();
  ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * 1.55f);
  ImGui::TextUnformatted(qel_text(model->title));
  ImGui::PopFont();
  const QelTexture& banner = g_qel_banner_texture;
  if (banner.name != 0 && banner.width > 0) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    if (banner.height > 0) {
      float scale = std::min(240.0f / (float)banner.width, 20.0f / (float)banner.height);
      qel_draw_image_fit(&banner, (float)banner.width * scale, (float)banner.height * scale);
    } else {
      ImGui::Dummy(ImVec2(240.0f, 20.0f));
    }
  } else if (model->platform_name && model->platform_name[0]) {
    ImGui::TextColored(color_of(theme, kMutedText), "%s", model->platform_name);
  }
  ImGui::EndGroup();
}

struct NavButton {
  const char* label;
  float width;
};

// Lays out buttons right-aligned on one row; returns the x of the first.
float nav_row_start(const NavButton* buttons, int32_t count, float right_edge) {
  // Adds each width plus a gap before every button but the first: four buttons of 110 take
  // 4*110+3*6 = 458, so the row starts 458 left of the right edge.
  float total = 0.0f;
  for (int32_t i = 0; i < count; ++i) total += buttons[i].width + (i ? kNavButtonGap : 0.0f);
  return right_edge - total;
}

// Settings always comes first; Mods, Assist Tools and Credits are appended only when offered. The
// same flags size the row and draw it, so it stays right-aligned, and the four slots fit the most
// that can be added.
void dashboard_nav(LauncherModel* model, float x, float y) {
  NavButton buttons[4];
  int32_t count = 0;
  buttons[count++] = {"Settings", kNavButtonWidth};
  bool mods = model->mods_provider != nullptr;
  bool assist = model->assist_tools_offered != 0;
  const char* credits = credits_text(model);
  bool has_credits = credits && credits[0];
  if (mods) buttons[count++] = {"Mods", kNavButtonWidth};
  if (assist) buttons[count++] = {"Assist Tools", kNavButtonWidth};
  if (has_credits) buttons[count++] = {"Credits", kNavButtonWidth};
  float at = nav_row_start(buttons, count, x);
  ImVec2 size(kNavButtonWidth, kNavButtonHeight);
  ImGui::SetCursorPos(ImVec2(at, y));
  if (observed_button("Settings", size)) launcher_set_screen(model, kScreenSettings);
  if (mods) {
    ImGui::SameLine(0.0f, kNavButtonGap);
    // Mods shows whenever there is a provider but is enabled only when launcher_mods_page_allowed
    // says so.
    bool allowed = launcher_mods_page_allowed(model);
    if (observed_button("Mods", size, allowed)) launcher_set_screen(model, kScreenMods);
    if (!allowed && hovered_when_disabled()) ImGui::SetTooltip("Please select a valid game disc first.");
  }
  if (assist) {
    ImGui::SameLine(0.0f, kNavButtonGap);
    if (observed_button("Assist Tools", size)) launcher_set_screen(model, kScreenAssist);
  }
  if (has_credits) {
    ImGui::SameLine(0.0f, kNavButtonGap);
    if (observed_button("Credits", size)) launcher_set_screen(model, kScreenCredits);
  }
}

void back_nav(LauncherModel* model, float right_edge, float y) {
  // The player-name button appears only with netplay on the lobby list and netplay mode screens.
  bool name_button = model->netplay_available &&
                     (model->screen == kScreenLobbyList || model->screen == kScreenNetplayMode);
  NavButton buttons[2];
  int32_t count = 0;
  if (name_button) buttons[count++] = {"name", 170.0f};
  buttons[count++] = {"< Back", kNavButtonWidth};
  ImGui::SetCursorPos(ImVec2(nav_row_start(buttons, count, right_edge), y));
  if (name_button) {
    const char* name = g_qel_page_ops.netplay_player_name ? g_qel_page_ops.netplay_player_name(model) : nullptr;
    char encoded[96];
    // The name or a prompt goes through the emoji encoder into a 96-byte buffer before becoming
    // the label.
    emoji_encode((name && name[0]) ? name : "Set player name", encoded, sizeof(encoded));
    ImGui::PushID("player_name");
    // Enabled only when a reset callback exists, so the call happens only when it is non-null.
    if (observed_button(encoded, ImVec2(170.0f, kNavButtonHeight), g_qel_page_ops.netplay_reset_name != nullptr))
      g_qel_page_ops.netplay_reset_name(model);
    ImGui::PopID();
    ImGui::SameLine(0.0f, kNavButtonGap);
  }
  if (observed_button("< Back", ImVec2(kNavButtonWidth, kNavButtonHeight))) {
    // Back from the lobby list or sign-in goes to netplay mode; from every other screen, netplay
    // mode included, it goes to the dashboard.
    bool netplay_child = model->screen == kScreenLobbyList || model->screen == kScreenSignIn;
    launcher_set_screen(model, netplay_child ? kScreenNetplayMode : kScreenDashboard);
  }
}

void lobby_nav(const LauncherModel* model, const QelTheme& theme, float right_edge, float y) {
  char line[192];
  qel_lobby_mods_line(model, line, sizeof(line));
  ImVec2 size = ImGui::CalcTextSize(line);
  // Right-aligned and centred vertically on the nav button height so it sits where the buttons
  // would.
  ImGui::SetCursorPos(ImVec2(right_edge - size.x, y + (kNavButtonHeight - size.y) * 0.5f));
  ImGui::TextColored(color_of(theme, kAccentLine), "%s", line);
}

void top_bar(LauncherModel* model, const QelTheme& theme) {
  float y0 = ImGui::GetCursorPosY();
  float right_edge = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  brand_mark(model, y0);
  title_group(model, theme);
  // The nav row is placed absolutely, so the cursor is saved after the title and restored at the
  // end; the row never pushes the page layout down.
  ImVec2 after_title = ImGui::GetCursorPos();
  float row_y = y0 + 6.0f;
  if (model->screen == kScreenDashboard) {
    dashboard_nav(model, right_edge, row_y);
  } else if (model->screen == kScreenLobbyRoom) {
    lobby_nav(model, theme, right_edge, row_y);
  } else {
    back_nav(model, right_edge, row_y);
  }
  ImGui::SetCursorPos(after_title);
}

void title_separator(const QelTheme& theme) {
  // Draw-list shapes do not move the cursor, so the 2 px bar is followed by a Dummy of the same
  // size to reserve its space, then 12 px of padding.
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  ImVec2 end(at.x + width, at.y + 2.0f);
  // The bar fades left to right from 0.9 to 0.15 alpha, with a glow over its left half only.
  ImU32 left = u32_of(theme, kAccentLine, 0.9f);
  ImU32 right = u32_of(theme, kAccentLine, 0.15f);
  draw->AddRectFilledMultiColor(at, end, left, right, right, left);
  qel_glow_rect(draw, at, ImVec2(at.x + width * 0.5f, end.y), 0.0f, color_of(theme, kAccentLine), 0.5f, 3);
  ImGui::Dummy(ImVec2(width, 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// ---- Body ----

void body(LauncherModel* model, const QelTheme* theme, float logical_width) {
  const QelTheme& t = current_theme(theme);
  // Leaves kFooterHeight below for the footer, but never shrinks below 80.
  float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - kFooterHeight);
  // A transparent child background lets the backdrop show through the body.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(ImGui::GetContentRegionAvail().x, height), ImGuiChildFlags_None);
  ImGui::PopStyleColor();
  switch (model->screen) {
    case kScreenDashboard:
      qel_dashboard_page(model, theme, logical_width);
      break;
    case kScreenSettings:
      call_page(g_qel_page_ops.settings_page, model, theme);
      break;
    case kScreenController:
      // Only when the profile's controller screen lists it and its predicate allows it.
      if (model->profile)
        page_table_draw(qel_find_page(model->profile->controller_pages, "controller_config", model), model, theme);
      break;
    case kScreenLobbyList:
      call_page(g_qel_page_ops.netplay_page, model, theme);
      break;
    case kScreenMods:
      call_page(g_qel_page_ops.mods_page, model, theme);
      break;
    case kScreenAssist:
      call_page(g_qel_page_ops.assist_tools_page, model, theme);
      break;
    case kScreenCredits:
      // Credits takes the resolved theme; the page callbacks take the raw pointer.
      credits_page(model, t);
      break;
    case kScreenLobbyRoom:
      call_page(g_qel_page_ops.lobby_page, model, theme);
      break;
    case kScreenNetplayMode:
      call_page(g_qel_page_ops.netplay_mode_page, model, theme);
      break;
    case kScreenSignIn:
      call_page(g_qel_page_ops.netplay_sign_in_page, model, theme);
      break;
    // Any other screen value leaves the body empty.
    default:
      break;
  }
  ImGui::EndChild();
}

// ---- Backdrop pieces ----

void backdrop_gradient(ImDrawList* draw, ImVec2 top, ImVec2 bottom, ImU32 from, ImU32 to) {
  // A band of zero or negative height is skipped.
  if (bottom.y <= top.y) return;
  draw->AddRectFilledMultiColor(top, bottom, from, from, to, to);
}

}  // namespace

// Paints two vertical gradients on the background list meeting at 42% of the height, backdrop to
// middle and back again (a 1000-high viewport splits at 420), then an accent glow over the top 90
// px fading to nothing.
void qel_draw_backdrop(ImVec2 position, ImVec2 size) {
  const QelTheme& theme = current_theme(nullptr);
  ImDrawList* back = ImGui::GetBackgroundDrawList();
  ImU32 first = u32_of(theme, kBackdrop);
  ImU32 second = u32_of(theme, kBackdropMiddle);
  float split = position.y + size.y * 0.42f;
  float right = position.x + size.x;
  float bottom = position.y + size.y;
  backdrop_gradient(back, position, ImVec2(right, split), first, second);
  backdrop_gradient(back, ImVec2(position.x, split), ImVec2(right, bottom), second, first);
  ImU32 glow_top = u32_of(theme, kAccent, 0.1f);
  ImU32 glow_bottom = u32_of(theme, kAccent, 0.0f);
  back->AddRectFilledMultiColor(position, ImVec2(right, position.y + std::min(90.0f, size.y)), glow_top, glow_top,
                                glow_bottom, glow_bottom);
  if (!theme.scanlines) return;
  // Scanlines go on the foreground list so they lie over the window too: a 1 px line every 3 px.
  ImDrawList* front = ImGui::GetForegroundDrawList();
  ImU32 line = u32_of(theme, kScanline);
  for (float y = position.y; y < bottom; y += 3.0f) front->AddRectFilled(ImVec2(position.x, y), ImVec2(right, y + 1.0f), line);
}

void qel_main_window(LauncherModel* model, const QelTheme* theme, float logical_width) {
  if (!model) return;
  const QelTheme& t = current_theme(theme);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  qel_draw_backdrop(viewport->Pos, viewport->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  // Sized to the viewport and fixed in place; NoBringToFrontOnFocus keeps it behind popups and
  // modals. The backdrop is queued before Begin, and End is called even when Begin returns false,
  // as ImGui requires.
  bool open = ImGui::Begin("##launcher", nullptr,
                           ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                               ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  if (open) {
    lobby_synchronise(model);
    top_bar(model, t);
    title_separator(t);
    body(model, theme, logical_width);
    qel_footer_bar(model, theme, kFooterHeight);
    // Modals are drawn last so they appear over the page.
    modals(model, theme);
  }
  ImGui::End();
}

// A null or empty path or null ranges adds nothing. MergeMode merges the glyphs into the
// previously added font, and a non-positive density falls back to 1.
void qel_add_font_file(const char* path, float pixel_size, float rasterizer_density, const ImWchar* ranges) {
  if (!path || !path[0] || !ranges) return;
  ImFontConfig config;
  config.MergeMode = true;
  config.PixelSnapH = true;
  config.OversampleH = 2;
  config.OversampleV = 2;
  config.RasterizerDensity = rasterizer_density > 0.0f ? rasterizer_density : 1.0f;
  qel_font_add_file(path, pixel_size, &config, ranges);
}
