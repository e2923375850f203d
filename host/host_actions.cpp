/*
 * Binds the key-command dispatcher to host effects and carries configuration changes into the
 * running game. HostInstallCommandActions fills a HostCommandActions table with small wrappers.
 * Each wrapper either flips a field of g_config and sets g_config_dirty, or forwards to the loop,
 * video, run-ahead or state-slot code. ApplyDisplaySettings compares g_config with a copy taken
 * before the change and redoes only the work whose inputs differ. g_config is the record the
 * toggles change first; HostCopyVideoSettings mirrors it into g_video_settings, and the vsync and
 * frame-blend toggles write both records themselves.
 */
#include "host/host_actions.h"

#include <cstdint>

#include <SDL3/SDL.h>

#include "game/game_descriptor.h"
#include "game/title_glue.h"
#include "host/audio/audio_output.h"
#include "host/config/host_config.h"
#include "host/core/window_sdl.h"
#include "host/core/window_sizing.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/host_session.h"
#include "host/input/gamepad.h"
#include "host/input/key_map.h"
#include "host/input/keybinds.h"
#include "host/video/output.h"
#include "host/video/present.h"
#include "runtime/overlay/osd.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rollback.h"

// The fields are copied one by one, so a field added to both records is not mirrored unless it is
// also added here.
void HostCopyVideoSettings(void) {
  g_video_settings.display_aspect = g_config.display_aspect;
  g_video_settings.ignore_aspect_ratio = g_config.ignore_aspect_ratio;
  g_video_settings.linear_filtering = g_config.linear_filtering;
  g_video_settings.output_method = g_config.output_method;
  g_video_settings.frame_blend = g_config.frame_blend;
  g_video_settings.no_sprite_limits = g_config.no_sprite_limits;
  g_video_settings.vsync = g_config.vsync;
  g_video_settings.disable_frame_delay = g_config.disable_frame_delay;
  g_video_settings.shader = g_config.shader;
}

void HostHandWidescreenSetting(const GameDescriptor* descriptor) {
  // The title gets widescreen only when the descriptor supports it and the configuration asks for
  // it; if either is off, 0 is handed over.
  game_set_widescreen_setting(descriptor->widescreen && g_config.widescreen ? 1 : 0);
}

static void ActionFastForward(int on) { HostSetFastForward(on); }
static void ActionTogglePause(int dimmed) { HostTogglePauseCommand(dimmed); }
// The cursor follows fullscreen; the choice is saved to config.ini by the caller.
static void SetFullscreen(bool fullscreen) {
  HostSession& session = g_host_session;
  // The session flag is updated even when there is no window yet, so ActionToggleFullscreen's next
  // reading follows the request.
  if (fullscreen) session.window_flags |= SDL_WINDOW_FULLSCREEN;
  else session.window_flags &= ~uint32_t(SDL_WINDOW_FULLSCREEN);
  if (session.window) SDL_SetWindowFullscreen(session.window, fullscreen);
  session.cursor_shown = !fullscreen;
  HostRestoreCursor();
}
void HostRestoreCursor(void) {
  if (g_host_session.cursor_shown) SDL_ShowCursor();
  else SDL_HideCursor();
}
static void ActionToggleFullscreen(void) {
  // The session's flag is read rather than the window, so the toggle inverts the last request: a
  // clear flag gives true, which means fullscreen.
  const bool fullscreen = (g_host_session.window_flags & SDL_WINDOW_FULLSCREEN) == 0;
  SetFullscreen(fullscreen);
  // The toggle stores only 1 or 0, but ApplyDisplaySettings also treats a stored 2 as fullscreen.
  g_config.fullscreen = fullscreen ? 1 : 0;
  g_config_dirty = 1;
}
static void ActionResizeWindow(int step) {
  const GameDescriptor* descriptor = g_game_descriptor;
  // The base size comes from the current output width and the title's optional size hooks;
  // ApplyDisplaySettings passes step 0 after it sets g_window_scale.
  WindowSize base = WindowBaseSize(g_output_width, descriptor ? descriptor->window_width_hook : nullptr,
                                   descriptor ? descriptor->window_height_hook : nullptr);
  ResizeWindowForScale(g_host_session.window, base, step);
}
static void ActionToggleRenderer(void) {
  // VideoToggleRenderer's return value becomes the stored renderer choice, so config.ini follows
  // whichever renderer the video code ends on.
  g_config.new_renderer = (uint8_t)VideoToggleRenderer();
  g_config_dirty = 1;
}
static void ActionToggleVsync(void) {
  g_config.vsync = g_config.vsync == 0 ? 1 : 0;
  g_video_settings.vsync = g_config.vsync;
  g_config_dirty = 1;
  // ChooseSwapInterval reads g_config.vsync, so the flip has to come before the interval is
  // recomputed.
  VideoApplySwapInterval(ChooseSwapInterval());
}
// `previous` is the configuration as it was before the launcher applied its change; each step
// compares against it, so unchanged settings cause no resize, rewind rebuild or gamepad rescan.
void ApplyDisplaySettings(const HostConfig* previous) {
  const HostConfig& now = g_config;
  HostCopyVideoSettings();
  // Stored values 1 and 2 both mean fullscreen; any other value means windowed.
  const bool fullscreen = now.fullscreen == 1 || now.fullscreen == 2;
  if (now.fullscreen != previous->fullscreen) SetFullscreen(fullscreen);
  const bool automatic_size = now.window_width == 0 || now.window_height == 0;
  // Only an automatic size (width or height 0) in a window is resized, and only when the scale,
  // aspect or fullscreen setting changed; leaving fullscreen with an automatic size resizes the
  // window to the scale.
  if (automatic_size && !fullscreen &&
      (now.window_scale != previous->window_scale || now.display_aspect != previous->display_aspect ||
       now.fullscreen != previous->fullscreen)) {
    // A scale of 0 keeps the current g_window_scale, and larger values are capped: 12 becomes 10.
    if (now.window_scale != 0) g_window_scale = uint8_t(now.window_scale > 10 ? 10 : now.window_scale);
    ActionResizeWindow(0);
  }
  // The swap interval is reapplied every time, because vsync or frame delay may have changed.
  VideoApplySwapInterval(ChooseSwapInterval());
  if (now.frame_blend != previous->frame_blend) UpdateFrameBlend();
  if (now.run_ahead != previous->run_ahead) runahead_set_frames(now.run_ahead);
  const GameDescriptor* descriptor = g_game_descriptor;
  if (descriptor && descriptor->rewind_supported &&
      (now.rewind_enabled != previous->rewind_enabled || now.rewind_depth != previous->rewind_depth ||
       now.rewind_interval != previous->rewind_interval)) {
    // The ring is rebuilt at its new size; the snapshots taken so far go with the old one.
    snes_rewind_configure(now.rewind_enabled, now.rewind_depth, now.rewind_interval);
    snes_rewind_free();
    snes_rewind_init();
  }
  // keybinds.ini is reread on every apply, with no change check.
  keybinds_load(g_host_session.config_path);
  bool inputs_changed = false;
  // All eight player slots are compared; a changed input source or gamepad enable in any slot
  // triggers one rescan.
  for (int player = 0; player < 8; ++player)
    inputs_changed |= now.source_p[player] != previous->source_p[player] ||
                      now.enable_gamepad[player] != previous->enable_gamepad[player];
  if (inputs_changed) RescanGamepads();
}

static void ActionToggleFrameBlend(void) {
  g_config.frame_blend = g_config.frame_blend ? 0 : 1;
  g_video_settings.frame_blend = g_config.frame_blend;
  g_config_dirty = 1;
  UpdateFrameBlend();
}

static void ActionToggleRunAhead(void) {
  g_config_dirty = 1;
  // runahead_next_setting cycles the stored value; the new value is applied at once and its text
  // is shown as a toast.
  g_config.run_ahead = runahead_next_setting(g_config.run_ahead);
  runahead_set_frames(g_config.run_ahead);
  char text[32];
  osd_toast(runahead_setting_text(g_config.run_ahead, text, sizeof text), 0);
}

static void ActionShowToast(const char* text) { osd_toast(text, 0); }

static void ActionLoadState(int slot) {
  g_host_runtime.state_slot_command(2, slot);
  // After a load, the presentation is resynced so the next frame is shown unblended and the pacer
  // restarts.
  ResyncAfterStateLoad();
}
static void ActionSaveState(int slot) { g_host_runtime.state_slot_command(1, slot); }

static void ActionToggleDisplayPerf(void) { osd_toggle_fps(); }

void HostInstallCommandActions(const GameDescriptor* descriptor) {
  // The table is zero-initialised, so any action not assigned here stays null.
  HostCommandActions actions = {};
  actions.load_state = ActionLoadState;
  actions.save_state = ActionSaveState;
  actions.set_fast_forward = ActionFastForward;
  actions.toggle_pause = ActionTogglePause;
  actions.toggle_fullscreen = ActionToggleFullscreen;
  actions.reset_console = ResetConsole;
  actions.resize_window = ActionResizeWindow;
  actions.toggle_renderer = ActionToggleRenderer;
  actions.request_screenshot = RequestScreenshot;
  actions.toggle_vsync = ActionToggleVsync;
  actions.toggle_frame_blend = ActionToggleFrameBlend;
  actions.toggle_run_ahead = ActionToggleRunAhead;
  actions.step_volume = StepVolume;
  actions.toggle_display_perf = ActionToggleDisplayPerf;
  actions.launcher_supported = descriptor->ingame_launcher_supported ? 1 : 0;
  actions.show_toast = ActionShowToast;
  SetHostCommandActions(&actions);
}
