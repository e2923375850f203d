// A look at a font file's bytes before the atlas takes them. The rasteriser trusts the offsets in
// a font's tables, so a file cut short (an interrupted copy, a full disk) loads "fine" and then
// draws nothing; this small sfnt reader refuses such a file first, so the caller falls back as it
// does for a missing font.
#pragma once

#include <cstddef>
#include <cstdint>

// Checks face `face_index` of a TrueType/OpenType font or collection: every table the directory
// names lies inside the file; cmap, head, hhea, hmtx, maxp and the outlines (glyf with loca, or
// CFF) are there; every loca entry lies inside glyf; and the Unicode character map gives each of
// the `count` code points in `required` a glyph with an outline. Returns null when the face can
// draw them, else why not (a static text).
const char* qel_font_check(const uint8_t* data, size_t length, int face_index, const uint32_t* required,
                           size_t count);

// The basic Latin letters and digits every font the launcher draws labels with must have.
extern const uint32_t kQelFontBasicLatin[62];
