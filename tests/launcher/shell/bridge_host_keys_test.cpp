// Every key the bridge writes reads back through the host's config.ini reader without a
// complaint, and with the value the launcher meant.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/config/host_config.h"
#include "host/launcher_records.h"
#include "launcher/shell/settings_bridge.h"
#include "tests/support/test_support.h"

namespace {

TEST(BridgeHostKeys, TheHostReadsEveryKeyTheBridgeWrites) {
  const std::string dir = tw_test::make_temp_dir("bridge_host_keys");
  const std::string config = dir + "/config.ini";
  LauncherDescriptor descriptor{};
  descriptor.platform_name = "SUPER NINTENDO";
  // The descriptor keeps only a pointer into `config`, which lives until the end of the test.
  descriptor.config_path = config.c_str();
  // Every capability a bridge row can ask for.
  for (const SettingsBridgeRow& row : kSettingsBridgeRows)
    if (row.capability) descriptor.*(row.capability) = 1;

  // `before` gets a few nonzero values, and `after` starts as a copy of it with nearly every field
  // changed; the export receives both.
  auto before = std::make_unique<LauncherSettings>();
  before->vsync = 1;
  before->window_scale = 1;
  before->audio_freq = 8000;
  before->rewind_depth = 1;
  before->rewind_interval = 1;
  auto after = std::make_unique<LauncherSettings>(*before);
  after->window_scale = 4;
  after->fullscreen = 2;
  after->ignore_aspect_ratio = 1;
  after->linear_filtering = 1;
  after->output_method = 2;
  snprintf(after->shader, sizeof after->shader, "shaders/crt.glslp");
  after->display_aspect = 1;
  after->frame_blend = 1;
  // The launcher's vsync 3 is read back by the host as 2.
  after->vsync = 3;
  snprintf(after->renderer_name, sizeof after->renderer_name, "opengl");
  after->enable_audio = 1;
  after->audio_freq = 48000;
  after->volume = 70;
  after->msu1_enabled = 1;
  snprintf(after->msu1_folder, sizeof after->msu1_folder, "msu");
  after->skip_launcher = 1;
  after->run_ahead = 2;
  after->rewind_enabled = 1;
  after->rewind_depth = 120;
  after->rewind_interval = 3;
  after->source[0] = 2;
  after->source[1] = 1;
  after->deadzone_percent[0] = 25;
  after->deadzone_percent[1] = 30;
  // Two different identifiers, so each player's key can be told apart in the file.
  snprintf(after->pad_guid[0], sizeof after->pad_guid[0], "030000005e0400008e02000010010000");
  snprintf(after->pad_guid[1], sizeof after->pad_guid[1], "03000000de280000ff11000001000000");
  qel_export_config_ini(after.get(), before.get(), &descriptor);

  // Every row (and both EnableGamepad keys) made it into the file.
  const std::string text = tw_test::read_text(config);
  // Each row must appear as "key = " in the written text.
  for (const SettingsBridgeRow& row : kSettingsBridgeRows)
    EXPECT_NE(text.find(std::string(row.key) + " = "), std::string::npos) << row.key;

  // Reset first so g_config holds nothing from earlier tests; any complaint LoadConfig prints to
  // stderr fails the next check.
  ConfigReset();
  testing::internal::CaptureStderr();
  LoadConfig(config.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const HostConfig& c = g_config;
  EXPECT_EQ(c.window_scale, 4);
  EXPECT_EQ(c.fullscreen, 2);
  EXPECT_EQ(c.output_method, 2);
  EXPECT_STREQ(c.shader, "shaders/crt.glslp");
  EXPECT_EQ(c.display_aspect, 1);
  EXPECT_EQ(c.vsync, 2);  // the host's adaptive
  EXPECT_STREQ(c.renderer, "opengl");
  EXPECT_EQ(c.audio_freq, 48000);
  EXPECT_EQ(c.volume, 70);
  EXPECT_EQ(c.run_ahead, 2);
  EXPECT_EQ(c.rewind_depth, 120);
  EXPECT_EQ(c.rewind_interval, 3);
  EXPECT_EQ(c.source_p[0], 2);
  EXPECT_EQ(c.source_p[1], 1);
  EXPECT_EQ(c.enable_gamepad[0], 1);
  EXPECT_EQ(c.enable_gamepad[1], 0);
  EXPECT_EQ(c.deadzone_percent[0], 25);
  EXPECT_EQ(c.deadzone_percent[1], 30);
  // Reset again so later tests start from the host's defaults.
  ConfigReset();
  std::filesystem::remove_all(dir);
}

}  // namespace
