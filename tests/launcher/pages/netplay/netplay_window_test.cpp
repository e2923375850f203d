// The lobby list and the Host Lobby dialog in a real launcher window on SDL's offscreen driver,
// against the fake service: the rooms, the players online and the dialog are drawn, and the
// screenshots are kept in the test's folder for a person to look at (TW_KEEP_SHOTS keeps them).
#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/emoji.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/dashboard/main_window.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/launcher/pages/netplay/netplay_page_fixture.h"
#include "tests/support/test_support.h"

namespace {

std::set<std::string> g_seen;
void Record(const char* label, ImVec2, ImVec2, bool) { g_seen.insert(label); }

int g_frames = 0;
// Online mode, as the NETPLAY screen's card would set it; the Host Lobby dialog after a while.
void OnlineLobbyList(LauncherModel* model, const QelTheme* theme) {
  model->netplay_mode = 2;
  if (++g_frames == 12) qel_open_host_lobby(model);
  qel_netplay_page(model, theme);
}

TEST(NetplayWindow, TheLobbyListAndHostLobbyDraw) {
  NetplayScratch scratch("netplay_window");
  const std::string dir = scratch.dir();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("QVT_TEST_HIDDEN", "1", 1);
  setenv("QVT_FORCE_USABLE_BOUNDS", "2000x1600", 1);
  tw_test::KeepGlDriverResident();
  const std::string list_shot = dir + "/lobby_list.png", host_shot = dir + "/host_lobby.png";
  setenv("QVT_SCRIPT", ("view:netplay;wait:8;shot:" + list_shot + ";wait:10;shot:" + host_shot + ";quit").c_str(), 1);

  FakeNetplayService fake;
  FillNetplayRecords(fake);
  fake.lobbies = {{"q-1", "Ann's Lobby", "", "", 1, 2}, {"q-2", "Night Run", "", "", 2, 4, 1}};
  fake.online_players = {{"Ann", "a1", "de", "you"}, {"Bob", "b1", "fr", "hosting"}, {"Cy", "c1", "", ""}};
  fake.local_addresses = {{"192.0.2.10", "Wired"}, {"198.51.100.4", "Wi-Fi"}};
  LauncherDescriptor descriptor{};
  descriptor.platform_name = "SUPER NINTENDO";
  descriptor.console_id = "snes";
  descriptor.netplay_capability = 1;
  descriptor.netplay_service = fake.table();
  const std::string config = dir + "/config.ini";
  ASSERT_TRUE(tw_test::write_text(config, "[Sound]\nVolume = 50\n"));
  descriptor.config_path = config.c_str();
  auto settings = std::make_unique<LauncherSettings>();
  std::snprintf(settings->player_name, sizeof settings->player_name, "%s", "Ann");

  QelPageOps saved = g_qel_page_ops;
  g_qel_page_ops.netplay_page = OnlineLobbyList;
  g_qel_item_observer = Record;
  char rom_out[1024] = "";
  int32_t action = qel_run_window("Netplay window test", settings.get(), &descriptor, ".", nullptr, rom_out,
                                  sizeof rom_out);
  g_qel_item_observer = nullptr;
  g_qel_page_ops = saved;
  for (const char* name : {"QVT_SCRIPT", "QVT_TEST_HIDDEN", "QVT_FORCE_USABLE_BOUNDS", "SDL_VIDEODRIVER"}) unsetenv(name);
  SDL_Quit();
  qel_emoji_registry_reset();  // the flags' bitmaps live in the process-wide registry
  TW_REQUIRE_OR_SKIP(action != kQelActionNoUi, "no GL window could open on the offscreen driver");

  EXPECT_TRUE(g_seen.count("Ann's Lobby"));
  EXPECT_TRUE(g_seen.count("Night Run  [locked]"));
  EXPECT_TRUE(g_seen.count("Bob"));
  EXPECT_TRUE(g_seen.count("Create Lobby"));
  EXPECT_TRUE(fake.called("connect"));
  EXPECT_TRUE(std::filesystem::exists(list_shot));
  EXPECT_TRUE(std::filesystem::exists(host_shot));
  if (const char* keep = getenv("TW_KEEP_SHOTS")) {
    std::filesystem::copy_file(list_shot, std::string(keep) + "/lobby_list.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(host_shot, std::string(keep) + "/host_lobby.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
