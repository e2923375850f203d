#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"
#include "tests/support/test_support.h"

namespace {

std::string exe_dir() {
  char dir[1024];
  runtime_exe_dir(dir, sizeof dir);
  return dir;
}

std::vector<std::string> g_warnings;
void record_warning(const char* caption, const char* text) { g_warnings.push_back(std::string(caption) + "|" + text); }

std::vector<std::string> g_dialog_paths;
int scripted_dialog(char* out, size_t size) {
  if (g_dialog_paths.empty()) return 0;
  std::snprintf(out, size, "%s", g_dialog_paths.front().c_str());
  g_dialog_paths.erase(g_dialog_paths.begin());
  return 1;
}

class RomChoice : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_launcher_hooks;
    g_launcher_hooks.show_warning = record_warning;
    g_launcher_hooks.open_rom_dialog = scripted_dialog;
    g_warnings.clear();
    g_dialog_paths.clear();
  }
  void TearDown() override { g_launcher_hooks = saved_; }
  LauncherHooks saved_;
  std::string rom_cfg_ = exe_dir() + "rom.cfg";
  std::string dir_ = tw_test::make_temp_dir("romchoice");
  std::string sha_ = tw_test::sha256_hex(tw_test::read_file(tw_test::fixture_path("minimal_lorom")));
  std::string good_ = tw_test::fixture_path("minimal_lorom");
};

// rom.cfg sits beside the executable, shared by every test of this program: this test alone
// touches it (CTest runs the others in parallel processes).
TEST_F(RomChoice, RomCfgCommandLineDialogAndVerification) {
  std::remove(rom_cfg_.c_str());
  // rom.cfg: the first line without its line ending.
  EXPECT_EQ(rom_cfg_write(""), 0);
  EXPECT_TRUE(tw_test::write_text(rom_cfg_, "/roms/game.sfc\r\n/second/line\n"));
  char path[1024];
  ASSERT_EQ(rom_cfg_read(path, sizeof path), 1);
  EXPECT_STREQ(path, "/roms/game.sfc");
  testing::internal::CaptureStderr();
  EXPECT_EQ(rom_cfg_write("/roms/two\nlines.smc"), 0);  // rom.cfg is one line: never written
  EXPECT_EQ(rom_cfg_write("/roms/cr\r.smc"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Not remembering this ROM in rom.cfg: its path contains a line break.\n"
                "[Launcher] Not remembering this ROM in rom.cfg: its path contains a line break.\n");
  ASSERT_EQ(rom_cfg_read(path, sizeof path), 1);
  EXPECT_STREQ(path, "/roms/game.sfc");
  ASSERT_EQ(rom_cfg_write("/roms/other.smc"), 1);
  EXPECT_EQ(tw_test::read_file(rom_cfg_), std::vector<uint8_t>({'/', 'r', 'o', 'm', 's', '/', 'o', 't', 'h', 'e',
                                                                'r', '.', 's', 'm', 'c', '\n'}));

  RomVerifyContext context = {sha_.c_str(), nullptr, 0, "Thornwake Saga", "Hint."};
  std::string bad = dir_ + "/bad.sfc";
  EXPECT_TRUE(tw_test::write_text(bad, std::string(4096, 'x')));
  const std::string bad_sha = tw_test::sha256_hex(std::vector<uint8_t>(4096, 'x'));
  const std::string not_recognised = "This file does not match any known dump (its SHA-256 is " + bad_sha +
                                     "). It may be another revision or region, a hack, a translation or a bad dump. "
                                     "Thornwake Saga needs the original ROM (SHA-256 " + sha_ + "). Hint.";

  // A wrong ROM on the command line is reported and accepted anyway. Choosing remembers nothing:
  // rom.cfg is written by whoever loads the ROM, once it has loaded.
  char* argv[] = {(char*)"tw", (char*)bad.c_str(), nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_EQ(launcher_resolve_rom(2, argv, path, sizeof path, &context), 1);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] ROM not recognized: '" + bad + "'\n[Launcher] " + not_recognised +
                     "\n[Launcher] Warning: continuing anyway with an unverified ROM\n");
  EXPECT_EQ(out, "[Launcher] ROM: " + bad + "\n");
  EXPECT_TRUE(g_warnings.empty());
  ASSERT_EQ(rom_cfg_read(path, sizeof path), 1);
  EXPECT_STREQ(path, "/roms/other.smc");
  ASSERT_EQ(rom_cfg_write(bad.c_str()), 1);

  // Without a command-line ROM: rom.cfg names the bad file, which is refused with a warning box;
  // the dialog then offers a missing file (refused silently) and finally the right dump.
  g_dialog_paths = {dir_ + "/gone.sfc", good_};
  char* bare[] = {(char*)"tw", nullptr};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_EQ(launcher_resolve_rom(1, bare, path, sizeof path, &context), 1);
  out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(path), good_);
  EXPECT_EQ(out, "[Launcher] ROM: " + good_ + "\n");
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "ROM not recognized|" + not_recognised + "\n\nPlease select the correct ROM file.");
  ASSERT_EQ(rom_cfg_read(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), bad);

  // A remembered path that no longer loads (gone, a folder, an empty file, an archive) is passed
  // over with one line, once per path, and the dialog is asked instead.
  std::string zip = dir_ + "/game.zip", empty = dir_ + "/empty.sfc";
  EXPECT_TRUE(tw_test::write_text(zip, std::string("PK\3\4") + std::string(100, '\0')));
  EXPECT_TRUE(tw_test::write_text(empty, ""));
  struct Stale {
    std::string path;
    const char* reason;
  } stale[] = {{dir_ + "/gone.sfc", "This file could not be read. It may have been moved or deleted."},
               {dir_, "This is not a file but a folder, a pipe or a device. Select the ROM file itself."},
               {empty, "This file is empty."},
               {zip, "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that "
                     "was inside."}};
  for (const Stale& c : stale) {
    ASSERT_EQ(rom_cfg_write(c.path.c_str()), 1);
    g_dialog_paths = {good_};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(rom_cfg_read_loadable(path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    ASSERT_EQ(launcher_resolve_rom(1, bare, path, sizeof path, &context), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Launcher] Ignoring rom.cfg: '" + c.path + "' no longer loads: " + c.reason + "\n");
    EXPECT_EQ(std::string(path), good_);
    ASSERT_EQ(rom_cfg_read(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), c.path);  // passed over, not rewritten
  }
  ASSERT_EQ(rom_cfg_write(good_.c_str()), 1);
  EXPECT_EQ(rom_cfg_read_loadable(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), good_);

  // No rom.cfg and a cancelled dialog: nothing chosen, never a made-up path.
  std::remove(rom_cfg_.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_resolve_rom(1, bare, path, sizeof path, &context), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] No ROM selected - exiting.\n");
  EXPECT_STREQ(path, "");

  // The default dialog seam chooses nothing.
  g_launcher_hooks.open_rom_dialog = nullptr;
  EXPECT_EQ(launcher_open_rom_dialog(path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  std::remove(rom_cfg_.c_str());
}

TEST_F(RomChoice, VerifyCaptionsByStatus) {
  RomVerifyContext context = {sha_.c_str(), nullptr, 0, nullptr, nullptr};
  std::string zip = dir_ + "/game.zip";
  EXPECT_TRUE(tw_test::write_text(zip, std::string("PK\3\4") + std::string(100, '\0')));
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_verify_rom(zip.c_str(), 0, &context), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Archive, not a ROM: '" + zip +
                "'\n[Launcher] This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc "
                "file that was inside.\n");
  std::string empty = dir_ + "/empty.sfc";
  EXPECT_TRUE(tw_test::write_text(empty, ""));
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_verify_rom(empty.c_str(), 0, &context), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] ROM unreadable: '" + empty + "'\n[Launcher] This file is empty.\n");
  ASSERT_EQ(g_warnings.size(), 2u);
  EXPECT_EQ(g_warnings[1], "ROM unreadable|This file is empty.\n\nPlease select the correct ROM file.");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_verify_rom(good_.c_str(), 0, &context), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// From the command line only a dump that is not the expected one runs anyway; a file that holds
// no ROM at all stops the choice, and a path is never cut short into another one.
TEST_F(RomChoice, CommandLineRefusesFilesWithoutARomAndPathsThatDoNotFit) {
  RomVerifyContext context = {sha_.c_str(), nullptr, 0, "Thornwake Saga", nullptr};
  std::string zip = dir_ + "/game.zip";
  EXPECT_TRUE(tw_test::write_text(zip, std::string("PK\3\4") + std::string(100, '\0')));
  std::string empty = dir_ + "/empty.sfc";
  EXPECT_TRUE(tw_test::write_text(empty, ""));
  std::string long_path = dir_ + "/";
  while (long_path.size() < 1100) long_path += "folder/";
  for (const std::string& rom : {zip, empty, dir_, dir_ + "/missing.sfc", long_path}) {
    char path[1024];
    char* argv[] = {(char*)"tw", (char*)rom.c_str(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_resolve_rom(2, argv, path, sizeof path, &context), 0) << rom;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("continuing anyway"), std::string::npos) << err;
  }
  testing::internal::CaptureStderr();
  char path[1024];
  char* argv[] = {(char*)"tw", (char*)long_path.c_str(), nullptr};
  launcher_resolve_rom(2, argv, path, sizeof path, &context);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[Launcher] The ROM path is too long (" +
                                                             std::to_string(long_path.size()) + " bytes; at most 1023)",
                                                         0),
            0u);
  EXPECT_TRUE(g_warnings.empty());  // the command line never shows a box
}

TEST(LaunchAnchor, AnchorsToAWritableExecutableFolder) {
  char before[4096];
  ASSERT_TRUE(platform_current_directory(before, sizeof before));
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_anchor_to_exe_dir(), 1);
  std::string dir = exe_dir();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Config/saves anchored to '" + dir + "'.\n");
  char now[4096];
  ASSERT_TRUE(platform_current_directory(now, sizeof now));
  EXPECT_EQ(std::string(now) + "/", dir);
  EXPECT_FALSE(file_exists((dir + ".korvane_write_probe").c_str()));
  ASSERT_TRUE(platform_change_directory(before));
}

}  // namespace
