/*
 * Stands in for the netplay service in launcher tests: it fills a `NetplayService` table with
 * captureless lambdas that each find this object through the table's handle. Every entry first
 * appends its operation name to `calls`, then reads or changes plain public fields, so a test sets
 * results and data before it drives the UI, and after it checks `calls`, `count` and the `last_*`
 * fields. Most actions change state only when their result field is 0 and hand that field back as
 * they are. List getters go through test-supplied `fill_*` functions that turn stored items into
 * the launcher's records.
 */
#include "tests/launcher/support/fake_netplay_service.h"

#include <algorithm>
#include <cstdio>

namespace {

// The fake behind a handle, with the call logged.
FakeNetplayService& Log(void* handle, const char* operation) {
  // The handle is always the `this` stored by the constructor, so the cast finds the fake that
  // owns the table.
  FakeNetplayService& fake = *static_cast<FakeNetplayService*>(handle);
  // The name is logged before anything else happens, so failed calls and calls with bad arguments
  // are counted too.
  fake.calls.emplace_back(operation);
  return fake;
}

// Narrows a container size to the table's `int32_t` counts.
int32_t Size(size_t n) { return (int32_t)n; }

// Writes text into out; non-zero when there was text and room for it.
int32_t CopyOut(const std::string& text, char* out, size_t out_size) {
  // A null or zero-sized buffer gets nothing written and gives 0.
  if (!out || out_size == 0) return 0;
  // `snprintf` cuts the text to fit and always ends it with a NUL. For example, "abcdef" into 4
  // bytes leaves "abc".
  snprintf(out, out_size, "%s", text.c_str());
  // The result depends only on whether `text` is empty, so a cut-down copy still gives 1.
  return text.empty() ? 0 : 1;
}

// Shared by every indexed getter. It gives 0 for an index outside the list, a null record or a
// fill function the test never set; with two items, index 2 and index -1 both give 0.
template <typename Item, typename Record>
int32_t FillAt(const std::vector<Item>& items, int32_t index, Record* record,
               const std::function<void(const Item&, Record*)>& fill) {
  if (index < 0 || index >= (int32_t)items.size() || !record || !fill) return 0;
  fill(items[(size_t)index], record);
  return 1;
}

}  // namespace

// Counts logged calls whose names match `operation` exactly.
int32_t FakeNetplayService::count(const std::string& operation) const {
  return (int32_t)std::count(calls.begin(), calls.end(), operation);
}

FakeNetplayService::FakeNetplayService() {
  NetplayService& t = table_;
  // The table carries this object's address, which is how every lambda below reaches the fake.
  t.handle = this;

  // Lobby server and list.
  t.get_lobby_url = [](void* h) { return Log(h, "get_lobby_url").lobby_url.c_str(); };
  // A null string is stored as empty; the other string setters do the same.
  t.set_lobby_url = [](void* h, const char* url) { Log(h, "set_lobby_url").lobby_url = url ? url : ""; };
  t.connect = [](void* h) {
    FakeNetplayService& f = Log(h, "connect");
    // A failing `connect_result` leaves `connected` as it was and does not reset it.
    if (f.connect_result == 0) f.connected = 1;
    return f.connect_result;
  };
  t.is_connected = [](void* h) { return Log(h, "is_connected").connected; };
  t.pump = [](void* h) {
    FakeNetplayService& f = Log(h, "pump");
    // `on_pump` lets a test change the fake partway through a run, on the launcher's own pump
    // call.
    if (f.on_pump) f.on_pump(f);
  };
  t.set_player_name = [](void* h, const char* name) { Log(h, "set_player_name").player_name = name ? name : ""; };
  t.saved_player_name = [](void* h) { return Log(h, "saved_player_name").saved_player_name.c_str(); };
  t.refresh_lobbies = [](void* h) { Log(h, "refresh_lobbies"); };
  t.lobby_count = [](void* h) { return Size(Log(h, "lobby_count").lobbies.size()); };
  t.get_lobby = [](void* h, int32_t index, LobbyRow* row) {
    FakeNetplayService& f = Log(h, "get_lobby");
    // Lobby rows are built by `fill_lobby` from the stored items.
    return FillAt(f.lobbies, index, row, f.fill_lobby);
  };
  // An empty stored address gives 0, which tells the caller there is none.
  t.local_network_address = [](void* h, char* out, size_t size) {
    return CopyOut(Log(h, "local_network_address").local_network_address, out, size);
  };
  t.public_address = [](void* h, char* out, size_t size) {
    return CopyOut(Log(h, "public_address").public_address, out, size);
  };

  // The room.
  t.create_lobby = [](void* h, const char* name, const char* address, const char* password, LauncherSettings* settings,
                      int32_t lan_only, int32_t players) {
    // Every argument is kept, even when `create_result` makes the call fail, so a test can check
    // what the UI sent.
    FakeNetplayService& f = Log(h, "create_lobby");
    f.last_lobby_name = name ? name : "";
    f.last_bind_address = address ? address : "";
    f.last_password = password ? password : "";
    f.last_settings = settings;
    f.last_lan_only = lan_only;
    f.last_lobby_players = players;
    // Success makes the caller both in the lobby and the host.
    if (f.create_result == 0) f.in_lobby = f.is_host = 1;
    return f.create_result;
  };
  t.join_lobby = [](void* h, const LobbyRow* row, const char* password, const char* bind_address) {
    FakeNetplayService& f = Log(h, "join_lobby");
    // Without a `lobby_row_id` hook the joined id stays empty.
    f.joined_lobby_id = f.lobby_row_id ? f.lobby_row_id(row) : "";
    f.last_password = password ? password : "";
    f.last_bind_address = bind_address ? bind_address : "";
    // A join makes the caller a member but not the host.
    if (f.join_result == 0) f.in_lobby = 1;
    return f.join_result;
  };
  t.leave_lobby = [](void* h) {
    FakeNetplayService& f = Log(h, "leave_lobby");
    // Leaving clears both flags, whatever they were before.
    f.in_lobby = f.is_host = 0;
  };
  t.in_lobby = [](void* h) { return Log(h, "in_lobby").in_lobby; };
  t.is_host = [](void* h) { return Log(h, "is_host").is_host; };
  t.member_count = [](void* h) { return Size(Log(h, "member_count").members.size()); };
  t.get_member = [](void* h, int32_t index, LobbyMember* member) {
    FakeNetplayService& f = Log(h, "get_member");
    return FillAt(f.members, index, member, f.fill_member);
  };
  t.move_member = [](void* h, int32_t from, int32_t to) {
    FakeNetplayService& f = Log(h, "move_member");
    // A nonzero `move_result` is returned before any member moves.
    if (f.move_result != 0) return f.move_result;
    // Only the first member in `from` is moved, and a member already in `to` stays where it is.
    // When no member is in `from`, the call still gives 0.
    for (FakeMember& m : f.members)
      if (m.slot == from) {
        m.slot = to;
        break;
      }
    return 0;
  };

  // The match.
  t.request_start = [](void* h, int32_t mods_ready) {
    FakeNetplayService& f = Log(h, "request_start");
    f.start_requested = 1;
    f.last_mods_ready = mods_ready;
  };
  t.start_match = [](void* h, LauncherSettings* settings) {
    FakeNetplayService& f = Log(h, "start_match");
    f.last_settings = settings;
    // Starting records the settings and gives `start_result`, but changes no lobby or match flag.
    return f.start_result;
  };
  t.match_ready = [](void* h) { return Log(h, "match_ready").match_ready; };
  t.match_taken = [](void* h) { Log(h, "match_taken").match_taken = 1; };
  t.settle_match = [](void* h, NetplayMatchRecord* record) {
    FakeNetplayService& f = Log(h, "settle_match");
    // The record is filled only when the result is nonzero, and only when a record pointer is
    // given.
    if (f.settle_result != 0 && record) *record = f.settled_record;
    return f.settle_result;
  };
  t.local_address = [](void* h, int32_t index, char* address, size_t address_size, char* label, size_t label_size) {
    FakeNetplayService& f = Log(h, "local_address");
    // An index outside `local_addresses` gives 0 and writes nothing.
    if (index < 0 || index >= (int32_t)f.local_addresses.size()) return 0;
    CopyOut(f.local_addresses[(size_t)index].address, address, address_size);
    CopyOut(f.local_addresses[(size_t)index].label, label, label_size);
    // Gives 1 for any index in range, even when the address or label text is empty.
    return 1;
  };
  t.kick_member = [](void* h, int32_t slot) {
    FakeNetplayService& f = Log(h, "kick_member");
    // The kicked slot is recorded before `kick_result` is returned, so failed kicks show up in
    // `kicked` too.
    f.kicked.push_back(slot);
    return f.kick_result;
  };
  t.pending_error = [](void* h) { return Log(h, "pending_error").error_text.c_str(); };
  t.clear_error = [](void* h) {
    FakeNetplayService& f = Log(h, "clear_error");
    f.error_text.clear();
    f.error_code = 0;
  };
  t.input_delay = [](void* h) { return Log(h, "input_delay").input_delay; };
  // The setters store their values unchecked, so a test sees exactly what the UI asked for.
  t.set_input_delay = [](void* h, int32_t frames) { Log(h, "set_input_delay").input_delay = frames; };
  t.seat_count = [](void* h) { return Log(h, "seat_count").seat_count; };
  t.rollback_enabled = [](void* h) { return Log(h, "rollback_enabled").rollback_enabled; };
  t.set_rollback_enabled = [](void* h, int32_t on) { Log(h, "set_rollback_enabled").rollback_enabled = on; };
  t.input_prediction = [](void* h) { return Log(h, "input_prediction").input_prediction; };
  t.set_input_prediction = [](void* h, int32_t frames) { Log(h, "set_input_prediction").input_prediction = frames; };
  t.multitap_analog = [](void* h) { return Log(h, "multitap_analog").multitap_analog; };
  t.set_multitap_analog = [](void* h, int32_t on) { Log(h, "set_multitap_analog").multitap_analog = on; };
  t.is_connecting = [](void* h) { return Log(h, "is_connecting").connecting; };

  // The room's mods.
  t.cancel_mod_downloads = [](void* h) { Log(h, "cancel_mod_downloads").downloads_cancelled = 1; };
  t.mod_download_progress = [](void* h) { return Log(h, "mod_download_progress").mod_download_progress; };
  t.mod_transfer_error = [](void* h, char* out, size_t size) {
    return CopyOut(Log(h, "mod_transfer_error").mod_transfer_error, out, size);
  };
  t.lobby_kinds_available = [](void* h) { return Log(h, "lobby_kinds_available").lobby_kinds_available; };
  t.lobby_kind = [](void* h) { return Log(h, "lobby_kind").lobby_kind; };
  t.set_lobby_kind = [](void* h, int32_t kind) { Log(h, "set_lobby_kind").lobby_kind = kind; };
  t.lobby_mods_changed = [](void* h) { Log(h, "lobby_mods_changed").mods_changed = 1; };
  t.lobby_mod_count = [](void* h) { return Size(Log(h, "lobby_mod_count").lobby_mods.size()); };
  t.get_lobby_mod = [](void* h, int32_t index, LobbyMod* mod) {
    FakeNetplayService& f = Log(h, "get_lobby_mod");
    return FillAt(f.lobby_mods, index, mod, f.fill_lobby_mod);
  };
  t.missing_mod_count = [](void* h) {
    FakeNetplayService& f = Log(h, "missing_mod_count");
    // A mod counts as missing when `installed` is 0.
    return Size(std::count_if(f.lobby_mods.begin(), f.lobby_mods.end(),
                              [](const FakeLobbyMod& m) { return m.installed == 0; }));
  };
  t.download_missing_mods = [](void* h) {
    FakeNetplayService& f = Log(h, "download_missing_mods");
    // Gives -1 when downloads are unsupported; otherwise every uninstalled mod has its progress
    // set to 0.
    if (!f.mod_downloads_supported) return -1;
    for (FakeLobbyMod& m : f.lobby_mods)
      if (!m.installed) m.progress = 0;
    return 0;
  };
  t.mod_downloads_supported = [](void* h) { return Log(h, "mod_downloads_supported").mod_downloads_supported; };
  t.download_lobby_mod = [](void* h, int32_t index) {
    FakeNetplayService& f = Log(h, "download_lobby_mod");
    // Unsupported downloads and an index outside the list both give -1.
    if (!f.mod_downloads_supported || index < 0 || index >= (int32_t)f.lobby_mods.size()) return -1;
    f.lobby_mods[(size_t)index].progress = 0;
    return 0;
  };
  t.lobby_mod_progress = [](void* h, int32_t index) {
    FakeNetplayService& f = Log(h, "lobby_mod_progress");
    // -1 marks an index outside the list, apart from any progress the test stored.
    if (index < 0 || index >= (int32_t)f.lobby_mods.size()) return -1;
    return f.lobby_mods[(size_t)index].progress;
  };

  // Seats, swaps, spectators, memory cards.
  t.request_seat = [](void* h, int32_t slot) {
    FakeNetplayService& f = Log(h, "request_seat");
    // The request is recorded before `request_result` is returned; seat and swap requests share
    // that one result field.
    f.seat_requests.push_back(slot);
    return f.request_result;
  };
  t.request_swap = [](void* h, int32_t slot) {
    FakeNetplayService& f = Log(h, "request_swap");
    f.swap_requests.push_back(slot);
    return f.request_result;
  };
  t.pending_swap = [](void* h, char* name, size_t name_size, int32_t* slot) {
    FakeNetplayService& f = Log(h, "pending_swap");
    // An empty `pending_swap_name` means there is no pending swap.
    if (f.pending_swap_name.empty()) return 0;
    CopyOut(f.pending_swap_name, name, name_size);
    if (slot) *slot = f.pending_swap_slot;
    return 1;
  };
  t.answer_swap = [](void* h, int32_t accept) {
    FakeNetplayService& f = Log(h, "answer_swap");
    f.last_swap_answer = accept;
    // Answering clears the name, so the next `pending_swap` gives 0 until a test sets one again.
    f.pending_swap_name.clear();
  };
  t.swap_state = [](void* h) { return Log(h, "swap_state").swap_state; };
  t.clear_swap_state = [](void* h) { Log(h, "clear_swap_state").swap_state = 0; };
  t.spectators_allowed = [](void* h) { return Log(h, "spectators_allowed").spectators_allowed; };
  t.set_spectators_allowed = [](void* h, int32_t on) { Log(h, "set_spectators_allowed").spectators_allowed = on; };
  // Derived from the seat count: any count above 0 gives 1.
  t.has_spectator_seats = [](void* h) { return Log(h, "has_spectator_seats").spectator_seat_count > 0 ? 1 : 0; };
  t.spectator_seat_count = [](void* h) { return Log(h, "spectator_seat_count").spectator_seat_count; };
  t.first_spectator_slot = [](void* h) { return Log(h, "first_spectator_slot").first_spectator_slot; };
  t.offer_memory_card = [](void* h, int32_t has_card, int32_t offered) {
    FakeNetplayService& f = Log(h, "offer_memory_card");
    // -1 leaves a field as it is, so offering (-1, 1) changes only `memory_card_offered`.
    if (has_card != -1) f.memory_card_has = has_card;
    if (offered != -1) f.memory_card_offered = offered;
  };
  t.guest_memory_cards_allowed = [](void* h) { return Log(h, "guest_memory_cards_allowed").guest_memory_cards; };
  t.allow_guest_memory_cards = [](void* h, int32_t on) { Log(h, "allow_guest_memory_cards").guest_memory_cards = on; };

  // Chat and players online.
  t.send_chat = [](void* h, const char* text) {
    FakeNetplayService& f = Log(h, "send_chat");
    // Only a successful send adds a line, with the current `player_name` first and the text
    // fourth; the other fields stay empty or 0.
    if (f.send_result == 0) f.chat.push_back({f.player_name, "", "", text ? text : "", 0});
    return f.send_result;
  };
  t.chat_count = [](void* h) { return Size(Log(h, "chat_count").chat.size()); };
  t.get_chat_line = [](void* h, int32_t index, NetplayChatLine* line) {
    FakeNetplayService& f = Log(h, "get_chat_line");
    return FillAt(f.chat, index, line, f.fill_chat_line);
  };
  t.host_may_spectate = [](void* h) { return Log(h, "host_may_spectate").host_may_spectate; };
  t.online_player_count = [](void* h) { return Size(Log(h, "online_player_count").online_players.size()); };
  t.get_online_player = [](void* h, int32_t index, OnlinePlayer* player) {
    FakeNetplayService& f = Log(h, "get_online_player");
    return FillAt(f.online_players, index, player, f.fill_online_player);
  };
  t.send_server_chat = [](void* h, const char* text) {
    FakeNetplayService& f = Log(h, "send_server_chat");
    // Lobby chat and server chat share `send_result` but keep separate lists.
    if (f.send_result == 0) f.server_chat.push_back({f.player_name, "", "", text ? text : "", 0});
    return f.send_result;
  };
  t.server_chat_count = [](void* h) { return Size(Log(h, "server_chat_count").server_chat.size()); };
  t.get_server_chat_line = [](void* h, int32_t index, NetplayChatLine* line) {
    FakeNetplayService& f = Log(h, "get_server_chat_line");
    return FillAt(f.server_chat, index, line, f.fill_chat_line);
  };
  t.name_rejected = [](void* h, const char* name) {
    FakeNetplayService& f = Log(h, "name_rejected");
    std::string text = name ? name : "";
    // Names are compared exactly, case included.
    return std::find(f.rejected_names.begin(), f.rejected_names.end(), text) != f.rejected_names.end() ? 1 : 0;
  };

  // Sign-in and moderation.
  t.sign_in_available = [](void* h) { return Log(h, "sign_in_available").sign_in_available; };
  t.begin_sign_in = [](void* h) {
    FakeNetplayService& f = Log(h, "begin_sign_in");
    // A successful start moves the sign-in state to whatever `sign_in_state_after_begin` holds.
    if (f.begin_sign_in_result == 0) f.sign_in_state = f.sign_in_state_after_begin;
    return f.begin_sign_in_result;
  };
  t.sign_in_state = [](void* h) { return Log(h, "sign_in_state").sign_in_state; };
  t.signed_in_name = [](void* h) { return Log(h, "signed_in_name").signed_in_name.c_str(); };
  t.signed_in_handle = [](void* h) { return Log(h, "signed_in_handle").signed_in_handle.c_str(); };
  t.sign_in_error = [](void* h) { return Log(h, "sign_in_error").sign_in_error.c_str(); };
  t.sign_out = [](void* h) {
    FakeNetplayService& f = Log(h, "sign_out");
    // Signing out resets the state to 0 and clears both the name and the handle.
    f.sign_in_state = 0;
    f.signed_in_name.clear();
    f.signed_in_handle.clear();
  };
  t.set_display_name = [](void* h, const char* name) {
    FakeNetplayService& f = Log(h, "set_display_name");
    // The display name is kept only when `display_name_result` is 0.
    if (f.display_name_result == 0) f.display_name = name ? name : "";
    return f.display_name_result;
  };
  t.report_message = [](void* h, const char* const* ids, int32_t count, const char* reason, const char* note) {
    FakeNetplayService& f = Log(h, "report_message");
    // Only the latest report is kept. A null `ids` array reports no ids, and a null entry is
    // stored as empty.
    f.reported_ids.clear();
    for (int32_t i = 0; ids && i < count; ++i) f.reported_ids.emplace_back(ids[i] ? ids[i] : "");
    f.report_reason = reason ? reason : "";
    f.report_note = note ? note : "";
    return f.report_result;
  };
  t.set_blocked_players = [](void* h, const char* list) { Log(h, "set_blocked_players").blocked_players = list ? list : ""; };
  t.set_lobby_source = [](void* h, int32_t source) { Log(h, "set_lobby_source").lobby_source = source; };

  // Automatch.
  t.automatch_available = [](void* h) { return Log(h, "automatch_available").automatch_available; };
  t.queue_count = [](void* h) { return Size(Log(h, "queue_count").queues.size()); };
  t.get_queue = [](void* h, int32_t index, NetplayQueue* queue) {
    FakeNetplayService& f = Log(h, "get_queue");
    return FillAt(f.queues, index, queue, f.fill_queue);
  };
  t.join_queue = [](void* h, const char* id) {
    FakeNetplayService& f = Log(h, "join_queue");
    // A failing join returns before the queue id or the automatch state changes.
    if (f.join_queue_result != 0) return f.join_queue_result;
    f.joined_queue = id ? id : "";
    // Joining sets the automatch state to 1, and `leave_queue` puts it back to 0.
    f.automatch_state = 1;
    return 0;
  };
  t.leave_queue = [](void* h) {
    FakeNetplayService& f = Log(h, "leave_queue");
    f.joined_queue.clear();
    f.automatch_state = 0;
  };
  t.automatch_state = [](void* h) { return Log(h, "automatch_state").automatch_state; };
  t.queue_seconds = [](void* h) { return Log(h, "queue_seconds").queue_seconds; };
  t.queue_others_waiting = [](void* h) { return Log(h, "queue_others_waiting").queue_others_waiting; };
  t.get_match_offer = [](void* h, MatchOffer* offer) {
    FakeNetplayService& f = Log(h, "get_match_offer");
    // An offer is written only when `has_offer` is set, an output pointer is given and
    // `fill_offer` exists.
    if (!f.has_offer || !offer || !f.fill_offer) return 0;
    f.fill_offer(f.offer, offer);
    return 1;
  };
  t.answer_match_offer = [](void* h, int32_t accept) {
    FakeNetplayService& f = Log(h, "answer_match_offer");
    f.last_offer_answer = accept;
    // Answering withdraws the offer, so the next `get_match_offer` gives 0.
    f.has_offer = 0;
  };
  t.matchmaking_message = [](void* h) { return Log(h, "matchmaking_message").matchmaking_message.c_str(); };

  // Connection settings and lobby size.
  t.connection_type_count = [](void* h) { return Size(Log(h, "connection_type_count").connection_types.size()); };
  t.connection_type_name = [](void* h, int32_t index, int32_t* id, char* name, size_t name_size) {
    FakeNetplayService& f = Log(h, "connection_type_name");
    if (index < 0 || index >= (int32_t)f.connection_types.size()) return 0;
    // The id is written only through a non-null pointer; the name goes through `CopyOut`.
    if (id) *id = f.connection_types[(size_t)index].id;
    CopyOut(f.connection_types[(size_t)index].name, name, name_size);
    return 1;
  };
  t.connection_type = [](void* h) { return Log(h, "connection_type").connection_type; };
  t.set_connection_type = [](void* h, int32_t id) { Log(h, "set_connection_type").connection_type = id; };
  // Both arguments are ignored; the stored `max_players` is always returned.
  t.max_players = [](void* h, int32_t, int32_t) { return Log(h, "max_players").max_players; };
  t.set_max_players = [](void* h, int32_t players) {
    FakeNetplayService& f = Log(h, "set_max_players");
    // The limit changes only when `set_max_players_result` is 0.
    if (f.set_max_players_result == 0) f.max_players = players;
    return f.set_max_players_result;
  };

  // The hand-off and the last table positions.
  t.accept_launch_record = [](void* h, const char* text, char* reason, size_t reason_size) {
    FakeNetplayService& f = Log(h, "accept_launch_record");
    f.accepted_text = text ? text : "";
    // The text is always kept, but the reason is written only when the call fails.
    if (f.accept_result != 0) CopyOut(f.accept_reason, reason, reason_size);
    return f.accept_result;
  };
  // Each of the last entries only stores or reads its own field, for a test to check afterwards.
  t.first_switch = [](void* h, int32_t on) { Log(h, "first_switch").first_switch = on; };
  t.match_relay = [](void* h, char* out, size_t size) { return CopyOut(Log(h, "match_relay").match_relay, out, size); };
  t.set_local_ready = [](void* h, int32_t ready) { Log(h, "set_local_ready").local_ready = ready; };
  t.relay_hint = [](void* h) { return Log(h, "relay_hint").relay_hint; };
  t.second_switch = [](void* h, int32_t on) { Log(h, "second_switch").second_switch = on; };
}
