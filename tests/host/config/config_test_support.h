// A scratch working directory per test (config.local.ini is looked up there) and a clean config.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "platform/platform_fs.h"
#include "tests/support/test_support.h"

class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_current_directory(previous_, sizeof previous_));
    dir_ = tw_test::make_temp_dir("config");
    ASSERT_TRUE(platform_change_directory(dir_.c_str()));
    ConfigReset();
    g_config_input_hooks = ConfigInputHooks{};
    g_game_descriptor = nullptr;
  }
  void TearDown() override {
    ConfigReset();
    g_config_input_hooks = ConfigInputHooks{};
    g_game_descriptor = nullptr;
    platform_change_directory(previous_);
  }
  static void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(tw_test::write_text(path, text)) << path;
  }
  // Loads config.ini written with text and returns what the reader printed.
  static std::string load(const std::string& text) {
    write("config.ini", text);
    testing::internal::CaptureStderr();
    LoadConfig(nullptr);
    return testing::internal::GetCapturedStderr();
  }
  std::string dir_;
  char previous_[4096];
};
