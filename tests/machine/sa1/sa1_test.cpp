// The SA-1: release and idling, vectors both ways, the arithmetic unit, BW-RAM protection and the
// bitmap view, the Super MMC, variable-length reads, DMA, both character conversions against a
// planar encoder, interrupt delivery, clock anchoring and the save-state section.
#include "machine/sa1/sa1.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "machine/cpu/cpu65816.h"
#include "services/state_stream.h"
#include "tests/support/state_bytes.h"

namespace {

// A cartridge built around one SA-1: ROM and BW-RAM buffers the tests can inspect directly, and a
// clock the SA-1 reads as the cartridge's time.
struct Board {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  uint64_t clock_value = 0;
  // The SA-1 is handed the address of this pointer, so the cartridge clock it sees is whatever
  // clock_value holds at that moment.
  const uint64_t* clock_source = &clock_value;
  Sa1* sa1;
  explicit Board(uint32_t rom_size = 0x100000, uint32_t bwram_size = 0x20000) : rom(rom_size), bwram(bwram_size) {
    // Each byte mixes all three bytes of its offset, so reads from different offsets rarely agree
    // by chance and a wrong mapping shows.
    for (uint32_t i = 0; i < rom_size; i++) rom[i] = (uint8_t)(i ^ (i >> 8) ^ (i >> 16));
    sa1 = sa1_create(rom.data(), rom_size, bwram_size ? bwram.data() : nullptr, bwram_size);
    sa1->clock_anchor = &clock_source;
  }
  ~Board() { sa1_free(sa1); }
  // Code at $00:addr (ROM offset addr & $7FFF).
  void code(uint16_t address, std::initializer_list<uint8_t> bytes) {
    uint32_t at = address & 0x7FFF;
    for (uint8_t b : bytes) rom[at++] = b;
  }
  void scpu(uint16_t address, uint8_t value) { sa1_write(sa1, 0x00, address, value); }
  void own(uint16_t address, uint8_t value) { sa1_cpu_write(sa1, address, value); }
  void vectors(uint16_t reset, uint16_t nmi, uint16_t irq) {
    for (auto [reg, v] : {std::pair{0x2203, reset}, {0x2205, nmi}, {0x2207, irq}}) {
      scpu((uint16_t)reg, (uint8_t)v);
      scpu((uint16_t)(reg + 1), (uint8_t)(v >> 8));
    }
  }
  // Counts from the SA-1's current clock, not from zero, so successive calls add up.
  void run(uint64_t master_cycles) { sa1_run_to_clock(sa1, sa1->clock + master_cycles); }
};

TEST(Sa1, HeldInResetRunsNothingAndIdlesInStepsOfTwo) {
  Board board;
  EXPECT_EQ(board.sa1->clock, 0u);
  sa1_run_to_clock(board.sa1, 101);
  // While held, the SA-1 only idles, two master cycles at a time, so a target of 101 ends at 102.
  EXPECT_EQ(board.sa1->clock, 102u);
  EXPECT_EQ(board.sa1->instructions, 0u);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x002301), 0);
}

TEST(Sa1, ReplacedScpuVectorsAnswerBothWays) {
  Board board;
  board.own(0x220C, 0x34);
  board.own(0x220D, 0x12);
  board.own(0x220E, 0x78);
  board.own(0x220F, 0x56);
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0xFFEA, 0xFF), board.rom[0x7FEA]);
  // $2209 = $50 switches both the NMI vector ($FFEA/B, from $220C/D) and the IRQ vector ($FFEE/F,
  // from $220E/F), in bank $80 as in bank $00, and the written value reads back at $2300.
  board.own(0x2209, 0x50);
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0xFFEA, 0xFF), 0x34);
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0xFFEB, 0xFF), 0x12);
  EXPECT_EQ(sa1_read(board.sa1, 0x80, 0xFFEE, 0xFF), 0x78);
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0xFFEF, 0xFF), 0x56);
  EXPECT_EQ(sa1_rom_pointer(board.sa1, 0x00, 0xFFEA), nullptr);
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0x2300, 0xFF), 0x50);
}

// Runs one arithmetic operation: the mode goes to $2250, A to $2251-2 and B to $2253-4, then the
// 40-bit result is read from $2306-$230A, low byte first.
uint64_t math(Board& board, uint8_t mode, int16_t a, int16_t b) {
  board.own(0x2250, mode);
  board.own(0x2251, (uint8_t)a);
  board.own(0x2252, (uint8_t)(a >> 8));
  board.own(0x2253, (uint8_t)b);
  board.own(0x2254, (uint8_t)(b >> 8));
  uint64_t result = 0;
  for (int i = 0; i < 5; i++) result |= (uint64_t)sa1_cpu_read(board.sa1, (uint32_t)(0x2306 + i)) << (8 * i);
  return result;
}

TEST(Sa1, ArithmeticUnit) {
  Board board;
  EXPECT_EQ(math(board, 0x00, -3, 1000), 0xFFFFF448u);  // the 32-bit product
  // Division floors and leaves a non-negative remainder: -7 / 2 gives quotient -4 ($FFFC) in the
  // low 16 bits and remainder 1 above it.
  EXPECT_EQ(math(board, 0x01, -7, 2), 1u << 16 | 0xFFFC);
  EXPECT_EQ(math(board, 0x01, 100, 0), 0u);
  EXPECT_EQ(math(board, 0x01, 7, -1), (uint64_t)7 << 16);  // B is unsigned: 7 / 65535
  EXPECT_EQ(math(board, 0x02, 1000, 1000), 1000000u);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230B), 0);
  board.own(0x2250, 0x02);  // clears the sum
  uint64_t sum = 0;
  // Each pass adds 0x7FFF squared, about 2^30, so the 40-bit sum overflows after roughly 1024
  // passes; the cap of 2000 only ends a loop that never sees the flag.
  for (int i = 0; i < 2000 && !sa1_cpu_read(board.sa1, 0x00230B); i++) {
    board.own(0x2251, 0xFF);
    board.own(0x2252, 0x7F);
    board.own(0x2253, 0xFF);
    board.own(0x2254, 0x7F);
    sum += 0x7FFFull * 0x7FFF;
  }
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230B), 0x80);
  // The flag rose on exactly the pass that carried the total past 2^40: one product less is still
  // below it.
  EXPECT_GE(sum, 1ull << 40);
  EXPECT_LT(sum - 0x7FFFull * 0x7FFF, 1ull << 40);
}

TEST(Sa1, BwramWriteProtectionByAreaCode) {
  Board board;
  // Area code 1 protects BW-RAM below $200 from the S-CPU, so $1FF is refused and $200 is written.
  board.scpu(0x2228, 0x01);
  sa1_write(board.sa1, 0x40, 0x01FF, 0xAA);
  sa1_write(board.sa1, 0x40, 0x0200, 0xBB);
  EXPECT_EQ(board.bwram[0x1FF], 0);
  EXPECT_EQ(board.bwram[0x200], 0xBB);
  // Bit 7 of $2226 lifts the protection for the S-CPU.
  board.scpu(0x2226, 0x80);
  sa1_write(board.sa1, 0x40, 0x01FF, 0xAA);
  EXPECT_EQ(board.bwram[0x1FF], 0xAA);
}

TEST(Sa1, BitmapViewOfBwram) {
  Board board;
  board.own(0x2227, 0x80);
  board.own(0x223F, 0x80);  // 2bpp
  // At 2bpp, pixel n is in byte n / 4 at bits (n % 4) * 2, so pixel 5 is byte 1, bits 2-3, and the
  // written 7 is cut to 3.
  sa1_cpu_write(board.sa1, 0x600005, 0x7);  // pixel 5: byte 1, bits 2-3
  EXPECT_EQ(board.bwram[1], 0x0C);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x600005), 3);
  board.own(0x223F, 0x00);  // 4bpp
  sa1_cpu_write(board.sa1, 0x600007, 0xA);  // byte 3 high nibble
  EXPECT_EQ(board.bwram[3], 0xA0);
  // Bitmap block 1 maps the $6000-$7FFF window to pixels starting at $2000, two pixels per byte at
  // 4bpp.
  board.own(0x2225, 0x81);  // window block 1 in bitmap mode
  sa1_cpu_write(board.sa1, 0x006001, 0x5);  // pixel $2001: byte $1000 high nibble
  EXPECT_EQ(board.bwram[0x1000], 0x50);
}

TEST(Sa1, SuperMmcBankTable) {
  Board board(0x800000);
  // offset is the ROM byte that the bank and address reach, or -1 where no ROM is mapped.
  struct Case {
    uint8_t reg_c, reg_d, reg_e, reg_f;
    uint8_t bank;
    uint16_t address;
    int64_t offset;
  } cases[] = {
      {0x00, 0x01, 0x02, 0x03, 0x00, 0x8000, 0x000000}, {0x00, 0x01, 0x02, 0x03, 0x01, 0x8000, 0x008000},
      {0x00, 0x01, 0x02, 0x03, 0x20, 0x8000, 0x100000}, {0x00, 0x01, 0x02, 0x03, 0x80, 0x8000, 0x200000},
      {0x00, 0x01, 0x02, 0x03, 0xA0, 0x8000, 0x300000}, {0x84, 0x01, 0x02, 0x03, 0x00, 0x8000, 0x400000},
      {0x84, 0x81, 0x02, 0x03, 0x3F, 0xFFFF, 0x1FFFFF}, {0x05, 0x01, 0x02, 0x03, 0xC0, 0x0000, 0x500000},
      {0x05, 0x06, 0x02, 0x03, 0xD3, 0x1234, 0x631234}, {0x05, 0x06, 0x07, 0x83, 0xFF, 0xFFFF, 0x3FFFFF},
      {0x00, 0x01, 0x02, 0x03, 0x00, 0x7FFF, -1},       {0x00, 0x01, 0x02, 0x03, 0x50, 0x8000, -1},
  };
  // LoROM banks $00-$1F, $20-$3F, $80-$9F and $A0-$BF follow $2220-$2223 in turn; with bit 7 set,
  // the register's bank number times 1 MiB is added, so $3F:FFFF with $81 is $100000 + $1F * $8000
  // + $7FFF = $1FFFFF. HiROM banks $C0-$FF pick the registers by 16-bank group whether or not bit
  // 7 is set: $D3:1234 with $2221 = 6 is $600000 + $31234.
  for (const Case& c : cases) {
    board.scpu(0x2220, c.reg_c);
    board.scpu(0x2221, c.reg_d);
    board.scpu(0x2222, c.reg_e);
    board.scpu(0x2223, c.reg_f);
    EXPECT_EQ(sa1_mmc_offset(board.sa1, c.bank, c.address), c.offset) << std::hex << (int)c.bank << ":" << c.address;
    if (c.offset >= 0) {
      EXPECT_EQ(sa1_cpu_read(board.sa1, (uint32_t)c.bank << 16 | c.address), board.rom[c.offset]);
    }
  }
}

TEST(Sa1, VariableLengthReads) {
  Board board;
  board.rom[0x10] = 0x34;
  board.rom[0x11] = 0x12;
  board.rom[0x12] = 0xCD;
  board.rom[0x13] = 0xAB;
  // The read address $00:8010 is ROM offset $10, so the 16 bits at bit 0 are $1234.
  board.own(0x2259, 0x10);
  board.own(0x225A, 0x80);
  board.own(0x225B, 0x00);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230C), 0x34);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230D), 0x12);
  board.own(0x2258, 0x04);  // no auto-increment: advance 4 bits now
  // At bit position 4, the bytes $34 $12 $CD give $CD123, whose low byte is $23.
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230C), 0x23);
  board.own(0x2258, 0x00);  // count 0 = 16 bits
  // Position 4 + 16 = 20 is bit 4 of $8012, and $ABCD >> 4 = $ABC, whose low byte is $BC.
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x00230C), 0xBC);
  EXPECT_EQ(board.sa1->regs.vl_address, 0x008012u);
  board.own(0x2258, 0x88);  // auto-increment by 8 on each $230D read
  sa1_cpu_read(board.sa1, 0x00230D);
  EXPECT_EQ(board.sa1->regs.vl_address, 0x008013u);
  // From position 20, eight more bits make 28, which is address $8013, bit 4.
  EXPECT_EQ(board.sa1->regs.vl_bit_position, 4);
}

TEST(Sa1, NormalDmaRomToIramAndBwram) {
  Board board;
  // Source $00:9000 is ROM offset $1000; the destination $3020 lands at I-RAM $20, and the copy
  // happens as soon as the high destination byte is written.
  board.own(0x2230, 0x80);  // ROM to I-RAM
  board.own(0x2232, 0x00);
  board.own(0x2233, 0x90);
  board.own(0x2234, 0x00);
  board.own(0x2238, 0x10);
  board.own(0x2239, 0x00);
  board.own(0x2235, 0x20);
  board.own(0x2236, 0x30);  // runs
  for (int i = 0; i < 16; i++) EXPECT_EQ(board.sa1->iram[0x20 + i], board.rom[0x1000 + i]);
  EXPECT_EQ(board.sa1->regs.dma_count, 0);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x002301) & 0x20, 0x20);
  board.own(0x2227, 0x80);
  // Source $0020 is where the first transfer put the ROM bytes; the BW-RAM destination $40:0100
  // needs its bank byte in $2237 before anything moves.
  board.own(0x2230, 0x86);  // I-RAM to BW-RAM
  board.own(0x2232, 0x20);
  board.own(0x2233, 0x00);
  board.own(0x2238, 0x10);
  board.own(0x2235, 0x00);
  board.own(0x2236, 0x01);
  EXPECT_EQ(board.bwram[0x100], 0);  // waits for the bank byte
  board.own(0x2237, 0x40);
  for (int i = 0; i < 16; i++) EXPECT_EQ(board.bwram[0x100 + i], board.rom[0x1000 + i]);
}

// The test's own planar encoder: an 8x8 tile of pixels to SNES bitplane bytes.
std::vector<uint8_t> planar_tile(const uint8_t pixels[8][8], int bpp) {
  // Planes are stored in pairs, 16 bytes per pair and two bytes per row, with the even plane
  // first; the leftmost pixel is bit 7.
  std::vector<uint8_t> tile(8 * bpp, 0);
  for (int plane = 0; plane < bpp; plane++)
    for (int row = 0; row < 8; row++)
      for (int x = 0; x < 8; x++)
        if (pixels[row][x] >> plane & 1) tile[(plane / 2) * 16 + row * 2 + (plane & 1)] |= (uint8_t)(0x80 >> x);
  return tile;
}

uint8_t test_pixel(int character, int row, int x, int bpp) {
  // A mixed value masked to bpp bits, so every depth gets varied pixels and neighbouring
  // characters differ.
  return (uint8_t)((character * 37 + row * 11 + x * 5 + (row ^ x)) & ((1 << bpp) - 1));
}

TEST(Sa1, CharacterConversionOneAtEveryDepth) {
  for (int depth = 0; depth < 3; depth++) {
    // Depth codes 0, 1 and 2 mean 8, 4 and 2 bpp, and the bitmap is packed two characters per row
    // to match width code 1.
    const int bpp = 8 >> depth, width_code = 1, per_row = 2, characters = 4;
    Board board;
    const uint32_t source = 0x0400;
    // Pack the bitmap: per_row characters across, pixel 0 in the low bits of each byte.
    const int line_bytes = per_row * bpp;
    for (int c = 0; c < characters; c++)
      for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) {
          int px = (c % per_row) * 8 + x, py = (c / per_row) * 8 + row;
          // Pixels are packed from the low bits up: at 2bpp, pixel 5 of a row is bits 2-3 of byte
          // 1.
          uint32_t bit = (uint32_t)px * bpp;
          uint8_t& byte = board.bwram[source + py * line_bytes + bit / 8];
          byte |= (uint8_t)(test_pixel(c, row, x, bpp) << (bit % 8));
        }
    board.own(0x2230, 0xB0);  // DMA, conversion, type 1
    board.own(0x2231, (uint8_t)(width_code << 2 | depth));
    board.own(0x2232, (uint8_t)source);
    board.own(0x2233, (uint8_t)(source >> 8));
    board.own(0x2234, 0x40);
    board.own(0x2235, 0x00);
    board.own(0x2236, 0x31);  // I-RAM $100; conversion starts
    EXPECT_TRUE(board.sa1->conversion1_active);
    // While the conversion is pending, the S-CPU sees bit 5 of $2300 set.
    EXPECT_EQ(sa1_read(board.sa1, 0x00, 0x2300, 0) & 0x20, 0x20);
    for (int c = 0; c < characters; c++) {
      uint8_t pixels[8][8];
      for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) pixels[row][x] = test_pixel(c, row, x, bpp);
      std::vector<uint8_t> expected = planar_tile(pixels, bpp), got;
      // The S-CPU reads the converted tiles at the bitmap's own BW-RAM addresses, one character of
      // 8 * bpp bytes after another.
      for (int b = 0; b < 8 * bpp; b++) got.push_back(sa1_read(board.sa1, 0x40, (uint16_t)(source + c * 8 * bpp + b), 0));
      EXPECT_EQ(got, expected) << "bpp " << bpp << " character " << c;
    }
    // Writing bit 7 of $2231 from the S-CPU ends the conversion.
    board.scpu(0x2231, 0x80);
    EXPECT_FALSE(board.sa1->conversion1_active);
  }
}

TEST(Sa1, CharacterConversionTwoAtEveryDepth) {
  for (int depth = 0; depth < 3; depth++) {
    const int bpp = 8 >> depth;
    Board board;
    board.own(0x2230, 0xA0);  // DMA, conversion, type 2
    board.own(0x2231, (uint8_t)depth);
    board.own(0x2235, 0x00);
    board.own(0x2236, 0x32);  // I-RAM $200
    // Rows alternate between the $2240-$2247 and $2248-$224F buffers, eight pixel writes each; 16
    // rows fill two characters in I-RAM from $200.
    for (int row = 0; row < 16; row++) {
      uint16_t half = (row & 1) ? 0x2248 : 0x2240;
      for (int x = 0; x < 8; x++) board.own((uint16_t)(half + x), test_pixel(row >> 3, row & 7, x, bpp));
    }
    for (int c = 0; c < 2; c++) {
      uint8_t pixels[8][8];
      for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) pixels[row][x] = test_pixel(c, row, x, bpp);
      std::vector<uint8_t> expected = planar_tile(pixels, bpp);
      std::vector<uint8_t> got(board.sa1->iram + 0x200 + c * 8 * bpp, board.sa1->iram + 0x200 + (c + 1) * 8 * bpp);
      EXPECT_EQ(got, expected) << "bpp " << bpp << " character " << c;
    }
    // After two whole characters, the row counter is back at 0.
    EXPECT_EQ(board.sa1->conversion2_row, 0);
  }
}

TEST(Sa1, ZeroSizedBwramReadsOpenBusAndDropsWrites) {
  Board board(0x100000, 0);
  board.own(0x2227, 0x80);
  sa1_cpu_write(board.sa1, 0x400000, 0x12);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x400000), 0x12);  // the open bus is the byte just written
  // A ROM read of offset 0 sets the open bus, and the bitmap read then returns that value.
  sa1_cpu_read(board.sa1, 0x008000);
  EXPECT_EQ(sa1_cpu_read(board.sa1, 0x600003), board.rom[0]);
  sa1_cpu_write(board.sa1, 0x006000, 0x55);
  EXPECT_EQ(sa1_read(board.sa1, 0x40, 0x0000, 0xEE), 0xEE);
  // The DMA and the conversion below run with no BW-RAM behind them; afterwards, the S-CPU's
  // BW-RAM read is answered from I-RAM.
  board.own(0x2230, 0x85);  // BW-RAM to BW-RAM
  board.own(0x2238, 0x04);
  board.own(0x2237, 0x00);
  board.own(0x2230, 0xB0);  // conversion 1 over no BW-RAM
  board.own(0x2236, 0x00);
  EXPECT_EQ(sa1_read(board.sa1, 0x40, 0x0000, 0xEE), board.sa1->iram[0]);
}

// SA-1 programs: $8000 native, CLI, spin; $8010 NMI: INC $0000, RTI; $8020 IRQ: INC $0001, RTI;
// $8030 native, SEI, wait for I-RAM $0100, acknowledge the IRQ through $220B, CLI, spin;
// $8050 (the ROM's own $FFEE): INC $0002, RTI.
void load_programs(Board& board) {
  board.code(0x8000, {0x18, 0xFB, 0x58, 0x80, 0xFE});
  board.code(0x8010, {0xEE, 0x00, 0x00, 0x40});
  board.code(0x8020, {0xEE, 0x01, 0x00, 0x40});
  board.code(0x8030, {0x18, 0xFB, 0x78, 0xAD, 0x00, 0x01, 0xF0, 0xFB, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x58, 0x80, 0xFE});
  board.code(0x8050, {0xEE, 0x02, 0x00, 0x40});
  // $FFEE points at $8050, so a count in I-RAM $0002 would show an IRQ taken through the ROM
  // vector instead of through the SA-1's $2207.
  board.code(0xFFEE, {0x50, 0x80});
}

void release(Board& board, uint16_t reset) {
  board.vectors(reset, 0x8010, 0x8020);
  // Clearing $2200 releases the SA-1 from reset, and $222A = $FF lets it write I-RAM, where the
  // handlers keep their counts.
  board.scpu(0x2200, 0x00);
  board.own(0x222A, 0xFF);
}

TEST(Sa1, NmiIsDeliveredOncePerRequest) {
  Board board;
  load_programs(board);
  release(board, 0x8000);
  // Enables the NMI from the S-CPU; the 200 cycles let the program reach its CLI and spin loop.
  board.own(0x220A, 0x10);
  board.run(200);
  board.scpu(0x2200, 0x10);
  board.run(20000);
  EXPECT_EQ(board.sa1->iram[0], 1);
  board.scpu(0x2200, 0x10);  // the flag is still set: no new request
  board.run(20000);
  EXPECT_EQ(board.sa1->iram[0], 1);
  // Clearing the flag through $220B lets the next request count.
  board.own(0x220B, 0x10);
  board.scpu(0x2200, 0x10);
  board.run(20000);
  EXPECT_EQ(board.sa1->iram[0], 2);
  board.own(0x220B, 0x10);
  board.own(0x220A, 0x00);
  board.scpu(0x2200, 0x10);  // flagged while disabled: delivered when enabled
  board.run(2000);
  EXPECT_EQ(board.sa1->iram[0], 2);
  board.own(0x220A, 0x10);
  board.run(2000);
  EXPECT_EQ(board.sa1->iram[0], 3);
}

TEST(Sa1, IrqFollowsTheCurrentLevelAndUsesTheSa1Vector) {
  Board board;
  load_programs(board);
  release(board, 0x8030);
  board.own(0x220A, 0x80);
  board.run(200);
  board.scpu(0x2200, 0x80);  // IRQ flagged while I = 1
  board.run(2000);
  EXPECT_EQ(board.sa1->iram[1], 0);
  board.sa1->iram[0x100] = 1;  // the program acknowledges, then CLI
  board.run(20000);
  EXPECT_EQ(board.sa1->iram[1], 0);
  EXPECT_EQ(board.sa1->iram[2], 0);

  Board taken;
  load_programs(taken);
  release(taken, 0x8000);
  taken.own(0x220A, 0x80);
  taken.run(200);
  taken.scpu(0x2200, 0x80);
  taken.run(2000);
  EXPECT_GT(taken.sa1->iram[1], 0);  // level-triggered: re-entered until acknowledged
  EXPECT_EQ(taken.sa1->iram[2], 0);  // never through the ROM's $FFEE
  taken.own(0x220B, 0x80);
  uint8_t count = taken.sa1->iram[1];
  // Once acknowledged, the count stops growing.
  taken.run(2000);
  EXPECT_EQ(taken.sa1->iram[1], count);
}

TEST(Sa1, ScpuIrqLineAndAcknowledge) {
  Board board;
  EXPECT_FALSE(sa1_scpu_irq_pending(board.sa1));
  EXPECT_FALSE(sa1_scpu_irq_pending(nullptr));
  // Bit 7 of $2209 raises the S-CPU IRQ and the low bits carry a message, but the line stays low
  // until bit 7 of $2201 enables it.
  board.own(0x2209, 0x83);
  EXPECT_FALSE(sa1_scpu_irq_pending(board.sa1));
  board.scpu(0x2201, 0x80);
  EXPECT_TRUE(sa1_scpu_irq_pending(board.sa1));
  EXPECT_EQ(sa1_read(board.sa1, 0x00, 0x2300, 0), 0x83);
  board.scpu(0x2202, 0x80);
  EXPECT_FALSE(sa1_scpu_irq_pending(board.sa1));
}

TEST(Sa1, TimerFlagsOnTheComparedDot) {
  Board board;
  board.own(0x2212, 100);  // H = 400 master cycles
  board.own(0x2210, 0x01);
  // The H compare falls at master cycle 400, so there is nothing at 398 and the flag is set at
  // 402.
  board.run(398);
  EXPECT_EQ(board.sa1->regs.timer_irq_flag, 0);
  board.run(4);
  EXPECT_EQ(board.sa1->regs.timer_irq_flag, 1);
  board.own(0x220B, 0x40);
  board.own(0x2210, 0x03);  // H and V: line 2
  board.own(0x2214, 2);
  board.run(1364);
  EXPECT_EQ(board.sa1->regs.timer_irq_flag, 0);
  board.run(1364);
  EXPECT_EQ(board.sa1->regs.timer_irq_flag, 1);
}

TEST(Sa1, ResetAnchorsTheClockToTheCartridgeClock) {
  Board board;
  load_programs(board);
  board.clock_value = 10000000000ull;
  // Reset takes its clock from the anchor, so the following run covers 1000 cycles rather than ten
  // billion.
  sa1_reset(board.sa1);
  EXPECT_EQ(board.sa1->clock, board.clock_value);
  release(board, 0x8000);
  sa1_run_to_clock(board.sa1, board.clock_value + 1000);
  // Some instructions run, but fewer than one per master cycle.
  EXPECT_LT(board.sa1->instructions, 1000u);
  EXPECT_GT(board.sa1->instructions, 0u);
}

std::vector<uint8_t> save(Sa1* s) {
  return tw_test::serialize_to_bytes([s](StateStream* stream) { sa1_serialize(s, stream); });
}

void load(Sa1* s, std::vector<uint8_t> bytes) {
  StateStream reader = state_stream_memory_reader(bytes.data(), bytes.size());
  sa1_serialize(s, &reader);
  // An ASSERT inside a void helper only returns from the helper; the calling test carries on.
  ASSERT_FALSE(reader.error);
}

TEST(Sa1, SectionSaveLoadSaveIsIdentical) {
  Board board;
  load_programs(board);
  release(board, 0x8000);
  board.own(0x2250, 0x01);
  board.own(0x2231, 0x09);
  board.run(5000);
  std::vector<uint8_t> first = save(board.sa1);
  ASSERT_EQ(first.size(), (size_t)kSa1StateBytes);
  Board other;
  load(other.sa1, first);
  // Saving what was loaded gives the same bytes, so every field survives the round trip.
  EXPECT_EQ(save(other.sa1), first);
}

TEST(Sa1, LoadedSectionIsMaskedAndItsClockReanchored) {
  Board board;
  std::vector<uint8_t> bytes = save(board.sa1);
  // The section holds the CPU state, 128 register bytes, 2048 bytes of I-RAM, and then a tail that
  // opens with the 8-byte clock.
  const size_t regs = kCpuStateBytes, tail = regs + 128 + 2048;
  for (size_t at : {57, 58, 60, 61, 62, 63, 106, 107, 108, 109, 110, 111, 38, 42, 44, 47})
    bytes[regs + at] = 0xFF;
  bytes[tail + 8 + 8 + 4 + 2 + 1 + 1 + 1] = 0x7F;  // delivery mark
  for (int i = 0; i < 8; i++) bytes[tail + i] = 0x77;  // a clock far from the cartridge's
  Board other;
  other.clock_value = 5000;
  load(other.sa1, bytes);
  const Sa1Registers& r = other.sa1->regs;
  EXPECT_EQ(r.vram_width_code, 5);
  EXPECT_EQ(r.depth_code, 2);
  EXPECT_EQ(r.dma_source, 0xFFFFFFu);
  EXPECT_EQ(r.vl_bit_count, 16);
  EXPECT_EQ(r.vl_bit_position, 7);
  EXPECT_EQ(r.vl_address, 0xFFFFFFu);
  EXPECT_EQ(r.mmc_bank[0], 7);
  EXPECT_EQ(r.scpu_bwram_block, 0x1F);
  EXPECT_EQ(r.sa1_bwram_block, 0x7F);
  EXPECT_EQ(r.bwram_protect_code, 15);
  // The out-of-range delivery mark comes back as no delivery.
  EXPECT_EQ(other.sa1->delivering, kSa1DeliverNone);
  sa1_run_to_clock(other.sa1, 5000);
  // The saved clock is replaced by the cartridge's 5000, so running to 5000 leaves the clock
  // there.
  EXPECT_EQ(other.sa1->clock, 5000u);
  sa1_cpu_read(other.sa1, 0x00230C);  // reads within range after masking
}

// A Super MMC bank number is three bits: bits 3-6 of $2220-$2223 select nothing. A 5 MiB ROM
// mirrors the 1 MiB banks so that banks 7, 15 and 3 land on different bytes.
TEST(Sa1, SuperMmcBankNumbersKeepThreeBits) {
  Board board(0x500000);
  board.scpu(0x2220, 0xFF);  // banked, bank 7
  board.scpu(0x2221, 0xFE);  // 6
  board.scpu(0x2222, 0xFD);  // 5
  board.scpu(0x2223, 0xFC);  // 4
  struct Case {
    uint8_t bank;
    uint16_t address;
    int64_t offset;  // (bank number << 20 | offset in the 1 MiB) mod 5 MiB
  } cases[] = {
      {0x00, 0x8000, 0x200000}, {0x20, 0x8000, 0x100000}, {0x80, 0x8000, 0x000000}, {0xA0, 0x8000, 0x400000},
      {0xC0, 0x0000, 0x200000}, {0xD1, 0x2345, 0x112345}, {0xE0, 0x0000, 0x000000}, {0xFF, 0xFFFF, 0x4FFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.bank << ":" << c.address);
    EXPECT_EQ(sa1_mmc_offset(board.sa1, c.bank, c.address), c.offset);
    // The S-CPU bus and the SA-1's own reads must both agree with the offset in every case.
    EXPECT_EQ(sa1_read(board.sa1, c.bank, c.address, 0xFF), board.rom[c.offset]);
    EXPECT_EQ(sa1_cpu_read(board.sa1, (uint32_t)c.bank << 16 | c.address), board.rom[c.offset]);
  }
  // The state keeps the bank numbers as the registers hold them.
  const std::vector<uint8_t> bytes = save(board.sa1);
  // Bytes 38-41 after the CPU state hold the bank numbers of $2220-$2223 in order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[kCpuStateBytes + 38 + i], 7 - i) << i;
}

}  // namespace
