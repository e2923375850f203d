#include "launcher/pages/dashboard/main_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/model/rom_patch.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/page_table.h"
#include "launcher/widgets/setting_row.h"
#include "launcher/widgets/widgets.h"
#include "mods/mods_provider.h"

void (*g_qel_start_fmv_optimize_job)(LauncherModel* model) = nullptr;
void (*g_qel_start_fmv_timing_job)(LauncherModel* model) = nullptr;
uint8_t g_qel_game_card_layout = 0;
uint8_t g_qel_in_dashboard_card = 0;
float g_qel_dashboard_avail_height = 0.0f;

namespace {

constexpr float kFooterHeight = 92.0f;
constexpr float kNavButtonWidth = 110.0f;
constexpr float kNavButtonHeight = 34.0f;
constexpr float kNavButtonGap = 6.0f;
constexpr float kFooterRowHeight = 46.0f;
constexpr float kPlayWidth = 210.0f;
constexpr float kNarrowNetplayFooter = 708.0f;
constexpr float kDashboardTwoColumns = 820.0f;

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

const QelTheme& current_theme(const QelTheme* theme) {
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

ImVec4 color_of(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f) {
  const float* c = theme.colors[index];
  return ImVec4(c[0], c[1], c[2], c[3] * alpha_factor);
}

ImU32 u32_of(const QelTheme& theme, int32_t index, float alpha_factor = 1.0f) {
  return ImGui::GetColorU32(color_of(theme, index, alpha_factor));
}

float gap_of(const QelTheme& theme) { return theme.metrics[2]; }

// Text through the colour-emoji encoder when one is installed, else unchanged.
const char* emoji_encode(const char* text, char* out, size_t out_size) {
  if (g_qel_emoji_ops.encode) return g_qel_emoji_ops.encode(text, out, out_size);
  launcher_copy_text(out, out_size, text);
  return out;
}

bool page_table_draw(const LauncherPageRow* row, LauncherModel* model, const QelTheme* theme) {
  if (!row) return false;
  if (row->draw) row->draw(model, theme);
  return true;
}

void call_page(QelPageFn page, LauncherModel* model, const QelTheme* theme) {
  if (page) page(model, theme);
}

// This build's descriptor carries no credits text, so the Credits button stays hidden and the
// Credits screen shows its stand-in line.
const char* credits_text(const LauncherModel*) { return nullptr; }

// Reports the last item to the observer, when one is installed.
void observe(const char* label, bool enabled = true) {
  if (g_qel_item_observer) g_qel_item_observer(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

// A button that reports itself to the observer.
bool observed_button(const char* label, ImVec2 size, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  observe(label, enabled);
  return pressed && enabled;
}

bool hovered_when_disabled() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// ---- Lobby synchronisation ----

void lobby_synchronise(LauncherModel* model) {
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
  if (in_lobby && model->screen != kScreenLobbyRoom) {
    launcher_set_screen(model, kScreenLobbyRoom);
  } else if (!in_lobby && model->screen == kScreenLobbyRoom) {
    model->in_lan_lobby = 0;
    model->lobby_settings_open = 0;
    model->lobby_mods_open = 0;
    launcher_set_screen(model, kScreenLobbyList);
  }
}

// ---- Top bar ----

}  // namespace

const char* qel_lobby_mods_line(const LauncherModel* model, char* out, size_t out_size) {
  if (!out || out_size == 0 || !model) return out;
  const ModsProvider* provider = model->mods_provider;
  if (!provider) {
    launcher_copy_text(out, out_size, "LOBBY");
    return out;
  }
  int32_t count = 0;
  char first[128] = {};
  int32_t features = provider->provider_feature_count ? provider->provider_feature_count(provider->context) : 0;
  for (int32_t i = 0; i < features && provider->provider_feature_get; ++i) {
    ModsProviderFeature feature;
    if (!provider->provider_feature_get(provider->context, i, &feature) || !feature.enabled) continue;
    if (!g_qel_page_ops.mod_feature_usable || !g_qel_page_ops.mod_feature_usable(model, &feature)) continue;
    if (count == 0) launcher_copy_text(first, sizeof(first), feature.name);
    ++count;
  }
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
  ImGui::SetCursorPosY(y0 + (1.55f * font + ImGui::GetStyle().ItemSpacing.y + font - drawn_h) * 0.5f);
  qel_draw_image_fit(&brand, box_w, box_h);
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::SetCursorPosY(y0);
}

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
  float total = 0.0f;
  for (int32_t i = 0; i < count; ++i) total += buttons[i].width + (i ? kNavButtonGap : 0.0f);
  return right_edge - total;
}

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
    emoji_encode((name && name[0]) ? name : "Set player name", encoded, sizeof(encoded));
    ImGui::PushID("player_name");
    if (observed_button(encoded, ImVec2(170.0f, kNavButtonHeight), g_qel_page_ops.netplay_reset_name != nullptr))
      g_qel_page_ops.netplay_reset_name(model);
    ImGui::PopID();
    ImGui::SameLine(0.0f, kNavButtonGap);
  }
  if (observed_button("< Back", ImVec2(kNavButtonWidth, kNavButtonHeight))) {
    bool netplay_child = model->screen == kScreenLobbyList || model->screen == kScreenSignIn;
    launcher_set_screen(model, netplay_child ? kScreenNetplayMode : kScreenDashboard);
  }
}

void lobby_nav(const LauncherModel* model, const QelTheme& theme, float right_edge, float y) {
  char line[192];
  qel_lobby_mods_line(model, line, sizeof(line));
  ImVec2 size = ImGui::CalcTextSize(line);
  ImGui::SetCursorPos(ImVec2(right_edge - size.x, y + (kNavButtonHeight - size.y) * 0.5f));
  ImGui::TextColored(color_of(theme, kAccentLine), "%s", line);
}

void top_bar(LauncherModel* model, const QelTheme& theme) {
  float y0 = ImGui::GetCursorPosY();
  float right_edge = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  brand_mark(model, y0);
  title_group(model, theme);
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
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 at = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  ImVec2 end(at.x + width, at.y + 2.0f);
  ImU32 left = u32_of(theme, kAccentLine, 0.9f);
  ImU32 right = u32_of(theme, kAccentLine, 0.15f);
  draw->AddRectFilledMultiColor(at, end, left, right, right, left);
  qel_glow_rect(draw, at, ImVec2(at.x + width * 0.5f, end.y), 0.0f, color_of(theme, kAccentLine), 0.5f, 3);
  ImGui::Dummy(ImVec2(width, 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
}

// ---- Body ----

void credits_page(const LauncherModel* model, const QelTheme& theme) {
  ImGui::BeginChild("credits_page", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  qel_section_header("CREDITS");
  const char* credits = credits_text(model);
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kPrimaryText));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted((credits && credits[0]) ? credits : "Credits have not been supplied for this title.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

void body(LauncherModel* model, const QelTheme* theme, float logical_width) {
  const QelTheme& t = current_theme(theme);
  float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - kFooterHeight);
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
    default:
      break;
  }
  ImGui::EndChild();
}

// ---- Question modals ----

// Opens the popup while its flag is set and closes it from inside once the flag is clear; true
// while the body should be drawn (EndPopup follows).
bool question_begin(const char* name, bool flag) {
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

struct FmvQuestion {
  const char* name;
  const char* explanation;
  const char* warning;
  const char* note;
  const char* start_label;
  float start_width;
};

constexpr FmvQuestion kFmvOptimize = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160.0f,
};

constexpr FmvQuestion kFmvTiming = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does "
    "not disable load-delay and does not run PGO training.",
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180.0f,
};

void fmv_question(LauncherModel* model, const QelTheme& theme, const FmvQuestion& question, bool flag,
                  void (*start)(LauncherModel*), void (*dismiss)(LauncherModel*)) {
  if (!question_begin(question.name, flag)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(question.explanation);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kWarning));
  ImGui::TextUnformatted(question.warning);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, color_of(theme, kMutedText));
  ImGui::TextUnformatted(question.note);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  if (observed_button(question.start_label, ImVec2(question.start_width, 32.0f), start != nullptr)) start(model);
  ImGui::SameLine();
  if (observed_button("Cancel", ImVec2(100.0f, 32.0f))) dismiss(model);
  ImGui::EndPopup();
}

struct YesNoQuestion {
  const char* name;
  const char* text;
  const char* confirm_label;
  float confirm_width;
};

void yes_no_question(LauncherModel* model, const YesNoQuestion& question, bool flag,
                     void (*confirm)(LauncherModel*), void (*dismiss)(LauncherModel*)) {
  if (!question_begin(question.name, flag)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(question.text);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (observed_button("Cancel", ImVec2(120.0f, 0.0f))) {
    dismiss(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (observed_button(question.confirm_label, ImVec2(question.confirm_width, 0.0f))) {
    confirm(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

constexpr YesNoQuestion kSkipLauncherQuestion = {
    "Skip the launcher on boot?",
    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
    "\"SkipLauncher = 0\" in config.ini to bring it back.",
    "Skip on Boot",
    140.0f,
};

constexpr YesNoQuestion kRestoreDefaultsQuestion = {
    "Restore default settings?",
    "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are not "
    "changed.",
    "Restore Defaults",
    150.0f,
};

void builtin_browser(LauncherModel* model, const QelTheme* theme) {
  if (!g_qel_page_ops.builtin_browser_open || !g_qel_page_ops.builtin_browser_modal) return;
  if (!g_qel_page_ops.builtin_browser_open(model)) return;
  const char* name = "##builtin_picker_modal";
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720.0f, 0.0f));
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
    g_qel_page_ops.builtin_browser_modal(model, theme, true);
    ImGui::EndPopup();
  }
}

void modals(LauncherModel* model, const QelTheme* theme) {
  const PrepareWorker* worker = g_qel_prepare_worker;
  if (worker && worker->running) return;
  const QelTheme& t = current_theme(theme);
  call_page(g_qel_page_ops.setup_wizard, model, theme);
  call_page(g_qel_page_ops.bios_switch_modal, model, theme);
  call_page(g_qel_page_ops.bios_warning_modal, model, theme);
  fmv_question(model, t, kFmvOptimize, model->fmv_optimize_question != 0, g_qel_start_fmv_optimize_job,
               launcher_fmv_optimize_dismiss);
  fmv_question(model, t, kFmvTiming, model->fmv_timing_question != 0, g_qel_start_fmv_timing_job,
               launcher_fmv_timing_dismiss);
  builtin_browser(model, theme);
  yes_no_question(model, kSkipLauncherQuestion, model->skip_launcher_question != 0, launcher_skip_launcher_confirm,
                  launcher_skip_launcher_dismiss);
  call_page(g_qel_page_ops.netplay_dialogs, model, theme);
  yes_no_question(model, kRestoreDefaultsQuestion, model->restore_defaults_open != 0, launcher_restore_defaults,
                  launcher_restore_defaults_dismiss);
}

// ---- Footer ----

const char* media_noun(const LauncherModel* model) {
  return (model->media_noun && model->media_noun[0]) ? model->media_noun : "ROM";
}

void disabled_play_tooltip(const LauncherModel* model) {
  char reason[1400];
  qel_play_disabled_reason(model, reason, sizeof(reason));
  // Only the advice, two lines of the ROM's own text, is wrapped.
  bool advice = std::strchr(reason, '\n') != nullptr;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(advice ? 32.0f * ImGui::GetFontSize() : -1.0f);
  ImGui::TextUnformatted(reason);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void play_button(LauncherModel* model, float x, float y) {
  bool ready = launcher_content_ready(model);
  bool bios = launcher_play_needs_bios_dialog(model);
  bool enabled = ready || bios;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  const char* label = model->hosted ? "RESUME" : "PLAY";
  bool clicked = qel_big_button("##play", label, ImVec2(kPlayWidth, kFooterRowHeight), enabled, true);
  observe(label, enabled);
  if (clicked) {
    if (bios) {
      launcher_bios_not_ready_open(model);
    } else if (launcher_rom_patch_apply(model)) {
      qel_commit_play(model);
    } else if (model->settings.rom_patch_file[0] && model->settings.rom_patch_enabled) {
      launcher_set_screen(model, kScreenMods);
    }
  }
  if (!enabled) {
    if (hovered_when_disabled()) {
      disabled_play_tooltip(model);
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && model->jobs_offered) model->setup_wizard_open = 1;
    }
  }
  ImGui::SetItemDefaultFocus();
}

struct AutomatchView {
  bool known;
  bool supported;
  int32_t state;  // 1 queued, 2 or 3 an offer waits
  int32_t others_waiting;
  int32_t seconds;
};

AutomatchView automatch_view(const LauncherModel* model) {
  AutomatchView view = {};
  const NetplayService* service = model->netplay;
  if (!service) return view;
  if (service->automatch_available) {
    view.known = true;
    view.supported = service->automatch_available(service->handle) != 0;
  }
  if (service->automatch_state) view.state = service->automatch_state(service->handle);
  if (service->queue_others_waiting) view.others_waiting = service->queue_others_waiting(service->handle);
  if (service->queue_seconds) view.seconds = service->queue_seconds(service->handle);
  return view;
}

void automatch_label(const AutomatchView& view, char* out, size_t out_size) {
  char label[80];
  if (view.state == 1) {
    int32_t seconds = std::max(0, view.seconds);
    std::snprintf(label, sizeof(label), "\xE2\x9A\xA1 %s %d:%02d", "Queued", seconds / 60, seconds % 60);
  } else {
    std::snprintf(label, sizeof(label), "\xE2\x9A\xA1 %s", "Automatch");
  }
  emoji_encode(label, out, out_size);
}

const char* automatch_help(const AutomatchView& view) {
  bool offer = view.state == 2 || view.state == 3;
  if (view.known && view.supported) {
    if (offer) return "Answer the match offer to continue";
    if (view.state == 1)
      return view.others_waiting > 0 ? "Others are waiting in this queue - click to leave"
                                     : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
  }
  if (view.known) return "This lobby server does not offer automatch";
  return "This build has no automatch support yet";
}

bool automatch_enabled(const AutomatchView& view) {
  return view.supported && view.state != 2 && view.state != 3 && g_qel_page_ops.automatch_join;
}

void call_model_op(void (*op)(LauncherModel*), LauncherModel* model) {
  if (op) op(model);
}

constexpr const char* kRefreshHelp = "Reload server lobbies and rescan LAN/Direct IP";

void netplay_footer(LauncherModel* model, const QelTheme& theme, float left, float y, float width) {
  AutomatchView view = automatch_view(model);
  char label[80];
  automatch_label(view, label, sizeof(label));
  bool direct = model->netplay_mode == 1;
  if (width < kNarrowNetplayFooter) {
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    if (observed_button("Actions##np_footer", ImVec2(160.0f, kFooterRowHeight))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f), ImGuiChildFlags_None,
                        ImGuiWindowFlags_AlwaysVerticalScrollbar);
      if (ImGui::Selectable("Host Lobby")) call_model_op(g_qel_page_ops.open_host_lobby, model);
      if (ImGui::Selectable("Network Settings")) call_model_op(g_qel_page_ops.open_network_settings, model);
      if (ImGui::Selectable("Refresh")) call_model_op(g_qel_page_ops.netplay_refresh, model);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRefreshHelp);
      if (direct) {
        if (ImGui::Selectable("Join Direct")) model->join_direct_open = 1;
      } else {
        bool enabled = automatch_enabled(view);
        if (ImGui::Selectable(label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled) && enabled)
          g_qel_page_ops.automatch_join(model);
        if (hovered_when_disabled()) ImGui::SetTooltip("%s", automatch_help(view));
      }
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  bool host_enabled = g_qel_page_ops.open_host_lobby != nullptr;
  bool host = qel_big_button("##np_host", "Host Lobby", ImVec2(190.0f, kFooterRowHeight), host_enabled, false);
  observe("Host Lobby", host_enabled);
  if (host) g_qel_page_ops.open_host_lobby(model);
  ImGui::SetCursorScreenPos(ImVec2(left + 200.0f, y));
  if (observed_button("Network Settings", ImVec2(170.0f, kFooterRowHeight), g_qel_page_ops.open_network_settings != nullptr))
    g_qel_page_ops.open_network_settings(model);
  ImGui::SetCursorScreenPos(ImVec2(left + 380.0f, y));
  if (observed_button("Refresh", ImVec2(120.0f, kFooterRowHeight), g_qel_page_ops.netplay_refresh != nullptr))
    g_qel_page_ops.netplay_refresh(model);
  if (hovered_when_disabled()) ImGui::SetTooltip("%s", kRefreshHelp);
  float right_x = left + width - 190.0f;
  ImGui::SetCursorScreenPos(ImVec2(right_x, y));
  if (direct) {
    if (observed_button("Join Direct", ImVec2(190.0f, kFooterRowHeight))) model->join_direct_open = 1;
    return;
  }
  bool enabled = automatch_enabled(view);
  bool join = qel_big_button("##np_automatch", label, ImVec2(190.0f, kFooterRowHeight), enabled, false);
  observe("Automatch", enabled);
  if (join) g_qel_page_ops.automatch_join(model);
  if (hovered_when_disabled()) ImGui::SetTooltip("%s", automatch_help(view));
  if (view.state == 1) {
    char waiting[32];
    std::snprintf(waiting, sizeof(waiting), "%d waiting", view.others_waiting);
    float text_w = ImGui::CalcTextSize(waiting).x;
    ImGui::SetCursorScreenPos(ImVec2(right_x + (190.0f - text_w) * 0.5f, y + 48.0f));
    ImGui::TextColored(color_of(theme, kMutedText), "%s", waiting);
  }
}

bool focus_to_footer_requested() {
  if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive()) return false;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  return ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
         ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

// ---- Backdrop pieces ----

void backdrop_gradient(ImDrawList* draw, ImVec2 top, ImVec2 bottom, ImU32 from, ImU32 to) {
  if (bottom.y <= top.y) return;
  draw->AddRectFilledMultiColor(top, bottom, from, from, to, to);
}

}  // namespace

const char* qel_play_disabled_reason(const LauncherModel* model, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  out[0] = 0;
  if (!model) return out;
  const char* noun = media_noun(model);
  bool system_file = model->system_file_noun && model->system_file_noun[0];
  if (system_file && launcher_needs_system_file(model)) {
    std::snprintf(out, out_size, "Select the %s first", model->system_file_noun);
  } else if (model->needs_bios && !model->bios_usable) {
    std::snprintf(out, out_size, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  } else if (!model->rom_selected || std::strcmp(model->size_text, "--") == 0) {
    std::snprintf(out, out_size, "Select a valid %s first", noun);
  } else if (model->profile && model->profile->disc_console &&
             (model->disc_verdict == 0 || model->disc_verdict == 3)) {
    std::snprintf(out, out_size, "Select a verified %s first", noun);
  } else if (model->job_running) {
    std::snprintf(out, out_size, "Wait for the current setup job to finish");
  } else if (model->advice[0]) {
    char status[64];
    launcher_rom_status_text(model, status, sizeof(status));
    std::snprintf(out, out_size, "%s\n%s", status, model->advice);
  } else {
    std::snprintf(out, out_size, "Select a valid %s first", noun);
  }
  return out;
}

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
    modals(model, theme);
  }
  ImGui::End();
}

void qel_dashboard_page(LauncherModel* model, const QelTheme* theme, float logical_width) {
  if (!model) return;
  const QelTheme& t = current_theme(theme);
  g_qel_dashboard_avail_height = ImGui::GetContentRegionAvail().y;
  const char* const* pages = model->profile ? model->profile->dashboard_pages : nullptr;
  const LauncherPageRow* game = qel_find_page(pages, "game", model);
  const LauncherPageRow* controller = qel_find_page(pages, "controller", model);
  const LauncherPageRow* save = qel_find_page(pages, "save", model);
  const LauncherPageRow* tpak = qel_find_page(pages, "tpak", model);
  const LauncherPageRow* identity = qel_find_page(pages, "identity", model);
  float gap = gap_of(t);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (logical_width < kDashboardTwoColumns) {
    g_qel_game_card_layout = 0;
    bool drawn = page_table_draw(game, model, theme);
    if (controller) {
      if (drawn) ImGui::Spacing();
      page_table_draw(controller, model, theme);
    }
    for (const LauncherPageRow* row : {tpak, identity, save}) {
      if (!row) continue;
      ImGui::Spacing();
      page_table_draw(row, model, theme);
    }
  } else if (save) {
    g_qel_game_card_layout = 0;
    ImGui::BeginChild("dash_l", ImVec2(400.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
    page_table_draw(game, model, theme);
    ImGui::EndChild();
    if (controller) {
      ImGui::SameLine(0.0f, gap);
      if (launcher_seat_count(model) < 3) {
        ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
        for (const LauncherPageRow* row : {controller, tpak, identity, save}) {
          if (!row) continue;
          ImGui::Dummy(ImVec2(0.0f, gap));
          page_table_draw(row, model, theme);
        }
        ImGui::EndChild();
      } else {
        ImGui::BeginChild("dash_r", ImVec2(0.0f, std::max(80.0f, ImGui::GetContentRegionAvail().y)),
                          ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
        float ctrl_height = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
        ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, ctrl_height));
        page_table_draw(controller, model, theme);
        ImGui::EndChild();
        page_table_draw(tpak, model, theme);
        page_table_draw(identity, model, theme);
        g_qel_in_dashboard_card = 1;
        page_table_draw(save, model, theme);
        g_qel_in_dashboard_card = 0;
        ImGui::EndChild();
      }
    }
  } else {
    g_qel_game_card_layout = 1;
    ImGui::BeginChild("dash_l", ImVec2(400.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
    page_table_draw(game, model, theme);
    ImGui::EndChild();
    if (controller) {
      ImGui::SameLine(0.0f, gap);
      ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f));
      page_table_draw(controller, model, theme);
      page_table_draw(tpak, model, theme);
      page_table_draw(identity, model, theme);
      ImGui::EndChild();
    }
  }
  ImGui::PopStyleColor();
}

void qel_footer_bar(LauncherModel* model, const QelTheme* theme, float height) {
  if (!model) return;
  const QelTheme& t = current_theme(theme);
  ImVec2 top = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  float left = top.x;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 line_left = u32_of(t, kPanelLine, 0.2f);
  ImU32 line_right = u32_of(t, kAccentLine, 0.7f);
  draw->AddRectFilledMultiColor(top, ImVec2(left + width, top.y + 1.5f), line_left, line_right, line_right, line_left);
  float y = top.y + 1.5f + (height - 1.5f - kFooterRowHeight) * 0.5f;

  if (model->screen == kScreenDashboard) {
    ImGui::SetCursorScreenPos(ImVec2(left, y + (kFooterRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    bool skip = model->settings.skip_launcher != 0;
    bool toggled = ImGui::Checkbox("Skip launcher on boot", &skip);
    observe("Skip launcher on boot");
    if (toggled) launcher_skip_launcher_toggle(model);
  } else if (model->screen == kScreenSettings && launcher_has_settings_defaults(model)) {
    ImGui::SetCursorScreenPos(ImVec2(left, y + 6.0f));
    if (observed_button("Restore Defaults", ImVec2(150.0f, 34.0f))) launcher_restore_defaults_ask(model);
  }

  if (model->screen == kScreenLobbyRoom) {
    if (g_qel_page_ops.lobby_footer) g_qel_page_ops.lobby_footer(model, theme, y, kFooterRowHeight, width);
  } else if (model->screen == kScreenLobbyList) {
    netplay_footer(model, t, left, y, width);
  } else {
    if (focus_to_footer_requested()) ImGui::SetKeyboardFocusHere();
    float play_x = left + width - kPlayWidth;
    if (model->hosted) {
      ImGui::SetCursorScreenPos(ImVec2(play_x - 182.0f, y));
      if (observed_button("QUIT GAME", ImVec2(170.0f, kFooterRowHeight))) model->action = kModelActionQuit;
    } else if (model->netplay_available && model->screen <= kScreenController) {
      ImGui::SetCursorScreenPos(ImVec2(play_x - 182.0f, y));
      if (observed_button("NETPLAY", ImVec2(170.0f, kFooterRowHeight))) launcher_set_screen(model, kScreenNetplayMode);
    }
    if (model->screen != kScreenNetplayMode) play_button(model, play_x, y);
  }
  // The footer's items were placed by position: claim its whole band for the window's layout.
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(width, height));
}

bool qel_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool with_arrow) {
  const QelTheme& t = current_theme(nullptr);
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
  bool hovered = ImGui::IsItemHovered();
  // The ring follows ImGui's own nav cursor: shown for keyboard and gamepad use, not for the mouse.
  bool focused = ImGui::IsItemFocused() && ImGui::GetCurrentContext()->NavCursorVisible;
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float rounding = t.metrics[4];
  qel_glow_rect(draw, min, max, rounding, color_of(t, kAccent), hovered ? 1.6f : 1.0f, 6);
  draw->AddRectFilled(min, max, u32_of(t, kAccentDark), rounding);
  draw->PushClipRect(min, max, true);
  ImU32 accent = u32_of(t, kAccent);
  ImU32 dark = u32_of(t, kAccentDark);
  draw->AddRectFilledMultiColor(min, max, accent, accent, dark, dark);
  draw->PopClipRect();
  draw->AddRect(min, max, u32_of(t, kAccent, hovered ? 0.9f : 0.5f), rounding, 0, 1.0f);
  if (focused) {
    draw->AddRect(ImVec2(min.x - 2.0f, min.y - 2.0f), ImVec2(max.x + 2.0f, max.y + 2.0f), u32_of(t, kHighlight),
                  rounding + 2.0f, 0, t.metrics[10]);
  }
  const char* text = label ? label : "";
  const char* text_end = std::strstr(text, "##");
  if (!text_end) text_end = text + std::strlen(text);
  ImVec2 text_size = ImGui::CalcTextSize(text, text_end);
  constexpr float kArrowWidth = 11.0f;
  constexpr float kArrowGap = 10.0f;
  float total = text_size.x + (with_arrow ? kArrowWidth + kArrowGap : 0.0f);
  float x = min.x + (size.x - total) * 0.5f;
  float center_y = (min.y + max.y) * 0.5f;
  ImU32 label_color = u32_of(t, kButtonLabel);
  if (with_arrow) {
    float half = 0.55f * kArrowWidth;
    draw->AddTriangleFilled(ImVec2(x, center_y - half), ImVec2(x, center_y + half),
                            ImVec2(x + kArrowWidth, center_y), label_color);
    x += kArrowWidth + kArrowGap;
  }
  draw->AddText(ImVec2(x, center_y - text_size.y * 0.5f), label_color, text, text_end);
  ImGui::EndDisabled();
  return pressed && enabled;
}

void qel_row_label(const char* label, const QelTheme* theme, float column_x) {
  const QelTheme& t = current_theme(theme);
  float start_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(color_of(t, kMutedText), "%s", qel_text(label));
  if (column_x > 0.0f) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(start_x + column_x);
  } else {
    ImGui::SameLine(0.0f, gap_of(t));
  }
}

float qel_combo_width(const char* label, const QelTheme* theme, float widest_content, bool with_arrow) {
  const QelTheme& t = current_theme(theme);
  const ImGuiStyle& style = ImGui::GetStyle();
  float w = std::max(150.0f, 2.0f * style.FramePadding.x + widest_content + (with_arrow ? ImGui::GetFrameHeight() : 0.0f));
  float label_width = ImGui::CalcTextSize(qel_text(label), nullptr, true).x;
  float free = ImGui::GetContentRegionAvail().x - label_width - gap_of(t);
  if (w <= free) return w;
  return free > 150.0f ? free : 150.0f;
}

int32_t qel_labeled_combo(const char* label, const QelTheme* theme, const char* id, const QelComboItem* items,
                          int32_t count, int32_t current) {
  const char* current_text = "";
  float widest = 0.0f;
  for (int32_t i = 0; items && i < count; ++i) {
    const char* text = qel_text(items[i].text);
    if (items[i].value == current && !current_text[0]) current_text = text;
    if (text[0]) qel_max_text_width(text, &widest);
  }
  float width = qel_combo_width(label, theme, widest, true);
  qel_setting_label(label, theme, width);
  ImGui::SetNextItemWidth(width);
  int32_t chosen = current;
  if (ImGui::BeginCombo(id ? id : "##combo", current_text)) {
    for (int32_t i = 0; items && i < count; ++i) {
      bool selected = items[i].value == current;
      ImGui::PushID(i);
      if (ImGui::Selectable(qel_text(items[i].text), selected)) chosen = items[i].value;
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return chosen;
}

void qel_max_text_width(const char* text, float* max_width) {
  if (!max_width) return;
  *max_width = std::max(*max_width, ImGui::CalcTextSize(qel_text(text)).x);
}

char* qel_lower_string(char* text) {
  if (!text) return text;
  for (char* p = text; *p; ++p) *p = (char)std::tolower((unsigned char)*p);
  return text;
}

char* qel_lower_copy(const char* text) {
  if (!text) return nullptr;
  size_t size = std::strlen(text) + 1;
  char* copy = (char*)std::malloc(size);
  if (!copy) return nullptr;
  std::memcpy(copy, text, size);
  return qel_lower_string(copy);
}

void qel_add_font_file(const char* path, float pixel_size, float rasterizer_density, const ImWchar* ranges) {
  if (!path || !path[0] || !ranges) return;
  FILE* file = std::fopen(path, "rb");
  if (!file) return;
  std::fclose(file);
  ImFontConfig config;
  config.MergeMode = true;
  config.PixelSnapH = true;
  config.OversampleH = 2;
  config.OversampleV = 2;
  config.RasterizerDensity = rasterizer_density > 0.0f ? rasterizer_density : 1.0f;
  ImGui::GetIO().Fonts->AddFontFromFileTTF(path, pixel_size, &config, ranges);
}
