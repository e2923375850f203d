/*
 * Draws the netplay lobby room page and its footer, and drives match start and launch. Each frame,
 * qel_lobby_page pumps the service, reports local readiness, and launches a settled match. It then
 * builds a LobbyView snapshot from the service's members and passes it to the seat panel, chat and
 * modals. The footer takes its own snapshot to choose between Leave, Settings, Mods, and PLAY or
 * Select. qel_lobby_start_match sets input delay and prediction from the highest remote round-trip
 * time before asking to start. qel_netplay_launch checks content and mods before handing the match
 * record to the model.
 */
#include "launcher/pages/netplay/lobby_room.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/netplay/lobby_seats.h"
#include "launcher/pages/netplay/lobby_settings.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/widgets/widgets.h"
#include "launcher/pages/mods/mods_screen.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"
#include "launcher/pages/setup/draw.h"
#include "mods/mods_provider.h"

// Lobby-clock deadline in seconds. Until then, incoming swap requests are declined without asking.
double g_qel_swap_decline_until = 0.0;
// Set by Later on the ROM prompt. Cleared when content becomes ready or the player leaves the
// lobby.
uint8_t g_qel_rom_prompt_dismissed = 0;
// Cleared each time the footer opens the Settings dialog.
uint8_t g_qel_match_settings_loaded = 0;

static double ImGuiClock() { return ImGui::GetTime(); }
// Clock behind a function pointer. It defaults to ImGui's time in seconds and can be replaced.
double (*g_qel_lobby_clock)(void) = ImGuiClock;

namespace {

using namespace qel_setup_draw;

constexpr int32_t kSectionHeader = 10;

const char* MediaNoun(const LauncherModel* model) {
  // Falls back to "ROM" when the noun is null or empty.
  return model->media_noun && model->media_noun[0] ? model->media_noun : "ROM";
}

bool InRoom(const LauncherModel* model, const NetplayService* service) {
  // The service's own answer wins. Without that callback, the LAN lobby flag decides.
  if (service->in_lobby) return service->in_lobby(service->handle) != 0;
  return model->in_lan_lobby != 0;
}

// Appends ", name" (or name first) while it fits; the text stays NUL-terminated.
void AppendName(char* out, size_t out_size, const char* name) {
  // Stops when not even one more character fits. Otherwise snprintf truncates. "Ann" then "Bo"
  // gives "Ann, Bo".
  size_t used = strlen(out);
  if (used + 1 >= out_size) return;
  snprintf(out + used, out_size - used, "%s%s", used ? ", " : "", name);
}

void SetStatus(LauncherModel* model, const char* text) {
  snprintf(model->netplay_status, sizeof(model->netplay_status), "%s", text);
}

// "Select %s…" with the media noun.
std::string SelectLabel(const LauncherModel* model) {
  char label[96];
  snprintf(label, sizeof(label), "Select %s\xE2\x80\xA6", MediaNoun(model));
  return label;
}

// Shows the incoming seat-swap question and sends the answer. It also ends the question when the
// request disappears, and auto-declines during the cool-down after "Keep my seat".
void SwapRequestModal(const NetplayService* service, const LobbyView& view, const QelTheme* theme) {
  if (!service->pending_swap) return;
  char name[64] = "";
  int32_t slot = -1;
  bool pending = service->pending_swap(service->handle, name, sizeof(name), &slot) != 0;
  if (!pending) {
    // Withdrawn, or answered elsewhere: the question goes away with it.
    if (ImGui::IsPopupOpen("Swap seats?") && ImGui::BeginPopupModal("Swap seats?")) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  double now = g_qel_lobby_clock();
  // Requests arriving within 30 seconds of a refusal are refused silently.
  if (now < g_qel_swap_decline_until) {
    if (service->answer_swap) service->answer_swap(service->handle, 0);
    return;
  }
  if (!ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
  if (slot >= 0) {
    // Slots at or past first_spectator_slot are spectator places. With a first slot of 4, slot 5
    // reads as S2; other slots read as P(slot+1).
    if (view.first_spectator_slot >= 1 && slot >= view.first_spectator_slot) {
      ImGui::Text("They are watching from S%d; you would move there and they would take your seat.",
                  slot - view.first_spectator_slot + 1);
    } else {
      ImGui::Text("They are in P%d; you would move there.", slot + 1);
    }
  }
  Spacer(8.0f);
  if (Button("Swap", ImVec2(120.0f, 0.0f))) {
    if (service->answer_swap) service->answer_swap(service->handle, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (Button("Keep my seat", ImVec2(140.0f, 0.0f))) {
    if (service->answer_swap) service->answer_swap(service->handle, 0);
    g_qel_swap_decline_until = now + 30.0;
    ImGui::CloseCurrentPopup();
  }
  (void)theme;
  ImGui::EndPopup();
}

// Fixed 520-pixel wide modal with room info above match settings. It has no title-bar close, so
// only Close clears lobby_settings_open.
void LobbySettingsModal(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                        const LobbyView& view) {
  if (!model->lobby_settings_open) return;
  if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  ImGui::SetNextWindowSizeConstraints(ImVec2(520.0f, 0.0f), ImVec2(520.0f, FLT_MAX));
  if (!ImGui::BeginPopupModal("Lobby Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  qel_lobby_room_info(model, theme, service);
  Spacer(14.0f);
  qel_lobby_match_settings(model, theme, service, view.is_host != 0);
  Spacer(8.0f);
  if (Button("Close", ImVec2(120.0f, 0.0f))) {
    model->lobby_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void LobbyChat(LauncherModel* model, const QelTheme* theme, const NetplayService* service) {
  // Full chat needs all three chat callbacks. Otherwise only a header and a notice are shown.
  if (service->send_chat && service->chat_count && service->get_chat_line) {
    ChatSource source{service->handle, service->send_chat, service->chat_count, service->get_chat_line};
    qel_chat_panel(model, theme, &source, "lobby_chat", "CHAT", "Say hello \xE2\x80\x94 everyone in the room sees this.",
                   "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.", &model->lobby_chat_edit);
    return;
  }
  ColoredText(theme, kSectionHeader, "CHAT");
  ImGui::TextUnformatted("This build does not have lobby chat.");
}

}  // namespace

// Picks input delay in frames from the highest remote round-trip time. Negative times count as
// zero.
int32_t qel_lobby_auto_input_delay(int32_t highest_rtt_ms, bool rollback) {
  int32_t c = std::max(highest_rtt_ms, 0);
  if (rollback) {
    if (c < 50) return 4;
    if (c < 80) return 5;
    if (c < 120) return 7;
    if (c < 160) return 8;
    if (c < 200) return 9;
    return 10;
  }
  // Delay-sync covers the round trip in whole 33 ms frames plus a jitter pad of three.
  int32_t frames = (c + 32) / 33;
  if (frames < 1) return 4;
  if (frames > 17) return 20;
  return frames + 3;
}

int32_t qel_lobby_auto_prediction(int32_t input_delay) {
  // Prediction is the delay plus 4, capped at 16: delay 7 gives 11, delay 13 gives 16. Delays
  // below 2 get 6.
  if (input_delay < 2) return 6;
  return std::min(input_delay + 4, 16);
}

void qel_lobby_snapshot(LauncherModel* model, const NetplayService* service, LobbyView* view) {
  // Zeroed first, so an early return leaves an empty view.
  memset(view, 0, sizeof(*view));
  if (!model || !service) return;
  void* h = service->handle;
  view->is_host = service->is_host && service->is_host(h) ? 1 : 0;
  int32_t member_count = service->member_count ? service->member_count(h) : 0;

  int32_t seats = 0;
  int32_t reported = service->seat_count ? service->seat_count(h) : 0;
  // A reported count above 1 is trusted and remembered. Otherwise the remembered count is used,
  // then the netplay player maximum. The result is clamped to 2..kLobbySeats.
  if (reported > 1) {
    seats = reported;
    model->room_seat_count = reported;
  } else {
    seats = model->room_seat_count;
    if (seats < 1) seats = launcher_netplay_max_players(model, model->in_lan_lobby ? 1 : 0);
  }
  view->seat_count = std::clamp(seats, 2, (int32_t)kLobbySeats);

  if (service->has_spectator_seats && service->has_spectator_seats(h)) {
    int32_t places = service->spectator_seat_count ? service->spectator_seat_count(h) : 0;
    view->spectator_places = std::clamp(places, 0, (int32_t)kLobbySpectatorPlaces);
    view->first_spectator_slot = service->first_spectator_slot ? service->first_spectator_slot(h) : 0;
    // Without a positive first spectator slot, no spectator places are shown.
    if (view->first_spectator_slot <= 0) view->spectator_places = 0;
  }

  for (int32_t i = 0; i < member_count && service->get_member; ++i) {
    LobbyMember member;
    memset(&member, 0, sizeof(member));
    if (!service->get_member(h, i, &member)) continue;
    member.name[sizeof(member.name) - 1] = 0;
    // Spectators are stored by place relative to the first spectator slot. Members outside both
    // ranges are dropped.
    int32_t place = member.slot - view->first_spectator_slot;
    if (member.spectator && view->spectator_places > 0 && place >= 0 && place < view->spectator_places) {
      view->spectators[place] = member;
      view->spectator_taken[place] = member.name[0] != 0;
    } else if (!member.spectator && member.slot >= 0 && member.slot < kLobbySeats) {
      view->seats[member.slot] = member;
      view->seat_taken[member.slot] = member.name[0] != 0;
    }
  }

  for (int32_t s = 0; s < view->seat_count; ++s) {
    if (!view->seat_taken[s]) continue;
    ++view->seated;
    const LobbyMember& m = view->seats[s];
    // The host counts as seated but is never checked for readiness or files.
    if (m.host) continue;
    // A remote player who has every mod but still lacks files is added as "Name (files)" to the
    // waiting text.
    if (m.mods_known && !m.local && m.needs_mods == 0 && m.needs_files > 0) {
      ++view->needs_files_count;
      std::string files = qel_lobby_mods_text(model, m.needed_features);
      size_t used = strlen(view->needs_files_text);
      snprintf(view->needs_files_text + used, sizeof(view->needs_files_text) - used, "%s%s (%s)", used ? ", " : "",
               m.name, files.c_str());
    }
    if (!m.ready || (m.mods_known && m.needs_mods > 0)) {
      ++view->not_ready_count;
      AppendName(view->not_ready_names, sizeof(view->not_ready_names), m.name);
    }
  }

  std::vector<MissingModFile> missing = qel_lobby_missing_files(model, service);
  view->missing_files_count = (int32_t)missing.size();
  for (const MissingModFile& file : missing)
    AppendName(view->missing_files_names, sizeof(view->missing_files_names), file.resource.label);

  view->local_not_ready = launcher_content_ready(model) ? 0 : 1;
  bool kinds = service->lobby_kinds_available && service->lobby_kinds_available(h);
  bool kind_linked = service->lobby_kind && service->lobby_kind(h) == 1;
  // Linked consoles need at least 4 seats and either available lobby kinds or kind 1 already set.
  view->linked_consoles = view->seat_count >= 4 && (kind_linked || kinds) ? 1 : 0;
}

// Order matters: rollback mode, then delay, then prediction (which uses the chosen delay), then
// request_start, then start_match.
void qel_lobby_start_match(LauncherModel* model, const NetplayService* service) {
  if (!model || !service) return;
  void* h = service->handle;
  if (service->set_rollback_enabled) service->set_rollback_enabled(h, model->rollback_enabled ? 1 : 0);

  // The local member's own time says nothing about the link to the others.
  int32_t highest = 0;
  int32_t member_count = service->member_count ? service->member_count(h) : 0;
  for (int32_t i = 0; i < member_count && service->get_member; ++i) {
    LobbyMember member;
    memset(&member, 0, sizeof(member));
    if (!service->get_member(h, i, &member) || member.local) continue;
    highest = std::max(highest, member.rtt);
  }

  bool rollback = model->rollback_enabled != 0;
  // Auto values are written back to the model so the settings show what was used. Manual choices
  // are left alone.
  if (!model->manual_input_delay && service->set_input_delay) {
    model->input_delay = qel_lobby_auto_input_delay(highest, rollback);
    service->set_input_delay(h, model->input_delay);
  }
  if (rollback && !model->manual_input_prediction && service->set_input_prediction) {
    model->input_prediction = qel_lobby_auto_prediction(model->input_delay);
    service->set_input_prediction(h, model->input_prediction);
  }
  if (service->request_start) {
    // A missing count callback counts as mods ready.
    bool mods_ready = !service->missing_mod_count || service->missing_mod_count(h) == 0;
    service->request_start(h, mods_ready ? 1 : 0);
  }
  // A missing start_match or a non-zero result leaves a status message and stops.
  if (!service->start_match || service->start_match(h, &model->settings) != 0) {
    SetStatus(model, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  model->netplay_status[0] = 0;
  // Launches now if already ready. Otherwise each page frame re-checks match_ready and launches
  // then.
  if (service->match_ready && service->match_ready(h)) {
    qel_netplay_launch(model);
  } else {
    SetStatus(model, "Starting match\xE2\x80\xA6");
  }
}

// Consumes a settled match. Both a zero return and a record not marked ready leave the match with
// the service for later.
void qel_netplay_launch(LauncherModel* model) {
  if (!model || !model->netplay_available || !model->netplay || !model->netplay->settle_match) return;
  const NetplayService* service = model->netplay;
  void* h = service->handle;
  NetplayMatchRecord record;
  memset(&record, 0, sizeof(record));
  // settle_match fills the record.
  if (service->settle_match(h, &record) == 0 || record.ready == 0) return;

  if (!launcher_content_ready(model)) {
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", MediaNoun(model));
    snprintf(model->netplay_status, sizeof(model->netplay_status), "Cannot start: select your %s first.",
             MediaNoun(model));
    if (service->match_taken) service->match_taken(h);
    return;
  }
  const ModsProvider* provider = model->mods_provider;
  if (provider && provider->match_mods && provider->match_mods(provider->context, model->rom_path) == 0) {
    qel_mod_error_text(model);
    const char* why = model->mods_status;
    // The reason is capped at 145 characters so it fits after the prefix.
    snprintf(model->netplay_status, sizeof(model->netplay_status), "Cannot start: %.145s",
             why[0] ? why : "this lobby's mods could not be applied on this machine.");
    // Handed back like a match without content: the service would otherwise settle it again next frame.
    if (service->match_taken) service->match_taken(h);
    return;
  }
  // The record goes into the settings before the play action is raised.
  model->settings.netplay_match = record;
  if (service->match_taken) service->match_taken(h);
  model->action = kModelActionPlay;
}

void qel_lobby_select_rom(LauncherModel* model) {
  if (!model) return;
  char title[64];
  snprintf(title, sizeof(title), "Select %s", MediaNoun(model));
  qel_select_game_file(model, title, model->content_patterns, model->content_pattern_count,
                       model->content_description, false);
}

// Keeps the ROM prompt open while local content is not ready, unless Later dismissed it. Ready
// content resets the dismissal and closes any open prompt.
void qel_lobby_game_rom_card(LauncherModel* model, const QelTheme* theme, const LobbyView* view) {
  const char* popup = "Game ROM needed";
  bool open = ImGui::IsPopupOpen(popup);
  if (!view->local_not_ready) {
    g_qel_rom_prompt_dismissed = 0;
    if (!open) return;
  } else if (!g_qel_rom_prompt_dismissed && !g_qel_builtin_browser.open && !open) {
    ImGui::OpenPopup(popup);
  }
  if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!view->local_not_ready) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* game = model->title && model->title[0] ? model->title : "this game";
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
  ImGui::Text("Every player runs the match from their own copy of %s. Select your %s so the match can start.", game,
              MediaNoun(model));
  // The "not recognized" line appears only when a file is chosen but fails verification.
  if (model->rom_path[0] && !launcher_content_ready(model)) {
    ImGui::PushStyleColor(ImGuiCol_Text, Color(theme, kWarning));
    ImGui::Text("%s is not a recognized copy of %s.", launcher_file_name_part(model->rom_path), game);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  Spacer(8.0f);
  std::string select = SelectLabel(model);
  if (Button(select.c_str(), ImVec2(180.0f, 0.0f))) {
    // The popup closes before the file picker starts.
    ImGui::CloseCurrentPopup();
    qel_lobby_select_rom(model);
  }
  ImGui::SameLine();
  if (Button("Later", ImVec2(120.0f, 0.0f))) {
    g_qel_rom_prompt_dismissed = 1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void qel_lobby_page(LauncherModel* model, const QelTheme* theme) {
  if (!model || !model->netplay_available || !model->netplay) return;
  const NetplayService* service = model->netplay;
  void* h = service->handle;
  qel_netplay_view_row(model);
  // Pump runs before anything reads service state this frame.
  if (service->pump) service->pump(h);
  qel_netplay_error_text(model, service);

  int32_t card = qel_local_memcard_offer(model);
  // A memory card is offered only for results 0 or 1.
  if (service->offer_memory_card && (card == 0 || card == 1)) service->offer_memory_card(h, card, -1);
  if (service->set_local_ready) service->set_local_ready(h, launcher_content_ready(model) ? 1 : 0);
  // Launch is checked before the in-room test, so a settled match still starts.
  if (service->match_ready && service->match_ready(h)) qel_netplay_launch(model);

  if (!InRoom(model, service)) {
    ImGui::TextUnformatted("Leaving lobby\xE2\x80\xA6");
    return;
  }
  LobbyView view;
  qel_lobby_snapshot(model, service, &view);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  float width = ImGui::GetContentRegionAvail().x;
  // At 920 pixels or wider, seats and a 380-pixel chat sit side by side. Narrower layouts stack
  // them, with chat 320 pixels tall.
  if (width >= 920.0f) {
    ImGui::BeginChild("lobby_seats", ImVec2(width - 400.0f, 0.0f));
    qel_lobby_seats_panel(model, theme, service, &view);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, 20.0f);
    ImGui::BeginChild("lobby_side", ImVec2(380.0f, 0.0f));
    LobbyChat(model, theme, service);
    ImGui::EndChild();
  } else {
    ImGui::BeginChild("lobby_seats", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
    qel_lobby_seats_panel(model, theme, service, &view);
    ImGui::EndChild();
    Spacer(12.0f);
    ImGui::BeginChild("lobby_side", ImVec2(0.0f, 320.0f));
    LobbyChat(model, theme, service);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();

  // Modals come after the main layout so they draw over it.
  LobbySettingsModal(model, theme, service, view);
  SwapRequestModal(service, view, theme);
  qel_lobby_game_rom_card(model, theme, &view);
  qel_lobby_mods_panel(model, theme, service, view.is_host != 0);
  // The mod-files prompt waits while the Mods dialog is open or the ROM is missing, so only one
  // prompt competes.
  if (!model->lobby_mods_open && !view.local_not_ready)
    qel_lobby_mod_files_needed(model, theme, service, view.is_host != 0);
}

void qel_lobby_footer(LauncherModel* model, const QelTheme* theme, float top, float height, float width) {
  if (!model || !model->netplay_available || !model->netplay) return;
  const NetplayService* service = model->netplay;
  void* h = service->handle;
  float left = ImGui::GetCursorScreenPos().x;
  LobbyView view;
  qel_lobby_snapshot(model, service, &view);
  bool host = view.is_host != 0;

  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  bool leave = Button("Leave Lobby", ImVec2(150.0f, height));
  ImGui::PopStyleColor(4);
  // Leaving resets the lobby state in the model and the ROM prompt, tells the service, and returns
  // to the lobby list.
  if (leave) {
    model->in_lan_lobby = 0;
    model->lobby_settings_open = 0;
    model->lobby_mods_open = 0;
    model->room_seat_count = 0;
    g_qel_rom_prompt_dismissed = 0;
    if (service->leave_lobby) service->leave_lobby(h);
    launcher_set_screen(model, kScreenLobbyList);
    model->lobby_refresh_started = 0;
    return;
  }

  ImGui::SetCursorScreenPos(ImVec2(left + 160.0f, top));
  if (Button(host ? "Settings" : "Room Info", ImVec2(130.0f, height), true, nullptr,
             host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose")) {
    g_qel_match_settings_loaded = 0;
    model->lobby_settings_open = 1;
  }
  if (model->mods_provider) {
    ImGui::SetCursorScreenPos(ImVec2(left + 300.0f, top));
    if (Button(host ? "Mods" : "View Mods", ImVec2(130.0f, height), true, nullptr,
               host ? "Pick the mods everyone in this lobby will run"
                    : "See the mods the host has enabled for this lobby"))
      model->lobby_mods_open = 1;
  }

  // The right-hand control is 210 pixels wide, aligned to the footer's right edge.
  float right = left + width - 210.0f;
  ImGui::SetCursorScreenPos(ImVec2(right, top));
  if (host) {
    const char* why = nullptr;
    // The first failing check gives the tooltip reason. PLAY is enabled only when every check
    // passes and why stays null.
    if (view.seated < 2) {
      why = "Waiting for another player to join";
    } else if (view.local_not_ready) {
      why = "Select your copy of the game first";
    } else if (view.missing_files_count > 0) {
      why = "Select the files this lobby's mods need first";
    } else if (view.not_ready_count > 0) {
      why = "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    } else if (view.needs_files_count > 0) {
      why = "Waiting for every player to select the files this lobby's mods need";
    }
    bool play = qel_big_button("##lobby_play", "PLAY", ImVec2(210.0f, height), why == nullptr, false);
    Observe("##lobby_play", why == nullptr);
    if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why);
    if (play) qel_lobby_start_match(model, service);
  } else if (view.local_not_ready) {
    std::string label = SelectLabel(model);
    bool select = qel_big_button("##lobby_select_rom", label.c_str(), ImVec2(210.0f, height), true, false);
    Observe("##lobby_select_rom", true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The match cannot start until you select your copy of the game.");
    if (select) qel_lobby_select_rom(model);
  } else {
    // Guests with content ready only see this waiting text, centred vertically and aligned right.
    const char* text = "Waiting for the host to start\xE2\x80\xA6";
    ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorScreenPos(ImVec2(left + width - size.x, top + (height - size.y) * 0.5f));
    ColoredText(theme, kMuted, text);
  }
}
