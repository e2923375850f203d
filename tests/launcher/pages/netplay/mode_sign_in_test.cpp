// The NETPLAY and SIGN IN screens and the Player Name dialog headless against the fake service,
// with the sign-in timers on a clock the test moves.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "launcher/model/settings_accessors.h"
#include "launcher/pages/netplay/netplay_pages.h"
#include "tests/launcher/pages/netplay/netplay_page_fixture.h"

namespace {

// The time the netplay pages read, moved by each test; it starts at 100 seconds.
double g_now = 100.0;
double TestClock() { return g_now; }

class NetplayMode : public NetplayPage {
 protected:
  void SetUp() override {
    NetplayPage::SetUp();
    g_now = 100.0;
    // Kept so TearDown can put the real clock back after the pages' last frames.
    saved_clock_ = g_qel_netplay_clock;
    g_qel_netplay_clock = TestClock;
    m_->screen = kScreenNetplayMode;
  }
  void TearDown() override {
    // The timers remember a running wait; a frame in another state resets them.
    net_.fake.sign_in_state = 0;
    Draw(qel_netplay_mode_page);
    Draw(qel_netplay_sign_in_page);
    g_qel_netplay_clock = saved_clock_;
    NetplayPage::TearDown();
  }
  double (*saved_clock_)(void) = nullptr;
};

// While a saved sign-in is being checked (state 1), the online card stays disabled for five
// seconds from the first frame at 100. At 104.9 it is still disabled; at exactly 105.0 it enables
// with a "continue as a guest" note, and a click leads to the sign-in screen.
TEST_F(NetplayMode, ASavedSignInCheckHoldsTheOnlineCardForFiveSeconds) {
  net_.fake.sign_in_state = 1;
  Draw(qel_netplay_mode_page);
  EXPECT_FALSE(Item("card:online").enabled);
  EXPECT_TRUE(Drawn("Checking your saved sign-in\xE2\x80\xA6"));
  g_now = 104.9;
  Draw(qel_netplay_mode_page);
  EXPECT_FALSE(Item("card:online").enabled);
  g_now = 105.0;
  Draw(qel_netplay_mode_page);
  EXPECT_TRUE(Item("card:online").enabled);
  EXPECT_TRUE(Drawn("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  g_now = 106.0;
  ClickIn("card:online", qel_netplay_mode_page);
  EXPECT_EQ(m_->screen, kScreenSignIn);  // sign-in is offered and not done

  // A change of state restarts the wait.
  m_->screen = kScreenNetplayMode;
  // One frame in state 0 and another back in state 1 restart the wait from the current time (106),
  // so the card is disabled again.
  net_.fake.sign_in_state = 0;
  Draw(qel_netplay_mode_page);
  net_.fake.sign_in_state = 1;
  Draw(qel_netplay_mode_page);
  EXPECT_FALSE(Item("card:online").enabled);
}

// The LAN card picks mode 1, opens the lobby list, and clears both the refresh flag and the old
// status. The online card with sign-in unavailable picks mode 2 and goes straight to the list with
// a connecting status.
TEST_F(NetplayMode, TheCardsChooseTheMode) {
  launcher_copy_text(m_->netplay_status, sizeof m_->netplay_status, "old");
  m_->lobby_refresh_started = 1;
  ClickIn("card:lan", qel_netplay_mode_page);
  EXPECT_EQ(m_->netplay_mode, 1);
  EXPECT_EQ(m_->screen, kScreenLobbyList);
  EXPECT_FALSE(m_->lobby_refresh_started);
  EXPECT_STREQ(m_->netplay_status, "");

  m_->screen = kScreenNetplayMode;
  net_.fake.sign_in_available = 0;  // guests only
  ClickIn("card:online", qel_netplay_mode_page);
  EXPECT_EQ(m_->netplay_mode, 2);
  EXPECT_EQ(m_->screen, kScreenLobbyList);
  EXPECT_STREQ(m_->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

// Starting a sign-in sets state 1. Retry is offered only after more than ten seconds, and pressing
// it calls begin_sign_in again and restarts that wait. State 2 then moves on to the online lobby
// list.
TEST_F(NetplayMode, TheSignInScreenWaitsOffersARetryAndMovesOnWhenSignedIn) {
  m_->screen = kScreenSignIn;
  Draw(qel_netplay_sign_in_page);
  ClickIn("Sign in with Discord", qel_netplay_sign_in_page);
  EXPECT_EQ(net_.fake.count("begin_sign_in"), 1);
  EXPECT_EQ(net_.fake.sign_in_state, 1);
  Draw(qel_netplay_sign_in_page);
  EXPECT_FALSE(Drawn("Retry Discord Sign In"));
  // 10.5 seconds past the first click, beyond the retry threshold.
  g_now += 10.5;
  Draw(qel_netplay_sign_in_page);
  ASSERT_TRUE(Drawn("Retry Discord Sign In"));
  ClickIn("Retry Discord Sign In", qel_netplay_sign_in_page);
  EXPECT_EQ(net_.fake.count("begin_sign_in"), 2);
  Draw(qel_netplay_sign_in_page);
  EXPECT_FALSE(Drawn("Retry Discord Sign In"));  // the wait started again

  net_.fake.sign_in_state = 2;
  Draw(qel_netplay_sign_in_page);
  EXPECT_EQ(m_->screen, kScreenLobbyList);
  EXPECT_EQ(m_->netplay_mode, 2);
  EXPECT_STREQ(m_->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

// Every case starts from a saved name Ann with the lobby name derived from it, sign-in off, and
// the name dialog opened by qel_netplay_reset_name.
class PlayerName : public NetplayPage {
 protected:
  void SetUp() override {
    NetplayPage::SetUp();
    launcher_copy_text(m_->settings.player_name, sizeof m_->settings.player_name, "Ann");
    launcher_copy_text(m_->host_lobby_name, sizeof m_->host_lobby_name, "Ann's Lobby");
    net_.fake.sign_in_available = 0;
    qel_netplay_reset_name(m_);
  }
};

TEST_F(PlayerName, RenamingCarriesTheDerivedLobbyName) {
  EXPECT_TRUE(m_->name_modal_open);
  EXPECT_STREQ(m_->name_edit, "Ann");
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "Bob");
  // A null page draws only the dialogs, so the click reaches the name modal.
  ClickIn("Save", nullptr);
  EXPECT_STREQ(m_->settings.player_name, "Bob");
  // "Ann's Lobby" matched the old name's pattern, so it follows the rename.
  EXPECT_STREQ(m_->host_lobby_name, "Bob's Lobby");
  EXPECT_EQ(net_.fake.player_name, "Bob");
  EXPECT_FALSE(m_->name_modal_open);
}

TEST_F(PlayerName, AHandEditedLobbyNameIsKept) {
  launcher_copy_text(m_->host_lobby_name, sizeof m_->host_lobby_name, "Friday Fights");
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "Bob");
  ClickIn("Save", nullptr);
  EXPECT_STREQ(m_->settings.player_name, "Bob");
  EXPECT_STREQ(m_->host_lobby_name, "Friday Fights");
}

// A name the service rejects sets the error and keeps both the dialog and the saved name. An empty
// edit field disables Save.
TEST_F(PlayerName, ARejectedNameKeepsTheDialogAndTheOldName) {
  net_.fake.rejected_names = {"Bad"};
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "Bad");
  ClickIn("Save", nullptr);
  EXPECT_STREQ(m_->name_error, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(m_->name_modal_open);
  EXPECT_STREQ(m_->settings.player_name, "Ann");
  m_->name_edit[0] = 0;
  Draw(nullptr);
  EXPECT_FALSE(Item("Save").enabled);
}

// When signed in, the edit starts from the account name. A failing display-name call (result 1)
// shows the error, and a success sends the name to the service. The saved settings name stays Ann
// throughout.
TEST_F(PlayerName, ASignedInPlayerRenamesThroughTheServiceOnly) {
  net_.fake.sign_in_available = 1;
  net_.fake.sign_in_state = 2;
  net_.fake.signed_in_name = "Annie";
  net_.fake.display_name_result = 1;
  qel_netplay_reset_name(m_);
  EXPECT_STREQ(m_->name_edit, "Annie");
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "Nope");
  ClickIn("Save", nullptr);
  EXPECT_STREQ(m_->name_error, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(m_->name_modal_open);
  EXPECT_STREQ(qel_netplay_player_name(m_), "Annie");
  EXPECT_STREQ(m_->settings.player_name, "Ann");
  net_.fake.display_name_result = 0;
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "Anna");
  ClickIn("Save", nullptr);
  EXPECT_EQ(net_.fake.display_name, "Anna");
  EXPECT_EQ(net_.fake.player_name, "Anna");
  EXPECT_STREQ(m_->settings.player_name, "Ann");
  EXPECT_FALSE(m_->name_modal_open);
}

// Cancelling with no saved name while prompted closes the dialog, clears the prompt flag and the
// typed text, and returns to the dashboard.
TEST_F(PlayerName, CancellingWithoutAnyNameGoesBackToTheDashboard) {
  m_->settings.player_name[0] = 0;
  m_->name_prompted = 1;
  m_->screen = kScreenLobbyList;
  qel_netplay_reset_name(m_);
  launcher_copy_text(m_->name_edit, sizeof m_->name_edit, "typed");
  ClickIn("Cancel", nullptr);
  EXPECT_FALSE(m_->name_modal_open);
  EXPECT_FALSE(m_->name_prompted);
  EXPECT_EQ(m_->screen, kScreenDashboard);
  EXPECT_STREQ(m_->name_edit, "");
}

// A nonzero begin result shows the service's error, or a fixed fallback when that error is empty.
// A zero result clears the error and leaves the fake in state 1.
TEST_F(PlayerName, TheSignInBlockStartsASignInAndShowsItsFailure) {
  net_.fake.sign_in_available = 1;
  net_.fake.begin_sign_in_result = 1;
  net_.fake.sign_in_error = "";
  ClickIn("Sign in with Discord", nullptr);
  EXPECT_STREQ(m_->name_error, "Could not start the sign-in.");
  net_.fake.sign_in_error = "browser refused";
  ClickIn("Sign in with Discord", nullptr);
  EXPECT_STREQ(m_->name_error, "browser refused");
  net_.fake.begin_sign_in_result = 0;
  ClickIn("Sign in with Discord", nullptr);
  EXPECT_STREQ(m_->name_error, "");
  EXPECT_EQ(net_.fake.sign_in_state, 1);
}

}  // namespace
