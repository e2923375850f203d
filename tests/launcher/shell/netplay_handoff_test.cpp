// The netplay launch-record hand-off against the fake service: the result, the settled record in
// the settings, the cleared variable, and the status file read back as JSON.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/launcher_records.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/settings_bridge.h"
#include "mods/mods_provider.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/support/test_support.h"

namespace {

// Fixture: each test gets a fresh temp folder, a descriptor pointing at the fake service's table,
// and a settled record the fake hands back as ready for local slot 1.
class NetplayHandoff : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("netplay_handoff");
    record_ = dir_ + "/match.launch";
    descriptor_.platform_name = "SUPER NINTENDO";
    descriptor_.netplay_service = fake_.table();
    settings_ = std::make_unique<LauncherSettings>();
    fake_.settled_record.ready = 1;
    fake_.settled_record.local_slot = 1;
    uint32_t session = 4242;
    // Stores session 4242 as raw bytes at byte offset 140 of the settled record; the good-record
    // test compares the whole record with memcmp, so these bytes must reach the settings unchanged
    // too.
    memcpy(reinterpret_cast<uint8_t*>(&fake_.settled_record) + 140, &session, sizeof session);
  }
  void TearDown() override {
    // The hand-off clears the variable in the cases checked below; unsetting it again here keeps a
    // test that stops early from leaking it into the next one.
    unsetenv("TREVANT_NETPLAY_LAUNCH");
    std::filesystem::remove_all(dir_);
  }

  // Runs the hand-off over a record holding `text`; returns whether it handled one.
  bool Run(const std::string& text) {
    // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_TRUE(tw_test::write_text(record_, text));
    setenv("TREVANT_NETPLAY_LAUNCH", record_.c_str(), 1);
    // "game.sfc" is what a good hand-off copies into rom_out_; every failure case expects rom_out_
    // to stay "".
    return qel_netplay_handoff(settings_.get(), &descriptor_, "game.sfc", rom_out_, sizeof rom_out_, &result_);
  }

  // The status file's path is the record's with ".status" appended; parse throws if it is missing
  // or not JSON, which fails the test.
  nlohmann::json Status() { return nlohmann::json::parse(tw_test::read_text(record_ + ".status")); }

  std::string dir_;
  std::string record_;
  FakeNetplayService fake_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
  // Starts empty so failures can show no ROM name was written; result_ starts at -1 so an
  // untouched result matches neither action.
  char rom_out_[1024] = "";
  int32_t result_ = -1;
};

// Both an unset variable and an empty one count as absent: the hand-off returns false and calls
// nothing on the service.
TEST_F(NetplayHandoff, WithoutTheVariableNothingIsHandled) {
  unsetenv("TREVANT_NETPLAY_LAUNCH");
  EXPECT_FALSE(qel_netplay_handoff(settings_.get(), &descriptor_, nullptr, rom_out_, sizeof rom_out_, &result_));
  setenv("TREVANT_NETPLAY_LAUNCH", "", 1);
  EXPECT_FALSE(qel_netplay_handoff(settings_.get(), &descriptor_, nullptr, rom_out_, sizeof rom_out_, &result_));
  EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(NetplayHandoff, AGoodRecordLaunchesWithTheSettledMatch) {
  ASSERT_TRUE(Run("{\"session\":4242}"));
  EXPECT_EQ(result_, kQelActionLaunch);
  EXPECT_EQ(getenv("TREVANT_NETPLAY_LAUNCH"), nullptr);
  // Byte for byte, the settings hold exactly what settle_match produced, including the raw session
  // bytes.
  EXPECT_EQ(memcmp(&settings_->netplay_match, &fake_.settled_record, sizeof fake_.settled_record), 0);
  EXPECT_STREQ(rom_out_, "game.sfc");
  EXPECT_EQ(fake_.accepted_text, "{\"session\":4242}");
  // The order is part of the contract: the record is accepted, then the match settled, then marked
  // taken.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"accept_launch_record", "settle_match", "match_taken"}));
  nlohmann::json status = Status();
  EXPECT_EQ(status, nlohmann::json({{"ok", true}}));
  // Pins the exact bytes as well: compact JSON followed by a single newline.
  EXPECT_EQ(tw_test::read_text(record_ + ".status"), "{\"ok\":true}\n");
}

// An empty record is refused before the service sees it, and the reason names the record's path.
TEST_F(NetplayHandoff, AnEmptyRecordQuitsWithItsReasonInTheStatusFile) {
  ASSERT_TRUE(Run(""));
  EXPECT_EQ(result_, kQelActionQuit);
  EXPECT_EQ(getenv("TREVANT_NETPLAY_LAUNCH"), nullptr);
  nlohmann::json status = Status();
  EXPECT_EQ(status["ok"], false);
  EXPECT_EQ(status["why"], "the launch record " + record_ + " is empty or too large");
  EXPECT_FALSE(fake_.called("accept_launch_record"));
  EXPECT_EQ(settings_->netplay_match.ready, 0);
}

TEST_F(NetplayHandoff, WithoutAServiceTheReasonSaysToUpdateTheGame) {
  descriptor_.netplay_service = nullptr;
  ASSERT_TRUE(Run("record"));
  EXPECT_EQ(result_, kQelActionQuit);
  EXPECT_EQ(Status()["why"],
            "this build of the game cannot start a match it did not negotiate itself; update the game");
}

// One way the hand-off can fail: a setup that breaks the fake, and the exact reason the status
// file must then carry.
struct FailureCase {
  const char* name;
  void (*setup)(FakeNetplayService& fake);
  const char* why;
};

class NetplayHandoffFailure : public NetplayHandoff, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NetplayHandoffFailure, QuitsWithItsOwnReason) {
  GetParam().setup(fake_);
  ASSERT_TRUE(Run("record"));
  EXPECT_EQ(result_, kQelActionQuit);
  nlohmann::json status = Status();
  EXPECT_EQ(status["ok"], false);
  EXPECT_EQ(status["why"], GetParam().why);
  // No failure may mark the match taken, fill the settled record in the settings, or write a ROM
  // name.
  EXPECT_EQ(fake_.match_taken, 0);
  EXPECT_EQ(settings_->netplay_match.ready, 0);
  EXPECT_STREQ(rom_out_, "");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NetplayHandoffFailure,
    ::testing::Values(
        FailureCase{"NoSettleOperation", [](FakeNetplayService& f) { f.table()->settle_match = nullptr; },
                    "this build of the game cannot start a match it did not negotiate itself; update the game"},
        // The reason is the service's text; in the status line controls become spaces, quotes and
        // backslashes are escaped, and the JSON reads back the same text.
        FailureCase{"RefusedWithAReason",
                    [](FakeNetplayService& f) {
                      f.accept_result = 3;
                      f.accept_reason = "wrong \"version\"\\build\n\xc3\xa9";
                    },
                    "wrong \"version\"\\build \xc3\xa9"},
        FailureCase{"RefusedSilently", [](FakeNetplayService& f) { f.accept_result = 1; },
                    "the game refused the launch record"},
        FailureCase{"NotSettled",
                    [](FakeNetplayService& f) {
                      // A zero settle result makes the reason end with ": " and the service's
                      // pending error text.
                      f.settle_result = 0;
                      f.error_text = "peer left";
                    },
                    "the game could not settle the match: peer left"},
        FailureCase{"SettledButNotReady", [](FakeNetplayService& f) { f.settled_record.ready = 0; },
                    "the game could not settle the match"},
        FailureCase{"NoPendingErrorOperation",
                    [](FakeNetplayService& f) {
                      f.settle_result = 0;
                      f.error_text = "ignored";
                      // With no pending_error operation the error text cannot be fetched, so the
                      // reason carries no suffix.
                      f.table()->pending_error = nullptr;
                    },
                    "the game could not settle the match"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Mods callback that always returns 0, which the hand-off treats as the mods not being cleared.
int32_t RefuseMods(void*, const char*) { return 0; }

TEST_F(NetplayHandoff, ModsThatCannotBeClearedForTheMatchQuit) {
  ModsProvider provider{};
  provider.match_mods = RefuseMods;
  descriptor_.mods_provider = &provider;
  ASSERT_TRUE(Run("record"));
  EXPECT_EQ(result_, kQelActionQuit);
  EXPECT_EQ(Status()["why"], "the game's mods could not be cleared for the match");
}

// A folder at the variable's path cannot be read; the hand-off still returns true and writes its
// status beside the folder's name.
TEST_F(NetplayHandoff, AFolderInPlaceOfTheRecordCannotBeRead) {
  std::filesystem::create_directory(record_ + ".d");
  setenv("TREVANT_NETPLAY_LAUNCH", (record_ + ".d").c_str(), 1);
  ASSERT_TRUE(qel_netplay_handoff(settings_.get(), &descriptor_, nullptr, rom_out_, sizeof rom_out_, &result_));
  EXPECT_EQ(result_, kQelActionQuit);
  nlohmann::json status = nlohmann::json::parse(tw_test::read_text(record_ + ".d.status"));
  EXPECT_EQ(status["why"], "cannot read the launch record " + record_ + ".d");
}

// Checks that the fake fills every slot of its table by viewing NetplayService as an array of
// pointers; the static_assert makes the slot count exact.
TEST(FakeNetplayServiceTable, FillsEveryOperation) {
  FakeNetplayService fake;
  const NetplayService* table = fake.table();
  const auto* slots = reinterpret_cast<void* const*>(table);
  static_assert(sizeof(NetplayService) % sizeof(void*) == 0, "the table is pointers only");
  for (size_t i = 0; i < sizeof(NetplayService) / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

}  // namespace
