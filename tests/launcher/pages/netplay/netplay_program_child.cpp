// The game's program with the scriptable netplay fake put into the launcher descriptor by the
// game's launcher customisation hook, for the whole-program netplay test. The fake plays the lobby
// server: the player is signed in as Ann; once Ann hosts a lobby, Bob joins a few frames later and
// readies; START MATCH settles a match with session id 0x4E455432. After the launcher window the
// settled record the host holds is printed as "netplay_match: ready=%d slot=%d session=%08x".
#include <cstdio>
#include <cstring>

#include "game/game_descriptor.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "launcher/launcher_install.h"
#include "host/launcher_records.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/launcher/support/lobby_records.h"

namespace {

constexpr uint32_t kSessionId = 0x4E455432;

FakeNetplayService* g_fake = nullptr;
int32_t (*g_real_window)(const char*, LauncherSettings*, LauncherDescriptor*, const char*, const char*, char*,
                         size_t) = nullptr;

FakeMember Member(const char* name, int32_t slot, int32_t local, int32_t host) {
  FakeMember m;
  m.name = name;
  m.id = std::string("acc-") + name;
  m.country = "de";
  m.slot = slot;
  m.rtt_ms = local ? 0 : 42;
  m.is_local = local;
  m.is_host = host;
  m.ready = 1;
  return m;
}

// The lobby server's side of the story, advanced once per launcher frame.
void Script(FakeNetplayService& fake) {
  static int32_t frames_in_lobby = 0;
  if (fake.in_lobby && fake.is_host && fake.members.empty()) fake.members = {Member("Ann", 0, 1, 1)};
  if (fake.in_lobby && fake.members.size() == 1 && ++frames_in_lobby > 30) {
    fake.members.push_back(Member("Bob", 1, 0, 0));
    FakeChatLine hello;
    hello.author = "Bob";
    hello.author_id = "acc-Bob";
    hello.text = "ready when you are";
    fake.chat.push_back(hello);
  }
  if (fake.called("start_match") && !fake.match_taken) fake.match_ready = 1;
  if (fake.match_taken) fake.match_ready = 0;
}

void PutFakeIntoDescriptor(LauncherDescriptor* descriptor) {
  descriptor->netplay_service = g_fake->table();
  descriptor->netplay_capability = 1;
}

int32_t WindowThenReport(const char* title, LauncherSettings* settings, LauncherDescriptor* descriptor,
                         const char* base_dir, const char* initial_rom, char* rom_out, size_t rom_out_size) {
  int32_t action = g_real_window(title, settings, descriptor, base_dir, initial_rom, rom_out, rom_out_size);
  uint32_t session = 0;
  std::memcpy(&session, reinterpret_cast<const uint8_t*>(&settings->netplay_match) + 140, sizeof session);
  std::fprintf(stderr, "netplay_match: ready=%d slot=%d session=%08x\n", settings->netplay_match.ready,
               settings->netplay_match.local_slot, session);
  return action;
}

}  // namespace

int main(int argc, char** argv) {
  static FakeNetplayService fake;
  g_fake = &fake;
  lobby_fake_fill_records(&fake);
  fake.saved_player_name = "Ann";
  fake.sign_in_state = 2;
  fake.signed_in_name = "Ann";
  fake.connected = 1;
  fake.local_addresses = {{"127.0.0.1", "This machine"}};
  fake.seat_count = 2;
  fake.max_players = 2;
  fake.rollback_enabled = 1;
  fake.settled_record.ready = 1;
  fake.settled_record.local_slot = 0;
  std::memcpy(reinterpret_cast<uint8_t*>(&fake.settled_record) + 140, &kSessionId, sizeof kSessionId);
  fake.on_pump = Script;

  static GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.launcher_customize_hook = PutFakeIntoDescriptor;
  launcher_install_host_ops();
  g_real_window = g_host_launcher.run_window;
  g_host_launcher.run_window = WindowThenReport;
  return korvane_desktop_main(&descriptor, argc, argv);
}
