/*
 * Checks the automatch footer action, the queue picker and the match-found dialog against the fake
 * lobby service from LobbyTest. Tests set the fake's queues, automatch state and offer, draw the
 * modal for one or more frames, and click its buttons. They then check the fake's recorded calls
 * and answers, the model's open flags and status, and whether the popup is open.
 */
#include "launcher/pages/netplay/automatch.h"

#include "tests/launcher/pages/netplay/lobby_fixture.h"

namespace {

class Automatch : public LobbyTest {
 protected:
  std::function<void()> Draw() {
    // This Draw returns the modal as a closure for Frame and Click.
    return [this] { qel_netplay_automatch_modal(model_.get(), &theme_); };
  }
  FakeQueue Queue(const char* id, const char* label) {
    FakeQueue q;
    q.id = id;
    q.name = label;
    return q;
  }
  // The colour that WindowUsesColour looks for in the match dialog once the countdown is low.
  static constexpr int32_t kAmber = 14;
};

TEST_F(Automatch, FooterButtonJoinsTheOnlyQueueOpensThePickerForSeveralAndLeavesWhenQueued) {
  // With no queues listed, joining uses an empty queue id instead of opening the picker.
  qel_automatch_join_model(model_.get());
  EXPECT_EQ(fake_.count("join_queue"), 1);
  EXPECT_EQ(fake_.joined_queue, "");
  EXPECT_EQ(fake_.automatch_state, 1);

  // A second press while queued leaves the queue.
  qel_automatch_join_model(model_.get());
  EXPECT_TRUE(fake_.called("leave_queue"));
  EXPECT_EQ(fake_.automatch_state, 0);

  fake_.queues = {Queue("ranked", "Ranked"), Queue("casual", "")};
  fake_.calls.clear();
  // With several queues, the picker opens and nothing is joined yet.
  qel_automatch_join_model(model_.get());
  EXPECT_EQ(model_->automatch_open, 1);
  EXPECT_FALSE(fake_.called("join_queue"));
}

TEST_F(Automatch, ARefusedJoinShowsTheServiceTextOrOurs) {
  fake_.join_queue_result = -1;
  // A refused join with no service message shows the launcher's own text.
  qel_automatch_join(fake_.table(), false, model_.get());
  EXPECT_STREQ(model_->netplay_status, "Could not join the automatch queue.");
  fake_.matchmaking_message = "Matchmaking is on cooldown";
  qel_automatch_join(fake_.table(), false, model_.get());
  EXPECT_STREQ(model_->netplay_status, "Matchmaking is on cooldown");
}

TEST_F(Automatch, QueueDialogLabelsByIdWhenUnlabelledAndClosesAfterAPick) {
  fake_.queues = {Queue("ranked", "Ranked"), Queue("casual", "")};
  model_->automatch_open = 1;
  Frame(Draw());
  // A second frame is drawn because a newly opened popup appears only in its second frame.
  Frame(Draw());
  ASSERT_TRUE(Drawn("Ranked"));
  // A queue without a label is listed by its id.
  ASSERT_TRUE(Drawn("casual"));
  Click("casual", Draw());
  EXPECT_EQ(fake_.joined_queue, "casual");
  EXPECT_EQ(model_->automatch_open, 0);
  Frame(Draw());
  EXPECT_FALSE(Drawn("Ranked"));
}

TEST_F(Automatch, MatchFoundOpensOncePerOfferAndClosesWhenTheOfferEnds) {
  fake_.offer.opponent = "Bob";
  fake_.has_offer = 1;
  fake_.automatch_state = 2;
  Frame(Draw());
  ASSERT_NE(ImGui::FindWindowByName("Match found"), nullptr);
  EXPECT_TRUE(ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId));
  // match_offer_shown records that the dialog was opened for this offer, so later frames don't
  // open it again.
  EXPECT_EQ(model_->match_offer_shown, 1);
  Frame(Draw());
  EXPECT_TRUE(Drawn("Accept"));

  // Accepted: the same dialog waits for the other player; it is not opened a second time.
  fake_.automatch_state = 3;
  // The popup is closed by hand, so the next frame shows whether the dialog would open a second
  // time for the same offer.
  ImGui::ClosePopupToLevel(0, false);
  Frame(Draw());
  EXPECT_FALSE(ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId));

  // The offer ends: the flag clears, and the next offer opens the dialog again.
  fake_.automatch_state = 1;
  Frame(Draw());
  EXPECT_EQ(model_->match_offer_shown, 0);
  fake_.automatch_state = 2;
  Frame(Draw());
  EXPECT_TRUE(ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId));
  fake_.automatch_state = 0;
  Frame(Draw());
  Frame(Draw());
  EXPECT_FALSE(ImGui::IsPopupOpen("Match found", ImGuiPopupFlags_AnyPopupId));
}

TEST_F(Automatch, CountdownTurnsAmberAtFiveSeconds) {
  fake_.offer.opponent = "Bob";
  fake_.has_offer = 1;
  fake_.automatch_state = 2;
  // At 6 seconds left the countdown is not yet amber; at 5 it is.
  fake_.offer.seconds_left = 6;
  Frame(Draw());
  Frame(Draw());
  EXPECT_FALSE(WindowUsesColour("Match found", kAmber));
  fake_.offer.seconds_left = 5;
  Frame(Draw());
  EXPECT_TRUE(WindowUsesColour("Match found", kAmber));
}

TEST_F(Automatch, AcceptAndDeclineAnswerTheOffer) {
  fake_.has_offer = 1;
  fake_.automatch_state = 2;
  Frame(Draw());
  Frame(Draw());
  Click("Decline", Draw());
  EXPECT_EQ(fake_.last_offer_answer, 0);
  // The offer is set again after Decline, so Accept has an offer to answer.
  fake_.has_offer = 1;
  Frame(Draw());
  Click("Accept", Draw());
  EXPECT_EQ(fake_.last_offer_answer, 1);
}

}  // namespace
