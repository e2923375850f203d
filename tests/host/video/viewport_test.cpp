/*
 * Checks three host video helpers against fixed inputs and expected results: how a frame is fitted
 * into a window, which environment variable a host setting is read from, and which swap interval
 * the video settings select. The environment and settings tests put back the state they change, so
 * no test depends on another's order.
 */
#include <gtest/gtest.h>

#include "host/video/host_env.h"
#include "host/video/output.h"

#include <cstdlib>

namespace {

TEST(FitViewport, AspectRulesAndSnapping) {
  // Worked rows: aspect 0 gives 4:3, 960x720 centred at (1280-960)/2 = 160; aspect 1 follows the
  // frame, 720*256/224 = 822.9 rounded to 823, centred at (1280-823)/2 = 228; at 1026x897 the fit
  // is 1025 wide, and that one-pixel gap snaps to the full window; a non-positive window gives 1x1
  // and a zero frame width fills the window.
  struct Case {
    int frame_w, frame_h, window_w, window_h, aspect, ignore;
    ViewportRect expected;
  } cases[] = {
      {256, 224, 1280, 720, 0, 0, {160, 0, 960, 720}},
      {256, 224, 1280, 720, 1, 0, {228, 0, 823, 720}},
      {256, 224, 1280, 720, 2, 0, {280, 0, 720, 720}},
      {256, 224, 1026, 897, 1, 0, {0, 0, 1026, 897}},   // one-pixel leftover snaps to the window
      {256, 224, 1280, 720, 1, 1, {0, 0, 1280, 720}},   // IgnoreAspectRatio fills the window
      {256, 224, 1280, 720, 9, 0, {160, 0, 960, 720}},  // an unknown aspect index is 4:3
      {256, 224, 256, 224, 1, 0, {0, 0, 256, 224}},
      {384, 224, 1920, 1080, 1, 0, {34, 0, 1851, 1080}},
      {256, 224, 0, -5, 0, 0, {0, 0, 1, 1}},
      {0, 224, 640, 480, 0, 0, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    ViewportRect r = FitViewport(c.frame_w, c.frame_h, c.window_w, c.window_h, c.aspect, c.ignore);
    EXPECT_EQ(r.x, c.expected.x) << c.window_w << "x" << c.window_h << " aspect " << c.aspect;
    EXPECT_EQ(r.y, c.expected.y) << c.window_w << "x" << c.window_h << " aspect " << c.aspect;
    EXPECT_EQ(r.w, c.expected.w) << c.window_w << "x" << c.window_h << " aspect " << c.aspect;
    EXPECT_EQ(r.h, c.expected.h) << c.window_w << "x" << c.window_h << " aspect " << c.aspect;
  }
}

TEST(HostEnv, KorvaneNameFirstThenTitlePrefix) {
  unsetenv("KORVANE_TW_TEST_SWITCH");
  unsetenv("GAME_TW_TEST_SWITCH");
  SetHostEnvPrefix("GAME");
  EXPECT_EQ(GetHostEnv("TW_TEST_SWITCH"), nullptr);
  setenv("GAME_TW_TEST_SWITCH", "b", 1);
  EXPECT_STREQ(GetHostEnv("TW_TEST_SWITCH"), "b");
  setenv("KORVANE_TW_TEST_SWITCH", "", 1);  // empty counts as unset
  EXPECT_STREQ(GetHostEnv("TW_TEST_SWITCH"), "b");
  setenv("KORVANE_TW_TEST_SWITCH", "a", 1);
  EXPECT_STREQ(GetHostEnv("TW_TEST_SWITCH"), "a");
  // With the prefix cleared, the title lookup is dropped, so the still-set GAME_ variable is no
  // longer found.
  SetHostEnvPrefix(nullptr);
  unsetenv("KORVANE_TW_TEST_SWITCH");
  EXPECT_EQ(GetHostEnv("TW_TEST_SWITCH"), nullptr);
  unsetenv("GAME_TW_TEST_SWITCH");
}

TEST(SwapInterval, DefaultChooserFollowsSettings) {
  struct Case {
    uint8_t vsync, disable_delay;
    int expected;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, -1}, {1, 1, 0}, {2, 1, 0}};
  // The global is saved and restored so later tests see the original settings.
  VideoSettings saved = g_video_settings;
  for (const Case& c : cases) {
    g_video_settings.vsync = c.vsync;
    g_video_settings.disable_frame_delay = c.disable_delay;
    EXPECT_EQ(VideoChooseSwapInterval(), c.expected);
  }
  g_video_settings = saved;
}

}  // namespace
