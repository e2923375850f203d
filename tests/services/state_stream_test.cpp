/*
 * Tests the save-state stream with a sample section that transfers fields of several widths and
 * then a byte block. One section function serves every mode: the size-only stream measures, the
 * memory and file writers store, the readers load, and the length-only stream walks a given length
 * without moving bytes. The tests check that the measured size equals the written bytes, and that
 * values round-trip in little-endian order. They also check that an error is sticky and freezes
 * both the position and the data, and that peek works only on readers.
 */
#include "services/state_stream.h"

#include <cstring>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// A stand-in device section: mixed widths, a block, and a layout check through peek.
struct Section {
  uint8_t a;
  uint16_t b;
  uint32_t c;
  uint64_t d;
  double e;
  uint8_t block[37];
};

// The order of these calls fixes the byte layout, so saving and loading must run the same
// sequence.
void section_state(StateStream* s, Section* section) {
  state_transfer_u8(s, &section->a);
  state_transfer_u16(s, &section->b);
  state_transfer_u32(s, &section->c);
  state_transfer_u64(s, &section->d);
  state_transfer_f64(s, &section->e);
  state_transfer(s, section->block, sizeof section->block);
}

Section sample() {
  Section section{};
  section.a = 0x12;
  section.b = 0x3456;
  section.c = 0x789ABCDE;
  section.d = 0x0123456789ABCDEFull;
  section.e = -2.5;
  // The block bytes run 1, 8, 15, ..., so a shifted or dropped byte shows up in the comparison.
  for (size_t i = 0; i < sizeof section.block; ++i) section.block[i] = (uint8_t)(i * 7 + 1);
  return section;
}

bool same(const Section& x, const Section& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e &&
         std::memcmp(x.block, y.block, sizeof x.block) == 0;
}

// The fields are transferred one by one without padding, so the stream holds 60 bytes whatever
// sizeof(Section) is.
constexpr size_t kSectionBytes = 1 + 2 + 4 + 8 + 8 + 37;

TEST(StateStream, SizeOnlyPassEqualsTheBytesASaveWrites) {
  Section section = sample();
  StateStream measure = state_stream_size_only();
  section_state(&measure, &section);
  EXPECT_EQ(measure.error, 0);
  ASSERT_EQ(measure.position, kSectionBytes);

  // The buffer is sized exactly from the measuring pass, so a writer that needed more would fail
  // here.
  std::vector<uint8_t> buffer(measure.position);
  StateStream save = state_stream_memory_writer(buffer.data(), buffer.size());
  section_state(&save, &section);
  EXPECT_EQ(save.error, 0);
  EXPECT_EQ(save.position, measure.position);
  // Little-endian fields in declaration order.
  EXPECT_EQ(buffer[0], 0x12);
  // b = 0x3456 is stored low byte first (0x56, then 0x34). c starts at offset 3 with 0xDE, and d
  // starts at offset 7 with its low byte 0xEF.
  EXPECT_EQ(buffer[1], 0x56);
  EXPECT_EQ(buffer[2], 0x34);
  EXPECT_EQ(buffer[3], 0xDE);
  EXPECT_EQ(buffer[7], 0xEF);
}

TEST(StateStream, MemoryRoundTripAndLengthOnlyWalk) {
  Section section = sample();
  std::vector<uint8_t> buffer(kSectionBytes);
  StateStream save = state_stream_memory_writer(buffer.data(), buffer.size());
  section_state(&save, &section);
  ASSERT_EQ(save.error, 0);

  Section loaded{};
  StateStream load = state_stream_memory_reader(buffer.data(), buffer.size());
  section_state(&load, &loaded);
  EXPECT_EQ(load.error, 0);
  EXPECT_TRUE(same(section, loaded));

  Section untouched{};
  // The length-only stream only checks the limit: the fields stay zero while the position still
  // reaches 60.
  StateStream walk = state_stream_length_only(buffer.size());
  section_state(&walk, &untouched);
  EXPECT_EQ(walk.error, 0);
  EXPECT_EQ(walk.position, kSectionBytes);
  EXPECT_TRUE(same(untouched, Section{}));  // no bytes move

  // One byte short, the final 37-byte block transfer overruns and sets the error.
  StateStream short_walk = state_stream_length_only(buffer.size() - 1);
  section_state(&short_walk, &untouched);
  EXPECT_EQ(short_walk.error, 1);
}

TEST(StateStream, FileRoundTripAndShortRead) {
  Section section = sample();
  std::string dir = tw_test::make_temp_dir("stream");
  std::string path = dir + "/state.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // true opens the stream for writing and false for reading.
  StateStream save = state_stream_for_file(f, true);
  section_state(&save, &section);
  std::fclose(f);
  EXPECT_EQ(save.error, 0);

  f = std::fopen(path.c_str(), "rb");
  Section loaded{};
  StateStream load = state_stream_for_file(f, false);
  section_state(&load, &loaded);
  std::fclose(f);
  EXPECT_EQ(load.error, 0);
  EXPECT_TRUE(same(section, loaded));

  // Truncate: the short read sets the sticky error and later fields stay as they were.
  f = std::fopen(path.c_str(), "wb");
  // Three bytes fill a (0x99) and b (0x01, 0x02, so 0x0201); the 4-byte read for c then falls
  // short.
  std::fwrite("\x99\x01\x02", 1, 3, f);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  Section partial = sample();
  // c gets a marker value so the test can see that the failed read left it unchanged.
  partial.c = 0xCAFEF00D;
  StateStream truncated = state_stream_for_file(f, false);
  section_state(&truncated, &partial);
  std::fclose(f);
  EXPECT_EQ(truncated.error, 1);
  EXPECT_EQ(partial.a, 0x99);
  EXPECT_EQ(partial.b, 0x0201);
  EXPECT_EQ(partial.c, 0xCAFEF00Du);
  std::remove(path.c_str());
  std::remove(dir.c_str());
}

TEST(StateStream, ErrorsAreStickyAndNeverMoveOrTouchData) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  StateStream load = state_stream_memory_reader(buffer, sizeof buffer);
  uint8_t big[8] = {};
  // The 8-byte read from a 4-byte buffer fails as a whole: nothing is copied and the position
  // stays 0.
  state_transfer(&load, big, sizeof big);  // past the end
  EXPECT_EQ(load.error, 1);
  EXPECT_EQ(load.position, 0u);
  uint8_t small = 0xAA;
  // Once the error is set, even an in-range transfer does nothing.
  state_transfer(&load, &small, 1);
  EXPECT_EQ(small, 0xAA);
  EXPECT_EQ(load.position, 0u);

  StateStream null_reader = state_stream_memory_reader(nullptr, 0);
  null_reader.buffer = nullptr;
  state_transfer(&null_reader, &small, 1);
  EXPECT_EQ(null_reader.error, 1);

  StateStream overflow = state_stream_size_only();
  // Adding 4 to a position just below SIZE_MAX would wrap, and this is reported as an error
  // instead of a small position.
  overflow.position = SIZE_MAX - 1;
  state_transfer(&overflow, big, 4);
  EXPECT_EQ(overflow.error, 1);

  uint8_t out[4];
  // With a capacity of 2, the first 16-bit value fits and the second fails, so the position stays
  // at 2.
  StateStream writer = state_stream_memory_writer(out, 2);
  uint16_t word = 0x1234;
  state_transfer_u16(&writer, &word);
  state_transfer_u16(&writer, &word);
  EXPECT_EQ(writer.error, 1);
  EXPECT_EQ(writer.position, 2u);
}

TEST(StateStream, PeekLooksAheadOnlyOnReaders) {
  const uint8_t buffer[6] = {10, 11, 12, 13, 14, 15};
  StateStream load = state_stream_memory_reader(buffer, sizeof buffer);
  uint8_t first;
  state_transfer(&load, &first, 1);
  uint8_t got[2] = {};
  ASSERT_NE(load.peek, nullptr);
  // The peek offset counts from the current position: at position 1, offset 1 reads buffer[2] and
  // buffer[3] without advancing.
  EXPECT_TRUE(load.peek(&load, 1, got, 2));
  EXPECT_EQ(got[0], 12);
  EXPECT_EQ(got[1], 13);
  EXPECT_EQ(load.position, 1u);
  // Offset 3 from position 1 reads the last two bytes; offset 4 would need a byte past the end.
  EXPECT_TRUE(load.peek(&load, 3, got, 2));    // exactly to the end
  EXPECT_FALSE(load.peek(&load, 4, got, 2));   // one past the end
  // A huge offset must not wrap into range.
  EXPECT_FALSE(load.peek(&load, SIZE_MAX, got, 2));

  uint8_t out[4];
  StateStream save = state_stream_memory_writer(out, sizeof out);
  // On a writer, peek has nothing to read and returns false.
  EXPECT_FALSE(state_stream_memory_peek(&save, 0, got, 1));
}

}  // namespace
