// The cartridge fixtures assembled in the build are readable and carry a valid header.
#include <string>

#include "tests/support/test_support.h"

TEST(FixturePipeline, MinimalLoromHeaderReadsBack) {
  std::vector<uint8_t> rom = tw_test::read_file(tw_test::fixture_path("minimal_lorom"));
  ASSERT_EQ(rom.size(), 32768u);
  EXPECT_EQ(std::string(rom.begin() + 0x7FC0, rom.begin() + 0x7FC0 + 21), "THORNWAKE FIXTURE    ");
  EXPECT_EQ(rom[0x7FD5], 0x20);
  EXPECT_EQ(rom[0x7FD7], 0x05);
  unsigned complement = rom[0x7FDC] | rom[0x7FDD] << 8;
  unsigned checksum = rom[0x7FDE] | rom[0x7FDF] << 8;
  EXPECT_EQ(complement ^ checksum, 0xFFFFu);
  unsigned sum = 0;
  for (uint8_t b : rom) sum += b;
  EXPECT_EQ(sum & 0xFFFF, checksum);
  // Reset vector points into the ROM.
  unsigned reset = rom[0x7FFC] | rom[0x7FFD] << 8;
  EXPECT_GE(reset, 0x8000u);
}
