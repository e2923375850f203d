// A scriptable stand-in for the whole netplay service table, for launcher tests: a test fills the
// public fields (lobbies, members with their round-trip times, chat, errors, sign-in, queues and
// offers, the hand-off's answers), hands table() to the descriptor, and reads the call log after.
// The page records (LobbyRow, LobbyMember, ...) belong to the pages that show them; a test that
// reads them sets the matching fill_* function, without it the getter reports failure (0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/launcher_records.h"
#include "launcher/model/netplay_service.h"

struct FakeLobby {
  std::string id;
  std::string name;
  std::string host_name;
  std::string address;
  int32_t players = 1;
  int32_t max_players = 2;
  int32_t has_password = 0;
  int32_t kind = 0;
  int32_t lan = 0;
};

struct FakeMember {
  std::string name;
  std::string id;
  std::string country;
  int32_t slot = 0;
  int32_t rtt_ms = -1;  // negative: unknown
  int32_t is_local = 0;
  int32_t is_host = 0;
  int32_t ready = 0;
  int32_t spectator = 0;
  int32_t mods_known = 0;
  int32_t needs_mods = 0;
  int32_t needs_files = 0;
  std::string needed_features;  // "package/feature" ids separated by ';'
};

struct FakeChatLine {
  std::string author;
  std::string author_id;
  std::string message_id;
  std::string text;
  int32_t system = 0;
  int32_t mine = 0;
};

struct FakeOnlinePlayer {
  std::string name;
  std::string id;
  std::string country;
  std::string status;
};

struct FakeQueue {
  std::string id;
  std::string name;
  int32_t players = 2;
  int32_t waiting = 0;
};

struct FakeMatchOffer {
  std::string queue_id;
  std::string opponent;
  int32_t seconds_left = 10;
  std::string country;
  int32_t latency_ms = -1;
};

struct FakeLobbyMod {
  std::string id;
  std::string name;
  std::string version;
  int32_t installed = 0;
  int32_t progress = -1;  // percent while downloading, -1 idle
  std::string feature_ids;  // separated by commas
  std::string status;
};

struct FakeLocalAddress {
  std::string address;
  std::string label;
};

struct FakeConnectionType {
  int32_t id = 0;
  std::string name;
};

class FakeNetplayService {
 public:
  FakeNetplayService();
  FakeNetplayService(const FakeNetplayService&) = delete;
  FakeNetplayService& operator=(const FakeNetplayService&) = delete;

  // Every operation filled; a test may null some to see what the launcher does without them.
  NetplayService* table() { return &table_; }

  // The call log: operation names in call order.
  std::vector<std::string> calls;
  int32_t count(const std::string& operation) const;
  bool called(const std::string& operation) const { return count(operation) > 0; }

  // Lobby server and list.
  std::string lobby_url = "lobby.invalid:7000";
  int32_t connect_result = 0;
  int32_t connected = 0;
  int32_t connecting = 0;
  std::string player_name;
  std::string saved_player_name;
  std::vector<FakeLobby> lobbies;
  std::string local_network_address;
  std::string public_address;
  std::function<void(FakeNetplayService&)> on_pump;  // scripted progress, run by pump()

  // The room.
  int32_t create_result = 0;
  int32_t join_result = 0;
  int32_t in_lobby = 0;
  int32_t is_host = 0;
  std::vector<FakeMember> members;
  int32_t move_result = 0;
  std::string last_lobby_name;
  std::string last_password;
  std::string last_bind_address;
  int32_t last_lan_only = 0;
  int32_t last_lobby_players = 0;
  const LauncherSettings* last_settings = nullptr;

  // The match.
  int32_t start_requested = 0;
  int32_t last_mods_ready = 0;
  int32_t start_result = 0;
  int32_t match_ready = 0;
  int32_t match_taken = 0;
  int32_t settle_result = 1;
  NetplayMatchRecord settled_record{};
  std::vector<FakeLocalAddress> local_addresses;
  std::vector<int32_t> kicked;
  int32_t kick_result = 0;
  int32_t error_code = 0;
  std::string error_text;  // pending_error's text; cleared by clear_error
  int32_t input_delay = 4;
  int32_t seat_count = 2;
  int32_t rollback_enabled = 0;
  int32_t input_prediction = 8;
  int32_t multitap_analog = 0;

  // The room's mods.
  std::vector<FakeLobbyMod> lobby_mods;
  int32_t mod_downloads_supported = 1;
  int32_t mod_download_progress = -1;
  std::string mod_transfer_error;
  int32_t lobby_kinds_available = 0;
  int32_t lobby_kind = 0;
  int32_t mods_changed = 0;
  int32_t downloads_cancelled = 0;

  // Seats, swaps, spectators, memory cards.
  std::vector<int32_t> seat_requests;
  std::vector<int32_t> swap_requests;
  int32_t request_result = 0;
  std::string pending_swap_name;  // empty: no swap asked of this player
  int32_t pending_swap_slot = 0;
  int32_t last_swap_answer = -1;
  int32_t swap_state = 0;
  int32_t spectators_allowed = 0;
  int32_t spectator_seat_count = 0;
  int32_t first_spectator_slot = 4;
  int32_t memory_card_has = -1;
  int32_t memory_card_offered = -1;
  int32_t guest_memory_cards = 0;

  // Chat and players online.
  std::vector<FakeChatLine> chat;
  std::vector<FakeChatLine> server_chat;
  std::vector<FakeOnlinePlayer> online_players;
  std::vector<std::string> rejected_names;
  int32_t send_result = 0;
  int32_t host_may_spectate = 0;

  // Sign-in and moderation.
  int32_t sign_in_available = 1;
  int32_t begin_sign_in_result = 0;
  int32_t sign_in_state = 0;  // 0 signed out, 1 waiting, 2 signed in, 3 failed
  int32_t sign_in_state_after_begin = 1;
  std::string signed_in_name;
  std::string signed_in_handle;
  std::string sign_in_error;
  std::string display_name;
  int32_t display_name_result = 0;
  std::vector<std::string> reported_ids;
  std::string report_reason;
  std::string report_note;
  int32_t report_result = 0;
  std::string blocked_players;
  int32_t lobby_source = 0;

  // Automatch.
  int32_t automatch_available = 1;
  std::vector<FakeQueue> queues;
  std::string joined_queue;
  int32_t join_queue_result = 0;
  int32_t automatch_state = 0;
  int32_t queue_seconds = 0;
  int32_t queue_others_waiting = 0;
  int32_t has_offer = 0;
  FakeMatchOffer offer;
  int32_t last_offer_answer = -1;
  std::string matchmaking_message;

  // Connection settings and lobby size.
  std::vector<FakeConnectionType> connection_types;
  int32_t connection_type = 0;
  int32_t max_players = 2;
  int32_t set_max_players_result = 0;

  // The hand-off and the last table positions.
  int32_t accept_result = 0;
  std::string accept_reason;  // written for a refusal
  std::string accepted_text;
  int32_t first_switch = 0;
  int32_t second_switch = 0;
  std::string match_relay;
  int32_t local_ready = 0;
  int32_t relay_hint = 0;

  // The page records, filled by the pages' own types.
  std::function<void(const FakeLobby&, LobbyRow*)> fill_lobby;
  std::function<void(const FakeMember&, LobbyMember*)> fill_member;
  std::function<void(const FakeChatLine&, NetplayChatLine*)> fill_chat_line;
  std::function<void(const FakeOnlinePlayer&, OnlinePlayer*)> fill_online_player;
  std::function<void(const FakeQueue&, NetplayQueue*)> fill_queue;
  std::function<void(const FakeMatchOffer&, MatchOffer*)> fill_offer;
  std::function<void(const FakeLobbyMod&, LobbyMod*)> fill_lobby_mod;
  // The row join_lobby was given, turned back into the lobby it was filled from; null: not read.
  std::function<std::string(const LobbyRow*)> lobby_row_id;
  std::string joined_lobby_id;

 private:
  NetplayService table_{};
};
