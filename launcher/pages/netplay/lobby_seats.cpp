/*
 * Draws the lobby room's player and spectator tables and the chat panel with Dear ImGui, turning
 * clicks and drags into calls on the NetplayService function pointers. qel_lobby_seats_panel
 * builds up to two SeatTable views over the LobbyView snapshot. qel_lobby_seats_table lays out six
 * columns and calls qel_lobby_seat_row for each row in its range. Each row is a drag source
 * carrying its slot number and a drop target that passes the dragged slot to DropOnRow. Failed
 * requests write model->netplay_status, which the panel shows above the tables on later frames.
 * qel_chat_panel reads lines through a ChatSource and keeps the newest serial in ChatEdit so it
 * scrolls only when a new line arrives.
 */
#include "launcher/pages/netplay/lobby_seats.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/model/console_profile.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/emoji.h"
#include "launcher/pages/netplay/lobby_settings.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"
#include "launcher/pages/setup/draw.h"

namespace {

using namespace qel_setup_draw;

// Theme colour roles for Color and ColoredText; kBorder draws the outlines and handle of controls
// the local player cannot use.
constexpr int32_t kBorder = 6;
constexpr int32_t kSectionHeader = 10;
// Every seat row, its full-width drop target, its drag handle and its vertical text centring use
// this height.
constexpr float kRowHeight = 42.0f;
// Drag-and-drop type tag. Sources and targets must use the same string, and the payload is the
// dragged slot as one int32_t.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";
constexpr const char* kBoot = "\xF0\x9F\xA5\xBE";  // U+1F97E

bool IsPsx(const LauncherModel* model) { return launcher_profile_is(model->profile, "psx"); }

// Formats into the fixed-size model->netplay_status, truncating long text; the seats panel keeps
// showing it until something overwrites it.
__attribute__((format(printf, 2, 3))) void SetStatus(LauncherModel* model, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(model->netplay_status, sizeof(model->netplay_status), format, args);
  va_end(args);
}

// The table holding a slot and the member there; false when no table holds it.
bool FindSlot(const SeatTable* tables, int32_t count, int32_t slot, const SeatTable** table, int32_t* row) {
  // A slot maps to a table by its offset from first_slot. With a spectator table at first_slot 4
  // holding 2 rows, slot 5 gives row 1, and slot 3 matches neither that table nor a 4-row player
  // table at 0..3 only if out of range. The first table that covers the slot wins.
  for (int32_t t = 0; t < count; ++t) {
    int32_t r = slot - tables[t].first_slot;
    if (r >= 0 && r < tables[t].rows) {
      *table = &tables[t];
      *row = r;
      return true;
    }
  }
  return false;
}

void CentredText(float row_height, const char* text) {
  // Moves the cursor down by half the height left over. With a 42-pixel row and a 16-pixel line,
  // the text starts 13 pixels lower.
  float y = ImGui::GetCursorPosY() + (row_height - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SetCursorPosY(y);
  ImGui::TextUnformatted(text);
}

void DrawHandle(ImVec2 min, ImVec2 size, ImU32 color) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  float cx = min.x + size.x * 0.5f;
  float cy = min.y + size.y * 0.5f;
  // Three 14-pixel horizontal strokes, 4 pixels apart, centred in the handle's rectangle.
  for (int32_t i = -1; i <= 1; ++i) {
    float y = cy + (float)i * 4.0f;
    draw->AddLine(ImVec2(cx - 7.0f, y), ImVec2(cx + 7.0f, y), color, 1.5f);
  }
}

ImU32 U32(const QelTheme* theme, int32_t role) { return ImGui::ColorConvertFloat4ToU32(Color(theme, role)); }

// The boot emoji centred in a 34 x 34 box that is already laid out.
void BootIn(ImVec2 min, ImVec2 max) {
  char glyph[32];
  // The encoded glyph goes into the local buffer. The text origin (min + max - size) / 2 centres
  // it in the given box.
  const char* text = qel_emoji_encode(kBoot, glyph, sizeof(glyph));
  ImVec2 size = ImGui::CalcTextSize(text);
  ImGui::GetWindowDrawList()->AddText(
      ImVec2((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text), text);
}

// Decides what a drop means, in order. A drop on its own slot, or from a slot no table holds, does
// nothing. The host moves anyone else with move_member, and moves themselves only across tables
// when the room lets the host spectate. Everyone else may only move themselves. A taken target
// becomes a swap request, and an open one becomes a seat request.
void DropOnRow(LauncherModel* model, const NetplayService* service, const SeatTable* table, int32_t row,
               const SeatTable* tables, int32_t table_count, bool is_host, int32_t dragged_slot) {
  int32_t slot = table->first_slot + row;
  const SeatTable* source = nullptr;
  int32_t source_row = 0;
  if (dragged_slot == slot || !FindSlot(tables, table_count, dragged_slot, &source, &source_row)) return;
  void* h = service->handle;
  const LobbyMember& dragged = source->members[source_row];
  const LobbyMember& occupant = table->members[row];
  bool taken = table->taken[row] != 0;
  bool moving_self = dragged.local != 0;
  bool crosses = source->spectator || table->spectator;
  // Treated as false when the service lacks the operation, so a host without it stays in the
  // player table.
  bool host_may_spectate = service->host_may_spectate && service->host_may_spectate(h);

  if (is_host && service->move_member && (!moving_self || (crosses && host_may_spectate))) {
    if (service->move_member(h, dragged_slot, slot) != 0)
      SetStatus(model, "Could not move %s to %s%d.", dragged.name, table->prefix, row + 1);
    return;
  }
  if (!moving_self) return;  // guests may only move themselves

  // Blocks two cases when the host may not spectate: the host dropping themselves into the
  // spectator table, or a spectating guest dropping onto the seat the host holds, which would push
  // the host out of play.
  bool host_leaves_play = is_host && table->spectator;
  bool guest_takes_hosts_seat = !is_host && taken && occupant.host && source->spectator;
  if (crosses && (host_leaves_play || guest_takes_hosts_seat) && !host_may_spectate) {
    SetStatus(model, "%s", "This room cannot run the match with the host in the spectator table.");
    return;
  }
  // A taken seat never gets a direct seat request. Its occupant is asked to swap, or the drop is
  // refused with a status when swaps are unsupported.
  if (taken) {
    if (service->request_swap) {
      if (service->request_swap(h, slot) != 0) SetStatus(model, "Could not ask %s to swap seats.", occupant.name);
    } else {
      SetStatus(model, "%s%d is taken.", table->prefix, row + 1);
    }
    return;
  }
  // A missing request_seat and a non-zero result give the same refusal message.
  if (!service->request_seat || service->request_seat(h, slot) != 0)
    SetStatus(model, "Could not move to %s%d (seat refused by the host).", table->prefix, row + 1);
}

// Picks the first label that applies: host, then spectator, then missing mods, then missing files,
// then ready. The mod and file checks count only when mods_known is set. It writes the matching
// colour role through role.
const char* StatusText(const SeatTable* table, const LobbyMember& m, int32_t* role) {
  if (m.host) {
    *role = kSuccess;
    return "Host";
  }
  if (table->spectator) {
    *role = kMuted;
    return "Watching";
  }
  if (m.mods_known && m.needs_mods > 0) {
    *role = kWarning;
    return "Needs mods";
  }
  if (m.mods_known && m.needs_files > 0) {
    *role = kWarning;
    return "Needs files";
  }
  if (m.ready) {
    *role = kSuccess;
    return "Connected";
  }
  *role = kWarning;
  return "Not ready";
}

// Tooltip for the status cell just drawn. The file list appears only when mods are satisfied but
// files are not. The BIOS line is shown only on PlayStation profiles when the member's BIOS is
// known and no earlier case applied.
void StatusHover(LauncherModel* model, const SeatTable* table, const LobbyMember& m) {
  if (!ImGui::IsItemHovered()) return;
  bool file_or_mod = m.mods_known && (m.needs_mods > 0 || m.needs_files > 0);
  if (table->spectator) {
    ImGui::SetTooltip("Runs the match in sync. Its controllers do not reach the game.");
  } else if (!m.host && !m.ready && !file_or_mod) {
    ImGui::SetTooltip("Has not selected their copy of the game yet.");
  } else if (!m.host && m.mods_known && m.needs_mods == 0 && m.needs_files > 0) {
    std::string files = qel_lobby_mods_text(model, m.needed_features);
    ImGui::SetTooltip("Has to select: %s", files.c_str());
  } else if (IsPsx(model) && m.bios_known) {
    ImGui::SetTooltip("BIOS: %s%s", m.uses_open_bios ? "OpenBIOS" : "SCPH-1001",
                      m.has_bios_dump ? "" : " (no SCPH dump)");
  }
}

}  // namespace

// Returns -1 for a null model or a non-PlayStation profile, and 0 when memory card slot 1 is
// disabled. Otherwise it returns 1 when slot 1 has no path, has not been scanned, or is formatted.
// The ternary binds loosest, so the whole or-chain picks between 1 and 0.
int32_t qel_local_memcard_offer(const LauncherModel* model) {
  if (!model || !IsPsx(model)) return -1;
  if (!model->settings.memory_card_enabled[0]) return 0;
  bool no_file = model->settings.memory_card_path[0][0] == 0;
  return no_file || !model->memcard_scanned[0] || model->memcard_formatted[0] ? 1 : 0;
}

// A small toggle box for P2's memory card. It is lit only when the member can bring a card, has
// one, offers it and the host allows guest cards. The local member with a card can always click
// it. The host can click it to turn an offered card off, or to allow guest cards when they are
// blocked.
void qel_lobby_memcard_choice(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                              const LobbyMember* member, bool is_host) {
  void* h = service->handle;
  // Guest cards count as allowed when the service lacks this query.
  bool allowed = !service->guest_memory_cards_allowed || service->guest_memory_cards_allowed(h);
  bool on = member->card_capable && member->card_present && member->card_offered && allowed;
  bool local_can = member->local && member->card_capable && member->card_present;
  bool clickable = local_can || (is_host && (on || !allowed));
  // Fixed IDs are unique only within the enclosing PushID(slot) of the row that calls this.
  ImGui::PushID("p2_memcard_choice");
  bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26.0f, 18.0f));
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (on) draw->AddRectFilled(min, max, U32(theme, kAccent), 3.0f);
  draw->AddRect(min, max, U32(theme, on ? kAccent : kMuted), 3.0f);
  if (clickable && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (clicked && clickable) {
    // The local member's toggle wins even when that member is also the host. The offer sends
    // whether slot 1 can bring a card, plus the flipped offer state.
    if (member->local && service->offer_memory_card) {
      service->offer_memory_card(h, qel_local_memcard_offer(model) > 0 ? 1 : 0, member->card_offered ? 0 : 1);
    } else if (is_host && service->allow_guest_memory_cards) {
      service->allow_guest_memory_cards(h, on ? 0 : 1);
    }
  }
  if (ImGui::IsItemHovered()) {
    const char* name = member->name;
    // Tooltips follow the same priority as the lit state: on, then blocked by the host, then
    // unable, then no card, then not offered.
    if (on) {
      ImGui::SetTooltip("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                        "match. The host's slot-2 card is not used.%s",
                        name, clickable ? "\nClick to turn it off." : "");
    } else if (!allowed) {
      if (!member->card_capable) {
        ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", name);
      } else {
        ImGui::SetTooltip("Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                          "choices only.%s",
                          is_host ? "\nClick to allow P2's card." : "");
      }
    } else if (!member->card_capable) {
      ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", name);
    } else if (!member->card_present) {
      if (member->local) {
        ImGui::SetTooltip("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
      } else {
        ImGui::SetTooltip("%s has no slot-1 memory card to bring.", name);
      }
    } else if (member->local) {
      ImGui::SetTooltip("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                        "games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
    } else {
      ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
    }
  }
  ImGui::PopID();
}

// Draws one row across six columns. It assumes the caller already began a six-column table, as
// qel_lobby_seats_table does. Drop handling runs before the columns are drawn, so a drop's service
// request is made during this frame.
void qel_lobby_seat_row(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                        const SeatTable* table, int32_t row, const SeatTable* tables, int32_t table_count,
                        bool is_host, float text_height) {
  void* h = service->handle;
  int32_t slot = table->first_slot + row;
  const LobbyMember& member = table->members[row];
  bool taken = table->taken[row] != 0;
  char place[16];
  snprintf(place, sizeof(place), "%s%d", table->prefix, row + 1);
  char key[48];

  // Slots are unique across both tables, so widget IDs of player and spectator rows never collide.
  ImGui::PushID(slot);
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::TableSetColumnIndex(0);
  ImVec2 cell = ImGui::GetCursorPos();
  // One invisible selectable spans the whole row as the drop target. AllowOverlap lets the handle,
  // menu and kick button drawn later over it still take clicks.
  ImGui::Selectable("##member_row_drop", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                    ImVec2(0.0f, kRowHeight));
  snprintf(key, sizeof(key), "drop:%s", place);
  Observe(key, true);
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
      int32_t dragged = 0;
      // The slot is copied only when the payload holds exactly one int32_t.
      if (payload->DataSize == (int)sizeof(int32_t)) memcpy(&dragged, payload->Data, sizeof(dragged));
      DropOnRow(model, service, table, row, tables, table_count, is_host, dragged);
    }
    ImGui::EndDragDropTarget();
  }

  // Column 0: the drag handle.
  ImGui::SetCursorPos(cell);
  // Only a taken seat can be dragged: by the host when moves are supported, or by the member's own
  // launcher when it can request seats or swaps.
  bool draggable = taken && ((is_host && service->move_member) ||
                             (member.local && (service->request_seat || service->request_swap)));
  ImGui::InvisibleButton("##handle", ImVec2(28.0f, kRowHeight));
  snprintf(key, sizeof(key), "handle:%s", place);
  Observe(key, draggable);
  DrawHandle(ImGui::GetItemRectMin(), ImGui::GetItemRectSize(), U32(theme, draggable ? kMuted : kBorder));
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      // ImGui copies the payload, so passing the address of the local slot is enough for the drop
      // on a later frame.
      ImGui::SetDragDropPayload(kPayload, &slot, sizeof(slot));
      const char* state = member.host ? "Host" : table->spectator ? "Watching" : "Connected";
      ImGui::Text("%s  %s  %s", place, member.name, state);
      ImGui::EndDragDropSource();
    }
  }

  // Column 1: the place.
  ImGui::TableSetColumnIndex(1);
  CentredText(kRowHeight, place);

  // Column 2: flag and name, or an open place.
  ImGui::TableSetColumnIndex(2);
  // Centres text-height content in the row; columns 3 and 4 repeat this.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - text_height) * 0.5f);
  if (taken) {
    qel_country_flag(theme, member.country);
    char encoded[128];
    ImGui::TextUnformatted(qel_emoji_encode(member.name, encoded, sizeof(encoded)));
    if (!member.local) qel_player_menu(model, theme, member.account_id, member.name, nullptr);
    // The card toggle appears only beside player slot 1, labelled P2, on PlayStation profiles with
    // card support.
    bool psx_card = IsPsx(model) && !table->spectator && slot == 1 && service->offer_memory_card &&
                    qel_local_memcard_offer(model) >= 0;
    if (psx_card) {
      ImGui::SameLine(0.0f, 8.0f);
      qel_lobby_memcard_choice(model, theme, service, &member, is_host);
    }
  } else {
    ColoredText(theme, kMuted, table->spectator ? "Open seat" : "Open slot");
  }

  // Column 3: status.
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - text_height) * 0.5f);
  if (taken) {
    int32_t role = kPrimary;
    const char* status = StatusText(table, member, &role);
    ColoredText(theme, role, status);
    StatusHover(model, table, member);
  } else {
    ColoredText(theme, kMuted, "Waiting");
  }

  // Column 4: latency.
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - text_height) * 0.5f);
  // Shows latency only for remote members; a negative rtt, like the local player's own row, shows
  // a dash.
  if (taken && !member.local && member.rtt >= 0) {
    ImGui::Text("%d ms", member.rtt);
  } else {
    ColoredText(theme, kMuted, "\xE2\x80\x94");
  }

  // Column 5: kick.
  ImGui::TableSetColumnIndex(5);
  // Centres the 34-pixel kick box in the row.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - 34.0f) * 0.5f);
  snprintf(key, sizeof(key), "kick:%s", place);
  // The host can kick any seated member except the host, when the service supports it.
  if (is_host && taken && !member.host && service->kick_member) {
    bool kick = ImGui::Button("##kick", ImVec2(34.0f, 34.0f));
    Observe(key, true);
    BootIn(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Kick player");
    if (kick) service->kick_member(h, slot);
  } else {
    // A dummy the size of the kick button keeps the column aligned. It is drawn as an outlined box
    // with the same glyph, and its tooltip gives the first reason that applies.
    ImGui::Dummy(ImVec2(34.0f, 34.0f));
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(min, max, U32(theme, kBorder), 4.0f);
    BootIn(min, max);
    if (ImGui::IsItemHovered()) {
      const char* why = !is_host ? "Only the host can kick"
                        : !taken ? (table->spectator ? "Open seat" : "Open slot")
                        : member.host ? "Cannot kick the host"
                                      : "Kick unavailable";
      ImGui::SetTooltip("%s", why);
    }
  }
  ImGui::PopID();
}

// Draws rows first_row up to end_row, cut at the table's row count. The whole tables array is
// passed on so a drop can find a dragged member in the other table.
void qel_lobby_seats_table(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                           const char* table_id, const char* title, int32_t table_index, int32_t first_row,
                           int32_t end_row, const SeatTable* tables, int32_t table_count, bool is_host) {
  const SeatTable* table = &tables[table_index];
  if (title) ColoredText(theme, kMuted, title);
  ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  // ImGui requires EndTable only after BeginTable returns true, so a clipped table returns at
  // once.
  if (!ImGui::BeginTable(table_id, 6, flags)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40.0f);
  // An explicit weight: a proportional one taken from a frame where the column measured nothing
  // divides by zero inside the table layout.
  ImGui::TableSetupColumn(table->spectator ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100.0f);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72.0f);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56.0f);
  ImGui::TableHeadersRow();
  float text_height = ImGui::GetTextLineHeight();
  for (int32_t row = first_row; row < end_row && row < table->rows; ++row)
    qel_lobby_seat_row(model, theme, service, table, row, tables, table_count, is_host, text_height);
  ImGui::EndTable();
}

void qel_lobby_seats_panel(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                           const LobbyView* view) {
  void* h = service->handle;
  bool is_host = view->is_host != 0;
  ColoredText(theme, kSectionHeader, "PLAYERS");
  ImGui::SameLine(0.0f, 0.0f);
  char seated[48];
  snprintf(seated, sizeof(seated), "  %d / %d seated", view->seated, view->seat_count);
  ColoredText(theme, kMuted, seated);
  // Shows the last failure or swap message from any earlier frame.
  if (model->netplay_status[0]) WrappedText(theme, kWarning, model->netplay_status);

  // Index 0 is always the player table starting at slot 0 with prefix P. Index 1 exists only when
  // the room has spectator places, starting at the view's first spectator slot.
  SeatTable tables[2];
  int32_t count = 0;
  tables[count++] = {view->seats, view->seat_taken, view->seat_count, 0, false, "P"};
  if (view->spectator_places > 0)
    tables[count++] = {view->spectators, view->spectator_taken, view->spectator_places, view->first_spectator_slot,
                       true, "S"};

  // Linked-console rooms draw the player table twice from table 0: rows 0 and 1, then rows 2 up to
  // at most 3. Row labels and slots stay continuous, P1 to P4.
  if (view->linked_consoles) {
    ImGui::TextUnformatted("ROZ-Adev lobby");
    ImGui::SameLine(0.0f, 0.0f);
    ColoredText(theme, kMuted, " \xE2\x80\x94 two linked consoles, 2 players each");
    qel_lobby_seats_table(model, theme, service, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", 0, 0, 2,
                          tables, count, is_host);
    qel_lobby_seats_table(model, theme, service, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", 0, 2,
                          std::min(view->seat_count, 4), tables, count, is_host);
    if (!view->seat_taken[2] && !view->seat_taken[3])
      WrappedText(theme, kMuted, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
  } else {
    qel_lobby_seats_table(model, theme, service, "lobby_players", view->spectator_places > 0 ? "Players" : nullptr, 0,
                          0, view->seat_count, tables, count, is_host);
  }

  // The note uses the same conditions that light the P2 card toggle.
  if (IsPsx(model) && view->seat_taken[1] && service->offer_memory_card && qel_local_memcard_offer(model) >= 0) {
    const LobbyMember& p2 = view->seats[1];
    bool allowed = !service->guest_memory_cards_allowed || service->guest_memory_cards_allowed(h);
    if (p2.card_capable && p2.card_present && p2.card_offered && allowed)
      ImGui::Text("P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.", p2.name);
  }

  if (view->spectator_places > 0) {
    Spacer(8.0f);
    qel_lobby_seats_table(model, theme, service, "lobby_spectators", "Spectators", 1, 0, view->spectator_places,
                          tables, count, is_host);
    // Stops at the first spectator row held by the host. The wording depends on whether that host
    // is this launcher.
    for (int32_t i = 0; i < view->spectator_places; ++i) {
      if (!view->spectator_taken[i] || !view->spectators[i].host) continue;
      WrappedText(theme, kMuted,
                  view->spectators[i].local
                      ? "You are hosting from the spectator table: you keep save states and the host controls; your "
                        "controller is not in the game."
                      : "The host is spectating and still runs the match.");
      break;
    }
  }

  // Summarises the BIOS choice from seated players only. The host's choice wins when it uses the
  // open BIOS or its BIOS is unknown. Otherwise the proprietary BIOS is used only when every
  // seated member reports a known dump. The message is shown only when the host is seated.
  if (IsPsx(model)) {
    bool any = false;
    bool host_seated = false;
    bool host_open = false;
    bool all_dump = true;
    for (int32_t s = 0; s < view->seat_count; ++s) {
      if (!view->seat_taken[s]) continue;
      const LobbyMember& m = view->seats[s];
      any = true;
      if (m.host) {
        host_seated = true;
        host_open = m.uses_open_bios || !m.bios_known;
      }
      if (!m.bios_known || !m.has_bios_dump) all_dump = false;
    }
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char line[256];
    if (any && host_seated) {
      if (host_open) {
        snprintf(line, sizeof(line), "Host has selected OpenBIOS for this session.%s", note);
        WrappedText(theme, kPrimary, line);
      } else if (all_dump) {
        snprintf(line, sizeof(line), "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
        WrappedText(theme, kPrimary, line);
      } else {
        snprintf(line, sizeof(line),
                 "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
        WrappedText(theme, kWarning, line);
      }
    }
  }

  // State 1 shows a waiting line. State -1 keeps a refusal on screen until the player presses OK.
  // State 2 is cleared at once with no message.
  if (service->swap_state) {
    int32_t state = service->swap_state(h);
    if (state == 1) {
      ImGui::TextUnformatted("Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (state == -1) {
      ColoredText(theme, kWarning, "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres") && service->clear_swap_state) service->clear_swap_state(h);
      Observe("OK##swapres", true);
    } else if (state == 2 && service->clear_swap_state) {
      service->clear_swap_state(h);
    }
  }

  double left = g_qel_swap_decline_until - g_qel_lobby_clock();
  // Adds 1 so a remaining 0.3 s reads as 1 s rather than 0.
  if (left > 0.0) ImGui::Text("Declining seat requests for another %d s.", (int32_t)left + 1);

  if (is_host && (service->move_member || service->kick_member)) {
    WrappedText(theme, kMuted,
                view->spectator_places > 0
                    ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                    : "Drag a row to move a player to another seat.");
  }
}

// Draws a scrolling log and a one-line input over any ChatSource. Null count or line operations
// give an empty log. The log height leaves room for the input row below and never drops under 80
// pixels.
void qel_chat_panel(LauncherModel* model, const QelTheme* theme, const ChatSource* source, const char* id,
                    const char* title, const char* empty_text, const char* hint, const char* failure_text,
                    ChatEdit* edit) {
  ImGui::PushID(id);
  ColoredText(theme, kSectionHeader, title);
  Spacer(4.0f);
  float log_height = std::max(ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10.0f, 80.0f);
  ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_height), ImGuiChildFlags_Borders);
  ImGui::PushTextWrapPos(0.0f);
  int32_t count = source->count ? source->count(source->handle) : 0;
  int32_t last_serial = edit->last_serial;
  bool any = false;
  for (int32_t i = 0; i < count && source->line; ++i) {
    NetplayChatLine line;
    // Each line starts zeroed, and the last byte of name and text is forced to 0 so an
    // unterminated field from the service stays inside its buffer.
    memset(&line, 0, sizeof(line));
    if (!source->line(source->handle, i, &line)) continue;
    line.name[sizeof(line.name) - 1] = 0;
    line.text[sizeof(line.text) - 1] = 0;
    any = true;
    // The serial is taken before the hidden-sender check, so lines from ignored senders still
    // count as news for scrolling.
    last_serial = line.serial;
    if (line.system) {
      char text[640];
      ColoredText(theme, kMuted, qel_emoji_encode(line.text, text, sizeof(text)));
      continue;
    }
    // Ignored and blocked senders stay hidden; their newest line still moves the scroll.
    if (!line.mine && moderation_is_listed(line.account_id)) continue;
    char name[128];
    qel_emoji_encode(line.name[0] ? line.name : "?", name, sizeof(name));
    ColoredText(theme, line.mine ? kSuccess : kAccent, name);
    if (!line.mine) qel_player_menu(model, theme, line.account_id, line.name, line.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    char text[640];
    ImGui::TextUnformatted(qel_emoji_encode(line.text, text, sizeof(text)));
  }
  if (!any) ColoredText(theme, kMuted, empty_text);
  // Scrolls to the bottom only when the newest serial differs from the stored one, so a reader
  // scrolled up is not pulled down every frame.
  if (any && last_serial != edit->last_serial) {
    ImGui::SetScrollHereY(1.0f);
    edit->last_serial = last_serial;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80.0f);
  // Enter ends the field's editing. The refocus flag set below returns keyboard focus on the next
  // frame so the player can keep typing.
  if (edit->refocus) {
    ImGui::SetKeyboardFocusHere();
    edit->refocus = 0;
  }
  bool enter = ImGui::InputTextWithHint("##chat_edit", hint, edit->text, sizeof(edit->text),
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                        qel_emoji_input_callback);
  if (enter) edit->refocus = 1;
  ImGui::SameLine(0.0f, 8.0f);
  bool send = ImGui::Button("Send", ImVec2(72.0f, 0.0f));
  Observe("Send", true);
  if (send || enter) {
    // Trims spaces and tabs from both ends in place. For example, "  hi\t" becomes "hi", with
    // memmove used because source and target overlap.
    char* start = edit->text;
    while (*start == ' ' || *start == '\t') ++start;
    size_t length = strlen(start);
    while (length > 0 && (start[length - 1] == ' ' || start[length - 1] == '\t')) --length;
    memmove(edit->text, start, length);
    edit->text[length] = 0;
    // Whitespace-only input sends nothing and stays cleared. A failed send keeps the text for
    // another try and reports failure_text in the shared status.
    if (length > 0) {
      char decoded[1024];
      qel_emoji_decode(edit->text, decoded, sizeof(decoded));
      if (source->send && source->send(source->handle, decoded) == 0) {
        edit->text[0] = 0;
      } else {
        snprintf(model->netplay_status, sizeof(model->netplay_status), "%s", failure_text);
      }
    }
  }
  ImGui::PopID();
}

void qel_server_chat_panel(LauncherModel* model, const QelTheme* theme, const char* id, const char* title,
                           const char* empty_text, const char* hint, const char* failure_text, ChatEdit* edit) {
  // Without a model or a netplay service, nothing is drawn.
  const NetplayService* service = model ? model->netplay : nullptr;
  if (!service) return;
  ChatSource source{service->handle, service->send_server_chat, service->server_chat_count,
                    service->get_server_chat_line};
  qel_chat_panel(model, theme, &source, id, title, empty_text, hint, failure_text, edit);
}
