/*
 * Exercises the PPU's register ports and its state handling through the Scene helper and the
 * process-wide machine hooks. Covered are the scroll latches, the VRAM, CGRAM and OAM ports with
 * their address stepping and remapping, and a batched write run checked against byte-by-byte
 * writes. Also covered are the signed multiplier, fixed colour, the beam counter latch, brightness
 * tables, sprite wrap and motion tracking, and reset. Each test that installs hooks with
 * ppu_set_machine_hooks clears them with nullptr before it ends, so later tests run without them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "machine/ppu/ppu.h"
#include "tests/machine/ppu/ppu_scene.h"

namespace {

using ppu_test::Scene;

// Fixed beam position that beam_of hands to the PPU through the beam_position hook.
struct Beam {
  uint16_t h = 0;
  uint16_t v = 0;
};

// Matches the hook's signature; ctx must point at a Beam.
void beam_of(void* ctx, uint16_t* h, uint16_t* v) {
  *h = static_cast<Beam*>(ctx)->h;
  *v = static_cast<Beam*>(ctx)->v;
}

// Two $0D writes build 0x3412. Masked to ten bits that gives hscroll 0x012, and to thirteen bits
// it gives m7_hscroll 0x1412. The two $10 writes likewise give 0x105.
TEST(PpuIo, ScrollWritesShareTheLatches) {
  Scene s;
  s.reg(0x0D, 0x12);
  s.reg(0x0D, 0x34);
  EXPECT_EQ(s.ppu->regs.hscroll[0], 0x012);
  EXPECT_EQ(s.ppu->regs.m7_hscroll, 0x1412);
  s.reg(0x10, 0x05);
  s.reg(0x10, 0x01);
  EXPECT_EQ(s.ppu->regs.vscroll[1], 0x105);
}

// VMAIN 0x80 steps the address after the high byte ($19). So the $18 write leaves it at $1000 and
// the $19 write moves it to $1001. Each byte write counts as one change.
TEST(PpuIo, VramPortIncrementsAfterTheChosenByte) {
  Scene s;
  s.reg(0x15, 0x80);
  s.reg(0x16, 0x00);
  s.reg(0x17, 0x10);
  s.reg(0x18, 0x34);
  EXPECT_EQ(s.ppu->vram_address, 0x1000);
  s.reg(0x19, 0x12);
  EXPECT_EQ(s.ppu->vram[0x1000], 0x1234);
  EXPECT_EQ(s.ppu->vram_address, 0x1001);
  EXPECT_EQ(s.ppu->vram_change_count, 2u);

  // Reads prefetch: the first read after setting the address returns the word there.
  s.reg(0x16, 0x00);
  s.reg(0x17, 0x10);
  // The low byte comes from the prefetched word; reading the high byte through $3A is what steps
  // the address.
  EXPECT_EQ(ppu_read(s.ppu, 0x39), 0x34);
  EXPECT_EQ(ppu_read(s.ppu, 0x3A), 0x12);
  EXPECT_EQ(s.ppu->vram_address, 0x1001);
}

// Records the hook calls: the addresses passed to note_vram_write and the (address, word) pairs
// passed to world_store_tile.
struct VramWatch {
  std::vector<uint16_t> noted;
  std::vector<std::pair<uint16_t, uint16_t>> stored;
};

TEST(PpuIo, VramStoresReachTheWatchAndTheWorldCache) {
  VramWatch watch;
  PpuMachineHooks hooks{};
  hooks.ctx = &watch;
  hooks.note_vram_write = [](void* ctx, uint16_t a) { static_cast<VramWatch*>(ctx)->noted.push_back(a); };
  hooks.world_store_tile = [](void* ctx, uint16_t a, uint16_t w) {
    static_cast<VramWatch*>(ctx)->stored.emplace_back(a, w);
  };
  ppu_set_machine_hooks(&hooks);
  Scene s;
  s.reg(0x15, 0x85);  // increment 32 after the high byte, remap mode 1
  s.reg(0x16, 0x01);
  s.reg(0x17, 0x80);  // $8001: remapped to $8008, masked to $0008
  s.reg(0x18, 0x34);
  s.reg(0x19, 0x12);
  EXPECT_EQ(s.ppu->vram[0x0008], 0x1234);
  // 0x8001 plus the increment of 32 after the high byte gives 0x8021.
  EXPECT_EQ(s.ppu->vram_address, 0x8021);
  // The bus's word path: no remap, one increment, world cache only.
  ppu_vram_write_word(s.ppu, 0xBEEF);
  // The word path uses the unremapped address 0x8021 masked to 0x0021 and then steps by 32 to
  // 0x8041.
  EXPECT_EQ(s.ppu->vram[0x0021], 0xBEEF);
  EXPECT_EQ(s.ppu->vram_address, 0x8041);
  EXPECT_EQ(s.ppu->vram_change_count, 3u);
  // One note per port byte write, none for the word path. The cache sees the half-built word after
  // the low byte, then the full word.
  std::vector<uint16_t> noted = {0x0008, 0x0008};
  std::vector<std::pair<uint16_t, uint16_t>> stored = {{0x0008, 0x0034}, {0x0008, 0x1234}, {0x0021, 0xBEEF}};
  EXPECT_EQ(watch.noted, noted);
  EXPECT_EQ(watch.stored, stored);
  ppu_set_machine_hooks(nullptr);
}

// A general DMA's run into the PPU ends as writing its bytes one by one does: the same VRAM, CGRAM,
// OAM, port addresses and counts, the same VRAM watch notes, and the world cache left holding the
// same word for every address it was told about.
TEST(PpuIo, AWriteRunMatchesWritingByteByByte) {
  // regs is a four-entry register pattern entered at phase and cycled per byte. stride steps
  // through the source per byte (negative reads backwards, zero repeats one byte). count is the
  // number of bytes.
  struct Case {
    const char* name;
    uint8_t vmain;
    uint8_t regs[4];
    uint32_t phase;
    int32_t stride;
    uint32_t count;
    bool watch;
  } cases[] = {
      {"mode 1 words", 0x80, {0x18, 0x19, 0x18, 0x19}, 0, 1, 64, false},
      {"odd start and end", 0x80, {0x18, 0x19, 0x18, 0x19}, 1, 1, 9, false},
      {"decrementing source", 0x81, {0x18, 0x19, 0x18, 0x19}, 0, -1, 40, false},
      {"fixed source, step after low", 0x00, {0x18, 0x19, 0x18, 0x19}, 0, 0, 12, false},
      {"remapped", 0x8C, {0x18, 0x19, 0x18, 0x19}, 0, 1, 80, false},
      {"high byte only", 0x80, {0x19, 0x19, 0x19, 0x19}, 2, 1, 17, false},
      {"with the VRAM watch", 0x80, {0x18, 0x19, 0x18, 0x19}, 0, 1, 11, true},
      {"CGRAM", 0x80, {0x22, 0x22, 0x22, 0x22}, 0, 1, 33, false},
      {"OAM", 0x80, {0x04, 0x04, 0x04, 0x04}, 0, 1, 70, false},
      {"scroll and VRAM mixed", 0x80, {0x0D, 0x0D, 0x18, 0x19}, 3, 1, 10, false},
  };
  uint8_t source[256];
  for (int i = 0; i < 256; ++i) source[i] = (uint8_t)(i * 37 + 5);
  for (const Case& c : cases) {
    VramWatch watches[2];
    Scene scenes[2];
    for (int run = 0; run < 2; ++run) {
      PpuMachineHooks hooks{};
      hooks.ctx = &watches[run];
      if (c.watch) hooks.note_vram_write = [](void* ctx, uint16_t a) { static_cast<VramWatch*>(ctx)->noted.push_back(a); };
      hooks.world_store_tile = [](void* ctx, uint16_t a, uint16_t w) {
        static_cast<VramWatch*>(ctx)->stored.emplace_back(a, w);
      };
      ppu_set_machine_hooks(&hooks);
      Scene& s = scenes[run];
      s.reg(0x15, c.vmain);
      s.reg(0x16, 0xF0);
      s.reg(0x17, 0x7F);  // near the top: the address wraps past $7FFF
      // Starts CGRAM at entry 0x10 for the CGRAM case.
      s.reg(0x21, 0x10);
      // Starting mid-array keeps the negative stride in range: 40 bytes at stride -1 reach
      // source[89].
      const uint8_t* bytes = source + 128;
      if (run == 0) {
        for (uint32_t i = 0; i < c.count; ++i) ppu_write(s.ppu, c.regs[(c.phase + i) & 3], bytes[(int32_t)i * c.stride]);
      } else {
        ppu_write_run(s.ppu, c.regs, c.phase, bytes, c.stride, c.count);
      }
    }
    ppu_set_machine_hooks(nullptr);
    const Ppu& one = *scenes[0].ppu;
    const Ppu& run = *scenes[1].ppu;
    EXPECT_EQ(std::memcmp(one.vram, run.vram, sizeof one.vram), 0) << c.name;
    EXPECT_EQ(std::memcmp(one.cgram, run.cgram, sizeof one.cgram), 0) << c.name;
    EXPECT_EQ(std::memcmp(one.oam, run.oam, sizeof one.oam), 0) << c.name;
    EXPECT_EQ(std::memcmp(one.oam_high, run.oam_high, sizeof one.oam_high), 0) << c.name;
    EXPECT_EQ(one.vram_address, run.vram_address) << c.name;
    EXPECT_EQ(one.vram_change_count, run.vram_change_count) << c.name;
    EXPECT_EQ(one.cgram_address, run.cgram_address) << c.name;
    EXPECT_EQ(one.oam_address, run.oam_address) << c.name;
    EXPECT_EQ(one.regs.hscroll[0], run.regs.hscroll[0]) << c.name;
    EXPECT_EQ(watches[1].noted, watches[0].noted) << c.name;
    // The cache is compared by the last word per address, because the run may store fewer
    // intermediate words than single writes do; the next check allows only fewer.
    std::map<uint16_t, uint16_t> last[2];
    for (int k = 0; k < 2; ++k)
      for (const auto& [address, word] : watches[k].stored) last[k][address] = word;
    EXPECT_EQ(last[1], last[0]) << c.name;
    EXPECT_LE(watches[1].stored.size(), watches[0].stored.size()) << c.name;
  }
}

TEST(PpuIo, VramRemapModes) {
  // The cases show the low bits rotating: mode 1 moves bit 0 to bit 3 and bit 5 to bit 0, mode 2
  // moves bit 6 to bit 0, and mode 3 moves bit 7 to bit 0.
  struct Case { uint8_t mode; uint16_t in, out; } cases[] = {
      {0, 0x1234, 0x1234}, {1, 0x0001, 0x0008}, {1, 0x0020, 0x0001}, {2, 0x0040, 0x0001}, {3, 0x0080, 0x0001}};
  for (const Case& c : cases) EXPECT_EQ(ppu_vram_remap(c.mode, c.in), c.out) << (int)c.mode << " " << c.in;
}

// 544 bytes fill the 256-word low table with byte pairs, then the 32 high-table bytes.
TEST(PpuIo, OamWriteFillsLowThenHighTable) {
  Scene s;
  s.reg(0x02, 0);
  s.reg(0x03, 0);
  for (int i = 0; i < 544; ++i) s.reg(0x04, (uint8_t)i);
  EXPECT_EQ(s.ppu->oam[0], 0x0100);
  EXPECT_EQ(s.ppu->oam[255], (uint16_t)((511 & 0xFF) << 8 | (510 & 0xFF)));
  EXPECT_EQ(s.ppu->oam_high[0], (uint8_t)512);
  EXPECT_EQ(s.ppu->oam_high[31], (uint8_t)543);
  EXPECT_EQ(s.ppu->oam_high_table, 1);
  // oam_address counts words: the 32 high-table bytes leave it at 16, and two byte reads below
  // advance it by one.
  EXPECT_EQ(s.ppu->oam_address, 16);
  s.reg(0x04, 0xAA);  // continues inside the high table (wraps to its start)
  EXPECT_EQ(s.ppu->oam_high[0], 0xAA);

  s.reg(0x02, 0);
  s.reg(0x03, 0);
  EXPECT_EQ(ppu_read(s.ppu, 0x38), 0x00);
  EXPECT_EQ(ppu_read(s.ppu, 0x38), 0x01);
  EXPECT_EQ(s.ppu->oam_address, 1);
}

// CGRAM keeps the full 0xFFCD, but a read of the high byte returns only its low seven bits, 0x7F.
TEST(PpuIo, CgramReadMasksTheHighByte) {
  Scene s;
  s.reg(0x21, 5);
  s.reg(0x22, 0xCD);
  s.reg(0x22, 0xFF);
  EXPECT_EQ(s.ppu->cgram[5], 0xFFCD);
  s.reg(0x21, 5);
  EXPECT_EQ(ppu_read(s.ppu, 0x3B), 0xCD);
  EXPECT_EQ(ppu_read(s.ppu, 0x3B), 0x7F);
}

// $1B takes two writes and ends at 0x8000, while $1C's last write 0xFF is read as -1. -32768 times
// -1 is 32768, read back as bytes 00, 80, 00.
TEST(PpuIo, MultiplierIsSigned) {
  Scene s;
  s.reg(0x1B, 0x00);
  s.reg(0x1B, 0x80);
  s.reg(0x1C, 0xFF);
  s.reg(0x1C, 0xFF);
  EXPECT_EQ(ppu_read(s.ppu, 0x34), 0x00);
  EXPECT_EQ(ppu_read(s.ppu, 0x35), 0x80);
  EXPECT_EQ(ppu_read(s.ppu, 0x36), 0x00);
}

// Bits 5-7 of $32 choose the red, green and blue channels and the low five bits set their
// intensity; 0xE0 sets all three at once.
TEST(PpuIo, FixedColourChannels) {
  Scene s;
  s.reg(0x32, 0x20 | 3);
  s.reg(0x32, 0x40 | 5);
  s.reg(0x32, 0x80 | 7);
  EXPECT_EQ(s.ppu->regs.fixed_colour, ppu_test::bgr(3, 5, 7));
  s.reg(0x32, 0xE0 | 1);
  EXPECT_EQ(s.ppu->regs.fixed_colour, ppu_test::bgr(1, 1, 1));
}

// The hook's h is four times the counter the port reports: 0x7D0 reads back as 0x1F4. Each counter
// port gives the low byte, then the high bit, on alternate reads.
TEST(PpuIo, CounterLatchReadsTheBeamThroughTheHook) {
  Beam beam{0x1F4 * 4, 0x105};
  PpuMachineHooks hooks{};
  hooks.ctx = &beam;
  hooks.beam_position = beam_of;
  ppu_set_machine_hooks(&hooks);
  Scene s;
  EXPECT_EQ(ppu_read(s.ppu, 0x37), 0);
  EXPECT_EQ(ppu_read(s.ppu, 0x3C), 0xF4);
  EXPECT_EQ(ppu_read(s.ppu, 0x3C), 0x01);
  EXPECT_EQ(ppu_read(s.ppu, 0x3D), 0x05);
  EXPECT_EQ(ppu_read(s.ppu, 0x3D), 0x01);
  // Bit 6 of $3F is set by the latch and cleared by reading it.
  EXPECT_EQ(ppu_read(s.ppu, 0x3F) & 0x40, 0x40);
  EXPECT_EQ(ppu_read(s.ppu, 0x3F) & 0x40, 0x00);
  ppu_set_machine_hooks(nullptr);
}

// $34 and $FF are writes to read-only or absent ports; $00 and $40 read as 0.
TEST(PpuIo, UnknownRegistersAreInert) {
  Scene s;
  Ppu before = *s.ppu;
  ppu_write(s.ppu, 0x34, 0xFF);
  ppu_write(s.ppu, 0xFF, 0xFF);
  EXPECT_EQ(ppu_read(s.ppu, 0x00), 0);
  EXPECT_EQ(ppu_read(s.ppu, 0x40), 0);
  EXPECT_EQ(0, memcmp(&before.regs, &s.ppu->regs, sizeof before.regs));
}

// The tables are rebuilt when a line is drawn. At brightness 15, index 31 gives 255 and index 1
// gives 8, and index 62 reaches 255 in both tables.
TEST(PpuIo, BrightnessTables) {
  Scene s;
  s.reg(0x00, 0x0F);
  s.render(1);
  EXPECT_EQ(s.ppu->brightness_table[31], 255);
  EXPECT_EQ(s.ppu->brightness_table[1], 8);
  EXPECT_EQ(s.ppu->brightness_table[62], 255);
  EXPECT_EQ(s.ppu->half_brightness_table[62], 255);
  s.reg(0x00, 0x00);
  s.line(2);
  EXPECT_EQ(s.ppu->brightness_table[31], 0);
}

// Without a right extent, x 300 is taken as 300 - 512 = -212. With a 64-wide margin it stays at
// 300.
TEST(PpuObjects, WrapPositionDependsOnRightExtent) {
  Scene narrow;
  narrow.sprite(3, 300, 0, 0, 0);
  EXPECT_EQ(ppu_obj_x(narrow.ppu, 3), -212);
  Scene wide(64);
  wide.sprite(3, 300, 0, 0, 0);
  EXPECT_EQ(ppu_obj_x(wide.ppu, 3), 300);
}

TEST(PpuObjects, TrackingCountsMotion) {
  Scene s;
  s.sprite(0, 10, 20, 1, 0);
  // A line lower than the last tracked one starts a new frame.
  ppu_track_objs(s.ppu, 0);  // first sight
  EXPECT_EQ(s.ppu->motion[0], 0);
  ppu_track_objs(s.ppu, 100);
  s.sprite(0, 14, 20, 1, 0);
  ppu_track_objs(s.ppu, 100);  // same frame: only the line moves
  EXPECT_EQ(s.ppu->motion[0], 0);
  ppu_track_objs(s.ppu, 0);
  // Across a frame the sprite moved from x 10 to 14, so its motion is 4.
  EXPECT_EQ(s.ppu->motion[0], 4);
  ppu_track_objs(s.ppu, 50);
  ppu_track_objs(s.ppu, 0);
  // A frame with no movement lowers the motion from 4 to 3.
  EXPECT_EQ(s.ppu->motion[0], 3);
  s.sprite(0, 14, 20, 2, 0);  // another tile: a different sprite
  ppu_track_objs(s.ppu, 50);
  ppu_track_objs(s.ppu, 0);
  // A changed tile counts as a different sprite, so its motion starts again at 0.
  EXPECT_EQ(s.ppu->motion[0], 0);

  PpuObjTracking saved;
  ppu_get_obj_tracking(s.ppu, &saved);
  ppu_reset_obj_tracking(s.ppu);
  EXPECT_EQ(s.ppu->last_tracked_line, -1);
  ppu_set_obj_tracking(s.ppu, &saved);
  EXPECT_EQ(s.ppu->last_tracked_line, 0);
  EXPECT_EQ(s.ppu->packed_attributes[0], saved.packed_attributes[0]);
  ppu_set_obj_tracking(s.ppu, nullptr);
}

// Reset clears registers, VRAM and the margin and sets the VRAM increment back to 1, but keeps the
// pixel buffer pointer.
TEST(PpuLifecycle, ResetKeepsOutputAndClearsTheRest) {
  Scene s(16);
  s.reg(0x05, 3);
  s.ppu->vram[5] = 9;
  ppu_reset(s.ppu);
  EXPECT_EQ(s.ppu->regs.bgmode, 0);
  EXPECT_EQ(s.ppu->vram[5], 0);
  EXPECT_EQ(s.ppu->margin, 0);
  EXPECT_EQ(s.ppu->pixels, s.pixels.data());
  EXPECT_EQ(s.ppu->vram_increment, 1);
  // The margin clamps to 272. The extents clamp to left 0, right 272 and bottom 16.
  ppu_set_widescreen_margin(s.ppu, 400);
  EXPECT_EQ(s.ppu->margin, 272);
  ppu_set_widescreen_extents(s.ppu, -5, 999, 40);
  EXPECT_EQ(s.ppu->left_extent, 0);
  EXPECT_EQ(s.ppu->right_extent, 272);
  EXPECT_EQ(s.ppu->bottom_extent, 16);
}

}  // namespace
