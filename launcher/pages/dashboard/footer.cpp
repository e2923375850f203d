/*
 * Draws the bottom bar: a gradient line, a left control that depends on the screen, and a right
 * side that is a lobby or netplay footer or the QUIT/NETPLAY and PLAY buttons. Its items are
 * placed by screen position, so the band is claimed for layout at the end.
 * qel_play_disabled_reason builds the text that explains why PLAY cannot be used. The PLAY click
 * opens the BIOS dialog, or applies the ROM patch before committing to play.
 */
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/rom_patch.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/shell/prepare_worker.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/widgets.h"

using namespace qel_window;

namespace {

constexpr float kPlayWidth = 210.0f;

const char* media_noun(const LauncherModel* model) {
  // Falls back to "ROM" when the model names no media.
  return (model->media_noun && model->media_noun[0]) ? model->media_noun : "ROM";
}

void disabled_play_tooltip(const LauncherModel* model) {
  char reason[1400];
  qel_play_disabled_reason(model, reason, sizeof(reason));
  // Only the advice, two lines of the ROM's own text, is wrapped.
  bool advice = std::strchr(reason, '\n') != nullptr;
  ImGui::BeginTooltip();
  // A wrap position of -1 turns wrapping off, so the short one-line reasons stay on a single line.
  ImGui::PushTextWrapPos(advice ? 32.0f * ImGui::GetFontSize() : -1.0f);
  ImGui::TextUnformatted(reason);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void play_button(LauncherModel* model, float x, float y) {
  bool ready = launcher_content_ready(model);
  bool bios = launcher_play_needs_bios_dialog(model);
  // A missing BIOS keeps the button enabled, so clicking it opens the BIOS dialog instead of doing
  // nothing.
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
      // A click on the disabled button opens the setup wizard when the model offers setup jobs.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && model->jobs_offered) model->setup_wizard_open = 1;
    }
  }
  ImGui::SetItemDefaultFocus();
}

// True on a fresh press of the gamepad's right face button, Start or Backspace, but not while text
// is being typed, an item is held active or any popup is open. Held keys do not repeat.
bool focus_to_footer_requested() {
  if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive()) return false;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
  return ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
         ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

}  // namespace

// Writes the first reason that applies, in this order: system file, BIOS, no valid file,
// unverified disc, running job, advice, then a generic line. A long reason is cut to out_size. A
// null or zero-sized buffer is returned unchanged; a null model gives an empty string.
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
    // Status and advice go on separate lines, and that newline is what turns on wrapping in the
    // tooltip.
    std::snprintf(out, out_size, "%s\n%s", status, model->advice);
  } else {
    std::snprintf(out, out_size, "Select a valid %s first", noun);
  }
  return out;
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
  // The left corners take the panel line colour and the right corners the accent, so the 1.5-unit
  // rule fades from left to right.
  draw->AddRectFilledMultiColor(top, ImVec2(left + width, top.y + 1.5f), line_left, line_right, line_right, line_left);
  // Centres the row in the band below the rule: with a 60-high bar and a 40-high row, y = top +
  // 1.5 + (60 - 1.5 - 40) / 2 = top + 10.75.
  float y = top.y + 1.5f + (height - 1.5f - kFooterRowHeight) * 0.5f;

  if (model->screen == kScreenDashboard) {
    ImGui::SetCursorScreenPos(ImVec2(left, y + (kFooterRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    // The checkbox edits a local copy. The model changes only through the toggle accessor when a
    // click is reported.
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
    // Moves keyboard focus to the next item drawn, which is QUIT GAME, NETPLAY or PLAY, whichever
    // comes first.
    if (focus_to_footer_requested()) ImGui::SetKeyboardFocusHere();
    float play_x = left + width - kPlayWidth;
    if (model->hosted) {
      ImGui::SetCursorScreenPos(ImVec2(play_x - 182.0f, y));
      if (observed_button("QUIT GAME", ImVec2(170.0f, kFooterRowHeight))) model->action = kModelActionQuit;
    } else if (model->netplay_available && model->screen <= kScreenController) {
      ImGui::SetCursorScreenPos(ImVec2(play_x - 182.0f, y));
      if (observed_button("NETPLAY", ImVec2(170.0f, kFooterRowHeight))) launcher_set_screen(model, kScreenNetplayMode);
    }
    // The netplay mode screen hides PLAY.
    if (model->screen != kScreenNetplayMode) play_button(model, play_x, y);
  }
  // The footer's items were placed by position: claim its whole band for the window's layout.
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(width, height));
}
