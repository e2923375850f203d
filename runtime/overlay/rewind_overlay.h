// The rewind filmstrip: a 512 x 176 picture of the rewind ring while it is being browsed. A title
// bar with how far back the cursor is, a track that shrinks as the cursor goes back, six
// thumbnails (oldest at the left, the chosen one framed in white) and a footer with the buttons.
// Emulation (main) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  kRewindOverlayWidth = 512,
  kRewindOverlayHeight = 176,
  kRewindStripPositions = 6,
};

// The picture while the ring is browsed, drawn anew at every call; false (null, 0, 0) otherwise.
bool snes_rewind_overlay(uint32_t** pixels, int32_t* width, int32_t* height);
// Fills the top and bottom `thickness` rows and the left and right `thickness` columns of the
// rectangle in the filmstrip picture, clipped to it.
void snes_rewind_draw_border(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                             int32_t thickness);
// How far back a cursor position is, as the filmstrip shows it: "-%d.%dS" in tenths of a second
// (interval guest frames between snapshots at 60 a second).
void rewind_time_label(int32_t interval, int32_t cursor, char* out, size_t size);
