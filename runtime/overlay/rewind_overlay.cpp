/*
 * Builds the rewind filmstrip in one static buffer, which snes_rewind_overlay clears and redraws
 * in full on each call. It reads the ring's browsing flag, count, cursor and interval, and fetches
 * snapshots through snes_rewind_slot_at. Text, badges and rectangles come from the shared drawing
 * routines, while the thumbnails are copied here by nearest pixel. The pointer handed back is that
 * static buffer, so the next call overwrites what it shows.
 */
#include "runtime/overlay/rewind_overlay.h"

#include <cstdio>
#include <cstring>

#include "runtime/overlay/overlay_draw.h"
#include "runtime/state/rewind.h"

namespace {

constexpr int32_t kW = kRewindOverlayWidth, kH = kRewindOverlayHeight;
constexpr int32_t kTrackX = 12, kTrackY = 30, kTrackWidth = 488, kTrackHeight = 4;
constexpr int32_t kPictureX = 12, kPictureY = 42, kPictureStep = 78, kPictureW = 72, kPictureH = 63;
constexpr uint32_t kBackground = 0xE0101014u, kGold = 0xFFFFD24Du, kLight = 0xFFE2E5EBu;
constexpr uint32_t kTrackDim = 0xFF303030u, kTrackLit = 0xFFE0E0E0u, kBar = 0xFF171B25u;
constexpr uint32_t kNoPicture = 0xFF202028u, kFrameChosen = 0xFFFFFFFFu, kFrameOther = 0xFF404048u;

// 512 x 176 pixels shared by the drawing helpers below, which all write straight into it.
uint32_t g_filmstrip[kW * kH];

// One snapshot's thumbnail, nearest pixel, opaque; a plain box when the slot has none.
void draw_picture(const RewindSlot* slot, int32_t x0, int32_t y0) {
  if (!slot->has_thumbnail) {
    overlay_fill_rect(g_filmstrip, kW, kH, x0, y0, kPictureW, kPictureH, kNoPicture);
    return;
  }
  for (int32_t r = 0; r < kPictureH; ++r) {
    // The source row is r * kRewindThumbHeight / kPictureH and the column c * kRewindThumbWidth /
    // kPictureW; alpha is forced to opaque so the host's blend copies the thumbnail as it is.
    const uint32_t* src = slot->thumbnail + (r * kRewindThumbHeight / kPictureH) * kRewindThumbWidth;
    uint32_t* dst = g_filmstrip + (y0 + r) * kW;
    // Clips only at the right edge of the filmstrip.
    for (int32_t c = 0; c < kPictureW && x0 + c < kW; ++c)
      dst[x0 + c] = src[c * kRewindThumbWidth / kPictureW] | 0xFF000000u;
  }
}

}  // namespace

void rewind_time_label(int32_t interval, int32_t cursor, char* out, size_t size) {
  // Frames back divided by 60; for example interval 30 and cursor 5 give 150 / 60 = 2.5, shown as
  // "-2.5S".
  const float back = float(interval * cursor) / 60.0f;
  int32_t whole = int32_t(back);
  int32_t tenths = int32_t((back - float(whole)) * 10.0f + 0.5f);
  // Rounding can give 10 tenths: back = 1.96 gives whole 1 and tenths 10, which carries to
  // "-2.0S".
  if (tenths >= 10) {
    whole += 1;
    tenths -= 10;
  }
  std::snprintf(out, size, "-%d.%dS", whole, tenths);
}

void snes_rewind_draw_border(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                             int32_t thickness) {
  if (thickness <= 0 || width <= 0 || height <= 0) return;
  // With thickness 2 the four fills overlap at the corners.
  overlay_fill_rect(g_filmstrip, kW, kH, x, y, width, thickness, colour);
  overlay_fill_rect(g_filmstrip, kW, kH, x, y + height - thickness, width, thickness, colour);
  overlay_fill_rect(g_filmstrip, kW, kH, x, y, thickness, height, colour);
  overlay_fill_rect(g_filmstrip, kW, kH, x + width - thickness, y, thickness, height, colour);
}

bool snes_rewind_overlay(uint32_t** pixels, int32_t* width, int32_t* height) {
  const RewindRing* ring = snes_rewind_ring();
  // When the ring is not being browsed, the outputs are nulled and zeroed so the host draws
  // nothing.
  if (!ring->browsing) {
    *pixels = nullptr;
    *width = *height = 0;
    return false;
  }
  const int32_t count = ring->count, cursor = ring->cursor;
  for (uint32_t& pixel : g_filmstrip) pixel = kBackground;

  overlay_draw_text(g_filmstrip, kW, kH, 12, 10, "REWIND", kGold, 2);
  char label[24];
  rewind_time_label(ring->interval, cursor, label, sizeof label);
  // Each character at scale 2 is 16 pixels wide, so the label ends at x = 500; "-2.5S" (5
  // characters) starts at 420.
  overlay_draw_text(g_filmstrip, kW, kH, 500 - 16 * int32_t(std::strlen(label)), 10, label, kLight, 2);

  overlay_fill_rect(g_filmstrip, kW, kH, kTrackX, kTrackY, kTrackWidth, kTrackHeight, kTrackDim);
  if (count > 1) {
    // Cursor 0 lights the whole 488-pixel track and cursor count - 1 lights none, which is widened
    // to 2 pixels; count 11 with cursor 5 lights 488 - 244 = 244.
    int32_t lit = kTrackWidth - cursor * kTrackWidth / (count - 1);
    overlay_fill_rect(g_filmstrip, kW, kH, kTrackX, kTrackY, lit < 2 ? 2 : lit, kTrackHeight, kTrackLit);
  }

  overlay_fill_rect(g_filmstrip, kW, kH, 0, 132, kW, 44, kBar);
  overlay_draw_badge(g_filmstrip, kW, kH, 12, 145, 'A', 0xFF6BE06Bu);
  overlay_draw_text(g_filmstrip, kW, kH, 36, 150, "SELECT", kLight, 1);
  overlay_draw_badge(g_filmstrip, kW, kH, 120, 145, 'B', 0xFFFF6B6Bu);
  overlay_draw_text(g_filmstrip, kW, kH, 144, 150, "BACK", kLight, 1);

  // Oldest at the left; fewer than six snapshots sit at the right end.
  int32_t first = cursor - 3 < count - kRewindStripPositions ? cursor - 3 : count - kRewindStripPositions;
  // The window starts three before the cursor but no later than count - 6, so the last six stay
  // full. Count 20 with cursor 10 gives first = 7, positions 12 down to 7, and the cursor at j =
  // 2. When count is below 6, first becomes 0.
  if (first < 0) first = 0;
  for (int32_t j = 0; j < kRewindStripPositions; ++j) {
    // j = 0 takes the largest index of the window, which sits at the left.
    const int32_t m = first + kRewindStripPositions - 1 - j;
    const RewindSlot* slot = snes_rewind_slot_at(m);
    // A position whose slot comes back null is skipped and keeps the background.
    if (!slot) continue;
    const int32_t x = kPictureX + kPictureStep * j;
    draw_picture(slot, x, kPictureY);
    // The chosen snapshot gets a 2-pixel white frame, and the others get a 1-pixel grey one.
    if (m == cursor)
      snes_rewind_draw_border(x - 1, kPictureY - 1, kPictureW + 2, kPictureH + 2, kFrameChosen, 2);
    else
      snes_rewind_draw_border(x - 1, kPictureY - 1, kPictureW + 2, kPictureH + 2, kFrameOther, 1);
  }
  *pixels = g_filmstrip;
  *width = kW;
  *height = kH;
  return true;
}
