// The whole program in this process with the real runtime (one test per process under ctest: the
// machine is created once). The rewind filmstrip through its keys, with a rewind ring that fills
// every frame; the three overlays on screen through OpenGL under SDL's offscreen driver.
#include <SDL3/SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/desktop_host.h"
#include "host/input/key_map.h"
#include "host/host_seams.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/state_menu.h"
#include "services/host_report.h"
#include "runtime/state/rewind.h"
#include "tests/host/video/gl_test_window.h"
#include "tests/support/png.h"
#include "tests/host/host_breadcrumb_lines.h"
#include "tests/support/test_support.h"

namespace {

void (*g_real_run_frame)(uint32_t) = nullptr;

// The program over a fixture in a fresh folder, the runtime's frame wrapped by `frame`.
int RunProgram(const std::string& config_text, const char* fixture, const char* video_driver,
               void (*frame)(uint32_t)) {
  std::string dir = tw_test::make_temp_dir("overlay_run");
  std::string config = dir + "/config.ini";
  if (chdir(dir.c_str()) != 0 || !tw_test::write_text(config, config_text)) return -1;
  setenv("SDL_VIDEODRIVER", video_driver, 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  HostSeamsReset();
  g_real_run_frame = g_host_runtime.run_frame;
  g_host_runtime.run_frame = frame;
  std::vector<std::string> args = {"thornwake", "--no-launcher", "--config", config, tw_test::fixture_path(fixture)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GameDescriptor descriptor = g_thornwake_descriptor;
  int code = korvane_desktop_main(&descriptor, int(args.size()), argv.data());
  HostSeamsReset();
  return code;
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
// Should the filmstrip open where it must not, nothing would close it: end the run instead. Long
// enough for a loaded machine running the sanitizer build.
Uint32 Watchdog(void*, SDL_TimerID, Uint32) {
  if (!g_run.finished) QuitInside(nullptr, 0, 0);
  return 0;
}

// Keys meant for the filmstrip are pressed once its loop runs, however long the frame before it
// took: the timer polls every 10 ms until a view is open.
Uint32 WhenViewOpen(void* act, SDL_TimerID id, Uint32 interval) {
  if (!__atomic_load_n(&g_overlay_active, __ATOMIC_ACQUIRE)) return 10;
  reinterpret_cast<SDL_TimerCallback>(act)(nullptr, id, interval);
  return 0;
}
void OnceViewOpen(SDL_TimerCallback act) { SDL_AddTimer(10, WhenViewOpen, reinterpret_cast<void*>(act)); }

void PressRewindAgain(SDL_TimerCallback inside) {
  PushKey(SDLK_F12, false);
  PushKey(SDLK_F12, true);
  OnceViewOpen(inside);
}

void ScriptedFrame(uint32_t input) {
  g_real_run_frame(input);
  switch (++g_run.frames) {
    case 4:  // capture after every frame: four snapshots by the next pass
      PushKey(SDLK_F12, true);
      OnceViewOpen(EscapeInside);
      SDL_AddTimer(120000, Watchdog, nullptr);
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
  setenv("KORVANE_REWIND_INTERVAL", "1", 1);
  int code = RunProgram("[General]\nAutosave = 0\n", "state_machine", "dummy", ScriptedFrame);
  unsetenv("KORVANE_REWIND_INTERVAL");
  EXPECT_EQ(code, 0);

  std::vector<std::string> lines = tw_test::host_breadcrumb_lines();
  EXPECT_EQ(CountStartingWith(lines, "rewind filmstrip OPEN - guest frozen until it closes"), 3);
  EXPECT_EQ(CountStartingWith(lines, "rewind filmstrip CLOSED after "), 3);
  EXPECT_EQ(CountStartingWith(lines, "exit: loop ended after 8 frames"), 1);
  EXPECT_EQ(g_run.paused_seen, 3);
  // Two steps back and a commit drop the two newest snapshots; the load it made does not reset
  // the ring.
  EXPECT_EQ(g_run.count_after_commit, g_run.count_before_commit - 2);
  EXPECT_GE(g_run.count_after_commit, 4);
}

// ---- Screenshots through OpenGL ----

// The overlays' clocks stand still but for the frame-rate counter, which moves 1/60 s a read.
uint64_t g_counter = 0;
const OverlayClock kSteadyClock = {[] { return uint32_t(5000); }, [] { return g_counter += 1000; },
                                   [] { return uint64_t(60000); }};

std::vector<uint8_t> g_shots[3];  // browser, toast, filmstrip: the window's BMP
const char* const kShotNames[3] = {"overlay_browser_gl", "overlay_toast_gl", "overlay_filmstrip_gl"};

std::vector<uint8_t> LastScreenshot() {
  const char* path = GlLastScreenshotPath();
  return path && *path ? tw_test::read_file(path) : std::vector<uint8_t>();
}

// The views are shown as their own loops show them (DumpOverlayFrames), over the last frame.
void ShootingFrame(uint32_t input) {
  g_real_run_frame(input);
  switch (++g_run.frames) {
    case 1:
      tw_test::KeepLoadedLibrariesResident();
      overlay_set_clock(&kSteadyClock);
      osd_set_fps_visible(false);
      osd_set_fps_visible(true);
      break;
    case 30:
      state_menu_check_open(0);
      state_menu_check_open(kStateMenuChord);
      GlRequestScreenshot();
      DumpOverlayFrames();
      g_shots[0] = LastScreenshot();
      state_menu_close();
      break;
    case 31:
      if (!snes_rewind_open()) break;
      snes_rewind_step(-1);
      snes_rewind_step(-1);
      GlRequestScreenshot();
      DumpOverlayFrames();
      g_shots[2] = LastScreenshot();
      snes_rewind_cancel();
      break;
    case 38:
      osd_toast("Quick state saved", 60000);
      break;
    case 40:
      GlRequestScreenshot();  // taken as this frame is presented
      break;
    case 41:
      g_shots[1] = LastScreenshot();
      break;
    default:
      break;
  }
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A 32-bit bottom-up BMP as 0x00RRGGBB rows from the top; false when it is not one.
bool DecodeBmp(const std::vector<uint8_t>& bmp, tw_test::Picture* out) {
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  out->width = int(Le32(bmp, 18));
  out->height = int(Le32(bmp, 22));
  if (out->width < 1 || out->height < 1 || bmp.size() != 54 + size_t(out->width) * out->height * 4) return false;
  out->pixels.resize(size_t(out->width) * out->height);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      const uint8_t* p = &bmp[54 + (size_t(out->height - 1 - y) * out->width + x) * 4];
      out->pixels[size_t(y) * out->width + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  return true;
}

// Set TW_WRITE_REFERENCE to a folder to write the three screenshots there as BMP files.
TEST(OverlayRun, BrowserToastAndFilmstripOnScreenThroughOpenGlMatchTheirReferencePictures) {
  setenv("KORVANE_REWIND_INTERVAL", "4", 1);
  setenv("KORVANE_RUN_FRAMES", "42", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunProgram("[General]\nAutosave = 0\n[Graphics]\nOutputMethod = OpenGL\nWindowSize = 512x448\n"
                        "IgnoreAspectRatio = 1\nLinearFiltering = 0\n[Sound]\nEnableAudio = 0\n",
                        "widescreen_level", "offscreen", ShootingFrame);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* name : {"KORVANE_REWIND_INTERVAL", "KORVANE_RUN_FRAMES"}) unsetenv(name);
  ASSERT_EQ(code, 0) << out << err;
  if ((out + err).find("renderer initialized: opengl") == std::string::npos)
    GTEST_SKIP() << "no OpenGL 3.3 context under the offscreen driver:\n" << out << err;

  if (const char* write_to = std::getenv("TW_WRITE_REFERENCE"))
    for (int i = 0; i < 3; ++i) tw_test::write_file(std::string(write_to) + "/" + kShotNames[i] + ".bmp", g_shots[i]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kShotNames[i]);
    tw_test::Picture shot, reference;
    ASSERT_TRUE(DecodeBmp(g_shots[i], &shot)) << out << err;
    ASSERT_TRUE(tw_test::load_png(std::string(TW_HOST_REFERENCE_DIR "/") + kShotNames[i] + ".png", &reference));
    ASSERT_EQ(shot.width, reference.width);
    ASSERT_EQ(shot.height, reference.height);
    int transparent = 0;
    for (size_t at = 54 + 3; at < g_shots[i].size(); at += 4) transparent += g_shots[i][at] != 0xFF;
    EXPECT_EQ(transparent, 0);
    int mismatches = 0;
    for (size_t p = 0; p < shot.pixels.size(); ++p)
      if (shot.pixels[p] != reference.pixels[p] && mismatches++ < 5)
        ADD_FAILURE() << "pixel (" << p % shot.width << ", " << p / shot.width << ")";
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
