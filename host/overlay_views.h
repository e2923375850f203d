// The views that freeze the guest while they are open, and the host's side of the on-screen
// display. The save-state browser and the rewind filmstrip each run their own small event loop
// inside one pass of the main loop: no guest frame runs and the audio device is paused; on closing the host resets the audio
// ring, re-seeds the pacer, drops the frame-blend history and keeps the buttons still held away
// from the game until they are released.
#pragma once

#include <cstdint>

// Installs the overlays' clock (SDL's counters), the toast and volume layers, the browser's panel
// and frame provider, the volume display and the DisplayPerf action; shows the frame-rate meter
// when show_fps is set.
void InstallOverlayViews(bool show_fps);
void UninstallOverlayViews(void);

// Draws the toast and volume images over a frame whose pixels are `divisor` times the images'
// scale, then tells the runtime the toast was presented.
void BlitOsdLayers(uint32_t* pixels, int32_t pitch_bytes, int32_t width, int32_t height, int32_t divisor);

// Whether a command asked for a view (a paused loop still serves it).
bool OverlayRequestPending(void);

// Steps 2-4 of a guest frame. held: player 1's pad word (stick, keyboard and gamepad). Returns
// true when a view ran or a self-test took the pass (the pass ends; *running may be cleared, with
// the loop's exit reason in *reason); otherwise *input is the game's input without the buttons
// still suppressed.
bool OverlayGuestFrameStep(uint32_t frame_count, uint32_t held, uint32_t* input, bool* running, const char** reason);

// After a frame's render pass: the frame becomes the browser's next thumbnail.
void OverlayCaptureFrame(void);

// The event pump inside a view: gamepad events first, a quit clears *running, keys go to the
// callback (and, for the browser, player 1's key-map buttons to the command handler).
typedef void (*OverlayKeyCallbackFn)(int32_t key, bool repeat);
void PumpOverlayEvents(bool* running, OverlayKeyCallbackFn callback);

// The rewind filmstrip's loop over the ring the caller opened (snes_rewind_open); a quit inside
// cancels it and clears *running.
void RunRewindFilmstrip(bool* running);
// The filmstrip's pad auto-repeat: while exactly one of Left and Right stays held, the direction
// to step again at now (ms), 350 ms after it went down and then every 90 ms; else 0. The press
// itself steps on its own.
struct FilmstripScrub {
  int32_t held_direction;
  uint32_t pressed_at;
  uint32_t repeated_at;
};
int32_t FilmstripScrubRepeat(FilmstripScrub* scrub, uint32_t held, uint32_t now);
// The filmstrip's keys: Enter or Space commit, Escape cancels, Right steps newer, Left older.
void OverlayKeyCallback(int32_t key, bool repeat);

// The pad self-test (OVERLAY_SELFTEST_PAD = N): at start-up a virtual gamepad is attached and
// becomes player 1's only pad; at frame N it holds Select+R, at N + 60 Select+R3, and inside each
// view it scrubs once and presses B; at N + 120 it reports whether both views opened and closed.
void OverlayPadSelfTestAttach(void);
void OverlayPadSelfTestDetach(void);
// Once per main-loop pass, after the events: acts on each new frame count.
void OverlayPadSelfTestStep(uint32_t frame_count);
void ReleaseSelfTestPadButtons(void);
// Whether a self-test reported a failure (the run then ends with a failing status).
bool OverlaySelfTestFailed(void);
