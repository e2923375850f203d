// The dialogs the lobby room opens over itself: Lobby Settings with the ROOM panel (how others
// reach this room) and the MATCH SETTINGS panel, the Lobby Mods dialog (the host's plan, or the
// guest's view of it with downloads), and Mod files needed (files from other games the chosen mods
// use). Mods are reached through the ModsProvider; the room's plan and downloads are the service's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/netplay_service.h"
#include "launcher/shell/theme.h"
#include "mods/mods_provider.h"

struct LauncherModel;

// One entry of the host's plan as get_lobby_mod fills it into a zeroed record.
struct LobbyMod {
  char package_id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char status[96];  // "image" in it marks a mod made for another dump of the game
  int32_t built_in;
  char host_runs[192];    // lines separated by line feeds
  char feature_ids[192];  // separated by commas
};

// A file the lobby's mods need that is not ready here.
struct MissingModFile {
  std::string package_id;
  std::string feature_id;
  std::string mod_name;
  ModsProviderResource resource;
};

extern uint8_t g_qel_mod_files_prompt_open;
extern std::string g_qel_missing_files_key;

void qel_lobby_room_info(LauncherModel* model, const QelTheme* theme, const NetplayService* service);
void qel_lobby_match_settings(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                              bool is_host);
void qel_dim_text_field(const char* id, char* text, size_t size, const QelTheme* theme, float width);
void qel_lobby_mods_panel(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                          bool is_host);
void qel_lobby_mod_files_needed(LauncherModel* model, const QelTheme* theme, const NetplayService* service,
                                bool is_host);
std::vector<MissingModFile> qel_lobby_missing_files(const LauncherModel* model, const NetplayService* service);
void qel_lobby_required_resources(const ModsProvider* provider, const LobbyMod* mod,
                                  std::vector<MissingModFile>* list, const std::string& feature_id);
std::string qel_lobby_mods_text(const LauncherModel* model, const char* ids);
void qel_mods_lookup_feature_id(const ModsProvider* provider, std::vector<std::string>* names, const std::string& id);
// The integer fields' rule: clamp into lo..hi.
int32_t qel_lobby_clamp(int32_t value, int32_t lo, int32_t hi);
