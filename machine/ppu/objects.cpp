// Sprite (OBJ) evaluation into the OBJ line buffer, and sprite motion tracking.
#include <cstring>

#include "machine/ppu/ppu.h"
#include "machine/ppu/ppu_internal.h"

namespace {

struct ObjSize {
  uint8_t width, height;
};

// Small and large sprite sizes in pixels by OBSEL bits 5-7; sets 6 and 7 are the rectangular ones.
const ObjSize kObjSizes[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

// The high table packs two bits per sprite, four sprites to a byte, and this takes the upper bit
// of the pair. For example, sprite 5 reads bit 3 of byte 1.
inline int obj_size_bit(const Ppu* ppu, int sprite) { return (ppu->oam_high[sprite >> 2] >> ((sprite & 3) * 2 + 1)) & 1; }

// The row comes from OBSEL bits 5-7 (0-7) and the column from the sprite's size bit, so 0 picks
// the small size and 1 the large.
inline ObjSize obj_size(const Ppu* ppu, int sprite) { return kObjSizes[ppu->regs.obsel >> 5][obj_size_bit(ppu, sprite)]; }

// The motion fields share their names in the PPU and in the trailer block: one copy for both ways.
template <typename To, typename From>
void copy_motion_fields(To* to, const From* from) {
  // These asserts fail the build if the two sides' arrays differ in size, so each memcpy below
  // covers exactly one whole array on both sides.
  static_assert(sizeof to->previous_x == sizeof from->previous_x);
  static_assert(sizeof to->packed_attributes == sizeof from->packed_attributes);
  static_assert(sizeof to->seen == sizeof from->seen);
  static_assert(sizeof to->motion == sizeof from->motion);
  to->last_tracked_line = from->last_tracked_line;
  std::memcpy(to->previous_x, from->previous_x, sizeof to->previous_x);
  std::memcpy(to->packed_attributes, from->packed_attributes, sizeof to->packed_attributes);
  std::memcpy(to->seen, from->seen, sizeof to->seen);
  std::memcpy(to->motion, from->motion, sizeof to->motion);
}

}  // namespace

// The ninth X bit is the lower bit of the sprite's high-table pair, and the low eight bits are the
// low byte of its first OAM word.
int ppu_obj_x(const Ppu* ppu, int sprite) {
  int x8 = (ppu->oam_high[sprite >> 2] >> ((sprite & 3) * 2)) & 1;
  int x = (x8 << 8) | (ppu->oam[sprite * 2] & 0xFF);
  // X values at or past the right edge of the drawn area wrap to negative. With right_extent 0, X
  // 500 becomes -12. With right_extent 256 or more, no 9-bit X wraps.
  return x >= 256 + ppu->right_extent ? x - 512 : x;
}

namespace {

// These are the 512 bytes of OAM and the 32 of the high table. The compare and copy below read
// them as one run from oam, which depends on oam_high directly following oam, as ppu.h asserts.
constexpr size_t kObjRowsSourceBytes = sizeof(Ppu::oam) + sizeof(Ppu::oam_high);
static_assert(sizeof(Ppu::obj_rows_source) == kObjRowsSourceBytes);

// The sprites whose Y and height cover line y (mod 256), as a 128-bit set; rebuilt when OAM, the
// size selection or OBJ interlace changed since the last build.
const uint64_t* obj_line_candidates(Ppu* ppu, int y) {
  const bool obj_interlace = (ppu->regs.setini & 2) != 0;
  // The size set fills bits 0-2 and OBJ interlace sets bit 3, so a change in either one forces a
  // rebuild.
  const uint8_t key = (uint8_t)((ppu->regs.obsel >> 5) | (obj_interlace ? 8 : 0));
  if (!ppu->obj_rows_valid || key != ppu->obj_rows_key ||
      std::memcmp(ppu->obj_rows_source, ppu->oam, kObjRowsSourceBytes) != 0) {
    std::memcpy(ppu->obj_rows_source, ppu->oam, kObjRowsSourceBytes);
    ppu->obj_rows_key = key;
    ppu->obj_rows_valid = 1;
    // Every set is cleared before the sprites mark their lines again.
    std::memset(ppu->obj_rows, 0, sizeof ppu->obj_rows);
    for (int s = 0; s < 128; ++s) {
      const int sprite_y = ppu->oam[s * 2] >> 8;
      const int h = obj_size(ppu, s).height;
      // With OBJ interlace a sprite covers half its height in lines. For example, a 32-pixel
      // sprite covers 16 lines.
      const int visible_h = obj_interlace ? h / 2 : h;
      const uint64_t bit = 1ull << (s & 63);
      for (int r = 0; r < visible_h; ++r) ppu->obj_rows[(sprite_y + r) & 0xFF][s >> 6] |= bit;
    }
  }
  return ppu->obj_rows[y & 0xFF];
}

// Calls visit(s) for every s in [lo, hi) of a 128-bit set, in ascending order, until it returns false.
template <typename Visit>
bool for_each_member(const uint64_t* set, int lo, int hi, Visit&& visit) {
  for (int w = lo >> 6; w < 2 && w * 64 < hi; ++w) {
    uint64_t word = set[w];
    // This clears the bits below lo. With lo 70, word 1 keeps bits 6 and up.
    if (lo > w * 64) word &= ~0ull << (lo - w * 64);
    if (hi < w * 64 + 64) word &= (1ull << (hi - w * 64)) - 1;
    // Each step clears the lowest set bit, and ctz gives that bit's sprite number.
    for (; word != 0; word &= word - 1) {
      if (!visit(w * 64 + __builtin_ctzll(word))) return false;
    }
  }
  return true;
}

}  // namespace

bool ppu_evaluate_obj_line(Ppu* ppu, int y) {
  const bool unlimited = (ppu->renderer_flags & kPpuFlagNoSpriteLimits) != 0;
  const bool obj_interlace = (ppu->regs.setini & 2) != 0;
  const int left = ppu->left_extent;
  const int right = ppu->right_extent;

  uint8_t selected[128];
  int count = 0;
  // The scan starts at the rotation sprite and wraps; only sprites on this line are visited.
  const int first = (ppu->regs.oamaddh & 0x80) ? (ppu->regs.oamaddl & 0xFE) >> 1 : 0;
  const uint64_t* candidates = obj_line_candidates(ppu, y);
  // A sprite wholly left of the drawn area is passed over without counting toward the 32. The 33rd
  // sprite in range sets range_over and stops the scan, unless limits are off.
  auto select = [&](int sprite) {
    if (ppu_obj_x(ppu, sprite) + obj_size(ppu, sprite).width <= -left) return true;
    if (count == 32 && !unlimited) {
      ppu->range_over = 1;
      return false;
    }
    selected[count++] = (uint8_t)sprite;
    return true;
  };
  // The wrap pass over sprites 0 to first-1 runs only if the first pass was not stopped.
  if (for_each_member(candidates, first, 128, select)) for_each_member(candidates, 0, first, select);
  if (count == 0) return false;

  const int obsel = ppu->regs.obsel;
  // The name base steps in 8K-word units, and the second table sits (select + 1) * 4096 words
  // above it. For example, OBSEL 0x02 gives 0x4000 and 0x5000.
  const int base0 = (obsel & 7) << 13;
  const int base1 = base0 + ((obsel >> 3) & 3) * 4096 + 4096;
  int slivers = 0;
  bool drawn = false;
  // The loop draws from the last selected sprite to the first. Every opaque pixel overwrites, so
  // the earliest selected sprite ends on top.
  for (int k = count - 1; k >= 0; --k) {
    int sprite = selected[k];
    int sprite_y = ppu->oam[sprite * 2] >> 8;
    uint16_t second = ppu->oam[sprite * 2 + 1];
    int tile = second & 0xFF;
    int attr = second >> 8;
    const ObjSize size = obj_size(ppu, sprite);
    const int w = size.width, h = size.height;
    int x = ppu_obj_x(ppu, sprite);
    int r = (y - sprite_y) & 0xFF;
    if (obj_interlace) r = r * 2 + (ppu->interlace_field == 0 ? 1 : 0);
    if (attr & 0x80) r = (h - r - 1) & 0xFF;
    int base = (attr & 1) ? base1 : base0;
    bool hflip = (attr & 0x40) != 0;
    int palette = (attr >> 1) & 7;
    // Bits 14-15 hold the priority, and the low byte is the CGRAM index 128 + palette * 16, to
    // which the colour is added. Bits 8-11 read 4, or 6 for palettes 0-3. The colour-math pass
    // tests that number against CGADSUB, which has no bit 6. Attr 0x3A gives 0xE4D0.
    uint16_t code_base = (uint16_t)(((attr >> 4) & 3) << 14 | 0x2000 | 0x0400 | (palette < 4 ? 0x0200 : 0) | 0x80 | (palette << 4));
    for (int c = 0; c < w; c += 8) {
      int sx = x + c;
      // Slivers wholly outside the drawn area are skipped and do not count.
      if (!(-8 - left < sx && sx < 256 + right)) continue;
      // The 35th counted sliver sets time_over and ends the whole line.
      if (++slivers > 34 && !unlimited) {
        ppu->time_over = 1;
        return drawn;
      }
      // With hflip, a 16-wide sprite's c 0 reads tile column 1.
      int column = hflip ? (w - c - 1) >> 3 : c >> 3;
      // The tile row wraps inside the 16x16-tile name table.
      int t = ((tile & 0xF0) + (r >> 3) * 16 + ((tile + column) & 15)) & 0xFF;
      const uint64_t pixels = ppu_row_pixels(ppu->vram, base + t * 16 + (r & 7), 4, hflip);
      drawn = true;
      // This fast path applies when all eight pixels land inside the 800-entry buffer, screen x
      // -272 to 527. Otherwise the pixels are bounds-checked one at a time.
      if (sx >= -272 && sx + 8 <= 528) {
        // Every code is below $FFFF, so each opaque pixel is taken.
        ppu_put_tile_row(&ppu->obj_line[sx + 272], pixels, 0xFFFF, code_base);
        continue;
      }
      for (int j = 0; j < 8; ++j) {
        int p = (pixels >> (8 * j)) & 15;
        int px = sx + j;
        if (p == 0 || px < -272 || px >= 528) continue;
        ppu->obj_line[px + 272] = (uint16_t)(code_base | p);
      }
    }
  }
  return drawn;
}

// The full pass runs only when the line number does not advance past the last one tracked. That
// happens at a new frame, or after a reset to -1, so motion is updated once per frame.
void ppu_track_objs(Ppu* ppu, int line) {
  if (ppu->last_tracked_line >= 0 && line >= ppu->last_tracked_line) {
    ppu->last_tracked_line = (int16_t)line;
    return;
  }
  ppu->last_tracked_line = (int16_t)line;
  for (int s = 0; s < 128; ++s) {
    int x = ppu_obj_x(ppu, s);
    // The size bit sits at bit 24, the tile and attributes at bits 8-23, and Y at bits 0-7.
    uint32_t packed = (uint32_t)obj_size_bit(ppu, s) << 24 | (uint32_t)ppu->oam[s * 2 + 1] << 8 | (ppu->oam[s * 2] >> 8);
    bool seen = (ppu->seen[s >> 3] >> (s & 7)) & 1;
    // An unchanged sprite that moves 1-31 pixels sets motion to 4, and each frame after that
    // counts it down. For example, X going 100 to 105 gives 4, and then 3, 2, 1, 0 while it stays
    // still. A changed or newly seen sprite restarts at 0.
    if (seen && packed == ppu->packed_attributes[s]) {
      int d = x - ppu->previous_x[s];
      if (d != 0 && d >= -31 && d <= 31) {
        ppu->motion[s] = 4;
      } else if (ppu->motion[s] > 0) {
        ppu->motion[s]--;
      }
    } else {
      ppu->motion[s] = 0;
      ppu->seen[s >> 3] |= (uint8_t)(1 << (s & 7));
    }
    ppu->previous_x[s] = (int16_t)x;
    ppu->packed_attributes[s] = packed;
  }
}

void ppu_get_obj_tracking(const Ppu* ppu, PpuObjTracking* out) {
  if (ppu == nullptr || out == nullptr) return;
  // Zeroing first leaves the reserved bytes 0.
  std::memset(out, 0, sizeof *out);
  out->oam_address = ppu->oam_address;
  out->oam_high_table = ppu->oam_high_table;
  out->oam_toggle = ppu->oam_toggle;
  out->oam_low_latch = ppu->oam_low_latch;
  copy_motion_fields(out, ppu);
}

void ppu_set_obj_tracking(Ppu* ppu, const PpuObjTracking* in) {
  if (ppu == nullptr || in == nullptr) return;
  ppu->oam_address = in->oam_address;
  // On load, the high-table flag and the toggle are cut to one bit.
  ppu->oam_high_table = (uint8_t)(in->oam_high_table & 1);
  ppu->oam_toggle = (uint8_t)(in->oam_toggle & 1);
  ppu->oam_low_latch = in->oam_low_latch;
  copy_motion_fields(ppu, in);
}

void ppu_reset_obj_tracking(Ppu* ppu) {
  if (ppu == nullptr) return;
  // A value of -1 makes the next ppu_track_objs run a full pass, and with seen cleared every
  // sprite restarts at motion 0.
  ppu->last_tracked_line = -1;
  std::memset(ppu->previous_x, 0, sizeof ppu->previous_x);
  std::memset(ppu->packed_attributes, 0, sizeof ppu->packed_attributes);
  std::memset(ppu->seen, 0, sizeof ppu->seen);
  std::memset(ppu->motion, 0, sizeof ppu->motion);
}
