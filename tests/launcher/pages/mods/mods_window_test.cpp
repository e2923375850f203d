// The built program's Mods screen in a real window under Xvfb, driven by the launcher's script:
// a package installed through the Install button (SDL's zenity driver with a stub dialog program
// that answers the archive's path), an option changed by a click, both views photographed, and
// PLAY committing the option into the mods root's state.toml. Clicks aim at the rectangles the
// launcher prints (QVT_DEBUG_ITEMS), each taken from a run of the same steps before it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/mods/archive_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

using launcher_automation::LastItemRect;
using tw_test::ChildResult;

// A package for the ROM this build expects.
const std::string kManifest =
    "format_version = 1\nid = \"pack.window\"\nversion = \"1.0.0\"\nname = \"Window Pack\"\n"
    "author = \"Ann Vale\"\ndescription = \"A package installed by the window test.\"\n\n"
    "[[target]]\ngame_id = \"thornwakesaga-esp\"\nrom_sha256 = \"" TW_EXPECTED_ROM_SHA256 "\"\n\n"
    "[[feature]]\nid = \"main\"\nname = \"Brighter torches\"\ngroup = \"Visual\"\n"
    "description = \"Torches light a wider circle.\"\n"
    "[[feature]]\nid = \"quiet\"\nname = \"Quiet footsteps\"\ngroup = \"Audio\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"glow\"\nlabel = \"Glow\"\n";

class ModsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Make("mods_window", TW_THORNWAKE_PATH);
    dir_ = folder_.dir;
    fs::create_directories(dir_ + "/mods/preloaded");
    archive_ = dir_ + "/downloads/window.wendpak";
    fs::create_directories(dir_ + "/downloads");
    stub_ = dir_ + "/stub";
    fs::create_directories(stub_);
    std::ofstream(stub_ + "/zenity") << "#!/bin/sh\n"
                                        "[ \"$1\" = \"--version\" ] && { echo 3.44.0; exit 0; }\n"
                                        "echo \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
                                        "echo '" << archive_ << "'\n";
    fs::permissions(stub_ + "/zenity", fs::perms::owner_all);
    shots_ = getenv("TW_MODS_SHOTS") ? getenv("TW_MODS_SHOTS") : dir_;
  }
  void TearDown() override { folder_.Remove(); }

  ChildResult Run(const std::string& script, bool play = false) {
    const char* path = getenv("PATH");
    std::vector<std::string> env = {"PATH=" + stub_ + ":" + (path ? path : "/usr/bin:/bin"),
                                     "SDL_FILE_DIALOG_DRIVER=zenity", "QVT_DEBUG_ITEMS=1"};
    if (play) env.push_back("KORVANE_RUN_FRAMES=30");
    return folder_.Run(script, env);
  }
  // "click:x,y" at the middle of the labelled control as the run printed it last.
  static std::string ClickAt(const ChildResult& run, const std::string& label) {
    int rect[4];
    bool enabled = false;
    if (!LastItemRect(run.output, label, rect, &enabled) || !enabled) return "";
    char click[64];
    std::snprintf(click, sizeof click, "click:%d,%d;wait:10;", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
    return click;
  }
  std::string Shot(const std::string& name) const { return "shot:" + shots_ + "/" + name + ".png;"; }

  launcher_automation::ProgramFolder folder_;
  std::string dir_, archive_, stub_, shots_;
};

TEST_F(ModsWindow, InstallChangeAnOptionBothViewsAndPlay) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  TW_REQUIRE_PYTHON3();
  // The mods system needs the expected ROM's identity; a build that names none has no Mods screen.
  if (std::string(TW_EXPECTED_ROM_SHA256).empty()) GTEST_SKIP() << "this build names no expected ROM: no mods";
  ASSERT_TRUE(mods_archive_test::make_zip(archive_, {"--deflate", mods_archive_test::text_entry("manifest.toml", kManifest)}));

  ChildResult look = Run("wait:10;quit");
  REQUIRE_DISPLAY(launcher_automation::ProgramFolder::WindowOpened(look),
                  "the launcher window could not open under Xvfb:\n" + look.output);
  std::string mods = ClickAt(look, "Mods");
  ASSERT_FALSE(mods.empty()) << "no Mods button (mods unavailable?):\n" << look.output;

  ChildResult empty = Run("wait:10;" + mods + "quit");
  std::string install = ClickAt(empty, "Install .wendpak");
  ASSERT_FALSE(install.empty()) << empty.output;
  ChildResult installed = Run("wait:10;" + mods + install + "wait:20;" + Shot("mods_installed") + "quit");
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/mods/preloaded/packages/pack.window/1.0.0/manifest.toml"))
      << installed.output;

  // The package is on disk now: later runs start with it listed and no status line.
  ChildResult listed = Run("wait:10;" + mods + "quit");
  std::string select = ClickAt(listed, "feature:pack.window/main");
  ASSERT_FALSE(select.empty()) << listed.output;
  ChildResult selected = Run("wait:10;" + mods + select + "quit");
  std::string glow = ClickAt(selected, "Glow");
  std::string packages = ClickAt(selected, "Installed packages");
  std::string play = ClickAt(selected, "PLAY");
  ASSERT_FALSE(glow.empty()) << selected.output;
  ASSERT_FALSE(packages.empty()) << selected.output;
  ASSERT_FALSE(play.empty()) << selected.output;
  ChildResult changed = Run("wait:10;" + mods + select + glow + Shot("mods_features") + packages +
                            Shot("mods_packages") + play + "wait:300", true);
  EXPECT_NE(changed.output.find("launcher: action=0"), std::string::npos) << changed.output;
  std::string state = tw_test::read_text(dir_ + "/mods/preloaded/state.toml");
  EXPECT_NE(state.find("glow = \"true\""), std::string::npos) << state << changed.output;
  for (const char* shot : {"mods_installed", "mods_features", "mods_packages"})
    EXPECT_TRUE(fs::is_regular_file(shots_ + "/" + shot + ".png")) << shot;
}

}  // namespace
