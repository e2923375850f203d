// Whole runs of korvane_desktop_main in this process on SDL's dummy drivers, with stand-ins for
// machine creation and the frame that count frames and record saves: the start-up order, the main loop's frame limit,
// turbo, the state trace, the env prefix, Autosave and the shutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "host/config/host_config.h"
#include "host/crash/crash_report.h"
#include "host/desktop_host.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/input/gamepad.h"
#include "host/launcher_records.h"
#include "host/video/output.h"
#include "tests/host/video/gl_test_window.h"
#include "services/emulator_lock.h"
#include "runtime/coverage/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_hooks.h"
#include "services/digests.h"
#include "services/host_report.h"
#include "tests/host/host_breadcrumb_lines.h"
#include "tests/host/stand_in_host.h"
#include "tests/support/test_support.h"

namespace {

struct Recorder {
  int frames = 0;
  int renders = 0;
  int sram_loads = 0, sram_saves = 0;
  std::vector<bool> hidden;
  std::vector<uint32_t> inputs;
  std::vector<std::string> saved, loaded;
  std::vector<std::string> order;
  int32_t lock_depth_in_frame = -1;
} g_rec;


Uint32 PushQuitLater(void*, SDL_TimerID, Uint32) {
  SDL_Event quit = {};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}
// Milliseconds after machine creation at which the window is asked to close (0: never).
Uint32 g_quit_after_ms = 0;
bool FakeInit(const uint8_t*, int32_t size) {
  g_rec.order.push_back("init:" + std::to_string(size));
  if (g_quit_after_ms) SDL_AddTimer(g_quit_after_ms, PushQuitLater, nullptr);
  return true;
}
// Keys the player presses and releases after a given frame, seen by the main loop's next pass.
struct KeyPress {
  int frame;
  SDL_Keycode key;
  SDL_Keymod mod;
};
std::vector<KeyPress> g_key_presses;
void PushKeyPresses(int frame) {
  for (const KeyPress& press : g_key_presses) {
    if (press.frame != frame) continue;
    for (Uint32 type : {SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_UP}) {
      SDL_Event event = {};
      event.type = type;
      event.key.key = press.key;
      event.key.mod = press.mod;
      event.key.down = type == SDL_EVENT_KEY_DOWN;
      SDL_PushEvent(&event);
    }
  }
}
// Frame number at which the stand-in runtime asks the window to close (0: never), and at which it
// pauses the game.
int g_quit_at = 0;
int g_pause_at = 0;
void FakeFrame(uint32_t input) {
  g_rec.frames++;
  g_rec.inputs.push_back(input);
  g_ram[0] = (uint8_t)g_rec.frames;
  runtime_emulator_lock();
  g_rec.lock_depth_in_frame = EmulatorLockDepth();
  runtime_emulator_unlock();
  g_cpu.a = 0x1234;
  g_cpu.x = 2;
  g_cpu.y = 3;
  g_cpu.s = 0x1FF;
  g_cpu.d = 0;
  g_cpu.db = 0x7E;
  g_cpu.pb = 0x80;
  g_cpu.flag_m = g_cpu.flag_x = g_cpu.flag_i = 1;  // P = $34, whatever an earlier test left
  g_cpu.flag_n = g_cpu.flag_v = g_cpu.flag_d = g_cpu.flag_z = g_cpu.flag_c = 0;
  g_cpu.flag_e = 0;
  if (g_rec.frames == g_pause_at) {
    HostTogglePause();
    SDL_AddTimer(150, PushQuitLater, nullptr);  // unpaused, about nine more frames would run by then
  }
  PushKeyPresses(g_rec.frames);
  if (g_rec.frames == g_quit_at) {
    SDL_Event quit = {};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
  }
}
void FakeRender(void) { g_rec.renders++; }
void FakeHidden(bool hidden) { g_rec.hidden.push_back(hidden); }
void FakeSramLoad(void) { g_rec.order.push_back("sram_load"); g_rec.sram_loads++; }
void FakeSramSave(void) { g_rec.order.push_back("sram_save"); g_rec.sram_saves++; }
bool FakeSave(const char* path) {
  g_rec.saved.push_back(path);
  g_rec.order.push_back(std::string("save:") + path);
  return true;
}
bool FakeLoad(const char* path) {
  g_rec.loaded.push_back(path);
  g_rec.order.push_back(std::string("load:") + path);
  return true;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line == text) return true;
  return false;
}

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("host_run");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    g_rec = Recorder();
    g_quit_at = 0;
    g_pause_at = 0;
    g_quit_after_ms = 0;
    g_key_presses.clear();
    HostSeamsReset();
    tw_test::forget_earlier_host_runs();
    g_host_runtime.runahead_run_frame = tw_test::stand_in_no_run_ahead;
    g_host_runtime.snes_init = FakeInit;
    g_host_runtime.run_frame = FakeFrame;
    g_host_runtime.render_frame = FakeRender;
    g_host_runtime.set_hidden_frame = FakeHidden;
    g_host_runtime.sram_load = FakeSramLoad;
    g_host_runtime.sram_save = FakeSramSave;
    g_host_runtime.state_save_file = FakeSave;
    g_host_runtime.state_load_file = FakeLoad;
    descriptor_ = g_thornwake_descriptor;
    descriptor_.env_prefix = "TWTEST";
    rom_ = tw_test::fixture_path("minimal_lorom");
    config_ = dir_ + "/config.ini";
  }
  void TearDown() override {
    HostSeamsReset();
    tw_test::forget_earlier_host_runs();
    g_fast_forward = 0;
    g_paused = 0;
  }

  void WriteConfig(const std::string& text) { ASSERT_TRUE(tw_test::write_text(config_, text)); }

  int Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", config_};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(rom_);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return korvane_desktop_main(&descriptor_, (int)args.size(), argv.data());
  }

  std::string dir_, rom_, config_;
  GameDescriptor descriptor_;
};

TEST_F(HostRun, RunFramesEndsTheLoopAfterThatManyFrames) {
  WriteConfig("[General]\nAutosave = 0\n");
  setenv("KORVANE_RUN_FRAMES", "12", 1);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(g_rec.frames, 12);
  EXPECT_EQ(g_rec.renders, 12);
  std::vector<std::string> lines = tw_test::host_breadcrumb_lines();
  EXPECT_TRUE(HasLine(lines, "exit: RUN_FRAMES reached after 12 frames"));
  EXPECT_TRUE(HasLine(lines, "first frame simulated"));
  EXPECT_TRUE(HasLine(lines, "SnesInit: ok"));
  EXPECT_TRUE(HasLine(lines, "rom loaded: 32768 bytes"));
  // The runtime's lock calls reach the host's emulator lock while the game runs, and no more after.
  EXPECT_EQ(g_rec.lock_depth_in_frame, 1);
  EXPECT_EQ(g_emulator_lock, nullptr);
  // The machine exists before the battery save is read; the battery save is written at the end.
  ASSERT_GE(g_rec.order.size(), 3u);
  EXPECT_EQ(g_rec.order.front(), "init:32768");
  EXPECT_EQ(g_rec.order[1], "sram_load");
  EXPECT_EQ(g_rec.order.back(), "sram_save");
  // The keyboard drives player 1 by default and no pad is present: only player 1's presence bit.
  ASSERT_FALSE(g_rec.inputs.empty());
  EXPECT_EQ(g_rec.inputs[0] & 0xC0000000u, 0x40000000u);
}

// A script whose only press is for player 2 marks player 2 present; player 1, with neither the
// keyboard nor a pad, stays absent. The script's buttons reach the frame's word.
TEST_F(HostRun, ScriptDrivenPlayerTwoIsPresentAndPlayerOneAbsent) {
  WriteConfig("[Controller]\nSourceP1 = 0\n");
  const std::string script = dir_ + "/p2.txt";
  ASSERT_TRUE(tw_test::write_text(script, "press p2:start 2\nquit\n"));
  EXPECT_EQ(Run({"--script", script}), 0);
  ASSERT_EQ(g_rec.frames, 3);
  for (uint32_t word : g_rec.inputs) EXPECT_EQ(word & 0xC0000000u, 0x80000000u);
  EXPECT_EQ(g_rec.inputs[0] & 0xFFFFFFu, 0x8000u);
  EXPECT_EQ(g_rec.inputs[2] & 0xFFFFFFu, 0u);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: script quit after 3 frames"));
}

TEST_F(HostRun, WindowCloseEndsTheLoop) {
  WriteConfig("");
  g_quit_at = 4;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(g_rec.frames, 4);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: SDL_QUIT event after 4 frames"));
}

TEST_F(HostRun, PauseFreezesGuestFramesWhileEventsAreServed) {
  WriteConfig("");
  g_pause_at = 2;
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(g_rec.frames, 2);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: SDL_QUIT event after 2 frames"));
}

TEST_F(HostRun, SettingsOutOfRangeAreClampedBeforeTheWindowOpens) {
  struct Case {
    const char* config;
    int freq, samples;
    const char* window;
  } cases[] = {
      {"[Sound]\nAudioFreq = 96000\nAudioSamples = 1000\n[Graphics]\nWindowScale = 0\n", 44100, 2048,
       "window created: 640x480 flags=0x20"},
      {"[Sound]\nAudioFreq = 22050\nAudioSamples = 1024\n[Graphics]\nWindowScale = 12\n", 22050, 1024,
       "window created: 3200x2400 flags=0x20"},
  };
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  for (const Case& c : cases) {
    WriteConfig(c.config);
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(g_config.audio_freq, c.freq) << c.config;
    EXPECT_EQ(g_config.audio_samples, c.samples) << c.config;
    EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), c.window)) << c.config;
  }
}

TEST_F(HostRun, VolumeDemoStepsTheVolumeDownOnceAtItsFrame) {
  WriteConfig("[Sound]\nVolume = 60\n");
  setenv("KORVANE_RUN_FRAMES", "5", 1);
  setenv("KORVANE_VOLUME_DEMO", "2", 1);
  EXPECT_EQ(Run({}), 0);
  unsetenv("KORVANE_VOLUME_DEMO");
  EXPECT_EQ(g_config.volume, 55);
  // The changed setting is written back at exit.
  EXPECT_NE(tw_test::read_text(config_).find("Volume = 55"), std::string::npos);
}

// Key presses during a run (one run per test: SDL delivers pushed key events to the first run of
// a process only); the changed setting alone must reach config.ini at exit.
class HostRunKeys : public HostRun {
 protected:
  void RunWithKeys(std::vector<KeyPress> presses) {
    WriteConfig("[Sound]\nVolume = 60\n[Graphics]\nFullscreen = 0\n");
    setenv("KORVANE_RUN_FRAMES", "5", 1);
    g_key_presses = std::move(presses);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("not available in this build"), std::string::npos) << err;
    saved_ = tw_test::read_text(config_);
  }
  std::string saved_;
};

TEST_F(HostRunKeys, VolumeKeysStepTheVolumeByFive) {
  RunWithKeys({{1, SDLK_KP_PLUS, SDL_KMOD_NONE}, {2, SDLK_KP_PLUS, SDL_KMOD_NONE}, {3, SDLK_KP_MINUS, SDL_KMOD_NONE}});
  EXPECT_EQ(g_config.volume, 65);
  EXPECT_NE(saved_.find("Volume = 65"), std::string::npos) << saved_;
}

TEST_F(HostRunKeys, FullscreenKeyIsSavedToConfig) {
  RunWithKeys({{1, SDLK_RETURN, SDL_KMOD_LALT}});
  EXPECT_EQ(g_config.fullscreen, 1);
  EXPECT_NE(saved_.find("Fullscreen = 1"), std::string::npos) << saved_;
  EXPECT_NE(saved_.find("Volume = 60"), std::string::npos) << saved_;
}

// --paused starts with the game paused: no guest frame runs before the player unpauses.
TEST_F(HostRun, PausedOptionStartsPaused) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "2", 1);
  g_quit_after_ms = 300;
  EXPECT_EQ(Run({"--paused"}), 0);
  EXPECT_EQ(g_rec.frames, 0);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: SDL_QUIT event after 0 frames"));
}

// Former volume keys in config.ini are moved to the keypad and the file is rewritten at start-up.
TEST_F(HostRun, MigratedVolumeKeysAreWrittenBackAtStartUp) {
  WriteConfig("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / "
                                     "Keypad - (rewriting config.ini)"));
  const std::string saved = tw_test::read_text(config_);
  EXPECT_NE(saved.find("VolumeUp = Keypad +"), std::string::npos) << saved;
  EXPECT_NE(saved.find("VolumeDown = Keypad -"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Shift+="), std::string::npos) << saved;
}

// The descriptor's viewport hook places the picture on either output backend.
struct HookCall {
  int32_t frame_w, frame_h, window_w, window_h;
};
std::vector<HookCall> g_hook_calls;
void RecordViewport(int32_t frame_w, int32_t frame_h, int32_t window_w, int32_t window_h, ViewportRect* rect) {
  if (g_hook_calls.empty()) tw_test::KeepLoadedLibrariesResident();  // the GL driver is loaded by now
  g_hook_calls.push_back({frame_w, frame_h, window_w, window_h});
  *rect = ViewportRect{0, 0, window_w, window_h / 2};
}

// One backend per test: the renderer list a run builds stays with its process.
class HostRunViewport : public HostRun {
 protected:
  void ExpectHookPlacesThePicture(const char* method, const char* driver, const char* renderer) {
    descriptor_.viewport_hook = RecordViewport;
    g_hook_calls.clear();
    setenv("KORVANE_RUN_FRAMES", "2", 1);
    setenv("SDL_VIDEODRIVER", driver, 1);
    WriteConfig(std::string("[Graphics]\nOutputMethod = ") + method + "\nWindowScale = 2\n");
    ASSERT_EQ(Run({}), 0);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), renderer));
    ASSERT_FALSE(g_hook_calls.empty());
    EXPECT_EQ(g_hook_calls[0].frame_w, 256);
    EXPECT_EQ(g_hook_calls[0].frame_h, 224);
    EXPECT_EQ(g_hook_calls[0].window_w, 640);
    EXPECT_EQ(g_hook_calls[0].window_h, 480);
  }
};

TEST_F(HostRunViewport, DescriptorHookReachesTheSdlBackend) {
  ExpectHookPlacesThePicture("SDL", "dummy", "renderer initialized: sdl");
}

TEST_F(HostRunViewport, DescriptorHookReachesTheOpenGlBackend) {
  ExpectHookPlacesThePicture("OpenGL", "offscreen", "renderer initialized: opengl");
}

TEST_F(HostRun, SwitchesFallBackToTheTitlePrefix) {
  WriteConfig("");
  setenv("TWTEST_RUN_FRAMES", "3", 1);
  EXPECT_EQ(Run({}), 0);
  unsetenv("TWTEST_RUN_FRAMES");
  EXPECT_EQ(g_rec.frames, 3);
}

TEST_F(HostRun, TurboEndsAtTheFrameLimitWithHiddenFrames) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "10", 1);
  HostSetFastForward(1);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(g_rec.frames, 10);
  ASSERT_EQ(g_rec.hidden.size(), 10u);
  for (bool hidden : g_rec.hidden) EXPECT_TRUE(hidden);  // frames 1-10 all lie before the 16th
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: RUN_FRAMES reached after 10 frames"));
}

TEST_F(HostRun, StateTraceWritesOneLinePerFrame) {
  WriteConfig("");
  std::string trace = dir_ + "/trace.csv";
  setenv("KORVANE_RUN_FRAMES", "2", 1);
  setenv("KORVANE_STATE_TRACE", trace.c_str(), 1);
  EXPECT_EQ(Run({}), 0);
  std::string text = tw_test::read_text(trace);
  char expected[256];
  g_ram[0] = 1;
  char first[96], second[96];
  HostFormatStateTraceLine(first, sizeof first, 1, g_ram, 0x1234, 2, 3, 0x1FF, 0, 0x7E, 0x80, 0x34);
  g_ram[0] = 2;
  HostFormatStateTraceLine(second, sizeof second, 2, g_ram, 0x1234, 2, 3, 0x1FF, 0, 0x7E, 0x80, 0x34);
  std::snprintf(expected, sizeof expected, "%s%s", first, second);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(std::string(first).substr(0, 2), "1,");
  EXPECT_NE(std::string(first).find(",1234,0002,0003,01ff,0000,7e,80,34\n"), std::string::npos);
  char crc[16];
  g_ram[0] = 1;
  std::snprintf(crc, sizeof crc, "1,%08x,", crc32_compute(g_ram, kWramSize));
  EXPECT_EQ(std::string(first).substr(0, std::strlen(crc)), crc);
}

TEST_F(HostRun, FrameTimingFileAndProfileStatistics) {
  WriteConfig("");
  std::string timing = dir_ + "/timing.csv";
  setenv("KORVANE_RUN_FRAMES", "3", 1);
  setenv("KORVANE_FRAME_TIMING", timing.c_str(), 1);
  EXPECT_EQ(Run({}), 0);
  unsetenv("KORVANE_FRAME_TIMING");
  std::string text = tw_test::read_text(timing);
  const std::string header =
      "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
      "events_ms,wait_ms\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  // One record per presentation (every frame is presented): frame, time, periods and nine stages.
  std::vector<std::string> rows;
  for (size_t start = header.size(), end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].substr(0, 2), std::to_string(i + 1) + ",");
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), ','), 11) << rows[i];
  }
  std::vector<std::string> lines = tw_test::host_breadcrumb_lines();
  bool guest_line = false, window_line = false;
  for (const std::string& line : lines) {
    if (line.rfind("video profile: stage=guest count=3 ", 0) == 0) guest_line = true;
    if (line.rfind("video profile window: first=1 last=3 ", 0) == 0) window_line = true;
  }
  EXPECT_TRUE(guest_line);
  EXPECT_TRUE(window_line);
}

TEST_F(HostRun, AutosaveLoadsAndSavesItsOwnFile) {
  WriteConfig("[General]\nAutosave = 1\n");
  mkdir("saves", 0755);
  ASSERT_TRUE(tw_test::write_text("saves/autosave.sav", ""));
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(g_rec.loaded, std::vector<std::string>({"saves/autosave.sav"}));
  EXPECT_EQ(g_rec.saved, std::vector<std::string>({"saves/autosave.sav"}));
}

TEST_F(HostRun, ResumeStateOfAnotherNameIsLoadedAndKept) {
  WriteConfig("");
  std::string other = dir_ + "/keep.sav";
  ASSERT_TRUE(tw_test::write_text(other, ""));
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  EXPECT_EQ(Run({"--resume-state", other}), 0);
  EXPECT_EQ(g_rec.loaded, std::vector<std::string>({other}));
  EXPECT_EQ(access(other.c_str(), F_OK), 0);
}

// The start-up hands the Diagnostics settings and the command line to the capture policy; the
// command line wins.
TEST_F(HostRun, CoverageSettingsReachTheCapturePolicy) {
  struct Case {
    const char* config;
    std::vector<std::string> args;
    int expose, on;
    const char* source;
  } cases[] = {
      {"", {}, 0, 0, "default"},
      {"[Diagnostics]\nCoverageCapture = 1\n", {}, 0, 1, "config"},
      {"[Diagnostics]\nExposeCoverageMod = 1\nCoverageCapture = 1\n", {"--coverage-capture=off"}, 1, 0, "launch"},
      {"[Diagnostics]\nCoverageCapture = 0\n", {"--expose-coverage-mod"}, 1, 0, "config"},
  };
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    cov_reset_process_state();
    WriteConfig(c.config);
    EXPECT_EQ(Run(c.args), 0);
    EXPECT_EQ(cov_expose_as_mod(), c.expose);
    EXPECT_EQ(cov_enabled(), c.on);
    EXPECT_STREQ(cov_enable_source(), c.source);
  }
  cov_reset_process_state();
}

TEST_F(HostRun, DescriptorWithoutGameInfoIsRefused) {
  descriptor_.game_info = nullptr;
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(g_rec.frames, 0);
}

TEST_F(HostRun, MachineThatCannotBeCreatedIsFatal) {
  g_host_runtime.snes_init = [](const uint8_t*, int32_t) { return false; };
  WriteConfig("");
  EXPECT_EXIT(Run({}), ::testing::ExitedWithCode(1), "Error: unable to load rom");
}

// Whatever shows the error box gets the reason under the fatal line; here the box's stand-in
// prints its title and text (line breaks as '/') on stderr.
void BoxOnStderr(const char* title, const char* text) {
  std::string line = std::string("[box] ") + title + ": " + text;
  std::replace(line.begin(), line.end(), '\n', '/');
  std::fprintf(stderr, "%s\n", line.c_str());
}

TEST_F(HostRun, RomThatCannotLoadShowsItsReasonInTheErrorBox) {
  if (*game_expected_rom_sha256(&descriptor_)) GTEST_SKIP() << "this build refuses such files before loading";
  WriteConfig("");
  rom_ = dir_ + "/game.zip";
  ASSERT_TRUE(tw_test::write_text(rom_, std::string("PK\3\4") + std::string(64, '\0')));
  post_mortem_set_message_box_for_test(BoxOnStderr);
  EXPECT_EXIT(Run({}), ::testing::ExitedWithCode(1),
              "\\[box\\] Thornwake Saga: unable to load rom//This is a ZIP archive, not a ROM\\. "
              "Extract it first, then select the \\.sfc or \\.smc file that was inside\\.\n"
              "Error: unable to load rom\n");
  post_mortem_set_message_box_for_test(nullptr);
  // Without a reason the box holds the fatal line alone.
  char text[64];
  FatalMessageBoxText("unable to load rom", nullptr, text, sizeof text);
  EXPECT_STREQ(text, "unable to load rom");
}

// A file that is no ROM at all (text named .sfc): the machine cannot start from it. The box says
// why, and no crash report is kept for what is the player's mistake.
TEST_F(HostRun, AFileThatIsNoRomSaysWhyAndKeepsNoCrashReport) {
  if (*game_expected_rom_sha256(&descriptor_)) GTEST_SKIP() << "this build refuses such files before loading";
  WriteConfig("");
  rom_ = dir_ + "/notes.sfc";
  ASSERT_TRUE(tw_test::write_text(rom_, "these are my notes, not a game\n...."));
  HostSeamsReset();  // the real machine creation
  post_mortem_set_message_box_for_test(BoxOnStderr);
  EXPECT_EXIT(Run({}), ::testing::ExitedWithCode(1),
              "\\[box\\] Thornwake Saga: unable to load rom//not a SNES ROM: the file holds 35 bytes, fewer than "
              "the 32 KiB of the smallest cartridge\n"
              "Error: unable to load rom\n");
  post_mortem_set_message_box_for_test(nullptr);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("crash_report_", 0), std::string::npos) << entry.path();
}

// A renderer the machine lacks (the list offers every driver SDL was built with) is the player's
// choice, not a crash: the box says why and how to choose another, and no crash report is kept.
TEST_F(HostRun, ARendererThatCannotStartSaysWhyAndKeepsNoCrashReport) {
  WriteConfig("[Graphics]\nRenderer = vulkan\n");
  setenv("SDL_VULKAN_LIBRARY", (dir_ + "/no_vulkan_here.so").c_str(), 1);
  post_mortem_set_message_box_for_test(BoxOnStderr);
  EXPECT_EXIT(Run({}), ::testing::ExitedWithCode(1),
              "Cannot start the renderer \"Vulkan\": [^\n]+\n"
              ".*"
              "\\[box\\] Thornwake Saga: unable to start the renderer//"
              "The renderer \"Vulkan\" could not start on this computer \\([^)]+\\)\\.//"
              "Choose another one, such as Auto: in the launcher, click Settings and change Renderer\\./"
              "It opens when the game starts without a ROM on its command line, or with --launcher\\.//"
              "Or set \"Renderer = auto\" under \\[Graphics\\] in [^\n]*config\\.ini\\.\n"
              "Error: unable to start the renderer\n");
  post_mortem_set_message_box_for_test(nullptr);
  unsetenv("SDL_VULKAN_LIBRARY");
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("crash_report_", 0), std::string::npos) << entry.path();
}

// A sound device that does not open ends the start-up as the renderer does: the box says why and
// how to play on (without sound), the "Error: " line, status 1, and no crash report. The disk
// driver stands in for a device that will not open: its output file is a folder.
TEST_F(HostRun, ASoundDeviceThatCannotOpenSaysWhyAndKeepsNoCrashReport) {
  WriteConfig("[Sound]\nEnableAudio = 1\n");
  std::filesystem::create_directories(dir_ + "/not_a_file");
  setenv("SDL_AUDIO_DRIVER", "disk", 1);
  setenv("SDL_AUDIO_DISK_OUTPUT_FILE", (dir_ + "/not_a_file").c_str(), 1);
  setenv("KORVANE_RUN_FRAMES", "1", 1);  // a device that opens after all ends the run at once
  post_mortem_set_message_box_for_test(BoxOnStderr);
  EXPECT_EXIT(Run({}), ::testing::ExitedWithCode(1),
              "Failed to open audio device: [^\n]+\n"
              ".*"
              "\\[box\\] Thornwake Saga: unable to open the sound device//"
              "The sound device could not open \\([^)]+\\)\\.//"
              "Check that a sound device is connected and that no other program holds it, then start again\\./"
              "Or play without sound: set \"EnableAudio = 0\" under \\[Sound\\] in [^\n]*config\\.ini\\.\n"
              "Error: unable to open the sound device\n");
  post_mortem_set_message_box_for_test(nullptr);
  unsetenv("SDL_AUDIO_DISK_OUTPUT_FILE");
  unsetenv("KORVANE_RUN_FRAMES");
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("crash_report_", 0), std::string::npos) << entry.path();
}

TEST_F(HostRun, AScriptThatCannotBeOpenedStopsTheStartUp) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--script", dir_ + "/script.txt"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: cannot open '" + dir_ + "/script.txt'\n"),
            std::string::npos);
  EXPECT_EQ(g_rec.frames, 0);
  EXPECT_EQ(g_rec.sram_saves, 1);  // the shutdown still writes the battery save
}

int32_t g_launcher_action = 0;
std::string g_launcher_initial;
decltype(HostLauncherOps::run_window) g_default_launcher_window = nullptr;
// Once the launcher was asked, the game's own window may use the dummy driver (the offscreen one
// loads GL libraries whose allocations the leak checker cannot attribute).
void UseDummyVideoFromHere(void) { setenv("SDL_VIDEODRIVER", "dummy", 1); }
int32_t DefaultLauncher(const char* title, LauncherSettings* settings, LauncherDescriptor* launcher, const char* base,
                        const char* initial, char* rom_out, size_t size) {
  UseDummyVideoFromHere();
  return g_default_launcher_window(title, settings, launcher, base, initial, rom_out, size);
}
int32_t FakeLauncher(const char*, LauncherSettings*, LauncherDescriptor*, const char*, const char* initial,
                     char* rom_out, size_t size) {
  UseDummyVideoFromHere();
  g_launcher_initial = initial ? initial : "";
  std::snprintf(rom_out, size, "%s", initial ? initial : "");
  return g_launcher_action;
}

// With a real (offscreen) video driver and --launcher the launcher window decides.
class HostRunLauncher : public HostRun {
 protected:
  int RunWithLauncher() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> args = {"thornwake", "--launcher", "--config", config_, rom_};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return korvane_desktop_main(&descriptor_, (int)args.size(), argv.data());
  }
};

TEST_F(HostRunLauncher, ExitActionEndsTheProgramWithoutStartingTheGame) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  g_host_launcher.run_window = FakeLauncher;
  g_launcher_action = kLauncherActionExit;
  EXPECT_EQ(RunWithLauncher(), 0);
  EXPECT_EQ(g_launcher_initial, rom_);
  EXPECT_EQ(g_rec.frames, 0);
  EXPECT_TRUE(g_rec.order.empty());  // no machine was created
}

TEST_F(HostRunLauncher, QuitEndsTheProgramAndLaunchRunsTheChosenRom) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  g_host_launcher.run_window = FakeLauncher;
  g_launcher_action = kLauncherActionQuit;
  EXPECT_EQ(RunWithLauncher(), 0);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "exit: player quit from the launcher"));
  EXPECT_EQ(g_rec.frames, 0);

  g_launcher_action = kLauncherActionLaunch;
  EXPECT_EQ(RunWithLauncher(), 0);
  EXPECT_EQ(g_launcher_initial, rom_);
  EXPECT_EQ(g_rec.frames, 1);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "rom resolved: " + rom_));
}

TEST_F(HostRunLauncher, WithoutTheLauncherWindowTheGameStartsAndSaysSo) {
  WriteConfig("");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  g_default_launcher_window = g_host_launcher.run_window;
  g_host_launcher.run_window = DefaultLauncher;
  testing::internal::CaptureStderr();
  int code = RunWithLauncher();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_NE(err.find("launcher: the launcher window is not part of this build"), std::string::npos);
  EXPECT_TRUE(HasLine(tw_test::host_breadcrumb_lines(), "launcher: action=2 rom=(none)"));
  EXPECT_EQ(g_rec.frames, 1);
}

// A launcher window stand-in: it sees the records the host built, changes the window scale in the
// settings block, and writes a pad row into config.ini as the launcher's binding pages do.
LauncherDescriptor g_seen_launcher;
std::string g_stand_in_config;
int32_t StandInLauncherWindow(const char*, LauncherSettings* settings, LauncherDescriptor* launcher, const char*,
                              const char* initial, char* rom_out, size_t size) {
  UseDummyVideoFromHere();
  g_seen_launcher = *launcher;
  settings->window_scale = 3;
  std::string text = tw_test::read_text(g_stand_in_config);
  text += "\n[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, Y, X, Lb, Rb\n";
  tw_test::write_text(g_stand_in_config, text);
  std::snprintf(rom_out, size, "%s", initial ? initial : "");
  return kLauncherActionLaunch;
}

TEST_F(HostRunLauncher, SettingsComeBackIntoConfigIniAndTheNewPadRowActs) {
  WriteConfig("[Graphics]\nWindowScale = 2\n");
  setenv("KORVANE_RUN_FRAMES", "1", 1);
  static const RomIdentity rows[] = {{"ours", "AA", nullptr, nullptr, nullptr}, {"other", "BB", nullptr, nullptr, nullptr}};
  descriptor_.rom_sha256 = "";
  descriptor_.rom_crc32 = "";
  descriptor_.accepted_sha1 = nullptr;
  descriptor_.rom_identities = rows;
  descriptor_.rom_identity_count = 2;
  g_stand_in_config = config_;
  g_host_launcher.run_window = StandInLauncherWindow;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunWithLauncher(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_rec.frames, 1);
  EXPECT_EQ(g_seen_launcher.rom_catalog_count, 2);
  EXPECT_STREQ(g_seen_launcher.rom_catalog[1].label, "other");
  EXPECT_STREQ(g_seen_launcher.config_path, config_.c_str());
  std::string text = tw_test::read_text(config_);
  EXPECT_NE(text.find("WindowScale = 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("WindowScale = 2"), std::string::npos);

  // East (SDL button 1, "B" in the map) now presses the SNES B button on player 1's pad, not A.
  PadSlot slot = g_pad_slots[0];
  slot.player = 0;
  slot.instance_id = 1;
  g_pad_buttons = 0;
  SetPadButton(&slot, 1, 1);
  EXPECT_EQ(g_pad_buttons, 0x1u);
  SetPadButton(&slot, 1, 0);
  EXPECT_EQ(g_pad_buttons, 0u);
  PadMapClear();  // the next in-process run starts from the default pad rows
  ApplyDefaultPadBindings();
}

// The real runtime over a cartridge that echoes controller 1, with a virtual gamepad attached
// before the start-up: the pad is player 1's and its A button reaches the guest.
class HostRunPad : public HostRun {
 protected:
  void SetUp() override {
    HostRun::SetUp();
    HostSeamsReset();
    rom_ = tw_test::fixture_path("joypad_echo");
  }
  // The pad goes with its held button: a later run in this process would find player 1 holding A.
  void TearDown() override {
    if (g_pad_handle) SDL_CloseJoystick(g_pad_handle);
    g_pad_handle = nullptr;
    if (g_virtual_pad) SDL_DetachVirtualJoystick(g_virtual_pad);
    g_virtual_pad = 0;
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    HostRun::TearDown();
  }
  static void PressAtFrameThree(uint32_t frame) {
    if (frame != 3) return;
    g_pad_handle = SDL_OpenJoystick(g_virtual_pad);
    ASSERT_NE(g_pad_handle, nullptr) << SDL_GetError();
    SDL_SetJoystickVirtualButton(g_pad_handle, SDL_GAMEPAD_BUTTON_EAST, true);
  }
  static SDL_JoystickID g_virtual_pad;
  static SDL_Joystick* g_pad_handle;
};
SDL_JoystickID HostRunPad::g_virtual_pad = 0;
SDL_Joystick* HostRunPad::g_pad_handle = nullptr;

TEST_F(HostRunPad, GamepadButtonReachesTheGuest) {
  WriteConfig("");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "virtual pad";
  g_virtual_pad = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(g_virtual_pad, 0u) << SDL_GetError();
  descriptor_.frame_end_hook = PressAtFrameThree;
  std::string trace = dir_ + "/trace.csv";
  setenv("KORVANE_RUN_FRAMES", "8", 1);
  setenv("KORVANE_STATE_TRACE", trace.c_str(), 1);
  testing::internal::CaptureStdout();
  int code = Run({});
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("KORVANE_STATE_TRACE");
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Found controller 'virtual pad' assigning to player 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Keybinds] Wrote " + dir_ + "/keybinds.ini"), std::string::npos) << out;

  // Field 3 of a trace line is the guest's A register: $4218 as the loop last read it.
  std::vector<std::string> a_values;
  std::string text = tw_test::read_text(trace);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    size_t first = line.find(','), second = line.find(',', first + 1);
    a_values.push_back(line.substr(second + 1, 4));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(a_values.size(), 8u) << text;
  EXPECT_EQ(a_values[1], "0000") << text;
  EXPECT_EQ(a_values.back(), "0080") << text;
}

}  // namespace
