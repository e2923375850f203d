/*
 * Runs the save-state menu from one lazily zeroed StateMenu, which holds the open flag, the
 * selected slot, the status line, cached slot thumbnails, the last frame's thumbnail and the panel
 * image. state_menu_check_open opens the menu on a fresh press of the chord. state_menu_pad and
 * state_menu_key then act only while it is open, ending in move, select, slot_action or
 * state_menu_close, each of which sets dirty. state_menu_panel redraws only when dirty, reading
 * the slot thumbnails from disk on the first draw after opening. A save writes the state, then a
 * thumbnail file beside it taken from the frame provider or the last captured frame, and then
 * reloads the thumbnails.
 */
#include "runtime/overlay/state_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/platform_fs.h"
#include "runtime/overlay/osd.h"
#include "runtime/overlay/overlay_draw.h"
#include "runtime/state/savestate.h"

namespace {

constexpr int32_t kThumbPixels = kStateThumbWidth * kStateThumbHeight;
constexpr int32_t kPanelPixels = kStateMenuWidth * kStateMenuHeight;

constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kLight = 0xFFE2E5EBu;
constexpr uint32_t kDim = 0xFF7F8796u;
constexpr uint32_t kPale = 0xFFB8BDC8u;
constexpr uint32_t kBar = 0xFF171B25u;

// previous is the last pad word seen, from which presses are derived. suppressed holds the buttons
// still down at closing, which state_menu_new_presses masks until they are released.
// held_direction and repeat_deadline drive the auto-repeat of Up and Down.
struct StateMenu {
  bool open;
  int32_t selected;
  bool thumbnails_loaded;
  bool dirty;
  char status[48];
  uint32_t slot_thumbs[kStateMenuSlots][kThumbPixels];
  bool has_thumb[kStateMenuSlots];
  uint32_t frame_thumb[kThumbPixels];
  bool frame_thumb_valid;
  uint32_t previous;
  uint32_t repeat_deadline;
  int8_t held_direction;
  uint32_t suppressed;
  StateMenuFrameProvider provider;
  uint32_t capture[kStateMenuCapturePixels];
  uint32_t panel[kPanelPixels];
};

StateMenu g_menu = {};
// While false, the next menu() call zeroes g_menu; state_menu_reset clears it to start over.
bool g_menu_ready = false;

StateMenu& menu() {
  if (!g_menu_ready) {
    std::memset(&g_menu, 0, sizeof g_menu);  // megabytes: no temporary on the stack
    // Starts dirty so the first panel request renders.
    g_menu.dirty = true;
    g_menu_ready = true;
  }
  return g_menu;
}

void set_status(StateMenu& m, const char* text) {
  std::snprintf(m.status, sizeof m.status, "%s", text);
  m.dirty = true;
}

void move(StateMenu& m, int32_t d) {
  // The second modulo keeps negative steps in range; with selected 0 and d = -1, (-1 % n + n) % n
  // = n - 1, wrapping to the last slot.
  m.selected = ((m.selected + d) % kStateMenuSlots + kStateMenuSlots) % kStateMenuSlots;
  set_status(m, "");
}

void select(StateMenu& m, int32_t slot) {
  m.selected = slot;
  set_status(m, "");
}

// Samples by nearest pixel with 64-bit products and forces opaque alpha. Setting frame_thumb_valid
// lets a later save write this picture when the provider gives none.
void downscale_frame(StateMenu& m, const uint32_t* pixels, int32_t w, int32_t h) {
  for (int32_t r = 0; r < kStateThumbHeight; ++r)
    for (int32_t c = 0; c < kStateThumbWidth; ++c)
      m.frame_thumb[r * kStateThumbWidth + c] =
          pixels[size_t(int64_t(h) * r / kStateThumbHeight) * size_t(w) + size_t(int64_t(w) * c / kStateThumbWidth)] |
          0xFF000000u;
  m.frame_thumb_valid = true;
}

// Byte order is fixed to little-endian whatever the host uses, matching get_u32.
void put_u32(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
  out[2] = uint8_t(v >> 16);
  out[3] = uint8_t(v >> 24);
}
uint32_t get_u32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The thumbnail file: "STHB", width, height, then the pixels, all little-endian u32.
void write_thumb(const uint32_t* pixels, const char* path) {
  // A 12-byte header plus 4 bytes per pixel; being static keeps it off the stack.
  static uint8_t bytes[12 + kThumbPixels * 4];
  put_u32(bytes, kStateThumbMagic);
  put_u32(bytes + 4, kStateThumbWidth);
  put_u32(bytes + 8, kStateThumbHeight);
  for (int32_t i = 0; i < kThumbPixels; ++i) put_u32(bytes + 12 + 4 * i, pixels[i]);
  // Published, not opened in place: a FIFO or a link planted at the path is replaced, never
  // waited on or written through. On failure the state itself is saved; the slot shows "SAVED".
  platform_publish_file(path, bytes, sizeof bytes, nullptr, 0);
}

// Only a regular file of exactly the thumbnail's size is read: a FIFO or a device in its place
// must not freeze the browser, and is reported once per opening.
bool read_thumb(const char* path, uint32_t* pixels) {
  // Any file of another size is rejected, so a truncated or foreign file shows no picture.
  constexpr size_t kThumbBytes = 12 + size_t(kThumbPixels) * 4;
  uint8_t* bytes = nullptr;
  size_t got = 0;
  const PlatformReadStatus status = platform_read_regular_file(path, kThumbBytes, &bytes, &got);
  if (status == kPlatformReadNotFile)
    std::fprintf(stderr, "[state_menu] %s is not a regular file (a folder, pipe or device); no picture shown\n", path);
  // bytes is read only when the status is Ok and the size matches, because the && chain stops
  // first; free of null does nothing.
  bool ok = status == kPlatformReadOk && got == kThumbBytes && get_u32(bytes) == kStateThumbMagic &&
            get_u32(bytes + 4) == kStateThumbWidth && get_u32(bytes + 8) == kStateThumbHeight;
  if (ok)
    for (int32_t i = 0; i < kThumbPixels; ++i) pixels[i] = get_u32(bytes + 12 + 4 * i);
  std::free(bytes);
  return ok;
}

// Re-reads every slot's thumbnail; this runs after each save and on the first render after
// opening.
void load_thumbs(StateMenu& m) {
  for (int32_t slot = 0; slot < kStateMenuSlots; ++slot) {
    char path[160];
    state_menu_thumb_path(slot, path, sizeof path);
    m.has_thumb[slot] = read_thumb(path, m.slot_thumbs[slot]);
  }
  m.thumbnails_loaded = true;
}

bool slot_file(int32_t slot, uint64_t* size, int64_t* modified) {
  char path[128];
  savestate_slot_path(slot, path, sizeof path);
  // A zero-length state file counts as absent.
  return platform_file_info(path, size, modified) && *size > 0;
}

bool slot_exists(int32_t slot) {
  uint64_t size = 0;
  int64_t modified = 0;
  return slot_file(slot, &size, &modified);
}

// The state is saved first, and a failure returns before any thumbnail is written. The provider's
// frame is used only when its size is positive and fits the capture buffer; otherwise an earlier
// frame_thumb, if valid, is written instead.
bool save_thumb(StateMenu& m, int32_t slot) {
  char path[128];
  savestate_slot_path(slot, path, sizeof path);
  if (!savestate_save_file(path)) return false;
  int32_t w = 0, h = 0;
  if (m.provider && m.provider(m.capture, kStateMenuCapturePixels, &w, &h) && w > 0 && h > 0 &&
      int64_t(w) * h <= kStateMenuCapturePixels)
    downscale_frame(m, m.capture, w, h);
  if (m.frame_thumb_valid) {
    char thumb[160];
    state_menu_thumb_path(slot, thumb, sizeof thumb);
    write_thumb(m.frame_thumb, thumb);
  }
  load_thumbs(m);
  m.dirty = true;
  return true;
}

void slot_action(StateMenu& m, bool save) {
  // The directories are made before either a save or a load.
  savestate_make_dirs();
  const int32_t slot = m.selected;
  // Slots show from 1, so slot 0 reads "SLOT 01".
  const int32_t shown = slot + 1;
  const bool quick = slot == kSaveStateQuickSlot;
  char status[48];
  if (save) {
    if (save_thumb(m, slot)) {
      if (quick) {
        set_status(m, "QUICK STATE SAVED");
        // A duration of 0 gives the toast its default length.
        osd_toast("Quick state saved", 0);
      } else {
        std::snprintf(status, sizeof status, "SAVED SLOT %02d", shown);
        set_status(m, status);
        osd_toast_slot_saved(shown);
      }
    } else if (quick) {
      set_status(m, "QUICK SAVE FAILED");
    } else {
      std::snprintf(status, sizeof status, "SAVE FAILED: SLOT %02d", shown);
      set_status(m, status);
    }
    return;
  }
  // Existence is checked first, so an empty slot gets its own message rather than a load failure.
  if (!slot_exists(slot)) {
    if (quick) {
      set_status(m, "QUICK SLOT IS EMPTY");
      osd_toast("Quick slot is empty", 0);
    } else {
      std::snprintf(status, sizeof status, "SLOT %02d IS EMPTY", shown);
      set_status(m, status);
      osd_toast_slot_empty(shown);
    }
    return;
  }
  char path[128];
  savestate_slot_path(slot, path, sizeof path);
  if (savestate_load_file(path)) {
    if (quick) osd_toast("Quick state loaded", 0);
    else osd_toast_slot_loaded(shown);
    // A successful load closes the menu; a failed one keeps it open with the status line.
    state_menu_close();
  } else if (quick) {
    set_status(m, "QUICK LOAD FAILED");
  } else {
    std::snprintf(status, sizeof status, "LOAD FAILED: SLOT %02d", shown);
    set_status(m, status);
  }
}

void draw_slot_row(StateMenu& m, int32_t slot, int32_t y) {
  uint32_t* panel = m.panel;
  const int32_t W = kStateMenuWidth, H = kStateMenuHeight;
  const bool selected = slot == m.selected;
  // Rows are 106 high and placed 112 apart, leaving a 6-pixel gap.
  overlay_fill_rect(panel, W, H, 20, y, 472, 106, selected ? 0xFF2B2830u : 0xFF191D27u);
  overlay_frame_rect(panel, W, H, 20, y, 472, 106, selected ? kGold : 0xFF303746u);
  char label[16];
  if (slot == kSaveStateQuickSlot) std::snprintf(label, sizeof label, "QUICK");
  else std::snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  overlay_draw_text(panel, W, H, 32, y + 14, label, selected ? kGold : kLight, 1);

  uint64_t size = 0;
  int64_t modified = 0;
  const bool exists = slot_file(slot, &size, &modified);
  const int32_t box_x = 108, box_y = y + 3, box_w = 116, box_h = 100;
  if (m.has_thumb[slot]) {
    const uint32_t* thumb = m.slot_thumbs[slot];
    // Scales the stored thumbnail into the 116 x 100 box by nearest pixel, mapping rows and
    // columns back by integer division.
    for (int32_t r = 0; r < box_h; ++r)
      for (int32_t c = 0; c < box_w; ++c)
        panel[size_t(box_y + r) * W + size_t(box_x + c)] =
            thumb[(r * kStateThumbHeight / box_h) * kStateThumbWidth + c * kStateThumbWidth / box_w] | 0xFF000000u;
  } else {
    overlay_fill_rect(panel, W, H, box_x, box_y, box_w, box_h, 0xFF242A35u);
    overlay_draw_text(panel, W, H, 142, y + 46, exists ? "SAVED" : "NEW", exists ? 0xFF9AA3B2u : 0xFF707887u, 1);
  }
  overlay_frame_rect(panel, W, H, box_x, box_y, box_w, box_h, 0xFF3A4352u);

  // "NEW SLOT" stays when the file is missing or the local-time conversion fails.
  char when[32] = "NEW SLOT";
  if (exists) {
    std::time_t seconds = std::time_t(modified);
    std::tm local = {};
    if (platform_local_time(seconds, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  }
  overlay_draw_text(panel, W, H, 242, y + 42, when, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
  if (selected) overlay_draw_text(panel, W, H, 420, y + 84, "SELECT", kGold, 1);
}

void render(StateMenu& m) {
  uint32_t* panel = m.panel;
  const int32_t W = kStateMenuWidth, H = kStateMenuHeight;
  overlay_fill_rect(panel, W, H, 0, 0, W, H, 0xFF0F1118u);
  overlay_fill_rect(panel, W, H, 0, 0, 512, 40, kBar);
  overlay_draw_text(panel, W, H, 20, 12, "SAVE STATES", kGold, 2);
  overlay_draw_text(panel, W, H, 384, 16, "SELECT+R MENU", kPale, 1);

  if (!m.thumbnails_loaded) load_thumbs(m);
  // Keeps the selection in the middle row except at the ends: selected 5 shows rows 4-6 as
  // "05-07". first is capped at 10, so the last window shows indexes 10-12.
  int32_t first = m.selected - 1;
  if (first < 0) first = 0;
  if (first > 10) first = 10;
  char range[32];
  std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, kStateMenuSlots);
  overlay_draw_text(panel, W, H, 20, 42, range, kDim, 1);
  // The three rows start at y 52, 164 and 276.
  for (int32_t j = first; j < first + 3; ++j) draw_slot_row(m, j, 52 + 112 * (j - first));

  overlay_fill_rect(panel, W, H, 0, 388, 512, 60, kBar);
  overlay_draw_badge(panel, W, H, 20, 398, 'A', 0xFF6BE06Bu);
  overlay_draw_text(panel, W, H, 44, 402, "LOAD", kLight, 1);
  overlay_draw_badge(panel, W, H, 116, 398, 'X', 0xFF5FA8FFu);
  overlay_draw_text(panel, W, H, 140, 402, "SAVE", kLight, 1);
  overlay_draw_badge(panel, W, H, 212, 398, 'B', 0xFFFF6B6Bu);
  overlay_draw_text(panel, W, H, 236, 402, "BACK", kLight, 1);
  overlay_draw_text(panel, W, H, 316, 402, "UP DOWN SLOT", kDim, 1);
  overlay_draw_text(panel, W, H, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", kPale, 1);
  if (m.status[0]) overlay_draw_text(panel, W, H, 20, 436, m.status, kGold, 1);
  // Cleared after drawing, so an unchanged menu is not redrawn.
  m.dirty = false;
}

}  // namespace

bool state_menu_check_open(uint32_t word) {
  StateMenu& m = menu();
  // previous is updated even when this returns false. The menu opens only on the edge where the
  // whole chord is held now and was not fully held in the word before, so holding it does not
  // reopen the menu.
  const uint32_t before = m.previous;
  m.previous = word;
  if (m.open || (word & kStateMenuChord) != kStateMenuChord || (before & kStateMenuChord) == kStateMenuChord)
    return false;
  m.open = true;
  m.status[0] = '\0';
  // Forces the thumbnails to be re-read on the first render after opening.
  m.thumbnails_loaded = false;
  m.held_direction = 0;
  m.dirty = true;
  return true;
}

void state_menu_pad(uint32_t word, uint32_t now) {
  StateMenu& m = menu();
  // The bits set in this word but not in the previous one.
  const uint32_t pressed = word & ~m.previous;
  m.previous = word;
  if (!m.open) return;
  // Closes on B, or when the whole chord is held and any of its bits was just pressed.
  if (((word & kStateMenuChord) == kStateMenuChord && (pressed & kStateMenuChord)) || (pressed & kStateMenuPadB)) {
    state_menu_close();
    return;
  }
  if (pressed & kStateMenuPadA) {
    slot_action(m, false);
    return;
  }
  if (pressed & kStateMenuPadX) {
    slot_action(m, true);
    return;
  }
  // Down wins when both directions are held.
  int8_t direction = (word & kStateMenuPadDown) ? 1 : (word & kStateMenuPadUp) ? -1 : 0;
  if (direction == 0) {
    m.held_direction = 0;
    return;
  }
  // The first step is immediate, the next comes after 350 ms and the rest every 90 ms. The signed
  // difference keeps the comparison right when the 32-bit tick wraps.
  if (direction == m.held_direction) {
    if (int32_t(now - m.repeat_deadline) < 0) return;
    m.repeat_deadline = now + 90;
  } else {
    m.held_direction = direction;
    m.repeat_deadline = now + 350;
  }
  move(m, direction);
}

void state_menu_key(int32_t key, bool repeat) {
  StateMenu& m = menu();
  if (!m.open || repeat) return;
  // 27 is the escape code and 8 backspace. '1'-'9' select indexes 0-8, '0' selects 9, '-' 10 and
  // '=' 11.
  if (key == 8 || key == 27) state_menu_close();
  else if (key >= '1' && key <= '9') select(m, key - '1');
  else if (key == '0') select(m, 9);
  else if (key == '-') select(m, 10);
  else if (key == '=') select(m, 11);
  else if (key == 'q') select(m, kSaveStateQuickSlot);
}

bool state_menu_is_open(void) { return menu().open; }

void state_menu_close(void) {
  StateMenu& m = menu();
  m.status[0] = '\0';
  m.open = false;
  m.held_direction = 0;
  // Buttons held at closing are kept from the game as new presses until they are released.
  m.suppressed = m.previous;
  m.dirty = true;
}

bool state_menu_panel(uint32_t** pixels, int32_t* w, int32_t* h) {
  StateMenu& m = menu();
  if (!m.open) {
    *pixels = nullptr;
    *w = *h = 0;
    return false;
  }
  if (m.dirty) render(m);
  *pixels = m.panel;
  *w = kStateMenuWidth;
  *h = kStateMenuHeight;
  return true;
}

uint32_t state_menu_new_presses(uint32_t word) {
  StateMenu& m = menu();
  // Masks the suppressed buttons, then keeps only those still held. With B suppressed, a word
  // holding B returns no B, and a word without B clears it for good.
  const uint32_t result = word & ~m.suppressed;
  m.suppressed &= word;
  return result;
}

void state_menu_capture_thumb(const uint32_t* pixels, int32_t w, int32_t h) {
  StateMenu& m = menu();
  // Ignored while the menu is open, so a save from the menu without a provider frame uses the
  // picture captured before it opened.
  if (m.open || !pixels || w <= 0 || h <= 0) return;
  downscale_frame(m, pixels, w, h);
}

void state_menu_set_frame_provider(StateMenuFrameProvider provider) { menu().provider = provider; }

int32_t state_menu_selected(void) { return menu().selected; }
const char* state_menu_status(void) { return menu().status; }

void state_menu_thumb_path(int32_t slot, char* out, size_t size) {
  char path[128];
  savestate_slot_path(slot, path, sizeof path);
  // The thumbnail sits beside the slot file, with ".thumb" appended to its path.
  std::snprintf(out, size, "%s.thumb", path);
}

// Clearing the flag makes the menu() call right after it zero everything.
void state_menu_reset(void) {
  g_menu_ready = false;
  (void)menu();
}
