// The save-state browser: a 512 x 448 panel over the frozen game with the 12 numbered slots and
// the quick slot, each with its thumbnail and time stamp. It opens on a new Select+R, moves with
// Up/Down (350 ms to the first repeat, 90 ms after), loads with A, saves with X and closes with B,
// Select+R again, Escape or Backspace. Buttons held as it closes reach the game only after they
// are released. Emulation (main) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  kStateMenuSlots = 13,
  kStateMenuWidth = 512,
  kStateMenuHeight = 448,
  kStateThumbWidth = 128,
  kStateThumbHeight = 112,
  kStateMenuCapturePixels = 262144,
};
constexpr uint32_t kStateThumbMagic = 0x42485453u;  // "STHB"
// JoypadWord bits the browser reads.
enum : uint32_t {
  kStateMenuPadB = 0x001,
  kStateMenuPadSelect = 0x004,
  kStateMenuPadUp = 0x010,
  kStateMenuPadDown = 0x020,
  kStateMenuPadA = 0x100,
  kStateMenuPadX = 0x200,
  kStateMenuPadR = 0x800,
  kStateMenuChord = kStateMenuPadSelect | kStateMenuPadR,
};

// The host's picture of the current frame for a slot's thumbnail: fills buffer (capacity in
// pixels) and the size; false when it has none.
typedef bool (*StateMenuFrameProvider)(uint32_t* buffer, size_t capacity, int32_t* w, int32_t* h);

// Opens on a new Select+R in word; true when it opened.
bool state_menu_check_open(uint32_t word);
// One pad word while the browser runs, at now (milliseconds).
void state_menu_pad(uint32_t word, uint32_t now);
// A key press (SDL key code: Backspace 8, Escape 27, "0"-"9", "-", "=", "q").
void state_menu_key(int32_t key, bool repeat);
bool state_menu_is_open(void);
void state_menu_close(void);
// The panel while open; false (null, 0, 0) when closed.
bool state_menu_panel(uint32_t** pixels, int32_t* w, int32_t* h);
// word without the buttons still held from before the browser closed.
uint32_t state_menu_new_presses(uint32_t word);
// The latest game frame, kept small for the next save's thumbnail (while closed).
void state_menu_capture_thumb(const uint32_t* pixels, int32_t w, int32_t h);
void state_menu_set_frame_provider(StateMenuFrameProvider provider);

// The selected slot (0-12) and the status line (tests and the host's self-tests).
int32_t state_menu_selected(void);
const char* state_menu_status(void);
// The slot's thumbnail file: the slot's state path with ".thumb" appended.
void state_menu_thumb_path(int32_t slot, char* out, size_t size);
// Everything back to its start (tests).
void state_menu_reset(void);
