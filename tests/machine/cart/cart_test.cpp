// Header detection with and without a copier header, board kinds, mirroring, SRAM sizing and the
// per-board address maps.
#include "machine/cart/cart.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/snes/snes.h"
#include "services/state_stream.h"
#include "tests/support/test_support.h"

namespace {

// The defaults describe a LoROM header whose checksum and complement agree, whose reset vector
// points into the upper half of a bank, and whose first opcode is SEI.
struct HeaderSpec {
  uint8_t map_mode = 0x20;
  uint8_t cart_type = 0x00;
  uint8_t ram_byte = 0;
  uint8_t region = 1;
  uint8_t maker = 0x01;
  uint8_t sub_type = 0;
  uint16_t reset_vector = 0x8000;
  uint8_t first_opcode = 0x78;  // SEI
  bool good_checksum = true;
  // Exactly 21 bytes are copied, so any name given must be at least 21 characters long.
  const char* name = "TEST CART            ";
};

// Writes a header whose internal offset is `at` (the file offset of $FFC0/$7FC0 equivalent).
void write_header(std::vector<uint8_t>& image, uint32_t at, const HeaderSpec& spec) {
  // h points at the title, the first byte of the header block.
  uint8_t* h = image.data() + at;
  std::memcpy(h, spec.name, 21);
  h[0x15] = spec.map_mode;
  h[0x16] = spec.cart_type;
  h[0x18] = spec.ram_byte;
  h[0x19] = spec.region;
  h[0x1A] = spec.maker;
  // The checksum is always 0x1234; good_checksum only decides whether the complement is its
  // bitwise inverse or zero.
  uint16_t checksum = 0x1234;
  uint16_t complement = spec.good_checksum ? (uint16_t)~checksum : 0x0000;
  h[0x1C] = (uint8_t)complement;
  h[0x1D] = (uint8_t)(complement >> 8);
  h[0x1E] = (uint8_t)checksum;
  h[0x1F] = (uint8_t)(checksum >> 8);
  // Offset 0x3C from the header base is the reset vector, e.g. $FFC0 + $3C = $FFFC.
  h[0x3C] = (uint8_t)spec.reset_vector;
  h[0x3D] = (uint8_t)(spec.reset_vector >> 8);
  // The byte just before the header holds the sub-type, so at must be at least 1.
  image[at - 1] = spec.sub_type;
  // Maps the reset vector into the file in the same bank as the header, e.g. at 0x7FC0 with vector
  // 0x8000 gives offset 0, at 0xFFC0 gives 0x8000, and at 0x81C0 (copier) gives 0x200; the opcode
  // is written only when that offset is inside the image.
  uint32_t opcode_at = at - 0x7FC0 + (spec.reset_vector & 0x7FFF);
  if (opcode_at < image.size()) image[opcode_at] = spec.first_opcode;
}

// Filler whose header candidates score badly, distinct per offset so mirrors can be told apart.
std::vector<uint8_t> blank_image(size_t size) {
  std::vector<uint8_t> image(size, 0xFF);
  // The byte is the low 8 bits of i*7 + (i >> 8), e.g. i = 0x101 gives 0x707 + 1, so the stored
  // byte is 0x08.
  for (size_t i = 0; i < size; ++i) image[i] = (uint8_t)(i * 7 + (i >> 8));
  return image;
}

class CartTest : public ::testing::Test {
 protected:
  // Hooks are cleared before the machine is created so none left by another test take part in its
  // loads.
  void SetUp() override {
    snes_set_runtime_hooks(nullptr);
    snes_ = snes_create(wram_.data());
    cart_ = snes_->cart;
  }
  void TearDown() override {
    snes_destroy(snes_);
    snes_set_runtime_hooks(nullptr);
    // Every coprocessor table from kCartSuperFx up to the last kind is removed, so a table a test
    // installs does not reach later tests.
    for (CartType type = kCartSuperFx; type < kCartTypeCount; ++type) cart_set_coprocessor_ops(type, nullptr);
  }
  // The loader prints to stdout, so each load captures that output into stdout_ for the checks.
  bool load(const std::vector<uint8_t>& image) {
    testing::internal::CaptureStdout();
    bool ok = snes_load(snes_, image.data(), (int32_t)image.size());
    stdout_ = testing::internal::GetCapturedStdout();
    return ok;
  }
  // Calls cart_load directly with a chosen board and SRAM size, skipping header detection; the ROM
  // byte is the low 8 bits of i ^ (i >> 8) ^ (i >> 16).
  void load_board(CartType type, uint32_t rom_size, int32_t sram_size) {
    std::vector<uint8_t> rom(rom_size);
    for (uint32_t i = 0; i < rom_size; ++i) rom[i] = (uint8_t)(i ^ (i >> 8) ^ (i >> 16));
    cart_load(cart_, type, rom.data(), rom_size, sram_size);
  }

  std::vector<uint8_t> wram_ = std::vector<uint8_t>(kSnesWramSize, 0);
  Snes* snes_ = nullptr;
  Cart* cart_ = nullptr;
  std::string stdout_;
};

struct PlacementCase {
  const char* name;
  size_t image_size;
  uint32_t header_at;  // file offset of the header
  uint8_t map_mode;
  CartType want_type;
  // The size that remains after a copier header is removed, e.g. 0x8000 for the 0x8200-byte image.
  uint32_t want_loaded_size;
  uint32_t want_rom_size;
};

class PlacementTest : public CartTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, HeaderFoundWhereItIs) {
  const PlacementCase& c = GetParam();
  std::vector<uint8_t> image = blank_image(c.image_size);
  HeaderSpec spec;
  spec.map_mode = c.map_mode;
  write_header(image, c.header_at, spec);
  ASSERT_TRUE(load(image));
  EXPECT_EQ(cart_->type, c.want_type);
  EXPECT_EQ(cart_->loaded_size, c.want_loaded_size);
  EXPECT_EQ(cart_->rom_size, c.want_rom_size);
  // The two copier layouts put the header 512 bytes past its usual place (0x7FC0 + 0x200, 0xFFC0 +
  // 0x200), so ROM byte 0 must come from file offset 512.
  bool copier = c.header_at == 0x81C0 || c.header_at == 0x101C0;
  EXPECT_EQ(cart_->rom[0], image[copier ? 512 : 0]);
  EXPECT_NE(stdout_.find("[snes_load] name=TEST CART"), std::string::npos) << stdout_;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(PlacementCase{"lorom 32k", 0x8000, 0x7FC0, 0x20, kCartLoRom, 0x8000, 0x8000},
                      PlacementCase{"lorom 32k copier", 0x8200, 0x81C0, 0x20, kCartLoRom, 0x8000, 0x8000},
                      PlacementCase{"hirom 64k", 0x10000, 0xFFC0, 0x21, kCartHiRom, 0x10000, 0x10000},
                      PlacementCase{"hirom 1m copier", 512 + 0x100000, 0x101C0, 0x21, kCartHiRom, 0x100000,
                                    0x100000},
                      PlacementCase{"lorom 128k", 0x20000, 0x7FC0, 0x30, kCartLoRom, 0x20000, 0x20000},
                      PlacementCase{"lorom 128k copier", 0x20200, 0x81C0, 0x30, kCartLoRom, 0x20000, 0x20000}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
      // Spaces are replaced by underscores because test names may not contain spaces.
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(CartTest, ScoreTableAndTies) {
  std::vector<uint8_t> image(0x10000, 0);
  HeaderSpec spec;
  write_header(image, 0x7FC0, spec);
  CartHeader header;
  cart_read_header(image.data(), (uint32_t)image.size(), 0x7FC0, &header);
  EXPECT_EQ(header.score, 5 + 5 + 5 + 5 + 5 + 8 + 8 + 6);
  EXPECT_EQ(header.board_guess, kCartLoRom);
  EXPECT_EQ(header.version, 1);  // maker not $33 and name byte $14 not 0
  spec.good_checksum = false;
  spec.reset_vector = 0x1000;  // below $8000
  spec.map_mode = 0x47;
  spec.first_opcode = 0xDB;
  write_header(image, 0x7FC0, spec);
  cart_read_header(image.data(), (uint32_t)image.size(), 0x7FC0, &header);
  EXPECT_EQ(header.score, -4 - 2 + 5 + 5 + 5 - 6 - 20 - 6);

  // Identical headers at $7FC0 and $FFC0: the earlier candidate (LoROM) wins the tie.
  std::vector<uint8_t> tie = blank_image(0x10000);
  HeaderSpec same;
  same.map_mode = 0x20;
  // Both candidates score the same, so the outcome rests on the order in which candidates are
  // tried.
  write_header(tie, 0x7FC0, same);
  write_header(tie, 0xFFC0, same);
  ASSERT_TRUE(load(tie));
  EXPECT_EQ(cart_->type, kCartLoRom);
  // A LoROM candidate three points worse loses to the HiROM one.
  HeaderSpec worse = same;
  worse.first_opcode = 0x4C;  // +3
  write_header(tie, 0x7FC0, worse);
  ASSERT_TRUE(load(tie));
  EXPECT_EQ(cart_->type, kCartHiRom);
}

// An all-zero image gives no acceptable header, and the 512 extra bytes are not removed as a
// copier header: loaded_size stays 0x20200.
TEST_F(CartTest, AllCandidatesBadMeansHeaderlessLoRom) {
  std::vector<uint8_t> image(0x20200, 0x00);
  ASSERT_TRUE(load(image));
  EXPECT_EQ(cart_->type, kCartLoRom);
  EXPECT_EQ(cart_->loaded_size, 0x20200u);
}

TEST_F(CartTest, TooSmallIsRefused) {
  // 32767 bytes is one byte under 32 KiB.
  std::vector<uint8_t> image(32767, 0);
  EXPECT_FALSE(load(image));
  EXPECT_EQ(stdout_, "Failed to load rom: rom too small (32767 bytes)\n");
  testing::internal::CaptureStdout();
  // A null image with a negative size is refused as well; its output is captured only to keep it
  // out of the log.
  EXPECT_FALSE(snes_load(snes_, nullptr, -5));
  testing::internal::GetCapturedStdout();
}

TEST_F(CartTest, MirroringBehavesAsThePowerOfTwo) {
  // 48 KiB is rounded up to 64 KiB, and LoROM bank 1's upper half reads file $C000-$FFFF, so
  // address a + $4000 must read image[a].
  std::vector<uint8_t> image = blank_image(0xC000);  // 48 KiB
  write_header(image, 0x7FC0, HeaderSpec());
  ASSERT_TRUE(load(image));
  ASSERT_EQ(cart_->rom_size, 0x10000u);
  // LoROM bank 1 upper half is file $C000-$FFFF: the repeated last 16 KiB ($8000-$BFFF).
  for (uint16_t a : {0x8000, 0x9234, 0xBFFF}) EXPECT_EQ(cart_read(cart_, 0x01, (uint16_t)(a + 0x4000)), image[a]);
  // Bank 2 wraps to the start as in a 64 KiB ROM.
  EXPECT_EQ(cart_read(cart_, 0x02, 0x8000), image[0]);
  // Bank $82 reads the same ROM as bank $02, so $82:$8123 gives ROM offset $123.
  EXPECT_EQ(cart_read(cart_, 0x82, 0x8123), image[0x123]);

  // 2.5 MiB: the last 512 KiB repeats, then the last 1 MiB.
  const uint32_t kib = 1024;
  // 2.5 MiB rounds up to 4 MiB: 2560-3072 KiB copies file 2048-2560 KiB, and 3072-4096 KiB repeats
  // ROM 2048-3072 KiB.
  std::vector<uint8_t> big = blank_image(2560 * kib);
  HeaderSpec hi;
  hi.map_mode = 0x21;
  write_header(big, 0xFFC0, hi);
  ASSERT_TRUE(load(big));
  ASSERT_EQ(cart_->rom_size, 4096 * kib);
  EXPECT_EQ(std::memcmp(cart_->rom + 2560 * kib, big.data() + 2048 * kib, 512 * kib), 0);
  EXPECT_EQ(std::memcmp(cart_->rom + 3072 * kib, cart_->rom + 2048 * kib, 1024 * kib), 0);
}

struct BoardCase {
  const char* name;
  uint8_t map_mode, cart_type, maker, sub_type;
  const char* title;
  CartType want;
};

TEST_F(CartTest, BoardKinds) {
  // Custom chips (cart type $Fx) need maker $33, and the sub-type at $FFBF picks the chip ($10
  // gives Cx4, $20 falls back to LoROM); S-DD1 and DSP-1 HiROM are also told apart by title.
  const BoardCase cases[] = {
      {"superfx", 0x20, 0x13, 0x01, 0, "TEST CART            ", kCartSuperFx},
      {"sa1", 0x23, 0x35, 0x01, 0, "TEST CART            ", kCartSa1},
      {"cx4", 0x20, 0xF3, 0x33, 0x10, "TEST CART            ", kCartCx4},
      {"dsp1 lorom", 0x20, 0x03, 0x01, 0, "TEST CART            ", kCartDsp1},
      {"dsp1 hirom", 0x31, 0x05, 0x01, 0, "SUPER MARIO KART     ", kCartDsp1HiRom},
      {"sdd1 by chip", 0x22, 0x45, 0x33, 0, "TEST CART            ", kCartSdd1},
      {"sdd1 by name", 0x22, 0x02, 0x01, 0, "STAR OCEAN           ", kCartSdd1},
      {"custom other sub-type", 0x20, 0xF5, 0x33, 0x20, "TEST CART            ", kCartLoRom},
  };
  for (const BoardCase& c : cases) {
    std::vector<uint8_t> image = blank_image(0x10000);
    HeaderSpec spec;
    spec.map_mode = c.map_mode;
    spec.cart_type = c.cart_type;
    spec.maker = c.maker;
    spec.sub_type = c.sub_type;
    spec.name = c.title;
    write_header(image, 0x7FC0, spec);
    ASSERT_TRUE(load(image)) << c.name;
    EXPECT_EQ(cart_->type, c.want) << c.name;
    // This relies on the enum order placing every coprocessor kind from kCartSuperFx on; with no
    // table installed, the loader reports the chip as not built in.
    if (c.want >= kCartSuperFx) {
      EXPECT_NE(stdout_.find("coprocessor is not built in"), std::string::npos) << c.name << stdout_;
    }
    if (c.sub_type == 0x20) {
      EXPECT_NE(stdout_.find("Unmodelled custom coprocessor ($FFBF sub-type 20)"), std::string::npos);
    }
  }
  // Map mode $30 with cartridge type $05 is the NEC DSP board the loader refuses.
  std::vector<uint8_t> image = blank_image(0x10000);
  HeaderSpec nec;
  nec.map_mode = 0x30;
  nec.cart_type = 0x05;
  write_header(image, 0x7FC0, nec);
  EXPECT_FALSE(load(image));
  EXPECT_EQ(stdout_, "Failed to load rom: unsupported NEC DSP board (map=30, cartridge type=05)\n");
  EXPECT_STREQ(cart_type_name(kCartDsp1HiRom), "dsp1_hirom");
  EXPECT_STREQ(cart_type_name(9), "unknown");
}

struct SramSizeCase {
  const char* name;
  uint8_t map_mode, cart_type, ram_byte;
  int32_t synthetic;
  uint32_t want;
};

// Global because the hook is a captureless lambda and can read only globals.
int32_t g_synthetic_sram = 0;

TEST_F(CartTest, SramSizing) {
  SnesRuntimeHooks runtime = {};
  runtime.synthetic_sram_size = [] { return g_synthetic_sram; };
  snes_set_runtime_hooks(&runtime);
  // The RAM byte n gives 1 KiB << n (3 gives 8192, 1 gives 2048, 7 gives 131072), clamped to 512
  // KiB; a synthetic size is rounded up to a power of two (3000 gives 4096) and a negative one
  // gives 0.
  const SramSizeCase cases[] = {
      {"lorom 8k", 0x20, 0x02, 3, 0, 8192},
      {"lorom no chips", 0x20, 0x00, 3, 0, 0},
      {"lorom no chips, synthetic rounded up", 0x20, 0x00, 3, 3000, 4096},
      {"lorom synthetic negative", 0x20, 0x00, 0, -8, 0},
      {"lorom huge header clamped", 0x20, 0x02, 20, 0, 524288},
      {"lorom shift past 32 bits clamped", 0x20, 0x02, 31, 0, 524288},
      {"lorom huge synthetic clamped", 0x20, 0x00, 0, 0x7FFFFFFF, 524288},
      {"hirom 2k", 0x21, 0x02, 1, 0, 2048},
      {"superfx default", 0x20, 0x13, 0, 0, 65536},
      {"superfx header", 0x20, 0x13, 7, 0, 131072},
      {"dsp1 1k means synthetic", 0x20, 0x03, 0, 0, 0},
      {"dsp1 clamped to its window", 0x20, 0x03, 5, 0, 8192},
      {"cx4 synthetic only", 0x20, 0xF3, 3, 2048, 2048},
  };
  for (const SramSizeCase& c : cases) {
    g_synthetic_sram = c.synthetic;
    std::vector<uint8_t> image = blank_image(0x10000);
    HeaderSpec spec;
    spec.map_mode = c.map_mode;
    spec.cart_type = c.cart_type;
    spec.ram_byte = c.ram_byte;
    // Cart types $Fx are recognised as Cx4 only with maker $33 and sub-type $10, as in BoardKinds.
    if ((c.cart_type >> 4) == 0xF) {
      spec.maker = 0x33;
      spec.sub_type = 0x10;
    }
    // HiROM headers sit at $FFC0 and the others at $7FC0.
    write_header(image, c.map_mode == 0x21 ? 0xFFC0 : 0x7FC0, spec);
    ASSERT_TRUE(load(image)) << c.name;
    EXPECT_EQ(cart_->sram_size, c.want) << c.name;
    // SRAM is allocated exactly when its size is nonzero.
    EXPECT_EQ(cart_->sram == nullptr, c.want == 0) << c.name;
  }
}

struct MapCase {
  CartType type;
  int32_t sram_size;
  uint8_t bank;
  uint16_t address;
  int64_t want_sram;  // SRAM offset, or -1: not SRAM
};

TEST_F(CartTest, SramAddressTables) {
  // LoROM banks $70-$7D map 32 KiB windows modulo the SRAM size ($71:$0010 with 64 KiB gives
  // $8010, $70:$2000 with 8 KiB wraps to 0); HiROM banks $20-$3F map 8 KiB at $6000-$7FFF per bank
  // ($31 with 16 KiB gives $2000).
  const MapCase cases[] = {
      {kCartLoRom, 8192, 0x70, 0x0000, 0},
      {kCartLoRom, 8192, 0x70, 0x2000, 0},
      {kCartLoRom, 8192, 0xF0, 0x1234, 0x1234},
      {kCartLoRom, 32768, 0x71, 0x0010, 0x0010},
      {kCartLoRom, 65536, 0x71, 0x0010, 0x8010},
      {kCartLoRom, 65536, 0x7D, 0x7FFF, 0xFFFF},
      {kCartLoRom, 8192, 0x70, 0x8000, -1},
      {kCartLoRom, 8192, 0x6F, 0x0000, -1},
      {kCartLoRom, 8192, 0x7E, 0x0000, -1},
      {kCartHiRom, 8192, 0x20, 0x6000, 0},
      {kCartHiRom, 8192, 0x30, 0x6000, 0},
      {kCartHiRom, 8192, 0x31, 0x6000, 0},
      {kCartHiRom, 16384, 0x31, 0x6000, 0x2000},
      {kCartHiRom, 16384, 0xB1, 0x7FFF, 0x3FFF},
      {kCartHiRom, 8192, 0x40, 0x6000, -1},
      {kCartHiRom, 8192, 0x20, 0x5FFF, -1},
      {kCartDsp1, 2048, 0x20, 0x6000, 0},
      {kCartDsp1, 2048, 0xA0, 0x6801, 1},
      {kCartDsp1, 2048, 0x00, 0x6000, -1},  // the DSP-1 data port
      {kCartDsp1HiRom, 2048, 0x3F, 0x7FFF, 0x7FF},
      {kCartCx4, 8192, 0x70, 0x0001, 1},
      {kCartSdd1, 8192, 0xF0, 0x0002, 2},
  };
  for (const MapCase& c : cases) {
    load_board(c.type, 0x40000, c.sram_size);
    // Zeroing first means the written byte is the only $A5, so found is its offset or -1.
    std::memset(cart_->sram, 0, cart_->sram_size);
    cart_write(cart_, c.bank, c.address, 0xA5);
    int64_t found = -1;
    for (uint32_t i = 0; i < cart_->sram_size; ++i)
      if (cart_->sram[i] == 0xA5) found = i;
    EXPECT_EQ(found, c.want_sram) << cart_type_name(c.type) << " " << std::hex << (int)c.bank << ":" << c.address;
    // Planting a different value at the expected offset checks that reads map to the same byte as
    // writes.
    if (c.want_sram >= 0) {
      cart_->sram[c.want_sram] = 0x3C;
      EXPECT_EQ(cart_read(cart_, c.bank, c.address), 0x3C);
    }
  }
}

TEST_F(CartTest, NoSramReadsOpenBusOrRomAndDropsWrites) {
  load_board(kCartDsp1, 0x40000, 0);
  EXPECT_EQ(cart_->sram, nullptr);
  cart_write(cart_, 0x20, 0x6000, 0x12);
  EXPECT_EQ(cart_read(cart_, 0x20, 0x6000), 0);
  load_board(kCartLoRom, 0x40000, 0);
  // The LoROM SRAM window with no SRAM reads ROM at (bank << 15) masked to the ROM size: ($70 <<
  // 15) & $3FFFF is 0.
  EXPECT_EQ(cart_read(cart_, 0x70, 0x0000), cart_->rom[(0x70 << 15) & 0x3FFFF]);  // window reads as ROM
  load_board(kCartHiRom, 0x40000, 0);
  cart_write(cart_, 0x20, 0x6000, 0x12);
  EXPECT_EQ(cart_read(cart_, 0x20, 0x6000), 0);
  StateStream size_only = state_stream_size_only();
  cart_serialize(cart_, &size_only);
  // A cartridge without SRAM serializes nothing, so the size-only stream stays at position 0.
  EXPECT_EQ(size_only.position, 0u);
}

TEST_F(CartTest, RomPointers) {
  load_board(kCartLoRom, 0x40000, 8192);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x00, 0x8000), cart_->rom);
  // Bank $81's upper half is LoROM bank 1, so $81:$8001 maps to ROM offset $8001.
  EXPECT_EQ(cart_rom_pointer(cart_, 0x81, 0x8001), cart_->rom + 0x8001);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x00, 0x7FFF), nullptr);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x70, 0x0000), nullptr);  // SRAM window
  EXPECT_EQ(cart_rom_pointer(cart_, 0x7E, 0x8000), nullptr);
  // ($40 << 15) & $3FFFF is 0, so $40:$0000 points at the start of the ROM.
  EXPECT_EQ(cart_rom_pointer(cart_, 0x40, 0x0000), cart_->rom + ((0x40 << 15) & 0x3FFFF));
  load_board(kCartHiRom, 0x40000, 0);
  EXPECT_EQ(cart_rom_pointer(cart_, 0xC0, 0x0000), cart_->rom);
  // HiROM $01:$8000 is bank 1 times 64 KiB plus $8000, ROM offset $18000; $43:$1234 is offset
  // $31234.
  EXPECT_EQ(cart_rom_pointer(cart_, 0x01, 0x8000), cart_->rom + 0x18000);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x01, 0x7000), nullptr);
  EXPECT_EQ(cart_read(cart_, 0x43, 0x1234), cart_->rom[0x31234]);
  load_board(kCartDsp1, 0x40000, 2048);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x00, 0x7000), nullptr);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x20, 0x6000), nullptr);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x70, 0x0000), cart_->rom + ((0x70 << 15) & 0x3FFFF));  // no SRAM exclusion
  load_board(kCartSuperFx, 0x40000, 65536);
  // SuperFX boards give no direct ROM pointer in either bank range.
  EXPECT_EQ(cart_rom_pointer(cart_, 0x00, 0x8000), nullptr);
  EXPECT_EQ(cart_rom_pointer(cart_, 0xC0, 0x0000), nullptr);
  load_board(kCartUnknown, 0x8000, 0);
  // An unknown board reads 0 and gives no pointer.
  EXPECT_EQ(cart_read(cart_, 0x00, 0x8000), 0);
  EXPECT_EQ(cart_rom_pointer(cart_, 0x00, 0x8000), nullptr);
}

// A stand-in DSP-1 behind the coprocessor seam: it answers its ports and records catch-ups.
struct FakeDsp1 {
  // catch_ups records each clock value passed in; writes records the address and value of each
  // port write.
  std::vector<uint64_t> catch_ups;
  std::vector<std::pair<uint32_t, uint8_t>> writes;
  int resets = 0;
};
FakeDsp1 g_dsp1;

TEST_F(CartTest, CoprocessorSeamGetsWindowsAndCatchUps) {
  CartCoprocessorOps ops = {};
  // create returns the global, so the test owns the unit and nothing here frees it.
  ops.create = [](Cart*) -> void* { return &g_dsp1; };
  ops.reset = [](void* unit) { static_cast<FakeDsp1*>(unit)->resets++; };
  ops.catch_up = [](void* unit, uint64_t clock, uint32_t) { static_cast<FakeDsp1*>(unit)->catch_ups.push_back(clock); };
  // The DSP-1 port answers status $80 at address 1 and data $12 elsewhere; -1 for any other
  // window.
  ops.read = [](void*, CartWindow window, uint32_t address) -> int {
    return window == kCartWindowDsp1Port ? (address == 1 ? 0x80 : 0x12) : -1;
  };
  ops.write = [](void* unit, CartWindow, uint32_t address, uint8_t value) {
    static_cast<FakeDsp1*>(unit)->writes.push_back({address, value});
  };
  cart_set_coprocessor_ops(kCartDsp1, &ops);
  g_dsp1 = FakeDsp1();
  load_board(kCartDsp1, 0x40000, 2048);
  ASSERT_EQ(cart_coprocessor(cart_), &g_dsp1);
  uint64_t clock = 5000;
  // The cartridge reads this clock through the pointer, so changing clock changes what later
  // accesses pass to catch-up.
  cart_set_clock_source(cart_, &clock);
  EXPECT_EQ(cart_read(cart_, 0x00, 0x7000), 0x80);  // status
  EXPECT_EQ(cart_read(cart_, 0x9F, 0x6FFF), 0x12);  // data
  clock = 6000;
  cart_write(cart_, 0x00, 0x6000, 0x44);
  EXPECT_EQ(cart_read(cart_, 0x00, 0x8000), cart_->rom[0]);
  // All four accesses catch the unit up first, the ROM read included: two at 5000, then the write
  // and the ROM read at 6000.
  EXPECT_EQ(g_dsp1.catch_ups, (std::vector<uint64_t>{5000, 5000, 6000, 6000}));
  ASSERT_EQ(g_dsp1.writes.size(), 1u);
  // The write to $00:$6000 reaches the unit as port address 0.
  EXPECT_EQ(g_dsp1.writes[0], (std::pair<uint32_t, uint8_t>{0, 0x44}));
  cart_reset(cart_);
  EXPECT_EQ(g_dsp1.resets, 1);
  // LoROM boards never catch anything up.
  load_board(kCartLoRom, 0x8000, 0);
  EXPECT_EQ(cart_coprocessor(cart_), nullptr);
}

// A table installed while a unit is loaded reaches only the next load: the unit keeps meeting the
// table that created it, down to its destroy, so a stand-in unit never reaches another kind's free.
TEST_F(CartTest, ATableInstalledLaterReachesOnlyTheNextLoad) {
  // Static so the captureless lambdas can record into it.
  static std::vector<std::string> calls;
  calls.clear();
  CartCoprocessorOps first = {};
  first.create = [](Cart*) -> void* { return &g_dsp1; };
  first.catch_up = [](void*, uint64_t, uint32_t) { calls.push_back("first catch-up"); };
  first.destroy = [](void*) { calls.push_back("first destroy"); };
  CartCoprocessorOps second = first;
  second.catch_up = [](void*, uint64_t, uint32_t) { calls.push_back("second catch-up"); };
  second.destroy = [](void*) { calls.push_back("second destroy"); };
  cart_set_coprocessor_ops(kCartDsp1, &first);
  load_board(kCartDsp1, 0x40000, 0);
  cart_set_coprocessor_ops(kCartDsp1, &second);
  cart_catch_up(cart_, 100);
  load_board(kCartDsp1, 0x40000, 0);
  cart_catch_up(cart_, 200);
  cart_set_coprocessor_ops(kCartDsp1, nullptr);
  load_board(kCartLoRom, 0x8000, 0);
  // The first table's unit is destroyed by the second load and the second's by the LoROM load,
  // each by its own table.
  EXPECT_EQ(calls, (std::vector<std::string>{"first catch-up", "first destroy", "second catch-up", "second destroy"}));
  // After the LoROM load the cartridge holds no coprocessor table.
  EXPECT_EQ(cart_coprocessor_ops(cart_), nullptr);
}

struct PublicRom {
  const char* path;
  CartType want;
};

TEST_F(CartTest, PublicBankRomsAreRecognised) {
  TW_REQUIRE_TESTDATA("roms/bank", bank_dir);
  const PublicRom roms[] = {
      {"/LoROMSlowROM/BANKLoROMSlowROM.sfc", kCartLoRom},
      {"/LoROMFastROM/BANKLoROMFastROM.sfc", kCartLoRom},
      {"/HiROMSlowROM/BANKHiROMSlowROM.sfc", kCartHiRom},
      {"/HiROMFastROM/BANKHiROMFastROM.sfc", kCartHiRom},
      {"/WRAM/BANKWRAM.sfc", kCartLoRom},
  };
  for (const PublicRom& rom : roms) {
    std::vector<uint8_t> image = tw_test::read_file(bank_dir + rom.path);
    // Files that are not present are skipped.
    if (image.empty()) continue;
    ASSERT_TRUE(load(image)) << rom.path;
    EXPECT_EQ(cart_->type, rom.want) << rom.path << "\n" << stdout_;
    // These images carry no copier header, so the loaded size equals the file size.
    EXPECT_EQ(cart_->loaded_size, image.size());
  }
}

}  // namespace
