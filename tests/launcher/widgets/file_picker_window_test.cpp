// The built-in browser in a real launcher window (SDL's offscreen driver, Mesa GL): a game-file
// pick started while no desktop dialog program can run opens the browser, and scripted clicks on
// the listed fixture ROM and "Use selected file" hand it to the model, which identifies it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/widgets/file_picker.h"
#include "tests/launcher/support/browser_window_fixture.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

bool g_pick_started = false;
std::string g_model_rom, g_model_sha256;

// Starts the test's pick on the first frame, then watches what the model holds.
void StartPickAndWatch(LauncherModel* model, const QelTheme*) {
  if (!g_pick_started) {
    g_pick_started = true;
    const char* patterns[] = {"*.sfc", "*.smc"};
    qel_select_game_file(model, nullptr, patterns, 2, "SNES ROM (.sfc .smc)", false);
  }
  g_model_rom = model->rom_path;
  g_model_sha256 = model->sha256;
}

class PickerWindow : public BrowserWindowTest {
 protected:
  void SetUp() override {
    SetUpWindow("picker_window", StartPickAndWatch);
    std::filesystem::create_directories(dir_ + "/roms");
    rom_ = dir_ + "/roms/game.sfc";
    fs::copy_file(tw_test::fixture_path("minimal_lorom"), rom_);
    Keep("TREVANT_DISC_HINT", rom_);
  }

  int32_t Run(const std::string& script) {
    g_pick_started = false;
    return BrowserWindowTest::Run(script);
  }

  std::string rom_;
};

TEST_F(PickerWindow, WithoutADialogServiceScriptedClicksPickARomInTheBuiltInBrowser) {
  // A first run only looks: where the browser puts the ROM's row and its confirm button.
  int32_t look = Run("wait:8;quit");
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  EXPECT_TRUE(g_qel_native_picker_failed);
  const std::string row = "game.sfc##" + rom_;
  ASSERT_TRUE(rects_.count(row)) << "the browser did not list the ROM";
  ASSERT_TRUE(rects_.count("Use selected file"));
  const std::string row_at = Centre(row), confirm_at = Centre("Use selected file");

  // The cancel of that run left the model alone; now the clicks.
  g_qel_native_picker_failed = 0;
  std::string shot = dir_ + "/browser.png";
  int32_t action = Run("wait:8;click:" + row_at + ";wait:3;shot:" + shot + ";click:" + confirm_at + ";wait:4;quit");
  ASSERT_NE(action, kQelActionNoUi);
  EXPECT_TRUE(g_qel_native_picker_failed);
  EXPECT_FALSE(g_qel_builtin_browser.open);
  EXPECT_EQ(g_model_rom, rom_);
  EXPECT_EQ(g_model_sha256.size(), 64u) << "the model did not identify the ROM";
  tw_test::Picture picture;
  ASSERT_TRUE(tw_test::load_png(shot, &picture));
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  EXPECT_FALSE(fs::exists(fs::path(std::string(exe, (size_t)n)).parent_path() / "rom.cfg"));
  const char* keep = getenv("TW_PICKER_SHOT");
  if (keep && *keep) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

}  // namespace
