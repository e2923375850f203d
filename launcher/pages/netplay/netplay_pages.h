// The netplay pages over the NetplayService table: the lobby list (screen 3) with the players-online
// panel, the server chat and the player menu; the footer actions; the six netplay dialogs; the
// NETPLAY screen (8), the SIGN IN screen (9) and the Player Name dialog. Every page and action
// checks that netplay is offered and the service exists, and tests each operation before calling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/model/netplay_service.h"
#include "launcher/shell/emoji.h"  // qel_utf8_encode
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"
#include "launcher/pages/netplay/support.h"

struct LauncherModel;
struct ChatEdit;

// One room as get_lobby fills it into a zeroed record.
struct LobbyRow {
  char id[40];  // "lan:" + host address + ':' + port for LAN / Direct IP rooms
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;   // a password is required
  int32_t latency;  // ms; negative when unknown
  int32_t kind;     // 1: ROZ-Adev, two linked consoles
  char country[4];
  int32_t spectators_allowed;
  int32_t max_spectators;
  int32_t spectators;
  int32_t latency_estimated;
};

// One player on the lobby server as get_online_player fills it into a zeroed record.
struct OnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_you;
};

// ---------------------------------------------------------------- lobby list (screen 3)
void qel_netplay_page(LauncherModel* model, const QelTheme* theme);
void qel_netplay_online_panel(LauncherModel* model, const QelTheme* theme, const NetplayService* service);
// The right-click menu of the last item (a player name); message_id may be null.
void qel_player_menu(LauncherModel* model, const QelTheme* theme, const char* account_id, const char* name,
                     const char* message_id);
void qel_netplay_view_row(LauncherModel* model);
void qel_netplay_connect(LauncherModel* model);
void qel_netplay_refresh(LauncherModel* model);
void qel_netplay_join_selected(LauncherModel* model);
void qel_netplay_local_network(LauncherModel* model);
void qel_open_host_lobby(LauncherModel* model);
void qel_open_network_settings(LauncherModel* model);
void qel_center_vertically(float row_height, float item_height);
// After a join_lobby answered 0 for this room: the room's address, LAN flag and seat count.
void qel_netplay_enter_room(LauncherModel* model, const char* room_id, int32_t max_players);

// The two-letter code as a flag through the colour-emoji layer ("[DE]" without colour glyphs), then
// the cursor 6 further on the same line; nothing unless both characters are letters. True when
// something was drawn.
bool qel_country_flag(const QelTheme* theme, const char* code);

// The chat panel of the room pages, when it is part of the program; the lobby list draws the
// server chat through it. Null: the server chat region stays empty.
extern void (*g_qel_server_chat_panel)(LauncherModel* model, const QelTheme* theme, const char* id, const char* title,
                                       const char* empty_text, const char* hint, const char* failure_text,
                                       ChatEdit* edit);

// Takes a settled match (the room pages' own), when it is part of the program; the lobby list calls
// it when the service reports a match ready.
extern void (*g_qel_netplay_launch)(LauncherModel* model);

// Whether the one-time start of the lobby list has run (forgotten by tests).
void qel_netplay_page_reset(void);

// ---------------------------------------------------------------- dialogs
void qel_netplay_dialogs(LauncherModel* model, const QelTheme* theme);  // all six, then the player name
void qel_netplay_host_modal(LauncherModel* model, const QelTheme* theme);
void qel_netplay_direct_modal(LauncherModel* model, const QelTheme* theme);
void qel_netplay_password_modal(LauncherModel* model, const QelTheme* theme);
void qel_netplay_network_modal(LauncherModel* model, const QelTheme* theme);
void qel_netplay_moderation_modal(LauncherModel* model, const QelTheme* theme);
void qel_netplay_report_modal(LauncherModel* model, const QelTheme* theme);
// The Host Lobby dialog's error line.
extern char g_qel_host_error[160];
// The automatch dialogs, when they are part of the program; drawn after the dialogs above.
extern void (*g_qel_automatch_dialogs)(LauncherModel* model, const QelTheme* theme);

// ---------------------------------------------------------------- mode, sign-in and player name
void qel_netplay_mode_page(LauncherModel* model, const QelTheme* theme);
bool qel_netplay_mode_card(const QelTheme* theme, const char* id, const char* title, const char* description,
                           float width, bool accent, bool enabled = true);
void qel_netplay_sign_in_page(LauncherModel* model, const QelTheme* theme);
void qel_netplay_player_name_modal(LauncherModel* model, const QelTheme* theme);
bool qel_discord_status(LauncherModel* model, const QelTheme* theme);
const char* qel_netplay_player_name(const LauncherModel* model);
void qel_netplay_reset_name(LauncherModel* model);
// The clock of the sign-in timers in seconds (ImGui's time unless a test sets another).
extern double (*g_qel_netplay_clock)(void);

// Points the launcher window's seams at these pages.
constexpr void qel_netplay_fill_page_ops(QelPageOps& ops) {
  ops.netplay_page = qel_netplay_page;
  ops.netplay_mode_page = qel_netplay_mode_page;
  ops.netplay_sign_in_page = qel_netplay_sign_in_page;
  ops.netplay_dialogs = qel_netplay_dialogs;
  ops.netplay_player_name = qel_netplay_player_name;
  ops.netplay_reset_name = qel_netplay_reset_name;
  ops.open_host_lobby = qel_open_host_lobby;
  ops.open_network_settings = qel_open_network_settings;
  ops.netplay_refresh = qel_netplay_refresh;
  ops.moderation_load = moderation_load;
}
