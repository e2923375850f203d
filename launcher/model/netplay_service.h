// The netplay service: lobby client, LAN discovery, relay, sign-in and match transport as one
// outside component. The launcher reaches it only through this table; every operation takes the
// handle first and may be missing (the launcher tests each for null and hides what would need it).
// Queries answer non-zero for true, actions 0 for success; texts are borrowed until the next call.
// The host of this build passes no table, so netplay is not offered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/launcher_records.h"

// Records the service fills into zeroed memory; the pages that show them define them.
struct LobbyRow;
struct LobbyMember;
struct LobbyMod;
struct NetplayChatLine;
struct OnlinePlayer;
struct NetplayQueue;
struct MatchOffer;

// One address of this machine as the service reports it.
struct LocalAddress {
  char address[64];
  char label[64];
};

struct NetplayService {
  void* handle;

  // Lobby server and the lobby list.
  const char* (*get_lobby_url)(void* handle);
  void (*set_lobby_url)(void* handle, const char* url);
  int32_t (*connect)(void* handle);
  int32_t (*is_connected)(void* handle);
  void (*pump)(void* handle);
  void (*set_player_name)(void* handle, const char* name);
  const char* (*saved_player_name)(void* handle);
  void (*refresh_lobbies)(void* handle);
  int32_t (*lobby_count)(void* handle);
  int32_t (*get_lobby)(void* handle, int32_t index, LobbyRow* row);
  int32_t (*local_network_address)(void* handle, char* out, size_t out_size);
  int32_t (*public_address)(void* handle, char* out, size_t out_size);

  // The room.
  int32_t (*create_lobby)(void* handle, const char* name, const char* address, const char* password,
                          LauncherSettings* settings, int32_t lan_only, int32_t players);
  int32_t (*join_lobby)(void* handle, const LobbyRow* row, const char* password, const char* bind_address);
  void (*leave_lobby)(void* handle);
  int32_t (*in_lobby)(void* handle);
  int32_t (*is_host)(void* handle);
  int32_t (*member_count)(void* handle);
  int32_t (*get_member)(void* handle, int32_t index, LobbyMember* member);
  int32_t (*move_member)(void* handle, int32_t from_slot, int32_t to_slot);

  // The match and its timing.
  void (*request_start)(void* handle, int32_t mods_ready);
  int32_t (*start_match)(void* handle, LauncherSettings* settings);
  int32_t (*match_ready)(void* handle);
  void (*match_taken)(void* handle);
  int32_t (*settle_match)(void* handle, NetplayMatchRecord* record);
  int32_t (*local_address)(void* handle, int32_t index, char* address, size_t address_size, char* label,
                           size_t label_size);
  int32_t (*kick_member)(void* handle, int32_t slot);
  const char* (*pending_error)(void* handle);
  void (*clear_error)(void* handle);
  int32_t (*input_delay)(void* handle);
  void (*set_input_delay)(void* handle, int32_t frames);
  int32_t (*seat_count)(void* handle);
  int32_t (*rollback_enabled)(void* handle);
  void (*set_rollback_enabled)(void* handle, int32_t enabled);
  int32_t (*input_prediction)(void* handle);
  void (*set_input_prediction)(void* handle, int32_t frames);
  int32_t (*multitap_analog)(void* handle);
  void (*set_multitap_analog)(void* handle, int32_t enabled);
  int32_t (*is_connecting)(void* handle);

  // The room's mods.
  void (*cancel_mod_downloads)(void* handle);
  int32_t (*mod_download_progress)(void* handle);
  int32_t (*mod_transfer_error)(void* handle, char* out, size_t out_size);
  int32_t (*lobby_kinds_available)(void* handle);
  int32_t (*lobby_kind)(void* handle);
  void (*set_lobby_kind)(void* handle, int32_t kind);
  void (*lobby_mods_changed)(void* handle);
  int32_t (*lobby_mod_count)(void* handle);
  int32_t (*get_lobby_mod)(void* handle, int32_t index, LobbyMod* mod);
  int32_t (*missing_mod_count)(void* handle);
  int32_t (*download_missing_mods)(void* handle);
  int32_t (*mod_downloads_supported)(void* handle);
  int32_t (*download_lobby_mod)(void* handle, int32_t index);
  int32_t (*lobby_mod_progress)(void* handle, int32_t index);

  // Seats, swaps, spectators and memory cards.
  int32_t (*request_seat)(void* handle, int32_t slot);
  int32_t (*request_swap)(void* handle, int32_t slot);
  int32_t (*pending_swap)(void* handle, char* name, size_t name_size, int32_t* slot);
  void (*answer_swap)(void* handle, int32_t accept);
  int32_t (*swap_state)(void* handle);
  void (*clear_swap_state)(void* handle);
  int32_t (*spectators_allowed)(void* handle);
  void (*set_spectators_allowed)(void* handle, int32_t allowed);
  int32_t (*has_spectator_seats)(void* handle);
  int32_t (*spectator_seat_count)(void* handle);
  int32_t (*first_spectator_slot)(void* handle);
  void (*offer_memory_card)(void* handle, int32_t has_card, int32_t offered);  // -1 keeps the current state
  int32_t (*guest_memory_cards_allowed)(void* handle);
  void (*allow_guest_memory_cards)(void* handle, int32_t allowed);

  // Chat and the players online.
  int32_t (*send_chat)(void* handle, const char* text);
  int32_t (*chat_count)(void* handle);
  int32_t (*get_chat_line)(void* handle, int32_t index, NetplayChatLine* line);
  int32_t (*host_may_spectate)(void* handle);
  int32_t (*online_player_count)(void* handle);
  int32_t (*get_online_player)(void* handle, int32_t index, OnlinePlayer* player);
  int32_t (*send_server_chat)(void* handle, const char* text);
  int32_t (*server_chat_count)(void* handle);
  int32_t (*get_server_chat_line)(void* handle, int32_t index, NetplayChatLine* line);
  int32_t (*name_rejected)(void* handle, const char* name);

  // Sign-in and moderation.
  int32_t (*sign_in_available)(void* handle);
  int32_t (*begin_sign_in)(void* handle);
  int32_t (*sign_in_state)(void* handle);  // 0 signed out, 1 waiting, 2 signed in, 3 failed
  const char* (*signed_in_name)(void* handle);
  const char* (*signed_in_handle)(void* handle);
  const char* (*sign_in_error)(void* handle);
  void (*sign_out)(void* handle);
  int32_t (*set_display_name)(void* handle, const char* name);
  int32_t (*report_message)(void* handle, const char* const* message_ids, int32_t count, const char* reason,
                            const char* note);
  void (*set_blocked_players)(void* handle, const char* list);
  void (*set_lobby_source)(void* handle, int32_t source);  // 1 LAN, 2 online

  // Automatch.
  int32_t (*automatch_available)(void* handle);
  int32_t (*queue_count)(void* handle);
  int32_t (*get_queue)(void* handle, int32_t index, NetplayQueue* queue);
  int32_t (*join_queue)(void* handle, const char* queue_id);
  void (*leave_queue)(void* handle);
  int32_t (*automatch_state)(void* handle);
  int32_t (*queue_seconds)(void* handle);
  int32_t (*queue_others_waiting)(void* handle);
  int32_t (*get_match_offer)(void* handle, MatchOffer* offer);
  void (*answer_match_offer)(void* handle, int32_t accept);
  const char* (*matchmaking_message)(void* handle);

  // Connection settings, lobby size and the hand-off.
  int32_t (*connection_type_count)(void* handle);
  int32_t (*connection_type_name)(void* handle, int32_t index, int32_t* id, char* name, size_t name_size);
  int32_t (*connection_type)(void* handle);
  void (*set_connection_type)(void* handle, int32_t id);
  int32_t (*max_players)(void* handle, int32_t type_flag, int32_t lobby_type);
  int32_t (*set_max_players)(void* handle, int32_t players);
  // Takes a launch record negotiated outside this process (its format is the service's own); 0
  // accepts it, anything else refuses it with the reason written into `reason`.
  int32_t (*accept_launch_record)(void* handle, const char* text, char* reason, size_t reason_size);
  void (*first_switch)(void* handle, int32_t on);
  int32_t (*match_relay)(void* handle, char* out, size_t out_size);
  void (*set_local_ready)(void* handle, int32_t ready);
  int32_t (*relay_hint)(void* handle);
  void (*second_switch)(void* handle, int32_t on);
};
