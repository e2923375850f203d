// The sfnt reader behind qel_font_check: the table directory, the few tables needed to draw, and
// the Unicode character map, every read bounded by the bytes at hand.
#include "launcher/shell/font_check.h"

namespace {

// Packs four characters big-endian, the way sfnt stores table tags, so a tag read with U32
// compares directly against Tag(...).
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t)(uint8_t)a << 24 | (uint32_t)(uint8_t)b << 16 | (uint32_t)(uint8_t)c << 8 | (uint8_t)d;
}

// A piece of the file: reads past its end give `ok` = false and zero.
struct Span {
  const uint8_t* data;
  size_t length;
};

bool Fits(Span span, uint64_t offset, uint64_t size) {
  // Comparing size against length - offset, after offset <= length is known, avoids a sum that
  // could wrap. Example: length 10, offset 8, size 4 fails because 4 > 2.
  return offset <= span.length && size <= span.length - offset;
}

// Big-endian read. Past the end it clears *ok and returns 0; nothing sets *ok back to true, so a
// run of reads needs one check at the end.
uint32_t U16(Span span, uint64_t offset, bool* ok) {
  if (!Fits(span, offset, 2)) {
    *ok = false;
    return 0;
  }
  const uint8_t* p = span.data + offset;
  return (uint32_t)p[0] << 8 | p[1];
}

uint32_t U32(Span span, uint64_t offset, bool* ok) {
  if (!Fits(span, offset, 4)) {
    *ok = false;
    return 0;
  }
  const uint8_t* p = span.data + offset;
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// An out-of-range piece comes back with null data, which callers test to detect it.
Span Sub(Span span, uint64_t offset, uint64_t size) {
  if (!Fits(span, offset, size)) return {nullptr, 0};
  return {span.data + offset, (size_t)size};
}

// Where glyph `glyph`'s outline starts in glyf (entry glyph + 1 is where it ends).
uint64_t LocaAt(Span loca, bool long_offsets, uint32_t glyph, bool* ok) {
  // Short loca entries hold half the byte offset, so they are doubled. Example: a short entry of
  // 0x0120 means byte 0x240 of glyf.
  return long_offsets ? U32(loca, 4 * (uint64_t)glyph, ok) : 2 * (uint64_t)U16(loca, 2 * (uint64_t)glyph, ok);
}

// Spans of the tables qel_font_check reads. A table missing from the directory stays an empty
// span. The has_ flags record whether glyf, loca and CFF were listed at all.
struct Tables {
  Span cmap, head, hhea, hmtx, maxp, glyf, loca, cff;
  bool has_glyf, has_loca, has_cff;
};

// The glyph `map` gives `code`; 0 for none. `map` runs from the subtable to the end of cmap, since
// large format-4 subtables overflow their 16-bit length field.
uint32_t GlyphFor(Span map, uint32_t code) {
  bool ok = true;
  switch (U16(map, 0, &ok)) {
    case 0:
      // Format 0 is a 256-byte glyph array at offset 6.
      return code < 256 && Fits(map, 6, 256) ? map.data[6 + code] : 0;
    case 4: {
      // The field at 6 holds twice the segment count. The arrays follow it: end codes at 14, then
      // a 2-byte pad, start codes, deltas and range offsets, each 2 bytes per segment.
      uint32_t segments = U16(map, 6, &ok) / 2;
      uint64_t ends = 14, starts = 16 + 2 * (uint64_t)segments, deltas = starts + 2 * (uint64_t)segments,
               range_offsets = deltas + 2 * (uint64_t)segments;
      // Checking that the last array fits also proves the three before it fit.
      if (!ok || code > 0xFFFF || !Fits(map, range_offsets, 2 * (uint64_t)segments)) return 0;
      for (uint32_t i = 0; i < segments; ++i) {
        // Segments are searched in order. The first whose end code reaches `code` decides, and a
        // start code above `code` there means no glyph.
        if (U16(map, ends + 2 * i, &ok) < code) continue;
        uint32_t start = U16(map, starts + 2 * i, &ok);
        if (start > code) return 0;
        uint32_t delta = U16(map, deltas + 2 * i, &ok);
        uint32_t range_offset = U16(map, range_offsets + 2 * i, &ok);
        if (range_offset == 0) return (code + delta) & 0xFFFF;
        // A range offset counts from its own slot: the glyph id lies range_offset bytes past that
        // entry plus 2 bytes per code after start. An id of 0 there means no glyph; otherwise
        // delta is added modulo 65536.
        uint32_t glyph = U16(map, range_offsets + 2 * i + range_offset + 2 * (uint64_t)(code - start), &ok);
        return ok && glyph ? (glyph + delta) & 0xFFFF : 0;
      }
      return 0;
    }
    // Format 6 is a dense 16-bit array covering first through first + count - 1.
    case 6: {
      uint32_t first = U16(map, 6, &ok), count = U16(map, 8, &ok);
      if (!ok || code < first || code - first >= count) return 0;
      return U16(map, 10 + 2 * (uint64_t)(code - first), &ok);
    }
    // Formats 12 and 13 share 12-byte groups from offset 16. Format 12 maps a range onto
    // consecutive glyphs; format 13 maps every code in it to one glyph. Example: a group
    // 0x1F600–0x1F64F with glyph 500 gives 502 for 0x1F602 under 12, and 500 under 13.
    case 12:
    case 13: {
      bool same_glyph = U16(map, 0, &ok) == 13;
      uint32_t groups = U32(map, 12, &ok);
      if (!ok || !Fits(map, 16, 12 * (uint64_t)groups)) return 0;
      for (uint32_t i = 0; i < groups; ++i) {
        uint64_t group = 16 + 12 * (uint64_t)i;
        uint32_t start = U32(map, group, &ok), end = U32(map, group + 4, &ok), glyph = U32(map, group + 8, &ok);
        if (code >= start && code <= end) return same_glyph ? glyph : glyph + (code - start);
      }
      return 0;
    }
    default:
      return 0;  // no Unicode mapping the launcher's text can use
  }
}

// The Unicode subtable the rasteriser (FreeType) picks: the last full-repertoire one, (3,10) or
// (0,4); else the last one of any Unicode encoding, whatever its format, so a font whose last
// Unicode record is a variation-sequence map (format 14) maps no plain characters there.
Span UnicodeMap(Span cmap, const char** why) {
  bool ok = true;
  uint32_t records = U16(cmap, 2, &ok);
  // Each encoding record is 8 bytes (platform, encoding, offset) starting at byte 4.
  if (!ok || !Fits(cmap, 4, 8 * (uint64_t)records)) {
    *why = "its character map table is cut short";
    return {nullptr, 0};
  }
  // Each index keeps the last matching record, since later records overwrite earlier ones.
  int64_t full = -1, any = -1;
  for (uint32_t i = 0; i < records; ++i) {
    uint32_t platform = U16(cmap, 4 + 8 * (uint64_t)i, &ok), encoding = U16(cmap, 6 + 8 * (uint64_t)i, &ok);
    if ((platform == 3 && encoding == 10) || (platform == 0 && encoding == 4)) full = i;
    if (platform == 0 || platform == 2 || (platform == 3 && (encoding == 1 || encoding == 10))) any = i;
  }
  int64_t chosen = full >= 0 ? full : any;
  if (chosen < 0) {
    *why = "it has no Unicode character map";
    return {nullptr, 0};
  }
  uint32_t offset = U32(cmap, 8 + 8 * (uint64_t)chosen, &ok);
  // The span runs to the end of cmap rather than to the subtable's own length field. An offset
  // past the end yields null data and the error below.
  Span map = Sub(cmap, offset, cmap.length >= offset ? cmap.length - offset : 0);
  if (!map.data || !Fits(map, 0, 4)) {
    *why = "its character map points outside its table";
    return {nullptr, 0};
  }
  return map;
}

// Reads the directory at `directory`, keeps spans of the tables it needs and returns null or a
// static reason. Every listed table must lie inside the file, whether or not it is one of those
// kept.
const char* CheckTables(Span file, uint64_t directory, Tables* t) {
  bool ok = true;
  uint32_t version = U32(file, directory, &ok);
  if (!ok || (version != 0x00010000 && version != Tag('t', 'r', 'u', 'e') && version != Tag('O', 'T', 'T', 'O')))
    return "it is not a TrueType or OpenType font";
  uint32_t count = U16(file, directory + 4, &ok);
  if (!ok || !Fits(file, directory + 12, 16 * (uint64_t)count)) return "its table directory is cut short";
  *t = Tables{};
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t entry = directory + 12 + 16 * (uint64_t)i;
    // Each entry is 16 bytes: tag, checksum (not read), offset and length.
    uint32_t tag = U32(file, entry, &ok), offset = U32(file, entry + 8, &ok), size = U32(file, entry + 12, &ok);
    Span table = Sub(file, offset, size);
    if (!table.data) return "a table lies past the end of the file (cut short?)";
    switch (tag) {
      case Tag('c', 'm', 'a', 'p'): t->cmap = table; break;
      case Tag('h', 'e', 'a', 'd'): t->head = table; break;
      case Tag('h', 'h', 'e', 'a'): t->hhea = table; break;
      case Tag('h', 'm', 't', 'x'): t->hmtx = table; break;
      case Tag('m', 'a', 'x', 'p'): t->maxp = table; break;
      case Tag('g', 'l', 'y', 'f'): t->glyf = table; t->has_glyf = true; break;
      case Tag('l', 'o', 'c', 'a'): t->loca = table; t->has_loca = true; break;
      case Tag('C', 'F', 'F', ' '):
      case Tag('C', 'F', 'F', '2'): t->cff = table; t->has_cff = true; break;
      default: break;
    }
  }
  if (!Fits(t->cmap, 0, 4)) return "it has no character map (cmap)";
  // These minimum sizes cover the fields read later: head's loca format at 50, maxp's glyph count
  // at 4 and hhea's metric count at 34.
  if (!Fits(t->head, 0, 54)) return "it has no usable font header (head)";
  if (!Fits(t->maxp, 0, 6)) return "it has no usable glyph count (maxp)";
  if (!Fits(t->hhea, 0, 36)) return "it has no usable horizontal header (hhea)";
  uint32_t metrics = U16(t->hhea, 34, &ok);
  // Each long horizontal metric takes 4 bytes.
  if (!Fits(t->hmtx, 0, 4 * (uint64_t)metrics)) return "its horizontal metrics (hmtx) are cut short";
  if (!(t->has_glyf && t->has_loca) && !t->has_cff) return "it has no outlines (glyf and loca, or CFF)";
  return nullptr;
}

}  // namespace

// 26 capitals, 26 small letters and 10 digits.
const uint32_t kQelFontBasicLatin[62] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
    'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Finds the face's directory, from the collection header when there is one. It then checks the
// tables, the loca bounds and a drawable glyph for each required code point. It stops at the first
// problem.
const char* qel_font_check(const uint8_t* data, size_t length, int face_index, const uint32_t* required,
                           size_t count) {
  if (!data || face_index < 0) return "there is no font";
  Span file = {data, length};
  bool ok = true;
  uint64_t directory = 0;
  // A collection lists one 32-bit directory offset per face, starting at byte 12.
  if (U32(file, 0, &ok) == Tag('t', 't', 'c', 'f')) {
    uint32_t faces = U32(file, 8, &ok);
    if (!ok || (uint32_t)face_index >= faces || !Fits(file, 12, 4 * (uint64_t)faces))
      return "its collection header is cut short or lacks the face";
    directory = U32(file, 12 + 4 * (uint64_t)face_index, &ok);
  } else if (face_index != 0) {
    return "it is a single font, not a collection";
  }
  // ok is false here only when the first four bytes or the face's offset could not be read.
  if (!ok) return "it is too short to be a font";
  Tables t;
  if (const char* why = CheckTables(file, directory, &t)) return why;

  uint32_t glyphs = U16(t.maxp, 4, &ok);
  // Nonzero at head offset 50 selects 32-bit loca entries.
  const bool long_offsets = U16(t.head, 50, &ok) != 0;
  const bool truetype = t.has_glyf && t.has_loca;
  if (truetype) {
    const uint32_t entry = long_offsets ? 4 : 2;
    // loca holds glyphs + 1 entries so that the last glyph has an end. Example: 100 glyphs with
    // short entries need 202 bytes.
    if (!Fits(t.loca, 0, (uint64_t)entry * (glyphs + 1))) return "its glyph locations (loca) are cut short";
    // Every entry is checked against glyf's length, not only the entries of the required glyphs.
    for (uint32_t g = 0; g <= glyphs; ++g)
      if (LocaAt(t.loca, long_offsets, g, &ok) > t.glyf.length)
        return "its glyph locations point past its outlines (glyf cut short?)";
  }

  const char* why = nullptr;
  Span map = UnicodeMap(t.cmap, &why);
  if (!map.data) return why;
  for (size_t i = 0; i < count; ++i) {
    uint32_t glyph = GlyphFor(map, required[i]);
    // Glyph 0 means no glyph. An id at or beyond maxp's count would read loca beyond the entries
    // checked above.
    if (glyph == 0 || glyph >= glyphs) return "its character map gives a character it must draw no glyph";
    if (truetype) {
      // Equal neighbouring offsets mean a zero-length outline. CFF fonts skip this test because
      // they have no loca.
      if (LocaAt(t.loca, long_offsets, glyph, &ok) >= LocaAt(t.loca, long_offsets, glyph + 1, &ok))
        return "a character it must draw has an empty outline";
    }
  }
  return nullptr;
}
