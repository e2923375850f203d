// The whole program in this process with the real runtime (one test per process under ctest: the
// machine is created once). The rewind filmstrip through its keys, with a rewind ring that fills
// every frame.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/desktop_host.h"
#include "host/host_seams.h"
#include "runtime/services/host_report.h"
#include "runtime/state/rewind.h"
#include "tests/support/test_support.h"

namespace {

void (*g_real_run_frame)(uint32_t) = nullptr;

std::vector<std::string> Breadcrumbs() {
  std::vector<std::string> lines;
  host_report_visit_breadcrumbs(
      [](void* context, uint32_t, const char* text) { ((std::vector<std::string>*)context)->push_back(text); },
      &lines);
  return lines;
}

int CountStartingWith(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(text, 0) == 0;
  return count;
}

void PushKey(SDL_Keycode key, bool down, bool repeat = false) {
  SDL_Event event = {};
  event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  event.key.key = key;
  event.key.down = down;
  event.key.repeat = repeat;
  SDL_PushEvent(&event);
}

// The Rewind key (F12) opens the filmstrip; timers (another thread) press keys while it is open.
struct Run {
  int frames = 0;
  int paused_seen = 0;  // views in which the audio device was found paused
  int32_t count_before_commit = -1, count_after_commit = -1;
  bool finished = false;
} g_run;

void NotePaused() {
  if (g_audio_device != 0 && SDL_AudioDevicePaused(g_audio_device)) ++g_run.paused_seen;
}
Uint32 EscapeInside(void*, SDL_TimerID, Uint32) {
  NotePaused();
  PushKey(SDLK_ESCAPE, true);
  return 0;
}
Uint32 CommitTwoBack(void*, SDL_TimerID, Uint32) {
  NotePaused();
  PushKey(SDLK_LEFT, true);
  PushKey(SDLK_LEFT, true, true);
  PushKey(SDLK_RETURN, true);
  return 0;
}
Uint32 QuitInside(void*, SDL_TimerID, Uint32) {
  NotePaused();
  SDL_Event quit = {};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  return 0;
}
// Should the filmstrip open where it must not, nothing would close it: end the run instead.
Uint32 Watchdog(void*, SDL_TimerID, Uint32) {
  if (!g_run.finished) QuitInside(nullptr, 0, 0);
  return 0;
}

void PressRewindAgain(SDL_TimerCallback inside) {
  PushKey(SDLK_F12, false);
  PushKey(SDLK_F12, true);
  SDL_AddTimer(250, inside, nullptr);
}

void ScriptedFrame(uint32_t input) {
  g_real_run_frame(input);
  switch (++g_run.frames) {
    case 4:  // capture after every frame: four snapshots by the next pass
      PushKey(SDLK_F12, true);
      SDL_AddTimer(250, EscapeInside, nullptr);
      SDL_AddTimer(8000, Watchdog, nullptr);
      break;
    case 5:  // the key is still down: its repeats do not open the filmstrip again
      PushKey(SDLK_F12, true, true);
      break;
    case 7:
      g_run.count_before_commit = snes_rewind_ring()->count + 1;  // this frame's capture included
      PressRewindAgain(CommitTwoBack);
      break;
    case 8:
      g_run.count_after_commit = snes_rewind_ring()->count;
      g_run.finished = true;
      PressRewindAgain(QuitInside);
      break;
    default:
      break;
  }
}

TEST(OverlayRun, RewindKeyOpensTheFilmstripEscapeClosesItCommitKeepsTheRingAndAQuitEndsTheLoop) {
  std::string dir = tw_test::make_temp_dir("overlay_run");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string config = dir + "/config.ini";
  ASSERT_TRUE(tw_test::write_text(config, "[General]\nAutosave = 0\n"));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  setenv("KORVANE_REWIND_INTERVAL", "1", 1);
  HostSeamsReset();
  g_real_run_frame = g_host_runtime.run_frame;
  g_host_runtime.run_frame = ScriptedFrame;
  std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", config,
                                   tw_test::fixture_path("state_machine")};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GameDescriptor descriptor = g_thornwake_descriptor;
  int code = korvane_desktop_main(&descriptor, int(args.size()), argv.data());
  HostSeamsReset();
  unsetenv("KORVANE_REWIND_INTERVAL");
  EXPECT_EQ(code, 0);

  std::vector<std::string> lines = Breadcrumbs();
  EXPECT_EQ(CountStartingWith(lines, "rewind filmstrip OPEN - guest frozen until it closes"), 3);
  EXPECT_EQ(CountStartingWith(lines, "rewind filmstrip CLOSED after "), 3);
  EXPECT_EQ(CountStartingWith(lines, "exit: loop ended after 8 frames"), 1);
  EXPECT_EQ(g_run.paused_seen, 3);
  // Two steps back and a commit drop the two newest snapshots; the load it made does not reset
  // the ring.
  EXPECT_EQ(g_run.count_after_commit, g_run.count_before_commit - 2);
  EXPECT_GE(g_run.count_after_commit, 4);
}

}  // namespace
