// Finding emoji sequences in UTF-8 text: the presentation property sets and the cluster rules
// (keycaps, regional-indicator pairs, variation selectors, skin tones, tag sequences, ZWJ joins).
#include "launcher/shell/emoji.h"

#include <cstdlib>

// Frees the pixel buffer, then nulls it and zeroes the size, so a second call on the same bitmap
// frees nothing twice. A null bitmap is ignored.
void emoji_bitmap_free(EmojiBitmap* bitmap) {
  if (!bitmap) return;
  free(bitmap->pixels);
  bitmap->pixels = nullptr;
  bitmap->width = bitmap->height = 0;
}

// Decodes the first UTF-8 sequence and returns its byte count. The count is 0 only for null or
// empty input. A stray continuation byte, a lead of 0xF8 or above, a sequence longer than the
// bytes left, or a bad continuation byte gives U+FFFD with a count of 1, so a caller advancing by
// the count always moves at least one byte. Example: E2 9C 85 gives 3, with value ((0x02 << 6 |
// 0x1C) << 6) | 0x05 = 0x2705.
int32_t utf8_decode_one(const char* bytes, size_t length, uint32_t* code_point) {
  *code_point = 0;
  if (!bytes || length == 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  uint8_t lead = s[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  int32_t count = 0;
  uint32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    value = lead & 0x07;
  }
  // A sequence must fit inside `length`. Once any continuation byte lacks the 10xxxxxx prefix, the
  // partly built value is discarded.
  bool ok = count > 0 && (size_t)count <= length;
  for (int32_t i = 1; ok && i < count; ++i) {
    if ((s[i] & 0xC0) != 0x80) ok = false;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (!ok) {
    *code_point = 0xFFFD;
    return 1;
  }
  *code_point = value;
  return count;
}

namespace {

struct Range {
  uint32_t first, last;
};

// Code points drawn as emoji with no selector after them, as inclusive ranges that InRanges scans
// one by one.
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points drawn as text by default; emoji_cluster_length accepts one of these only when VS16
// follows it.
const Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699}, {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

// Linear scan over inclusive [first, last] pairs. N comes from the array's type, so both tables
// share the template.
template <size_t N>
bool InRanges(const Range (&ranges)[N], uint32_t c) {
  for (const Range& r : ranges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

// VS16 asks for emoji presentation. It may follow a keycap base, a text-default symbol or a
// presentation emoji.
constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kTagEnd = 0xE007F;

// Regional indicators; two in a row make one flag cluster.
bool IsRegional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool IsSkinTone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
// Tag characters that may follow a base; they join it only when kTagEnd closes the run.
bool IsTag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// The code point at pos (0 at the end) and its byte length through *step.
uint32_t Peek(const char* bytes, size_t length, size_t pos, int32_t* step) {
  uint32_t c = 0;
  *step = pos < length ? utf8_decode_one(bytes + pos, length - pos, &c) : 0;
  return *step ? c : 0;
}

}  // namespace

bool emoji_is_presentation(uint32_t c) { return InRanges(kPresentation, c); }
bool emoji_is_text_default(uint32_t c) { return InRanges(kTextDefault, c); }

// Returns the byte length of one emoji cluster starting at `bytes`, or 0 when none starts there.
// The rules are tried in order: keycaps, regional pairs, text-default symbols with VS16, then
// presentation or skin-tone bases with an optional VS16, modifier and closed tag run. ZWJ joins
// are left to emoji_next_cluster.
size_t emoji_cluster_length(const char* bytes, size_t length) {
  if (!bytes || length == 0) return 0;
  int32_t step = 0;
  uint32_t c = Peek(bytes, length, 0, &step);
  size_t pos = (size_t)step;
  // A keycap is '#', '*' or a digit, an optional VS16, then U+20E3. Without the keycap mark these
  // stay plain text and give 0. Example: '1' FE0F 20E3 gives 1 + 3 + 3 = 7 bytes.
  if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
    uint32_t next = Peek(bytes, length, pos, &step);
    if (next == kVs16) {
      pos += step;
      next = Peek(bytes, length, pos, &step);
    }
    return next == kKeycap ? pos + step : 0;
  }
  if (IsRegional(c)) {
    uint32_t next = Peek(bytes, length, pos, &step);
    // A lone regional indicator still forms a 4-byte cluster; a pair gives 8.
    return IsRegional(next) ? pos + step : pos;
  }
  // A text-default symbol counts only with VS16, optionally followed by a skin tone. Example:
  // U+261D FE0F 1F3FB gives 3 + 3 + 4 = 10 bytes.
  if (!emoji_is_presentation(c) && !IsSkinTone(c)) {
    if (!emoji_is_text_default(c)) return 0;
    if (Peek(bytes, length, pos, &step) != kVs16) return 0;
    pos += step;
    if (IsSkinTone(Peek(bytes, length, pos, &step))) pos += step;
    return pos;
  }
  if (Peek(bytes, length, pos, &step) == kVs16) pos += step;
  // A skin tone as the base takes no second tone, so two tones in a row come out as two clusters.
  if (!IsSkinTone(c) && IsSkinTone(Peek(bytes, length, pos, &step))) pos += step;
  // Tags count only when their terminator closes them.
  size_t tags = pos;
  while (IsTag(Peek(bytes, length, tags, &step))) tags += step;
  // A tag run with no U+E007F after it is left out, and the cluster ends before the tags.
  if (tags > pos && Peek(bytes, length, tags, &step) == kTagEnd) pos = tags + step;
  return pos;
}

// Scans from `start` for the first cluster, skipping non-emoji text one code point at a time. It
// then extends that cluster across each ZWJ that another cluster follows. It returns false for
// null text or when no cluster starts before `length`, and leaves the outputs unwritten in that
// case.
bool emoji_next_cluster(const char* text, size_t length, size_t start, size_t* position, size_t* cluster_length) {
  if (!text) return false;
  for (size_t pos = start; pos < length;) {
    size_t found = emoji_cluster_length(text + pos, length - pos);
    if (found == 0) {
      uint32_t c = 0;
      // While pos < length the decoder returns at least 1, so the scan always advances.
      pos += (size_t)utf8_decode_one(text + pos, length - pos, &c);
      continue;
    }
    size_t end = pos + found;
    for (;;) {
      int32_t step = 0;
      // A ZWJ with no emoji after it stays outside the cluster. Example: 1F468 200D 1F469 joins
      // into 4 + 3 + 4 = 11 bytes.
      if (Peek(text, length, end, &step) != kZwj) break;
      size_t joined = emoji_cluster_length(text + end + step, length - end - step);
      if (joined == 0) break;
      end += step + joined;
    }
    *position = pos;
    *cluster_length = end - pos;
    return true;
  }
  return false;
}
