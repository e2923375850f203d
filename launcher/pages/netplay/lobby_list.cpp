// Screen 3: the rooms the service knows, the players online and the server chat; the footer's
// actions; the player menu every name offers; country flags.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/model/content.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/emoji.h"
#include "launcher/pages/netplay/lobby_room.h"
#include "launcher/pages/netplay/lobby_seats.h"
#include "launcher/pages/netplay/draw.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"

using namespace qel_netplay_draw;

// The page calls the chat panel through this pointer and skips the panel's body while it is null,
// so the drawing can be swapped without touching qel_netplay_page.
void (*g_qel_server_chat_panel)(LauncherModel*, const QelTheme*, const char*, const char*, const char*, const char*,
                                const char*, ChatEdit*) = qel_server_chat_panel;
// qel_netplay_page calls through this pointer on each frame the service reports a ready match; a
// null pointer leaves the match unlaunched.
void (*g_qel_netplay_launch)(LauncherModel* model) = qel_netplay_launch;

namespace {

// Set on the first frame qel_netplay_page draws, so settings loading, the two switch calls and the
// local address scan run once per visit; qel_netplay_page_reset clears it so the next visit
// repeats them.
bool g_qel_lobby_list_opened = false;

// qel_netplay_page recognises this status only by its "Connecting" prefix, clearing it once
// connected or replacing it with the failure text, so the opening word must stay.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(qel_text(text), prefix, std::strlen(prefix)) == 0;
}

// Signed in means sign_in_state answers 2 and a non-empty name comes back; any missing callback
// counts as signed out.
bool SignedInWithName(const NetplayService* s) {
  if (!s->sign_in_state || s->sign_in_state(s->handle) != 2 || !s->signed_in_name) return false;
  const char* name = s->signed_in_name(s->handle);
  return name && *name;
}

}  // namespace

void qel_netplay_page_reset(void) { g_qel_lobby_list_opened = false; }

// Pushes the cursor down by half the spare height, e.g. a 26 px row and 16 px text move 5 px; an
// item taller than the row is left where it is.
void qel_center_vertically(float row_height, float item_height) {
  float offset = (row_height - item_height) * 0.5f;
  if (offset > 0.0f) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + offset);
}

// Only the first two characters count, upper-cased, so "se" and "SE" both give SE; a one-letter
// code fails because its second byte is the terminator, and a false return means nothing was
// drawn.
bool qel_country_flag(const QelTheme* theme, const char* code) {
  if (!code || !code[0]) return false;
  char a = (char)std::toupper((unsigned char)code[0]);
  char b = (char)std::toupper((unsigned char)code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  const char* backend = g_qel_emoji_ops.backend_name ? g_qel_emoji_ops.backend_name() : nullptr;
  // A colour backend is any named backend other than "none" or "directwrite"; without one the flag
  // is drawn only when the atlas reports that pair available.
  bool colour = backend && std::strcmp(backend, "none") != 0 && std::strcmp(backend, "directwrite") != 0;
  if (emoji_flag_available(a, b) || colour) {
    char sequence[16];
    // Each letter becomes a regional-indicator code point counted from A; in UTF-8 each takes four
    // bytes, so the pair and terminator fit the 16-byte buffer.
    int32_t n = qel_utf8_encode(0x1F1E6u + (uint32_t)(a - 'A'), sequence);
    n += qel_utf8_encode(0x1F1E6u + (uint32_t)(b - 'A'), sequence + n);
    sequence[n] = 0;
    char glyphs[32];
    ImGui::TextUnformatted(Emoji(sequence, glyphs, sizeof glyphs));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    // Without a flag glyph the code is shown as muted text such as "[SE]".
    ImGui::TextColored(Color(theme, kMuted), "[%c%c]", a, b);
  }
  // Leaves the cursor on the same line with a 6 px gap so the caller's name follows the flag.
  ImGui::SameLine(0.0f, 6.0f);
  return true;
}

// ---------------------------------------------------------------- actions

void qel_netplay_connect(LauncherModel* m) {
  // Pushes the settings name before connecting, connects only when neither connected nor already
  // connecting, and always asks for a lobby refresh.
  const NetplayService* s = Service(m);
  if (!s) return;
  if (m->settings.player_name[0] && s->set_player_name) s->set_player_name(s->handle, m->settings.player_name);
  bool connected = s->is_connected && s->is_connected(s->handle);
  bool connecting = s->is_connecting && s->is_connecting(s->handle);
  if (!connected && !connecting && s->connect) s->connect(s->handle);
  if (s->refresh_lobbies) s->refresh_lobbies(s->handle);
  // Marks the refresh as begun so qel_netplay_page stops calling qel_netplay_refresh every frame
  // and may later turn the connecting text into a failure message.
  m->lobby_refresh_started = 1;
  // Asks again after connect, so a connection that is already up by now leaves no status text.
  if (!(s->is_connected && s->is_connected(s->handle))) SetStatus(m, kConnecting);
}

void qel_netplay_refresh(LauncherModel* m) {
  if (!m) return;
  // Mode 1 points the service at lobby source 1 and refreshes without any connect step, clearing
  // the status; every other mode goes through qel_netplay_connect.
  if (m->netplay_mode == 1) {
    const NetplayService* s = Service(m);
    if (s && s->set_lobby_source) s->set_lobby_source(s->handle, 1);
    if (s && s->refresh_lobbies) s->refresh_lobbies(s->handle);
    m->lobby_refresh_started = 1;
    m->netplay_status[0] = 0;
  } else {
    qel_netplay_connect(m);
  }
  // The selection is an index into the service's list, so it is dropped whenever the list is
  // fetched again.
  m->selected_lobby = -1;
}

void qel_netplay_enter_room(LauncherModel* m, const char* room_id, int32_t max_players) {
  bool lan = StartsWith(room_id, "lan:");
  m->in_lan_lobby = lan ? 1 : 0;
  launcher_copy_text(m->room_address, sizeof m->room_address, lan ? room_id + 4 : "");
  // Fewer than two players from the row falls back to the model's maximum for that kind of room.
  m->room_seat_count = max_players >= 2 ? max_players : launcher_netplay_max_players(m, lan ? 1 : 0);
}

void qel_netplay_join_selected(LauncherModel* m) {
  const NetplayService* s = Service(m);
  if (!s) return;
  // Each early exit leaves its reason in the status line for the page to show.
  if (m->selected_lobby < 0) return SetStatus(m, "Select a lobby from the server list.");
  LobbyRow row{};
  if (!s->get_lobby || !s->get_lobby(s->handle, m->selected_lobby, &row))
    return SetStatus(m, "Selected lobby is no longer available.");
  Terminate(row.id);
  // A locked row opens the password modal with an empty password instead of joining now.
  if (row.locked) {
    m->join_password[0] = 0;
    m->password_modal_open = 1;
    return;
  }
  if (!s->join_lobby) return;
  char bind[32];
  // A non-zero result from the bind lookup means no local port could be reserved, so the join is
  // not attempted.
  if (netplay_local_bind_address(bind, sizeof bind) != 0) return SetStatus(m, "No free UDP port near 7778. Try again.");
  int32_t result = s->join_lobby(s->handle, &row, "", bind);
  if (result == 0) {
    qel_netplay_enter_room(m, row.id, row.max_players);
  } else if (result == -3) {
    SetStatus(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  } else {
    SetStatus(m, "Could not join lobby.");
  }
}

void qel_netplay_local_network(LauncherModel* m) {
  const NetplayService* s = Service(m);
  if (!s) return;
  // The list is rebuilt from scratch on each call.
  m->local_address_count = 0;
  auto listed = [m](const char* address) {
    for (int32_t i = 0; i < m->local_address_count; ++i)
      if (std::strcmp(m->local_addresses[i].address, address) == 0) return true;
    return false;
  };
  // Reads at most eight addresses and stops at the first index the service refuses.
  for (int32_t i = 0; s->local_address && i < 8; ++i) {
    LocalAddress entry{};
    if (!s->local_address(s->handle, i, entry.address, sizeof entry.address, entry.label, sizeof entry.label)) break;
    // Forces termination whatever the service wrote.
    entry.address[63] = 0;
    entry.label[63] = 0;
    // Empty addresses and repeats already listed are skipped, so two interfaces reporting one
    // address give one entry.
    if (!entry.address[0] || listed(entry.address)) continue;
    m->local_addresses[m->local_address_count++] = entry;
  }
  // With nothing listed, the single local network address is tried as a fallback under a fixed
  // label.
  if (m->local_address_count == 0 && s->local_network_address) {
    LocalAddress entry{};
    if (s->local_network_address(s->handle, entry.address, sizeof entry.address) && entry.address[0]) {
      entry.address[63] = 0;
      launcher_copy_text(entry.label, sizeof entry.label, "Local network");
      m->local_addresses[m->local_address_count++] = entry;
    }
  }
  if (m->local_address_count == 0) {
    launcher_copy_text(m->advertised_ip, sizeof m->advertised_ip, "Unavailable");
    return;
  }
  const char* wanted = m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip;
  int32_t pick = 0;
  for (int32_t i = 0; i < m->local_address_count; ++i)
    if (std::strcmp(m->local_addresses[i].address, wanted) == 0) {
      pick = i;
      break;
    }
  char address[64];
  launcher_copy_text(address, sizeof address, m->local_addresses[pick].address);
  launcher_copy_text(m->advertised_ip, sizeof m->advertised_ip, address);
  launcher_copy_text(m->preferred_ip, sizeof m->preferred_ip, address);
}

void qel_open_host_lobby(LauncherModel* m) {
  const NetplayService* s = Service(m);
  if (!s) return;
  // Hosting needs the game content ready; the disc message, when set, explains why it is not.
  if (!launcher_netplay_content_ready(m)) {
    SetStatus(m, m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump before hosting.");
    return;
  }
  bool signed_in = SignedInWithName(s);
  // With neither a signed-in name nor a settings name, the name prompt opens instead of the host
  // modal.
  if (!signed_in && !m->settings.player_name[0]) return qel_netplay_reset_name(m);
  // Mode 1 hosts on the local network only and skips connecting to the lobby server.
  m->host_lan_only = m->netplay_mode == 1 ? 1 : 0;
  if (!m->host_lan_only) qel_netplay_connect(m);
  qel_netplay_local_network(m);
  if (!m->host_lobby_name[0]) {
    // A signed-in name takes priority over the settings name for the default, e.g. "Ana" gives
    // "Ana's Lobby"; an existing lobby name is kept.
    const char* name = signed_in ? s->signed_in_name(s->handle) : m->settings.player_name;
    std::snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", name);
  }
  m->host_password[0] = 0;
  m->host_modal_open = 1;
}

void qel_open_network_settings(LauncherModel* m) {
  if (!m) return;
  const NetplayService* s = Service(m);
  // Without a service or a URL callback the field starts empty.
  const char* url = s && s->get_lobby_url ? s->get_lobby_url(s->handle) : "";
  launcher_copy_text(m->lobby_url, sizeof m->lobby_url, url);
  m->network_modal_open = 1;
}

// ---------------------------------------------------------------- the display-size row

void qel_netplay_view_row(LauncherModel* m) {
  // The row appears only when there are at least two display options.
  if (!m || m->netplay_view_option_count <= 1 || !m->netplay_view_options) return;
  // A reference into the settings, so a pick here is stored in the settings directly.
  int32_t& index = m->settings.netplay_view_index;
  // An out-of-range index, e.g. after the option list shrank, falls back to the first option.
  if (index < 0 || index >= m->netplay_view_option_count) index = 0;
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("Your display##netplay_view", qel_text(m->netplay_view_options[index]))) {
    for (int32_t i = 0; i < m->netplay_view_option_count; ++i)
      if (ImGui::Selectable(qel_text(m->netplay_view_options[i]), i == index)) index = i;
    ImGui::EndCombo();
  }
  HoverText("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

// ---------------------------------------------------------------- the player menu

void qel_player_menu(LauncherModel* m, const QelTheme* theme, const char* account_id, const char* name,
                     const char* message_id) {
  // Only mode 2 has a player menu. The popup opens on a right click of the last drawn item, so
  // callers must call this right after drawing the name, inside a per-row ID scope so each row
  // gets its own popup.
  if (!m || m->netplay_mode != 2) return;
  ImGui::OpenPopupOnItemClick("##player_menu", ImGuiPopupFlags_MouseButtonRight);
  if (!ImGui::BeginPopup("##player_menu")) return;
  const char* shown = name && *name ? name : "Player";
  char encoded[96];
  ColoredText(theme, kMuted, Emoji(shown, encoded, sizeof encoded));
  ImGui::Separator();
  if (account_id && *account_id) {
    int32_t kind = moderation_kind(account_id);
    bool blocked = kind == kModerationBlocked;
    // Ignore shows checked for any moderation state and is disabled once blocked; clicking toggles
    // between none and ignored.
    if (ObservedMenuItem("Ignore Player", kind != kModerationNone, !blocked))
      moderation_set(account_id, shown, kind == kModerationNone ? kModerationIgnored : kModerationNone);
    HoverText(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
    // Block toggles between blocked and none, so blocking an ignored player replaces the ignore
    // and unblocking clears both.
    if (ObservedMenuItem("Block Player", blocked, true))
      moderation_set(account_id, shown, blocked ? kModerationNone : kModerationBlocked);
    HoverText("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const NetplayService* s = Service(m);
    // Reporting needs a message id and service support; the online panel passes no message id, so
    // its menus never offer it.
    if (message_id && *message_id && s && s->report_message) {
      ImGui::Separator();
      if (ObservedMenuItem("Report Message...", false, true)) {
        ReportDraft& r = m->report;
        // The draft is wiped before filling so nothing from an earlier report carries over.
        r = ReportDraft{};
        launcher_copy_text(r.message_id, sizeof r.message_id, message_id);
        launcher_copy_text(r.player_name, sizeof r.player_name, shown);
        r.open = 1;
      }
      HoverText(
          "Send this line to the server's moderation queue. The server records what IT relayed, not text from "
          "here.");
    }
    ImGui::Separator();
    if (ObservedMenuItem("Moderation list...", false, true)) m->moderation_modal_open = 1;
  } else {
    ColoredText(theme, kMuted, "Signed-out players cannot be ignored:");
    ColoredText(theme, kMuted, "there is no account to remember.");
  }
  ImGui::EndPopup();
}

// ---------------------------------------------------------------- players online

void qel_netplay_online_panel(LauncherModel* m, const QelTheme* theme, const NetplayService* s) {
  // Without a service or a count callback the panel draws nothing, not even its heading.
  if (!m || !s || !s->online_player_count) return;
  int32_t count = s->online_player_count(s->handle);
  ColoredText(theme, kHeading, "PLAYERS ONLINE");
  ImGui::SameLine();
  // A negative count is shown as 0 and, by the check below, treated as nobody online.
  ImGui::TextColored(Color(theme, kMuted), "%d", std::max(count, 0));
  HoverText("Players on the lobby server for this game.");
  Spacer(8.0f);
  if (count <= 0) {
    ObservedText(theme, kMuted, "Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
    // Rows the service fails to return are skipped, so fewer rows than the count may appear.
    for (int32_t i = 0; i < count; ++i) {
      OnlinePlayer p{};
      if (!s->get_online_player || !s->get_online_player(s->handle, i, &p)) continue;
      Terminate(p.name);
      Terminate(p.account_id);
      Terminate(p.country);
      Terminate(p.lobby_name);
      // Blocked players are left out entirely, but your own row is always shown.
      if (!p.is_you && moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26.0f);
      ImGui::TableNextColumn();
      qel_center_vertically(26.0f, ImGui::GetTextLineHeight());
      qel_country_flag(theme, p.country);
      char name[96];
      Emoji(p.name[0] ? p.name : "Player", name, sizeof name);
      if (p.is_you) {
        ObservedText(theme, kHeading, name);
        ImGui::SameLine();
        ColoredText(theme, kMuted, "(you)");
      } else {
        ObservedText(theme, kText, name);
        // The menu gets the raw name and no message id, so it can moderate but not report.
        qel_player_menu(m, theme, p.account_id, p.name, nullptr);
        if (moderation_is_listed(p.account_id)) {
          ImGui::SameLine();
          ColoredText(theme, kMuted, "(ignored)");
          char mark[128];
          // The observer hears the name and the mark as one label, e.g. "Ana (ignored)".
          std::snprintf(mark, sizeof mark, "%s (ignored)", name);
          Observe(mark, true);
        }
      }
      ImGui::TableNextColumn();
      qel_center_vertically(26.0f, ImGui::GetTextLineHeight());
      if (p.in_lobby) {
        // Hosting players show in green; the lobby name appears only as a hover tooltip.
        ColoredText(theme, p.hosting ? kGreen : kText, p.hosting ? "Hosting" : "In lobby");
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
          char lobby[96];
          ImGui::SetTooltip("%s", Emoji(p.lobby_name, lobby, sizeof lobby));
        }
      } else {
        ColoredText(theme, kMuted, "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// ---------------------------------------------------------------- the lobby table

namespace {

// Each row is one full-width selectable drawn first, with the cells then drawn over it from the
// row's top; AllowOverlap lets the Join button in the last cell take clicks over the selectable.
void LobbyTable(LauncherModel* m, const QelTheme* theme, const NetplayService* s, int32_t count) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
  ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
    ImGui::TableHeadersRow();
    const float text_h = ImGui::GetTextLineHeight();
    // Counts only rows the service actually returned, so the empty-table message also covers a
    // count whose rows all failed.
    int32_t shown = 0;
    bool ready = launcher_netplay_content_ready(m);
    for (int32_t i = 0; i < count; ++i) {
      LobbyRow row{};
      if (!s->get_lobby || !s->get_lobby(s->handle, i, &row)) continue;
      Terminate(row.id);
      Terminate(row.name);
      Terminate(row.country);
      ++shown;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 32.0f);
      ImGui::TableNextColumn();
      float row_y = ImGui::GetCursorPosY();
      char row_label[32];
      std::snprintf(row_label, sizeof row_label, "##lobby_row%d", i);
      // The selectable's id is the same in every row; PushID(i) above keeps the rows apart, while
      // row_label gives the observer a distinct name per row.
      if (ImGui::Selectable("##lobby_row", m->selected_lobby == i,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                            ImVec2(0.0f, 32.0f))) {
        m->selected_lobby = i;
        m->netplay_status[0] = 0;
      }
      Observe(row_label, true);
      // Read straight after the selectable so the hover test refers to the row and not to the
      // cells drawn over it.
      bool double_click = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
      ImGui::SameLine(0.0f, 0.0f);
      // The selectable moved the cursor below the row; returning to its top draws the flag and
      // name inside it.
      ImGui::SetCursorPosY(row_y);
      qel_center_vertically(32.0f, text_h);
      qel_country_flag(theme, row.country);
      // kind 1 adds its tag, and locked rows add theirs, both together when both apply.
      const char* suffix = row.kind == 1 && row.locked ? "  [ROZ-Adev] [locked]"
                           : row.locked                ? "  [locked]"
                           : row.kind == 1             ? "  [ROZ-Adev]"
                                                       : "";
      char name[96];
      // The default name and suffix are joined first and then fitted into the 96-byte buffer.
      std::string joined = std::string(row.name[0] ? row.name : "Unnamed lobby") + suffix;
      launcher_copy_text(name, sizeof name, joined.c_str());
      ImGui::TextUnformatted(name);
      Observe(name, true);

      ImGui::TableNextColumn();
      qel_center_vertically(32.0f, text_h);
      ImGui::Text("%d/%d", row.players, row.max_players);
      ImGui::TableNextColumn();
      qel_center_vertically(32.0f, text_h);
      if (row.spectators_allowed && row.max_spectators > 0) {
        ImGui::Text("%d/%d", row.spectators, row.max_spectators);
      } else {
        ColoredText(theme, kMuted, "No");
      }
      ImGui::TableNextColumn();
      qel_center_vertically(32.0f, text_h);
      // A negative latency is unknown and shown as a dash; an estimate is muted and prefixed with
      // "~".
      if (row.latency < 0) {
        ColoredText(theme, kMuted, "\xE2\x80\x94");
      } else if (row.latency_estimated) {
        ImGui::TextColored(Color(theme, kMuted), "~%d ms", row.latency);
      } else {
        ImGui::Text("%d ms", row.latency);
      }
      ImGui::TableNextColumn();
      qel_center_vertically(32.0f, 24.0f);
      float column = ImGui::GetContentRegionAvail().x;
      // Centres the 64 px button in wider columns, e.g. an 80 px column shifts it 8 px.
      if (column > 64.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (column - 64.0f) * 0.5f);
      char join_label[32];
      std::snprintf(join_label, sizeof join_label, "Join##%d", i);
      // Join is disabled until the game content is ready.
      bool join = Button(join_label, ImVec2(64.0f, 24.0f), ready);
      // The row's ID scope ends before acting, so the join runs outside it.
      ImGui::PopID();
      if (join) {
        m->selected_lobby = i;
        m->netplay_status[0] = 0;
        qel_netplay_join_selected(m);
      } else if (double_click) {
        m->selected_lobby = i;
        qel_netplay_join_selected(m);
      }
    }
    if (shown == 0) {
      ImGui::TableNextRow(0, 32.0f);
      ImGui::TableNextColumn();
      qel_center_vertically(32.0f, text_h);
      ObservedText(theme, kText, "No lobbies yet - host one.");
      // Steps through the four remaining columns so the placeholder row fills the table.
      for (int c = 1; c < 5; ++c) ImGui::TableNextColumn();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

void qel_netplay_page(LauncherModel* m, const QelTheme* theme) {
  const NetplayService* s = Service(m);
  if (!s) return;
  // Order matters below: one-time setup, the name prompt, the first refresh, pumping the service,
  // then reading its state for this frame's drawing.
  qel_netplay_view_row(m);
  if (!g_qel_lobby_list_opened) {
    g_qel_lobby_list_opened = true;
    qel_netplay_load_settings(m);
    if (s->second_switch) s->second_switch(s->handle, 1);
    if (s->first_switch) s->first_switch(s->handle, 1);
    qel_netplay_local_network(m);
  }
  // name_prompted makes the prompt open once per model rather than every frame after being
  // dismissed.
  if (!SignedInWithName(s) && !m->settings.player_name[0] && !m->name_modal_open && !m->name_prompted) {
    m->name_prompted = 1;
    qel_netplay_reset_name(m);
  }
  if (!m->lobby_refresh_started) qel_netplay_refresh(m);
  if (s->pump) s->pump(s->handle);
  qel_netplay_error_text(m, s);
  // The launch runs only when the service reports a ready match and the pointer is set.
  if (s->match_ready && s->match_ready(s->handle) && g_qel_netplay_launch) g_qel_netplay_launch(m);

  bool connected = s->is_connected && s->is_connected(s->handle);
  bool connecting = s->is_connecting && s->is_connecting(s->handle);
  // The connecting text clears once connected, and turns into a failure only after a refresh began
  // and the service has stopped trying.
  if (connected && StartsWith(m->netplay_status, "Connecting")) m->netplay_status[0] = 0;
  if (!connected && !connecting && m->lobby_refresh_started && StartsWith(m->netplay_status, "Connecting"))
    SetStatus(m, "Could not reach lobby server.");

  bool online = m->netplay_mode == 2;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // The players panel needs mode 2, both callbacks and at least 880 px; the list then gives up 320
  // px, the panel's 300 plus a 20 px gap, e.g. 1000 px leaves 680.
  bool side = online && s->online_player_count && s->get_online_player && avail.x >= 880.0f;
  bool chat = online && s->send_server_chat && s->server_chat_count && s->get_server_chat_line && connected;
  float list_w = side ? avail.x - 320.0f : 0.0f;
  float list_h = 0.0f;
  // Leaves 230 px for the chat plus spacing, e.g. 600 px height with 4 px inner spacing gives 600
  // - (230 + 10 + 2) = 358; at 430 px or less the height stays 0, the remaining height.
  if (chat && avail.y > 430.0f)
    list_h = avail.y - (230.0f + std::max(10.0f, 2.0f * ImGui::GetStyle().ItemInnerSpacing.y) + 2.0f);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h))) {
    ColoredText(theme, kHeading, "LOBBIES");
    if (m->netplay_status[0]) ObservedText(theme, kAmber, m->netplay_status);
    Spacer(6.0f);
    qel_netplay_push_blocked(m);
    // The source is set every frame before reading the count, 1 in mode 1 and 2 otherwise, so
    // switching modes changes the list at once.
    if (s->set_lobby_source) s->set_lobby_source(s->handle, m->netplay_mode == 1 ? 1 : 2);
    int32_t count = s->lobby_count ? s->lobby_count(s->handle) : 0;
    LobbyTable(m, theme, s, count);
  }
  // Called whether or not BeginChild returned true, as Dear ImGui requires for child windows.
  ImGui::EndChild();
  if (side) {
    ImGui::SameLine(0.0f, 20.0f);
    if (ImGui::BeginChild("netplay_online", ImVec2(300.0f, list_h))) qel_netplay_online_panel(m, theme, s);
    ImGui::EndChild();
  }
  if (chat) {
    // The panel draws only when the child is visible and the pointer is set; EndChild still runs
    // either way.
    if (ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f)) && g_qel_server_chat_panel)
      g_qel_server_chat_panel(m, theme, "server_chat", "SERVER CHAT",
                              "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said "
                              "while you are here.",
                              "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                              &m->server_chat_edit);
    ImGui::EndChild();
  }
  // Pops the transparent child background pushed before the lobby list, so all three children
  // share it.
  ImGui::PopStyleColor();
}
