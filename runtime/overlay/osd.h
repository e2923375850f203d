// The on-screen display: short messages (toasts) with the frame-rate and turbo label in one info
// image, and the volume indicator. Images are drawn on demand, only when something changed; the
// host blends them over each presented frame. Emulation (main) thread only.
#pragma once

#include <cstdint>

// The overlays' clock: a millisecond tick counter, and a performance counter with its frequency
// for the frame-rate meter. The host installs SDL's counters; tests install their own. Null (or
// a null member) falls back to the system's monotonic clock.
struct OverlayClock {
  uint32_t (*ticks_ms)(void);
  uint64_t (*counter)(void);
  uint64_t (*frequency)(void);
};
void overlay_set_clock(const OverlayClock* clock);
uint32_t overlay_now_ms(void);

// Shows text for ms milliseconds (below 1: 2,000), replacing any toast showing; null or empty
// text is ignored; at most 127 characters are kept.
void osd_toast(const char* text, int32_t ms);
void osd_toast_slot_saved(int32_t slot);   // "Slot %d saved"
void osd_toast_slot_loaded(int32_t slot);  // "Slot %d loaded"
void osd_toast_slot_empty(int32_t slot);   // "Slot %d empty"
// The info image (toast and FPS label); false (null, 0, 0) when neither shows.
bool osd_toast_image(uint32_t** pixels, int32_t* w, int32_t* h);
// Where the host shows the info image: at most max_width pixels wide (0 or less: no limit; a
// longer toast wraps at spaces onto more lines), and whether the frame-rate label shows (the host
// leaves it out over a screen of its own, whose header it would cover).
void osd_set_info_layout(int32_t max_width, bool show_label);
// The host drew the current toast area.
void osd_toast_presented(void);
// Whether the toast area changed since the host last drew it.
bool osd_toast_changed(void);

// Once per host frame: one sample of the frame rate into a 64-sample running mean.
void osd_fps_tick(void);
void osd_set_fps_visible(bool visible);
void osd_toggle_fps(void);
bool osd_fps_visible(void);
void osd_set_turbo(bool turbo);

// Shows the volume (clamped to 0-100) for 1,500 ms.
void osd_set_volume(int32_t percent);
// The 60 x 160 volume image while it shows; false (null, 0, 0) after.
bool osd_volume_image(uint32_t** pixels, int32_t* w, int32_t* h);

// The toast showing ("" when none) and the frame-rate label ("" when hidden).
const char* osd_toast_text(void);
const char* osd_fps_label(void);
// Everything back to its start (tests).
void osd_reset(void);
