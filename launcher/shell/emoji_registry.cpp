// The colour-emoji glyph registry and its ImGui glue: each distinct sequence gets a private-use code
// point U+F0000 + n for the process, its bitmap enters the font atlas through a font loader of our
// own merged into the main font, and texts are rewritten between sequences and those code points.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/shell/emoji.h"
#include "launcher/shell/frame_loop.h"

namespace {

// One registered sequence: code_point is kEmojiFirstCodePoint plus its position in entries, and
// has_bitmap is false when rasterising failed or the byte budget was spent. A failed entry stays,
// so the sequence keeps its slot and is not retried on every call.
struct Entry {
  std::string sequence;
  uint32_t code_point = 0;
  EmojiBitmap bitmap;
  bool has_bitmap = false;
};

// entries are indexed by code point offset and index maps sequence bytes to that position;
// pixel_size stays 0 until the first atlas registration, and total_bytes sums the current bitmaps'
// sizes.
struct Registry {
  std::vector<Entry> entries;
  std::unordered_map<std::string, int32_t> index;
  int32_t pixel_size = 0;
  size_t total_bytes = 0;
  ImFont* font = nullptr;
};
Registry g_registry;

// Frees any previous bitmap first. The budget is checked before rasterising, so the last bitmap
// may push total_bytes past kEmojiMaxBytes, after which every further one fails; a 20 by 20 bitmap
// adds 1600 bytes.
bool Rasterize(Entry* entry) {
  emoji_bitmap_free(&entry->bitmap);
  entry->has_bitmap = false;
  if (g_registry.total_bytes >= kEmojiMaxBytes) return false;
  if (!emoji_rasterize(entry->sequence.data(), entry->sequence.size(), g_registry.pixel_size, &entry->bitmap))
    return false;
  entry->has_bitmap = true;
  g_registry.total_bytes += (size_t)entry->bitmap.width * entry->bitmap.height * 4;
  return true;
}

// Maps a code point back to its entry; below the range, past the last entry or without a bitmap
// gives null, and the atlas then treats the code point as absent.
const Entry* EntryFor(uint32_t code_point) {
  if (code_point < kEmojiFirstCodePoint) return nullptr;
  size_t i = code_point - kEmojiFirstCodePoint;
  if (i >= g_registry.entries.size() || !g_registry.entries[i].has_bitmap) return nullptr;
  return &g_registry.entries[i];
}

// ---------------------------------------------------------------- the atlas's font loader

bool LoaderContainsGlyph(ImFontAtlas*, ImFontConfig*, ImWchar code_point) { return EntryFor(code_point) != nullptr; }

// The glyph at the baked size: the registered bitmap, or the sequence rasterised afresh when the
// atlas bakes at another size or density than the one the bitmap was made at (scaled pixels blur).
bool LoaderLoadGlyph(ImFontAtlas* atlas, ImFontConfig* src, ImFontBaked* baked, void*, ImWchar code_point,
                     ImFontGlyph* out_glyph, float* out_advance_x) {
  const Entry* entry = EntryFor(code_point);
  if (!entry) return false;
  // Density combines the font source's and the baked size's factors; bitmap pixels divided by it
  // give atlas units.
  const float density = src->RasterizerDensity * baked->RasterizerDensity;
  const EmojiBitmap* bmp = &entry->bitmap;
  // Scales the bitmap with the baked size: registered at 20 pixels and 20 high, a 20-pixel bake at
  // density 2 gives h = 40; the width keeps the bitmap's aspect.
  int32_t h = std::max(1, (int32_t)std::lround(baked->Size * density * bmp->height / (float)g_registry.pixel_size));
  int32_t w = std::max(1, (int32_t)std::lround((double)bmp->width * h / bmp->height));
  // When only the advance is asked for, it is answered without rasterising or packing, with one
  // unit of space after the emoji.
  if (out_advance_x) {
    *out_advance_x = w / density + 1.0f;
    return true;
  }
  EmojiBitmap fresh;
  // Re-rasterises only when the height differs; if that fails, the stored bitmap is scaled below
  // by nearest neighbour instead.
  if (h != bmp->height && emoji_rasterize(entry->sequence.data(), entry->sequence.size(), h, &fresh)) {
    bmp = &fresh;
    w = fresh.width;
    h = fresh.height;
  }
  std::vector<uint8_t> pixels((size_t)w * h * 4);
  // Nearest-neighbour copy, an exact copy when the sizes already match.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      memcpy(&pixels[((size_t)y * w + x) * 4],
             bmp->pixels + ((size_t)(y * bmp->height / h) * bmp->width + (size_t)(x * bmp->width / w)) * 4, 4);
  // The pixels are already in the vector, so the fresh bitmap can go before packing.
  emoji_bitmap_free(&fresh);
  ImFontAtlasRectId pack_id = ImFontAtlasPackAddRect(atlas, w, h);
  // Without room in the atlas the glyph is reported as not loaded.
  if (pack_id == ImFontAtlasRectId_Invalid) return false;
  ImTextureRect* rect = ImFontAtlasPackGetRect(atlas, pack_id);
  const float units_w = w / density, units_h = h / density;
  out_glyph->Codepoint = code_point;
  out_glyph->AdvanceX = units_w + 1.0f;
  out_glyph->X0 = 0.0f;
  // The glyph is centred vertically within the baked font size.
  out_glyph->Y0 = (baked->Size - units_h) * 0.5f;
  out_glyph->X1 = units_w;
  out_glyph->Y1 = out_glyph->Y0 + units_h;
  out_glyph->Visible = true;
  out_glyph->Colored = true;
  out_glyph->PackId = pack_id;
  ImFontAtlasBakedSetFontGlyphBitmap(atlas, baked, src, out_glyph, rect, pixels.data(), ImTextureFormat_RGBA32,
                                     w * 4);
  return true;
}

// Built once on first use; the static keeps the address stored in each font config valid for the
// atlas's lifetime.
const ImFontLoader& EmojiLoader() {
  static ImFontLoader loader = [] {
    ImFontLoader l;
    l.Name = "qel_emoji";
    l.FontSrcContainsGlyph = LoaderContainsGlyph;
    l.FontBakedLoadGlyph = LoaderLoadGlyph;
    return l;
  }();
  return loader;
}


// Copies as much of bytes as fits before the terminator; false when cut.
bool CopyCut(const char* bytes, size_t count, char* out, size_t out_size, size_t* used) {
  // Leaves one byte for the terminator and needs *used <= out_size - 1: with out_size 8 and used
  // 5, room is 2, so a 4-byte copy writes 2 and returns false.
  size_t room = out_size - 1 - *used;
  size_t n = count < room ? count : room;
  memcpy(out + *used, bytes, n);
  *used += n;
  return n == count;
}

}  // namespace

// out needs room for 4 bytes; the value is not range-checked. U+F0000 encodes as F3 B0 80 80.
int32_t qel_utf8_encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xC0 | (c >> 6));
    out[1] = (char)(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xE0 | (c >> 12));
    out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[2] = (char)(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = (char)(0xF0 | (c >> 18));
  out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
  out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
  out[3] = (char)(0x80 | (c & 0x3F));
  return 4;
}

// Returns 0 before the first atlas registration, for an empty sequence, at either cap, or when
// rasterising fails; a known sequence returns its code point, or 0 if it has no bitmap, without
// rasterising again.
uint32_t qel_emoji_register_glyph(const char* sequence, size_t length) {
  if (g_registry.pixel_size == 0 || !sequence || length == 0) return 0;
  std::string key(sequence, length);
  auto found = g_registry.index.find(key);
  if (found != g_registry.index.end()) {
    const Entry& entry = g_registry.entries[found->second];
    return entry.has_bitmap ? entry.code_point : 0;
  }
  // Caps: the 1025th distinct sequence gets no code point and stays as plain text.
  if ((int32_t)g_registry.entries.size() >= kEmojiMaxEntries || g_registry.total_bytes >= kEmojiMaxBytes) return 0;
  int32_t index = (int32_t)g_registry.entries.size();
  // The entry is stored before rasterising, so even a failed sequence takes a slot: the first
  // entry is U+F0000, the sixth U+F0005.
  g_registry.entries.push_back(Entry{key, kEmojiFirstCodePoint + (uint32_t)index, {}, false});
  g_registry.index.emplace(std::move(key), index);
  // Taken after the push, so the reference stays valid for the rest of the call.
  Entry& entry = g_registry.entries.back();
  if (!Rasterize(&entry)) return 0;
  // Sets the shared flag that marks the font atlas dirty, since a new glyph exists.
  g_qel_font_atlas_dirty = 1;
  return entry.code_point;
}

// Rounds size to the registry's pixel size; when it changes, the byte budget restarts and every
// entry is rasterised anew, keeping its code point. With a null atlas or font only the size is
// updated; register_glyph returns 0 until this has run once.
void qel_emoji_register_atlas(ImFontAtlas* atlas, ImFont* font, float size) {
  int32_t n = (int32_t)std::lround(size);
  if (n != g_registry.pixel_size) {
    g_registry.pixel_size = n;
    g_registry.total_bytes = 0;
    for (Entry& entry : g_registry.entries) Rasterize(&entry);
  }
  g_registry.font = font;
  if (!atlas || !font) return;
  // The glyphs come through our loader, merged into the main font; the atlas asks it per size.
  ImFontConfig config;
  config.MergeMode = true;
  config.DstFont = font;
  config.FontLoader = &EmojiLoader();
  config.SizePixels = size;
  config.PixelSnapH = true;
  ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "colour emoji");
  atlas->AddFont(&config);
}

// Copies text into out, replacing each emoji cluster that registers with its 4-byte private code
// point and copying others as they are. The result is always terminated and cut at out_size - 1
// bytes, never inside a glyph; after a cut no later text is added.
const char* qel_emoji_encode(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  out[0] = 0;
  if (!text) return out;
  size_t length = strlen(text), used = 0, pos = 0, at = 0, count = 0;
  bool full = false;
  while (!full && emoji_next_cluster(text, length, pos, &at, &count)) {
    // full stays true only when a copy was cut, which also ends the loop.
    full = true;  // until this cluster went out whole
    if (!CopyCut(text + pos, at - pos, out, out_size, &used)) break;
    uint32_t code_point = qel_emoji_register_glyph(text + at, count);
    if (code_point) {
      char encoded[4];
      size_t n = (size_t)qel_utf8_encode(code_point, encoded);
      if (n > out_size - 1 - used) break;  // a glyph is never cut
      memcpy(out + used, encoded, n);
      used += n;
    } else if (!CopyCut(text + at, count, out, out_size, &used)) {
      break;
    }
    pos = at + count;
    full = false;
  }
  // When the clusters ran out without a cut, the text after the last one is appended.
  if (!full) CopyCut(text + pos, length - pos, out, out_size, &used);
  out[used] = 0;
  return out;
}

// The inverse of qel_emoji_encode: each code point from U+F0000 to before the last registered one
// becomes its sequence bytes, bitmap or not, and everything else is copied as the bytes
// utf8_decode_one consumed. Copying stops before the first piece that does not fit.
const char* qel_emoji_decode(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  out[0] = 0;
  if (!text) return out;
  size_t length = strlen(text), used = 0;
  // Exclusive end of the registered range.
  const uint32_t last = kEmojiFirstCodePoint + (uint32_t)g_registry.entries.size();
  for (size_t pos = 0; pos < length;) {
    uint32_t c = 0;
    size_t step = (size_t)utf8_decode_one(text + pos, length - pos, &c);
    const char* piece = text + pos;
    size_t piece_length = step;
    if (c >= kEmojiFirstCodePoint && c < last) {
      const std::string& sequence = g_registry.entries[c - kEmojiFirstCodePoint].sequence;
      piece = sequence.data();
      piece_length = sequence.size();
    }
    if (piece_length > out_size - 1 - used) break;
    memcpy(out + used, piece, piece_length);
    used += piece_length;
    pos += step;
  }
  out[used] = 0;
  return out;
}

// On edit events only, decodes the whole buffer and encodes it again so newly typed or pasted
// emoji become glyphs; the buffer is left alone when nothing changes or the result would not fit
// BufSize.
int qel_emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf || data->BufSize <= 0) return 0;
  // Four times the buffer plus slack, since decoding turns each 4-byte glyph into a longer
  // sequence.
  std::string decoded(4 * (size_t)data->BufSize + 16, '\0'), encoded(decoded.size(), '\0');
  qel_emoji_decode(data->Buf, decoded.data(), decoded.size());
  qel_emoji_encode(decoded.c_str(), encoded.data(), encoded.size());
  size_t result = strlen(encoded.c_str());
  if (strcmp(encoded.c_str(), data->Buf) == 0 || result + 1 > (size_t)data->BufSize) return 0;
  // The cursor goes where the text before it ends once rewritten the same way.
  char before[1024], before_decoded[4096], before_encoded[4096];
  // Only the first 1023 bytes before the cursor are rewritten: a cursor after "ab" plus an 8-byte
  // flag (10 bytes) moves to 6 once the flag becomes a 4-byte glyph.
  size_t cursor = std::min<size_t>((size_t)std::max(0, data->CursorPos), sizeof(before) - 1);
  memcpy(before, data->Buf, cursor);
  before[cursor] = 0;
  qel_emoji_decode(before, before_decoded, sizeof(before_decoded));
  qel_emoji_encode(before_decoded, before_encoded, sizeof(before_encoded));
  int new_cursor = (int)std::min(strlen(before_encoded), result);
  // The whole text is replaced and any selection collapses to the new cursor.
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, encoded.c_str());
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

int32_t qel_emoji_entry_count(void) { return (int32_t)g_registry.entries.size(); }
size_t qel_emoji_total_bytes(void) { return g_registry.total_bytes; }
int32_t qel_emoji_pixel_size(void) { return g_registry.pixel_size; }
// Only entries that hold a bitmap are returned.
const EmojiBitmap* qel_emoji_entry_bitmap(uint32_t code_point) {
  const Entry* entry = EntryFor(code_point);
  return entry ? &entry->bitmap : nullptr;
}

// Frees every bitmap and clears the pixel size, so registration returns 0 until
// qel_emoji_register_atlas runs again, and code points start from U+F0000 once more.
void qel_emoji_registry_reset(void) {
  for (Entry& entry : g_registry.entries) emoji_bitmap_free(&entry.bitmap);
  g_registry = Registry{};
}
