// The S-DD1: bank windows, registers, the decompressor against a test-side encoder, the DMA and
// CPU-read paths, and the save-state section.
#include "machine/sdd1/sdd1.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "services/state_stream.h"
#include "tests/machine/sdd1/sdd1_encoder.h"
#include "tests/support/state_bytes.h"

namespace {

// Tile-like data: runs and repeated rows, so every context sees both symbols.
std::vector<uint8_t> seeded_tiles(uint32_t seed, size_t length) {
  // A quarter of the bytes start a new random row, about one in sixteen flip a single bit of the
  // current row, and the rest repeat it.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(length);
  uint8_t row = 0;
  for (size_t i = 0; i < length; i++) {
    uint32_t r = rng();
    if ((r & 3) == 0) row = (uint8_t)(r >> 8);
    else if ((r & 15) == 1) row ^= (uint8_t)(1u << ((r >> 4) & 7));
    data[i] = row;
  }
  return data;
}

// Owns a zero-filled ROM (4 MiB by default) that the tests fill after creation and the chip reads
// from; rom is declared first, so it outlives sdd1, which the destructor frees.
struct Chip {
  std::vector<uint8_t> rom;
  Sdd1* sdd1;
  explicit Chip(uint32_t size = 0x400000) : rom(size, 0) {
    sdd1 = sdd1_create(rom.data(), (uint32_t)rom.size());
    sdd1_reset(sdd1);
  }
  ~Chip() { sdd1_free(sdd1); }
};

TEST(Sdd1, ResetBankRegistersAndWindowMapping) {
  Chip chip;
  // After reset $4804-$4807 read 0, 1, 2 and 3, and the expected offset of $D12345 equals 1 MiB
  // times $4805's reset value plus the low 20 bits.
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(chip.sdd1, (uint16_t)(0x4804 + i)), i);
  EXPECT_EQ(sdd1_mmc_offset(chip.sdd1, 0xD12345), 0x112345);
  sdd1_write(chip.sdd1, 0x4807, 0xFF);
  // Only bit 7 and the low four bits are kept.
  EXPECT_EQ(sdd1_read(chip.sdd1, 0x4807), 0x8F);
  EXPECT_EQ(sdd1_mmc_offset(chip.sdd1, 0xF00000), -1);  // 15 MiB is beyond a 4 MiB ROM
  EXPECT_EQ(sdd1_mmc_read(chip.sdd1, 0xF00000), 0);
  // The unused registers in the range read 0.
  for (uint16_t a : {0x4802, 0x4803, 0x4808, 0x480F}) EXPECT_EQ(sdd1_read(chip.sdd1, a), 0);
}

TEST(Sdd1, LoRomBanksFollowTheRemapBit) {
  Chip chip;
  struct Case {
    uint16_t reg;
    uint8_t value;
    uint8_t bank;
    int64_t offset;
  } cases[] = {
      {0x4805, 0x80, 0x21, 0x008000}, {0x4805, 0x00, 0x21, 0x108000}, {0x4807, 0x80, 0xA1, 0x008000},
      {0x4807, 0x00, 0xA1, 0x108000}, {0x4805, 0x80, 0x01, 0x008000},
  };
  // Writes persist from case to case, so each case sets the register it depends on before its
  // check.
  for (const Case& c : cases) {
    sdd1_write(chip.sdd1, c.reg, c.value);
    EXPECT_EQ(sdd1_rom_offset(chip.sdd1, c.bank, 0x8000), c.offset) << std::hex << (int)c.bank;
  }
  // Nothing maps below $8000 or in bank $40.
  EXPECT_EQ(sdd1_rom_offset(chip.sdd1, 0x00, 0x7FFF), -1);
  EXPECT_EQ(sdd1_rom_offset(chip.sdd1, 0x40, 0x8000), -1);
}

TEST(Sdd1, EncoderRoundTripForEveryBitplaneAndContextType) {
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0}) {
    for (uint8_t context : {0x00, 0x10, 0x20, 0x30}) {
      Chip chip;
      // Each combination gets its own seed; the size bound checks that the output stays near the
      // input size.
      std::vector<uint8_t> original = seeded_tiles(type * 7u + context, 2048);
      std::vector<uint8_t> packed = sdd1_test::sdd1_compress(original, (uint8_t)(type | context));
      ASSERT_LT(packed.size(), original.size() + 64);
      // ROM offset $123456 is reached through CPU address $D23456, the same window shape as the
      // reset mapping above.
      std::copy(packed.begin(), packed.end(), chip.rom.begin() + 0x123456);
      std::vector<uint8_t> out(original.size());
      uint32_t end = sdd1_decompress(chip.sdd1, 0xD23456, out.data(), (uint32_t)out.size());
      EXPECT_EQ(out, original) << "type " << (int)type << " context " << (int)context;
      // The decoder must stop within the packed stream, its four trailing zero bytes included.
      EXPECT_LE(end, 0xD23456u + packed.size());
    }
  }
}

TEST(Sdd1, HeaderC0FillsBytesFromTheLowBit) {
  // An all-zero stream after a $C0 header decodes to zeros; a lone 1 bit as the first decoded bit
  // lands in bit 0 of byte 0. The encoder places it; the decoder must agree on the bit order.
  Chip chip;
  std::vector<uint8_t> one = {0x01, 0x00, 0x00, 0x00};
  std::vector<uint8_t> packed = sdd1_test::sdd1_compress(one, 0xC0);
  // $C00000 reaches ROM offset 0 while $4804 holds its reset value 0.
  std::copy(packed.begin(), packed.end(), chip.rom.begin());
  std::vector<uint8_t> out(4);
  sdd1_decompress(chip.sdd1, 0xC00000, out.data(), 4);
  EXPECT_EQ(out, one);
  // With header $00 the first two decoded bits are bit 7 of the first and of the second byte.
  std::vector<uint8_t> pair = {0x80, 0x00};
  packed = sdd1_test::sdd1_compress(pair, 0x00);
  std::copy(packed.begin(), packed.end(), chip.rom.begin());
  sdd1_decompress(chip.sdd1, 0xC00000, out.data(), 2);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[1], 0x00);
}

// Sets the channel's bit in both $4800 and $4801; the next tests show that arming needs both.
void enable_channel(Sdd1* s, int channel) {
  sdd1_write(s, 0x4800, (uint8_t)(1 << channel));
  sdd1_write(s, 0x4801, (uint8_t)(1 << channel));
}

TEST(Sdd1, DmaPathServesTheBlockAndClearsTheChannelBit) {
  Chip chip;
  std::vector<uint8_t> original = seeded_tiles(3, 512);
  std::vector<uint8_t> packed = sdd1_test::sdd1_compress(original, 0x40);
  std::copy(packed.begin(), packed.end(), chip.rom.begin() + 0x8000);
  enable_channel(chip.sdd1, 2);
  sdd1_arm_channel(chip.sdd1, 2, 0xC08000, 512);
  ASSERT_TRUE(sdd1_channel_armed(chip.sdd1, 2));
  std::vector<uint8_t> out;
  while (sdd1_channel_armed(chip.sdd1, 2)) out.push_back(sdd1_dma_byte(chip.sdd1, 2));
  EXPECT_EQ(out, original);
  // Finishing clears the channel's bit in $4801, and a disarmed channel yields 0.
  EXPECT_EQ(sdd1_read(chip.sdd1, 0x4801) & 4, 0);
  EXPECT_EQ(sdd1_dma_byte(chip.sdd1, 2), 0);
}

TEST(Sdd1, ArmingNeedsBothEnableRegisters) {
  Chip chip;
  sdd1_write(chip.sdd1, 0x4801, 0x01);
  sdd1_arm_channel(chip.sdd1, 0, 0xC00000, 16);
  EXPECT_FALSE(sdd1_channel_armed(chip.sdd1, 0));
}

TEST(Sdd1, SizeZeroTransfersAWholeBank) {
  Chip chip;
  enable_channel(chip.sdd1, 0);
  // A size of 0 is taken as 65536 bytes.
  sdd1_arm_channel(chip.sdd1, 0, 0xC00000, 0);
  uint32_t bytes = 0;
  while (sdd1_channel_armed(chip.sdd1, 0)) {
    sdd1_dma_byte(chip.sdd1, 0);
    bytes++;
  }
  EXPECT_EQ(bytes, 65536u);
  EXPECT_EQ(sdd1_read(chip.sdd1, 0x4801), 0);
}

TEST(Sdd1, CpuReadsOfTheShadowedSourceGiveTheBlock) {
  Chip chip;
  std::vector<uint8_t> original = seeded_tiles(9, 64);
  std::vector<uint8_t> packed = sdd1_test::sdd1_compress(original, 0x80);
  std::copy(packed.begin(), packed.end(), chip.rom.begin() + 0x18000);
  // Shadows channel 1's A address ($C1:8000) and its byte count (64), as written to $4312-$4316.
  for (auto [reg, value] : {std::pair{0x4312, 0x00}, {0x4313, 0x80}, {0x4314, 0xC1}, {0x4315, 64}, {0x4316, 0}})
    sdd1_shadow_dma_reg(chip.sdd1, (uint16_t)reg, (uint8_t)value);
  enable_channel(chip.sdd1, 1);
  uint8_t byte = 0;
  // A read one byte past the shadowed source is not served by the decompressor.
  EXPECT_FALSE(sdd1_read_decompressed(chip.sdd1, 0xC18001, &byte));
  std::vector<uint8_t> out;
  while (sdd1_read_decompressed(chip.sdd1, 0xC18000, &byte)) out.push_back(byte);
  EXPECT_EQ(out, original);
  EXPECT_EQ(sdd1_read(chip.sdd1, 0x4801), 0);
}

std::vector<uint8_t> save(Sdd1* s) {
  return tw_test::serialize_to_bytes([s](StateStream* stream) { sdd1_serialize(s, stream); });
}

void load(Sdd1* s, const std::vector<uint8_t>& bytes) {
  StateStream reader = state_stream_memory_reader(bytes.data(), bytes.size());
  sdd1_serialize(s, &reader);
  ASSERT_FALSE(reader.error);
}

TEST(Sdd1, SectionIsByteIdenticalAcrossSaveLoadSave) {
  Chip chip;
  enable_channel(chip.sdd1, 5);
  sdd1_write(chip.sdd1, 0x4806, 0x87);
  sdd1_arm_channel(chip.sdd1, 5, 0xC01234, 100);
  std::vector<uint8_t> first = save(chip.sdd1);
  // The section has a fixed size.
  ASSERT_EQ(first.size(), (size_t)kSdd1StateBytes);
  Chip other;
  load(other.sdd1, first);
  EXPECT_EQ(save(other.sdd1), first);
  // A channel that is armed but not yet decoding stays armed across a load.
  EXPECT_TRUE(sdd1_channel_armed(other.sdd1, 5));
}

TEST(Sdd1, LoadedDecompressedChannelIsDisarmedAndFieldsMasked) {
  Chip chip;
  enable_channel(chip.sdd1, 0);
  sdd1_arm_channel(chip.sdd1, 0, 0xC00000, 100);
  sdd1_dma_byte(chip.sdd1, 0);  // decoded: the buffer exists only in this process
  std::vector<uint8_t> bytes = save(chip.sdd1);
  // Offsets 2 and 7-10 of the section hold $4804 and channel 0's source; both are set out of range
  // so the load's masking shows.
  bytes[2] = 0xFF;                                  // $4804
  for (int i = 0; i < 4; i++) bytes[6 + 1 + i] = 0xFF;  // channel 0 source
  Chip other;
  load(other.sdd1, bytes);
  EXPECT_FALSE(sdd1_channel_armed(other.sdd1, 0));
  EXPECT_EQ(sdd1_dma_byte(other.sdd1, 0), 0);
  EXPECT_EQ(sdd1_read(other.sdd1, 0x4804), 0x8F);
  EXPECT_EQ(other.sdd1->channel[0].source, 0xFFFFFFu);
}

}  // namespace
