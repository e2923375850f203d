// The built program's file dialogs under Xvfb, with SDL's zenity dialog driver and a stub dialog
// program first on PATH: it answers --version, notes every dialog it is asked for in "calls", then
// prints the path in its "answer" file or exits 1 (a cancel) without one.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

using tw_test::ChildResult;

// Each test gets its own scratch folder holding a copy of the built program, the test ROM under
// roms/, the stub dialog program under stub/ and, when the build has them, a link to the assets.
class PickerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("picker_program");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    // An assert in SetUp ends the test before its body runs.
    ASSERT_FALSE(program_.empty());
    rom_ = dir_ + "/roms/game.sfc";
    fs::create_directories(dir_ + "/roms");
    fs::copy_file(tw_test::fixture_path("minimal_lorom"), rom_);
    stub_ = dir_ + "/stub";
    fs::create_directories(stub_);
    // The --version check returns before the logging line, so "calls" records only real dialog
    // requests and not availability probes.
    std::ofstream(stub_ + "/zenity") << "#!/bin/sh\n"
                                        "here=\"$(dirname \"$0\")\"\n"
                                        "[ \"$1\" = \"--version\" ] && { echo 3.44.0; exit 0; }\n"
                                        "echo \"$*\" >> \"$here/calls\"\n"
                                        "[ -f \"$here/answer\" ] || exit 1\n"
                                        "cat \"$here/answer\"\n";
    // Gives the owner read, write and execute, so the stub can be run as a program.
    fs::permissions(stub_ + "/zenity", fs::perms::owner_all);
    std::filesystem::path assets = std::filesystem::path(TW_THORNWAKE_PATH).parent_path() / "assets";
    // Without an assets folder beside the built program, the link is skipped.
    if (fs::exists(assets)) fs::create_directory_symlink(assets, dir_ + "/assets");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Answer(const std::string& path) { std::ofstream(stub_ + "/answer") << path << "\n"; }
  // A missing calls file reads as an empty string, which
  // NoLauncherUnderTheDummyDriverTriesNoDialog relies on.
  std::string Calls() const {
    std::ifstream in(stub_ + "/calls");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The program under Xvfb with the stub (or, without it, no dialog program at all) on PATH.
  ChildResult Run(std::vector<std::string> args, std::vector<std::string> env, bool with_stub = true) {
    const char* path = getenv("PATH");
    std::string search = with_stub ? stub_ + ":" : std::string();
    // The stub folder comes first, so it is found before any installed zenity. Without the stub,
    // the inherited PATH is used as is, or /usr/bin:/bin when PATH is unset.
    env.push_back("PATH=" + search + (path ? path : "/usr/bin:/bin"));
    env.push_back("SDL_FILE_DIALOG_DRIVER=zenity");
    env.push_back("KORVANE_RUN_FRAMES=30");
    const char* asan = getenv("ASAN_OPTIONS");
    // Keeps the caller's sanitizer options and adds leak detection off: "halt_on_error=1" becomes
    // "halt_on_error=1:detect_leaks=0", and an empty or unset value gives just "detect_leaks=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return tw_test::run_child_on_xvfb(program_, args, env, dir_, 300);
  }

  std::string dir_, program_, rom_, stub_;
};

TEST_F(PickerProgram, NoLauncherAsksTheDialogAndStartsTheChosenRom) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  Answer(rom_);
  ChildResult result = Run({"--no-launcher"}, {"SDL_VIDEODRIVER=x11"});
  // Skips when the program reports it had no video for the dialog, since then the dialog path was
  // never reached.
  TW_REQUIRE_OR_SKIP(result.output.find("no video for the open-file dialog") == std::string::npos,
                     "no X display under Xvfb:\n" + result.output);
  // The stub logs its arguments, so the dialog title shows up in Calls().
  EXPECT_NE(Calls().find("Select SNES ROM"), std::string::npos) << Calls();
  EXPECT_NE(result.output.find("[Launcher] ROM: " + rom_), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("entering main loop"), std::string::npos) << result.output;
  EXPECT_EQ(result.code, 0) << result.output;
}

TEST_F(PickerProgram, NoLauncherWithoutADialogServiceSaysNoRomSelected) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  // with_stub false leaves no dialog program on PATH, so no ROM can be chosen and the exit code
  // must be non-zero.
  ChildResult result = Run({"--no-launcher"}, {"SDL_VIDEODRIVER=x11"}, false);
  EXPECT_NE(result.output.find("No ROM selected"), std::string::npos) << result.output;
  EXPECT_NE(result.code, 0) << result.output;
}

TEST_F(PickerProgram, NoLauncherUnderTheDummyDriverTriesNoDialog) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  Answer(rom_);
  // An answer is ready, yet under the dummy driver the stub must never be started: Calls() stays
  // empty.
  ChildResult result = Run({"--no-launcher"}, {"SDL_VIDEODRIVER=dummy"});
  EXPECT_EQ(Calls(), "");
  EXPECT_NE(result.output.find("No ROM selected"), std::string::npos) << result.output;
}

TEST_F(PickerProgram, SelftestPrintsTheStubsAnswerAndTheHostStartsWithoutTheWindow) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  std::string other = dir_ + "/roms/picked.sfc";
  fs::copy_file(rom_, other);
  Answer(other);
  ChildResult result = Run({"--launcher", rom_}, {"SDL_VIDEODRIVER=x11", "TREVANT_UI_PICKER_SELFTEST=1"});
  // The three self-test lines must appear together and in this order, with the stub's chosen path
  // in brackets.
  EXPECT_NE(result.output.find("[picker-selftest] native_available=1\n"
                               "[picker-selftest] result=1 path=[" + other + "]\n"
                               "[picker-selftest] builtin_fallback=no\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(Calls().find("Select game file"), std::string::npos) << Calls();
  // The "[launcher] SDL runtime" line must be absent while the main loop is still entered.
  EXPECT_EQ(result.output.find("[launcher] SDL runtime"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("entering main loop"), std::string::npos) << result.output;
}

}  // namespace
