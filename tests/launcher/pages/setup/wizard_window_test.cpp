// The setup wizard's pickers in a real launcher window (SDL's offscreen driver, Mesa GL) where no
// desktop dialog program can run: "Browse zip…" opens the built-in browser inside the wizard, at the
// chosen zip, where it stays up frame after frame with the wizard around it until Cancel closes it;
// the ROM's "Browse" lists the console's ROM patterns when the build names none of its own.
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "launcher/widgets/file_picker.h"
#include "launcher/pages/setup/wizard.h"
#include "tests/launcher/support/browser_window_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct WizardWatch {
  bool started = false;
  bool toolchain_page = true;
  std::string zip;
  int browser_frames = 0;            // the built-in browser was open
  int browser_frames_alone = 0;      // ... and the wizard's popup was not
  bool wizard_open_at_end = false;   // the wizard's popup in the last frame
};
WizardWatch g_watch;

// Opens the wizard on the first frame (the toolchain page with a zip already chosen, or the content
// page), then watches the browser and the wizard's popup.
void OpenWizardAndWatch(LauncherModel* m, const QelTheme*) {
  if (!g_watch.started) {
    g_watch.started = true;
    m->jobs_offered = 1;
    m->setup_wizard_open = 1;
    m->job_has_toolchain_step = g_watch.toolchain_page ? 1 : 0;
    m->toolchain_step_satisfied = g_watch.toolchain_page ? 0 : 1;
    m->auto_download = 0;
    launcher_copy_text(m->offline_zip, sizeof m->offline_zip, g_watch.zip.c_str());
  }
  bool wizard = ImGui::IsPopupOpen("First-run setup");
  if (g_qel_builtin_browser.open) {
    ++g_watch.browser_frames;
    if (!wizard) ++g_watch.browser_frames_alone;
  }
  g_watch.wizard_open_at_end = wizard;
}

class WizardWindow : public BrowserWindowTest {
 protected:
  void SetUp() override {
    SetUpWindow("wizard_window", OpenWizardAndWatch);
    saved_wizard_ = g_qel_page_ops.setup_wizard;
    qel_setup_pages_install();
    fs::create_directories(dir_ + "/tools");
    zip_ = dir_ + "/tools/cmake-clang-v1-linux.zip";
    std::ofstream(zip_) << "PK";
  }
  void TearDown() override {
    g_qel_page_ops.setup_wizard = saved_wizard_;
    BrowserWindowTest::TearDown();
  }
  int32_t Run(const std::string& script, bool toolchain_page = true) {
    g_watch = WizardWatch{};
    g_watch.toolchain_page = toolchain_page;
    g_watch.zip = zip_;
    return BrowserWindowTest::Run(script);
  }

  std::string zip_;
  QelPageFn saved_wizard_ = nullptr;
};

TEST_F(WizardWindow, BrowseZipWithoutADialogBrowsesInsideTheWizardAndCancelCloses) {
  const std::string browse = "Browse zip…##tc";
  int32_t look = Run("wait:8;quit");
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  ASSERT_TRUE(rects_.count(browse)) << "the wizard showed no zip row";
  const std::string browse_at = Centre(browse);

  // A second run opens the browser and leaves it up for a while.
  ASSERT_NE(Run("wait:8;click:" + browse_at + ";wait:12;quit"), kQelActionNoUi);
  EXPECT_TRUE(g_qel_native_picker_failed);
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_TRUE(g_qel_builtin_browser.embedded);
  EXPECT_STREQ(g_qel_builtin_browser.title, "Select cmake-clang-v1 toolchain zip");
  EXPECT_EQ(g_qel_builtin_browser.patterns, (std::vector<std::string>{"*.zip"}));
  EXPECT_EQ(g_qel_builtin_browser.description, "Toolchain zip archives");
  EXPECT_EQ(fs::path(g_qel_builtin_browser.folder), fs::path(dir_ + "/tools"));
  EXPECT_STREQ(g_qel_builtin_browser.name, zip_.c_str());
  EXPECT_GE(g_watch.browser_frames, 8);
  EXPECT_EQ(g_watch.browser_frames_alone, 0) << "the browser and the wizard closed each other";
  ASSERT_TRUE(rects_.count("Cancel"));
  const std::string cancel_at = Centre("Cancel");

  // A third run: open, look, Cancel.
  std::string shot = dir_ + "/wizard_browser.png";
  ASSERT_NE(Run("wait:8;click:" + browse_at + ";wait:8;shot:" + shot + ";click:" + cancel_at + ";wait:4;quit"),
            kQelActionNoUi);
  EXPECT_GE(g_watch.browser_frames, 6);
  EXPECT_EQ(g_watch.browser_frames_alone, 0);
  EXPECT_FALSE(g_qel_builtin_browser.open) << "Cancel left the browser open";
  EXPECT_TRUE(g_watch.wizard_open_at_end);
  EXPECT_TRUE(fs::exists(shot));
  const char* keep = getenv("TW_WIZARD_SHOT");
  if (keep && *keep) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

TEST_F(WizardWindow, BrowseRomListsTheConsolesPatternsWhenTheBuildNamesNone) {
  int32_t look = Run("wait:8;quit", false);
  TW_REQUIRE_OR_SKIP(look != kQelActionNoUi, "no GL window could open on the offscreen driver");
  ASSERT_TRUE(rects_.count("Browse ROM##setup")) << "the wizard showed no ROM row";
  ASSERT_NE(Run("wait:8;click:" + Centre("Browse ROM##setup") + ";wait:6;quit", false), kQelActionNoUi);
  EXPECT_TRUE(g_qel_builtin_browser.open);
  EXPECT_TRUE(g_qel_builtin_browser.embedded);
  EXPECT_STREQ(g_qel_builtin_browser.title, "Select ROM");
  EXPECT_EQ(g_qel_builtin_browser.patterns, (std::vector<std::string>{"*.sfc", "*.smc", "*.fig", "*.swc"}));
  EXPECT_EQ(g_watch.browser_frames_alone, 0);
}

}  // namespace
