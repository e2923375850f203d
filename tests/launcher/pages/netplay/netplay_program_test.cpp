// The whole program under Xvfb with the netplay fake in its launcher descriptor: the player picks
// online play, hosts a lobby, a second member joins and readies, PLAY starts the match and the host
// leaves the launcher with the settled record. Each step is a fresh run of the same script grown by
// one click, aimed at the rectangle the previous run printed for the button's label.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

using launcher_automation::LastItemRect;
using tw_test::ChildResult;

class NetplayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("netplay_program");
    program_ = tw_test::copy_program(TW_NETPLAY_CHILD_PATH, dir_);
    ASSERT_FALSE(program_.empty());
    rom_ = dir_ + "/game.sfc";
    std::filesystem::copy_file(tw_test::fixture_path("minimal_lorom"), rom_);
    launcher_automation::LinkAssets(dir_, TW_THORNWAKE_PATH);
    const char* keep = getenv("TW_KEEP_SHOTS");
    shots_ = keep && *keep ? keep : dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ChildResult Run(const std::string& script, std::vector<std::string> env = {}) {
    launcher_automation::AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + script);
    env.push_back("QVT_DEBUG_ITEMS=1");
    return tw_test::run_child_on_xvfb(program_, {"--launcher", rom_}, env, dir_, 300);
  }

  // "click:x,y" at the middle of the labelled control of that run; empty when it was not drawn,
  // or, when enabled_when_placed asks for it, did not take clicks when it was last printed.
  static std::string ClickOn(const ChildResult& run, const std::string& label, bool enabled_when_placed = true) {
    int rect[4];
    bool enabled = false;
    if (!LastItemRect(run.output, label, rect, &enabled) || (enabled_when_placed && !enabled)) return "";
    char click[64];
    snprintf(click, sizeof click, "click:%d,%d", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
    return click;
  }

  std::string dir_, program_, rom_, shots_;
};

TEST_F(NetplayProgram, HostingOnlineAndStartingAMatchHandsTheSettledMatchToTheHost) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  std::string script = "wait:5;view:netplay_mode;wait:5";
  ChildResult mode = Run(script + ";quit");
  TW_REQUIRE_OR_SKIP(mode.output.find("launcher: action=2") == std::string::npos,
                     "the launcher window could not open under Xvfb:\n" + mode.output);
  std::string online = ClickOn(mode, "card:online");
  ASSERT_FALSE(online.empty()) << mode.output;

  script += ";" + online + ";wait:20;shot:" + shots_ + "/netplay_lobby_list.png";
  ChildResult list = Run(script + ";quit");
  std::string host = ClickOn(list, "Host Lobby");
  ASSERT_FALSE(host.empty()) << list.output;

  script += ";" + host + ";wait:10";
  ChildResult dialog = Run(script + ";quit");
  std::string create = ClickOn(dialog, "Create Lobby");
  ASSERT_FALSE(create.empty()) << dialog.output;

  // Bob joins 30 frames into the lobby and is ready; PLAY was placed while the room was still
  // waiting for him, and a click that lands while it is disabled starts nothing.
  script += ";" + create + ";wait:60;shot:" + shots_ + "/netplay_room.png";
  ChildResult room = Run(script + ";quit");
  std::string play = ClickOn(room, "##lobby_play", false);
  ASSERT_FALSE(play.empty()) << room.output;

  ChildResult match = Run(script + ";" + play + ";wait:300", {"KORVANE_RUN_FRAMES=30"});
  EXPECT_EQ(match.code, 0) << match.output;
  EXPECT_NE(match.output.find("launcher: action=0"), std::string::npos) << match.output;
  EXPECT_NE(match.output.find("netplay_match: ready=1 slot=0 session=4e455432"), std::string::npos) << match.output;
  EXPECT_NE(match.output.find("RUN_FRAMES reached"), std::string::npos) << match.output;
  EXPECT_TRUE(std::filesystem::exists(shots_ + "/netplay_lobby_list.png"));
  EXPECT_TRUE(std::filesystem::exists(shots_ + "/netplay_room.png"));
}

}  // namespace
