/*
 * Tests for WriteConfigFile, run inside ConfigTest's scratch directory. Each test loads or builds
 * settings, writes them through write_and_read, and compares the result with a golden file, with
 * the user's original file, or with a second write. Two edge cases are also covered: a config path
 * that cannot be read is left untouched, and a failed write only prints a warning. The final
 * rewrite must keep the file's mode and leave exactly one entry in the directory.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "host/config/text_util.h"
#include "tests/host/config/config_test_support.h"

namespace {

// Compares with golden/<name>; a mismatch leaves the actual text beside the test's folder.
void expect_golden(const std::string& actual, const std::string& name) {
  std::string path = std::string(TW_CONFIG_GOLDEN_DIR) + "/" + name;
  std::string golden = tw_test::read_text(path);
  // The .actual copy is written only on a mismatch, so a passing run leaves nothing behind to
  // inspect.
  if (actual != golden) tw_test::write_text(name + ".actual", actual);
  EXPECT_EQ(actual, golden) << "golden " << path;
}

// It accepts every row, so a reload treats KeyMap and gamepad rows as valid instead of warning
// about them.
int accept_row(const char*, const char*) { return 1; }

// The write must print nothing to stderr. With a null path it writes and reads back the default
// config.ini.
std::string write_and_read(const char* path = nullptr) {
  testing::internal::CaptureStderr();
  WriteConfigFile(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return tw_test::read_text(path ? path : "config.ini");
}

TEST_F(ConfigTest, WriteOnAMissingFileAppendsEverySection) {
  testing::internal::CaptureStderr();
  LoadConfig(nullptr);
  testing::internal::GetCapturedStderr();
  // Any config.ini the load may have left is removed, so the write starts from no file at all.
  std::remove("config.ini");
  expect_golden(write_and_read(), "missing_file.ini");
}

TEST_F(ConfigTest, WriteOverTheDefaultTextReplacesInPlace) {
  load(DefaultConfigText());
  expect_golden(write_and_read(), "default_two_players.ini");
}

TEST_F(ConfigTest, WriteWithRewindEightPlayersAndMigratedVolumeKeys) {
  load(DefaultConfigText());
  SetPlayerCount(8);
  SetRewindSupported(1);
  ConfigMarkVolumeKeysMigrated();
  g_config.enable_gamepad[7] = 1;
  g_config.source_p[7] = 2;
  g_config.rewind_depth = 120;
  g_config.vsync = 2;
  g_config.display_aspect = 1;
  g_config.output_method = 1;
  expect_golden(write_and_read(), "default_rewind_eight_players.ini");
}

// The text has CRLF endings and no final newline. It also has a duplicated Volume key,
// commented-out keys, a section the host does not own, and a 3000-character line.
std::string user_text() {
  return "; lines before any section stay\r\n"
         "\r\n"
         "[graphics]\r\n"
         "  # Shader = crt.glslp\r\n"
         "Fullscreen=2\r\n"
         "Custom = kept " + std::string(3000, 'x') + "\r\n"
         "[Sound]\r\n"
         "Volume = 20\r\n"
         "Volume = 30\r\n"
         "Msu1Enabled = 1\r\n"
         "# Msu1Dir = packs\r\n"
         "[Launcher]\r\n"
         "Theme = dark\r\n"
         "[KeyMap]\r\n"
         "VolumeUp = Shift+=";
}

TEST_F(ConfigTest, WriteKeepsTheUsersLinesCommentsAndOrder) {
  load(user_text());
  g_config.shader = "shaders/crt.glslp";
  g_config.volume = 55;
  std::string written = write_and_read();
  // The long line comes back whole and ends in a bare "\n", so the rewrite uses LF endings.
  EXPECT_NE(written.find("Custom = kept " + std::string(3000, 'x') + "\n"), std::string::npos);
  expect_golden(written, "user_file.ini");
}

TEST_F(ConfigTest, LoadWriteLoadRoundTrips) {
  load(DefaultConfigText());
  HostConfig& c = g_config;
  c.window_scale = 4;
  c.fullscreen = 1;
  c.display_aspect = 2;
  c.output_method = 2;
  c.linear_filtering = 1;
  c.shader = "crt.glslp";
  c.widescreen = 1;
  c.enable_audio = 0;
  c.audio_freq = 48000;
  c.enable_gamepad[1] = 0;
  c.skip_launcher = 1;
  c.gamepad_deadzone = 5000;
  std::strcpy(c.player_name, "Player One");
  c.frame_blend = 1;
  c.vsync = 0;
  std::strcpy(c.renderer, "opengl");
  c.run_ahead = 2;
  c.volume = 65;
  c.source_p[0] = 2;
  c.source_p[1] = 1;
  const HostConfig before = c;
  std::string first = write_and_read();

  ConfigReset();
  // Without these hooks the reload could report the written KeyMap and gamepad rows, and the
  // empty-stderr check below would fail.
  g_config_input_hooks.keymap_row = accept_row;
  g_config_input_hooks.gamepad_row = accept_row;
  testing::internal::CaptureStderr();
  LoadConfig(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(c.shader, "crt.glslp");
  EXPECT_STREQ(c.player_name, "Player One");
  EXPECT_STREQ(c.renderer, "opengl");
  // After the reload, shader and config_text may hold different pointers. Copying them from before
  // lets memcmp compare every other byte of the settings.
  c.shader = before.shader;
  c.config_text = before.config_text;
  EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
  // A second write of the same settings changes nothing.
  EXPECT_EQ(write_and_read(), first);
}

TEST_F(ConfigTest, AFileThatCannotBeReadIsNotOverwritten) {
  // A directory named config.ini makes the read fail, and the check below confirms it is still a
  // directory afterwards.
  ASSERT_EQ(mkdir("config.ini", 0755), 0);
  testing::internal::CaptureStderr();
  WriteConfigFile(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to read config file config.ini; not rewriting it\n");
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ConfigTest, AFailedWriteLeavesNoTraceAndSaysSo) {
  testing::internal::CaptureStderr();
  WriteConfigFile("no/such/folder/config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file no/such/folder/config.ini\n");
  // The rewrite publishes atomically: only the finished file is ever visible, no temporary stays.
  write("config.ini", "[Sound]\nVolume = 1\n");
  // Mode 0600 is set before the rewrite, and the stat check below requires the published file to
  // keep it.
  chmod("config.ini", 0600);
  write_and_read();
  struct stat st;
  ASSERT_EQ(stat("config.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // ls -A also counts hidden entries, so exactly one entry rules out a leftover temporary file.
  EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0);
}

}  // namespace
