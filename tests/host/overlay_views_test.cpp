// The save-state browser through the host: the executable's self-test switches over the state
// fixture (real slot and thumbnail files), the toast and volume layers over a frame, and an
// in-process run where the browser opens on request with the audio device paused.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/host_actions.h"
#include "host/host_seams.h"
#include "host/input/key_map.h"
#include "host/overlay_views.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/state_menu.h"
#include "services/host_report.h"
#include "tests/runtime/overlay/overlay_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/host/host_breadcrumb_lines.h"
#include "tests/host/rom_saves_dir.h"
#include "tests/host/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OverlayExe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("overlay_exe");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
  }
  tw_test::ChildResult Run(const std::vector<std::string>& env) {
    return tw_test::run_child(program_, {"--no-launcher", tw_test::fixture_path("state_machine")}, env, dir_);
  }
  // The fixture's saves folder.
  std::string Saves() { return dir_ + "/" + tw_test::rom_saves_dir(tw_test::fixture_path("state_machine")); }
  std::vector<std::string> SavesEndingIn(const std::string& suffix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Saves(), error)) {
      std::string name = entry.path().filename().string();
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    return names;
  }
  std::string dir_, program_;
};

TEST_F(OverlayExe, SaveThenLoadFromTheBrowserClosesItAndLeavesTheSlotAndItsPicture) {
  const std::string dump = dir_ + "/browser.ppm";
  tw_test::ChildResult result = Run({"KORVANE_OVERLAY_SELFTEST=5", "KORVANE_OVERLAY_SELFTEST_SAVELOAD=1",
                                     "KORVANE_RUN_FRAMES=10", "KORVANE_OVERLAY_DUMP=" + dump});
  ASSERT_EQ(result.code, 0) << result.output;
  for (const char* line : {"[overlay_selftest] opening save-state browser at frame 5\n",
                           "[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
                           "[overlay_selftest] after load, menu is closed\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n",
                           "exit: RUN_FRAMES reached after 10 frames"})
    EXPECT_TRUE(Contains(result.output, line)) << line << "\n" << result.output;
  EXPECT_TRUE(Contains(result.output, "[overlay_dump] wrote " + dump + " (512x448, save-state browser)"))
      << result.output;
  std::vector<uint8_t> ppm = tw_test::read_file(dump);
  ASSERT_GE(ppm.size(), 15u + 512 * 448 * 3);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + 15), "P6\n512 448\n255\n");
  ASSERT_EQ(SavesEndingIn(".sav.thumb").size(), 1u);
  std::vector<uint8_t> thumb = tw_test::read_file(Saves() + "/" + SavesEndingIn(".sav.thumb")[0]);
  ASSERT_EQ(thumb.size(), 12u + 128 * 112 * 4);
  EXPECT_EQ(std::string(thumb.begin(), thumb.begin() + 4), "STHB");
}

TEST_F(OverlayExe, SaveOnlyThenLoadAtAFrameOfALaterRun) {
  tw_test::ChildResult saved = Run(
      {"KORVANE_OVERLAY_SELFTEST=3", "KORVANE_OVERLAY_SELFTEST_SAVEONLY=1", "KORVANE_RUN_FRAMES=4"});
  ASSERT_EQ(saved.code, 0) << saved.output;
  EXPECT_TRUE(Contains(saved.output, "[overlay_selftest] pad X (save) only\n")) << saved.output;
  EXPECT_EQ(SavesEndingIn(".sav").size(), 1u);
  tw_test::ChildResult loaded = Run({"KORVANE_OVERLAY_SELFTEST_LOADAT=2", "KORVANE_RUN_FRAMES=4"});
  ASSERT_EQ(loaded.code, 0) << loaded.output;
  EXPECT_TRUE(Contains(loaded.output, "[overlay_selftest] loading the state saved earlier, at frame 2\n"))
      << loaded.output;
  EXPECT_TRUE(Contains(loaded.output, "[overlay_selftest] load issued\n")) << loaded.output;
  EXPECT_FALSE(Contains(loaded.output, "refused")) << loaded.output;
}

// A virtual gamepad holds Select+R at frame 30 and Select+R3 at frame 90; inside each view it
// scrubs once and presses B.
TEST_F(OverlayExe, PadSelfTestOpensAndClosesBothViewsFromTheVirtualPad) {
  tw_test::ChildResult result = Run({"KORVANE_OVERLAY_SELFTEST_PAD=30", "KORVANE_RUN_FRAMES=160"});
  ASSERT_EQ(result.code, 0) << result.output;
  for (const char* line : {"[overlay_selftest_pad] virtual gamepad attached\n",
                           "[overlay_selftest_pad] frame 30: holding Select+R on the pad\n",
                           "save-state browser OPEN", "save-state browser CLOSED after ",
                           "[overlay_selftest_pad] frame 90: holding Select+R3 on the pad\n",
                           "rewind filmstrip OPEN", "rewind filmstrip CLOSED after ",
                           "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n",
                           "exit: RUN_FRAMES reached after 160 frames"})
    EXPECT_TRUE(Contains(result.output, line)) << line << "\n" << result.output;
  EXPECT_FALSE(Contains(result.output, "FAIL")) << result.output;
}

// Without snapshots the filmstrip never opens: the self-test fails, and so does the run.
TEST_F(OverlayExe, PadSelfTestFailureEndsTheRunWithAFailingStatus) {
  tw_test::ChildResult result =
      Run({"KORVANE_OVERLAY_SELFTEST_PAD=2", "KORVANE_RUN_FRAMES=130", "KORVANE_REWIND=0"});
  EXPECT_EQ(result.code, 1) << result.output;
  EXPECT_TRUE(Contains(result.output, "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n"))
      << result.output;
  EXPECT_TRUE(Contains(result.output, "[overlay_selftest_pad] FAIL\n")) << result.output;
}

// Holding Left from 0 ms steps again at 350, 440 and 530 (the press itself steps on its own);
// Right after it starts over; both or neither held never repeat. The last rows cross the tick
// counter's wrap.
TEST(FilmstripScrub, HeldDirectionRepeatsAfter350MsThenEvery90) {
  const uint32_t kLeft = 0x40, kRight = 0x80;
  struct Step {
    uint32_t held, now;
    int32_t again;
  } steps[] = {{kLeft, 0, 0},       {kLeft, 200, 0},     {kLeft, 352, -1},   {kLeft, 400, 0},
               {kLeft, 442, -1},    {kLeft, 530, 0},     {kLeft, 532, -1},   {kRight, 540, 0},
               {kRight, 800, 0},    {kRight, 890, 1},    {kLeft | kRight, 1200, 0},
               {0, 1300, 0},        {kRight, 0xFFFFFF00u, 0}, {kRight, 0x000000A0u, 1}};
  FilmstripScrub scrub = {};
  for (const Step& step : steps) EXPECT_EQ(FilmstripScrubRepeat(&scrub, step.held, step.now), step.again) << step.now;
}

TEST(OverlayLayers, ToastAndVolumeAreDrawnAtTheirPlacesAtHalfSize) {
  overlay_test::install_test_clock(100);
  osd_reset();
  const int32_t w = 256, h = 224;
  std::vector<uint32_t> frame(w * h, 0xFF000000u);
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  EXPECT_EQ(frame, std::vector<uint32_t>(w * h, 0xFF000000u));  // nothing showing

  osd_toast("Hello", 0);  // 88 x 24, drawn 44 x 12 at (2, 2)
  osd_set_volume(100);    // 60 x 160, drawn 30 x 80 at (256 - 2 - 30, (224 - 80) / 2)
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  EXPECT_EQ(frame[1 * w + 1], 0xFF000000u);
  EXPECT_EQ(frame[2 * w + 2], 0xFF202020u);
  EXPECT_EQ(frame[13 * w + 45], 0xFF202020u);
  EXPECT_EQ(frame[14 * w + 46], 0xFF000000u);
  EXPECT_FALSE(osd_toast_changed());
  // The volume track (image column 22-37, all white at 100) lands at columns 235-242.
  EXPECT_EQ(frame[(72 + 10) * w + 224 + 12], 0xFFFFFFFFu);
  EXPECT_EQ(frame[(72 + 10) * w + 223], 0xFF000000u);
  EXPECT_EQ(frame[71 * w + 236], 0xFF000000u);
  // The volume image's background is three-quarters opaque: 0x20 over black is 0x18.
  EXPECT_EQ(frame[(72 + 1) * w + 224], 0xFF181818u);
  osd_reset();
  overlay_set_clock(nullptr);
}

// A toast wider than the picture wraps instead of running off its right edge; the frame-rate label
// stays off the save-state browser, whose header it would cover.
TEST(OverlayLayers, ALongToastStaysInsideThePictureAndTheLabelOffTheBrowser) {
  overlay_test::install_test_clock(100);
  osd_reset();
  state_menu_reset();
  const int32_t w = 256, h = 224;
  std::vector<uint32_t> frame(w * h, 0xFF000000u);
  osd_toast(kNoInGameLauncherToast, 0);
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  for (int32_t y = 0; y < 30; ++y) EXPECT_EQ(frame[y * w + w - 1], 0xFF000000u) << "row " << y;
  EXPECT_EQ(frame[22 * w + 2], 0xFF202020u);  // a second line: 42 rows, drawn 21 high from row 2
  EXPECT_EQ(frame[23 * w + 2], 0xFF000000u);

  osd_reset();
  osd_set_fps_visible(true);
  std::fill(frame.begin(), frame.end(), 0xFF000000u);
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  EXPECT_EQ(frame[2 * w + 2], 0xFF202020u);  // over the game
  ASSERT_TRUE(state_menu_check_open(kStateMenuChord));
  std::fill(frame.begin(), frame.end(), 0xFF000000u);
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  EXPECT_EQ(frame, std::vector<uint32_t>(w * h, 0xFF000000u));  // not over the browser
  state_menu_close();
  BlitOsdLayers(frame.data(), w * 4, w, h, 2);
  EXPECT_EQ(frame[2 * w + 2], 0xFF202020u);
  state_menu_reset();
  osd_reset();
  overlay_set_clock(nullptr);
}

// In-process: the stand-in frame asks for the browser at frame 3; while it is open a timer notes
// whether the audio device is paused and then closes the window.
int g_frames = 0;
int g_device_paused = -1;
Uint32 CheckAudioAndQuit(void*, SDL_TimerID, Uint32) {
  static int polls = 0;  // not open yet: look again, for at most a minute
  if (!__atomic_load_n(&g_overlay_active, __ATOMIC_ACQUIRE) && ++polls < 6000) return 10;
  g_device_paused = g_audio_device != 0 && SDL_AudioDevicePaused(g_audio_device) ? 1 : 0;
  SDL_Event quit = {};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}
void StandInFrame(uint32_t) {
  if (++g_frames == 3) {
    g_state_menu_request = 1;
    SDL_AddTimer(10, CheckAudioAndQuit, nullptr);
  }
}

int RunStandIn(void (*frame)(uint32_t), const std::string& config_text) {
  HostSeamsReset();
  GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.env_prefix = "TWTEST";
  return tw_test::run_host_over_stand_ins(descriptor, frame, config_text, "overlay_views");
}

TEST(OverlayViews, BrowserOpensOnRequestWithAudioPausedAndAQuitInsideEndsTheLoop) {
  g_frames = 0;
  EXPECT_EQ(RunStandIn(StandInFrame, "[General]\nAutosave = 0\n"), 0);
  EXPECT_EQ(g_frames, 3);
  EXPECT_EQ(g_device_paused, 1);
  EXPECT_EQ(g_state_menu_request, 0u);
  std::vector<std::string> lines = tw_test::host_breadcrumb_lines();
  auto has = [&](const std::string& text) {
    for (const std::string& line : lines)
      if (line.rfind(text, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("save-state browser OPEN - guest frozen until it closes"));
  EXPECT_TRUE(has("save-state browser CLOSED after "));
  EXPECT_TRUE(has("exit: loop ended after 3 frames"));
}

// The in-game launcher's live path: a new window scale and frame blending reach the running game.
struct WindowSizeSeen {
  int before_w = 0, before_h = 0, after_w = 0, after_h = 0;
} g_sizes;
void ApplyAtFrameTwo(uint32_t) {
  if (++g_frames != 2) return;
  SDL_Window** windows = SDL_GetWindows(nullptr);
  SDL_Window* window = windows[0];
  SDL_free(windows);
  SDL_GetWindowSize(window, &g_sizes.before_w, &g_sizes.before_h);
  HostConfig previous = g_config;
  g_config.window_scale = 2;
  g_config.frame_blend = 1;
  ApplyDisplaySettings(&previous);
  SDL_SyncWindow(window);
  SDL_GetWindowSize(window, &g_sizes.after_w, &g_sizes.after_h);
  SDL_Event quit = {};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
}

TEST(OverlayViews, DisplaySettingsApplyToTheRunningGame) {
  g_frames = 0;
  EXPECT_EQ(RunStandIn(ApplyAtFrameTwo, "[General]\nAutosave = 0\n[Graphics]\nWindowScale = 3\n"), 0);
  EXPECT_EQ(g_frames, 2);
  EXPECT_EQ(g_sizes.before_w, 960);
  EXPECT_EQ(g_sizes.before_h, 720);
  EXPECT_EQ(g_sizes.after_w, 640);
  EXPECT_EQ(g_sizes.after_h, 480);
  bool blending = false;
  for (const std::string& line : tw_test::host_breadcrumb_lines()) blending |= line == "frame blending on ([Graphics] FrameBlend)";
  EXPECT_TRUE(blending);
}

}  // namespace
