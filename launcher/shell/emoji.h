// Colour emoji in launcher texts: finding emoji sequences in UTF-8, rasterising each distinct
// sequence once into a straight-alpha RGBA bitmap (country flags from the bundled flag sheet, the
// rest from the colour emoji font through FreeType and HarfBuzz), registering the bitmaps as atlas
// glyphs at U+F0000 + n, and rewriting texts between sequences and those glyphs. Main thread only.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

struct EmojiBitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;  // RGBA, straight alpha, rows top to bottom; malloc'ed
};
void emoji_bitmap_free(EmojiBitmap* bitmap);

// ---------------------------------------------------------------- text scanning
int32_t utf8_decode_one(const char* bytes, size_t length, uint32_t* code_point);
// The UTF-8 bytes of a code point (1 below 0x80, 2 below 0x800, 3 below 0x10000, else 4) into out.
int32_t qel_utf8_encode(uint32_t code_point, char* out);
bool emoji_is_presentation(uint32_t code_point);
bool emoji_is_text_default(uint32_t code_point);
size_t emoji_cluster_length(const char* bytes, size_t length);
bool emoji_next_cluster(const char* text, size_t length, size_t start, size_t* position, size_t* cluster_length);

// ---------------------------------------------------------------- rasterising
bool emoji_rasterize(const char* sequence, size_t length, int32_t pixel_size, EmojiBitmap* out);
// The colour-font renderer: the sequence shaped into the font's glyphs, scaled to pixel_size high.
bool emoji_dwrite_render(const char* sequence, size_t length, int32_t pixel_size, EmojiBitmap* out);
void emoji_backend_probe(void);
bool emoji_color_available(void);
const char* emoji_backend_name(void);  // "freetype" or "none"
// The colour emoji font file; null when none was found. Tests may point it elsewhere first.
extern const char* g_emoji_font_path;

bool emoji_flag_sheet_load(const char* path);
bool emoji_flag_sheet_loaded(void);
void emoji_flag_sheet_cell_size(int32_t* width, int32_t* height);
bool emoji_flag_letters(const char* sequence, size_t length, char* first, char* second);
bool emoji_flag_available(char first, char second);
bool emoji_flag_render(char first, char second, int32_t pixel_size, EmojiBitmap* out);

// ---------------------------------------------------------------- registry and ImGui glue
constexpr uint32_t kEmojiFirstCodePoint = 0xF0000;
constexpr int32_t kEmojiMaxEntries = 1024;
constexpr size_t kEmojiMaxBytes = 0x800000;

uint32_t qel_emoji_register_glyph(const char* sequence, size_t length);
void qel_emoji_register_atlas(ImFontAtlas* atlas, ImFont* font, float size);
const char* qel_emoji_encode(const char* text, char* out, size_t out_size);
const char* qel_emoji_decode(const char* text, char* out, size_t out_size);
int qel_emoji_input_callback(ImGuiInputTextCallbackData* data);

// Registry facts for tests and the benchmark.
int32_t qel_emoji_entry_count(void);
size_t qel_emoji_total_bytes(void);
int32_t qel_emoji_pixel_size(void);
const EmojiBitmap* qel_emoji_entry_bitmap(uint32_t code_point);  // null when none
// Forgets every entry and the pixel size (tests only: code points are otherwise stable).
void qel_emoji_registry_reset(void);
