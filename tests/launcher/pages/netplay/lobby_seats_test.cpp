/*
 * Exercises the seat table and the lobby chat panel against the fixture's fake service in headless
 * ImGui frames. Each seat frame takes a new snapshot into a `LobbyView` and draws the panel from
 * it, so changes the fake applies to member slots show up in the next frame. Drags are made from
 * real mouse events spread across frames. The test then checks which move, seat, swap or kick call
 * reached the fake, or which status text the model got. Chat frames build a `ChatSource` from the
 * fake's table and can record what was drawn through ImGui's text log.
 */
#include "launcher/pages/netplay/lobby_seats.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/netplay/support.h"
#include "tests/launcher/pages/netplay/lobby_fixture.h"

namespace {

// Three seats, so P3 is an empty seat in the two-player rooms.
class LobbySeats : public LobbyTest {
 protected:
  void SetUp() override {
    LobbyTest::SetUp();
    fake_.seat_count = 3;
  }
  // A snapshot is taken inside every frame so the panel always draws the fake's current member
  // slots.
  std::function<void()> Draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("seats", nullptr, ImGuiWindowFlags_NoDecoration);
      LobbyView view;
      qel_lobby_snapshot(model_.get(), fake_.table(), &view);
      qel_lobby_seats_panel(model_.get(), &theme_, fake_.table(), &view);
      ImGui::End();
    };
  }
  static ImVec2 Centre(const ObservedItem& item) {
    return ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
  }
  // Presses on a row's handle, drags in steps onto another row and lets go there.
  void Drag(const std::string& from, const std::string& to) {
    Frame(Draw());
    Frame(Draw());  // the table's columns take their widths after its first frame
    ASSERT_TRUE(Drawn("handle:" + from));
    ASSERT_TRUE(Drawn("drop:" + to));
    ImVec2 start = Centre(Item("handle:" + from));
    ImVec2 end = Centre(Item("drop:" + to));
    end.x = start.x + 200.0f;  // over the row's name, clear of the handle column
    MoveTo(start, Draw());
    // The press happens in a frame of its own so the drag source begins on the handle before the
    // mouse moves.
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    Frame(Draw());
    // Six interpolated moves, each a frame, carry the payload over the target so the drop target
    // sees it hovering.
    for (int step = 1; step <= 6; ++step) {
      float t = (float)step / 6.0f;
      MoveTo(ImVec2(start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t), Draw());
    }
    // Two frames after release let the drop be delivered and its result reach the fake and the
    // status line.
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    Frame(Draw());
    Frame(Draw());
  }
  // True if any of the three ways of changing a seat reached the fake.
  bool AnyMoveAsked() const {
    return fake_.called("move_member") || fake_.called("request_seat") || fake_.called("request_swap");
  }
};

// A guest's drag of the host's row must produce no move, seat or swap request.
TEST_F(LobbySeats, AGuestDraggingAnotherPlayersRowAsksNothing) {
  GuestWithHost();
  Frame(Draw());
  EXPECT_FALSE(Item("handle:P1").enabled);  // the host's row is not the guest's to drag
  Drag("P1", "P3");
  EXPECT_FALSE(AnyMoveAsked());
}

// Dropping on empty P3 asks for seat index 2, while dropping on Ann's occupied P1 asks for a swap
// with slot 0.
TEST_F(LobbySeats, AGuestMovesItselfBySeatRequestOrSwap) {
  GuestWithHost();
  Drag("P2", "P3");
  ASSERT_EQ(fake_.seat_requests.size(), 1u);
  EXPECT_EQ(fake_.seat_requests[0], 2);
  Drag("P2", "P1");
  ASSERT_EQ(fake_.swap_requests.size(), 1u);
  EXPECT_EQ(fake_.swap_requests[0], 0);

  // A refused request is turned into a status naming the target seat. The refused drag still
  // counts as a request, so after dropping on itself the count stays at 2.
  fake_.request_result = -1;
  Drag("P2", "P3");
  EXPECT_STREQ(model_->netplay_status, "Could not move to P3 (seat refused by the host).");
  Drag("P2", "P2");
  EXPECT_EQ(fake_.seat_requests.size(), 2u);  // dropped on itself: nothing asked
}

// The host moves a guest directly, and the fake applies it, so Bob ends in slot 2.
TEST_F(LobbySeats, TheHostMovesOthersAndCannotLeavePlayWithoutTheServicesLeave) {
  HostWithGuest();
  Drag("P2", "P3");
  EXPECT_EQ(fake_.count("move_member"), 1);
  EXPECT_EQ(fake_.members[1].slot, 2);

  // Two spectator places starting at slot 4, so S1 is slot 4.
  fake_.spectator_seat_count = 2;
  fake_.first_spectator_slot = 4;
  fake_.calls.clear();
  Drag("P1", "S1");
  EXPECT_FALSE(AnyMoveAsked());
  EXPECT_STREQ(model_->netplay_status, "This room cannot run the match with the host in the spectator table.");

  // Only when the room allows a spectating host is the move asked for, and it lands on slot 4.
  fake_.host_may_spectate = 1;
  Drag("P1", "S1");
  EXPECT_EQ(fake_.count("move_member"), 1);
  EXPECT_EQ(fake_.members[0].slot, 4);
}

// Only the host gets a kick button, only on another player's row, and never on the empty P3;
// kicking P2 passes slot 1.
TEST_F(LobbySeats, KickIsOfferedOnOtherPlayersRowsOnlyToTheHost) {
  HostWithGuest();
  Frame(Draw());
  Frame(Draw());
  EXPECT_FALSE(Drawn("kick:P1"));
  ASSERT_TRUE(Drawn("kick:P2"));
  EXPECT_FALSE(Drawn("kick:P3"));
  Click("kick:P2", Draw());
  ASSERT_EQ(fake_.kicked.size(), 1u);
  EXPECT_EQ(fake_.kicked[0], 1);

  GuestWithHost();
  Frame(Draw());
  EXPECT_FALSE(Drawn("kick:P1"));
  EXPECT_FALSE(Drawn("kick:P2"));
}

// A swap state of -1 shows the refusal notice, and OK resets the state to 0.
TEST_F(LobbySeats, ARefusedSwapIsAcknowledgedWithOk) {
  HostWithGuest();
  fake_.swap_state = -1;
  Frame(Draw());
  ASSERT_TRUE(Drawn("OK##swapres"));
  Click("OK##swapres", Draw());
  EXPECT_EQ(fake_.swap_state, 0);
}

// Draws the chat panel in a 600 by 400 window. The panel's source is made from the fake's table,
// so sends and lines go through the fake.
class LobbyChat : public LobbyTest {
 protected:
  std::function<void()> Draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f));
      ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoDecoration);
      // Logging is opt-in so only the test that reads the drawn text pays for it.
      if (log_) ImGui::LogToBuffer();
      ChatSource source{fake_.table()->handle, fake_.table()->send_chat, fake_.table()->chat_count,
                        fake_.table()->get_chat_line};
      qel_chat_panel(model_.get(), &theme_, &source, "lobby_chat", "CHAT", "Say hello", "Message the lobby",
                     "Chat is not available in this room.", &model_->lobby_chat_edit);
      if (log_) {
        logged_ = ImGui::GetCurrentContext()->LogBuffer.c_str();  // LogFinish empties it
        ImGui::LogFinish();
      }
      ImGui::End();
    };
  }
  bool log_ = false;
  std::string logged_;  // what the chat drew in the last frame, through ImGui's own text log
};

// Leading and trailing blanks are trimmed before sending, and the edit box is cleared only on
// success.
TEST_F(LobbyChat, SendTrimsBlanksAndReportsAFailure) {
  std::strcpy(model_->lobby_chat_edit.text, "   hello there  ");
  Frame(Draw());
  Click("Send", Draw());
  ASSERT_EQ(fake_.chat.size(), 1u);
  EXPECT_EQ(fake_.chat[0].text, "hello there");
  EXPECT_STREQ(model_->lobby_chat_edit.text, "");

  // A line of blanks alone is not sent at all, so the send count stays at 1.
  std::strcpy(model_->lobby_chat_edit.text, "    ");
  Click("Send", Draw());
  EXPECT_EQ(fake_.count("send_chat"), 1);

  // A failed send shows the panel's unavailable text and keeps the typed message for another try.
  fake_.send_result = -1;
  std::strcpy(model_->lobby_chat_edit.text, "again");
  Click("Send", Draw());
  EXPECT_STREQ(model_->netplay_status, "Chat is not available in this room.");
  EXPECT_STREQ(model_->lobby_chat_edit.text, "again");
}

// Uses a temporary folder for the moderation file, so marking Bob as ignored does not touch real
// settings. The folder is cleaned up at the end.
TEST_F(LobbyChat, AnIgnoredSendersLinesAreHiddenButStillMoveTheScroll) {
  char folder[] = "/tmp/lobby_chat_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  moderation_reset();
  moderation_load(folder);
  ASSERT_EQ(moderation_set("acc-bob", "Bob", kModerationIgnored), 0);
  FakeChatLine ann;
  ann.author = "Ann";
  ann.author_id = "acc-ann";
  ann.text = "hello from ann";
  FakeChatLine bob = ann;
  bob.author = "Bob";
  bob.author_id = "acc-bob";
  bob.text = "hello from bob";
  fake_.chat = {ann, bob};
  log_ = true;
  Frame(Draw());
  EXPECT_NE(logged_.find("hello from ann"), std::string::npos) << logged_;
  EXPECT_EQ(logged_.find("hello from bob"), std::string::npos) << logged_;
  // The serial counts both lines even though Bob's was not drawn, so hidden lines still move the
  // scroll.
  EXPECT_EQ(model_->lobby_chat_edit.last_serial, 2);
  moderation_reset();
  std::remove((std::string(folder) + "/moderation.ini").c_str());
  rmdir(folder);
}

// Two identical lines still give serial 2, so the serial follows the line count, not the text.
TEST_F(LobbyChat, TheNewestLineMovesTheRememberedSerial) {
  FakeChatLine line;
  line.author = "Bob";
  line.text = "hi";
  fake_.chat = {line, line};
  Frame(Draw());
  EXPECT_EQ(model_->lobby_chat_edit.last_serial, 2);
}

}  // namespace
