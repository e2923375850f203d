// The built program with its launcher window under Xvfb: PLAY, aimed at through the button
// rectangles the launcher prints for automation, starts the game; "quit" ends the program cleanly.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

class LauncherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_automation::ProgramFolder folder;
    folder.Make("launcher_program", TW_THORNWAKE_PATH);
    dir_ = folder.dir, program_ = folder.program, rom_ = folder.rom;
    if (HasFatalFailure()) return;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ChildResult Run(const std::string& script, std::vector<std::string> env = {}) {
    launcher_automation::AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + script);
    return tw_test::run_child_on_xvfb(program_, {"--launcher", rom_}, env, dir_, 300);
  }

  static bool WindowOpened(const ChildResult& result) {
    return result.output.find("launcher: action=2") == std::string::npos;
  }

  std::string dir_, program_, rom_;
};

TEST_F(LauncherProgram, QuitFromTheLauncherEndsTheProgramCleanly) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  ChildResult result = Run("wait:3;quit");
  TW_REQUIRE_OR_SKIP(WindowOpened(result), "the launcher window could not open under Xvfb:\n" + result.output);
  EXPECT_EQ(result.code, 0) << result.output;
  EXPECT_NE(result.output.find("launcher: action=1"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("exit: player quit from the launcher"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("entering main loop"), std::string::npos) << result.output;
}

TEST_F(LauncherProgram, PlayStartsTheGame) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  // First a run that only looks: where is PLAY, and does it take clicks?
  ChildResult look = Run("wait:5;quit", {"QVT_DEBUG_ITEMS=1"});
  TW_REQUIRE_OR_SKIP(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  int rect[4];
  bool enabled = false;
  ASSERT_TRUE(LastItemRect(look.output, "PLAY", rect, &enabled)) << look.output;
  ASSERT_TRUE(enabled) << look.output;

  // Then the same window, clicked in the middle of PLAY. A missed click runs out the wait and quits.
  char click[64];
  snprintf(click, sizeof click, "click:%d,%d", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
  ChildResult play = Run(std::string("wait:5;") + click + ";wait:300", {"KORVANE_RUN_FRAMES=60"});
  EXPECT_EQ(play.code, 0) << play.output;
  EXPECT_NE(play.output.find("launcher: action=0"), std::string::npos) << play.output;
  EXPECT_NE(play.output.find("RUN_FRAMES reached"), std::string::npos) << play.output;
}

// Import in the program's own launcher, through the built-in browser (no dialog program runs
// here): a battery file of the wrong size is refused with its reason on the save row, and the
// game's save stays byte for byte as it was, with no backup made.
TEST_F(LauncherProgram, AWrongSizeImportIsRefusedWithItsReasonOnTheSaveRow) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  // A ROM with 2 KiB of battery RAM; its save lives in its own folder (it is not the title's dump).
  std::filesystem::copy_file(tw_test::fixture_path("state_machine"), rom_,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string saves = dir_ + "/saves/rom-" + tw_test::sha256_hex(tw_test::read_file(rom_)).substr(0, 16);
  ASSERT_TRUE(std::filesystem::create_directories(saves));
  const std::string save = saves + "/save.srm", import = dir_ + "/import.srm";
  std::vector<uint8_t> old_save(2048);
  for (size_t i = 0; i < old_save.size(); ++i) old_save[i] = (uint8_t)(i * 7 + 3);
  ASSERT_TRUE(tw_test::write_file(save, old_save));
  ASSERT_TRUE(tw_test::write_file(import, std::vector<uint8_t>(4096, 0x11)));
  // The browser starts in the home folder.
  const std::vector<std::string> env = {"QVT_DEBUG_ITEMS=1", "HOME=" + dir_};
  auto centre = [](const std::string& output, const std::string& label, std::string* at) {
    int rect[4];
    bool enabled = false;
    if (!LastItemRect(output, label, rect, &enabled) || !enabled) return false;
    *at = std::to_string((rect[0] + rect[2]) / 2) + "," + std::to_string((rect[1] + rect[3]) / 2);
    return true;
  };
  ChildResult look = Run("wait:8;quit", env);
  TW_REQUIRE_OR_SKIP(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  std::string import_at, row_at, use_at;
  ASSERT_TRUE(centre(look.output, "Import", &import_at)) << look.output;
  ChildResult browse = Run("wait:8;click:" + import_at + ";wait:30;quit", env);
  ASSERT_TRUE(centre(browse.output, "import.srm##" + import, &row_at)) << browse.output;
  ASSERT_TRUE(centre(browse.output, "Use selected file", &use_at)) << browse.output;

  ChildResult refused =
      Run("wait:8;click:" + import_at + ";wait:30;click:" + row_at + ";wait:3;click:" + use_at + ";wait:10;quit", env);
  EXPECT_EQ(refused.code, 0) << refused.output;
  const std::string reason =
      "import.srm is larger than the 2048 bytes of battery RAM; the game would not load it. The save was not "
      "replaced.";
  int rect[4];
  bool enabled = false;
  EXPECT_TRUE(LastItemRect(refused.output, reason, rect, &enabled)) << refused.output;
  EXPECT_EQ(tw_test::read_file(save), old_save);
  EXPECT_FALSE(std::filesystem::exists(save + ".bak"));
}

// A save the game would refuse is shown so on the save row before PLAY, in the program's own
// window, with the reason the game gives; Clear then moves it aside and keeps the backup, and the
// row says where it went. A folder at the backup's name, which would refuse the game's save, is
// told on the row before PLAY too.
TEST_F(LauncherProgram, AnUnusableSaveIsShownOnTheSaveRowBeforePlay) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  std::filesystem::copy_file(tw_test::fixture_path("state_machine"), rom_,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string saves = dir_ + "/saves/rom-" + tw_test::sha256_hex(tw_test::read_file(rom_)).substr(0, 16);
  ASSERT_TRUE(std::filesystem::create_directories(saves));
  const std::string save = saves + "/save.srm";
  const std::vector<uint8_t> wrong(100, 0x5A), good(2048, 0x3C);
  ASSERT_TRUE(tw_test::write_file(save, wrong));
  ASSERT_TRUE(tw_test::write_file(save + ".bak", good));
  ChildResult look = Run("wait:8;quit", {"QVT_DEBUG_ITEMS=1"});
  TW_REQUIRE_OR_SKIP(WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  EXPECT_EQ(look.code, 0) << look.output;
  int rect[4];
  bool enabled = false;
  EXPECT_TRUE(LastItemRect(look.output,
                           "Unusable: it holds 100 bytes, not the 2048 of battery RAM. The game will start with blank "
                           "battery RAM and not save over it. Import a save of the right size, or Clear: either moves "
                           "it aside to save.srm.unusable.",
                           rect, &enabled))
      << look.output;
  ASSERT_TRUE(LastItemRect(look.output, "Clear", rect, &enabled) && enabled) << look.output;
  EXPECT_EQ(tw_test::read_file(save), wrong);

  const std::string clear_at = std::to_string((rect[0] + rect[2]) / 2) + "," + std::to_string((rect[1] + rect[3]) / 2);
  ChildResult cleared = Run("wait:8;click:" + clear_at + ";wait:5;quit", {"QVT_DEBUG_ITEMS=1"});
  EXPECT_EQ(cleared.code, 0) << cleared.output;
  EXPECT_FALSE(std::filesystem::exists(save));
  EXPECT_EQ(tw_test::read_file(save + ".unusable"), wrong);
  EXPECT_EQ(tw_test::read_file(save + ".bak"), good);
  EXPECT_TRUE(LastItemRect(cleared.output,
                           "The unusable save (it holds 100 bytes, not the 2048 of battery RAM) was moved aside to "
                           "saves/rom-" + tw_test::sha256_hex(tw_test::read_file(rom_)).substr(0, 16) +
                               "/save.srm.unusable; the backup was kept as it was.",
                           rect, &enabled))
      << cleared.output;

  // A usable save with a folder at the backup's name.
  ASSERT_TRUE(tw_test::write_file(save, good));
  std::filesystem::remove(save + ".bak");
  ASSERT_TRUE(std::filesystem::create_directories(save + ".bak"));
  ChildResult blocked = Run("wait:8;quit", {"QVT_DEBUG_ITEMS=1"});
  EXPECT_EQ(blocked.code, 0) << blocked.output;
  EXPECT_TRUE(LastItemRect(blocked.output,
                           "Progress will not be saved: the game keeps a backup of this save when it saves, and a "
                           "folder stands at save.srm.bak. Move or delete save.srm.bak by hand.",
                           rect, &enabled))
      << blocked.output;
}

// Without --config the program's files sit beside it: the launcher's size goes beside config.ini on
// close, and the next start opens at that size.
TEST_F(LauncherProgram, WindowSizeKeptBesideConfigIniWithoutConfigOption) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  const std::string size_file = dir_ + "/launcher-window.ini";
  ChildResult first = Run("wait:3;size:900x700;wait:3;quit");
  TW_REQUIRE_OR_SKIP(WindowOpened(first), "the launcher window could not open under Xvfb:\n" + first.output);
  ASSERT_EQ(first.code, 0) << first.output;
  ASSERT_TRUE(std::filesystem::exists(dir_ + "/config.ini")) << first.output;
  ASSERT_TRUE(std::filesystem::exists(size_file)) << first.output;
  EXPECT_EQ(tw_test::read_text(size_file),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");

  // The next start, left alone: its first picture has the kept size.
  ChildResult second = Run("wait:3;shot:" + dir_ + "/first.png;quit");
  ASSERT_EQ(second.code, 0) << second.output;
  EXPECT_NE(second.output.find("[dbg] shot -> " + dir_ + "/first.png (900x700)"), std::string::npos)
      << second.output;
  EXPECT_NE(tw_test::read_text(size_file).find("logical_width=900\nlogical_height=700"), std::string::npos);
}

}  // namespace
