/*
 * Draws the lobby list footer. At widths of 708 or more it uses a row of fixed-position buttons;
 * below that it uses an "Actions" button that opens a popup menu. Each frame, automatch_view reads
 * the netplay service's optional queries into an AutomatchView, and the label, tooltip and enabled
 * state all come from that snapshot. Page operations come from g_qel_page_ops, and a missing
 * operation either disables its button or, in the menu, makes its entry do nothing. In direct mode
 * (netplay_mode 1), "Join Direct" takes the automatch slot and only sets join_direct_open.
 */
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/model/netplay_service.h"
#include "launcher/pages/dashboard/window_parts.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/widgets/widgets.h"

namespace qel_window {

namespace {

// Below this footer width, the buttons collapse into a popup menu.
constexpr float kNarrowNetplayFooter = 708.0f;

// known is set only when the service provides automatch_available; supported is that query's
// answer.
struct AutomatchView {
  bool known;
  bool supported;
  int32_t state;  // 1 queued, 2 or 3 an offer waits
  int32_t others_waiting;
  int32_t seconds;
};

// Each query runs only when the service provides its pointer. A missing service or query leaves
// the zeroed default, which reads as not known, not supported and not queued.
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

// While queued, the wait is shown as minutes and seconds. For example, 125 seconds gives "2:05",
// and a negative count is clamped to 0:00.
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

// Checks run in priority order: a pending offer, then queued, then idle, for a supported server;
// then an unsupported server; then no availability query at all.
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

// Joining needs server support, no pending offer (state 2 or 3) and a join operation to call.
bool automatch_enabled(const AutomatchView& view) {
  return view.supported && view.state != 2 && view.state != 3 && g_qel_page_ops.automatch_join;
}

// A missing page operation makes the menu entry a no-op.
void call_model_op(void (*op)(LauncherModel*), LauncherModel* model) {
  if (op) op(model);
}

constexpr const char* kRefreshHelp = "Reload server lobbies and rescan LAN/Direct IP";

}  // namespace

void netplay_footer(LauncherModel* model, const QelTheme& theme, float left, float y, float width) {
  AutomatchView view = automatch_view(model);
  char label[80];
  automatch_label(view, label, sizeof(label));
  // Direct mode puts "Join Direct" in place of the automatch control.
  bool direct = model->netplay_mode == 1;
  if (width < kNarrowNetplayFooter) {
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    // The "##" suffix gives the button its own ID while showing only "Actions".
    if (observed_button("Actions##np_footer", ImVec2(160.0f, kFooterRowHeight))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      // The fixed-size child with a vertical scrollbar keeps the menu at 220 by 168 pixels.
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
        // The "&& enabled" check also stops a call through a null automatch_join.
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
  // Wide layout: buttons sit at fixed offsets of 0, 200 and 380 from left, and the automatch or
  // join button is right-aligned.
  bool host = qel_big_button("##np_host", "Host Lobby", ImVec2(190.0f, kFooterRowHeight), host_enabled, false);
  // qel_big_button does not report itself, so it is reported by name here.
  observe("Host Lobby", host_enabled);
  if (host) g_qel_page_ops.open_host_lobby(model);
  ImGui::SetCursorScreenPos(ImVec2(left + 200.0f, y));
  if (observed_button("Network Settings", ImVec2(170.0f, kFooterRowHeight), g_qel_page_ops.open_network_settings != nullptr))
    g_qel_page_ops.open_network_settings(model);
  ImGui::SetCursorScreenPos(ImVec2(left + 380.0f, y));
  if (observed_button("Refresh", ImVec2(120.0f, kFooterRowHeight), g_qel_page_ops.netplay_refresh != nullptr))
    g_qel_page_ops.netplay_refresh(model);
  if (hovered_when_disabled()) ImGui::SetTooltip("%s", kRefreshHelp);
  // The last button is 190 pixels wide, so it ends at the footer's right edge.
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
  // While queued, the waiting count is centred under the button, 48 pixels below its top. For
  // example, text 60 pixels wide starts 65 pixels in.
  if (view.state == 1) {
    char waiting[32];
    std::snprintf(waiting, sizeof(waiting), "%d waiting", view.others_waiting);
    float text_w = ImGui::CalcTextSize(waiting).x;
    ImGui::SetCursorScreenPos(ImVec2(right_x + (190.0f - text_w) * 0.5f, y + 48.0f));
    ImGui::TextColored(color_of(theme, kMutedText), "%s", waiting);
  }
}

}  // namespace qel_window
