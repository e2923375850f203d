// The program's launcher operations in the host's seams: the host's descriptor builder then names
// the console family through the launcher, while a host without them keeps its defaults.
#include "launcher/launcher_install.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/host_seams.h"
#include "host/launcher_handoff.h"
#include "launcher/jobs/codegen.h"
#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/shell/platform.h"
#include "launcher/shell/run_window_internal.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/pages/settings/settings_screen.h"
#include "launcher/pages/setup/wizard.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

class LauncherInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.enter("launcher_install"));
    dir_ = scratch_.path();
    ConfigReset();
    HostSeamsReset();
    game_ = g_thornwake_descriptor;
    game_.shader_option = 0;
    g_game_descriptor = &game_;
  }
  void TearDown() override {
    g_game_descriptor = nullptr;
    ConfigReset();
    HostSeamsReset();
    ASSERT_TRUE(scratch_.leave());
  }

  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
  GameDescriptor game_;
  LauncherSettings settings_{};
  LauncherDescriptor launcher_{};
};

TEST_F(LauncherInstall, DescriptorNamesTheSuperNintendoFamily) {
  for (int32_t flag : {0, 1}) {
    launcher_install_host_ops();
    game_.launcher_flag = flag;
    BuildLauncherDescriptor(&settings_, &launcher_, nullptr, 0);
    EXPECT_STREQ(launcher_.platform_name, "SUPER NINTENDO");
    EXPECT_EQ(launcher_.console_id, nullptr);
    EXPECT_STREQ(launcher_.media_noun, "ROM");
    EXPECT_EQ(launcher_.launcher_flag, flag);  // the game's own, over the family's
    EXPECT_STREQ(launcher_find_console_profile(&launcher_)->console_id, "snes");
  }
}

// The program's own start-up puts the file picker behind every browse button: the main window's
// browser, the wizard's pickers and the settings pages' picker.
TEST_F(LauncherInstall, TheProgramInstallsTheFilePicker) {
  g_qel_page_ops.builtin_browser_open = nullptr;
  g_qel_page_ops.builtin_browser_modal = nullptr;
  g_qel_pick_toolchain_zip = nullptr;
  g_qel_pick_game_file = nullptr;
  g_qel_wizard_embedded_browser = nullptr;
  g_qel_pick_open_file = nullptr;
  launcher_install_host_ops();
  EXPECT_NE(g_qel_page_ops.builtin_browser_open, nullptr);
  EXPECT_NE(g_qel_page_ops.builtin_browser_modal, nullptr);
  EXPECT_NE(g_qel_pick_toolchain_zip, nullptr);
  EXPECT_NE(g_qel_pick_game_file, nullptr);
  EXPECT_NE(g_qel_wizard_embedded_browser, nullptr);
  EXPECT_NE(g_qel_pick_open_file, nullptr);
}

TEST_F(LauncherInstall, HostDefaultsKnowNoFamily) {
  BuildLauncherDescriptor(&settings_, &launcher_, nullptr, 0);
  EXPECT_EQ(launcher_.platform_name, nullptr);
  EXPECT_EQ(launcher_.media_noun, nullptr);
  launcher_install_host_ops();
  HostSeamsReset();
  BuildLauncherDescriptor(&settings_, &launcher_, nullptr, 0);
  EXPECT_EQ(launcher_.platform_name, nullptr);
}

// The program's launcher steps reach the real window through the seam: with SDL's dummy driver no
// GL window opens (NO_UI), a launch record is settled without one, and hosted runs leave SDL alone.
TEST_F(LauncherInstall, TheSeamRunsTheLauncherWindow) {
  launcher_install_host_ops();
  ASSERT_NE(g_host_launcher.run_window, nullptr);
  ASSERT_NE(g_host_launcher.set_hosted, nullptr);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  BuildLauncherDescriptor(&settings_, &launcher_, nullptr, 0);
  char rom[1024] = "";
  EXPECT_EQ(g_host_launcher.run_window("t", &settings_, &launcher_, ".", nullptr, rom, sizeof rom),
            kLauncherActionNoWindow);

  ASSERT_TRUE(tw_test::write_text(dir_ + "/empty.launch", ""));
  setenv("TREVANT_NETPLAY_LAUNCH", (dir_ + "/empty.launch").c_str(), 1);
  EXPECT_EQ(g_host_launcher.run_window("t", &settings_, &launcher_, ".", nullptr, rom, sizeof rom),
            kLauncherActionQuit);
  EXPECT_EQ(getenv("TREVANT_NETPLAY_LAUNCH"), nullptr);

  g_host_launcher.set_hosted(1);
  EXPECT_FALSE(qel_sdl_owned());
  g_host_launcher.set_hosted(0);
  EXPECT_TRUE(qel_sdl_owned());
}

TEST_F(LauncherInstall, WithoutAGeneratorProjectNoJobsAreOffered) {
  launcher_install_host_ops();
  EXPECT_EQ(g_host_launcher.setup_codegen, codegen_setup_launcher);
  EXPECT_NE(g_launcher_start_prepare_job, nullptr);
  // Neither the working folder, nor the program's folder, nor their parents hold a project.
  unsetenv("KORVANE_PROJECT_ROOT");
  BuildLauncherDescriptor(&settings_, &launcher_, nullptr, 0);
  EXPECT_EQ(launcher_.jobs_offered, 0);
  EXPECT_EQ(launcher_.generate, nullptr);
  EXPECT_EQ(launcher_.rebuild, nullptr);
}

// After REBUILD the host's relaunch seam starts the kept argument with "--launcher" and exits 0;
// with no argument it exits 1. Run in a child process, since it never returns.
TEST_F(LauncherInstall, RelaunchSeamStartsTheKeptProgram) {
  launcher_install_host_ops();
  std::string program = dir_ + "/rebuilt game";
  std::string started = dir_ + "/started";
  ASSERT_TRUE(tw_test::write_text(program, "#!/bin/sh\nprintf '%s' \"$*\" > '" + started + ".tmp'\nmv '" +
                                               started + ".tmp' '" + started + "'\n"));
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  for (bool with_argument : {false, true}) {
    SCOPED_TRACE(with_argument);
    // A fork or a wait that fails is said on stderr and comes back as exit 90.
    const int status = tw_test::run_forked_in(
        dir_,
        [&program, with_argument] {
          qel_rebuild_argument_set(with_argument ? program.c_str() : nullptr);
          g_host_launcher.relaunch("");
          return 99;  // never reached
        },
        60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), with_argument ? 0 : 1);
  }
  EXPECT_TRUE(tw_test::wait_for_file(started));
  EXPECT_EQ(tw_test::read_text(started), "--launcher");
  std::remove(started.c_str());
  std::remove(program.c_str());
}

}  // namespace
