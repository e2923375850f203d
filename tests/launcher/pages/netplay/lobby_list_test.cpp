// Screen 3 headless against the fake service: joining rows, the password route for locked rooms,
// the connection status, the one-time start, the players-online panel with the moderation list,
// the player menu, and country flags through the emoji layer.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/shell/shell_seams.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/pages/netplay/netplay_page_fixture.h"

namespace {

class LobbyList : public NetplayPage {
 protected:
  void SetUp() override {
    NetplayPage::SetUp();
    launcher_copy_text(m_->settings.player_name, sizeof m_->settings.player_name, "Ann");
  }
};

TEST_F(LobbyList, ALanRowEntersItsRoomAndAnOnlineRowClearsTheAddress) {
  m_->netplay_mode = 1;
  net_.fake.max_players = 0;  // the game's player count decides the seats
  net_.fake.lobbies = {{"lan:192.168.1.20:7777", "Den", "", "", 1, 0}, {"q-42", "Online", "", "", 1, 3}};
  Draw(qel_netplay_page);
  ASSERT_TRUE(Drawn("Join##0"));
  EXPECT_TRUE(Item("Join##0").enabled);
  ClickIn("Join##0", qel_netplay_page);
  EXPECT_EQ(net_.fake.joined_lobby_id, "lan:192.168.1.20:7777");
  EXPECT_EQ(net_.fake.last_password, "");
  EXPECT_EQ(net_.fake.last_bind_address.rfind("0.0.0.0:", 0), 0u) << net_.fake.last_bind_address;
  EXPECT_STREQ(m_->room_address, "192.168.1.20:7777");
  EXPECT_TRUE(m_->in_lan_lobby);
  EXPECT_EQ(m_->room_seat_count, 2);
  EXPECT_EQ(m_->selected_lobby, 0);

  ClickIn("Join##1", qel_netplay_page);
  EXPECT_EQ(net_.fake.joined_lobby_id, "q-42");
  EXPECT_STREQ(m_->room_address, "");
  EXPECT_FALSE(m_->in_lan_lobby);
  EXPECT_EQ(m_->room_seat_count, 3);
}

TEST_F(LobbyList, ALockedRowOpensThePasswordDialogWithoutJoining) {
  m_->netplay_mode = 2;
  net_.fake.lobbies = {{"q-1", "Secret", "", "", 1, 2, 1}};
  launcher_copy_text(m_->join_password, sizeof m_->join_password, "stale");
  Draw(qel_netplay_page);
  EXPECT_TRUE(Drawn("Secret  [locked]"));
  ClickIn("Join##0", qel_netplay_page);
  EXPECT_FALSE(net_.fake.called("join_lobby"));
  EXPECT_TRUE(m_->password_modal_open);
  EXPECT_STREQ(m_->join_password, "");

  // The dialog joins with the typed password; a refusal keeps it open with its text.
  launcher_copy_text(m_->join_password, sizeof m_->join_password, "pw");
  net_.fake.join_result = -2;
  Draw(qel_netplay_page);
  ClickIn("Join", qel_netplay_page);
  EXPECT_EQ(net_.fake.last_password, "pw");
  EXPECT_STREQ(m_->netplay_status, "Incorrect password.");
  EXPECT_TRUE(m_->password_modal_open);
  net_.fake.join_result = 0;
  ClickIn("Join", qel_netplay_page);
  EXPECT_FALSE(m_->password_modal_open);
  EXPECT_STREQ(m_->netplay_status, "");
  EXPECT_EQ(m_->room_seat_count, 2);
}

TEST_F(LobbyList, JoinFailuresAreTexts) {
  m_->selected_lobby = -1;
  qel_netplay_join_selected(m_);
  EXPECT_STREQ(m_->netplay_status, "Select a lobby from the server list.");
  m_->selected_lobby = 3;
  qel_netplay_join_selected(m_);
  EXPECT_STREQ(m_->netplay_status, "Selected lobby is no longer available.");
  net_.fake.lobbies = {{"lan:10.0.0.1:7777", "Gone", "", "", 1, 2}};
  m_->selected_lobby = 0;
  net_.fake.join_result = -3;
  qel_netplay_join_selected(m_);
  EXPECT_STREQ(m_->netplay_status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  net_.fake.join_result = -1;
  qel_netplay_join_selected(m_);
  EXPECT_STREQ(m_->netplay_status, "Could not join lobby.");
}

TEST_F(LobbyList, ConnectingTurnsIntoUnreachableOnlyOnceTheServiceStopsTrying) {
  m_->netplay_mode = 2;
  net_.fake.connect_result = -1;  // connect does not connect
  net_.fake.connecting = 1;
  Draw(qel_netplay_page);
  EXPECT_STREQ(m_->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
  EXPECT_TRUE(m_->lobby_refresh_started);
  Draw(qel_netplay_page);
  EXPECT_STREQ(m_->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
  net_.fake.connecting = 0;
  Draw(qel_netplay_page);
  EXPECT_STREQ(m_->netplay_status, "Could not reach lobby server.");
  EXPECT_TRUE(Drawn("Could not reach lobby server."));
  EXPECT_EQ(net_.fake.player_name, "Ann");
}

TEST_F(LobbyList, TheFirstVisitStartsOnceAndAsksForANameOnce) {
  m_->settings.player_name[0] = 0;
  net_.fake.local_addresses = {{"10.0.0.7", "Wired"}, {"10.0.0.7", "dup"}, {"", "empty"}, {"10.0.0.8", ""}};
  Draw(qel_netplay_page);
  EXPECT_EQ(net_.fake.count("second_switch"), 1);
  EXPECT_EQ(net_.fake.count("first_switch"), 1);
  EXPECT_LT(std::find(net_.fake.calls.begin(), net_.fake.calls.end(), "second_switch"),
            std::find(net_.fake.calls.begin(), net_.fake.calls.end(), "first_switch"));
  ASSERT_EQ(m_->local_address_count, 2);
  EXPECT_STREQ(m_->advertised_ip, "10.0.0.7");
  EXPECT_STREQ(m_->preferred_ip, "10.0.0.7");
  EXPECT_TRUE(m_->name_modal_open);
  EXPECT_TRUE(m_->name_prompted);
  m_->name_modal_open = 0;
  Draw(qel_netplay_page);
  Draw(qel_netplay_page);
  EXPECT_FALSE(m_->name_modal_open);  // asked once
  EXPECT_EQ(net_.fake.count("first_switch"), 1);
}

TEST_F(LobbyList, WithoutAnyAddressTheHostAddressIsUnavailable) {
  net_.fake.local_network_address = "";
  qel_netplay_local_network(m_);
  EXPECT_STREQ(m_->advertised_ip, "Unavailable");
  net_.fake.local_network_address = "192.168.0.9";
  launcher_copy_text(m_->preferred_ip, sizeof m_->preferred_ip, "10.9.9.9");
  qel_netplay_local_network(m_);
  ASSERT_EQ(m_->local_address_count, 1);
  EXPECT_STREQ(m_->local_addresses[0].label, "Local network");
  EXPECT_STREQ(m_->advertised_ip, "192.168.0.9");
}

class PlayersOnline : public LobbyList {
 protected:
  void SetUp() override {
    LobbyList::SetUp();
    m_->netplay_mode = 2;
    net_.fake.connected = 1;
    net_.fake.online_players = {{"Ann", "me", "de", "you"},
                                {"Bea", "b1", "", "hosting"},
                                {"Ian", "i1", "", "lobby"},
                                {"Pat", "p1", "", ""}};
    moderation_load(scratch_.dir().c_str());
    moderation_set("b1", "Bea", kModerationBlocked);
    moderation_set("i1", "Ian", kModerationIgnored);
  }
};

TEST_F(PlayersOnline, ABlockedPlayerIsHiddenAndAnIgnoredOneMarked) {
  Draw(qel_netplay_page);
  EXPECT_TRUE(Drawn("Ann"));
  EXPECT_FALSE(Drawn("Bea"));
  EXPECT_TRUE(Drawn("Ian"));
  EXPECT_TRUE(Drawn("Ian (ignored)"));
  EXPECT_TRUE(Drawn("Pat"));
  EXPECT_FALSE(Drawn("Pat (ignored)"));
  EXPECT_EQ(net_.fake.blocked_players, "b1");
  EXPECT_EQ(net_.fake.lobby_source, 2);
}

TEST_F(PlayersOnline, ThePlayerMenuBlocksAndUnblocks) {
  Draw(qel_netplay_page);
  ASSERT_TRUE(Drawn("Pat"));
  const ObservedItem& pat = Item("Pat");
  ImVec2 at((pat.min.x + pat.max.x) * 0.5f, (pat.min.y + pat.max.y) * 0.5f);
  MoveTo(at, Drawer(qel_netplay_page));
  ImGui::GetIO().AddMouseButtonEvent(1, true);
  Draw(qel_netplay_page);
  ImGui::GetIO().AddMouseButtonEvent(1, false);
  Draw(qel_netplay_page);
  ASSERT_TRUE(Drawn("Block Player"));
  ClickIn("Block Player", qel_netplay_page);
  EXPECT_TRUE(moderation_is_blocked("p1"));
  EXPECT_NE(tw_test::read_text(moderation_path()).find("p1 = Pat"), std::string::npos);
  Draw(qel_netplay_page);
  EXPECT_FALSE(Drawn("Pat"));
  EXPECT_EQ(net_.fake.blocked_players, "b1;p1");
}

TEST_F(PlayersOnline, TheIgnoreEntryOfABlockedPlayerIsCheckedAndDisabled) {
  // Bea is blocked, so her row is gone; draw a name of her own to open the menu on.
  auto page = [](LauncherModel* m, const QelTheme* theme) {
    ImGui::TextUnformatted("Bea's name");
    if (g_qel_item_observer) g_qel_item_observer("Bea's name", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    qel_player_menu(m, theme, "b1", "Bea", "msg-1");
  };
  Draw(page);
  const ObservedItem& bea = Item("Bea's name");
  MoveTo(ImVec2((bea.min.x + bea.max.x) * 0.5f, (bea.min.y + bea.max.y) * 0.5f), Drawer(page));
  ImGui::GetIO().AddMouseButtonEvent(1, true);
  Draw(page);
  ImGui::GetIO().AddMouseButtonEvent(1, false);
  Draw(page);
  ASSERT_TRUE(Drawn("Ignore Player"));
  EXPECT_FALSE(Item("Ignore Player").enabled);
  ClickIn("Report Message...", page);
  EXPECT_TRUE(m_->report.open);
  EXPECT_STREQ(m_->report.message_id, "msg-1");
  EXPECT_STREQ(m_->report.player_name, "Bea");
}

// ---------------------------------------------------------------- flags

std::vector<std::string> g_encoded;
const char* RecordEncode(const char* text, char* out, size_t size) {
  g_encoded.emplace_back(text);
  std::snprintf(out, size, "%s", text);
  return out;
}
const char* Colour() { return "freetype"; }
const char* NoColour() { return "none"; }

class CountryFlag : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    saved_ = g_qel_emoji_ops;
    g_qel_emoji_ops.encode = RecordEncode;
    g_encoded.clear();
  }
  void TearDown() override {
    g_qel_emoji_ops = saved_;
    HeadlessImGui::TearDown();
  }
  bool Flag(const char* code) {
    bool drawn = false;
    Frame([&] {
      ImGui::Begin("flags");
      drawn = qel_country_flag(&theme_, code);
      ImGui::End();
    });
    return drawn;
  }
  QelEmojiOps saved_{};
};

TEST_F(CountryFlag, TwoLettersDrawAFlagAndAnythingElseNothing) {
  g_qel_emoji_ops.backend_name = Colour;
  EXPECT_TRUE(Flag("de"));
  ASSERT_EQ(g_encoded.size(), 1u);
  EXPECT_EQ(g_encoded[0], "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // regional indicators D and E
  for (const char* none : {"d1", "", "1e", "d"}) EXPECT_FALSE(Flag(none)) << none;
  EXPECT_FALSE(Flag(nullptr));
  EXPECT_EQ(g_encoded.size(), 1u);
}

TEST_F(CountryFlag, WithoutColourGlyphsTheCodeIsText) {
  g_qel_emoji_ops.backend_name = NoColour;
  EXPECT_TRUE(Flag("de"));
  EXPECT_TRUE(g_encoded.empty());
}

TEST(Utf8Encode, LengthsByRange) {
  char out[4];
  EXPECT_EQ(qel_utf8_encode(0x41, out), 1);
  EXPECT_EQ(qel_utf8_encode(0x7FF, out), 2);
  EXPECT_EQ(qel_utf8_encode(0xFFFF, out), 3);
  EXPECT_EQ(qel_utf8_encode(0x1F1E6, out), 4);
  EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x87\xA6");
}

}  // namespace
