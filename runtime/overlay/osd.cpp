/*
 * Keeps on-screen overlay state in one lazily initialised struct and renders two images on
 * request: an info panel with the frame-rate label and a wrapped toast, and a volume bar. The
 * setters only change text and values and raise flags: dirty for a needed redraw, and changed for
 * a change the host has not yet presented. The image getters expire timed items against the
 * overlay clock, redraw into fixed buffers only when dirty, and return pointers into those
 * buffers. osd_fps_tick feeds a 64-sample running mean of frame rates. The clock can be replaced
 * entry by entry through overlay_set_clock, with platform monotonic time as the fallback.
 */
#include "runtime/overlay/osd.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "runtime/overlay/overlay_draw.h"

namespace {

constexpr int32_t kFpsSamples = 64;
// 16 pixels per character plus 8 pixels of margin, for up to 64 columns: 1032 pixels.
constexpr int32_t kInfoMaxWidth = 16 * 64 + 8;
// The frame-rate label and a toast wrapped on up to five lines, 18 pixels apart.
constexpr int32_t kInfoMaxLines = 6;
constexpr int32_t kInfoLineStep = 9;  // in osd_draw_text's units of two pixels
// 24 pixels for the first line plus 18 for each further line: 24 + 2*9*5 = 114.
constexpr int32_t kInfoMaxHeight = 24 + 2 * kInfoLineStep * (kInfoMaxLines - 1);
constexpr int32_t kVolumeWidth = 60;
constexpr int32_t kVolumeHeight = 160;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t default_ticks_ms(void) { return uint32_t(platform_monotonic_ms()); }
uint64_t default_counter(void) { return platform_monotonic_ns(); }
// The default counter counts nanoseconds, so its frequency is 1e9 per second.
uint64_t default_frequency(void) { return 1000000000ull; }

OverlayClock g_clock = {default_ticks_ms, default_counter, default_frequency};

struct Osd {
  char toast[64];
  bool toast_showing;
  uint32_t toast_deadline;
  char fps_label[64];
  bool label_hidden;     // the host shows a screen of its own where the label would go
  int32_t info_limit;    // the widest info image the host can show; 0 for no limit
  bool fps_visible;
  bool turbo;
  float ring[kFpsSamples];
  int32_t ring_index;
  bool ring_filled;
  float mean;
  uint64_t last_counter;
  bool changed;
  bool dirty;
  uint32_t info[kInfoMaxWidth * kInfoMaxHeight];
  int32_t info_w, info_h;
  int32_t volume;
  bool volume_showing;
  uint32_t volume_deadline;
  bool volume_dirty;
  uint32_t volume_image[kVolumeWidth * kVolumeHeight];
};

Osd g_osd = {};
bool g_osd_ready = false;

// The first use, and the first use after osd_reset, zeroes the whole state, sets the volume to 100
// and marks both images for redraw.
Osd& osd() {
  if (!g_osd_ready) {
    std::memset(&g_osd, 0, sizeof g_osd);
    g_osd.volume = 100;
    g_osd.dirty = g_osd.volume_dirty = true;
    g_osd_ready = true;
  }
  return g_osd;
}

// Tick counters wrap: a deadline has come when the distance to it is no longer positive.
inline bool reached(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

void rebuild_fps_label(Osd& o) {
  char label[64] = "";
  if (o.fps_visible) {
    float value = 0.0f;
    if (o.ring_filled) value = o.mean;
    else if (o.ring_index > 0) value = o.mean * kFpsSamples / float(o.ring_index);
    // Rounded to the nearest whole frame rate.
    int32_t fps = int32_t(value + 0.5f);
    std::snprintf(label, sizeof label, o.turbo ? "%d FPS  TURBO" : "%d FPS", fps);
  } else if (o.turbo) {
    std::snprintf(label, sizeof label, "TURBO");
  }
  // An unchanged label leaves the image as it is.
  if (std::strcmp(label, o.fps_label) == 0) return;
  // changed is raised only when the label disappears, since the panel can then shrink or vanish;
  // new label text only marks the image for redraw.
  if (!label[0]) o.changed = true;
  std::memcpy(o.fps_label, label, sizeof label);
  o.dirty = true;
}

// Splits the toast into lines of at most `columns` characters, at spaces where it can; returns
// the line count (at most max_lines, the rest is left out).
int32_t wrap_toast(const char* text, int32_t columns, char (*lines)[65], int32_t max_lines) {
  int32_t count = 0;
  int32_t length = int32_t(std::strlen(text));
  int32_t at = 0;
  while (at < length && count < max_lines) {
    int32_t take = length - at;
    int32_t next = length;
    if (take > columns) {
      take = columns;
      // Looks for the last space at or before column `columns`; that index is inside the text
      // because take > columns. With "Slot 1 saved ok" and 10 columns, the space at index 6 gives
      // "Slot 1", and the next line starts at "saved ok". Without a space, the line is cut at
      // exactly `columns` characters.
      for (int32_t i = columns; i > 0; --i)
        if (text[at + i] == ' ') {
          take = i;
          break;
        }
      next = at + take;
      while (next < length && text[next] == ' ') ++next;
    }
    // take never exceeds columns, and columns is at most (1032-8)/16 = 64, so each line fits in 65
    // bytes.
    std::snprintf(lines[count++], 65, "%.*s", int(take), text + at);
    at = next;
  }
  return count;
}

void toast_text(const char* format, int32_t slot) {
  char text[64];
  std::snprintf(text, sizeof text, format, slot);
  // A duration of 0 selects the default toast time.
  osd_toast(text, 0);
}

}  // namespace

void overlay_set_clock(const OverlayClock* clock) {
  // A null clock, or any null entry, falls back to the matching platform default.
  g_clock.ticks_ms = clock && clock->ticks_ms ? clock->ticks_ms : default_ticks_ms;
  g_clock.counter = clock && clock->counter ? clock->counter : default_counter;
  g_clock.frequency = clock && clock->frequency ? clock->frequency : default_frequency;
}

uint32_t overlay_now_ms(void) { return g_clock.ticks_ms(); }

void osd_toast(const char* text, int32_t ms) {
  if (!text || !*text) return;
  Osd& o = osd();
  std::snprintf(o.toast, sizeof o.toast, "%s", text);
  o.toast_showing = true;
  // Durations below 1 ms become 2000 ms; the 32-bit deadline may wrap, and reached() accounts for
  // that.
  o.toast_deadline = overlay_now_ms() + uint32_t(ms < 1 ? 2000 : ms);
  o.changed = o.dirty = true;
}

void osd_toast_slot_saved(int32_t slot) { toast_text("Slot %d saved", slot); }
void osd_toast_slot_loaded(int32_t slot) { toast_text("Slot %d loaded", slot); }
void osd_toast_slot_empty(int32_t slot) { toast_text("Slot %d empty", slot); }

bool osd_toast_image(uint32_t** pixels, int32_t* w, int32_t* h) {
  Osd& o = osd();
  // Toast expiry is checked only here, when the image is requested.
  if (o.toast_showing && reached(overlay_now_ms(), o.toast_deadline)) {
    o.toast_showing = false;
    o.toast[0] = '\0';
    o.changed = o.dirty = true;
  }
  bool has_label = o.fps_label[0] != '\0' && !o.label_hidden;
  // With neither a toast nor a visible label, the caller gets a null image and false.
  if (!o.toast_showing && !has_label) {
    *pixels = nullptr;
    *w = *h = 0;
    return false;
  }
  if (o.dirty) {
    // A toast wider than the host can show wraps onto more lines.
    int32_t limit = o.info_limit > 0 && o.info_limit < kInfoMaxWidth ? o.info_limit : kInfoMaxWidth;
    // A 300-pixel limit gives (300-8)/16 = 18 columns; at least 1 column is kept.
    int32_t columns = (limit - 8) / 16 < 1 ? 1 : (limit - 8) / 16;
    char lines[kInfoMaxLines][65];
    int32_t count = 0;
    if (has_label) std::snprintf(lines[count++], 65, "%s", o.fps_label);
    // The toast gets the lines left after the label: 5 with a label, 6 without one.
    if (o.toast_showing) count += wrap_toast(o.toast, columns, lines + count, kInfoMaxLines - count);
    size_t longest = 0;
    for (int32_t i = 0; i < count; ++i)
      if (std::strlen(lines[i]) > longest) longest = std::strlen(lines[i]);
    int32_t width = int32_t(16 * longest + 8);
    o.info_w = width < 1 ? 1 : width > kInfoMaxWidth ? kInfoMaxWidth : width;
    o.info_h = 24 + 2 * kInfoLineStep * (count - 1);
    overlay_fill_rect(o.info, o.info_w, o.info_h, 0, 0, o.info_w, o.info_h, 0xFF202020u);
    for (int32_t i = 0; i < count; ++i)
      osd_draw_text(o.info, o.info_w, o.info_h, 2, 2 + kInfoLineStep * i, lines[i], kWhite);
    o.dirty = false;
  }
  *pixels = o.info;
  *w = o.info_w;
  *h = o.info_h;
  return true;
}

void osd_set_info_layout(int32_t max_width, bool show_label) {
  Osd& o = osd();
  int32_t limit = max_width > 0 ? max_width : 0;
  // Calls that change neither the limit nor the label visibility keep the current image.
  if (limit == o.info_limit && show_label == !o.label_hidden) return;
  o.info_limit = limit;
  o.label_hidden = !show_label;
  o.changed = o.dirty = true;
}

void osd_toast_presented(void) { osd().changed = false; }
bool osd_toast_changed(void) { return osd().changed; }

void osd_fps_tick(void) {
  Osd& o = osd();
  uint64_t now = g_clock.counter();
  uint64_t frequency = g_clock.frequency();
  // The first tick after start or reset only records the counter, and zero or repeated counters
  // are skipped, so no division by zero happens.
  if (o.last_counter != 0 && now != 0 && now != o.last_counter) {
    float sample = float(double(frequency) / double(now - o.last_counter));
    // The mean replaces the oldest slot's 1/64 share with the new sample's; slots start at 0, so
    // the scaling in rebuild_fps_label stays correct before the ring fills.
    o.mean += (sample - o.ring[o.ring_index]) / kFpsSamples;
    o.ring[o.ring_index] = sample;
    o.ring_index = (o.ring_index + 1) % kFpsSamples;
    if (o.ring_index == 0) o.ring_filled = true;
  }
  if (o.fps_visible) rebuild_fps_label(o);
  o.last_counter = now;
}

void osd_set_fps_visible(bool visible) {
  Osd& o = osd();
  // The average restarts only when the label goes from hidden to shown.
  if (visible && !o.fps_visible) {
    std::memset(o.ring, 0, sizeof o.ring);
    o.mean = 0.0f;
    o.ring_index = 0;
    o.ring_filled = false;
    o.last_counter = 0;
  }
  o.fps_visible = visible;
  rebuild_fps_label(o);
}

void osd_toggle_fps(void) { osd_set_fps_visible(!osd().fps_visible); }
bool osd_fps_visible(void) { return osd().fps_visible; }

void osd_set_turbo(bool turbo) {
  Osd& o = osd();
  if (o.turbo == turbo) return;
  o.turbo = turbo;
  rebuild_fps_label(o);
}

void osd_set_volume(int32_t percent) {
  Osd& o = osd();
  int32_t v = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Only a changed value forces a redraw, but every call restarts the 1.5-second display.
  if (v != o.volume) o.volume_dirty = true;
  o.volume = v;
  o.volume_showing = true;
  o.volume_deadline = overlay_now_ms() + 1500;
}

bool osd_volume_image(uint32_t** pixels, int32_t* w, int32_t* h) {
  Osd& o = osd();
  // An expired or hidden bar returns false, and changed is raised once, at the moment it hides.
  if (!o.volume_showing || reached(overlay_now_ms(), o.volume_deadline)) {
    if (o.volume_showing) o.changed = true;
    o.volume_showing = false;
    *pixels = nullptr;
    *w = *h = 0;
    return false;
  }
  if (o.volume_dirty) {
    uint32_t* img = o.volume_image;
    const int32_t W = kVolumeWidth, H = kVolumeHeight;
    overlay_fill_rect(img, W, H, 0, 0, W, H, 0xC0202020u);
    overlay_fill_rect(img, W, H, 22, 4, 16, 128, 0xFF505050u);
    // An even number of rows from 0 to 128: 50% gives 2*((3200+50)/100) = 64 rows, drawn upward
    // from row 132, the track's bottom edge.
    int32_t rows = 2 * ((64 * o.volume + 50) / 100);
    overlay_fill_rect(img, W, H, 22, 132 - rows, 16, rows, kWhite);
    // The ticks at rows 36, 68 and 100 mark 75%, 50% and 25% of the track from row 4 to row 131.
    for (int32_t tick_row = 36; tick_row <= 100; tick_row += 32) {
      overlay_fill_rect(img, W, H, 20, tick_row, 2, 2, 0xFFC0C0C0u);
      overlay_fill_rect(img, W, H, 38, tick_row, 2, 2, 0xFFC0C0C0u);
    }
    char text[8];
    int32_t length = std::snprintf(text, sizeof text, "%d%%", o.volume);
    osd_draw_text(img, W, H, (30 - 8 * length) / 2, 69, text, kWhite);
    o.volume_dirty = false;
  }
  *pixels = o.volume_image;
  *w = kVolumeWidth;
  *h = kVolumeHeight;
  return true;
}

// Returns an empty string when no toast is showing.
const char* osd_toast_text(void) { return osd().toast_showing ? osd().toast : ""; }
const char* osd_fps_label(void) { return osd().fps_label; }

void osd_reset(void) {
  // Clearing the ready flag makes osd() reinitialise the state immediately.
  g_osd_ready = false;
  (void)osd();
}
