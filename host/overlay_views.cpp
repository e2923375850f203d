/*
 * Runs the host's guest-freezing overlay views, the save-state browser and the rewind filmstrip,
 * and supplies the clock, blit and thumbnail hooks the overlay runtime draws with.
 * OverlayGuestFrameStep gives the in-game launcher the first turn, then the rewind gesture or
 * request, then the save-state chord. When a view opens, RunViewLoop pumps events and pad input
 * until it closes, and only a pass where nothing opened hands the filtered pad word to the guest.
 * g_suppression carries buttons still held as a view closes, so they stay out of the game until
 * released. InstallOverlayViews sets the hooks and UninstallOverlayViews clears them, and
 * environment switches drive self-tests, one through a virtual SDL gamepad, over the same paths.
 */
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
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/video/host_env.h"
#include "host/video/present.h"
#include "platform/process.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/overlay_draw.h"
#include "runtime/overlay/rewind_overlay.h"
#include "runtime/overlay/state_menu.h"
#include "runtime/state/rewind.h"
#include "services/host_report.h"

namespace {

// Buttons held when a view closed; they reach the game again once released.
uint32_t g_suppression = 0;

// SDL's 64-bit millisecond count is truncated to 32 bits, so the ticks wrap; FilmstripScrubRepeat
// relies on unsigned differences for that.
uint32_t SdlTicks(void) { return uint32_t(SDL_GetTicks()); }
uint64_t SdlCounter(void) { return SDL_GetPerformanceCounter(); }
uint64_t SdlFrequency(void) { return SDL_GetPerformanceFrequency(); }

// Turns the capture's int result into a bool: any nonzero value counts as a delivered frame.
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
  // Each keyboard-sourced player contributes 12 bits, and player 2's are shifted up by 12: their
  // bit 0 lands at bit 12. g_key_buttons is refreshed as a side effect.
  uint32_t keys = 0;
  for (int32_t player = 0; player < 2; ++player)
    if (g_config.source_p[player] == 1) keys |= uint32_t(g_host_input.keyboard_word(player) & 0xFFF) << (12 * player);
  g_key_buttons = keys;
  return g_host_input.pad_stick(0) | keys | g_pad_buttons;
}

// Leaving a view: audio, input and pacing as after a state load. The filmstrip's own commit is a
// state load the rewind ring must survive: it takes the new state generation as seen.
void CloseView(const char* name, uint32_t pumps, uint32_t held, bool adopt_generation) {
  // The audio ring is emptied first; output then resumes only if the game is not paused.
  g_overlay_active = 0;
  ResetAudioRing();
  if (g_paused) AudioOutputPause();
  else AudioOutputResume();
  if (adopt_generation) HostAdoptStateGeneration();
  // A suppressed bit is dropped in OverlayGuestFrameStep once it is missing from the word
  // state_menu_new_presses returns.
  g_suppression |= held;
  host_breadcrumb("%s CLOSED after %u pumps - guest resuming", name, pumps);
  const GameDescriptor* descriptor = g_game_descriptor;
  // The descriptor's reset hook runs before the resync, on every close.
  if (descriptor && descriptor->reset_hook) descriptor->reset_hook();
  ResyncAfterStateLoad();
}

// ---- The pad self-test (OVERLAY_SELFTEST_PAD): a virtual gamepad opens and closes both views ----

enum : int32_t {
  // Button indices on the virtual gamepad. kSelfPadButtons is also the count the pad is created
  // with, so ReleaseSelfTestPadButtons clears every button.
  kSelfPadButtons = 15,
  kSelfPadSouth = 0,
  kSelfPadBack = 4,
  kSelfPadRightStick = 8,
  kSelfPadRightShoulder = 10,
  kSelfPadDown = 12,
  kSelfPadLeft = 13,
};
enum SelfPadTarget : int32_t { kSelfPadNone = 0, kSelfPadBrowser, kSelfPadRewind };

// at is the first test frame; frame_seen and last_frame make OverlayPadSelfTestStep act at most
// once per frame count; the opened flags are set from inside the views.
struct PadSelfTest {
  long at;  // frame N; -1 off
  SDL_JoystickID id;
  SDL_Joystick* handle;
  SelfPadTarget target;
  bool browser_opened, rewind_opened;
  uint32_t failures;
  bool frame_seen;
  uint32_t last_frame;
};
PadSelfTest g_pad_selftest = {-1, 0, nullptr, kSelfPadNone, false, false, 0, false, 0};

void SelfPadButton(int32_t button, bool down) {
  if (g_pad_selftest.handle) SDL_SetJoystickVirtualButton(g_pad_selftest.handle, button, down);
}

// Inside a view, once per pump: the target opened; after a moment a move, then B to close it.
void OverlayPadSelfTest(uint32_t pump) {
  // The schedule counts pumps: pump 0 marks the target opened and pump 2 lets go of the opening
  // chord. Pumps 6 to 9 tap Down or Left, and pump 14 presses South to close. Pump 40 records a
  // failure and forces the view shut.
  if (g_pad_selftest.at < 0 || g_pad_selftest.target == kSelfPadNone) return;
  const bool browser = g_pad_selftest.target == kSelfPadBrowser;
  if (pump == 0) (browser ? g_pad_selftest.browser_opened : g_pad_selftest.rewind_opened) = true;
  if (pump == 2) ReleaseSelfTestPadButtons();
  if (pump == 6) SelfPadButton(browser ? kSelfPadDown : kSelfPadLeft, true);
  if (pump == 9) SelfPadButton(browser ? kSelfPadDown : kSelfPadLeft, false);
  if (pump == 14) SelfPadButton(kSelfPadSouth, true);
  if (pump == 40) {
    std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                 browser ? "save-state browser" : "rewind");
    g_pad_selftest.failures += 1;
    if (browser) state_menu_close();
    else snes_rewind_cancel();
  }
}

// One guest-freezing view: its loop runs while the view is open, then closes as after a state
// load.
struct ViewLoop {
  const char* name;
  const char* opening;  // the OPEN line
  bool (*is_open)(void);
  OverlayKeyCallbackFn keys;
  void (*abandon)(void);         // a quit inside
  void (*pad)(uint32_t held);    // player 1's pad word, once per pump
  bool adopt_generation;         // the view loads states the rewind ring must survive
};

// held keeps the last pump's word, which CloseView adds to suppression; if the view is already
// shut on entry, no pump runs and held stays 0. The 8 ms sleep caps the loop at about 125 pumps a
// second.
void RunViewLoop(const ViewLoop* view, bool* running) {
  host_breadcrumb("%s", view->opening);
  g_overlay_active = 1;
  AudioOutputPause();
  uint32_t pumps = 0, held = 0;
  while (view->is_open() && *running) {
    PumpOverlayEvents(running, view->keys);
    if (!*running) {
      view->abandon();
      break;
    }
    OverlayPadSelfTest(pumps);
    held = ViewHeldWord();
    view->pad(held);
    DumpOverlayFrames();
    platform_sleep_ms(8);
    ++pumps;
  }
  CloseView(view->name, pumps, held, view->adopt_generation);
}

void RunStateMenuLoop(bool* running) {
  // The lambda supplies the current tick so the browser can time its pad input.
  static const ViewLoop browser = {
      "save-state browser",
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)",
      state_menu_is_open,
      state_menu_key,
      state_menu_close,
      [](uint32_t held) { state_menu_pad(held, uint32_t(SDL_GetTicks())); },
      false};
  RunViewLoop(&browser, running);
}

enum : uint32_t { kPadB = 0x001, kPadLeft = 0x040, kPadRight = 0x080, kPadA = 0x100 };
// A held scrub direction first repeats 350 ms after the press, then every 90 ms.
enum : uint32_t { kScrubFirstRepeatMs = 350, kScrubRepeatMs = 90 };

}  // namespace

// Returns the direction to step once more, or 0. Example: Right pressed at tick 1000 stores 1000
// and returns 0, because FilmstripPadWord takes the press's own step. At 1350 it returns 1 and
// stores 1350, and the next repeat comes at 1440. Left and Right together, or neither, give
// direction 0; reversing direction restarts the timing.
int32_t FilmstripScrubRepeat(FilmstripScrub* scrub, uint32_t held, uint32_t now) {
  const uint32_t sides = held & (kPadLeft | kPadRight);
  const int32_t direction = sides == kPadLeft ? -1 : sides == kPadRight ? 1 : 0;
  int32_t again = 0;
  if (direction != 0 && direction == scrub->held_direction) {
    // Unsigned differences stay right across the tick counter's wrap.
    if (now - scrub->pressed_at >= kScrubFirstRepeatMs && now - scrub->repeated_at >= kScrubRepeatMs) {
      again = direction;
      scrub->repeated_at = now;
    }
  } else if (direction != 0) {
    scrub->pressed_at = scrub->repeated_at = now;
  }
  scrub->held_direction = direction;
  return again;
}

namespace {

// The filmstrip's pad: edges of the previous pump's word, and the held direction's repeat.
struct FilmstripPad {
  uint32_t previous;
  FilmstripScrub scrub;
};
FilmstripPad g_filmstrip_pad;

void FilmstripPadWord(uint32_t held) {
  // Only bits that were clear in the previous pump's word count as presses.
  const uint32_t pressed = held & ~g_filmstrip_pad.previous;
  g_filmstrip_pad.previous = held;
  if (pressed & kPadLeft) snes_rewind_step(-1);
  if (pressed & kPadRight) snes_rewind_step(1);
  if (pressed & kPadA) snes_rewind_commit();
  if (pressed & kPadB) snes_rewind_cancel();
  if (int32_t again = FilmstripScrubRepeat(&g_filmstrip_pad.scrub, held, uint32_t(SDL_GetTicks())))
    snes_rewind_step(again);
}

}  // namespace

// Buttons already held as the filmstrip opens act only once pressed again.
void RunRewindFilmstrip(bool* running) {
  static const ViewLoop filmstrip = {
      "rewind filmstrip",
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)",
      snes_rewind_is_browsing,
      OverlayKeyCallback,
      [] { snes_rewind_cancel(); },
      FilmstripPadWord,
      true};
  // Seeding previous with the current word keeps buttons already down from counting as presses;
  // the scrub state starts from zero.
  g_filmstrip_pad = FilmstripPad{ViewHeldWord(), {}};
  RunViewLoop(&filmstrip, running);
}

namespace {

// The self-test switches of the browser: a number >= 0, read once; -1 when off.
struct SelfTests {
  bool read;
  long open_at;   // OVERLAY_SELFTEST
  long load_at;   // OVERLAY_SELFTEST_LOADAT
  bool save_only;
  bool save_load;
};
SelfTests g_selftests;

// Parses a leading decimal number, so "12abc" gives 12. An unset, empty, non-numeric or negative
// value gives -1.
long FrameSwitch(const char* name) {
  const char* text = GetHostEnv(name);
  if (!text || !*text) return -1;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  return end != text && value >= 0 ? value : -1;
}

void ReadSelfTests(void) {
  // Read once per install: InstallOverlayViews resets g_selftests, so a new install reads the
  // environment again.
  if (g_selftests.read) return;
  g_selftests.read = true;
  g_selftests.open_at = FrameSwitch("OVERLAY_SELFTEST");
  g_selftests.load_at = FrameSwitch("OVERLAY_SELFTEST_LOADAT");
  // Only presence counts: an empty value still switches these on.
  g_selftests.save_only = GetHostEnv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
  g_selftests.save_load = GetHostEnv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
}

// Opens the browser as a new Select+R would.
bool SelfTestOpen(void) {
  state_menu_check_open(0);
  return state_menu_check_open(kStateMenuChord);
}

// Press and release at the same tick, so the browser sees a single press.
void SelfTestPress(uint32_t button) {
  state_menu_pad(button, uint32_t(SDL_GetTicks()));
  state_menu_pad(0, uint32_t(SDL_GetTicks()));
}

void RunSelfTests(uint32_t frame_count) {
  ReadSelfTests();
  // The load switch is checked first, so a load and an open scheduled for the same frame both run,
  // in that order.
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
  // Thirty presentation passes draw the open browser before any scripted press.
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
  // Static because the runtime keeps the pointer after this call returns.
  static const OverlayClock clock = {SdlTicks, SdlCounter, SdlFrequency};
  overlay_set_clock(&clock);
  OverlayScreenHooks screens = {};
  screens.state_menu_panel = state_menu_panel;
  screens.rewind_overlay = snes_rewind_overlay;
  screens.blit_fit = BlitFit;
  screens.blit_scaled = BlitScaled;
  SetOverlayScreenHooks(&screens);
  state_menu_set_frame_provider(ThumbnailProvider);
  AudioOutputSetVolumeDisplay(osd_set_volume);
  if (show_fps) osd_set_fps_visible(true);
  // Clears state left from an earlier install: suppressed buttons and the self-test switches,
  // which are read again.
  g_suppression = 0;
  g_selftests = SelfTests{};
}

void UninstallOverlayViews(void) {
  // The virtual pad is released before the hooks are cleared.
  OverlayPadSelfTestDetach();
  SetOverlayScreenHooks(nullptr);
  state_menu_set_frame_provider(nullptr);
  AudioOutputSetVolumeDisplay(nullptr);
  overlay_set_clock(nullptr);
}

// divisor shrinks the 4-pixel margin and both images, with integer division. Example, width 256
// and divisor 2: margin 2, so the info layout gets (256-4)*2 = 504. The toast is drawn at (2,2) at
// half size, and the volume image sits 2 pixels from the right edge, centred vertically. A divisor
// above 4 leaves no margin.
void BlitOsdLayers(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor) {
  if (!pixels || divisor < 1) return;
  uint8_t* target = reinterpret_cast<uint8_t*>(pixels);
  uint32_t* image = nullptr;
  int32_t w = 0, h = 0;
  // The toast stays inside the picture; the frame-rate label stays off the runtime's own screens,
  // whose header it would cover (nor is there a game frame rate while they show).
  const int32_t margin = 4 / divisor;
  osd_set_info_layout((width - 2 * margin) * divisor, !state_menu_is_open() && !snes_rewind_is_browsing());
  if (osd_toast_image(&image, &w, &h))
    overlay_blit_scaled_alpha(target, pitch_bytes, width, height, image, w, h, 4 / divisor, 4 / divisor, w / divisor,
                              h / divisor);
  if (osd_volume_image(&image, &w, &h))
    overlay_blit_scaled_alpha(target, pitch_bytes, width, height, image, w, h, width - 4 / divisor - w / divisor,
                              (height - h / divisor) / 2, w / divisor, h / divisor);
  osd_toast_presented();
}

bool OverlayRequestPending(void) { return g_state_menu_request || g_rewind_request || g_launcher_request; }

// Returns true when the in-game launcher or a view took this pass, and then *input is left
// unwritten. suppressed is copied before the mask is narrowed, so this pass still filters with the
// full earlier set.
bool OverlayGuestFrameStep(uint32_t frame_count, uint32_t held, uint32_t* input, bool* running, const char** reason) {
  RunSelfTests(frame_count);
  uint32_t word = state_menu_new_presses(held);
  const uint32_t suppressed = g_suppression;
  g_suppression &= word;

  // The in-game launcher comes first; its request never survives a pass.
  if (InGameLauncherFrameStep(frame_count, held, running, reason)) {
    // The held word and the view word are both suppressed, so buttons used in the in-game launcher
    // stay out of the game until released.
    g_suppression |= held | ViewHeldWord();
    return true;
  }

  // The gesture is read every pass so that a held one stays latched.
  const bool gesture = PadGestureFires(&g_rewind_gesture, uint16_t(held), g_pad_slots[0].held);
  const bool rewind_wanted = g_rewind_request || gesture;
  g_rewind_request = 0;
  // The request is cleared even when the filmstrip does not open: when a view is already showing,
  // or snes_rewind_open fails.
  if (rewind_wanted && !snes_rewind_is_browsing() && !state_menu_is_open() && snes_rewind_open()) {
    RunRewindFilmstrip(running);
    return true;
  }

  // Suppressed bits are removed, so a chord still held from a closing view cannot reopen the
  // browser; an outside request then opens it with the full chord.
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
  // The frame is 256 pixels wide unless the game is widescreen.
  int32_t width = descriptor && descriptor->widescreen ? g_output_width : 256;
  int32_t height = g_output_height;
  // The thumbnail reads rows at the frame's width: only a frame drawn at that pitch fits.
  if (!source.pixels || source.pitch_pixels != width || size_t(width) * size_t(height) > source.pixel_count) return;
  state_menu_capture_thumb(source.pixels, width, height);
}

// Gamepad events are consumed first. Key presses run key commands 1 to 12 only in the save-state
// browser, while key releases reach HandleCommand in every view.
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

void OverlayKeyCallback(int32_t key, bool repeat) {
  (void)repeat;  // a held arrow key scrubs
  // Enter, keypad Enter and Space all commit.
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      snes_rewind_commit();
      break;
    case SDLK_ESCAPE:
      snes_rewind_cancel();
      break;
    case SDLK_RIGHT:
      snes_rewind_step(1);
      break;
    case SDLK_LEFT:
      snes_rewind_step(-1);
      break;
    default:
      break;
  }
}

void ReleaseSelfTestPadButtons(void) {
  // Clears every button the virtual pad was created with.
  for (int32_t button = 0; button < kSelfPadButtons; ++button) SelfPadButton(button, false);
}

void OverlayPadSelfTestAttach(void) {
  // Every field resets on each attach, so failures from an earlier run do not carry over.
  g_pad_selftest = PadSelfTest{-1, 0, nullptr, kSelfPadNone, false, false, 0, false, 0};
  g_pad_selftest.at = FrameSwitch("OVERLAY_SELFTEST_PAD");
  if (g_pad_selftest.at < 0) return;
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = kSelfPadButtons;
  desc.name = "korvane self-test pad";
  g_pad_selftest.id = SDL_AttachVirtualJoystick(&desc);
  // An id of 0 means the attach failed; the handle then stays null and the failure is counted
  // below.
  if (g_pad_selftest.id) g_pad_selftest.handle = SDL_OpenJoystick(g_pad_selftest.id);
  const bool attached = g_pad_selftest.handle != nullptr;
  std::fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", attached ? "attached" : "FAILED to attach");
  if (!attached) {
    g_pad_selftest.failures += 1;
    return;
  }
  SetSelfTestPad(int32_t(g_pad_selftest.id));
}

void OverlayPadSelfTestDetach(void) {
  // The input side lets go of the pad before the handle is closed and the device detached.
  if (g_pad_selftest.id) SetSelfTestPad(0);
  if (g_pad_selftest.handle) SDL_CloseJoystick(g_pad_selftest.handle);
  if (g_pad_selftest.id) SDL_DetachVirtualJoystick(g_pad_selftest.id);
  g_pad_selftest.handle = nullptr;
  g_pad_selftest.id = 0;
}

void OverlayPadSelfTestStep(uint32_t frame_count) {
  PadSelfTest& test = g_pad_selftest;
  // Every frame number after at is measured from it. At at the pad holds Select+R for the browser,
  // at at+60 Select+R3 for rewind, and at at+120 the verdict prints. Each chord stays down on the
  // frame after its press and is released on the other frames. Repeated calls with the same frame
  // count do nothing.
  if (test.at < 0 || (test.frame_seen && frame_count == test.last_frame)) return;
  test.frame_seen = true;
  test.last_frame = frame_count;
  const long frame = long(frame_count);
  if (frame == test.at) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame_count);
    test.target = kSelfPadBrowser;
    SelfPadButton(kSelfPadBack, true);
    SelfPadButton(kSelfPadRightShoulder, true);
  } else if (frame == test.at + 60) {
    std::fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame_count);
    test.target = kSelfPadRewind;
    SelfPadButton(kSelfPadBack, true);
    SelfPadButton(kSelfPadRightStick, true);
  } else if (frame == test.at + 120) {
    const bool both = test.browser_opened && test.rewind_opened;
    if (!both) {
      std::fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                   test.browser_opened ? "rewind" : "the save-state browser");
      test.failures += 1;
    }
    std::fprintf(stderr, "[overlay_selftest_pad] %s\n",
                 test.failures ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
  } else if (frame != test.at + 1 && frame != test.at + 61) {
    // A chord stays down through the next frame too: its press reaches the input only at the
    // next event pump, and when the pass that pressed it also ran a frame, only the next frame's
    // guest step can see it.
    ReleaseSelfTestPadButtons();
  }
}

bool OverlaySelfTestFailed(void) { return g_pad_selftest.failures != 0; }
