// The netplay dialogs: Host Lobby, Join Direct, Join Lobby, Network Settings, Ignored & Blocked and
// Report Message. Each opens while its model flag is set and closes by clearing it.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/model/content.h"
#include "launcher/pages/netplay/automatch.h"
#include "launcher/pages/netplay/draw.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"

using namespace qel_netplay_draw;

// This stays set across frames until the Host Lobby dialog closes, is cancelled, or creates a
// lobby.
char g_qel_host_error[160] = "";
// A replaceable hook; qel_netplay_dialogs skips it when it is null.
void (*g_qel_automatch_dialogs)(LauncherModel* model, const QelTheme* theme) = qel_netplay_automatch_modal;

namespace {

// Shown when no local bind address can be found for a join.
constexpr const char* kNoBindPort = "No free UDP port near 7778. Try again.";
// A Join Direct room id: "lan:" with the host and port, at most 95 characters.
constexpr size_t kDirectRoomIdSize = 96;

struct ReportReason {
  const char* label;
  const char* code;
};
// The label fills the Reason combo and the code is sent with the report. The report dialog indexes
// this by r.reason and assumes seven entries (0..6).
constexpr ReportReason kReportReasons[] = {
    {"Harassment", "harassment"},         {"Hate speech", "hate_speech"}, {"Threats", "threats"},
    {"Sexual content", "sexual_content"}, {"Spam", "spam"},               {"Cheating claim", "cheating_claim"},
    {"Something else", "other"},
};

void MutedLabel(const QelTheme* theme, const char* text) { ColoredText(theme, kMuted, text); }

// The format must consume exactly one %s, the port text; the result is cut to the buffer's 160
// bytes.
void HostError(const char* format, const char* port) {
  std::snprintf(g_qel_host_error, sizeof g_qel_host_error, format, port);
}

// A LAN lobby needs its exact port, so it asks for a different one. Online hosting searches nearby
// ports, so its failure means none was free.
void PortInUse(LauncherModel* m) {
  if (m->host_lan_only) {
    HostError("Port %s is already in use. Choose a different port for this LAN lobby.", m->host_port);
  } else {
    HostError("No free UDP port near %s. Try again.", m->host_port);
  }
}

void CreateLobby(LauncherModel* m) {
  const NetplayService* s = Service(m);
  if (!s) return;
  // The name check only runs for a non-empty name when the service offers it. A rejected name goes
  // to the name field's error line and nothing is created.
  if (s->name_rejected && m->host_lobby_name[0] && s->name_rejected(s->handle, m->host_lobby_name)) {
    launcher_copy_text(m->lobby_name_error, sizeof m->lobby_name_error,
                       "That lobby name can't be used. Please rename the lobby.");
    return;
  }
  if (!s->create_lobby) return;
  bool lan = m->host_lan_only != 0;
  // Online hosting connects to the lobby service before building the lobby.
  if (!lan) qel_netplay_connect(m);
  char address[96];
  // The address is the advertised IP and the port text joined as "ip:port"; the port is then
  // parsed back out of it.
  std::snprintf(address, sizeof address, "%s:%s", m->advertised_ip, m->host_port);
  int32_t port = netplay_port_from_address(address);
  if (!lan) {
    // A negative result means no free port was found. A different free port is written into the
    // address, and failing to rewrite it is treated like a port in use.
    int32_t free = netplay_find_free_port(port, 32);
    if (free < 0 || (free != port && netplay_address_with_port(address, sizeof address, free) != 0))
      return PortInUse(m);
  } else if (!netplay_udp_port_free(port)) {
    return PortInUse(m);
  }
  const char* name = m->host_lobby_name[0] ? m->host_lobby_name : "Netplay Lobby";
  // Players are capped at 8 and clamped to at least 2: a cap of 1 still gives 2, and a request of
  // 6 under a cap of 4 gives 4.
  int32_t cap = std::min(launcher_netplay_max_players(m, lan ? 1 : 0), 8);
  int32_t players = std::clamp(m->host_max_players, 2, std::max(cap, 2));
  // Rollback, prediction and delay are pushed before create_lobby so the new lobby starts with
  // them.
  if (s->set_rollback_enabled) s->set_rollback_enabled(s->handle, m->rollback_enabled);
  if (s->set_input_prediction) s->set_input_prediction(s->handle, m->input_prediction);
  if (s->set_input_delay) s->set_input_delay(s->handle, m->input_delay);
  int32_t result = s->create_lobby(s->handle, name, address, m->host_password, &m->settings, lan ? 1 : 0, players);
  // -4 is reported as a port problem; any other non-zero result gets the generic error.
  if (result == -4) return PortInUse(m);
  if (result != 0) return launcher_copy_text(g_qel_host_error, sizeof g_qel_host_error, "Could not create lobby.");
  // The port after the last colon is copied back, so a port substituted by the free-port search
  // shows in the field and is saved.
  const char* colon = std::strrchr(address, ':');
  launcher_copy_text(m->host_port, sizeof m->host_port, colon ? colon + 1 : m->host_port);
  launcher_copy_text(m->room_address, sizeof m->room_address, address);
  launcher_copy_text(m->preferred_ip, sizeof m->preferred_ip, m->advertised_ip);
  qel_netplay_save_settings(m);
  m->room_seat_count = players;
  g_qel_host_error[0] = 0;
  // A LAN lobby, or one created while the service reports no connection (or cannot say), is marked
  // as a LAN lobby.
  m->in_lan_lobby = lan || !(s->is_connected && s->is_connected(s->handle)) ? 1 : 0;
  m->host_modal_open = 0;
}

void AddressChoice(LauncherModel* m) {
  // With fewer than two local addresses there is nothing to choose, so the advertised IP is shown
  // read-only.
  if (m->local_address_count < 2) {
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_ip", m->advertised_ip, sizeof m->advertised_ip, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  // This writes "label (address)", or the bare address when there is no label, into out and
  // returns out. The same buffer serves the preview and each row because ImGui uses each text
  // immediately.
  auto shown = [](const LocalAddress& a, char* out, size_t size) {
    if (a.label[0]) {
      std::snprintf(out, size, "%s (%s)", a.label, a.address);
    } else {
      std::snprintf(out, size, "%s", a.address);
    }
    return out;
  };
  int32_t current = 0;
  // The entry matching the advertised IP is preselected; when none matches, the first entry is
  // shown.
  for (int32_t i = 0; i < m->local_address_count; ++i)
    if (std::strcmp(m->local_addresses[i].address, m->advertised_ip) == 0) {
      current = i;
      break;
    }
  char text[140];
  ImGui::SetNextItemWidth(-1.0f);
  if (ImGui::BeginCombo("##host_ip", shown(m->local_addresses[current], text, sizeof text))) {
    for (int32_t i = 0; i < m->local_address_count; ++i) {
      ImGui::PushID(i);
      // Choosing an address sets both the advertised and the preferred IP and saves them right
      // away.
      if (ImGui::Selectable(shown(m->local_addresses[i], text, sizeof text), i == current)) {
        char address[64];
        launcher_copy_text(address, sizeof address, m->local_addresses[i].address);
        launcher_copy_text(m->advertised_ip, sizeof m->advertised_ip, address);
        launcher_copy_text(m->preferred_ip, sizeof m->preferred_ip, address);
        qel_netplay_save_settings(m);
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void MaxPlayers(LauncherModel* m, const QelTheme* theme, const NetplayService* s, bool kinds, int32_t kind) {
  // The cap comes from the LAN or online limit, whichever applies, and is at most 8. The online
  // limit is kept only for the LAN note below.
  int32_t cap = std::min(launcher_netplay_max_players(m, m->host_lan_only ? 1 : 0), 8);
  int32_t online = launcher_netplay_max_players(m, 0);
  // The stored choice is pulled into range each frame: 5 under a cap of 4 becomes 4, and 0 becomes
  // 2.
  m->host_max_players = std::min(cap, std::max(m->host_max_players, 2));
  // The combo is locked when only two players are possible or when the lobby type fixes the count.
  bool disabled = cap < 3 || kinds;
  MutedLabel(theme, "Max Players");
  char value[16];
  std::snprintf(value, sizeof value, "%d", m->host_max_players);
  ImGui::SetNextItemWidth(140.0f);
  ImGui::BeginDisabled(disabled);
  if (ImGui::BeginCombo("##host_max_players", value)) {
    for (int32_t n = 2; n <= cap; ++n) {
      std::snprintf(value, sizeof value, "%d", n);
      if (ImGui::Selectable(value, n == m->host_max_players)) {
        m->host_max_players = n;
        if (s->set_max_players) {
          // A non-negative answer sets rollback on or off to match it; a negative answer leaves it
          // unchanged.
          int32_t answer = s->set_max_players(s->handle, n);
          if (answer >= 0) m->rollback_enabled = answer != 0 ? 1 : 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  Observe("##host_max_players", !disabled);
  char note[64];
  // The LAN limit is explained only when hosting online would allow more players.
  if (m->host_lan_only && !kinds && cap < online) {
    ImGui::SameLine();
    std::snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", cap);
    ColoredText(theme, kMuted, note);
    std::snprintf(note, sizeof note, "Host online for up to %d players.", online);
    ColoredText(theme, kMuted, note);
  } else if (disabled) {
    ImGui::SameLine();
    ColoredText(theme, kMuted,
                kinds ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)");
  }
}

}  // namespace

void qel_netplay_host_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m) return;
  // Whenever the dialog is not showing, the old error is cleared so a reopened dialog starts
  // clean.
  if (!BeginModal("Host Lobby", m->host_modal_open, 520.0f)) {
    g_qel_host_error[0] = 0;
    return;
  }
  const NetplayService* s = Service(m);
  // An all-null service stands in when there is none, so the callback checks below simply find
  // nothing to call.
  static const NetplayService kNone{};
  if (!s) s = &kNone;
  MutedLabel(theme, "Lobby name");
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_lobby_name", m->host_lobby_name, sizeof m->host_lobby_name);
  Observe("##host_lobby_name", true);
  // Editing the name clears a previous rejection message.
  if (ImGui::IsItemEdited()) m->lobby_name_error[0] = 0;
  if (m->lobby_name_error[0]) WrappedAt(theme, kAmber, m->lobby_name_error, 430.0f);

  bool kinds = s->lobby_kinds_available && s->lobby_kinds_available(s->handle);
  int32_t kind = 0;
  if (kinds) {
    static const char* const kKinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                         "ROZ-Adev \xE2\x80\x94 2 consoles, 4 players"};
    kind = s->lobby_kind ? s->lobby_kind(s->handle) : 0;
    MutedLabel(theme, "Lobby Type");
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
      for (int32_t k = 0; k < 2; ++k)
        if (ImGui::Selectable(kKinds[k], k == kind) && s->set_lobby_kind) s->set_lobby_kind(s->handle, k);
      ImGui::EndCombo();
    }
    // The kind is read again after a possible change so the rest of this frame shows what the
    // service actually accepted.
    kind = s->lobby_kind ? s->lobby_kind(s->handle) : 0;
    if (kind == 1) {
      ImGui::SameLine();
      ColoredText(theme, kMuted, "P1/P2 on console A, P3/P4 on console B");
    }
    // A lobby type fixes the player count, overriding the user's choice: 4 for type 1, otherwise
    // 2.
    m->host_max_players = kind == 1 ? 4 : 2;
  }
  MaxPlayers(m, theme, s, kinds, kind);

  // Spectators are offered only for online lobbies, and only when the service can both read and
  // set the option.
  if (!m->host_lan_only && s->spectators_allowed && s->set_spectators_allowed) {
    bool allowed = s->spectators_allowed(s->handle) != 0;
    if (ImGui::Checkbox("Allow Spectators", &allowed)) s->set_spectators_allowed(s->handle, allowed ? 1 : 0);
    Observe("Allow Spectators", true);
    ImGui::SameLine();
    ColoredText(theme, kMuted, "up to 4, on top of the players");
  }

  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    MutedLabel(theme, "Advertised IP Address");
    ImGui::TableNextColumn();
    MutedLabel(theme, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    AddressChoice(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##host_port", m->host_port, sizeof m->host_port, ImGuiInputTextFlags_CharsDecimal);
    Observe("##host_port", true);
    // The port is saved once editing ends, not on every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) qel_netplay_save_settings(m);
    ImGui::EndTable();
  }
  MutedLabel(theme, "Password (optional)");
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);

  if (Button("Cancel", ImVec2(120.0f, 0.0f))) {
    g_qel_host_error[0] = 0;
    m->host_modal_open = 0;
  }
  ImGui::SameLine();
  bool ready = launcher_netplay_content_ready(m);
  const char* ip = m->advertised_ip;
  // The two placeholder texts mean the address is not known yet, so they keep Create Lobby
  // disabled.
  bool address_known = ip[0] && std::strcmp(ip, "Unavailable") != 0 && std::strcmp(ip, "Detecting...") != 0;
  bool enabled = netplay_port_text_valid(m->host_port) && address_known && ready;
  const char* hint = nullptr;
  // The hint only explains missing content; a bad port or unknown address disables the button
  // without a hint.
  if (!ready) hint = m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump for netplay.";
  if (Button("Create Lobby", ImVec2(150.0f, 0.0f), enabled, hint)) CreateLobby(m);
  if (g_qel_host_error[0]) WrappedAt(theme, kAmber, g_qel_host_error, 430.0f);
  ImGui::EndPopup();
}

void qel_netplay_direct_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m || !BeginModal("Join Direct", m->join_direct_open, 0.0f)) return;
  WrappedAt(theme, kText,
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
            "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Qorm) lobbies: join from the server list instead.",
            480.0f);
  Spacer(6.0f);
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText("Host IP", m->direct_host, sizeof m->direct_host);
  Observe("Host IP", true);
  ImGui::SetNextItemWidth(160.0f);
  ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
  Observe("Port", true);
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  Spacer(6.0f);
  if (m->netplay_status[0]) WrappedAt(theme, kAmber, m->netplay_status, 480.0f);
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) m->join_direct_open = 0;
  ImGui::SameLine();
  bool enabled = m->direct_host[0] && netplay_port_text_valid(m->direct_port);
  const NetplayService* s = Service(m);
  if (Button("Join Direct", ImVec2(140.0f, 0.0f), enabled) && s && s->join_lobby) {
    // The service reads a whole room record, so the id goes into a zeroed one. A direct id may run
    // past the listed rooms' id field into the rest of the record, which holds nothing else here.
    static_assert(sizeof(LobbyRow) >= kDirectRoomIdSize, "a direct room id fits the record");
    // The id is written at the very start of the zeroed record and is limited to 96 bytes,
    // including the terminator.
    LobbyRow row{};
    char* id = reinterpret_cast<char*>(&row);
    int n = std::snprintf(id, kDirectRoomIdSize, "lan:%s:%s", m->direct_host, m->direct_port);
    char bind[32];
    // A negative result or one of 96 or more means the id did not fit, so nothing is sent.
    if (n < 0 || (size_t)n >= kDirectRoomIdSize) {
      SetStatus(m, "That host address and port are too long to join directly.");
    } else if (netplay_local_bind_address(bind, sizeof bind) != 0) {
      SetStatus(m, kNoBindPort);
    } else {
      // On success the room is entered with 0 as its seat count. -2 and -3 get their own messages,
      // and every other failure gets the generic one.
      int32_t result = s->join_lobby(s->handle, &row, m->join_password, bind);
      if (result == 0) {
        qel_netplay_enter_room(m, id, 0);
        m->netplay_status[0] = 0;
        m->join_direct_open = 0;
      } else if (result == -2) {
        SetStatus(m, "Incorrect password.");
      } else if (result == -3) {
        SetStatus(m,
                  "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and "
                  "the firewall allows the game port.");
      } else {
        SetStatus(m, "Could not join (lobby full, already started, or game/version mismatch).");
      }
    }
  }
  ImGui::EndPopup();
}

void qel_netplay_password_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m || !BeginModal("Join Lobby", m->password_modal_open, 0.0f)) return;
  ImGui::SetNextItemWidth(320.0f);
  ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
  Observe("Password", true);
  if (m->netplay_status[0]) WrappedAt(theme, kAmber, m->netplay_status, 420.0f);
  Spacer(6.0f);
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) m->password_modal_open = 0;
  ImGui::SameLine();
  const NetplayService* s = Service(m);
  LobbyRow row{};
  if (Button("Join", ImVec2(120.0f, 0.0f)) && s && s->get_lobby && s->join_lobby) {
    char bind[32];
    // The lobby is fetched again at click time, so one that has gone away is reported instead of
    // joined.
    if (!s->get_lobby(s->handle, m->selected_lobby, &row)) {
      SetStatus(m, "Selected lobby is no longer available.");
    } else if (netplay_local_bind_address(bind, sizeof bind) != 0) {
      SetStatus(m, kNoBindPort);
    } else {
      Terminate(row.id);
      int32_t result = s->join_lobby(s->handle, &row, m->join_password, bind);
      if (result == 0) {
        // The room takes its seat count from the fetched lobby row.
        qel_netplay_enter_room(m, row.id, row.max_players);
        m->password_modal_open = 0;
        m->netplay_status[0] = 0;
      } else if (result == -2) {
        SetStatus(m, "Incorrect password.");
      } else if (result == -3) {
        SetStatus(m, "No LAN/Direct IP lobby at that address.");
      } else {
        SetStatus(m, "Could not join lobby.");
      }
    }
  }
  ImGui::EndPopup();
}

void qel_netplay_network_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m || !BeginModal("Network Settings", m->network_modal_open, 520.0f)) return;
  const NetplayService* s = Service(m);
  MutedLabel(theme, "Lobby server URL");
  ImGui::SetNextItemWidth(440.0f);
  bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                                ImGuiInputTextFlags_EnterReturnsTrue);
  Observe("##lobby_server_url", true);
  Spacer(6.0f);
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) {
    // Cancel throws away the edit by reloading the service's URL, or an empty string without one.
    launcher_copy_text(m->lobby_url, sizeof m->lobby_url, s && s->get_lobby_url ? s->get_lobby_url(s->handle) : "");
    m->network_modal_open = 0;
  }
  ImGui::SameLine();
  bool save = Button("Save", ImVec2(120.0f, 0.0f), m->lobby_url[0] != 0);
  // Either Save or Enter in the field applies a non-empty URL: the service gets it, settings are
  // saved, and it reconnects.
  if ((save || enter) && m->lobby_url[0]) {
    if (s && s->set_lobby_url) s->set_lobby_url(s->handle, m->lobby_url);
    qel_netplay_save_settings(m);
    qel_netplay_connect(m);
    m->network_modal_open = 0;
  }
  ImGui::EndPopup();
}

void qel_netplay_moderation_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m || !BeginModal("Ignored & Blocked", m->moderation_modal_open, 520.0f)) return;
  if (moderation_count() > 0) {
    WrappedAt(theme, kText,
              "Names are only labels -- the list follows the account, so renaming does not escape it.", 480.0f);
    Spacer(6.0f);
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      for (int32_t i = 0; i < moderation_count(); ++i) {
        char id[40], label[64];
        int32_t kind = 0;
        // The table stops at the first entry that cannot be read.
        if (!moderation_entry_at(i, id, sizeof id, label, sizeof label, &kind)) break;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char encoded[96];
        ObservedText(theme, kText, Emoji(label[0] ? label : "(unknown)", encoded, sizeof encoded));
        ImGui::TableNextColumn();
        ColoredText(theme, kind == kModerationBlocked ? kAmber : kMuted,
                    kind == kModerationBlocked ? "Blocked" : "Ignored");
        ImGui::TableNextColumn();
        char remove[32];
        // The "##%d" suffix gives each row's Remove button its own ID behind the same visible
        // label.
        std::snprintf(remove, sizeof remove, "Remove##%d", i);
        if (Button(remove, ImVec2(84.0f, 0.0f))) {
          // Removal stores the entry with an empty label and no state. The loop then stops because
          // the count and positions have changed for the rest of this frame.
          moderation_set(id, "", kModerationNone);
          break;
        }
      }
      ImGui::EndTable();
    }
  } else {
    ObservedText(theme, kText, "Nobody is ignored or blocked.");
    ColoredText(theme, kMuted, "Right-click a player's name to add one.");
  }
  Spacer(6.0f);
  if (Button("Close", ImVec2(120.0f, 0.0f))) m->moderation_modal_open = 0;
  ImGui::EndPopup();
}

void qel_netplay_report_modal(LauncherModel* m, const QelTheme* theme) {
  if (!m || !BeginModal("Report Message", m->report.open, 520.0f)) return;
  ReportDraft& r = m->report;
  ImGui::TextUnformatted("Reporting a message from");
  ImGui::SameLine(0.0f, 5.0f);
  char name[96];
  ImGui::TextUnformatted(Emoji(r.player_name, name, sizeof name));
  Spacer(6.0f);
  // The reason is pulled back to 0 when it falls outside the seven table entries, because it
  // indexes kReportReasons directly.
  if (r.reason < 0 || r.reason > 6) r.reason = 0;
  ImGui::TextUnformatted("Reason");
  ImGui::SetNextItemWidth(260.0f);
  if (ImGui::BeginCombo("##report_reason", kReportReasons[r.reason].label)) {
    for (int32_t i = 0; i < 7; ++i)
      if (ImGui::Selectable(kReportReasons[i].label, i == r.reason)) r.reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::SetNextItemWidth(460.0f);
  ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", r.note, sizeof r.note);
  WrappedAt(theme, kText,
            "The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.",
            460.0f);
  if (r.error[0]) WrappedAt(theme, kAmber, r.error, 460.0f);
  if (Button("Cancel", ImVec2(120.0f, 0.0f))) r.open = 0;
  ImGui::SameLine();
  const NetplayService* s = Service(m);
  // Sending needs a service with report_message and the id of the message being reported.
  bool enabled = s && s->report_message && r.message_id[0];
  if (Button("Send Report", ImVec2(150.0f, 0.0f), enabled)) {
    const char* ids[1] = {r.message_id};
    // Only the one message id, the reason's code and the note are sent. A failure keeps the dialog
    // open with the error, and success closes it and confirms in the status line.
    if (s->report_message(s->handle, ids, 1, kReportReasons[r.reason].code, r.note) != 0) {
      launcher_copy_text(r.error, sizeof r.error, "Could not send the report. Are you still connected?");
    } else {
      r.open = 0;
      SetStatus(m, "Report sent to the moderation queue.");
    }
  }
  ImGui::EndPopup();
}

void qel_netplay_dialogs(LauncherModel* m, const QelTheme* theme) {
  // Nothing is drawn when netplay is unavailable. Otherwise each dialog is called every frame and
  // shows only while its own flag is set.
  if (!m || !m->netplay_available) return;
  qel_netplay_host_modal(m, theme);
  qel_netplay_direct_modal(m, theme);
  qel_netplay_password_modal(m, theme);
  qel_netplay_network_modal(m, theme);
  qel_netplay_moderation_modal(m, theme);
  qel_netplay_report_modal(m, theme);
  qel_netplay_player_name_modal(m, theme);
  // The automatch dialogs come last, through the replaceable hook.
  if (g_qel_automatch_dialogs) g_qel_automatch_dialogs(m, theme);
}
