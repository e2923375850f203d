// Building the launcher model: the descriptor's fields with their rules, the settings normalised,
// the profile's limits, the netplay defaults and the order of the steps where one step reads what
// an earlier one wrote.
#include "launcher/model/launcher_model.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/console_profile.h"
#include "launcher/model/players.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

using LauncherModelInit = ModelTest;

// With no descriptor and no settings the model takes its fallbacks. It uses the "snes" profile
// with 2 players, and -1 for the disc and the assist mask slot means none. Progress -1 and "--"
// stand for nothing loaded.
TEST_F(LauncherModelInit, WithoutDescriptorOrSettings) {
  Init(nullptr, false, false);
  EXPECT_STREQ(m.title, "Unknown Game");
  EXPECT_STREQ(m.subtitle, "");
  EXPECT_STREQ(m.media_noun, "ROM");
  EXPECT_EQ(m.players, 2);
  EXPECT_EQ(m.assist_mask_slot, -1);
  EXPECT_STREQ(m.profile->console_id, "snes");
  EXPECT_EQ(m.selected_disc, -1);
  EXPECT_STREQ(m.file_name, "(none)");
  EXPECT_STREQ(m.size_text, "--");
  EXPECT_EQ(m.bios_usable, 1);
  EXPECT_FLOAT_EQ(m.progress, -1.0f);
}

// One row gives the platform name and the descriptor's player count, then the player count and
// seat count the model must end with.
struct PlayersCase {
  const char* platform;
  int32_t descriptor_players;
  int32_t players;
  int32_t seats;
};

// Traced rows: SNES 0 gives 2 and 9 is held to 2, while -4 is raised to 1. PlayStation 9 gives 8
// players but only 2 seats, since the multitap is off. Game Boy 0 gives 1.
TEST_F(LauncherModelInit, PlayerCountFollowsDescriptorThenProfile) {
  const PlayersCase cases[] = {
      {"SUPER NINTENDO", 0, 2, 2}, {"SUPER NINTENDO", 9, 2, 2}, {"SUPER NINTENDO", -4, 1, 1},
      {"PLAYSTATION", 9, 8, 2},    {"GAME BOY", 0, 1, 1},
  };
  for (const PlayersCase& c : cases) {
    // d and m belong to the fixture and are reused, so each row starts from an empty descriptor.
    d = LauncherDescriptor{};
    d.platform_name = c.platform;
    d.max_players = c.descriptor_players;
    Init();
    EXPECT_EQ(m.players, c.players) << c.platform << " " << c.descriptor_players;
    EXPECT_EQ(launcher_seat_count(&m), c.seats) << c.platform << " " << c.descriptor_players;
  }
}

// setup edits the blank descriptor and settings for one case. value reads the field to check back
// from the built model; a few cases pack two fields into one number.
struct SettingsCase {
  const char* name;
  std::function<void(LauncherDescriptor&, LauncherSettings&)> setup;
  std::function<double(const LauncherModel&)> value;
  double expected;
};

// Traced cases: interval 7 becomes 15 and depth 120 becomes 50, while 30 and 150 are kept.
// Run-ahead 9 becomes 4, and window width 1000 becomes 960 only when the size is offered. With
// aspect mask 0b101, aspect 1 gives 0 and aspect 5 gives 2; with mask 0b011, aspect 2 gives 1.
TEST_F(LauncherModelInit, SettingsAreNormalised) {
  // Disc 2 has an empty default path, so only Disc 1 counts and Disc 3 is never reached.
  static const LauncherDiscRow kDiscs[] = {{1, "Disc 1", "a.cue"}, {2, "Disc 2", ""}, {3, "Disc 3", "c.cue"}};
  static const char* const kNames[] = {"sdl", "opengl"};
  static const int32_t kResolutions[] = {2, 4};
  static const char* const kResolutionLabels[] = {"2x", "4x"};
  auto interval = [](const LauncherModel& m) { return m.settings.rewind_interval; };
  auto depth = [](const LauncherModel& m) { return m.settings.rewind_depth; };
  auto aspect = [](const LauncherModel& m) { return m.settings.display_aspect; };
  // Packed checks: sharp*10+linear of 1 means sharp 0 and linear 1. Supersampling*10+resolution of
  // 12 means 1 and 2, the first listed value replacing the unknown 3. Deadzones*1000 giving 35035
  // means 35 and 35: the second follows the shared first. Memory cards*10 of 1 means 0 and 1.
  const SettingsCase cases[] = {
      {"interval 30 kept", [](LauncherDescriptor&, LauncherSettings& s) { s.rewind_interval = 30; }, interval, 30},
      {"interval 7", [](LauncherDescriptor&, LauncherSettings& s) { s.rewind_interval = 7; }, interval, 15},
      {"depth 120", [](LauncherDescriptor&, LauncherSettings& s) { s.rewind_depth = 120; }, depth, 50},
      {"depth 150 kept", [](LauncherDescriptor&, LauncherSettings& s) { s.rewind_depth = 150; }, depth, 150},
      {"mask 0b101, aspect 1", [](LauncherDescriptor& d, LauncherSettings& s) { d.aspect_mask = 5; s.display_aspect = 1; },
       aspect, 0},
      {"mask 0b101, aspect 5", [](LauncherDescriptor& d, LauncherSettings& s) { d.aspect_mask = 5; s.display_aspect = 5; },
       aspect, 2},
      {"mask 0b011, aspect 2", [](LauncherDescriptor& d, LauncherSettings& s) { d.aspect_mask = 3; s.display_aspect = 2; },
       aspect, 1},
      {"discs up to the first empty default path",
       [](LauncherDescriptor& d, LauncherSettings&) { d.discs = kDiscs; d.disc_count = 3; },
       [](const LauncherModel& m) { return m.disc_count; }, 1},
      {"remembered disc 3 of 1", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.discs = kDiscs; d.disc_count = 3; s.disc_number = 3; },
       [](const LauncherModel& m) { return m.selected_disc; }, 0},
      {"window width 1000", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.window_size_capability = 1; s.window_width = 1000; },
       [](const LauncherModel& m) { return m.settings.window_width; }, 960},
      {"window width not offered", [](LauncherDescriptor&, LauncherSettings& s) { s.window_width = 1000; },
       [](const LauncherModel& m) { return m.settings.window_width; }, 1000},
      {"run-ahead 9", [](LauncherDescriptor& d, LauncherSettings& s) { d.run_ahead_capability = 1; s.run_ahead = 9; },
       [](const LauncherModel& m) { return m.settings.run_ahead; }, 4},
      {"linear turns sharp off", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.sharp_fractional_capability = 1; s.linear_filtering = 5; s.sharp_fractional = 1; },
       [](const LauncherModel& m) { return m.settings.sharp_fractional * 10 + m.settings.linear_filtering; }, 1},
      {"renderer by name", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.renderer_capability = 1; d.renderer_names = kNames; d.renderer_count = 2;
         std::strcpy(s.renderer_name, "opengl"); },
       [](const LauncherModel& m) { return m.settings.renderer_index; }, 1},
      {"supersampling 0 and an unknown resolution", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.supersampling_capability = 1; d.internal_resolution_labels = kResolutionLabels;
         d.internal_resolution_values = kResolutions; d.internal_resolution_count = 2; s.internal_resolution = 3; },
       [](const LauncherModel& m) { return m.settings.supersampling * 10 + m.settings.internal_resolution; }, 12},
      {"vsync 0", [](LauncherDescriptor& d, LauncherSettings&) { d.vsync_capability = 1; },
       [](const LauncherModel& m) { return m.settings.vsync; }, 1},
      {"fmv filter 0", [](LauncherDescriptor& d, LauncherSettings&) { d.fmv_filter_capability = 1; },
       [](const LauncherModel& m) { return m.settings.fmv_filter; }, 4},
      {"shared deadzone 37", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.shared_deadzone_steps = 1; s.deadzone_percent[0] = 37; s.deadzone_percent[1] = 90; },
       [](const LauncherModel& m) { return m.settings.deadzone_percent[0] * 1000 + m.settings.deadzone_percent[1]; },
       35035},
      {"shared deadzone 80", [](LauncherDescriptor& d, LauncherSettings& s) {
         d.shared_deadzone_steps = 1; s.deadzone_percent[0] = 80; },
       [](const LauncherModel& m) { return m.settings.deadzone_percent[0]; }, 50},
      {"gyro 0", [](LauncherDescriptor& d, LauncherSettings&) { d.motion_capability = 1; },
       [](const LauncherModel& m) { return m.settings.gyro_sensitivity; }, 1.0},
      {"memory card -1 and 3", [](LauncherDescriptor&, LauncherSettings& s) {
         s.memory_card_enabled[0] = -1; s.memory_card_enabled[1] = 3; },
       [](const LauncherModel& m) { return m.settings.memory_card_enabled[0] * 10 + m.settings.memory_card_enabled[1]; },
       1},
      {"netplay view index without netplay", [](LauncherDescriptor&, LauncherSettings& s) { s.netplay_view_index = 3; },
       [](const LauncherModel& m) { return m.settings.netplay_view_index; }, 0},
      {"level option on Genesis", [](LauncherDescriptor& d, LauncherSettings&) { d.platform_name = "SEGA GENESIS"; },
       [](const LauncherModel& m) { return m.settings.level_option; }, 8},
  };
  // Both blocks are cleared per case, so one case's setup never leaks into the next.
  for (const SettingsCase& c : cases) {
    d = LauncherDescriptor{};
    s = LauncherSettings{};
    c.setup(d, s);
    Init();
    // EXPECT_DOUBLE_EQ fits both the integer fields and the float gyro sensitivity, since value
    // returns a double.
    EXPECT_DOUBLE_EQ(c.value(m), c.expected) << c.name;
  }
}

// One row gives whether patches are offered, the saved enabled flag and file, and the flag and
// file expected afterwards.
struct PatchCase {
  int32_t offered;
  int32_t enabled;
  const char* file;
  int32_t enabled_out;
  const char* file_out;
};

// Rows: offered, enabled and named stays on. Enabled with an empty file turns off. Not offered
// clears both flag and file. Offered but disabled keeps the file name. In every row the source
// name and both checksums come back empty.
TEST_F(LauncherModelInit, RomPatchSettingsSurviveOnlyWhenOffered) {
  const PatchCase cases[] = {
      {1, 1, "fix.ips", 1, "fix.ips"}, {1, 1, "", 0, ""}, {0, 1, "fix.ips", 0, ""}, {1, 0, "fix.ips", 0, "fix.ips"}};
  for (const PatchCase& c : cases) {
    d = LauncherDescriptor{};
    s = LauncherSettings{};
    d.rom_patches_capability = c.offered;
    s.rom_patch_enabled = c.enabled;
    std::strcpy(s.rom_patch_file, c.file);
    std::strcpy(s.rom_patch_source, "old.sfc");
    std::strcpy(s.patched_rom_sha1, "abc");
    std::strcpy(s.patched_rom_crc32, "1234");
    Init();
    EXPECT_EQ(m.settings.rom_patch_enabled, c.enabled_out);
    EXPECT_STREQ(m.settings.rom_patch_file, c.file_out);
    EXPECT_STREQ(m.settings.rom_patch_source, "");
    EXPECT_STREQ(m.settings.patched_rom_sha1, "");
    EXPECT_STREQ(m.settings.patched_rom_crc32, "");
  }
}

// When keyboard and mouse are offered, player 1's source 2 becomes 1 and the mouse fields get
// defaults. When not offered, the saved source 2 stays and the mouse fields stay zero.
TEST_F(LauncherModelInit, KeyboardAndMouseDefaultsOnlyWhenOffered) {
  for (int32_t offered : {0, 1}) {
    d = LauncherDescriptor{};
    s = LauncherSettings{};
    d.keyboard_mouse_capability = offered;
    s.source[0] = 2;
    Init();
    EXPECT_EQ(m.settings.source[0], offered ? 1 : 2);
    EXPECT_EQ(m.settings.mouse_player1, offered);
    EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, offered ? 0.06f : 0.0f);
    EXPECT_EQ(m.settings.mouse_invert_y, offered);
    EXPECT_EQ(m.settings.mouse_buttons[1], offered ? 2 : 0);
    EXPECT_EQ(m.settings.mouse_buttons[2], offered ? -1 : 0);
  }
  // After the loop d still offers keyboard and mouse, from the last value 1, so the oversized 3.0
  // is checked against the upper bound, 0.5.
  s.mouse_sensitivity = 3.0f;
  Init();
  EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f);
}

// With 12 actions the model keeps 8, and mask slot 2 comes out as 1. A saved key of 0 takes the
// default 30, while 44 is kept; pad slot 1 takes its default 1004. Value bounds -1 and 1 both come
// out as 2.
TEST_F(LauncherModelInit, AssistSlotsTakeTheDefaultsOrBecomeThem) {
  d.assist_action_count = 12;
  d.assist_mask_slot = 2;
  d.assist_default_keys[0] = 30;
  d.assist_default_pads[1] = 1004;
  d.assist_value_min = -1;
  d.assist_value_max = 1;
  s.assist_keys[0] = 0;
  s.assist_keys[1] = 44;
  Init();
  EXPECT_EQ(m.assist_count, 8);
  EXPECT_EQ(m.assist_mask_slot, 1);
  EXPECT_EQ(m.settings.assist_keys[0], 30);
  EXPECT_EQ(m.settings.assist_keys[1], 44);
  EXPECT_EQ(m.settings.assist_pads[1], 1004);
  EXPECT_EQ(m.assist_value_min, 2);
  EXPECT_EQ(m.assist_value_max, 2);
  EXPECT_EQ(m.settings.assist_value, 2);
  EXPECT_EQ(m.assist_value_step, 1);

  // Without default codes the settings' own become the defaults the reset restores.
  d = LauncherDescriptor{};
  d.assist_action_count = 2;
  d.assist_mask_slot = 3;
  s.assist_keys[1] = 51;
  Init();
  EXPECT_EQ(m.assist_mask_slot, -1);
  m.settings.assist_keys[1] = 9;
  launcher_assist_bindings_reset(&m);
  EXPECT_EQ(m.settings.assist_keys[1], 51);
}

// On Genesis a type outside the profile's list, such as 7, falls back to 0, while 1 is kept.
TEST_F(LauncherModelInit, ControllerTypesFollowTheProfileList) {
  d.platform_name = "SEGA GENESIS";
  d.controller_type_capability = 1;
  d.controller_type_per_player = 1;
  s.controller_type[0] = 7;
  s.controller_type[1] = 1;
  Init();
  EXPECT_EQ(m.settings.controller_type[0], 0);
  EXPECT_EQ(m.settings.controller_type[1], 1);

  // Without a list, per-player types follow the source. Player 1 on source 0 gets 1, and player 2
  // on source 1, the keyboard source as in the selection tests, gets 2.
  d = LauncherDescriptor{};
  d.controller_type_capability = 1;
  d.controller_type_per_player = 1;
  s = LauncherSettings{};
  s.source[1] = 1;
  Init();
  EXPECT_EQ(m.settings.controller_type[0], 1);
  EXPECT_EQ(m.settings.controller_type[1], 2);

  // Per-player types are off, and the fixed type 5 gives type 2 to all 8 slots.
  d.controller_type_per_player = 0;
  d.controller_type_fixed = 5;
  Init();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.settings.controller_type[i], 2);
}

// A netplay service whose answers the test sets.
struct FakeNetplay {
  const char* saved_name = nullptr;
  int32_t max_players = 0;
  int32_t set_max_answer = -1;
  int32_t set_max_argument = 0;
  int32_t in_lobby = 0;
  int32_t rollback = 0;
  int32_t delay = 0;
};
FakeNetplay g_net;
// Each call of the descriptor's screen hook is recorded here as an (entering, screen) pair.
std::vector<std::pair<int32_t, int32_t>> g_hooks;

// The callbacks are lambdas without captures, so they convert to plain function pointers. Each
// casts the handle back to the FakeNetplay it points to.
NetplayService MakeService() {
  NetplayService service{};
  service.handle = &g_net;
  service.saved_player_name = [](void* h) { return static_cast<FakeNetplay*>(h)->saved_name; };
  service.get_lobby_url = [](void*) { return "lobby.example:9000"; };
  service.max_players = [](void* h, int32_t, int32_t) { return static_cast<FakeNetplay*>(h)->max_players; };
  service.set_max_players = [](void* h, int32_t players) {
    static_cast<FakeNetplay*>(h)->set_max_argument = players;
    return static_cast<FakeNetplay*>(h)->set_max_answer;
  };
  service.in_lobby = [](void* h) { return static_cast<FakeNetplay*>(h)->in_lobby; };
  service.rollback_enabled = [](void* h) { return static_cast<FakeNetplay*>(h)->rollback; };
  service.input_delay = [](void* h) { return static_cast<FakeNetplay*>(h)->delay; };
  return service;
}

// Every netplay test starts with netplay offered, the fake service attached and the hook
// recording. The globals are cleared first, so answers set by an earlier test do not carry over.
class NetplayInit : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_net = FakeNetplay{};
    g_hooks.clear();
    service_ = MakeService();
    d.netplay_capability = 1;
    d.netplay_service = &service_;
    d.screen_hook = [](void*, int32_t entering, int32_t screen) { g_hooks.push_back({entering, screen}); };
  }
  // Kept as a member so the pointer stored in d.netplay_service stays valid for the whole test.
  NetplayService service_{};
};

// The service's saved name fills the player name and the name being edited, and the host lobby is
// named after it with "'s Lobby" appended.
TEST_F(NetplayInit, SavedNameGivesTheLobbyName) {
  g_net.saved_name = "Ann";
  Init();
  EXPECT_STREQ(m.settings.player_name, "Ann");
  EXPECT_STREQ(m.name_edit, "Ann");
  EXPECT_STREQ(m.host_lobby_name, "Ann's Lobby");
  EXPECT_STREQ(m.lobby_url, "lobby.example:9000");

  // g_net still answers "Ann" here; the second Init shows that a name already in the settings is
  // used instead.
  std::strcpy(s.player_name, "Bo");  // the settings' own name wins
  Init();
  EXPECT_STREQ(m.host_lobby_name, "Bo's Lobby");
}

struct HostMaxCase {
  int32_t service_max;
  int32_t players;
  int32_t set_answer;
  int32_t host_max;
  int32_t rollback;
};

// Rows: service 12 with 2 players gives 8; service 1 gives the player count 2; service 0 with 1
// player gives 2. Service 3, answered 5, stays 3. The maximum passed to set_max_players always
// equals the host maximum. Rollback stays 1 except in the row whose set answer is 0.
TEST_F(NetplayInit, HostMaximumComesFromTheServiceOrThePlayers) {
  const HostMaxCase cases[] = {{12, 2, -1, 8, 1}, {1, 2, -1, 2, 1}, {0, 1, 0, 2, 0}, {3, 2, 5, 3, 1}};
  for (const HostMaxCase& c : cases) {
    g_net.max_players = c.service_max;
    g_net.set_max_answer = c.set_answer;
    d.platform_name = "PLAYSTATION";
    d.max_players = c.players;
    Init();
    EXPECT_EQ(m.host_max_players, c.host_max) << c.service_max;
    EXPECT_EQ(g_net.set_max_argument, c.host_max);
    EXPECT_EQ(m.rollback_enabled, c.rollback) << c.service_max;
  }
}

// Opening netplay at start calls the hook once, as entering screen 3, and leaves the model on the
// lobby list with a refresh started.
TEST_F(NetplayInit, OpeningAtStartEntersTheLobbyListAfterTheNavigationReset) {
  d.open_netplay_at_start = 1;
  d.netplay_room_address = "192.168.1.4:7777";
  g_net.in_lobby = 1;
  g_net.rollback = 0;
  g_net.delay = 1;
  Init();
  // Exactly one recorded pair means no earlier leave or enter call reached the hook during init.
  EXPECT_EQ(g_hooks, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
  EXPECT_EQ(m.screen, kScreenLobbyList);
  EXPECT_EQ(m.netplay_hook_active, 1);
  EXPECT_EQ(m.lobby_refresh_started, 1);
  EXPECT_STREQ(m.room_address, "192.168.1.4:7777");
  EXPECT_EQ(m.in_lan_lobby, 1);
  EXPECT_EQ(m.rollback_enabled, 0);
  // The service's input delay of 1 is not taken; the model keeps 6. The second run shows the same
  // with a delay of 4.
  EXPECT_EQ(m.input_delay, 6);

  g_hooks.clear();
  // Not in a lobby: the room address stays empty and the LAN lobby flag stays 0, though the hook
  // still runs once.
  g_net.in_lobby = 0;
  g_net.delay = 4;
  Init();
  EXPECT_EQ(g_hooks.size(), 1u);
  EXPECT_STREQ(m.room_address, "");
  EXPECT_EQ(m.in_lan_lobby, 0);
  EXPECT_EQ(m.input_delay, 6);

  // Offered only with a service: nothing opens without one.
  g_hooks.clear();
  // Netplay is still offered, but without a service the model neither calls the hook nor leaves
  // the dashboard.
  d.netplay_service = nullptr;
  Init();
  EXPECT_TRUE(g_hooks.empty());
  EXPECT_EQ(m.screen, kScreenDashboard);
}

// With netplay offered and opening requested but no service, every netplay field keeps its initial
// text or number. Only the lobby name still comes from the settings' player name.
TEST_F(LauncherModelInit, WithoutANetplayServiceEveryNetplayFieldKeepsItsInitialValue) {
  std::strcpy(s.player_name, "Cy");
  d.netplay_capability = 1;
  d.open_netplay_at_start = 1;
  Init();
  EXPECT_EQ(m.netplay_available, 0);
  EXPECT_EQ(m.netplay, nullptr);
  EXPECT_EQ(m.netplay_mode, 0);
  EXPECT_EQ(m.selected_lobby, -1);
  EXPECT_STREQ(m.netplay_status, "");
  EXPECT_STREQ(m.lobby_url, "");
  EXPECT_STREQ(m.host_lobby_name, "Cy's Lobby");
  EXPECT_STREQ(m.host_password, "");
  EXPECT_STREQ(m.host_port, "7777");
  EXPECT_STREQ(m.advertised_ip, "Detecting...");
  EXPECT_STREQ(m.direct_host, "127.0.0.1");
  EXPECT_STREQ(m.direct_port, "7777");
  EXPECT_EQ(m.input_delay, 6);
  EXPECT_EQ(m.input_prediction, 10);
  EXPECT_EQ(m.rollback_enabled, 1);
  EXPECT_EQ(m.host_max_players, 2);
  EXPECT_EQ(m.room_seat_count, 0);
  EXPECT_EQ(m.local_address_count, 0);
  EXPECT_EQ(m.lobby_refresh_started, 0);
  EXPECT_EQ(m.report.open, 0);
  EXPECT_EQ(m.screen, kScreenDashboard);
  EXPECT_EQ(m.settings.netplay_match.ready, 0);
}

// A ready match record is cleared entirely. Setting a byte deep in service_data shows the whole
// block is zeroed, not just the ready flag.
TEST_F(LauncherModelInit, SettledMatchSlotIsEmptied) {
  s.netplay_match.ready = 1;
  s.netplay_match.service_data[139] = 7;
  Init();
  NetplayMatchRecord empty{};
  // memcmp compares every byte, including any padding, against a value-initialised record.
  EXPECT_EQ(std::memcmp(&m.settings.netplay_match, &empty, sizeof empty), 0);
}

// The content path the BIOS verification saw: the refresh runs after the content is selected.
std::string g_verified_with;
// Accepts every BIOS, reporting "Retail BIOS" as the verdict message.
int32_t VerifyWithContext(void*, const char* bios, const char* content, LauncherBiosVerdict* result) {
  g_verified_with = std::string(bios) + "|" + content;
  result->accepted = 1;
  std::strcpy(result->message, "Retail BIOS");
  return 1;
}

// game.bin is written into the scratch working folder, so the relative name passed to Init exists
// when the content is chosen.
TEST_F(LauncherModelInit, BiosIsJudgedAfterTheContentIsChosen) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/game.bin", "disc image"));
  d.platform_name = "PLAYSTATION";
  d.needs_bios = 1;
  d.verify_bios_with_context = VerifyWithContext;
  std::strcpy(s.bios_path, "scph.bin");
  g_verified_with.clear();
  Init("game.bin");
  EXPECT_EQ(g_verified_with, "scph.bin|game.bin");
  EXPECT_EQ(m.bios_usable, 1);
  EXPECT_STREQ(m.bios_status, "Retail BIOS");

  // Without a verifier the model cannot judge the BIOS. scph.bin was never created, so the status
  // reports it as not found.
  d.verify_bios_with_context = nullptr;
  Init("game.bin");
  EXPECT_EQ(m.bios_usable, 0);
  EXPECT_STREQ(m.bios_status, "BIOS file not found.");
}

// Rows: with jobs offered and no ROM, or a missing one, the wizard opens. An existing ROM keeps it
// closed unless forced. Without jobs it stays closed even when forced.
TEST_F(LauncherModelInit, SetupWizardOpensForMissingContentWhenJobsAreOffered) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/game.sfc", "rom bytes"));
  struct Case {
    int32_t jobs;
    const char* rom;
    int32_t forced;
    int32_t wizard;
  };
  const Case cases[] = {{1, nullptr, 0, 1}, {1, "game.sfc", 0, 0}, {1, "game.sfc", 1, 1}, {0, nullptr, 1, 0},
                        {1, "missing.sfc", 0, 1}};
  for (const Case& c : cases) {
    d = LauncherDescriptor{};
    d.jobs_offered = c.jobs;
    d.setup_forced = c.forced;
    d.content_locked = 1;  // no remembered path: exactly the incoming one
    Init(c.rom);
    EXPECT_EQ(m.setup_wizard_open, c.wizard) << (c.rom ? c.rom : "(none)") << " forced " << c.forced;
  }
}

// The answer ToolsCheck gives, set per row.
int32_t g_tools_present = 0;
int32_t ToolsCheck(void) { return g_tools_present; }
// Always reports 1.2 as current and 1.3 as latest, and returns 1.
int32_t UpdateCheck(char* current, size_t current_size, char* latest, size_t latest_size) {
  std::snprintf(current, current_size, "1.2");
  std::snprintf(latest, latest_size, "1.3");
  return 1;
}
const char* VersionText(void) { return "cmake-clang-v1 1.2"; }

// Rows: no toolchain needed is satisfied, with the tools check dropped. Needed without tools while
// the wizard is forced is unsatisfied. Needed with tools but forced is installed and has an
// update, yet is still unsatisfied. When not forced, the step counts as satisfied with or without
// tools.
TEST_F(LauncherModelInit, ToolchainStepIsSatisfiedUnlessTheWizardWaitsForTools) {
  struct Case {
    int32_t needed;
    int32_t tools;
    int32_t wizard_forced;
    int32_t installed;
    int32_t update;
    int32_t satisfied;
  };
  // A selected ROM keeps the wizard closed unless the descriptor forces it.
  ASSERT_TRUE(tw_test::write_text(dir_ + "/game.sfc", "rom bytes"));
  const Case cases[] = {{0, 0, 1, 1, 0, 1}, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 0}, {1, 1, 0, 1, 1, 1},
                        {1, 0, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    d = LauncherDescriptor{};
    d.jobs_offered = 1;
    d.toolchain_needed = c.needed;
    d.setup_forced = c.wizard_forced;
    d.tools_check = ToolsCheck;
    d.update_check = UpdateCheck;
    d.toolchain_version_text = VersionText;
    d.content_locked = 1;
    g_tools_present = c.tools;
    Init("game.sfc");
    EXPECT_EQ(m.tools_installed, c.installed);
    EXPECT_EQ(m.update_available, c.update);
    EXPECT_EQ(m.toolchain_step_satisfied, c.satisfied);
    EXPECT_STREQ(m.status, c.needed ? "cmake-clang-v1 1.2" : "");
    EXPECT_STREQ(m.toolchain_latest, c.update ? "1.3" : "");
    if (!c.needed) {
      EXPECT_EQ(m.tools_check, nullptr);
    }
  }
}

// Without jobs offered the model keeps none of the job fields the descriptor set. Once offered,
// the status text and tools check come through.
TEST_F(LauncherModelInit, JobBlockIsCopiedOnlyWhenJobsAreOffered) {
  d.tools_check = ToolsCheck;
  d.toolchain_needed = 1;
  d.prepare_status = "Preparing";
  Init();
  EXPECT_EQ(m.jobs_offered, 0);
  EXPECT_EQ(m.toolchain_needed, 0);
  EXPECT_EQ(m.prepare_status, nullptr);
  d.jobs_offered = 1;
  Init();
  EXPECT_STREQ(m.prepare_status, "Preparing");
  EXPECT_EQ(m.tools_check, ToolsCheck);
}

// Player 1 starts with named keys on the 12 SNES rows, from "Up" to "RShift", and row 12 is empty.
// Other players show "(unbound)". With PlayStation, rows up to 23 exist and show "(unbound)".
TEST_F(LauncherModelInit, BindingLabelsStartWithTheBuiltInKeys) {
  Init();
  EXPECT_STREQ(m.labels.key[0][0], "Up");
  EXPECT_STREQ(m.labels.key[0][11], "RShift");
  EXPECT_STREQ(m.labels.key[0][12], "");  // beyond the SNES rows
  EXPECT_STREQ(m.labels.key[1][0], "(unbound)");
  EXPECT_STREQ(m.labels.pad[1][11], "(unbound)");
  d.platform_name = "PLAYSTATION";
  Init();
  EXPECT_STREQ(m.labels.key[0][12], "(unbound)");
  EXPECT_STREQ(m.labels.key[0][23], "(unbound)");
  EXPECT_STREQ(m.labels.hotkey[0], "");
}

// rom.cfg in the working folder names the remembered file with a CR LF ending; the path must come
// back without it.
TEST_F(LauncherModelInit, InitSelectsTheRememberedRomWhenTheIncomingOneIsGone) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/rom.cfg", dir_ + "/remembered.sfc\r\n"));
  // 2 * 1048576 bytes reads as "2.00 MB", and 2 MB times 8 gives "16 Mbit".
  ASSERT_TRUE(tw_test::write_text(dir_ + "/remembered.sfc", std::string(2 * 1048576, 'x')));
  d.rom_identity_valid = 1;
  d.rom_crc32_value = 0x12345678;
  Init("gone.sfc");
  EXPECT_EQ(m.rom_selected, 1);
  EXPECT_EQ(std::string(m.rom_path), dir_ + "/remembered.sfc");
  EXPECT_STREQ(m.file_name, "remembered.sfc");
  EXPECT_STREQ(m.size_text, "2.00 MB (16 Mbit)");
  EXPECT_EQ(m.verdict, kRomVerdictUnknown);  // the expected CRC is not this file's
  EXPECT_EQ(m.crc_match, 0);
  EXPECT_EQ(m.msu1_offer_pending, 0);

  d.content_locked = 1;  // the host's own choice is taken as it is
  Init("gone.sfc");
  // The incoming path is kept even though the file is missing, so no size is shown.
  EXPECT_STREQ(m.rom_path, "gone.sfc");
  EXPECT_STREQ(m.size_text, "--");
  EXPECT_EQ(m.rom_locked, 1);
}

// The working settings are copied back into the host's block; a null on either side must be
// tolerated.
TEST_F(LauncherModelInit, StoreSettingsCopiesTheWorkingSettingsBack) {
  s.volume = 40;
  Init();
  m.settings.volume = 65;
  LauncherSettings host{};
  launcher_model_store_settings(&m, &host);
  EXPECT_EQ(host.volume, 65);
  launcher_model_store_settings(&m, nullptr);
  launcher_model_store_settings(nullptr, &host);
}

// qel_text turns null into an empty string. launcher_copy_text keeps at most size - 1 characters
// plus the terminator: with size 4, "abcdef" becomes "abc". A null source gives an empty string.
TEST(LauncherModelText, CopyAndNullText) {
  EXPECT_STREQ(qel_text(nullptr), "");
  EXPECT_STREQ(qel_text("a"), "a");
  char small[4];
  launcher_copy_text(small, sizeof small, "abcdef");
  EXPECT_STREQ(small, "abc");
  launcher_copy_text(small, sizeof small, nullptr);
  EXPECT_STREQ(small, "");
}

}  // namespace
