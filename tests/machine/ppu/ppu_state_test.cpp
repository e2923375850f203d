/*
 * Checks the PPU's save-state section. The section is an 8-byte header (the tag "PPU0" and a
 * 4-byte size), then 64 register bytes, then the memories starting at CGRAM. The tests cover the
 * layout and a round trip between two Scenes. They check that loading bumps a memory's change
 * count only when its bytes differ. They also check that a truncated stream, or a wrong tag or
 * size, leaves the PPU as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/ppu/ppu.h"
#include "services/state_stream.h"
#include "tests/machine/ppu/ppu_scene.h"

namespace {

using ppu_test::Scene;

// The memories are 512 bytes of CGRAM, 544 of OAM and 65536 of VRAM, so OAM starts 512 bytes in
// and VRAM 1056 bytes in.
constexpr size_t kSectionBytes = 8 + 64 + 66592;

std::vector<uint8_t> save(Ppu* ppu) {
  // The 16 spare bytes let an over-long write show up as a wrong position instead of as a stream
  // error.
  std::vector<uint8_t> bytes(kSectionBytes + 16);
  StateStream stream = state_stream_memory_writer(bytes.data(), bytes.size());
  ppu_serialize(ppu, &stream);
  EXPECT_EQ(stream.error, 0);
  EXPECT_EQ(stream.position, kSectionBytes);
  bytes.resize(stream.position);
  return bytes;
}

TEST(PpuState, LayoutAndRoundTrip) {
  Scene s;
  s.reg(0x05, 0x13);
  s.reg(0x31, 0x81);
  s.ppu->vram[0x7FFF] = 0xBEEF;
  s.ppu->cgram[3] = 0x7C1F;
  s.ppu->oam_high[31] = 0x55;
  uint32_t vram_count = s.ppu->vram_change_count;
  std::vector<uint8_t> bytes = save(s.ppu);
  EXPECT_EQ(0, memcmp(bytes.data(), "PPU0", 4));
  uint32_t size;
  memcpy(&size, bytes.data() + 4, 4);
  // The stored size, 66656, counts the registers and the memories but not the 8 header bytes.
  EXPECT_EQ(size, 66656u);
  EXPECT_EQ(bytes[8 + 4], 0x13);   // BGMODE
  EXPECT_EQ(bytes[8 + 62], 0x81);  // CGADSUB before CGWSEL
  // Saving must not be counted as a VRAM change.
  EXPECT_EQ(s.ppu->vram_change_count, vram_count);

  Scene t;
  StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
  ppu_serialize(t.ppu, &in);
  EXPECT_EQ(in.error, 0);
  EXPECT_EQ(0, memcmp(&s.ppu->regs, &t.ppu->regs, sizeof s.ppu->regs));
  EXPECT_EQ(0, memcmp(s.ppu->cgram, t.ppu->cgram, 66592));
}

TEST(PpuState, LoadCountsChangedMemoriesOnce) {
  Scene s;
  std::vector<uint8_t> bytes = save(s.ppu);
  bytes[8 + 64 + 1056 + 100] ^= 1;  // one VRAM byte
  uint32_t vram = s.ppu->vram_change_count, oam = s.ppu->oam_change_count;
  StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
  ppu_serialize(s.ppu, &in);
  EXPECT_EQ(s.ppu->vram_change_count, vram + 1);
  EXPECT_EQ(s.ppu->oam_change_count, oam);
  // The VRAM byte stays flipped, but the PPU already holds that value, so only the OAM count
  // moves.
  bytes[8 + 64 + 600] ^= 1;  // one OAM byte
  in = state_stream_memory_reader(bytes.data(), bytes.size());
  ppu_serialize(s.ppu, &in);
  EXPECT_EQ(s.ppu->vram_change_count, vram + 1);
  EXPECT_EQ(s.ppu->oam_change_count, oam + 1);
}

TEST(PpuState, TruncatedStreamLeavesThePpuUntouched) {
  Scene s;
  s.ppu->vram[10] = 0x1234;
  std::vector<uint8_t> bytes = save(s.ppu);
  Scene t;
  t.reg(0x05, 0x07);
  t.ppu->vram[10] = 0x4321;
  // The first 5000 bytes cover the header, the registers and part of the memories, so the load
  // fails partway through and must apply nothing.
  StateStream in = state_stream_memory_reader(bytes.data(), 5000);
  ppu_serialize(t.ppu, &in);
  EXPECT_NE(in.error, 0);
  EXPECT_EQ(t.ppu->regs.bgmode, 0x07);
  EXPECT_EQ(t.ppu->vram[10], 0x4321);
}

// Another section's bytes, or this section in another layout, are refused before they land.
TEST(PpuState, ForeignTagOrSizeIsRefused) {
  Scene s;
  std::vector<uint8_t> good = save(s.ppu);
  for (size_t at : {size_t(0), size_t(3), size_t(4), size_t(6)}) {
    std::vector<uint8_t> bytes = good;
    bytes[8 + 4] = 0x03;  // BGMODE, which must not arrive
    // Offsets 0 and 3 fall in the tag, and offsets 4 and 6 fall in the size field.
    bytes[at] ^= 0x20;
    Scene t;
    t.reg(0x05, 0x07);
    StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
    ppu_serialize(t.ppu, &in);
    EXPECT_NE(in.error, 0) << at;
    EXPECT_EQ(t.ppu->regs.bgmode, 0x07) << at;
  }
}

}  // namespace
