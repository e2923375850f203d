// The font check on a small made-up font in both glyph-location formats: where its glyph locations
// point decides whether the launcher takes it.
#include "launcher/shell/font_check.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

void Put16(std::vector<uint8_t>* bytes, uint32_t value) {
  bytes->push_back((uint8_t)(value >> 8));
  bytes->push_back((uint8_t)value);
}

void Put32(std::vector<uint8_t>* bytes, uint32_t value) {
  Put16(bytes, value >> 16);
  Put16(bytes, value & 0xFFFF);
}

// What is made wrong in the font.
struct FontFault {
  uint32_t last_location_past_glyf = 0;  // bytes the last glyph location lies beyond glyf's end
  uint32_t locations_missing = 0;        // glyph locations left off the end of loca
};

// A TrueType font with a glyph for each basic Latin letter and digit (glyph 0 is .notdef, each
// outline 12 bytes: the check reads where outlines lie, not what they hold), its glyph locations
// in 16-bit (short) or 32-bit (long) entries, glyph count + 1 of them, the last one glyf's end.
std::vector<uint8_t> MadeUpFont(bool long_locations, FontFault fault) {
  const uint32_t kOutline = 12, glyphs = 1 + std::size(kQelFontBasicLatin);
  std::vector<uint8_t> cmap, glyf(glyphs * kOutline, 0x11), head(54, 0), hhea(36, 0), hmtx, loca, maxp;
  // cmap: one Windows Unicode record, a format-6 map over '0'..'z'.
  Put16(&cmap, 0);
  Put16(&cmap, 1);
  Put16(&cmap, 3);
  Put16(&cmap, 1);
  Put32(&cmap, 12);
  const uint32_t first = '0', count = 'z' - '0' + 1;
  Put16(&cmap, 6);
  Put16(&cmap, 10 + 2 * count);
  Put16(&cmap, 0);
  Put16(&cmap, first);
  Put16(&cmap, count);
  std::vector<uint32_t> glyph_of(count, 0);
  for (uint32_t i = 0; i < std::size(kQelFontBasicLatin); ++i) glyph_of[kQelFontBasicLatin[i] - first] = i + 1;
  for (uint32_t glyph : glyph_of) Put16(&cmap, glyph);
  head[51] = long_locations ? 1 : 0;
  hhea[35] = 1;  // one horizontal metric
  Put32(&hmtx, 0);
  Put32(&maxp, 0x00005000);
  Put16(&maxp, glyphs);
  for (uint32_t g = 0; g + fault.locations_missing <= glyphs; ++g) {
    uint32_t at = g * kOutline + (g == glyphs ? fault.last_location_past_glyf : 0);
    if (long_locations)
      Put32(&loca, at);
    else
      Put16(&loca, at / 2);
  }

  const struct {
    const char* tag;
    const std::vector<uint8_t>* bytes;
  } tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  std::vector<uint8_t> font;
  Put32(&font, 0x00010000);
  Put16(&font, std::size(tables));
  Put16(&font, 0);
  Put16(&font, 0);
  Put16(&font, 0);
  uint32_t offset = 12 + 16 * std::size(tables);
  for (const auto& t : tables) {
    font.insert(font.end(), t.tag, t.tag + 4);
    Put32(&font, 0);
    Put32(&font, offset);
    Put32(&font, (uint32_t)t.bytes->size());
    offset += ((uint32_t)t.bytes->size() + 3) & ~3u;
  }
  for (const auto& t : tables) {
    font.insert(font.end(), t.bytes->begin(), t.bytes->end());
    font.resize((font.size() + 3) & ~(size_t)3);
  }
  return font;
}

// The rasteriser reads the last outline up to the last glyph location: one past glyf reads past
// the table, so the font is refused as one whose glyf was cut short.
TEST(FontCheck, EveryGlyphLocationUpToTheLastMustLieInsideTheOutlines) {
  const char* kPastGlyf = "its glyph locations point past its outlines (glyf cut short?)";
  const struct {
    const char* what;
    FontFault fault;
    const char* refusal;  // null: taken
  } cases[] = {
      {"every location inside glyf", {}, nullptr},
      {"the last location one outline step past glyf", {.last_location_past_glyf = 12}, kPastGlyf},
      {"the last location two bytes past glyf", {.last_location_past_glyf = 2}, kPastGlyf},
      {"loca one entry short of glyph count + 1", {.locations_missing = 1}, "its glyph locations (loca) are cut short"},
  };
  for (bool long_locations : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(long_locations ? "long" : "short") + " locations, " + c.what);
      const std::vector<uint8_t> font = MadeUpFont(long_locations, c.fault);
      const char* why = qel_font_check(font.data(), font.size(), 0, kQelFontBasicLatin, std::size(kQelFontBasicLatin));
      EXPECT_STREQ(why, c.refusal);
    }
  }
}

}  // namespace
