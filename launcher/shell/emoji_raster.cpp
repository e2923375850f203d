// Rasterising emoji sequences: country flags from the bundled flag sheet, everything else from the
// colour emoji font. HarfBuzz shapes the whole sequence (ZWJ families, skin tones, keycaps, flags)
// into the font's glyphs; FreeType loads their premultiplied BGRA bitmaps at the font's fixed strike,
// which are composited, scaled to the wanted height and turned into straight-alpha RGBA.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/shell/emoji.h"
#include "launcher/shell/platform.h"

// Read only by the first FontReady call; once that call has run, changing this pointer has no
// effect, and a null path makes every colour render fail.
const char* g_emoji_font_path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

namespace {

// Upper bound in pixels on a requested size and on each side of an output bitmap; the unscaled
// font canvas may be up to 16 times this wide.
constexpr int32_t kMaxSide = 1024;

// ---------------------------------------------------------------- font state (once per process)

struct FontState {
  // Set by the first FontReady call whether or not it succeeds, so a missing or colourless font is
  // looked for only once per process.
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
};
FontState g_font;

// Opens the font lazily and caches the outcome: later calls return whether the HarfBuzz font
// exists, so any failure here is final for the process.
bool FontReady() {
  if (g_font.tried) return g_font.font != nullptr;
  g_font.tried = true;
  if (!g_emoji_font_path || FT_Init_FreeType(&g_font.library) != 0) return false;
  // A face without colour tables is rejected, so an ordinary text font at the path never supplies
  // emoji.
  if (FT_New_Face(g_font.library, g_emoji_font_path, 0, &g_font.face) != 0 || !FT_HAS_COLOR(g_font.face)) {
    if (g_font.face) FT_Done_Face(g_font.face);
    g_font.face = nullptr;
    return false;
  }
  // Bitmap colour fonts carry fixed strikes: take the largest for the best downscale.
  if (g_font.face->num_fixed_sizes > 0) {
    // Picks the strike with the greatest height; with strikes 32 and 109 pixels high, 109 is
    // selected and later scaled down.
    int best = 0;
    for (int i = 1; i < g_font.face->num_fixed_sizes; ++i)
      if (g_font.face->available_sizes[i].height > g_font.face->available_sizes[best].height) best = i;
    if (FT_Select_Size(g_font.face, best) != 0) return false;
  } else if (FT_Set_Pixel_Sizes(g_font.face, 0, 128) != 0) {
    // A scalable colour font without fixed strikes is set to 128 pixels high instead.
    return false;
  }
  // The HarfBuzz font refers to the face, so shaping uses the size selected above; its being
  // non-null is what marks the font ready.
  g_font.font = hb_ft_font_create_referenced(g_font.face);
  return g_font.font != nullptr;
}

// Premultiplied RGBA canvas at the strike's size.
struct Canvas {
  int32_t width = 0, height = 0;
  // Holds width * height * 4 floats, zeroed (transparent) before glyphs are drawn.
  std::vector<float> px;  // r, g, b, a in 0..1, premultiplied
};

// Composites one FreeType BGRA bitmap, already premultiplied, onto the canvas with its top-left
// corner at (left, top); pixels outside the canvas are skipped. Source over: premultiplied red
// (0.5, 0, 0, 0.5) over opaque blue (0, 0, 1, 1) gives (0.5, 0, 0.5, 1).
void DrawGlyph(Canvas* canvas, const FT_Bitmap& bitmap, int32_t left, int32_t top) {
  for (uint32_t y = 0; y < bitmap.rows; ++y) {
    int32_t cy = top + (int32_t)y;
    if (cy < 0 || cy >= canvas->height) continue;
    // Rows start pitch bytes apart, which may exceed width * 4.
    const uint8_t* row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
    for (uint32_t x = 0; x < bitmap.width; ++x) {
      int32_t cx = left + (int32_t)x;
      if (cx < 0 || cx >= canvas->width) continue;
      // FreeType's colour bitmaps store bytes as blue, green, red, alpha.
      float b = row[x * 4] / 255.0f, g = row[x * 4 + 1] / 255.0f, r = row[x * 4 + 2] / 255.0f;
      float a = row[x * 4 + 3] / 255.0f;
      float* d = &canvas->px[((size_t)cy * canvas->width + cx) * 4];
      float keep = 1.0f - a;  // source over, both premultiplied
      d[0] = r + d[0] * keep;
      d[1] = g + d[1] * keep;
      d[2] = b + d[2] * keep;
      d[3] = a + d[3] * keep;
    }
  }
}

// Box-filters the premultiplied canvas to out_w x out_h and un-premultiplies into straight RGBA.
bool Resample(const Canvas& canvas, int32_t out_w, int32_t out_h, EmojiBitmap* out) {
  auto* pixels = static_cast<uint8_t*>(malloc((size_t)out_w * out_h * 4));
  if (!pixels) return false;
  // Source pixels per output pixel: a 136-high canvas resampled to 20 rows gives sy = 6.8, so
  // output row 1 covers source rows 6.8 to 13.6.
  const double sx = (double)canvas.width / out_w, sy = (double)canvas.height / out_h;
  for (int32_t y = 0; y < out_h; ++y) {
    double y0 = y * sy, y1 = (y + 1) * sy;
    for (int32_t x = 0; x < out_w; ++x) {
      double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (int32_t iy = (int32_t)y0; iy < canvas.height && iy < y1; ++iy) {
        // Each source pixel is weighted by how much of it lies inside the output pixel: for output
        // row 1, row 6 counts 0.2, rows 7 to 12 count 1 and row 13 counts 0.6, 6.8 in total.
        double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
        for (int32_t ix = (int32_t)x0; ix < canvas.width && ix < x1; ++ix) {
          double w = wy * (std::min<double>(ix + 1, x1) - std::max<double>(ix, x0));
          const float* s = &canvas.px[((size_t)iy * canvas.width + ix) * 4];
          for (int k = 0; k < 4; ++k) sum[k] += s[k] * w;
          area += w;
        }
      }
      uint8_t* d = pixels + ((size_t)y * out_w + x) * 4;
      // Averages stay premultiplied until here; dividing colour by the mean alpha turns it
      // straight, and fully transparent pixels become all zero.
      double a = area > 0 ? sum[3] / area : 0;
      for (int k = 0; k < 3; ++k) {
        double straight = a > 0 ? (sum[k] / area) / a : 0;
        // Clamping keeps rounding error from exceeding 255.
        d[k] = (uint8_t)std::lround(std::clamp(straight, 0.0, 1.0) * 255);
      }
      d[3] = (uint8_t)std::lround(std::clamp(a, 0.0, 1.0) * 255);
    }
  }
  // The caller takes ownership of the malloc'ed pixels; out is written only on success.
  out->width = out_w;
  out->height = out_h;
  out->pixels = pixels;
  return true;
}

// ---------------------------------------------------------------- flag sheet

struct FlagSheet {
  // The sheet's RGBA pixels, held until a later successful load replaces them.
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, cell_w = 0, cell_h = 0;
  // Row is the first flag letter, column the second; a cell is present when any of its pixels has
  // non-zero alpha.
  uint8_t present[26][26] = {};
};
FlagSheet g_sheet;

// ---------------------------------------------------------------- backend

int g_backend = -1;  // -1 untried, 0 none, 1 available

}  // namespace

// Shapes the sequence, sizes a canvas from the summed advances and the strike's ascender and
// descender, draws each colour glyph at its pen position, then resamples to pixel_size high
// keeping the aspect ratio. On failure out is left unwritten.
bool emoji_dwrite_render(const char* sequence, size_t length, int32_t pixel_size, EmojiBitmap* out) {
  if (!sequence || length == 0 || pixel_size <= 0 || !out || pixel_size > kMaxSide || !FontReady()) return false;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, sequence, (int)length, 0, (int)length);
  // Direction, script and language are guessed from the text, since none is given.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(g_font.font, buffer, nullptr, 0);
  unsigned count = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  const FT_Size_Metrics& metrics = g_font.face->size->metrics;
  Canvas canvas;
  // Metrics are 26.6 fixed point: ascender 7040 and descender -1664 give (8704 >> 6) = 136 pixels.
  canvas.height = (int32_t)((metrics.ascender - metrics.descender) >> 6);
  int64_t advance = 0;
  bool ok = count > 0 && canvas.height > 0;
  for (unsigned i = 0; ok && i < count; ++i) {
    if (infos[i].codepoint == 0) ok = false;  // a code point the font lacks: leave the text alone
    advance += positions[i].x_advance;
  }
  // Rounds the advance up to whole pixels: 8768 gives 137, 8769 gives 138.
  canvas.width = (int32_t)((advance + 63) >> 6);
  // The width cap bounds the canvas allocation before it happens.
  ok = ok && canvas.width > 0 && canvas.width <= 16 * kMaxSide;
  if (ok) canvas.px.assign((size_t)canvas.width * canvas.height * 4, 0.0f);
  // The baseline's row counted from the canvas top.
  const int32_t baseline = (int32_t)(metrics.ascender >> 6);
  int64_t pen = 0;
  for (unsigned i = 0; ok && i < count; ++i) {
    // FT_LOAD_COLOR yields BGRA bitmaps for colour glyphs; an outline glyph is rendered to
    // greyscale instead and then skipped by the pixel-mode test below, so only colour bitmaps
    // reach the canvas.
    if (FT_Load_Glyph(g_font.face, infos[i].codepoint, FT_LOAD_COLOR) != 0 ||
        (g_font.face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
         FT_Render_Glyph(g_font.face->glyph, FT_RENDER_MODE_NORMAL) != 0)) {
      ok = false;
      break;
    }
    FT_GlyphSlot slot = g_font.face->glyph;
    if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
      // FreeType's bitmap_top is the height above the baseline and HarfBuzz offsets point up, so
      // both are subtracted from the baseline row to get a row counted downwards.
      int32_t left = (int32_t)((pen + positions[i].x_offset) >> 6) + slot->bitmap_left;
      int32_t top = baseline - slot->bitmap_top - (int32_t)(positions[i].y_offset >> 6);
      DrawGlyph(&canvas, slot->bitmap, left, top);
    }
    pen += positions[i].x_advance;
  }
  // Reached on every path after shaping, so the buffer is freed even when drawing failed.
  hb_buffer_destroy(buffer);
  if (!ok) return false;
  int32_t out_h = pixel_size;
  // A 137 by 136 canvas at pixel_size 20 gives lround(20.15) = 20 columns.
  int32_t out_w = (int32_t)std::lround((double)canvas.width * pixel_size / canvas.height);
  if (out_w < 1 || out_w > kMaxSide) return false;
  return Resample(canvas, out_w, out_h, out);
}

// Runs once per process: the result of rendering a fixed four-byte test sequence at 16 pixels
// decides whether colour emoji are available.
void emoji_backend_probe(void) {
  if (g_backend >= 0) return;
  EmojiBitmap test;
  g_backend = emoji_dwrite_render("\xF0\x9F\x98\x80", 4, 16, &test) ? 1 : 0;
  emoji_bitmap_free(&test);
}

// The first call probes, which also opens the font.
bool emoji_color_available(void) {
  emoji_backend_probe();
  return g_backend == 1;
}

const char* emoji_backend_name(void) { return emoji_color_available() ? "freetype" : "none"; }

// A flag goes to the sheet only when it is exactly two 8-byte letters and its cell is present; any
// other sequence, or a flag absent from the sheet, is drawn from the colour font if the probe
// succeeded.
bool emoji_rasterize(const char* sequence, size_t length, int32_t pixel_size, EmojiBitmap* out) {
  if (!sequence || length == 0 || pixel_size <= 0 || !out) return false;
  char first = 0, second = 0;
  if (length == 8 && emoji_flag_letters(sequence, length, &first, &second) && emoji_flag_available(first, second))
    return emoji_flag_render(first, second, pixel_size, out);
  if (!emoji_color_available()) return false;
  return emoji_dwrite_render(sequence, length, pixel_size, out);
}

bool emoji_flag_sheet_load(const char* path) {
  if (!path) return false;
  int32_t w = 0, h = 0;
  // Through the launcher's bounded image reader: a FIFO or device link there is no sheet.
  uint8_t* pixels = qel_image_load(path, &w, &h);
  if (!pixels) return false;
  // The image must split into 26 by 26 equal cells at least one pixel each: 2600 by 1950 gives 100
  // by 75 cells, while 2601 wide is refused.
  if (w <= 25 || h <= 25 || w % 26 != 0 || h % 26 != 0) {
    qel_image_free(pixels);
    return false;
  }
  // The old sheet is released only after the new one passed the checks, so a failed reload keeps
  // the previous sheet.
  if (g_sheet.pixels) qel_image_free(g_sheet.pixels);
  g_sheet.pixels = pixels;
  g_sheet.width = w;
  g_sheet.height = h;
  g_sheet.cell_w = w / 26;
  g_sheet.cell_h = h / 26;
  for (int row = 0; row < 26; ++row)
    for (int col = 0; col < 26; ++col) {
      // Scans the cell's alpha bytes and stops at the first non-zero one; the offset is (cell row
      // * cell_h + y) image rows down plus (col * cell_w + x) pixels across, 4 bytes each, plus 3
      // for alpha.
      uint8_t any = 0;
      for (int y = 0; y < g_sheet.cell_h && !any; ++y)
        for (int x = 0; x < g_sheet.cell_w && !any; ++x)
          any = pixels[(((size_t)row * g_sheet.cell_h + y) * w + (size_t)col * g_sheet.cell_w + x) * 4 + 3] != 0;
      g_sheet.present[row][col] = any;
    }
  return true;
}

bool emoji_flag_sheet_loaded(void) { return g_sheet.pixels != nullptr; }

// Both pointers must be non-null; before any sheet is loaded this yields 0 by 0.
void emoji_flag_sheet_cell_size(int32_t* width, int32_t* height) {
  *width = g_sheet.cell_w;
  *height = g_sheet.cell_h;
}

// Accepts exactly two 4-byte groups whose last byte lies in 0xA6..0xBF, 26 values; the letter is
// 'A' plus that byte's offset from 0xA6, so 0xA6 gives 'A' and 0xBF gives 'Z'. The letters are
// written only on success.
bool emoji_flag_letters(const char* sequence, size_t length, char* first, char* second) {
  if (!sequence || length != 8) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(sequence);
  for (int i = 0; i < 2; ++i) {
    const uint8_t* p = s + i * 4;
    if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return false;
  }
  *first = (char)('A' + (s[3] - 0xA6));
  *second = (char)('A' + (s[7] - 0xA6));
  return true;
}

bool emoji_flag_available(char first, char second) {
  // Lower-case ASCII letters are folded to upper case by subtracting 32.
  int a = (first >= 'a' && first <= 'z') ? first - 32 : first;
  int b = (second >= 'a' && second <= 'z') ? second - 32 : second;
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z' || !g_sheet.pixels) return false;
  return g_sheet.present[a - 'A'][b - 'A'] != 0;
}

// Box-averages the flag's cell into a bitmap pixel_size high whose width keeps the cell's aspect:
// a 100 by 75 cell at 20 pixels gives lround(26.67) = 27 columns.
bool emoji_flag_render(char first, char second, int32_t pixel_size, EmojiBitmap* out) {
  if (!out || pixel_size <= 0 || !emoji_flag_available(first, second)) return false;
  int row = ((first >= 'a') ? first - 32 : first) - 'A';
  int col = ((second >= 'a') ? second - 32 : second) - 'A';
  const int32_t cw = g_sheet.cell_w, ch = g_sheet.cell_h;
  int32_t out_h = pixel_size;
  int32_t out_w = (int32_t)std::lround((double)pixel_size * cw / ch);
  if (out_w <= 0 || out_w > kMaxSide || out_h > kMaxSide) return false;
  auto* pixels = static_cast<uint8_t*>(malloc((size_t)out_w * out_h * 4));
  if (!pixels) return false;
  for (int32_t y = 0; y < out_h; ++y) {
    // Integer source bands: with ch = 75 and out_h = 20, row 0 covers source rows 0 to 2 and row 1
    // rows 3 to 6; when enlarging, the max keeps each band at least one row.
    int32_t y0 = y * ch / out_h, y1 = std::max(y0 + 1, (y + 1) * ch / out_h);
    for (int32_t x = 0; x < out_w; ++x) {
      int32_t x0 = x * cw / out_w, x1 = std::max(x0 + 1, (x + 1) * cw / out_w);
      double sum[3] = {0, 0, 0}, alpha = 0;
      int32_t n = 0;
      for (int32_t sy = y0; sy < y1 && sy < ch; ++sy)
        for (int32_t sx = x0; sx < x1 && sx < cw; ++sx, ++n) {
          const uint8_t* p =
              g_sheet.pixels + (((size_t)row * ch + sy) * g_sheet.width + (size_t)col * cw + sx) * 4;
          double a = p[3] / 255.0;
          // Colour is weighted by alpha so transparent pixels add nothing to it; dividing by the
          // alpha sum below gives straight colour.
          for (int k = 0; k < 3; ++k) sum[k] += p[k] * a;
          alpha += a;
        }
      uint8_t* d = pixels + ((size_t)y * out_w + x) * 4;
      if (alpha <= 0 || n == 0) {
        memset(d, 0, 4);
        continue;
      }
      for (int k = 0; k < 3; ++k) d[k] = (uint8_t)std::lround(sum[k] / alpha);
      // Alpha is the mean over all n source pixels, transparent ones included.
      d[3] = (uint8_t)std::lround(alpha / n * 255);
    }
  }
  out->width = out_w;
  out->height = out_h;
  out->pixels = pixels;
  return true;
}
