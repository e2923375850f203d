/*
 * Lays out the dashboard cards by window width and by which pages the console profile offers.
 * Below 820 logical units the cards stack in one column. Wider windows get a 400-wide game column
 * and a right column: with a save page and fewer than three seats, the right column grows to fit
 * its cards. With three or more, it fills the height and gives the controller card what is left
 * after 300 units for the rest. Without a save page, the game card runs in column mode. The
 * globals pass layout facts to the game card, which reads them while it is drawn.
 */
#include <imgui.h>

#include <algorithm>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/players.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/shell/page_table.h"
#include "launcher/widgets/widgets.h"

// Set to 1 only in the wide layout without a save page, where the game card fills its column's
// height.
uint8_t g_qel_game_card_layout = 0;
// Raised only while the save card is drawn in the three-seat layout.
uint8_t g_qel_in_dashboard_card = 0;
// Recorded before anything is drawn, so the game card sizes its cover against the whole body
// height.
float g_qel_dashboard_avail_height = 0.0f;

using namespace qel_window;

namespace {

constexpr float kDashboardTwoColumns = 820.0f;

}  // namespace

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
  // Cards draw over the dashboard's own background. The pushed colour is popped once, after every
  // branch.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (logical_width < kDashboardTwoColumns) {
    g_qel_game_card_layout = 0;
    bool drawn = page_table_draw(game, model, theme);
    if (controller) {
      // Spacing goes in only when the game card was drawn, so the controller card does not start
      // with a gap.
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
        // The controller card takes the room left after 300 units and one gap for the cards below
        // it, and never less than 100. For example, 700 available with a gap of 8 leaves 392.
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
