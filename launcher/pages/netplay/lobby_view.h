// The lobby room as one frame reads it from the netplay service: its members, seats and spectator
// places; and the clock of the seat-swap decline. The room and its seats panel both draw from these.
#pragma once

#include <cstdint>

enum : int32_t {
  kLobbySeats = 8,
  kLobbySpectatorPlaces = 4,
};

// One member as get_member fills it into a zeroed record.
struct LobbyMember {
  int32_t slot;  // player seats from 0, spectator places from the service's first spectator slot
  char name[64];
  char account_id[40];
  int32_t ready;  // has selected a verified copy of the game
  int32_t host;
  int32_t rtt;  // milliseconds, negative when unknown
  int32_t local;
  int32_t bios_known;
  int32_t has_bios_dump;
  int32_t uses_open_bios;
  int32_t spectator;
  int32_t card_capable;
  int32_t card_present;
  int32_t card_offered;
  char country[4];
  int32_t mods_known;  // the two counts below are valid
  int32_t needs_mods;
  int32_t needs_files;
  char needed_features[256];  // "package/feature" ids separated by ';'
};

// The room as one frame sees it.
struct LobbyView {
  LobbyMember seats[kLobbySeats];
  uint8_t seat_taken[kLobbySeats];
  LobbyMember spectators[kLobbySpectatorPlaces];
  uint8_t spectator_taken[kLobbySpectatorPlaces];
  int32_t seat_count;        // 2..8
  int32_t spectator_places;  // 0..4
  int32_t first_spectator_slot;
  int32_t seated;
  int32_t not_ready_count;
  char not_ready_names[160];
  int32_t needs_files_count;
  char needs_files_text[256];
  int32_t missing_files_count;
  char missing_files_names[160];
  uint8_t local_not_ready;
  uint8_t is_host;
  uint8_t linked_consoles;
};

// Until when (on the lobby clock) incoming seat-swap requests are refused at once.
extern double g_qel_swap_decline_until;
// The clock of the swap decline, in seconds; ImGui's time unless a test sets its own.
extern double (*g_qel_lobby_clock)(void);
