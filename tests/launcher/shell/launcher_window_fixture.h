// A launcher model in a scratch folder plus a real launcher window (OpenGL 3.3 through SDL's
// offscreen driver and Mesa). Where no GL window can open the test is skipped, and failed under
// CI=true, where one always can.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "launcher/shell/platform.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/support/test_support.h"

class LauncherWindowTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    // Placement then depends on no display's size.
    setenv("QVT_FORCE_USABLE_BOUNDS", "2000x2000", 1);
  }

  void TearDown() override {
    if (platform_.window) qel_platform_close(&platform_);
    for (const char* name : {"QVT_FORCE_USABLE_BOUNDS", "QVT_FORCE_SCALE", "QVT_SCRIPT", "QVT_TEST_HIDDEN",
                             "QVT_SMOKE_FRAMES"})
      unsetenv(name);
    ModelTest::TearDown();
  }

  // The window at the requested logical size; false with the reason when none opens.
  bool Open(int width, int height, std::string* reason) {
    testing::internal::CaptureStderr();
    bool ok = qel_platform_open(&platform_, "launcher test", width, height);
    std::string log = testing::internal::GetCapturedStderr();
    if (!ok) *reason = log;
    // The GL driver's own allocations stay reachable once SDL_Quit unloads it (sanitizer builds).
    if (ok) tw_test::KeepLoadedLibrariesResident();
    return ok;
  }

  QelPlatform platform_{};
};

#define TW_OPEN_LAUNCHER_WINDOW(w, h)                                                       \
  do {                                                                                      \
    std::string window_reason;                                                              \
    if (!Open((w), (h), &window_reason)) {                                                  \
      if (tw_test::testdata_required()) FAIL() << "no launcher window: " << window_reason;  \
      GTEST_SKIP() << "no OpenGL 3.3 window under the offscreen driver: " << window_reason; \
    }                                                                                       \
  } while (0)
