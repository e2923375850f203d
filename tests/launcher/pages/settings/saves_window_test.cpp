// The battery-save section in a real launcher window (SDL's offscreen driver, Mesa GL): with no
// desktop dialog program, "Import" opens the built-in browser, scripted clicks pick a save that
// replaces the current one (kept as .bak), and "Clear" then keeps a .bak of what it removed and
// the line reads "no save yet".
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/shell/platform.h"
#include "launcher/pages/settings/saves.h"
#include "tests/launcher/support/browser_window_fixture.h"
#include "services/digests.h"
#include "tests/support/png.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Saves of the fixture ROM's 2 KiB battery RAM: Import takes nothing else.
const std::string kOld(2048, 'o'), kImported(2048, 'i');

std::string g_section_text;
std::string g_save_path;
std::string g_first_backup;  // the .bak as first seen: what Import kept of the old save
bool g_saw_imported = false;  // the save held the imported bytes at some frame

// Stands in for the game page's bottom: the save section in a region of the main window, its drawn
// text kept for the test.
void DrawSaveSection(LauncherModel* model, const QelTheme* theme) {
  ImGui::SetCursorScreenPos(ImVec2(40.0f, 300.0f));
  ImGui::BeginChild("save_section_test", ImVec2(620.0f, 110.0f), ImGuiChildFlags_Borders);
  ImGui::LogToBuffer();
  qel_save_data_section(model, theme);
  g_section_text = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::EndChild();
  if (tw_test::read_text(g_save_path) == kImported) g_saw_imported = true;
  if (g_first_backup.empty() && fs::exists(g_save_path + ".bak"))
    g_first_backup = tw_test::read_text(g_save_path + ".bak");
}

class SaveWindow : public BrowserWindowTest {
 protected:
  void SetUp() override {
    SetUpWindow("save_window", DrawSaveSection);
    save_ = dir_ + "/save.srm";
    import_ = dir_ + "/import.srm";
    g_save_path = save_;
    g_first_backup.clear();
    g_saw_imported = false;
    ASSERT_TRUE(tw_test::write_text(save_, kOld));
    ASSERT_TRUE(tw_test::write_text(import_, kImported));
    descriptor_.battery_save_path = save_.c_str();
    // The remembered ROM is the expected dump, whose battery save keeps the plain path.
    rom_ = dir_ + "/game.sfc";
    std::filesystem::copy_file(tw_test::fixture_path("state_machine"), rom_);
    ASSERT_TRUE(tw_test::write_text(rom_file_, rom_ + "\n"));
    std::vector<uint8_t> bytes = tw_test::read_file(rom_);
    sha256_digest(bytes.data(), bytes.size(), expected_);
    descriptor_.rom_sha256_bytes = expected_;
    descriptor_.has_rom_sha256 = 1;
    // The browser of a page's pick starts in the home folder: the scratch folder here.
    Keep("HOME", dir_);
  }

  std::string save_, import_, rom_;
  uint8_t expected_[32];
};

TEST_F(SaveWindow, ImportThroughTheBuiltInBrowserMakesTheBakAndClearShowsNoSaveYet) {
  // Each run starts the same way, so what one run sees, the next can click.
  int32_t look = Run("wait:8;quit");
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  ASSERT_TRUE(rects_.count("Import")) << "the save section was not drawn";
  EXPECT_NE(g_section_text.find("save.srm"), std::string::npos) << g_section_text;
  const std::string import_at = Centre("Import"), clear_at = Centre("Clear");

  ASSERT_NE(Run("wait:8;click:" + import_at + ";wait:30;quit"), kQelActionNoUi);
  EXPECT_TRUE(g_qel_native_picker_failed);
  const std::string row = "import.srm##" + import_;
  ASSERT_TRUE(rects_.count(row)) << "the browser did not list the save to import";
  ASSERT_TRUE(rects_.count("Use selected file"));
  const std::string row_at = Centre(row), confirm_at = Centre("Use selected file");
  EXPECT_EQ(tw_test::read_text(save_), kOld);  // the cancelled pick changed nothing

  std::string imported_shot = dir_ + "/imported.png", cleared_shot = dir_ + "/cleared.png";
  ASSERT_NE(Run("wait:8;click:" + import_at + ";wait:30;click:" + row_at + ";wait:3;click:" + confirm_at +
                ";wait:6;shot:" + imported_shot + ";click:" + clear_at + ";wait:6;shot:" + cleared_shot + ";quit"),
            kQelActionNoUi);
  EXPECT_FALSE(g_qel_builtin_browser.open);
  EXPECT_TRUE(g_saw_imported);
  EXPECT_EQ(g_first_backup, kOld);  // Import's backup
  EXPECT_FALSE(fs::exists(save_));
  EXPECT_EQ(tw_test::read_text(save_ + ".bak"), kImported);  // Clear's copy of what it removed
  EXPECT_EQ(tw_test::read_text(import_), kImported);
  EXPECT_NE(g_section_text.find("no save yet"), std::string::npos) << g_section_text;
  EXPECT_FALSE(enabled_.at("Clear"));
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

