// A launcher model built from a descriptor and settings block the test fills, in a scratch
// working folder (the model reads rom.cfg there).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "launcher/model/launcher_model.h"
#include "tests/support/test_support.h"

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.enter("launcher_model"));
    dir_ = scratch_.path();
  }
  void TearDown() override {
    ASSERT_TRUE(scratch_.leave());
    // The model writes its remembered paths beside the executable too: a test must not leave any.
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    std::string folder(exe, std::string(exe).rfind('/'));
    for (const char* name : {"rom.cfg", "disc.cfg", "bios.cfg"}) {
      std::string path = folder + "/" + name;
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "left behind: " << path;
      std::remove(path.c_str());
    }
  }

  // Builds the model from d and s (each may be left out).
  LauncherModel& Init(const char* rom = nullptr, bool with_descriptor = true, bool with_settings = true) {
    launcher_model_init(&m, with_settings ? &s : nullptr, with_descriptor ? &d : nullptr, rom);
    return m;
  }

  tw_test::ScratchWorkingDir scratch_;
  std::string dir_;
  LauncherDescriptor d{};
  LauncherSettings s{};
  LauncherModel m{};
};
