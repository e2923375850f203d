// The built program under Xvfb with a stub generator project: the setup wizard's generate and
// rebuild run, the launcher returns REBUILD, the host relaunches through its seam, and the
// rebuilt program (written by the stub cmake) starts with "--launcher" once this one has exited.
// Screenshots of the wizard and of the progress modal are left in the build folder.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/jobs/codegen_fixture.h"
#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

using codegen_test::WriteFile;
using codegen_test::WriteScript;
using launcher_automation::LastItemRect;

class RebuildProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_automation::ProgramFolder folder;
    folder.Make("rebuild_program", TW_THORNWAKE_PATH);
    dir_ = folder.dir, program_ = folder.program, rom_ = folder.rom;
    if (HasFatalFailure()) return;
    // The project: a generator that waits until the progress modal was photographed, and no
    // generated sources yet (so the wizard opens).
    root_ = dir_ + "/project";
    WriteFile(root_ + "/trevant/bank00.cfg", "");
    WriteScript(root_ + "/korvane/korvane_cli.py",
                "import os, sys, time\n"
                "print('{\"event\":\"phase\",\"phase\":\"Lifting\",\"pct\":0.5}', flush=True)\n"
                "gate = os.environ.get('STUB_WAIT_FOR')\n"
                "end = time.time() + 120\n"
                "while gate and not os.path.exists(gate) and time.time() < end:\n"
                "    time.sleep(0.05)\n");
    // A pack whose cmake configures nothing and "builds" the program as a script that records its start.
    pack_ = dir_ + "/pack";
    WriteScript(pack_ + "/bin/cmake",
                "#!/bin/sh\n"
                "printf '%s\\n' \"$*\" >> \"$CALLS\"\n"
                "if [ \"$1\" = -S ]; then mkdir -p \"$4\" && touch \"$4/CMakeCache.txt\"; exit 0; fi\n"
                "printf '#!/bin/sh\\nprintf \"%%s\" \"$*\" > \"$STARTED.tmp\"\\nmv \"$STARTED.tmp\" \"$STARTED\"\\n' "
                "> \"$2/$5\"\n"
                "chmod +x \"$2/$5\"\n");
    WriteScript(pack_ + "/bin/ninja", "#!/bin/sh\n");
    WriteScript(pack_ + "/bin/clang", "#!/bin/sh\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  tw_test::ChildResult Run(const std::string& script, std::vector<std::string> env = {}) {
    launcher_automation::AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + script);
    env.push_back("KORVANE_PROJECT_ROOT=" + root_);
    env.push_back("DUNMARK_TOOLCHAIN_DIR=" + pack_);
    env.push_back("DUNMARK_TOOLCHAIN_CACHE=" + dir_ + "/cache");
    env.push_back("PYTHON=" + codegen_test::Python());
    env.push_back("HOME=" + dir_);
    env.push_back("CALLS=" + dir_ + "/calls.log");
    env.push_back("STARTED=" + dir_ + "/started");
    return tw_test::run_child_on_xvfb(program_, {"--launcher", rom_}, env, dir_, 300);
  }

  std::string dir_, program_, rom_, root_, pack_;
};

TEST_F(RebuildProgram, WizardGeneratesRebuildsAndRelaunches) {
  REQUIRE_DISPLAY(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  tw_test::ChildResult look = Run("wait:5;quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(look.output.find("launcher: action=2") == std::string::npos,
                  "the launcher window could not open under Xvfb:\n" + look.output);
  int rect[4];
  bool enabled = false;
  ASSERT_TRUE(LastItemRect(look.output, "Generate & rebuild…", rect, &enabled)) << look.output;
  ASSERT_TRUE(enabled) << look.output;

  std::string shots = std::filesystem::path(TW_THORNWAKE_PATH).parent_path().string() + "/test-shots";
  std::filesystem::create_directories(shots);
  std::string wizard_shot = shots + "/setup-wizard.png";
  std::string progress_shot = shots + "/setup-progress.png";
  std::filesystem::remove(progress_shot);
  char click[64];
  std::snprintf(click, sizeof click, "click:%d,%d", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
  // A missed click runs out the last wait and quits.
  tw_test::ChildResult run = Run("wait:5;shot:" + wizard_shot + ";" + click + ";wait:10;shot:" + progress_shot +
                                     ";wait:3000",
                                 {"STUB_WAIT_FOR=" + progress_shot});
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("launcher: action=3"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("korvane-codegen: starting deferred rebuild helper"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(wizard_shot));
  EXPECT_TRUE(std::filesystem::exists(progress_shot));

  // The script waited for the program's exit, then configured, built and started the new one.
  std::string started = dir_ + "/started";
  ASSERT_TRUE(tw_test::wait_for_file(started)) << run.output;
  EXPECT_EQ(tw_test::read_text(started), "--launcher");
  std::string build = root_ + "/build";
  EXPECT_EQ(tw_test::read_text(dir_ + "/calls.log"),
            "-S " + root_ + " -B " + build + " -G Ninja -DCMAKE_BUILD_TYPE=Release\n--build " + build +
                " --parallel --target thornwake\n");
}

}  // namespace
