// The runtime's software drawing into 32-bit 0xAARRGGBB images: rectangles, discs, the two 8 x 8
// fonts, button badges, and the scaled copies and alpha blits the host uses to put the in-game
// panels over the game picture. Every routine clips each pixel to the target image. Images are
// row-major with a pitch of their width unless a pitch in bytes is given.
#pragma once

#include <cstddef>
#include <cstdint>

// The glyphs of characters 32-126: eight bytes a glyph, top row first, bit 0 the leftmost pixel.
// The OSD's text uses all of them; panel text only 32-90 (lower case folds to upper case,
// anything else is "?"), the first 59 rows of the same table.
extern const uint8_t kOverlayFontAscii[95][8];
constexpr int32_t kOverlayFontUpperCount = 59;

void overlay_fill_rect(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh,
                       uint32_t colour);
// One-pixel outline: rows y and y + rh - 1, columns x and x + rw - 1.
void overlay_frame_rect(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh,
                        uint32_t colour);
// Every (cx + dx, cy + dy) with dx * dx + dy * dy <= r * r.
void overlay_fill_disc(uint32_t* img, int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t r, uint32_t colour);
// Each set glyph bit becomes a scale x scale block; characters advance by 8 x scale.
void overlay_draw_text(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, const char* text, uint32_t colour,
                       int32_t scale);
// A round button badge 19 pixels across with the letter in its middle.
void overlay_draw_badge(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, char letter, uint32_t colour);
// OSD text: at most 64 characters at twice the size, origin (2x, 2y) in pixels.
void osd_draw_text(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, const char* text, uint32_t colour);

// Nearest-pixel copy of 32-bit pixels: dst (r, c) := src (r * src_h / dst_h, c * src_w / dst_w).
void overlay_scale_copy(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint8_t* src,
                        int32_t src_pitch, int32_t src_w, int32_t src_h);
// src scaled to out_w x out_h at (x0, y0) by nearest pixel: alpha 0 skipped, 255 copied, anything
// between blended per channel as (s * a + d * (255 - a)) / 255 with an opaque result.
void overlay_blit_scaled_alpha(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint32_t* src,
                               int32_t src_w, int32_t src_h, int32_t x0, int32_t y0, int32_t out_w, int32_t out_h);
// The largest size with the source's aspect that fits the target, centred.
void overlay_blit_fit(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint32_t* src, int32_t src_w,
                      int32_t src_h);
