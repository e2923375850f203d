// The lobby room (screen 7): the room a player has joined or hosts, read from the netplay service
// once per frame into a LobbyView, its footer with the host's PLAY, the start of a match with its
// input delay and prediction, and taking the match the service settles. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/netplay_service.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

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
extern uint8_t g_qel_rom_prompt_dismissed;
extern uint8_t g_qel_match_settings_loaded;
// The clock of the swap decline, in seconds; ImGui's time unless a test sets its own.
extern double (*g_qel_lobby_clock)(void);

void qel_lobby_page(LauncherModel* model, const QelTheme* theme);
void qel_lobby_footer(LauncherModel* model, const QelTheme* theme, float top, float height, float width);
void qel_lobby_snapshot(LauncherModel* model, const NetplayService* service, LobbyView* view);
void qel_lobby_start_match(LauncherModel* model, const NetplayService* service);
void qel_netplay_launch(LauncherModel* model);
void qel_lobby_game_rom_card(LauncherModel* model, const QelTheme* theme, const LobbyView* view);
void qel_lobby_select_rom(LauncherModel* model);

// The automatic timing of START MATCH from the highest round-trip time of the others.
int32_t qel_lobby_auto_input_delay(int32_t highest_rtt_ms, bool rollback);
int32_t qel_lobby_auto_prediction(int32_t input_delay);
