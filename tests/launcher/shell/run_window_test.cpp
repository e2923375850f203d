// qel_run_window end to end in this process: the hand-off that never opens a window, a window
// that cannot open, and real windows on SDL's offscreen driver (Mesa GL) that import config.ini,
// store the settings back, keep launcher-window.ini and answer QUIT or, hosted, PLAY.
#include "launcher/shell/run_window.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "host/input/keybinds.h"
#include "host/launcher_records.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/run_window_internal.h"
#include "launcher/shell/shell_seams.h"
#include "launcher/shell/theme.h"
#include "launcher/pages/dashboard/main_window.h"
#include "tests/support/png.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/launcher/support/fake_netplay_service.h"
#include "tests/support/test_support.h"

namespace {

// A run that should have had a window answered NO_UI: there is no GL here.
#define REQUIRE_WINDOW(action) \
  TW_REQUIRE_OR_SKIP((action) != kQelActionNoUi, "no GL window could open on the offscreen driver")

const char* const kVariables[] = {"TREVANT_NETPLAY_LAUNCH", "QVT_SCRIPT",          "QVT_SMOKE_FRAMES",
                                  "QVT_TEST_HIDDEN",        "QVT_FORCE_USABLE_BOUNDS", "QVT_FORCE_SCALE",
                                  "QVT_DEBUG_ITEMS"};

class RunWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("run_window");
    config_ = dir_ + "/config.ini";
    size_file_ = dir_ + "/launcher-window.ini";
    descriptor_.platform_name = "SUPER NINTENDO";
    descriptor_.console_id = "snes";
    descriptor_.config_path = config_.c_str();
    settings_ = std::make_unique<LauncherSettings>();
    settings_->volume = 100;
    settings_->window_scale = 2;
    settings_->vsync = 1;
    settings_->netplay_match.ready = 1;  // a QUIT clears it
    ASSERT_TRUE(tw_test::write_text(config_, "[Sound]\nVolume = 50\n"));
    // The program points the key bindings beside its config.ini before the window opens; the
    // window's binding load then writes keybinds.ini there, never in the working folder.
    keybinds_use_config(config_.c_str());
    const char* driver = getenv("SDL_VIDEODRIVER");
    saved_driver_ = driver ? driver : "";
  }
  void TearDown() override {
    for (const char* name : kVariables) unsetenv(name);
    if (saved_driver_.empty())
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", saved_driver_.c_str(), 1);
    qel_set_hosted(false);
    keybinds_use_config(nullptr);
    SDL_Quit();
    std::filesystem::remove_all(dir_);
  }

  int32_t Run(const char* rom = "game.sfc") {
    return qel_run_window("Run window test", settings_.get(), &descriptor_, ".", rom, rom_out_, sizeof rom_out_);
  }

  // A real window on the offscreen driver, hidden, on a screen large enough for the default size.
  void UseRealWindow() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("QVT_TEST_HIDDEN", "1", 1);
    setenv("QVT_FORCE_USABLE_BOUNDS", "2000x1600", 1);
    tw_test::KeepGlDriverResident();
  }

  std::string dir_;
  std::string config_;
  std::string size_file_;
  std::string saved_driver_;
  LauncherDescriptor descriptor_{};
  std::unique_ptr<LauncherSettings> settings_;
  char rom_out_[1024] = "unchanged";
};

TEST_F(RunWindow, AnEmptyLaunchRecordQuitsWithoutAWindow) {
  // The dummy driver has no GL: had a window been tried, the answer would be NO_UI.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  qel_rebuild_argument_set("stale/rebuild.sh");
  const std::string record = dir_ + "/match.launch";
  ASSERT_TRUE(tw_test::write_text(record, ""));
  setenv("TREVANT_NETPLAY_LAUNCH", record.c_str(), 1);
  EXPECT_EQ(Run(), kQelActionQuit);
  EXPECT_EQ(getenv("TREVANT_NETPLAY_LAUNCH"), nullptr);
  char argument[64];
  EXPECT_FALSE(qel_rebuild_argument(argument, sizeof argument));
  EXPECT_NE(tw_test::read_text(record + ".status").find("\"ok\":false"), std::string::npos);
  EXPECT_EQ(settings_->volume, 100);  // nothing imported
  EXPECT_FALSE(std::filesystem::exists(size_file_));
}

TEST_F(RunWindow, AGoodLaunchRecordLaunchesWithoutAWindow) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  FakeNetplayService fake;
  fake.settled_record.ready = 1;
  fake.settled_record.local_slot = 2;
  descriptor_.netplay_service = fake.table();
  const std::string record = dir_ + "/match.launch";
  ASSERT_TRUE(tw_test::write_text(record, "match"));
  setenv("TREVANT_NETPLAY_LAUNCH", record.c_str(), 1);
  EXPECT_EQ(Run(), kQelActionLaunch);
  EXPECT_EQ(settings_->netplay_match.local_slot, 2);
  EXPECT_EQ(getenv("TREVANT_NETPLAY_LAUNCH"), nullptr);
}

TEST_F(RunWindow, AWindowThatCannotOpenStoresNothing) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  const std::string config_before = tw_test::read_text(config_);
  EXPECT_EQ(Run(), kQelActionNoUi);
  EXPECT_EQ(settings_->volume, 100);
  EXPECT_EQ(settings_->netplay_match.ready, 1);
  EXPECT_STREQ(rom_out_, "unchanged");
  EXPECT_EQ(tw_test::read_text(config_), config_before);
  EXPECT_FALSE(std::filesystem::exists(size_file_));
}

TEST_F(RunWindow, AClosedWindowQuitsWithTheImportedSettingsStoredBack) {
  UseRealWindow();
  setenv("QVT_SMOKE_FRAMES", "3", 1);
  const std::string config_before = tw_test::read_text(config_);
  int32_t action = Run();
  REQUIRE_WINDOW(action);
  EXPECT_EQ(action, kQelActionQuit);
  EXPECT_EQ(settings_->volume, 50);                // imported, then stored back
  EXPECT_EQ(settings_->netplay_match.ready, 0);    // cleared by QUIT
  EXPECT_EQ(tw_test::read_text(config_), config_before);  // nothing changed, nothing written
  EXPECT_EQ(tw_test::read_text(size_file_),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST_F(RunWindow, AWindowSizeFileGivesTheWindowItsSizeOnlyWhenBothDimensionsAreValid) {
  UseRealWindow();
  setenv("QVT_SMOKE_FRAMES", "3", 1);
  const struct {
    const char* file;
    const char* width_and_height;  // as the window, closed at its opening size, writes them back
  } cases[] = {{"logical_width=900  \nlogical_height=700\n", "logical_width=900\nlogical_height=700\n"},
               {"logical_width=150\nlogical_height=700\n", "logical_width=1100\nlogical_height=880\n"},
               {"logical_width=900px\nlogical_height=700\n", "logical_width=1100\nlogical_height=880\n"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(tw_test::write_text(size_file_, c.file));
    int32_t action = Run();
    REQUIRE_WINDOW(action);
    EXPECT_EQ(tw_test::read_text(size_file_),
              std::string("# Launcher dimensions in logical UI units.\n") + c.width_and_height)
        << c.file;
  }
}

TEST_F(RunWindow, AWindowClosedBelow200WideKeepsTheOldSizeFile) {
  UseRealWindow();
  // Any rewrite gives the three standard lines, so the extra line shows the file was not touched.
  const std::string old_file = "# kept\nlogical_width=1000\nlogical_height=800\n";
  ASSERT_TRUE(tw_test::write_text(size_file_, old_file));
  setenv("QVT_SCRIPT", "wait:2;size:199x600;wait:2;quit", 1);
  int32_t action = Run();
  REQUIRE_WINDOW(action);
  EXPECT_EQ(action, kQelActionQuit);
  EXPECT_EQ(tw_test::read_text(size_file_), old_file);
}

TEST_F(RunWindow, AWindowResizedWhileOpenRemembersItsNewSize) {
  UseRealWindow();
  ASSERT_TRUE(tw_test::write_text(size_file_, "# kept\nlogical_width=1000\nlogical_height=800\n"));
  setenv("QVT_SCRIPT", "wait:2;size:640x600;wait:2;quit", 1);
  int32_t action = Run();
  REQUIRE_WINDOW(action);
  EXPECT_EQ(tw_test::read_text(size_file_),
            "# Launcher dimensions in logical UI units.\nlogical_width=640\nlogical_height=600\n");
}

// Where the window drew PLAY, through the launcher's item observer.
ImVec2 g_play_min, g_play_max;
void RecordPlay(const char* label, ImVec2 min, ImVec2 max, bool) {
  if (std::string(label) != "PLAY") return;
  g_play_min = min;
  g_play_max = max;
}

// Each channel of the pixel within `slack` of the span between the two theme colours.
bool Between(uint32_t pixel, const float* a, const float* b, int slack) {
  for (int channel = 0; channel < 3; ++channel) {
    int value = (int)((pixel >> (16 - 8 * channel)) & 0xFF);
    int x = (int)(a[channel] * 255.0f + 0.5f), y = (int)(b[channel] * 255.0f + 0.5f);
    if (value < std::min(x, y) - slack || value > std::max(x, y) + slack) return false;
  }
  return true;
}

TEST_F(RunWindow, AScriptedScreenshotShowsTheThemeAndQuits) {
  UseRealWindow();
  const std::string shot = dir_ + "/s.png";
  setenv("QVT_SCRIPT", ("wait:3;shot:" + shot + ";quit").c_str(), 1);
  g_qel_item_observer = RecordPlay;
  testing::internal::CaptureStderr();
  int32_t action = Run();
  const std::string log = testing::internal::GetCapturedStderr();
  g_qel_item_observer = nullptr;
  REQUIRE_WINDOW(action);
  EXPECT_EQ(action, kQelActionQuit);
  EXPECT_NE(log.find("[dbg] shot -> " + shot + " ("), std::string::npos) << log;
  tw_test::Picture picture;
  ASSERT_TRUE(tw_test::load_png(shot, &picture));
  ASSERT_EQ(picture.width, 1100);
  ASSERT_EQ(picture.height, 880);
  ASSERT_GT(g_play_max.x, g_play_min.x);
  QelTheme theme = qel_theme_for_console("snes");
  // The left padding is the backdrop's gradient (colours 0 and 1); PLAY's top is the accent (7).
  uint32_t padding = picture.pixels[(size_t)440 * 1100 + 3];
  EXPECT_TRUE(Between(padding, theme.colors[0], theme.colors[1], 12)) << std::hex << padding;
  int x = (int)g_play_min.x + 20, y = (int)g_play_min.y + 4;
  uint32_t play = picture.pixels[(size_t)y * 1100 + (size_t)x];
  EXPECT_TRUE(Between(play, theme.colors[7], theme.colors[8], 24)) << std::hex << play;
}

// A button that stays put: disabled for its first two frames, then enabled.
int g_probe_frames = 0;
void DrawProbe(LauncherModel*, const QelTheme*) {
  if (g_qel_item_observer) g_qel_item_observer("Probe", ImVec2(10, 20), ImVec2(110, 50), ++g_probe_frames > 2);
}

TEST_F(RunWindow, DebugItemsShowAButtonBecomingEnabledWhereItStands) {
  UseRealWindow();
  setenv("QVT_DEBUG_ITEMS", "1", 1);
  setenv("QVT_SMOKE_FRAMES", "5", 1);
  const std::string save = dir_ + "/save.srm";
  descriptor_.battery_save_path = save.c_str();  // the game page then draws its save section
  const QelPageFn kept = g_qel_page_ops.save_data_section;
  g_qel_page_ops.save_data_section = DrawProbe;
  g_probe_frames = 0;
  testing::internal::CaptureStderr();
  int32_t action = Run();
  const std::string log = testing::internal::GetCapturedStderr();
  g_qel_page_ops.save_data_section = kept;
  REQUIRE_WINDOW(action);
  ASSERT_GT(g_probe_frames, 2) << "the game page never drew its save section";
  // Once per change, in the order they happened.
  const std::string disabled = "[dbg] item Probe: 10,20 110,50 disabled\n";
  const std::string enabled = "[dbg] item Probe: 10,20 110,50 enabled\n";
  const size_t first = log.find(disabled), second = log.find(enabled);
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_EQ(log.find(disabled, first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find(enabled, second + 1), std::string::npos) << log;
}

// A build that finished and asks for the restart, from the first frame on.
void FinishBuildAndRestart(LauncherModel* m, const QelTheme*) {
  launcher_copy_text(m->last_build_path, sizeof m->last_build_path, "/builds/rebuilt/thornwake");
  m->action = kModelActionRestart;
}

TEST_F(RunWindow, ARestartAfterABuildHandsTheBuiltProgramToTheRelaunch) {
  UseRealWindow();
  const std::string save = dir_ + "/save.srm";
  descriptor_.battery_save_path = save.c_str();  // the game page then draws its save section
  const QelPageFn kept = g_qel_page_ops.save_data_section;
  g_qel_page_ops.save_data_section = FinishBuildAndRestart;
  qel_rebuild_argument_set("stale/rebuild.sh");
  int32_t action = Run();
  g_qel_page_ops.save_data_section = kept;
  REQUIRE_WINDOW(action);
  EXPECT_EQ(action, kQelActionRebuild);
  char argument[512];
  ASSERT_TRUE(qel_rebuild_argument(argument, sizeof argument));
  EXPECT_STREQ(argument, "/builds/rebuilt/thornwake");
}

TEST_F(RunWindow, HostedItSkipsTheImportKeepsSdlAndResumes) {
  UseRealWindow();
  setenv("QVT_SMOKE_FRAMES", "3", 1);
  descriptor_.hosted = 1;
  // The running game: SDL, its window and its current GL context.
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
  SDL_Window* game_window = SDL_CreateWindow("game", 256, 224, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext game_context = game_window ? SDL_GL_CreateContext(game_window) : nullptr;
  REQUIRE_WINDOW(game_context ? 0 : kQelActionNoUi);
  qel_set_hosted(true);
  int32_t action = Run("running.sfc");
  REQUIRE_WINDOW(action);
  EXPECT_EQ(action, kQelActionLaunch);
  EXPECT_STREQ(rom_out_, "running.sfc");
  EXPECT_EQ(settings_->volume, 100);  // config.ini is the running game's: not imported
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), game_context);  // the game draws on where it left off
  EXPECT_EQ(SDL_GL_GetCurrentWindow(), game_window);
  SDL_GL_DestroyContext(game_context);
  SDL_DestroyWindow(game_window);
}

}  // namespace
