// The lobby room (screen 7): the room a player has joined or hosts, read from the netplay service
// once per frame into a LobbyView, its footer with the host's PLAY, the start of a match with its
// input delay and prediction, and taking the match the service settles. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/model/netplay_service.h"
#include "launcher/pages/netplay/lobby_view.h"
#include "launcher/shell/theme.h"

struct LauncherModel;

extern uint8_t g_qel_rom_prompt_dismissed;
extern uint8_t g_qel_match_settings_loaded;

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
