/*
 * Runs automatch on top of the netplay service's function table, where every callback is optional
 * and checked before it is called. The footer button goes through qel_automatch_join, which either
 * leaves the queue, opens the queue chooser by setting model->automatch_open, or joins directly.
 * Each frame qel_netplay_automatch_modal draws QueueDialog, driven by that flag, and then
 * OfferDialog, driven by the service's automatch_state, using model->match_offer_shown to open
 * once per offer. Join failures land in model->netplay_status.
 */
#include "launcher/pages/netplay/automatch.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/setup/draw.h"

namespace {

using namespace qel_setup_draw;

// A theme colour role passed to ColoredText for the "Waiting for" line.
constexpr int32_t kSectionHeader = 10;

// A queue join's outcome into the status line: the service's own text, or ours.
void JoinQueue(const NetplayService* service, LauncherModel* model, const char* id) {
  void* h = service->handle;
  // This requires join_queue to be non-null, which every caller checks first. A zero return means
  // success and clears the status line.
  if (service->join_queue(h, id) == 0) {
    model->netplay_status[0] = 0;
    return;
  }
  // An empty service message counts as none, so the fixed text is used instead.
  const char* message = service->matchmaking_message ? service->matchmaking_message(h) : nullptr;
  snprintf(model->netplay_status, sizeof(model->netplay_status), "%s",
           message && *message ? message : "Could not join the automatch queue.");
}

void QueueDialog(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  if (!model->automatch_open) return;
  void* h = service->handle;
  // The popup is opened once per open flag and centred only as it appears, so the player can move
  // it afterwards.
  if (!ImGui::IsPopupOpen("Automatch")) {
    ImGui::OpenPopup("Automatch");
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  }
  if (!ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
  ImGui::TextUnformatted(
      "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by queueing "
      "here, so neither side can change them once a pair is found.");
  ImGui::PopTextWrapPos();
  Spacer(8.0f);
  // A missing queue_count reads as zero queues and shows the warning below.
  int32_t count = service->queue_count ? service->queue_count(h) : 0;
  bool close = false;
  for (int32_t i = 0; i < count && service->get_queue; ++i) {
    NetplayQueue queue;
    // The record is zeroed and each field's last byte is forced to 0, so the strings stay bounded
    // even if the service fills a field to its end.
    memset(&queue, 0, sizeof(queue));
    if (!service->get_queue(h, i, &queue)) continue;
    queue.id[sizeof(queue.id) - 1] = 0;
    queue.label[sizeof(queue.label) - 1] = 0;
    ImGui::PushID(i);
    // A queue without a label is shown by its id.
    const char* label = queue.label[0] ? queue.label : queue.id;
    bool pressed = ImGui::Button(label, ImVec2(280.0f, 34.0f));
    Observe(label, true);
    // Any press closes the dialog, whether or not the join succeeded. A failure shows in the
    // status line.
    if (pressed && service->join_queue) {
      JoinQueue(service, model, queue.id);
      close = true;
    } else if (pressed) {
      close = true;
    }
    queue.description[sizeof(queue.description) - 1] = 0;
    queue.release[sizeof(queue.release) - 1] = 0;
    if (queue.description[0]) WrappedText(theme, kMuted, queue.description);
    if (queue.release[0]) {
      // 64 bytes hold "Release " plus the release field's 51 characters at most.
      char release[64];
      snprintf(release, sizeof(release), "Release %s", queue.release);
      ColoredText(theme, kMuted, release);
    }
    Spacer(6.0f);
    ImGui::PopID();
  }
  if (count == 0) ColoredText(theme, kWarning, "This server has no automatch queues.");
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) close = true;
  // Clearing the flag makes the early return above skip the dialog from the next frame on.
  if (close) {
    model->automatch_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void OfferDialog(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  const char* popup = "Match found";
  // A missing automatch_state reads as 0. Only states 2 and 3 count as an offer; 2 shows Accept
  // and Decline, and 3 shows the waiting text.
  int32_t state = service->automatch_state ? service->automatch_state(service->handle) : 0;
  bool offer_state = state == 2 || state == 3;
  // Outside an offer the flag resets so the next offer opens the popup again. A popup that is
  // still open falls through so it can be closed from inside.
  if (!offer_state) {
    model->match_offer_shown = 0;
    if (!ImGui::IsPopupOpen(popup)) return;
  } else if (!model->match_offer_shown) {
    // Once per offer: the dialog follows the state from 2 to 3 without opening again.
    model->match_offer_shown = 1;
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::OpenPopup(popup);
  }
  if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Popups can only be closed while they are the current one, so the ended offer is closed after
  // BeginPopupModal.
  if (!offer_state) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  void* h = service->handle;
  MatchOffer offer;
  memset(&offer, 0, sizeof(offer));
  // When the offer cannot be read, have is false and the zeroed, terminated fields show the
  // fallback texts.
  bool have = service->get_match_offer && service->get_match_offer(h, &offer);
  offer.opponent[sizeof(offer.opponent) - 1] = 0;
  offer.handle[sizeof(offer.handle) - 1] = 0;
  offer.country[sizeof(offer.country) - 1] = 0;
  offer.queue_label[sizeof(offer.queue_label) - 1] = 0;
  if (have) {
    qel_country_flag(theme, offer.country);
    ImGui::TextUnformatted(offer.opponent[0] ? offer.opponent : "Opponent");
    if (offer.handle[0]) {
      char handle[80];
      snprintf(handle, sizeof(handle), "@%s", offer.handle);
      ColoredText(theme, kMuted, handle);
    }
    Spacer(6.0f);
    char line[96];
    if (offer.queue_label[0]) {
      snprintf(line, sizeof(line), "Queue: %s", offer.queue_label);
      ColoredText(theme, kMuted, line);
    }
    // A negative latency means the estimate is unknown.
    if (offer.latency >= 0) {
      snprintf(line, sizeof(line), "Estimated latency: ~%d ms", offer.latency);
    } else {
      snprintf(line, sizeof(line), "Estimated latency: unknown");
    }
    ColoredText(theme, kMuted, line);
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
  }
  Spacer(6.0f);
  if (state == 3) {
    char waiting[112];
    snprintf(waiting, sizeof(waiting), "Waiting for %s to accept...",
             have && offer.opponent[0] ? offer.opponent : "the other player");
    ColoredText(theme, kSectionHeader, waiting);
    Spacer(6.0f);
    ColoredText(theme, kMuted, "If they decline you go back to the front of the queue, not the back.");
  } else {
    if (have) {
      char countdown[48];
      snprintf(countdown, sizeof(countdown), "Auto-declines in %ds", offer.seconds_left);
      // Five seconds or less left switches the countdown to the warning colour.
      ColoredText(theme, offer.seconds_left <= 5 ? kWarning : kPrimary, countdown);
      Spacer(6.0f);
    }
    // Answering does not close the popup; it closes once the service's state leaves 2 and 3.
    if (Button("Accept", ImVec2(140.0f, 34.0f)) && service->answer_match_offer) service->answer_match_offer(h, 1);
    ImGui::SameLine();
    if (Button("Decline", ImVec2(140.0f, 34.0f)) && service->answer_match_offer) service->answer_match_offer(h, 0);
    ColoredText(theme, kMuted, "Declining or letting this lapse puts you on a short queue cooldown.");
  }
  ImGui::EndPopup();
}

}  // namespace

void qel_automatch_join(const NetplayService* service, bool queued, LauncherModel* model) {
  if (!service || !model) return;
  void* h = service->handle;
  // While already queued the button leaves the queue, without touching the status line.
  if (queued) {
    if (service->leave_queue) service->leave_queue(h);
    return;
  }
  // With more than one queue the chooser opens. With zero or one, or without queue_count, the join
  // uses an empty queue id.
  if (service->queue_count && service->queue_count(h) > 1) {
    model->automatch_open = 1;
    return;
  }
  if (service->join_queue) JoinQueue(service, model, "");
}

void qel_automatch_join_model(LauncherModel* model) {
  if (!model || !model->netplay_available || !model->netplay) return;
  const NetplayService* service = model->netplay;
  // A state of 1 counts as queued; a missing state callback counts as not queued.
  bool queued = service->automatch_state && service->automatch_state(service->handle) == 1;
  qel_automatch_join(service, queued, model);
}

void qel_netplay_automatch_modal(LauncherModel* model, const QelTheme* theme) {
  if (!model || !model->netplay_available || !model->netplay) return;
  QueueDialog(model, theme, model->netplay);
  OfferDialog(model, theme, model->netplay);
}
