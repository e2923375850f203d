// The BIOS choice: verification answers, the same path chosen twice, the switch to a BIOS that must
// be prepared first (and its undo), and the questions around PLAY.
#include "launcher/model/bios.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// Counts verifier calls, so a test can prove a repeated selection did not verify again.
int g_verifications = 0;
// Paths containing "retail" need preparing, "bad" are refused, anything else is accepted.
int32_t Verify(const char* path, LauncherBiosVerdict* result) {
  ++g_verifications;
  if (std::strstr(path, "retail")) {
    result->needs_preparing = 1;
  } else if (std::strstr(path, "bad")) {
    std::strcpy(result->message, "Not a BIOS image.");
  } else {
    result->accepted = 1;
    result->settled = path[0] != '\0';
  }
  return 1;
}

// A PlayStation-like family that needs a BIOS; the SNES case at the end clears all of this.
class Bios : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_verifications = 0;
    d.platform_name = "PLAYSTATION";
    d.needs_bios = 1;
    d.content_locked = 1;
    d.host_stores_paths = 1;  // nothing written beside the test program
  }
};

TEST_F(Bios, WithoutAVerifierTheFileMustOpen) {
  Init();
  // With no path chosen, the BIOS counts as usable and OpenBIOS is named.
  EXPECT_EQ(m.bios_usable, 1);
  EXPECT_STREQ(m.bios_status, "Using OpenBIOS.");
  // Without a verifier, the only check is whether the file exists, so a missing file makes the
  // BIOS unusable.
  launcher_select_bios(&m, (dir_ + "/missing.bin").c_str());
  EXPECT_EQ(m.bios_usable, 0);
  EXPECT_STREQ(m.bios_status, "BIOS file not found.");
  EXPECT_TRUE(launcher_needs_system_file(&m));
  ASSERT_TRUE(tw_test::write_text(dir_ + "/scph.bin", "bios"));
  launcher_select_bios(&m, "scph.bin");  // made absolute
  EXPECT_EQ(std::string(m.settings.bios_path), dir_ + "/scph.bin");
  EXPECT_EQ(m.bios_usable, 1);
}

TEST_F(Bios, TheSamePathAgainDoesNothing) {
  d.verify_bios = Verify;
  Init();
  launcher_select_bios(&m, (dir_ + "/scph.bin").c_str());
  EXPECT_EQ(std::string(m.settings.bios_path), dir_ + "/scph.bin");
  int before = g_verifications;
  // A marker text: if either repeated selection touched the status, it would be overwritten.
  std::strcpy(m.bios_status, "unchanged");
  launcher_select_bios(&m, (dir_ + "/scph.bin").c_str());
  // The relative name resolves to the same absolute path, so it also counts as unchanged.
  launcher_select_bios(&m, "scph.bin");
  EXPECT_EQ(g_verifications, before);
  EXPECT_STREQ(m.bios_status, "unchanged");
  // Names are case-sensitive: another case is another file.
  launcher_select_bios(&m, (dir_ + "/SCPH.bin").c_str());
  EXPECT_EQ(std::string(m.settings.bios_path), dir_ + "/SCPH.bin");
}

TEST_F(Bios, ARefusedImageLeavesThePath) {
  d.verify_bios = Verify;
  Init();
  launcher_select_bios(&m, "/b/bad.bin");
  // The refused path is never stored; the verifier's message becomes the status.
  EXPECT_STREQ(m.settings.bios_path, "");
  EXPECT_EQ(m.bios_rejected, 1);
  EXPECT_STREQ(m.bios_status, "Not a BIOS image.");
}

TEST_F(Bios, ARetailBiosAsksToSwitchAndOpenBiosKeepsThePath) {
  d.verify_bios = Verify;
  Init();
  launcher_select_bios(&m, "/b/good.bin");
  ASSERT_STREQ(m.settings.bios_path, "/b/good.bin");
  launcher_select_bios(&m, "/b/retail.bin");
  // Outside the wizard a retail BIOS is not adopted; it waits as the candidate while the switch
  // dialog is open.
  EXPECT_STREQ(m.settings.bios_path, "/b/good.bin");
  EXPECT_EQ(m.bios_switch_open, 1);
  EXPECT_STREQ(m.bios_candidate, "/b/retail.bin");
  EXPECT_STREQ(m.bios_status,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  // Choosing OpenBIOS here drops the candidate and keeps the previous path.
  launcher_bios_switch_use_openbios(&m);
  EXPECT_EQ(m.bios_switch_open, 0);
  EXPECT_STREQ(m.bios_candidate, "");
  EXPECT_STREQ(m.settings.bios_path, "/b/good.bin");
}

TEST_F(Bios, InTheWizardTheSwitchHappensAtOnceAndCanBeUndone) {
  d.verify_bios = Verify;
  Init();
  launcher_select_bios(&m, "/b/good.bin");
  m.setup_wizard_open = 1;
  launcher_select_bios(&m, "/b/retail.bin");
  // Inside the wizard the retail path is adopted at once, and the old path is kept in
  // bios_previous for the revert.
  EXPECT_STREQ(m.settings.bios_path, "/b/retail.bin");
  EXPECT_EQ(m.bios_switch_pending, 1);
  EXPECT_STREQ(m.bios_previous, "/b/good.bin");
  EXPECT_EQ(m.bios_needs_prepare, 1);
  EXPECT_STREQ(m.bios_status,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  launcher_bios_switch_revert(&m);
  EXPECT_STREQ(m.settings.bios_path, "/b/good.bin");
  EXPECT_EQ(m.bios_switch_pending, 0);
}

// Records which model the prepare hook was given.
LauncherModel* g_prepared = nullptr;
void RecordPrepare(LauncherModel* model) { g_prepared = model; }

TEST_F(Bios, GenerateAdoptsTheCandidateAndStartsTheJob) {
  d.verify_bios = Verify;
  Init();
  launcher_select_bios(&m, "/b/good.bin");
  launcher_select_bios(&m, "/b/retail.bin");
  // This fixture never installs the job machinery, so the hook is set only for this call and
  // cleared right after.
  g_launcher_start_prepare_job = RecordPrepare;
  g_prepared = nullptr;
  launcher_bios_switch_generate(&m);
  g_launcher_start_prepare_job = nullptr;
  EXPECT_EQ(g_prepared, &m);
  EXPECT_STREQ(m.settings.bios_path, "/b/retail.bin");
  EXPECT_EQ(m.bios_switch_pending, 1);
  EXPECT_EQ(m.bios_switch_open, 0);

  // Without the job machinery nothing can compile it: the switch is undone.
  launcher_start_prepare_job(&m);
  EXPECT_STREQ(m.settings.bios_path, "/b/good.bin");
  EXPECT_EQ(m.bios_switch_pending, 0);
}

TEST_F(Bios, PlayAsksForTheBiosWhenItNeedsPreparing) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/game.cue", "disc"));
  d.verify_bios = Verify;
  d.jobs_offered = 1;
  // A saved retail path is verified during Init, so the need to prepare is known before PLAY.
  std::strcpy(s.bios_path, "/b/retail.bin");
  Init((dir_ + "/game.cue").c_str());
  EXPECT_EQ(m.bios_needs_prepare, 1);
  EXPECT_TRUE(launcher_bios_needs_prepare(&m));
  EXPECT_TRUE(launcher_play_needs_bios_dialog(&m));
  EXPECT_TRUE(launcher_system_section_needed(&m));
  m.job_running = 1;
  // While a job is running, PLAY does not ask about the BIOS.
  EXPECT_FALSE(launcher_play_needs_bios_dialog(&m));
  m.job_running = 0;
  launcher_bios_not_ready_open(&m);
  // Captures what use_openbios writes to stderr so it does not clutter the test output.
  testing::internal::CaptureStderr();
  launcher_bios_not_ready_use_openbios(&m);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.bios_not_ready_open, 0);
  EXPECT_STREQ(m.settings.bios_path, "");
  EXPECT_FALSE(launcher_play_needs_bios_dialog(&m));
}

TEST_F(Bios, PrepareTextsFallBackToTheBuiltInWording) {
  EXPECT_STREQ(launcher_bios_prepare_title(nullptr), "Prepare BIOS");
  EXPECT_STREQ(launcher_bios_prepare_button(nullptr), "Prepare this BIOS");
  EXPECT_NE(std::string(launcher_bios_prepare_note(nullptr)).find("switch back to OpenBIOS"), std::string::npos);
  d.jobs_offered = 1;
  d.bios_prepare_title = "Compile BIOS";
  // An empty text falls back to the built-in wording, just like a null model.
  d.bios_prepare_button = "";
  Init();
  EXPECT_STREQ(launcher_bios_prepare_title(&m), "Compile BIOS");
  EXPECT_STREQ(launcher_bios_prepare_button(&m), "Prepare this BIOS");
  EXPECT_FALSE(launcher_bios_prepare_offered(&m));
}

TEST_F(Bios, SnesNeedsNone) {
  // A default descriptor does not need a BIOS, so the verifier is never called, even though it is
  // set.
  d = LauncherDescriptor{};
  d.verify_bios = Verify;
  Init();
  EXPECT_EQ(m.bios_usable, 1);
  EXPECT_EQ(g_verifications, 0);
  EXPECT_FALSE(launcher_system_section_needed(&m));
}

}  // namespace
