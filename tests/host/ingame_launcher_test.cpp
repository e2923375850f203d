// The in-game launcher: which changes a running game cannot take; in-process runs over a stand-in
// runtime and a stand-in launcher window (live settings, the frozen game, the gesture, a quit); and
// the program restarting itself as a child process, continuing from the saved moment.
#include <SDL3/SDL.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/host_seams.h"
#include "host/ingame_launcher.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/launcher_records.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"
#include "tests/host/host_breadcrumb_lines.h"
#include "tests/host/stand_in_host.h"
#include "tests/host/state_trace_lines.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- The change list ----

TEST(InGameLauncherChange, OnlyWhatARunningGameCannotTakeRestartsInItsOrder) {
  const std::string dir = tw_test::make_temp_dir("ingame_change");
  const std::string rom = tw_test::fixture_path("minimal_lorom"), other = tw_test::fixture_path("state_machine");
  const std::string copy = dir + "/elsewhere/renamed copy.sfc", mods = dir + "/state.toml";
  std::filesystem::create_directories(dir + "/elsewhere");
  ASSERT_TRUE(tw_test::write_file(copy, tw_test::read_file(rom)));
  std::vector<uint8_t> truncated = tw_test::read_file(rom);
  truncated.pop_back();
  ASSERT_TRUE(tw_test::write_file(dir + "/short.sfc", truncated));

  HostConfig before = {};
  before.enable_audio = 1;
  before.audio_freq = 44100;
  before.output_method = 0;
  std::snprintf(before.renderer, sizeof before.renderer, "auto");
  before.window_scale = 3;

  struct Case {
    const char* name;
    std::string returned;
    void (*edit)(HostConfig*);
    const char* expected;
  };
  auto none = [](HostConfig*) {};
  const Case cases[] = {
      {"nothing", "", none, nullptr},
      {"the same path", rom, none, nullptr},
      {"a copy under another path", copy, none, nullptr},
      {"only the window scale", "", [](HostConfig* c) { c->window_scale = 2; }, nullptr},
      {"another ROM", other, none, "a different ROM"},
      {"one byte shorter", dir + "/short.sfc", none, "a different ROM"},
      {"a file that cannot be read", dir + "/missing.sfc", none, "a different ROM"},
      {"audio off", "", [](HostConfig* c) { c->enable_audio = 0; }, "audio output"},
      {"OpenGL", "", [](HostConfig* c) { c->output_method = 2; }, "the renderer"},
      {"a named renderer", "", [](HostConfig* c) { std::snprintf(c->renderer, sizeof c->renderer, "vulkan"); },
       "the renderer"},
      {"the audio rate", "", [](HostConfig* c) { c->audio_freq = 22050; }, "the audio rate"},
      {"rate and renderer", "", [](HostConfig* c) { c->audio_freq = 22050, c->output_method = 1; }, "the renderer"},
      {"another ROM and the rate", other, [](HostConfig* c) { c->audio_freq = 22050; }, "a different ROM"},
  };
  for (const Case& c : cases) {
    HostConfig after = before;
    c.edit(&after);
    const char* change = InGameLauncherChange(&before, &after, rom.c_str(), c.returned.c_str(), nullptr, "");
    EXPECT_STREQ(change, c.expected) << c.name;
  }

  // The mods selection file: appearing, changing and disappearing each count; unchanged does not.
  FileSnapshot absent = FileSnapshotTake(mods.c_str());
  EXPECT_FALSE(absent.exists);
  EXPECT_EQ(InGameLauncherChange(&before, &before, rom.c_str(), "", &absent, mods.c_str()), nullptr);
  ASSERT_TRUE(tw_test::write_text(mods, "[selection]\nenabled = [\"a\"]\n"));
  EXPECT_STREQ(InGameLauncherChange(&before, &before, rom.c_str(), "", &absent, mods.c_str()), "the mods");
  FileSnapshot present = FileSnapshotTake(mods.c_str());
  EXPECT_EQ(InGameLauncherChange(&before, &before, rom.c_str(), "", &present, mods.c_str()), nullptr);
  ASSERT_TRUE(tw_test::write_text(mods, "[selection]\nenabled = [\"b\"]\n"));
  EXPECT_STREQ(InGameLauncherChange(&before, &before, rom.c_str(), "", &present, mods.c_str()), "the mods");
  std::filesystem::remove(mods);
  EXPECT_STREQ(InGameLauncherChange(&before, &before, rom.c_str(), "", &present, mods.c_str()), "the mods");
  FileSnapshotFree(&present);
  EXPECT_EQ(present.bytes, nullptr);
}

// ---- In-process runs: a stand-in runtime and a stand-in launcher window ----

struct StandIn {
  int frames = 0;
  int windows = 0;
  int request_at = -1;  // the frame that asks for the launcher
  int quit_at = -1;     // the frame that closes the game window
  bool rewind_title = false;
  void (*on_frame)(int frame) = nullptr;
  int32_t (*window)(LauncherSettings* settings) = nullptr;
  std::vector<uint32_t> inputs;
  // What the stand-in window saw while it ran.
  bool audio_paused = false, game_hidden = false, overlay_active = false;
  int width_after = 0, height_after = 0;
  int32_t run_ahead_after = -1, rewind_depth_after = -1, rewind_interval_after = -1;
} g_stand_in;

SDL_Window* GameWindow(void) {
  SDL_Window** windows = SDL_GetWindows(nullptr);
  SDL_Window* window = windows ? windows[0] : nullptr;
  SDL_free(windows);
  return window;
}

void PushQuit(void) {
  SDL_Event quit = {};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
}

void StandInFrame(uint32_t input) {
  const int frame = ++g_stand_in.frames;
  g_stand_in.inputs.push_back(input);
  if (g_stand_in.on_frame) g_stand_in.on_frame(frame);
  if (frame == g_stand_in.request_at) g_launcher_request = 1;
  if (frame == g_stand_in.quit_at) {
    SDL_Window* window = GameWindow();
    SDL_SyncWindow(window);
    SDL_GetWindowSize(window, &g_stand_in.width_after, &g_stand_in.height_after);
    g_stand_in.run_ahead_after = runahead_frames();
    g_stand_in.rewind_depth_after = snes_rewind_ring()->depth;
    g_stand_in.rewind_interval_after = snes_rewind_ring()->interval;
    PushQuit();
  }
}

int32_t StandInWindow(const char*, LauncherSettings* settings, LauncherDescriptor* descriptor, const char*,
                      const char*, char* rom_out, size_t rom_out_size) {
  g_stand_in.windows += 1;
  g_stand_in.audio_paused = g_audio_device != 0 && SDL_AudioDevicePaused(g_audio_device);
  g_stand_in.overlay_active = g_overlay_active != 0;
  SDL_Window* window = GameWindow();
  g_stand_in.game_hidden = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
  EXPECT_EQ(descriptor->hosted, 1);
  EXPECT_EQ(descriptor->ingame_launcher, 1);
  if (rom_out_size) rom_out[0] = '\0';
  return g_stand_in.window ? g_stand_in.window(settings) : kLauncherActionLaunch;
}

bool HasBreadcrumb(const std::string& start) {
  for (const std::string& line : tw_test::host_breadcrumb_lines())
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// The whole host over the stand-ins, for a title whose in-game launcher is on.
int RunGame(const std::string& config_text) {
  HostSeamsReset();
  g_host_launcher.run_window = StandInWindow;
  GameDescriptor descriptor = g_thornwake_descriptor;
  descriptor.env_prefix = "TWTEST";
  descriptor.ingame_launcher_supported = 1;
  descriptor.rewind_supported = g_stand_in.rewind_title ? 1 : 0;
  return tw_test::run_host_over_stand_ins(descriptor, StandInFrame, config_text, "ingame_launcher");
}

TEST(InGameLauncher, AWindowScaleChangeAppliesLiveAndClosingTheLauncherWindowKeepsTheGame) {
  g_stand_in = StandIn{};
  g_stand_in.request_at = 2;
  g_stand_in.quit_at = 4;
  g_stand_in.rewind_title = true;
  g_stand_in.window = [](LauncherSettings* settings) {
    settings->window_scale = 2;
    settings->run_ahead = 2;
    settings->rewind_depth = 20;
    settings->rewind_interval = 3;
    // The launcher window was the only one shown: closing it sends a quit the game must not take.
    PushQuit();
    return int32_t(kLauncherActionLaunch);
  };
  // Audio off in config.ini stays off: the launcher's settings do not switch it on, so nothing
  // here needs a restart.
  EXPECT_EQ(RunGame("[General]\nAutosave = 0\n[Graphics]\nWindowScale = 3\n[Sound]\nEnableAudio = 0\n"), 0);
  EXPECT_EQ(g_stand_in.windows, 1);
  EXPECT_TRUE(g_stand_in.game_hidden);
  EXPECT_EQ(g_stand_in.frames, 4);
  EXPECT_EQ(g_stand_in.width_after, 640);
  EXPECT_EQ(g_stand_in.height_after, 480);
  // Run-ahead and the rewind ring follow their new settings at once.
  EXPECT_EQ(g_stand_in.run_ahead_after, 2);
  EXPECT_EQ(g_stand_in.rewind_depth_after, 20);
  EXPECT_EQ(g_stand_in.rewind_interval_after, 3);
  EXPECT_EQ(g_config.enable_audio, 0);
  EXPECT_TRUE(HasBreadcrumb("in-game launcher OPEN - guest frozen until RESUME"));
  EXPECT_TRUE(HasBreadcrumb("in-game launcher: action=0 rom=(unchanged)"));
  EXPECT_TRUE(HasBreadcrumb("in-game launcher CLOSED - settings applied, guest resuming"));
  EXPECT_TRUE(HasBreadcrumb("exit: SDL_QUIT event after 4 frames"));
  EXPECT_FALSE(HasBreadcrumb("in-game launcher: restarted"));
}

TEST(InGameLauncher, TheGameIsFrozenWithAudioPausedAndAQuitInsideEndsTheRun) {
  g_stand_in = StandIn{};
  g_stand_in.request_at = 3;
  g_stand_in.window = [](LauncherSettings*) { return int32_t(kLauncherActionQuit); };
  EXPECT_EQ(RunGame("[General]\nAutosave = 0\n"), 0);
  EXPECT_EQ(g_stand_in.windows, 1);
  EXPECT_EQ(g_stand_in.frames, 3);
  EXPECT_TRUE(g_stand_in.audio_paused);
  EXPECT_TRUE(g_stand_in.overlay_active);
  EXPECT_EQ(g_overlay_active, 0);
  EXPECT_EQ(g_launcher_request, 0u);
  EXPECT_TRUE(HasBreadcrumb("exit: player quit from the in-game launcher after 3 frames"));
}

// Select+L3 held on the pad opens the launcher once per hold; the held buttons reach the game
// again only after they were released.
TEST(InGameLauncher, TheGestureOpensItOncePerHoldAndItsButtonsStayFromTheGame) {
  g_stand_in = StandIn{};
  g_stand_in.quit_at = 7;
  g_stand_in.on_frame = [](int frame) {
    const bool held = frame == 1 || frame == 2 || frame == 4 || frame == 5;
    g_pad_buttons = held ? 0x4u : 0u;               // Select
    g_pad_slots[0].held = held ? 1u << 7 : 0u;      // the left stick's click
  };
  // Players 1 and 2 on pads already: the launcher's settings change no input source (which would
  // rescan the pads and drop the held buttons).
  EXPECT_EQ(RunGame("[General]\nAutosave = 0\n[Controller]\nSourceP1 = 2\nSourceP2 = 2\n"), 0);
  EXPECT_EQ(g_stand_in.windows, 2);
  ASSERT_EQ(g_stand_in.inputs.size(), 7u);
  for (size_t i = 0; i < g_stand_in.inputs.size(); ++i)
    EXPECT_EQ(g_stand_in.inputs[i] & 0x4u, 0u) << "frame " << i + 1;
  g_pad_buttons = 0;
  g_pad_slots[0].held = 0;
}

// ---- The program restarting itself ----

// A run of the stand-in program and, when it started itself again, of the new process, which
// becomes this test's child once its parent has ended.
struct Restarted {
  int first_code = -1;
  int second_code = -1;
  bool restarted = false;
  std::string output;
  std::vector<std::vector<std::string>> starts;  // each start's argument vector
};

// A process this test still has as its child after the wait: ended, so that nothing outlives the test.
void KillLeftChildren(void) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = tw_test::read_text(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid()) continue;
    const pid_t pid = pid_t(std::atoi(name.c_str()));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

Restarted RunAndFollow(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                       std::vector<std::string> env) {
  Restarted result;
  env.push_back("TW_ARGV_LOG=" + dir + "/argv.log");
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The new process writes on where the first one did, after run_child has read (and removed) the
  // first one's log: both write to a file of this test's instead.
  const tw_test::ChildResult first = tw_test::run_child(program, args, env, dir, "exec >both_output.txt 2>&1", 300);
  result.first_code = first.code;
  for (int waited_ms = 0; waited_ms < 300000; waited_ms += 20) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid < 0) break;  // no child left: nothing was started
    if (pid > 0) {
      result.restarted = true;
      result.second_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    usleep(20000);
  }
  KillLeftChildren();
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  result.output = first.output + tw_test::read_text(dir + "/both_output.txt");
  std::vector<std::string> start;
  std::string argument;
  for (char c : tw_test::read_text(dir + "/argv.log")) {
    if (c == '\0') {
      start.push_back(argument);
      argument.clear();
    } else if (c == '\n') {
      result.starts.push_back(start);
      start.clear();
    } else {
      argument += c;
    }
  }
  return result;
}

class InGameLauncherExe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("ingame_launcher_exe");
    program_ = tw_test::copy_program(TW_INGAME_LAUNCHER_CHILD_PATH, dir_);
    ASSERT_FALSE(program_.empty());
    self_ = std::filesystem::canonical(program_).string();
    resume_ = std::filesystem::canonical(dir_).string() + "/saves/resume.sav";
  }
  std::string dir_, program_, self_, resume_;
};

// What a launcher choice does to the program: the arguments of the new process, if any.
TEST_F(InGameLauncherExe, ARestartCarriesExactlyTheNewCommandLine) {
  const std::string rom = tw_test::fixture_path("minimal_lorom"), other = tw_test::fixture_path("state_machine");
  const std::string copy = dir_ + "/copies/same game.sfc";
  std::filesystem::create_directories(dir_ + "/copies");
  ASSERT_TRUE(tw_test::write_file(copy, tw_test::read_file(rom)));
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> restart;  // empty: no restart
    const char* line;
  };
  const Case cases[] = {
      {"the audio rate", {"TW_STANDIN_AUDIO_FREQ=22050"}, {"--no-launcher", "--resume-state", resume_, "--rom", rom},
       "in-game launcher: the audio rate changed, which a running game cannot take; restarting from this moment"},
      {"another ROM", {"TW_STANDIN_ROM=" + other}, {"--no-launcher", "--rom", other},
       "in-game launcher: a different ROM changed, which a running game cannot take; restarting\n"},
      {"a copy of the same ROM", {"TW_STANDIN_ROM=" + copy}, {},
       "in-game launcher CLOSED - settings applied, guest resuming"},
      {"the self-test", {"KORVANE_INGAME_LAUNCHER_SELFTEST_RESTART=1"},
       {"--no-launcher", "--resume-state", resume_, "--rom", rom},
       "in-game launcher: the self-test changed, which a running game cannot take; restarting from this moment"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_ + "/argv.log");
    std::filesystem::remove(dir_ + "/config.ini");
    std::vector<std::string> env = c.env;
    env.insert(env.end(), {"KORVANE_INGAME_LAUNCHER_SELFTEST=3", "KORVANE_RUN_FRAMES=6"});
    Restarted run = RunAndFollow(dir_, program_, {"--no-launcher", rom}, env);
    EXPECT_EQ(run.first_code, 0) << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "[ingame_launcher_selftest] opening the launcher at frame 3\n"))
        << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, c.line)) << c.name << "\n" << run.output;
    ASSERT_EQ(run.restarted, !c.restart.empty()) << c.name << "\n" << run.output;
    if (c.restart.empty()) {
      EXPECT_TRUE(Contains(run.output, "exit: RUN_FRAMES reached after 6 frames")) << c.name << "\n" << run.output;
      // The self-test asks for a screenshot of the resumed game (the SDL renderer has none to give).
      EXPECT_TRUE(Contains(run.output, "Screenshots require Renderer = opengl in config.ini")) << c.name << "\n" << run.output;
      EXPECT_EQ(run.starts.size(), 1u) << c.name;
      continue;
    }
    EXPECT_EQ(run.second_code, 0) << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "exit: in-game launcher: restarting to apply a setting after 3 frames"))
        << c.name << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "in-game launcher: restarted")) << c.name;
    ASSERT_EQ(run.starts.size(), 2u) << c.name << "\n" << run.output;
    std::vector<std::string> expected = {self_};
    expected.insert(expected.end(), c.restart.begin(), c.restart.end());
    EXPECT_EQ(run.starts[1], expected) << c.name;
    // The new process loaded the resume state and removed it.
    EXPECT_EQ(Contains(run.output, "resume state loaded: " + resume_), c.restart.size() == 5) << c.name;
    EXPECT_FALSE(std::filesystem::exists(resume_)) << c.name;
    EXPECT_TRUE(Contains(run.output, "exit: RUN_FRAMES reached after 6 frames")) << c.name << "\n" << run.output;
  }
}

// The restarted program goes on from the frame the launcher opened at, CPU context and all: its
// state trace equals the later frames of one uninterrupted run.
TEST_F(InGameLauncherExe, TheRestartedProgramContinuesFromTheSavedMoment) {
#ifdef TW_SANITIZE_BUILD
  const int scale = 5;
#else
  const int scale = 1;
#endif
  const int opened_at = 40 / scale, second_frames = 80 / scale;
  const std::string rom = tw_test::fixture_path("state_machine");
  const std::string whole_dir = tw_test::make_temp_dir("ingame_launcher_whole");
  const std::string whole_program = tw_test::copy_program(TW_INGAME_LAUNCHER_CHILD_PATH, whole_dir);
  tw_test::ChildResult whole =
      tw_test::run_child(whole_program, {"--no-launcher", rom},
                         {"KORVANE_RUN_FRAMES=" + std::to_string(opened_at + second_frames),
                          "KORVANE_STATE_TRACE=" + whole_dir + "/trace.csv"},
                         whole_dir);
  ASSERT_EQ(whole.code, 0) << whole.output;

  Restarted run = RunAndFollow(dir_, program_, {"--no-launcher", rom},
                               {"TW_STANDIN_AUDIO_FREQ=22050",
                                "KORVANE_INGAME_LAUNCHER_SELFTEST=" + std::to_string(opened_at),
                                "KORVANE_RUN_FRAMES=" + std::to_string(second_frames),
                                "KORVANE_STATE_TRACE=" + dir_ + "/trace.csv"});
  ASSERT_TRUE(run.restarted) << run.output;
  EXPECT_EQ(run.first_code, 0) << run.output;
  EXPECT_EQ(run.second_code, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "resume state loaded: " + resume_)) << run.output;
  // The new process reads the new rate from config.ini: at its own frame the launcher changes nothing.
  EXPECT_TRUE(Contains(run.output, "in-game launcher CLOSED - settings applied, guest resuming")) << run.output;
  EXPECT_TRUE(Contains(tw_test::read_text(dir_ + "/config.ini"), "22050"));

  const std::vector<std::string> expected = tw_test::state_trace_lines(whole_dir + "/trace.csv");
  const std::vector<std::string> continued = tw_test::state_trace_lines(dir_ + "/trace.csv");  // the new process's
  ASSERT_EQ(expected.size(), size_t(opened_at + second_frames));
  ASSERT_EQ(continued.size(), size_t(second_frames));
  for (int i = 0; i < second_frames; ++i)
    EXPECT_EQ(tw_test::state_trace_columns(continued[i]), tw_test::state_trace_columns(expected[opened_at + i]))
        << "frame " << opened_at + i + 1;
}

}  // namespace
