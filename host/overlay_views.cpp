#include "host/overlay_views.h"

#include <cstdio>
#include <cstdlib>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/ingame_launcher.h"
#include "host/input/key_map.h"
#include "host/video/host_env.h"
#include "host/video/present.h"
#include "platform/process.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/overlay_draw.h"
#include "runtime/overlay/state_menu.h"
#include "runtime/services/host_report.h"

namespace {

// Buttons held when a view closed; they reach the game again once released.
uint32_t g_suppression = 0;

uint32_t SdlTicks(void) { return uint32_t(SDL_GetTicks()); }
uint64_t SdlCounter(void) { return SDL_GetPerformanceCounter(); }
uint64_t SdlFrequency(void) { return SDL_GetPerformanceFrequency(); }

bool ThumbnailProvider(uint32_t* buffer, size_t capacity, int32_t* w, int32_t* h) {
  return CaptureThumbnailFrame(buffer, capacity, w, h) != 0;
}

void BlitFit(uint32_t* dst, int32_t pitch_bytes, int32_t dst_w, int32_t dst_h, const uint32_t* src, int32_t src_w,
             int32_t src_h) {
  overlay_blit_fit(reinterpret_cast<uint8_t*>(dst), pitch_bytes, dst_w, dst_h, src, src_w, src_h);
}

void BlitScaled(uint32_t* dst, int32_t pitch_bytes, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* src,
                int32_t src_w, int32_t src_h) {
  // The target's size is not passed: the rectangle itself lies inside it.
  overlay_blit_scaled_alpha(reinterpret_cast<uint8_t*>(dst), pitch_bytes, x + w, y + h, src, src_w, src_h, x, y, w,
                            h);
}

// Player 1's pad word inside a view: the stick, the keyboard (players 1 and 2 packed) and the pad.
uint32_t ViewHeldWord(void) {
  uint32_t keys = 0;
  for (int32_t player = 0; player < 2; ++player)
    if (g_config.source_p[player] == 1) keys |= uint32_t(g_host_input.keyboard_word(player) & 0xFFF) << (12 * player);
  g_key_buttons = keys;
  return g_host_input.pad_stick(0) | keys | g_pad_buttons;
}

// Leaving a view: audio, input and pacing as after a state load.
void CloseView(const char* name, uint32_t pumps, uint32_t held) {
  g_overlay_active = 0;
  ResetAudioRing();
  if (g_paused) AudioOutputPause();
  else AudioOutputResume();
  g_suppression |= held;
  host_breadcrumb("%s CLOSED after %u pumps - guest resuming", name, pumps);
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->reset_hook) descriptor->reset_hook();
  ResyncAfterStateLoad();
}

void RunStateMenuLoop(bool* running) {
  host_breadcrumb("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  g_overlay_active = 1;
  AudioOutputPause();
  uint32_t pumps = 0, held = 0;
  while (state_menu_is_open() && *running) {
    PumpOverlayEvents(running, state_menu_key);
    if (!*running) {
      state_menu_close();
      break;
    }
    held = ViewHeldWord();
    state_menu_pad(held, uint32_t(SDL_GetTicks()));
    DumpOverlayFrames();
    platform_sleep_ms(8);
    ++pumps;
  }
  CloseView("save-state browser", pumps, held);
}

// The self-test switches of the browser: a number >= 0, read once; -1 when off.
struct SelfTests {
  bool read;
  long open_at;   // OVERLAY_SELFTEST
  long load_at;   // OVERLAY_SELFTEST_LOADAT
  bool save_only;
  bool save_load;
};
SelfTests g_selftests;

long FrameSwitch(const char* name) {
  const char* text = GetHostEnv(name);
  if (!text || !*text) return -1;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end != text && value >= 0 ? value : -1;
}

void ReadSelfTests(void) {
  if (g_selftests.read) return;
  g_selftests.read = true;
  g_selftests.open_at = FrameSwitch("OVERLAY_SELFTEST");
  g_selftests.load_at = FrameSwitch("OVERLAY_SELFTEST_LOADAT");
  g_selftests.save_only = GetHostEnv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
  g_selftests.save_load = GetHostEnv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
}

// Opens the browser as a new Select+R would.
bool SelfTestOpen(void) {
  state_menu_check_open(0);
  return state_menu_check_open(kStateMenuChord);
}

void SelfTestPress(uint32_t button) {
  state_menu_pad(button, uint32_t(SDL_GetTicks()));
  state_menu_pad(0, uint32_t(SDL_GetTicks()));
}

void RunSelfTests(uint32_t frame_count) {
  ReadSelfTests();
  if (g_selftests.load_at >= 0 && long(frame_count) == g_selftests.load_at) {
    std::fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", long(frame_count));
    SelfTestOpen();
    SelfTestPress(kStateMenuPadA);
    if (state_menu_is_open()) state_menu_close();
    ResyncAfterStateLoad();
    std::fprintf(stderr, "[overlay_selftest] load issued\n");
  }
  if (g_selftests.open_at < 0 || long(frame_count) != g_selftests.open_at) return;
  std::fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", long(frame_count));
  if (!SelfTestOpen()) {
    std::fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return;
  }
  for (int i = 0; i < 30; ++i) DumpOverlayFrames();
  if (g_selftests.save_only) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    SelfTestPress(kStateMenuPadX);
  } else if (g_selftests.save_load) {
    std::fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    SelfTestPress(kStateMenuPadX);
    DumpOverlayFrames();
    std::fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    SelfTestPress(kStateMenuPadA);
    std::fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", state_menu_is_open() ? "open" : "closed");
  }
  if (state_menu_is_open()) state_menu_close();
  std::fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
               state_menu_is_open() ? "STILL OPEN" : "ok");
  ResyncAfterStateLoad();
}

}  // namespace

void InstallOverlayViews(bool show_fps) {
  static const OverlayClock clock = {SdlTicks, SdlCounter, SdlFrequency};
  overlay_set_clock(&clock);
  OverlayScreenHooks screens = {};
  screens.state_menu_panel = state_menu_panel;
  screens.blit_fit = BlitFit;
  screens.blit_scaled = BlitScaled;
  SetOverlayScreenHooks(&screens);
  state_menu_set_frame_provider(ThumbnailProvider);
  AudioOutputSetVolumeDisplay(osd_set_volume);
  if (show_fps) osd_set_fps_visible(true);
  g_suppression = 0;
  g_selftests = SelfTests{};
}

void UninstallOverlayViews(void) {
  SetOverlayScreenHooks(nullptr);
  state_menu_set_frame_provider(nullptr);
  AudioOutputSetVolumeDisplay(nullptr);
  overlay_set_clock(nullptr);
}

void BlitOsdLayers(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor) {
  if (!pixels || divisor < 1) return;
  uint8_t* target = reinterpret_cast<uint8_t*>(pixels);
  uint32_t* image = nullptr;
  int32_t w = 0, h = 0;
  if (osd_toast_image(&image, &w, &h))
    overlay_blit_scaled_alpha(target, pitch_bytes, width, height, image, w, h, 4 / divisor, 4 / divisor, w / divisor,
                              h / divisor);
  if (osd_volume_image(&image, &w, &h))
    overlay_blit_scaled_alpha(target, pitch_bytes, width, height, image, w, h, width - 4 / divisor - w / divisor,
                              (height - h / divisor) / 2, w / divisor, h / divisor);
  osd_toast_presented();
}

bool OverlayRequestPending(void) { return g_state_menu_request || g_rewind_request || g_launcher_request; }

bool OverlayGuestFrameStep(uint32_t frame_count, uint32_t held, uint32_t* input, bool* running, const char** reason) {
  RunSelfTests(frame_count);
  uint32_t word = state_menu_new_presses(held);
  const uint32_t suppressed = g_suppression;
  g_suppression &= word;

  // The in-game launcher comes first; its request never survives a pass.
  if (InGameLauncherFrameStep(frame_count, held, running, reason)) {
    g_suppression |= held | ViewHeldWord();
    return true;
  }
  // The rewind filmstrip is not part of this build: its request never survives a pass.
  g_rewind_request = 0;

  state_menu_check_open(word & ~suppressed);
  if (g_state_menu_request) {
    g_state_menu_request = 0;
    if (!state_menu_is_open()) state_menu_check_open(kStateMenuChord);
  }
  if (state_menu_is_open()) {
    RunStateMenuLoop(running);
    return true;
  }
  *input = word & ~suppressed;
  return false;
}

void OverlayCaptureFrame(void) {
  const GameDescriptor* descriptor = g_game_descriptor;
  PresentSource source = PresentSourceFromFramebuffer(0, 0);
  int32_t width = descriptor && descriptor->widescreen ? g_output_width : 256;
  int32_t height = g_output_height;
  // The thumbnail reads rows at the frame's width: only a frame drawn at that pitch fits.
  if (!source.pixels || source.pitch_pixels != width || size_t(width) * size_t(height) > source.pixel_count) return;
  state_menu_capture_thumb(source.pixels, width, height);
}

void PumpOverlayEvents(bool* running, OverlayKeyCallbackFn callback) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (g_host_input.handle_gamepad_event(&event)) continue;
    if (event.type == SDL_EVENT_QUIT) {
      *running = false;
    } else if (event.type == SDL_EVENT_KEY_DOWN) {
      if (callback == state_menu_key) {
        KeyCommand command = FindKeyCommand(event.key.key, event.key.mod);
        if (command >= 1 && command <= 12) HandleCommand(command, 1);
      }
      if (callback) callback(int32_t(event.key.key), event.key.repeat);
    } else if (event.type == SDL_EVENT_KEY_UP) {
      KeyCommand command = FindKeyCommand(event.key.key, event.key.mod);
      if (command) HandleCommand(command, 0);
    }
  }
}
