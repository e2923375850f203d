// The setup wizard, its progress modal and the BIOS questions in a headless ImGui context. Texts
// are read back through ImGui's own text log; controls are found by their item rectangles.
#include "launcher/pages/setup/wizard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/jobs/codegen.h"
#include "launcher/jobs/jobs.h"
#include "launcher/model/launcher_model.h"
#include "tests/launcher/support/headless_imgui.h"
#include "tests/support/test_support.h"

namespace {

// Ignores every argument and returns 0; a non-null `generate` is what these tests use to make the
// generate step available, while null brings up the "unavailable" hint in the BIOS cases.
int32_t FakeGenerate(const char*, char*, size_t, char*, size_t, LauncherJobProgress, void*) { return 0; }

// Each test gets a fresh heap LauncherModel on top of the headless ImGui context: SetUp builds it
// after the base, and TearDown deletes it before the base tears down.
class SetupWizardTest : public HeadlessImGui {
 protected:
  void SetUp() override {
    HeadlessImGui::SetUp();
    // Value-initialised, so every field starts zero or null before SetUpModel fills in the few the
    // wizard reads.
    model_ = new LauncherModel{};
    SetUpModel();
  }
  // Kept apart from SetUp so a test that resets *model_ (as the tools loop does) can restore the
  // same baseline; without jobs_offered nothing of the wizard shows.
  void SetUpModel() {
    m().jobs_offered = 1;
    m().setup_wizard_open = 1;
    m().title = "Thornwake";
    m().platform_name = "SUPER NINTENDO";
    launcher_copy_text(m().size_text, sizeof m().size_text, "--");
  }
  void TearDown() override {
    delete model_;
    HeadlessImGui::TearDown();
  }
  LauncherModel& m() { return *model_; }

  // What the main window draws of this part in one frame.
  void Body() {
    // The wizard first, then the two BIOS questions; every Click below replays this same body, so
    // the click lands on a frame that draws these controls.
    qel_setup_wizard(model_, &theme_);
    qel_bios_switch_modal(model_, &theme_);
    qel_bios_warning_modal(model_, &theme_);
  }
  // Draws one frame and returns the text it showed.
  std::string DrawWizard() {
    std::string text;
    Frame([&] {
      // The log is started inside the frame and copied out before LogFinish ends the capture, so
      // `text` holds exactly this frame's output.
      ImGui::LogToBuffer();
      Body();
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  }
  // Popups show from their second frame on.
  std::string Show() {
    // The first frame opens the popups and its text is dropped; the second frame's text is the one
    // the tests check.
    DrawWizard();
    return DrawWizard();
  }

  LauncherModel* model_ = nullptr;
};

TEST_F(SetupWizardTest, WithoutJobsNothingShows) {
  // With no jobs offered, neither the wizard's title nor its Quit button is drawn.
  m().jobs_offered = 0;
  std::string text = Show();
  EXPECT_EQ(text.find("First-run setup"), std::string::npos);
  EXPECT_FALSE(Drawn("Quit"));
}

TEST_F(SetupWizardTest, UpdatePageOffersSkipForNow) {
  // Toolchain step present and needed, tools installed, an update available and downloads on: this
  // combination puts the wizard on the update page.
  m().job_has_toolchain_step = 1;
  m().toolchain_needed = 1;
  m().tools_installed = 1;
  m().update_available = 1;
  m().auto_download = 1;
  launcher_copy_text(m().toolchain_version, sizeof m().toolchain_version, "v1.2");
  launcher_copy_text(m().toolchain_latest, sizeof m().toolchain_latest, "1.2.1");
  std::string text = Show();
  EXPECT_NE(text.find("Toolchain update"), std::string::npos) << text;
  // The installed version is shown as given ("v1.2", prefix kept) next to the latest ("1.2.1").
  EXPECT_NE(text.find("Installed: v1.2   Latest: 1.2.1"), std::string::npos) << text;
  ASSERT_TRUE(Drawn("Skip for now##tc_skip"));
  ASSERT_TRUE(Drawn("Update##tc_next"));
  EXPECT_TRUE(Item("Update##tc_next").enabled);
  // Skipping records the refusal in update_declined and sets the status line, which is enough for
  // the wizard to move on.
  Click("Skip for now##tc_skip", [&] { Body(); });
  EXPECT_EQ(m().update_declined, 1);
  EXPECT_STREQ(m().status, "Keeping current toolchain — continue with BIOS and disc.");
  // Step satisfied: the content page follows.
  text = Show();
  EXPECT_NE(text.find("Setup required"), std::string::npos) << text;
}

TEST_F(SetupWizardTest, OfflineZipNeededWhenDownloadIsOff) {
  m().job_has_toolchain_step = 1;
  m().toolchain_needed = 1;
  std::string text = Show();
  EXPECT_NE(text.find("Build tools"), std::string::npos);
  EXPECT_NE(text.find("Toolchain zip"), std::string::npos);
  EXPECT_FALSE(Item("Next##tc_next").enabled);
  // A stale error is planted so the check box click can be seen to clear it.
  launcher_copy_text(m().error, sizeof m().error, "old failure");
  Show();  // the popup grows and moves: find the check box where it is now
  Click("Download latest portable toolchain##tc", [&] { Body(); });
  EXPECT_EQ(m().auto_download, 1);
  EXPECT_STREQ(m().error, "");
  text = Show();
  EXPECT_EQ(text.find("Toolchain zip"), std::string::npos);
  EXPECT_TRUE(Item("Next##tc_next").enabled);
  // Quit does not close anything itself; it leaves kModelActionQuit in the model for the caller.
  Click("Quit", [&] { Body(); });
  EXPECT_EQ(m().action, kModelActionQuit);
}

TEST_F(SetupWizardTest, SuperNintendoGenerateStepIsNumberedTwo) {
  m().generate = FakeGenerate;
  m().setup_required = 1;  // sources not generated yet
  m().generate_title = "Generate C sources & rebuild";
  m().generate_button = "Generate & rebuild…";
  m().job_uses_content = 1;
  std::string text = Show();
  // The ROM step takes number 1 and generating takes number 2, with the console's name and
  // extensions in the prompt.
  EXPECT_NE(text.find("1. ROM image"), std::string::npos) << text;
  EXPECT_NE(text.find("Select your Super Nintendo ROM (.sfc / .smc)."), std::string::npos);
  EXPECT_NE(text.find("2. Generate C sources & rebuild"), std::string::npos) << text;
  ASSERT_TRUE(Drawn("Generate & rebuild…"));
  EXPECT_FALSE(Item("Generate & rebuild…").enabled);  // no ROM yet
  // The wizard cannot be left while setup_required is set and nothing has been generated.
  EXPECT_FALSE(Item("Continue to launcher").enabled);
}

TEST_F(SetupWizardTest, ProgressModalWhileAJobRuns) {
  m().job_running = 1;
  launcher_job_record()->owner = model_;  // a job of this model that has not finished
  launcher_job_record()->done = 0;
  std::string long_line;
  // "Übersetzung " is 13 bytes (Ü takes two), so 200 copies give a status far wider than the
  // modal, which must end the drawn line with "…".
  for (int i = 0; i < 200; ++i) long_line += "Übersetzung ";
  launcher_copy_text(m().status, sizeof m().status, long_line.c_str());
  m().progress = 0.25f;
  std::string text = Show();
  // Cleared right after drawing so the global job record does not keep pointing at this model once
  // TearDown deletes it.
  launcher_job_record()->owner = nullptr;
  EXPECT_NE(text.find("Please wait — Thornwake is working. Do not close this window."), std::string::npos) << text;
  EXPECT_NE(text.find("…"), std::string::npos) << text;
  // While a job runs the wizard's Quit is not drawn.
  EXPECT_FALSE(Drawn("Quit"));
}

TEST_F(SetupWizardTest, ProgressLineCutsBetweenCharacters) {
  Frame([&] {
    float width = 200.0f;
    // Text that fits is returned unchanged, with no ellipsis.
    EXPECT_EQ(qel_setup_progress_line("Lifting", width), "Lifting");
    // Two bytes per character ("é"), two three-byte characters ("日本") and plain ASCII ("ab"): a
    // cut in the wrong place would split a character.
    for (const char* unit : {"é", "日本", "ab"}) {
      std::string text;
      while (text.size() < 1200) text += unit;
      std::string line = qel_setup_progress_line(text.c_str(), width);
      // "…" is three UTF-8 bytes, so the line is at least the ellipsis and the rest must be a
      // leading piece of the text.
      ASSERT_GE(line.size(), 3u);
      ASSERT_EQ(line.substr(line.size() - 3), "…");
      std::string prefix = line.substr(0, line.size() - 3);
      EXPECT_FALSE(prefix.empty());
      EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
      // Whole characters only: the prefix ends where the text's next character starts.
      EXPECT_NE((unsigned char)text[prefix.size()] & 0xC0, 0x80u) << unit;
      // Wrapped at the same width, the line takes at most two font heights; the extra pixel allows
      // for rounding.
      EXPECT_LE(ImGui::CalcTextSize(line.c_str(), nullptr, false, width).y, 2.0f * ImGui::GetFontSize() + 1.0f);
    }
  });
}

TEST_F(SetupWizardTest, BiosQuestionsGenerateButtonTexts) {
  // With the wizard closed, only the BIOS question draws.
  m().setup_wizard_open = 0;
  m().needs_bios = 1;
  m().bios_switch_open = 1;
  launcher_copy_text(m().bios_candidate, sizeof m().bios_candidate, "/bios/SCPH1001.BIN");
  struct Case {
    bool generate;
    bool rom;
    const char* hint;  // null: enabled
  } cases[] = {
      {false, true,
       "Generate is unavailable (project/SDK not found).\nLaunch from Quillfen Launcher, or run the game from its "
       "source tree (src/current)."},
      {true, false, "Select a disc image first"},
      {true, true, nullptr},
  };
  for (const Case& c : cases) {
    m().generate = c.generate ? FakeGenerate : nullptr;
    m().rom_selected = c.rom;
    // The path is cleared when no ROM is selected, so rom_selected and rom_path agree in each
    // case.
    launcher_copy_text(m().rom_path, sizeof m().rom_path, c.rom ? "/roms/game.cue" : "");
    // The hint is asked for without drawing, then checked against the drawn button: it is enabled
    // only when no hint is returned.
    const char* hint = qel_bios_generate_blocked(model_);
    if (c.hint) {
      ASSERT_NE(hint, nullptr);
      EXPECT_STREQ(hint, c.hint);
    } else {
      EXPECT_EQ(hint, nullptr);
    }
    std::string text = Show();
    EXPECT_NE(text.find("Selected:"), std::string::npos) << text;
    ASSERT_TRUE(Drawn("Generate & rebuild…"));
    EXPECT_EQ(Item("Generate & rebuild…").enabled, c.hint == nullptr);
  }
  // "Cancel" keeps the BIOS and closes the question.
  launcher_copy_text(m().settings.bios_path, sizeof m().settings.bios_path, "/bios/current.bin");
  Click("Cancel", [&] { Body(); });
  EXPECT_EQ(m().bios_switch_open, 0);
  EXPECT_STREQ(m().settings.bios_path, "/bios/current.bin");
  // Cleared so the not-ready question below starts without a BIOS path.
  m().settings.bios_path[0] = '\0';
  // "BIOS not ready to Play" shares the layout.
  m().bios_not_ready_open = 1;
  m().generate = nullptr;
  std::string text = Show();
  EXPECT_NE(text.find("Current selection: OpenBIOS"), std::string::npos) << text;
  // Without a generate callback its button stays disabled here too.
  EXPECT_FALSE(Item("Generate & rebuild…").enabled);
  Click("Cancel", [&] { Body(); });
  EXPECT_EQ(m().bios_not_ready_open, 0);
}

TEST_F(SetupWizardTest, UseOpenBiosInSwitchBiosLeavesTheRetailBiosForOpenBios) {
  m().setup_wizard_open = 0;
  m().needs_bios = 1;
  m().bios_switch_open = 1;
  launcher_copy_text(m().settings.bios_path, sizeof m().settings.bios_path, "/bios/current.bin");
  launcher_copy_text(m().bios_candidate, sizeof m().bios_candidate, "/bios/SCPH1001.BIN");
  Show();
  // Unlike Cancel, this drops both the candidate and the saved path and closes the question.
  Click("Use OpenBIOS", [&] { Body(); });
  EXPECT_EQ(m().bios_switch_open, 0);
  EXPECT_STREQ(m().bios_candidate, "");
  EXPECT_STREQ(m().settings.bios_path, "");
}

// Back to the toolchain page and Next again, with the finder looking at a scratch machine: Next
// moves on when the tools are there and says which ones, and stays when there are none.
TEST_F(SetupWizardTest, NextAfterBackMovesOnWhenTheToolsAreThere) {
  struct Case {
    const char* name;
    bool pack;                        // a portable pack in DUNMARK_TOOLCHAIN_DIR
    std::vector<const char*> system;  // stub tools on PATH
    const char* status;               // "": the page stays; "PACK" and "BIN" stand for the folders
  } cases[] = {
      {"portable pack", true, {"ninja", "python3"}, "Using the portable toolchain in PACK."},
      {"only system tools", false, {"cmake", "ninja", "python3", "cc"},
       "Using the system's build tools (cmake at BIN/cmake)."},
      {"none", false, {"ninja", "python3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scratch tree per case, removed at the end of the loop body.
    std::string base = tw_test::make_temp_dir("wizard_tools");
    std::string pack = base + "/pack", bin = base + "/bin";
    // Each stub is a shell script marked 0755, so it is executable wherever the finder looks.
    auto script = [](const std::string& path) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      ASSERT_TRUE(tw_test::write_text(path, "#!/bin/sh\n"));
      chmod(path.c_str(), 0755);
    };
    // The bin folder exists in every case, even when it holds only ninja and python3.
    std::filesystem::create_directories(bin);
    if (c.pack) {
      script(pack + "/bin/cmake");
      script(pack + "/bin/clang");
    }
    for (const char* tool : c.system) script(bin + "/" + tool);
    // PATH names only the scratch bin and HOME sits in the scratch tree; the "none" case relies on
    // nothing outside them counting as a tool.
    std::vector<std::string> env = {"PATH=" + bin, "HOME=" + base + "/home"};
    if (c.pack) env.push_back("DUNMARK_TOOLCHAIN_DIR=" + pack);
    codegen_set_environment(env);

    *model_ = LauncherModel{};
    SetUpModel();
    // The generator project's jobs, as the program's wizard has them.
    m().generate = FakeGenerate;
    m().setup_required = 1;
    m().job_has_toolchain_step = 1;
    m().toolchain_needed = 1;
    m().auto_download = 1;
    m().tools_check = codegen_tools_ready;
    m().tools_describe = codegen_tools_describe;
    // As the model opens the wizard: the step is done when the tools are there.
    m().tools_installed = codegen_tools_ready() ? 1 : 0;
    m().toolchain_step_satisfied = m().tools_installed;
    std::string text = Show();
    // When the tools are found at once the wizard is already past the page; Back returns to it so
    // Next can be tried.
    if (m().toolchain_step_satisfied) {
      ASSERT_TRUE(Drawn("Back")) << text;
      Click("Back", [&] { Body(); });
      text = Show();
    }
    ASSERT_TRUE(Drawn("Next##tc_next")) << text;
    ASSERT_TRUE(Item("Next##tc_next").enabled);
    Click("Next##tc_next", [&] { Body(); });
    text = Show();

    std::string status = c.status;
    // The first PACK or BIN in the expected status is replaced by that case's real folder.
    for (auto [word, folder] : {std::pair<std::string, std::string>{"PACK", pack}, {"BIN", bin}})
      if (size_t at = status.find(word); at != std::string::npos) status.replace(at, word.size(), folder);
    if (status.empty()) {
      // Nothing to use: the page stays, with the reason.
      EXPECT_TRUE(Drawn("Next##tc_next")) << text;
      EXPECT_EQ(m().toolchain_step_satisfied, 0);
      // With downloads on but neither a pack nor a full set of system tools, Next stays on the
      // page and sets this error.
      EXPECT_STREQ(m().error, "Toolchain install is not available in this build.");
    } else {
      EXPECT_FALSE(Drawn("Next##tc_next")) << text;
      EXPECT_TRUE(Drawn("Back")) << text;
      EXPECT_EQ(m().toolchain_step_satisfied, 1);
      EXPECT_STREQ(m().status, status.c_str());
      EXPECT_NE(text.find(status), std::string::npos) << text;
      EXPECT_STREQ(m().error, "");
    }
    std::filesystem::remove_all(base);
  }
  // Set back to an empty list so later tests do not see the last case's scratch folders.
  codegen_set_environment({});
}

TEST(ConsoleKind, FromDisplayName) {
  struct Case {
    const char* name;
    int32_t kind;
  } cases[] = {{nullptr, 0}, {"", 0}, {"SUPER NINTENDO", 3}, {"snes", 3}, {"Sony PlayStation", 1}, {"psx", 1},
               {"GAME BOY ADVANCE", 2}, {"gba", 2}, {"NINTENDO 64", 0}};
  // A null name is printed as "null", since streaming a null char* is undefined.
  for (const Case& c : cases) EXPECT_EQ(qel_console_kind_from_name(c.name), c.kind) << (c.name ? c.name : "null");
}

}  // namespace
