/*
 * Drives the lobby room's logic and its drawn parts against the scriptable fake service from the
 * shared lobby fixture. Match start is checked through fresh fakes whose member lists set the
 * round-trip times, and seat and readiness counts through snapshots built into a `LobbyView`. The
 * hand-over of a settled match to play is exercised by calling `qel_netplay_launch` directly. The
 * room body and the footer are drawn in headless frames and clicked by label. Swap requests and
 * the ROM prompt depend on the fixture's clock and on globals that `SetUp` resets before each
 * test.
 */
#include "launcher/pages/netplay/lobby_room.h"

#include <cstring>

#include "mods/mods_provider.h"
#include "tests/launcher/pages/netplay/lobby_fixture.h"

namespace {

using LobbyRoom = LobbyTest;

// One row of the start-match table: whether rollback is on, the slowest other member's round-trip
// time, and the delay and prediction the start should send for it.
struct TimingCase {
  bool rollback;
  int32_t rtt;
  int32_t delay;
  int32_t prediction;  // -1: none sent
};

// The delay steps at fixed round-trip boundaries: with rollback, 49 ms gives 4 and 50 ms gives 5,
// and the sent prediction is the delay plus 4 in each row. Without rollback no prediction is sent
// and the delay stops at 20, so 529 ms and 1000 ms both give 20.
TEST_F(LobbyRoom, StartMatchDerivesDelayAndPredictionFromTheSlowestOtherMember) {
  const TimingCase cases[] = {
      {true, 49, 4, 8},     {true, 50, 5, 9},     {true, 79, 5, 9},     {true, 80, 7, 11},    {true, 119, 7, 11},
      {true, 120, 8, 12},   {true, 159, 8, 12},   {true, 160, 9, 13},   {true, 199, 9, 13},   {true, 200, 10, 14},
      {false, 0, 4, -1},    {false, 33, 4, -1},   {false, 34, 5, -1},   {false, 528, 19, -1}, {false, 529, 20, -1},
      {false, 1000, 20, -1},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rollback " << c.rollback << " rtt " << c.rtt);
    FakeNetplayService fake;
    // A fresh fake per case keeps calls and values from leaking between rows; it reports members
    // through the same filler the fixture installed.
    fake.fill_member = fake_.fill_member;
    // The local member's own time (900 ms) would push every answer to the top if it were counted.
    fake.members = {Member("Ann", 0, 900, 1, 1, 1), Member("Bob", 1, c.rtt / 2, 0, 0, 1),
                    Member("Cid", 2, c.rtt, 0, 0, 1)};
    // Starts from a value no row expects, so a prediction is only accepted if the start actually
    // sent one.
    fake.input_prediction = -7;
    model_->netplay = fake.table();
    model_->rollback_enabled = c.rollback ? 1 : 0;
    qel_lobby_start_match(model_.get(), fake.table());
    EXPECT_EQ(fake.input_delay, c.delay);
    EXPECT_EQ(model_->input_delay, c.delay);
    EXPECT_EQ(fake.rollback_enabled, c.rollback ? 1 : 0);
    // The non-rollback rows check that the setter was never called, not just that the value is
    // unchanged.
    if (c.prediction < 0) {
      EXPECT_FALSE(fake.called("set_input_prediction"));
    } else {
      EXPECT_EQ(fake.input_prediction, c.prediction);
      EXPECT_EQ(model_->input_prediction, c.prediction);
    }
    EXPECT_TRUE(fake.called("start_match"));
  }
}

// With a manual delay the start leaves the delay alone and only sends a prediction; the pairs show
// a delay of 14 giving 16, while delays of 2 and 1 both give 6.
TEST_F(LobbyRoom, ManualDelayKeepsItsValueAndPredictionFollowsIt) {
  const int32_t cases[][2] = {{14, 16}, {2, 6}, {1, 6}};
  for (const auto& c : cases) {
    FakeNetplayService fake;
    fake.fill_member = fake_.fill_member;
    fake.members = {Member("Ann", 0, 5, 1, 1, 1), Member("Bob", 1, 300, 0, 0, 1)};
    model_->manual_input_delay = 1;
    model_->input_delay = c[0];
    qel_lobby_start_match(model_.get(), fake.table());
    EXPECT_FALSE(fake.called("set_input_delay"));
    EXPECT_EQ(model_->input_delay, c[0]);
    EXPECT_EQ(fake.input_prediction, c[1]) << "manual delay " << c[0];
  }
}

// A lobby mod with no local install makes the start report mods as not ready, and a start result
// of -1 is turned into the refusal text.
TEST_F(LobbyRoom, StartMatchAsksTheServiceAndReportsARefusal) {
  HostWithGuest();
  fake_.lobby_mods.resize(1);  // not installed here
  fake_.start_result = -1;
  qel_lobby_start_match(model_.get(), fake_.table());
  EXPECT_EQ(fake_.last_mods_ready, 0);
  EXPECT_STREQ(model_->netplay_status,
               "Could not start lobby (need at least two players, or server rejected start).");

  fake_.lobby_mods.clear();
  fake_.start_result = 0;
  qel_lobby_start_match(model_.get(), fake_.table());
  EXPECT_EQ(fake_.last_mods_ready, 1);
  // The service gets a pointer to the model's own settings, not a copy.
  EXPECT_EQ(fake_.last_settings, &model_->settings);
  EXPECT_STREQ(model_->netplay_status, "Starting match\xE2\x80\xA6");
}

// Zed's slot 9 lies beyond the two seats and is dropped. Spy is a spectator at slot 2, below the
// first spectator slot 4, so Spy takes no spectator place. Eve at slot 5 lands in spectator place
// 5 - 4 = 1.
TEST_F(LobbyRoom, SnapshotSeatsMembersAndDropsOutOfRangeSlots) {
  HostWithGuest();
  fake_.members.push_back(Member("Zed", 9, 10, 0, 0, 1));  // slot 9: no such seat
  fake_.members.push_back(Member("Spy", 2, 10, 0, 0, 1));
  fake_.members.back().spectator = 1;                          // a spectator before the spectator places
  fake_.spectator_seat_count = 2;
  fake_.first_spectator_slot = 4;
  fake_.members.push_back(Member("Eve", 5, 10, 0, 0, 0));
  fake_.members.back().spectator = 1;
  LobbyView view;
  qel_lobby_snapshot(model_.get(), fake_.table(), &view);
  EXPECT_EQ(view.seat_count, 2);
  EXPECT_EQ(view.seated, 2);
  EXPECT_TRUE(view.is_host);
  EXPECT_STREQ(view.seats[1].name, "Bob");
  for (int32_t s = 2; s < kLobbySeats; ++s) EXPECT_FALSE(view.seat_taken[s]) << s;
  EXPECT_EQ(view.spectator_places, 2);
  EXPECT_FALSE(view.spectator_taken[0]);
  EXPECT_TRUE(view.spectator_taken[1]);
  EXPECT_STREQ(view.spectators[1].name, "Eve");
  // Eve is not seated, so she holds nobody up.
  EXPECT_EQ(view.not_ready_count, 0);
}

// Each row is {service seat count, stored room seat count, expected}. 12 is clamped to 8 and 3 is
// used as is. When the service gives 1, the stored 5 is used instead. With nothing usable stored,
// the count falls back to the minimum of 2, and a stored 1 counts as unusable.
TEST_F(LobbyRoom, SeatCountComesFromTheServiceWithinTwoToEight) {
  HostWithGuest();
  const int32_t cases[][3] = {{12, 0, 8}, {3, 0, 3}, {1, 5, 5}, {1, 0, 2}, {0, 1, 2}};
  for (const auto& c : cases) {
    fake_.seat_count = c[0];
    model_->room_seat_count = c[1];
    LobbyView view;
    qel_lobby_snapshot(model_.get(), fake_.table(), &view);
    EXPECT_EQ(view.seat_count, c[2]) << "service " << c[0] << " stored " << c[1];
  }
}

// Bob is not ready, and Cid is marked ready but is known to still need mods, so both are named. No
// ROM is selected in this test, and the local side is reported as not ready even though Ann's
// member record says ready.
TEST_F(LobbyRoom, SnapshotNamesWhoIsNotReady) {
  HostWithGuest(40, 0);
  fake_.seat_count = 3;
  fake_.members.push_back(Member("Cid", 2, 10, 0, 0, 1));
  fake_.members.back().mods_known = 1;
  fake_.members.back().needs_mods = 2;
  LobbyView view;
  qel_lobby_snapshot(model_.get(), fake_.table(), &view);
  EXPECT_EQ(view.not_ready_count, 2);
  EXPECT_STREQ(view.not_ready_names, "Bob, Cid");
  EXPECT_TRUE(view.local_not_ready);
}

struct MatchModsProvider {
  static int32_t Refuse(void*, const char*) { return 0; }
  static const char* Error(void*) { return "pkg 1.0 is not installed"; }
};

// A settled, ready record becomes a play action. The record is compared byte for byte with the
// model's copy, and the match is taken from the service exactly once.
TEST_F(LobbyRoom, SettledMatchBecomesPlayWithTheRecordCopied) {
  SelectRom();
  fake_.settled_record.ready = 1;
  fake_.settled_record.local_slot = 1;
  fake_.settled_record.service_data[132] = 0x5A;  // the session id's first byte
  qel_netplay_launch(model_.get());
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_EQ(std::memcmp(&model_->settings.netplay_match, &fake_.settled_record, sizeof(NetplayMatchRecord)), 0);
  EXPECT_EQ(fake_.count("match_taken"), 1);
}

// Both refusals still take the match from the service once, so a settled match is never left
// pending. The model's match record stays not ready.
TEST_F(LobbyRoom, SettledMatchIsHandedBackWithoutContentOrWhenTheModsCheckRefuses) {
  fake_.settled_record.ready = 1;
  qel_netplay_launch(model_.get());
  EXPECT_EQ(model_->action, kModelActionNone);
  EXPECT_STREQ(model_->netplay_status, "Cannot start: select your ROM first.");
  EXPECT_EQ(fake_.count("match_taken"), 1);

  SelectRom();
  // Clears the call log so the second take is counted on its own.
  fake_.calls.clear();
  ModsProvider provider{};
  provider.match_mods = MatchModsProvider::Refuse;
  provider.provider_error = MatchModsProvider::Error;
  model_->mods_provider = &provider;
  qel_netplay_launch(model_.get());
  EXPECT_EQ(model_->action, kModelActionNone);
  EXPECT_STREQ(model_->netplay_status, "Cannot start: pkg 1.0 is not installed");
  EXPECT_EQ(fake_.count("match_taken"), 1);
  EXPECT_EQ(model_->settings.netplay_match.ready, 0);
}

// Neither a failed settle nor a settled record that is not ready may start play or take the match.
TEST_F(LobbyRoom, NothingSettledMeansNothingHappens) {
  SelectRom();
  fake_.settle_result = 0;
  qel_netplay_launch(model_.get());
  fake_.settle_result = 1;  // settled, but the record says not ready
  qel_netplay_launch(model_.get());
  EXPECT_EQ(model_->action, kModelActionNone);
  EXPECT_FALSE(fake_.called("match_taken"));
}

// Drawing the room with a ready match and a local ROM both marks the local member ready and
// launches in the same frame.
TEST_F(LobbyRoom, RoomFrameLaunchesWhenTheServiceReportsTheMatchReady) {
  SelectRom();
  HostWithGuest();
  fake_.match_ready = 1;
  fake_.settled_record.ready = 1;
  RoomFrame();
  EXPECT_EQ(model_->action, kModelActionPlay);
  EXPECT_EQ(fake_.local_ready, 1);
}

// Without `in_lobby` the room body does not query members but still pumps the service.
TEST_F(LobbyRoom, OutsideTheRoomOnlyLeavingShows) {
  SelectRom();
  RoomFrame();
  EXPECT_FALSE(fake_.called("member_count"));
  EXPECT_TRUE(fake_.called("pump"));
}

// Declining a swap sets the decline window to the clock plus 30 seconds. A request 29 seconds
// later is answered no without a dialog and cleared. At 31 seconds the dialog returns.
TEST_F(LobbyRoom, KeepMySeatDeclinesSwapsForThirtySeconds) {
  SelectRom();
  HostWithGuest();
  fake_.pending_swap_name = "Bob";
  fake_.pending_swap_slot = 1;
  // The dialog window exists after one frame; the second frame lets its buttons be laid out before
  // the click.
  RoomFrame();
  ASSERT_NE(ImGui::FindWindowByName("Swap seats?"), nullptr);
  RoomFrame();
  Click("Keep my seat", RoomDraw());
  EXPECT_EQ(fake_.last_swap_answer, 0);
  EXPECT_DOUBLE_EQ(g_qel_swap_decline_until, g_now + 30.0);

  // A new request inside the window is refused without asking.
  fake_.pending_swap_name = "Bob";
  fake_.last_swap_answer = -1;
  g_now += 29.0;
  RoomFrame();
  EXPECT_EQ(fake_.last_swap_answer, 0);
  EXPECT_TRUE(fake_.pending_swap_name.empty());

  // After it, the question is asked again and Swap accepts.
  fake_.pending_swap_name = "Bob";
  g_now += 2.0;
  RoomFrame();
  RoomFrame();
  Click("Swap", RoomDraw());
  EXPECT_EQ(fake_.last_swap_answer, 1);
}

TEST_F(LobbyRoom, GameRomNeededOpensUntilLaterAndClearsOnceTheCopyIsReady) {
  GuestWithHost();
  // The prompt needs two frames before its buttons are drawn. Choosing Later sets the dismissed
  // flag, and selecting a ROM clears it again.
  RoomFrame();
  RoomFrame();
  ASSERT_TRUE(Drawn("Later"));
  Click("Later", RoomDraw());
  EXPECT_EQ(g_qel_rom_prompt_dismissed, 1);
  RoomFrame();
  EXPECT_FALSE(Drawn("Later"));

  SelectRom();
  RoomFrame();
  EXPECT_EQ(g_qel_rom_prompt_dismissed, 0);
}

// Draws only the footer in a fixed 1100 by 80 window so its button labels can be found and
// clicked.
class LobbyFooter : public LobbyTest {
 protected:
  std::function<void()> FooterDraw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1100.0f, 80.0f));
      ImGui::Begin("footer", nullptr, ImGuiWindowFlags_NoDecoration);
      qel_lobby_footer(model_.get(), &theme_, 10.0f, 46.0f, 1000.0f);
      ImGui::End();
    };
  }
};

// Play is disabled while any reason applies, here both the missing ROM and Bob not being ready;
// once both are resolved the click starts the match.
TEST_F(LobbyFooter, PlayWaitsForTheFirstReasonThatApplies) {
  HostWithGuest(40, 0);
  Frame(FooterDraw());
  EXPECT_FALSE(Item("##lobby_play").enabled);  // no ROM here, Bob not ready
  SelectRom();
  fake_.members[1].ready = 1;
  Frame(FooterDraw());
  ASSERT_TRUE(Item("##lobby_play").enabled);
  Click("##lobby_play", FooterDraw());
  EXPECT_TRUE(fake_.called("start_match"));
}

// Leaving also resets the screen to the list, closes the settings and zeroes the stored seat
// count, so the next room does not inherit them.
TEST_F(LobbyFooter, LeaveLobbyLeavesAndReturnsToTheList) {
  HostWithGuest();
  model_->screen = kScreenLobbyRoom;
  model_->lobby_settings_open = 1;
  model_->room_seat_count = 4;
  Frame(FooterDraw());
  Click("Leave Lobby", FooterDraw());
  EXPECT_TRUE(fake_.called("leave_lobby"));
  EXPECT_EQ(model_->screen, kScreenLobbyList);
  EXPECT_EQ(model_->lobby_settings_open, 0);
  EXPECT_EQ(model_->room_seat_count, 0);
}

// A guest without a local copy gets the ROM selector in place of Play, and Room Info stays
// available.
TEST_F(LobbyFooter, GuestWithoutACopyIsOfferedTheGameFile) {
  GuestWithHost();
  Frame(FooterDraw());
  EXPECT_TRUE(Drawn("##lobby_select_rom"));
  EXPECT_FALSE(Drawn("##lobby_play"));
  EXPECT_TRUE(Drawn("Room Info"));
}

}  // namespace
