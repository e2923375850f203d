// The built-in browser in a real launcher window (SDL's offscreen driver, Mesa GL): a game-file
// pick started while no desktop dialog program can run opens the browser, and scripted clicks on
// the listed fixture ROM and "Use selected file" hand it to the model, which identifies it.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/main_window.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, ImVec4> g_rects;
bool g_pick_started = false;
std::string g_model_rom, g_model_sha256;

void Record(const char* label, ImVec2 min, ImVec2 max, bool) { g_rects[label] = ImVec4(min.x, min.y, max.x, max.y); }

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

class PickerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("picker_window");
    fs::create_directories(dir_ + "/roms");
    rom_ = dir_ + "/roms/game.sfc";
    fs::copy_file(tw_test::fixture_path("minimal_lorom"), rom_);
    config_ = dir_ + "/config.ini";
    // The launcher keeps its files (rom.cfg, keybinds.ini) in the working folder.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    descriptor_.platform_name = "SUPER NINTENDO";
    descriptor_.console_id = "snes";
    descriptor_.config_path = config_.c_str();
    // The chosen ROM is remembered in the scratch folder, never beside the test program (where
    // other tests look for leftovers).
    rom_file_ = dir_ + "/rom.cfg";
    descriptor_.rom_path_file = rom_file_.c_str();
    descriptor_.host_stores_paths = 1;
    settings_ = std::make_unique<LauncherSettings>();
    // No dialog program can run: the zenity driver finds none on this PATH.
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    SetPath(dir_ + "/empty");
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    const char* driver = getenv("SDL_VIDEODRIVER");
    old_driver_ = driver ? driver : "";
    SetEnv("TREVANT_DISC_HINT", rom_);
    SetEnv("SDL_VIDEODRIVER", "offscreen");
    SetEnv("QVT_TEST_HIDDEN", "1");
    SetEnv("QVT_FORCE_USABLE_BOUNDS", "2000x1600");
    tw_test::KeepGlDriverResident();
    qel_file_picker_install();
    saved_dialogs_ = g_qel_page_ops.netplay_dialogs;
    g_qel_page_ops.netplay_dialogs = StartPickAndWatch;
    g_qel_item_observer = Record;
    g_qel_native_picker_failed = 0;
  }
  void TearDown() override {
    g_qel_item_observer = nullptr;
    g_qel_page_ops.netplay_dialogs = saved_dialogs_;
    qel_browser_reset(nullptr);
    for (const char* name : {"TREVANT_DISC_HINT", "QVT_SCRIPT", "QVT_TEST_HIDDEN", "QVT_FORCE_USABLE_BOUNDS"})
      UnsetEnv(name);
    if (old_driver_.empty())
      UnsetEnv("SDL_VIDEODRIVER");
    else
      SetEnv("SDL_VIDEODRIVER", old_driver_);
    SetPath(old_path_);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    SDL_Quit();
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }

  // SDL reads its own copy of the environment, taken once: both change.
  static void SetEnv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value.c_str(), true);
  }
  static void UnsetEnv(const char* name) {
    unsetenv(name);
    SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
  }
  static void SetPath(const std::string& path) { SetEnv("PATH", path); }

  int32_t Run(const std::string& script) {
    g_pick_started = false;
    g_rects.clear();
    SetEnv("QVT_SCRIPT", script);
    return qel_run_window("Picker window test", settings_.get(), &descriptor_, ".", nullptr, rom_out_,
                          sizeof rom_out_);
  }

  static std::string Centre(const std::string& label) {
    const ImVec4& r = g_rects.at(label);
    return std::to_string((int)((r.x + r.z) / 2)) + "," + std::to_string((int)((r.y + r.w) / 2));
  }

  std::string dir_, rom_, config_, rom_file_, old_path_, old_driver_;
  fs::path old_cwd_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
  QelPageFn saved_dialogs_ = nullptr;
  char rom_out_[1024] = "";
};

TEST_F(PickerWindow, WithoutADialogServiceScriptedClicksPickARomInTheBuiltInBrowser) {
  // A first run only looks: where the browser puts the ROM's row and its confirm button.
  int32_t look = Run("wait:8;quit");
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  EXPECT_TRUE(g_qel_native_picker_failed);
  const std::string row = "game.sfc##" + rom_;
  ASSERT_TRUE(g_rects.count(row)) << "the browser did not list the ROM";
  ASSERT_TRUE(g_rects.count("Use selected file"));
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
