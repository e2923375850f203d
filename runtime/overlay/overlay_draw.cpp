/*
 * Draws into row-major 32-bit images. Rectangles, outlines and discs set pixels directly. Text
 * goes one character at a time through glyph_for, which picks a row of the shared font table, and
 * draw_glyph, which turns each set bit into a filled block. The copy and blit routines read the
 * source by nearest pixel, mapping each output row and column back with 64-bit integer division,
 * and step the target by a byte pitch so its rows may be padded. overlay_blit_fit only chooses a
 * centred size and hands the work to overlay_blit_scaled_alpha.
 */
#include "runtime/overlay/overlay_draw.h"

namespace {

// Clips one pixel at a time, because a disc near an edge can reach past the image on any side.
inline void put_pixel(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, uint32_t colour) {
  if (x >= 0 && y >= 0 && x < w && y < h) img[size_t(y) * size_t(w) + size_t(x)] = colour;
}

// The pitch is in bytes, so the row offset is added to the byte pointer before the cast to 32-bit
// pixels.
inline uint32_t* row_at(uint8_t* base, int32_t pitch, int32_t y) {
  return reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(pitch));
}

// The glyph of one character: the panel font folds lower case and shows "?" outside 32-90; the
// OSD font shows "?" outside 32-126.
const uint8_t* glyph_for(char ch, bool ascii) {
  // Reading through unsigned char turns bytes above 127 into 128-255 rather than negative values,
  // so they fall into the "?" case.
  int32_t c = static_cast<unsigned char>(ch);
  if (!ascii && c >= 'a' && c <= 'z') c -= 'a' - 'A';
  // For the panel font, last = 32 + 59 - 1 = 90 ('Z'), and 'a' (97) has already become 'A' (65);
  // the OSD font keeps 97 and reaches '~'.
  int32_t last = ascii ? 126 : 32 + kOverlayFontUpperCount - 1;
  if (c < 32 || c > last) c = '?';
  return kOverlayFontAscii[c - 32];
}

void draw_glyph(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, const uint8_t* glyph, uint32_t colour,
                int32_t scale) {
  // Bit b of a row sits at x + b * scale, so at scale 2 one glyph covers 16 x 16 pixels.
  for (int32_t row = 0; row < 8; ++row)
    for (int32_t bit = 0; bit < 8; ++bit)
      if (glyph[row] & (1u << bit))
        overlay_fill_rect(img, w, h, x + bit * scale, y + row * scale, scale, scale, colour);
}

// Weighted mean kept within 0-255; for example s = 255, d = 0, a = 128 gives 32640 / 255 = 128.
inline uint32_t blend_channel(uint32_t s, uint32_t d, uint32_t a) { return (s * a + d * (255 - a)) / 255; }

}  // namespace

void overlay_fill_rect(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh,
                       uint32_t colour) {
  if (!img || rw <= 0 || rh <= 0) return;
  // The start clamps to 0, and the end is computed in 64 bits so x + rw cannot overflow; x = -3,
  // rw = 10 fills columns 0-6. When the clamped end is not past the start, the loops run zero
  // times.
  int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int64_t x1 = int64_t(x) + rw, y1 = int64_t(y) + rh;
  if (x1 > w) x1 = w;
  if (y1 > h) y1 = h;
  for (int64_t py = y0; py < y1; ++py) {
    uint32_t* row = img + size_t(py) * size_t(w);
    for (int64_t px = x0; px < x1; ++px) row[px] = colour;
  }
}

void overlay_frame_rect(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, int32_t rw, int32_t rh,
                        uint32_t colour) {
  // Each edge is a one-pixel fill, so the corners are set twice and a 1 x 1 rectangle sets one
  // pixel four times.
  if (rw <= 0 || rh <= 0) return;
  overlay_fill_rect(img, w, h, x, y, rw, 1, colour);
  overlay_fill_rect(img, w, h, x, y + rh - 1, rw, 1, colour);
  overlay_fill_rect(img, w, h, x, y, 1, rh, colour);
  overlay_fill_rect(img, w, h, x + rw - 1, y, 1, rh, colour);
}

void overlay_fill_disc(uint32_t* img, int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t r, uint32_t colour) {
  // r = 0 sets only the centre pixel.
  if (!img || r < 0) return;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy <= r * r) put_pixel(img, w, h, cx + dx, cy + dy, colour);
}

void overlay_draw_text(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, const char* text, uint32_t colour,
                       int32_t scale) {
  // Characters advance by 8 * scale with no wrapping; whatever runs past the right edge is clipped
  // by the fill.
  if (!img || !text || scale <= 0) return;
  for (int32_t i = 0; text[i]; ++i)
    draw_glyph(img, w, h, x + i * 8 * scale, y, glyph_for(text[i], false), colour, scale);
}

void overlay_draw_badge(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, char letter, uint32_t colour) {
  // A radius-9 disc in the colour, then a radius-8 disc in the dark bar colour, leaves a one-pixel
  // ring; the glyph's 8 x 8 cell at offset 5 sits around the centre (9, 9).
  overlay_fill_disc(img, w, h, x + 9, y + 9, 9, colour);
  overlay_fill_disc(img, w, h, x + 9, y + 9, 8, 0xFF171B25u);
  if (img) draw_glyph(img, w, h, x + 5, y + 5, glyph_for(letter, false), colour, 1);
}

void osd_draw_text(uint32_t* img, int32_t w, int32_t h, int32_t x, int32_t y, const char* text, uint32_t colour) {
  if (!img || !text) return;
  // Both coordinates are doubled, so callers place OSD text on a half-resolution grid.
  for (int32_t i = 0; i < 64 && text[i]; ++i)
    draw_glyph(img, w, h, 2 * x + 16 * i, 2 * y, glyph_for(text[i], true), colour, 2);
}

void overlay_scale_copy(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint8_t* src,
                        int32_t src_pitch, int32_t src_w, int32_t src_h) {
  if (!dst || !src || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
  for (int32_t r = 0; r < dst_h; ++r) {
    uint32_t* out = row_at(dst, dst_pitch, r);
    const uint32_t* in =
        reinterpret_cast<const uint32_t*>(src + size_t(int64_t(r) * src_h / dst_h) * size_t(src_pitch));
    for (int32_t c = 0; c < dst_w; ++c) out[c] = in[int64_t(c) * src_w / dst_w];
  }
}

void overlay_blit_scaled_alpha(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint32_t* src,
                               int32_t src_w, int32_t src_h, int32_t x0, int32_t y0, int32_t out_w, int32_t out_h) {
  if (!dst || !src || src_w <= 0 || src_h <= 0 || out_w <= 0 || out_h <= 0) return;
  for (int32_t r = 0; r < out_h; ++r) {
    int32_t y = y0 + r;
    // Rows and columns outside the target are skipped one by one, so the scaled image may hang off
    // any side.
    if (y < 0 || y >= dst_h) continue;
    uint32_t* out = row_at(dst, dst_pitch, y);
    const uint32_t* in = src + size_t(int64_t(r) * src_h / out_h) * size_t(src_w);
    for (int32_t c = 0; c < out_w; ++c) {
      int32_t x = x0 + c;
      if (x < 0 || x >= dst_w) continue;
      uint32_t s = in[int64_t(c) * src_w / out_w];
      uint32_t a = s >> 24;
      // The top byte is alpha: 0 leaves the target pixel as it was, and 255 replaces it without
      // blending.
      if (a == 0) continue;
      if (a == 255) {
        out[x] = s;
        continue;
      }
      uint32_t d = out[x];
      out[x] = 0xFF000000u | blend_channel((s >> 16) & 0xFF, (d >> 16) & 0xFF, a) << 16 |
               blend_channel((s >> 8) & 0xFF, (d >> 8) & 0xFF, a) << 8 | blend_channel(s & 0xFF, d & 0xFF, a);
    }
  }
}

void overlay_blit_fit(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h, const uint32_t* src, int32_t src_w,
                      int32_t src_h) {
  if (dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
  int64_t out_w, out_h;
  // Compares the two aspect ratios by cross-multiplying. For a 640 x 480 target and a 256 x 224
  // source, 143360 is not less than 122880, so out_h = 480 and out_w = 256 * 480 / 224 = 548,
  // centred at x0 = (640 - 548) / 2 = 46.
  if (int64_t(dst_w) * src_h < int64_t(dst_h) * src_w) {
    out_w = dst_w;
    out_h = int64_t(src_h) * dst_w / src_w;
  } else {
    out_h = dst_h;
    out_w = int64_t(src_w) * dst_h / src_h;
  }
  overlay_blit_scaled_alpha(dst, dst_pitch, dst_w, dst_h, src, src_w, src_h, int32_t((dst_w - out_w) / 2),
                            int32_t((dst_h - out_h) / 2), int32_t(out_w), int32_t(out_h));
}
