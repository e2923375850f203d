// The netplay dialogs headless against the fake service: Host Lobby's port rules and port search,
// Join Direct's whole room record with the longest id its fields hold, Network Settings, Ignored &
// Blocked and Report Message.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/pages/netplay/netplay_page_fixture.h"

namespace {

// Host Lobby tests start with a known advertised address and lobby name, and with the dialog open.
class HostLobby : public NetplayPage {
 protected:
  void SetUp() override {
    NetplayPage::SetUp();
    launcher_copy_text(m_->advertised_ip, sizeof m_->advertised_ip, "10.0.0.2");
    launcher_copy_text(m_->host_lobby_name, sizeof m_->host_lobby_name, "Ann's Lobby");
    m_->host_modal_open = 1;
  }
  bool CreateEnabled() {
    // Draws one frame so the button's enabled state follows the current fields.
    Draw(nullptr);
    return Drawn("Create Lobby") && Item("Create Lobby").enabled;
  }
};

TEST_F(HostLobby, ThePortFieldMustNameAPort) {
  // Leading zeros are accepted; 0, values above 65535, non-digits and empty text are not.
  for (const char* good : {"07777", "7777", "65535"}) {
    launcher_copy_text(m_->host_port, sizeof m_->host_port, good);
    EXPECT_TRUE(CreateEnabled()) << good;
  }
  for (const char* bad : {"0", "65536", "77a", ""}) {
    launcher_copy_text(m_->host_port, sizeof m_->host_port, bad);
    EXPECT_FALSE(CreateEnabled()) << bad;
  }
  launcher_copy_text(m_->host_port, sizeof m_->host_port, "7777");
  // Placeholder and empty advertised addresses also disable Create.
  for (const char* unknown : {"Detecting...", "Unavailable", ""}) {
    launcher_copy_text(m_->advertised_ip, sizeof m_->advertised_ip, unknown);
    EXPECT_FALSE(CreateEnabled()) << unknown;
  }
}

TEST_F(HostLobby, OnlineWithTheBasePortHeldTheNextOneIsSentAndKept) {
  // Holding 7777 makes the dialog search for the next free port; the test skips if 7778 is also
  // taken.
  HeldPort held(7777);  // held here or elsewhere: busy either way
  if (!netplay_udp_port_free(7778)) GTEST_SKIP() << "port 7778 is in use on this machine";
  launcher_copy_text(m_->host_port, sizeof m_->host_port, "7777");
  m_->netplay_mode = 2;
  m_->input_delay = 7;
  ClickIn("Create Lobby", nullptr);
  ASSERT_TRUE(net_.fake.called("create_lobby"));
  // The online bind address uses the advertised IP with the port that was found.
  EXPECT_EQ(net_.fake.last_bind_address, "10.0.0.2:7778");
  EXPECT_EQ(net_.fake.last_lobby_name, "Ann's Lobby");
  EXPECT_EQ(net_.fake.last_lan_only, 0);
  EXPECT_EQ(net_.fake.last_lobby_players, 2);
  EXPECT_EQ(net_.fake.input_delay, 7);  // the match settings went first
  EXPECT_STREQ(m_->host_port, "7778");
  EXPECT_STREQ(m_->room_address, "10.0.0.2:7778");
  EXPECT_STREQ(m_->preferred_ip, "10.0.0.2");
  EXPECT_EQ(m_->room_seat_count, 2);
  EXPECT_FALSE(m_->host_modal_open);
  EXPECT_FALSE(m_->in_lan_lobby);  // the fake connected
  // The port that was found is kept in the form and in the saved netplay settings.
  EXPECT_NE(tw_test::read_text(kNetplaySettingsPath).find("preferred_port=7778\n"), std::string::npos);
}

TEST_F(HostLobby, ALanLobbyOnABusyPortIsRefusedBeforeTheService) {
  // HeldPort(0) holds a port that the system picks, so the test gets a busy port without naming
  // one.
  HeldPort held(0);
  ASSERT_NE(held.port(), 0);
  std::snprintf(m_->host_port, sizeof m_->host_port, "%d", held.port());
  m_->host_lan_only = 1;
  ClickIn("Create Lobby", nullptr);
  // A busy port is refused by the launcher before any call to the service.
  EXPECT_FALSE(net_.fake.called("create_lobby"));
  char expected[160];
  std::snprintf(expected, sizeof expected, "Port %d is already in use. Choose a different port for this LAN lobby.",
                held.port());
  EXPECT_STREQ(g_qel_host_error, expected);
  EXPECT_TRUE(m_->host_modal_open);
  Draw(nullptr);
  // The error is drawn in the still-open dialog.
  EXPECT_TRUE(Drawn(expected));
}

TEST_F(HostLobby, ACreatedLanLobbyIsALanRoomThoughTheServiceIsConnected) {
  if (!netplay_udp_port_free(7793)) GTEST_SKIP() << "port 7793 is in use on this machine";
  launcher_copy_text(m_->host_port, sizeof m_->host_port, "7793");
  m_->host_lan_only = 1;
  net_.fake.connected = 1;  // a lobby server is there too: the room is still the LAN one
  ClickIn("Create Lobby", nullptr);
  ASSERT_TRUE(net_.fake.called("create_lobby"));
  EXPECT_EQ(net_.fake.last_lan_only, 1);
  EXPECT_TRUE(m_->in_lan_lobby);
  EXPECT_FALSE(m_->host_modal_open);
}

TEST_F(HostLobby, RefusalsKeepTheDialog) {
  launcher_copy_text(m_->host_port, sizeof m_->host_port, "0");
  m_->host_lan_only = 1;
  // A rejected lobby name is caught before create_lobby is called and shows its own error.
  net_.fake.rejected_names = {"Ann's Lobby"};
  launcher_copy_text(m_->host_port, sizeof m_->host_port, "7791");
  ClickIn("Create Lobby", nullptr);
  EXPECT_STREQ(m_->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_FALSE(net_.fake.called("create_lobby"));
  net_.fake.rejected_names.clear();
  // The service's failure result shows a generic error and keeps the dialog open.
  net_.fake.create_result = -1;
  if (!netplay_udp_port_free(7791)) GTEST_SKIP() << "port 7791 is in use on this machine";
  ClickIn("Create Lobby", nullptr);
  EXPECT_STREQ(g_qel_host_error, "Could not create lobby.");
  EXPECT_TRUE(m_->host_modal_open);
  ClickIn("Cancel", nullptr);
  EXPECT_FALSE(m_->host_modal_open);
  // Cancel closes the dialog and clears its error.
  EXPECT_STREQ(g_qel_host_error, "");
}

class JoinDirect : public NetplayPage {
 protected:
  void SetUp() override {
    NetplayPage::SetUp();
    m_->join_direct_open = 1;
    // The whole record must be there and zero past the id, which may run on past the id field.
    net_.fake.lobby_row_id = [this](const LobbyRow* row) {
      const char* bytes = reinterpret_cast<const char*>(row);
      std::string id(bytes, strnlen(bytes, sizeof *row));
      row_whole_ = id.size() < sizeof *row;
      for (size_t i = id.size(); row_whole_ && i < sizeof *row; ++i) row_whole_ = bytes[i] == 0;
      return id;
    };
  }
  bool row_whole_ = false;
};

TEST_F(JoinDirect, AnAddressJoinsThroughAZeroedRoomRecord) {
  launcher_copy_text(m_->direct_host, sizeof m_->direct_host, "192.168.1.5");
  launcher_copy_text(m_->direct_port, sizeof m_->direct_port, "07777");
  launcher_copy_text(m_->join_password, sizeof m_->join_password, "pw");
  ClickIn("Join Direct", nullptr);
  // The room id is "lan:" then the host and port as typed, keeping the leading zero.
  EXPECT_EQ(net_.fake.joined_lobby_id, "lan:192.168.1.5:07777");
  EXPECT_TRUE(row_whole_);
  EXPECT_EQ(net_.fake.last_password, "pw");
  EXPECT_TRUE(m_->in_lan_lobby);
  EXPECT_STREQ(m_->room_address, "192.168.1.5:07777");
  EXPECT_EQ(m_->room_seat_count, 2);
  EXPECT_FALSE(m_->join_direct_open);
}

TEST_F(JoinDirect, TheLongestHostAndPortTheFieldsHoldJoinWhole) {
  // Host and port fill their fields up to the terminator; for an 8-byte port field that is three
  // zeros then 7777, seven characters.
  std::string host(sizeof m_->direct_host - 1, 'h');
  std::string port = std::string(sizeof m_->direct_port - 5, '0') + "7777";
  launcher_copy_text(m_->direct_host, sizeof m_->direct_host, host.c_str());
  launcher_copy_text(m_->direct_port, sizeof m_->direct_port, port.c_str());
  ClickIn("Join Direct", nullptr);
  EXPECT_EQ(net_.fake.joined_lobby_id, "lan:" + host + ":" + port);
  EXPECT_TRUE(row_whole_);
  EXPECT_STREQ(m_->room_address, (host + ":" + port).c_str());
  EXPECT_FALSE(m_->join_direct_open);
}

TEST_F(JoinDirect, ThePortDecidesTheButtonAndFailuresAreTexts) {
  // The port rules match Host Lobby's, and an empty host also disables Join.
  for (const char* bad : {"0", "65536", "77a", ""}) {
    launcher_copy_text(m_->direct_port, sizeof m_->direct_port, bad);
    Draw(nullptr);
    EXPECT_FALSE(Item("Join Direct").enabled) << bad;
  }
  launcher_copy_text(m_->direct_port, sizeof m_->direct_port, "7777");
  m_->direct_host[0] = 0;
  Draw(nullptr);
  EXPECT_FALSE(Item("Join Direct").enabled);
  launcher_copy_text(m_->direct_host, sizeof m_->direct_host, "10.1.1.1");
  const struct {
    int32_t result;
    const char* text;
  } cases[] = {
      {-2, "Incorrect password."},
      {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
           "firewall allows the game port."},
      {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
  };
  for (const auto& c : cases) {
    net_.fake.join_result = c.result;
    ClickIn("Join Direct", nullptr);
    EXPECT_STREQ(m_->netplay_status, c.text);
    EXPECT_TRUE(m_->join_direct_open);
  }
}

TEST_F(NetplayPage, NetworkSettingsSaveSetsWritesAndReconnects) {
  qel_open_network_settings(m_);
  EXPECT_TRUE(m_->network_modal_open);
  // Opening the dialog copies the current lobby URL from settings into the form.
  EXPECT_STREQ(m_->lobby_url, "lobby.invalid:7000");
  m_->lobby_url[0] = 0;
  Draw(nullptr);
  // An empty URL disables Save.
  EXPECT_FALSE(Item("Save").enabled);
  launcher_copy_text(m_->lobby_url, sizeof m_->lobby_url, "lobby.example:9000");
  ClickIn("Save", nullptr);
  EXPECT_EQ(net_.fake.lobby_url, "lobby.example:9000");
  EXPECT_TRUE(net_.fake.called("connect"));
  EXPECT_FALSE(m_->network_modal_open);
  // Save stores the URL in the service, reconnects, and writes it to the settings file.
  EXPECT_NE(tw_test::read_text(kNetplaySettingsPath).find("lobby_url=lobby.example:9000\n"), std::string::npos);

  qel_open_network_settings(m_);
  launcher_copy_text(m_->lobby_url, sizeof m_->lobby_url, "typo");
  ClickIn("Cancel", nullptr);
  // Cancel puts back the saved URL, dropping the typed one.
  EXPECT_STREQ(m_->lobby_url, "lobby.example:9000");
  EXPECT_FALSE(m_->network_modal_open);
}

TEST_F(NetplayPage, RemovingAModerationEntryRewritesTheFile) {
  moderation_load(scratch_.dir().c_str());
  moderation_set("b1", "Bea", kModerationBlocked);
  moderation_set("i1", "", kModerationIgnored);
  m_->moderation_modal_open = 1;
  Draw(nullptr);
  EXPECT_TRUE(Drawn("Bea"));
  // An entry with no name is listed as "(unknown)".
  EXPECT_TRUE(Drawn("(unknown)"));
  // Rows are labelled by index, so after the first removal the remaining entry becomes row 0.
  ClickIn("Remove##0", nullptr);
  EXPECT_FALSE(moderation_is_listed("b1"));
  // Removal rewrites the moderation file at once.
  EXPECT_EQ(tw_test::read_text(moderation_path()).find("b1"), std::string::npos);
  ClickIn("Remove##0", nullptr);
  Draw(nullptr);
  EXPECT_TRUE(Drawn("Nobody is ignored or blocked."));
  ClickIn("Close", nullptr);
  EXPECT_FALSE(m_->moderation_modal_open);
}

TEST_F(NetplayPage, AReportSendsTheLineReasonAndNote) {
  ReportDraft& r = m_->report;
  launcher_copy_text(r.message_id, sizeof r.message_id, "m-9");
  launcher_copy_text(r.player_name, sizeof r.player_name, "Eve");
  launcher_copy_text(r.note, sizeof r.note, "spam links");
  // The out-of-range reason is sent as the first reason, and a nonzero fake result counts as a
  // failure.
  r.reason = 9;  // out of range: the first reason
  r.open = 1;
  net_.fake.report_result = 1;
  ClickIn("Send Report", nullptr);
  EXPECT_STREQ(r.error, "Could not send the report. Are you still connected?");
  // A failed send keeps the report dialog open for another try.
  EXPECT_TRUE(r.open);
  EXPECT_EQ(net_.fake.report_reason, "harassment");
  r.reason = 6;
  net_.fake.report_result = 0;
  ClickIn("Send Report", nullptr);
  EXPECT_EQ(net_.fake.reported_ids, std::vector<std::string>{"m-9"});
  EXPECT_EQ(net_.fake.report_reason, "other");
  EXPECT_EQ(net_.fake.report_note, "spam links");
  // A successful send closes the dialog and sets the status line.
  EXPECT_FALSE(r.open);
  EXPECT_STREQ(m_->netplay_status, "Report sent to the moderation queue.");
}

TEST_F(NetplayPage, OpeningHostLobbyNeedsANameAndFillsTheForm) {
  m_->settings.player_name[0] = 0;
  m_->host_lobby_name[0] = 0;
  // With no player name, the name dialog opens instead of Host Lobby.
  qel_open_host_lobby(m_);
  EXPECT_FALSE(m_->host_modal_open);
  EXPECT_TRUE(m_->name_modal_open);
  launcher_copy_text(m_->settings.player_name, sizeof m_->settings.player_name, "Ann");
  launcher_copy_text(m_->host_password, sizeof m_->host_password, "old");
  m_->netplay_mode = 1;
  qel_open_host_lobby(m_);
  EXPECT_TRUE(m_->host_modal_open);
  // Netplay mode 1 makes the new lobby LAN-only, and opening it doesn't connect to the service.
  EXPECT_TRUE(m_->host_lan_only);
  EXPECT_FALSE(net_.fake.called("connect"));
  // The lobby name defaults to the player's name followed by "'s Lobby", and the old password is
  // cleared.
  EXPECT_STREQ(m_->host_lobby_name, "Ann's Lobby");
  EXPECT_STREQ(m_->host_password, "");
}

}  // namespace
