// The battery-save section in a real launcher window (SDL's offscreen driver, Mesa GL): with no
// desktop dialog program, "Import" opens the built-in browser, scripted clicks pick a save that
// replaces the current one (kept as .bak), and "Clear" then keeps a .bak of what it removed and
// the line reads "no save yet".
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/run_window.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/ui/file_picker.h"
#include "launcher/ui/main_window.h"
#include "launcher/ui/save_pages.h"
#include "launcher/ui/settings_pages.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, ImVec4> g_rects;
std::map<std::string, bool> g_enabled;
std::string g_section_text;
std::string g_save_path;
std::string g_first_backup;  // the .bak as first seen: what Import kept of the old save
bool g_saw_imported = false;  // the save held the imported bytes at some frame

void Record(const char* label, ImVec2 min, ImVec2 max, bool enabled) {
  g_rects[label] = ImVec4(min.x, min.y, max.x, max.y);
  g_enabled[label] = enabled;
}

// Stands in for the game page's bottom: the save section in a window of its own, its drawn text
// kept for the test.
void DrawSaveSection(LauncherModel* model, const QelTheme* theme) {
  ImGui::SetCursorScreenPos(ImVec2(40.0f, 300.0f));
  ImGui::BeginChild("save_section_test", ImVec2(620.0f, 110.0f), ImGuiChildFlags_Borders);
  ImGui::LogToBuffer();
  qel_save_data_section(model, theme);
  g_section_text = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::EndChild();
  if (tw_test::read_text(g_save_path) == "imported save") g_saw_imported = true;
  if (g_first_backup.empty() && fs::exists(g_save_path + ".bak")) g_first_backup = tw_test::read_text(g_save_path + ".bak");
}

class SaveWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("save_window");
    save_ = dir_ + "/save.srm";
    import_ = dir_ + "/import.srm";
    g_save_path = save_;
    g_first_backup.clear();
    g_saw_imported = false;
    ASSERT_TRUE(tw_test::write_text(save_, "old save"));
    ASSERT_TRUE(tw_test::write_text(import_, "imported save"));
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    config_ = dir_ + "/config.ini";
    rom_file_ = dir_ + "/rom.cfg";
    descriptor_.platform_name = "SUPER NINTENDO";
    descriptor_.console_id = "snes";
    descriptor_.config_path = config_.c_str();
    descriptor_.rom_path_file = rom_file_.c_str();
    descriptor_.host_stores_paths = 1;
    descriptor_.battery_save_path = save_.c_str();
    settings_ = std::make_unique<LauncherSettings>();
    // No dialog program can run: the zenity driver finds none on this PATH.
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    SetEnv("PATH", dir_ + "/empty");
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    // The browser of a page's pick starts in the home folder: the scratch folder here.
    const char* home = getenv("HOME");
    old_home_ = home ? home : "";
    SetEnv("HOME", dir_);
    const char* driver = getenv("SDL_VIDEODRIVER");
    old_driver_ = driver ? driver : "";
    SetEnv("SDL_VIDEODRIVER", "offscreen");
    SetEnv("QVT_TEST_HIDDEN", "1");
    SetEnv("QVT_FORCE_USABLE_BOUNDS", "2000x1600");
    tw_test::KeepGlDriverResident();
    qel_file_picker_install();
    saved_dialogs_ = g_qel_page_ops.netplay_dialogs;
    g_qel_page_ops.netplay_dialogs = DrawSaveSection;
    g_qel_item_observer = Record;
    g_qel_native_picker_failed = 0;
  }
  void TearDown() override {
    g_qel_item_observer = nullptr;
    g_qel_page_ops.netplay_dialogs = saved_dialogs_;
    qel_browser_reset(nullptr);
    for (const char* name : {"QVT_SCRIPT", "QVT_TEST_HIDDEN", "QVT_FORCE_USABLE_BOUNDS"}) UnsetEnv(name);
    if (old_driver_.empty())
      UnsetEnv("SDL_VIDEODRIVER");
    else
      SetEnv("SDL_VIDEODRIVER", old_driver_);
    SetEnv("PATH", old_path_);
    SetEnv("HOME", old_home_);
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

  int32_t Run(const std::string& script) {
    g_rects.clear();
    g_enabled.clear();
    qel_browser_reset(nullptr);
    SetEnv("QVT_SCRIPT", script);
    return qel_run_window("Save window test", settings_.get(), &descriptor_, ".", nullptr, rom_out_,
                          sizeof rom_out_);
  }

  static std::string Centre(const std::string& label) {
    const ImVec4& r = g_rects.at(label);
    return std::to_string((int)((r.x + r.z) / 2)) + "," + std::to_string((int)((r.y + r.w) / 2));
  }

  std::string dir_, save_, import_, config_, rom_file_, old_path_, old_home_, old_driver_;
  fs::path old_cwd_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
  QelPageFn saved_dialogs_ = nullptr;
  char rom_out_[1024] = "";
};

TEST_F(SaveWindow, ImportThroughTheBuiltInBrowserMakesTheBakAndClearShowsNoSaveYet) {
  // Each run starts the same way, so what one run sees, the next can click.
  int32_t look = Run("wait:8;quit");
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  ASSERT_TRUE(g_rects.count("Import")) << "the save section was not drawn";
  EXPECT_NE(g_section_text.find("save.srm"), std::string::npos) << g_section_text;
  const std::string import_at = Centre("Import"), clear_at = Centre("Clear");

  ASSERT_NE(Run("wait:8;click:" + import_at + ";wait:30;quit"), kQelActionNoUi);
  EXPECT_TRUE(g_qel_native_picker_failed);
  const std::string row = "import.srm##" + import_;
  ASSERT_TRUE(g_rects.count(row)) << "the browser did not list the save to import";
  ASSERT_TRUE(g_rects.count("Use selected file"));
  const std::string row_at = Centre(row), confirm_at = Centre("Use selected file");
  EXPECT_EQ(tw_test::read_text(save_), "old save");  // the cancelled pick changed nothing

  std::string imported_shot = dir_ + "/imported.png", cleared_shot = dir_ + "/cleared.png";
  ASSERT_NE(Run("wait:8;click:" + import_at + ";wait:30;click:" + row_at + ";wait:3;click:" + confirm_at +
                ";wait:6;shot:" + imported_shot + ";click:" + clear_at + ";wait:6;shot:" + cleared_shot + ";quit"),
            kQelActionNoUi);
  EXPECT_FALSE(g_qel_builtin_browser.open);
  EXPECT_TRUE(g_saw_imported);
  EXPECT_EQ(g_first_backup, "old save");  // Import's backup
  EXPECT_FALSE(fs::exists(save_));
  EXPECT_EQ(tw_test::read_text(save_ + ".bak"), "imported save");  // Clear's copy of what it removed
  EXPECT_EQ(tw_test::read_text(import_), "imported save");
  EXPECT_NE(g_section_text.find("no save yet"), std::string::npos) << g_section_text;
  EXPECT_FALSE(g_enabled.at("Clear"));
  for (const std::string& shot : {imported_shot, cleared_shot}) {
    tw_test::Picture picture;
    EXPECT_TRUE(tw_test::load_png(shot, &picture)) << shot;
  }
  const char* keep = getenv("TW_SAVE_SHOTS");
  if (keep && *keep) {
    fs::copy_file(imported_shot, std::string(keep) + "/imported.png", fs::copy_options::overwrite_existing);
    fs::copy_file(cleared_shot, std::string(keep) + "/cleared.png", fs::copy_options::overwrite_existing);
  }
}

// A second window run in the same process runs its own script from the first command, not from
// where the last run's script stopped (the test above depends on it).
TEST(UiScript, EachLoadStartsTheScriptFromTheTop) {
  auto model = std::make_unique<LauncherModel>();
  setenv("QVT_SCRIPT", "view:settings;wait:5;quit", 1);
  qel_script_load();
  EXPECT_FALSE(qel_script_run_command(nullptr, model.get()));
  EXPECT_EQ(model->screen, kScreenSettings);
  EXPECT_FALSE(qel_script_run_command(nullptr, model.get()));  // wait:5 starts counting
  setenv("QVT_SCRIPT", "view:credits;quit", 1);
  qel_script_load();
  EXPECT_FALSE(qel_script_run_command(nullptr, model.get()));
  EXPECT_EQ(model->screen, kScreenCredits);
  EXPECT_TRUE(qel_script_run_command(nullptr, model.get()));
  unsetenv("QVT_SCRIPT");
}

}  // namespace

