// The CX4 on programs built here word by word: the data ROM and its dump files, the registers, the
// instruction set against hand-worked cases, the cache pages, DMA and its lock, the bus registers,
// the clock and its guard, battery RAM of size 0, and the save-state section.
#include "machine/cx4/cx4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/cx4/cx4_internal.h"
#include "tests/support/state_bytes.h"
#include "tests/support/test_support.h"

namespace {

// Lets the unique_ptr below hand the chip back through cx4_destroy rather than plain delete, so
// every Board and test chip is released by the library's own teardown.
struct Cx4Deleter {
  void operator()(Cx4* c) const { cx4_destroy(c); }
};
using Cx4Ptr = std::unique_ptr<Cx4, Cx4Deleter>;

// Packs one program word with `ch` in the high byte and the low 8 bits of `imm` in the low byte.
// For example, W(0x08, 2) is 0x0802, and W(0x64, 0x1FF) is 0x64FF because the immediate is masked
// first.
constexpr uint16_t W(uint32_t ch, uint32_t imm) { return uint16_t(ch << 8 | (imm & 0xFF)); }
// Appended to the test programs as their last word; RunToHalt waits for the chip's halted flag.
constexpr uint16_t kHalt = 0xFC00;

// A chip over a 64 KiB ROM whose first bytes hold `program` (HG51B address $008000 = offset 0).
struct Board {
  // The ROM starts all zeros, so any word the program does not set reads as 0x0000.
  std::vector<uint8_t> rom = std::vector<uint8_t>(65536, 0);
  std::vector<uint8_t> sram;
  Cx4Ptr chip;

  // Stores each word little-endian from ROM offset 0, so W(0x64, 5) = 0x6405 becomes rom[0] = 0x05
  // and rom[1] = 0x64. A sram_size of 0 hands the chip a null battery RAM. The firmware load with
  // a null path is wrapped in a stderr capture so its message stays out of the test log.
  explicit Board(const std::vector<uint16_t>& program = {}, uint32_t sram_size = 0) : sram(sram_size, 0) {
    for (size_t k = 0; k < program.size(); ++k) {
      rom[2 * k] = uint8_t(program[k]);
      rom[2 * k + 1] = uint8_t(program[k] >> 8);
    }
    chip.reset(cx4_create(rom.data(), uint32_t(rom.size()), sram.empty() ? nullptr : sram.data(), sram_size));
    testing::internal::CaptureStderr();
    cx4_load_firmware(chip.get(), nullptr);
    testing::internal::GetCapturedStderr();
  }
  Cx4* operator->() const { return chip.get(); }
  Cx4* get() const { return chip.get(); }

  // Writes $7F49-$7F4B as 00 80 00, the little-endian $008000 that maps to ROM offset 0. The write
  // to $7F4F goes last and carries the start pc; the other tests run the program only after this
  // write.
  void Start(uint8_t pc = 0) {
    cx4_write(get(), 0x7F49, 0x00);
    cx4_write(get(), 0x7F4A, 0x80);
    cx4_write(get(), 0x7F4B, 0x00);
    cx4_write(get(), 0x7F4F, pc);
  }
  // Steps until the chip halts; false after `bound` steps.
  bool RunToHalt(int bound = 100000) {
    // Tests before stepping, so a chip that is already halted and idle returns true without a
    // step. The cx4_busy check keeps a halted chip stepping while a DMA is still under way, which
    // the DMA tests rely on.
    for (int k = 0; k < bound; ++k) {
      if (chip->halted && !cx4_busy(get())) return true;
      cx4_step(get());
    }
    return false;
  }
};

// Checks fixed entries first. The loop then pins entries 256-511 as square roots: v*v <= k<<40 <
// (v+1)^2 means v = floor(sqrt(k)*2^20), so k = 1 gives 0x100000, matching the case for index 257.
// 128-bit products keep every comparison exact.
TEST(Cx4DataRom, EdgeEntriesAndSquareRoots) {
  struct Case {
    uint32_t index, value;
  } cases[] = {{0, 0xFFFFFF}, {1, 0x800000}, {3, 0x2AAAAA}, {257, 0x100000}, {832, 0x010000}, {896, 0xFFFFFF},
               {512, 0}, {640, 0}, {768, 0}};
  for (const Case& c : cases) EXPECT_EQ(cx4_data_rom_entry(c.index), c.value) << c.index;
  for (uint32_t k = 0; k < 256; ++k) {
    uint64_t v = cx4_data_rom_entry(256 + k);
    unsigned __int128 target = (unsigned __int128)k << 40;
    EXPECT_LE((unsigned __int128)v * v, target) << k;
    EXPECT_GT((unsigned __int128)(v + 1) * (v + 1), target) << k;
  }
  // Sines rise to the top of the quarter; every entry stays within 24 bits.
  EXPECT_LT(cx4_data_rom_entry(639), 0x1000000u);
  // Entry 639 must exceed entry 600, so the table is still rising at the end of the quarter.
  EXPECT_GT(cx4_data_rom_entry(639), cx4_data_rom_entry(600));
}

// Lays out all 1024 synthesized entries at 3 bytes each, low byte first, for 3072 bytes in the
// dump file layout. For example, entry 3 (0x2AAAAA) is stored as AA AA 2A.
std::vector<uint8_t> DumpOfSynthesis() {
  std::vector<uint8_t> bytes(3072);
  for (uint32_t k = 0; k < 1024; ++k) {
    uint32_t v = cx4_data_rom_entry(k);
    bytes[3 * k] = uint8_t(v);
    bytes[3 * k + 1] = uint8_t(v >> 8);
    bytes[3 * k + 2] = uint8_t(v >> 16);
  }
  return bytes;
}

// Points KORVANE_CX4_ROM at `path` only when it is non-empty, so an empty path leaves only
// `rom_path` to direct the search. The variable is unset afterwards so later tests do not inherit
// it. Returns everything the load printed to stderr.
std::string LoadWithDump(Cx4* chip, const std::string& path, const char* rom_path = nullptr) {
  if (!path.empty()) setenv("KORVANE_CX4_ROM", path.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(chip, rom_path), 1);
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KORVANE_CX4_ROM");
  return err;
}

TEST(Cx4DataRom, DumpFilesAreCheckedAndAMismatchIsTrusted) {
  std::string dir = tw_test::make_temp_dir("cx4_dump");
  Board board;
  std::vector<uint8_t> dump = DumpOfSynthesis();

  std::string short_path = dir + "/cx4.rom";
  ASSERT_TRUE(tw_test::write_file(short_path, std::vector<uint8_t>(dump.begin(), dump.begin() + 3071)));
  std::string err = LoadWithDump(board.get(), short_path);
  EXPECT_NE(err.find("[cx4] " + short_path + " is 3071 bytes, expected 3072 \xE2\x80\x94 ignoring\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[cx4] data ROM synthesized from closed forms (no cx4.rom present"), std::string::npos) << err;

  std::string good = dir + "/good.rom";
  ASSERT_TRUE(tw_test::write_file(good, dump));
  err = LoadWithDump(board.get(), good);
  EXPECT_EQ(err, "[cx4] data ROM synthesis VERIFIED bit-exact against " + good + " (1024/1024)\n");

  std::vector<uint8_t> changed = dump;
  // Flips bit 0 of the low byte of entry 700, so exactly 1 of 1024 entries differs and the first
  // mismatch is reported at 700.
  changed[3 * 700] ^= 0x01;
  std::string bad = dir + "/bad.rom";
  ASSERT_TRUE(tw_test::write_file(bad, changed));
  err = LoadWithDump(board.get(), bad);
  EXPECT_NE(err.find("***  SYNTHESIS MISMATCH  ***"), std::string::npos) << err;
  EXPECT_NE(err.find("1 of 1024 synthesized entries differ from " + bad + " (first at 700:"), std::string::npos) << err;
  EXPECT_EQ(board->data_rom[700], cx4_data_rom_entry(700) ^ 1) << "the file is trusted";
  EXPECT_TRUE(board->data_rom_ready);

  // Beside the ROM the cartridge came from.
  ASSERT_TRUE(tw_test::write_file(dir + "/cx4.rom", dump));
  // With no environment path, the directory of the given cartridge path is searched for cx4.rom.
  err = LoadWithDump(board.get(), "", (dir + "/game.sfc").c_str());
  EXPECT_EQ(err, "[cx4] data ROM synthesis VERIFIED bit-exact against " + dir + "/cx4.rom (1024/1024)\n");
}

// Builds the chip without cx4_load_firmware, so the data ROM is not ready. rom_data is preset to
// 0x123456 so that a 0 afterwards shows a read took place. The program holds two $70 words, yet
// the expected text appears once.
TEST(Cx4DataRom, ReadBeforePreparedWarnsOnceAndReadsZero) {
  std::vector<uint8_t> rom(65536, 0);
  const std::vector<uint16_t> program = {W(0x64, 5), W(0x70, 0), W(0x70, 0), kHalt};
  for (size_t k = 0; k < program.size(); ++k) {
    rom[2 * k] = uint8_t(program[k]);
    rom[2 * k + 1] = uint8_t(program[k] >> 8);
  }
  Cx4Ptr chip(cx4_create(rom.data(), uint32_t(rom.size()), nullptr, 0));
  // Only $7F4A and $7F4F are written here; $7F49 and $7F4B keep their values from cx4_create.
  cx4_write(chip.get(), 0x7F4A, 0x80);
  cx4_write(chip.get(), 0x7F4F, 0);
  chip->rom_data = 0x123456;
  testing::internal::CaptureStderr();
  // Bounded to 2000 steps so a program that never halts fails the test instead of hanging it.
  for (int k = 0; k < 2000 && !chip->halted; ++k) cx4_step(chip.get());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(chip->rom_data, 0u);
  EXPECT_EQ(err,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
}

// Puts non-reset values into rom_wait, halted and clock_source, then checks that cx4_reset halts
// the chip and sets the $7F50 and $7F52 reads, while leaving the synthesized data ROM in place.
TEST(Cx4Registers, ResetValuesStatusAndWindows) {
  Board board;
  board->rom_wait = 7;
  board->halted = 0;
  board->clock_source = nullptr;
  cx4_reset(board.get());
  EXPECT_TRUE(board->halted);
  EXPECT_EQ(cx4_read(board.get(), 0x7F50), 0x33);
  EXPECT_EQ(cx4_read(board.get(), 0x7F52), 1);
  EXPECT_EQ(board->data_rom[3], 0x2AAAAAu) << "reset keeps the data ROM";

  // The suspend written at $7F55 shows as bit 0 of $7F59 and of its $6F53 mirror, and the write to
  // $7F5D clears it again.
  cx4_write(board.get(), 0x7F55, 0);  // suspend: bit 0 of the status
  EXPECT_EQ(cx4_read(board.get(), 0x7F58), 0);
  EXPECT_EQ(cx4_read(board.get(), 0x7F5A), 0);
  EXPECT_EQ(cx4_read(board.get(), 0x7F59), 0x01);
  EXPECT_EQ(cx4_read(board.get(), 0x6F53), 0x01) << "$6Fxx reaches the registers too";
  cx4_write(board.get(), 0x7F5D, 0);
  EXPECT_EQ(cx4_read(board.get(), 0x7F59), 0x00);

  // General registers: three bytes each at $7F80, mirrored at $7FC0.
  cx4_write(board.get(), 0x7F83, 0x12);
  cx4_write(board.get(), 0x7FC4, 0x34);
  cx4_write(board.get(), 0x7F85, 0x56);
  EXPECT_EQ(board->gpr[1], 0x563412u);
  EXPECT_EQ(cx4_read(board.get(), 0x7FC5), 0x56);
  // Vectors, also the S-CPU's $FFE0-$FFFF while busy.
  cx4_write(board.get(), 0x7F6A, 0xAB);
  EXPECT_EQ(cx4_read_vector(board.get(), 0xFFEA), 0xAB);
  // Data RAM at $6000-$6BFF and $7000-$7BFF.
  cx4_write(board.get(), 0x6123, 0x77);
  EXPECT_EQ(cx4_read(board.get(), 0x7123), 0x77);
  EXPECT_EQ(cx4_ram_pointer(board.get(), 0x7123), &board->data_ram[0x123]);
  EXPECT_EQ(cx4_ram_pointer(board.get(), 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_pointer(nullptr, 0x6000), nullptr);
  EXPECT_FALSE(cx4_irq_pending(nullptr));
  EXPECT_FALSE(cx4_busy(nullptr));
}

// The chip loops at word 0 forever. Writing $7F4D and $7F4F while it runs only records 0x42 in
// last_pc: pb stays 0 and pc stays within the loop's first two words.
TEST(Cx4Registers, StartWhileRunningChangesOnlyLastPc) {
  Board board({W(0x08, 0)});  // JMP 0 forever
  board.Start(0);
  for (int k = 0; k < 10; ++k) cx4_step(board.get());
  ASSERT_FALSE(board->halted);
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0x40, 0x40) << "running";
  cx4_write(board.get(), 0x7F4D, 0x05);
  cx4_write(board.get(), 0x7F4F, 0x42);
  EXPECT_EQ(board->last_pc, 0x42);
  EXPECT_EQ(board->pb, 0);
  EXPECT_LT(board->pc, 2);
  // $7F53 stops it.
  cx4_write(board.get(), 0x7F53, 0);
  EXPECT_TRUE(board->halted);
}

// One hand-worked program: its words (kHalt is appended when run) and the a register and N, Z, C,
// V flags expected once it halts.
struct Program {
  const char* name;
  std::vector<uint16_t> words;
  uint32_t a;
  uint8_t n, z, c, v;
};

// Every program runs from pc 0 on a fresh Board, and the accumulator and all four flags are
// compared against the hand-worked values.
TEST(Cx4Instructions, HandWorkedResults) {
  const Program programs[] = {
      {"ADD carry and zero", {W(0x64, 0xFF), W(0xD8 | 0x04, 16), W(0x84, 0), W(0xC4, 0), W(0x60, 0x51), W(0x84, 1)}, 0, 0, 1, 1, 0},
      {"ADD overflow", {W(0x60, 0x57), W(0x84, 1)}, 0x800000, 1, 0, 0, 1},
      {"ADD A<<8", {W(0x64, 0x12), W(0x86, 0x34)}, 0x1234, 0, 0, 0, 0},
      {"SUB imm - A", {W(0x64, 3), W(0x8C, 10)}, 7, 0, 0, 1, 0},
      {"SUBR borrow", {W(0x64, 3), W(0x94, 10)}, 0xFFFFF9, 1, 0, 0, 1},
      {"CMP leaves a", {W(0x64, 3), W(0x4C, 3)}, 3, 0, 1, 1, 0},
      {"sign-extend 8", {W(0x64, 0x80), W(0x59, 0)}, 0xFFFF80, 1, 0, 0, 0},
      {"AND imm clears N", {W(0x60, 0x51), W(0xB4, 0xF0)}, 0xF0, 0, 0, 0, 0},
      {"XNOR", {W(0x64, 0x0F), W(0xA4, 0xFF)}, 0xFFFF0F, 1, 0, 0, 0},
      {"OR reg", {W(0x64, 0x01), W(0xB8, 0x52)}, 0x00FF01, 0, 0, 0, 0},
      {"SHR 24 is 0", {W(0x60, 0x51), W(0xC4, 24)}, 0, 0, 1, 0, 0},
      {"SHR above 24 is no shift", {W(0x60, 0x56), W(0xC4, 25)}, 0x800000, 1, 0, 0, 0},
      {"ASR fills with the sign", {W(0x60, 0x56), W(0xCC, 4)}, 0xF80000, 1, 0, 0, 0},
      {"ASR 24", {W(0x60, 0x56), W(0xCC, 24)}, 0xFFFFFF, 1, 0, 0, 0},
      {"ROR", {W(0x64, 0x01), W(0xD4, 1)}, 0x800000, 1, 0, 0, 0},
      {"ROR 24 unchanged", {W(0x64, 0x01), W(0xD4, 24)}, 1, 0, 0, 0, 0},
      {"SHL", {W(0x64, 0x81), W(0xDC, 20)}, 0x100000, 0, 0, 0, 0},
      {"signed MUL", {W(0x60, 0x51), W(0xF0, 2), W(0x64, 3), W(0x98, 0x62), W(0x60, 0x01)}, 0xFFFFFF, 0, 0, 0, 0},
      {"MUL low half", {W(0x60, 0x51), W(0xF0, 2), W(0x64, 3), W(0x98, 0x62), W(0x60, 0x02)}, 0xFFFFFD, 0, 0, 0, 0},
      {"MUL imm unsigned", {W(0x64, 0x10), W(0x9C, 0xFF), W(0x60, 0x02)}, 0xFF0, 0, 0, 0, 0},
      {"data ROM", {W(0x64, 1), W(0x70, 0), W(0x60, 0x08)}, 0x800000, 0, 0, 0, 0},
      {"data ROM imm", {W(0x75, 0x01), W(0x60, 0x08)}, 0x100000, 0, 0, 0, 0},
      {"RAM store and load", {W(0x64, 0xAB), W(0xE0, 0x0C), W(0x64, 0x10), W(0xE8, 0), W(0xF8, 0), W(0x64, 0x10), W(0x69, 0), W(0x60, 0x0C)}, 0xAB00, 0, 0, 0, 0},
      {"RAM mirror above 3072", {W(0x64, 0x5A), W(0xE0, 0x0C), W(0x64, 0x0C), W(0xD8 | 0x04, 8), W(0xE8, 0), W(0xF8, 0), W(0x64, 0x08), W(0xD8 | 0x04, 8), W(0x68, 0), W(0x60, 0x0C)}, 0x5A, 0, 0, 0, 0},
      {"skip when Z set", {W(0x64, 0), W(0xAC, 0), W(0x26, 1), W(0x64, 9), W(0x64, 7)}, 7, 0, 1, 0, 0},
      {"no skip when Z clear", {W(0x64, 1), W(0xAC, 0), W(0x26, 1), W(0x64, 9)}, 9, 0, 0, 0, 0},
      {"JMP over", {W(0x08, 2), W(0x64, 9), W(0x64, 4)}, 4, 0, 0, 0, 0},
      {"JZ not taken", {W(0x64, 1), W(0xAC, 0), W(0x0C, 4), W(0x64, 6), kHalt}, 6, 0, 0, 0, 0},
      {"CALL and RET", {W(0x28, 4), W(0xA4 + 0, 0), kHalt, 0, W(0x64, 0x33), W(0x3C, 0)}, 0xFFFFCC, 1, 0, 0, 0},
      {"p from imm bytes", {W(0x7C, 0x34), W(0x7D, 0xFF), W(0x60, 0x28)}, 0x7F34, 0, 0, 0, 0},
      {"CLEAR", {W(0x64, 5), W(0xF8, 0)}, 0, 0, 0, 0, 0},
      {"mar increment", {W(0x66, 0xFF), W(0x40, 0), W(0x60, 0x13)}, 0x100, 0, 0, 0, 0},
      {"constant registers", {W(0x60, 0x5D)}, 0xFEFFFF, 0, 0, 0, 0},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    // The halt word is added to a copy, so the table itself stays as listed.
    std::vector<uint16_t> words = p.words;
    words.push_back(kHalt);
    Board board(words);
    board.Start();
    ASSERT_TRUE(board.RunToHalt());
    EXPECT_EQ(board->a, p.a);
    EXPECT_EQ(board->n, p.n);
    EXPECT_EQ(board->z, p.z);
    EXPECT_EQ(board->c, p.c);
    EXPECT_EQ(board->v, p.v);
  }
}

// SKIP $24-$27 test V, C, Z and N in that order: with one flag set at a time, each opcode skips
// the next word when its own flag equals bit 0 of the immediate and never for another flag.
TEST(Cx4Instructions, SkipTestsVCZNInOpcodeOrder) {
  const char* const kFlagNames[4] = {"V", "C", "Z", "N"};
  for (uint32_t opcode = 0x24; opcode <= 0x27; ++opcode) {
    for (int set = 0; set < 4; ++set) {
      for (uint32_t when : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "SKIP $" << std::hex << opcode << " #" << when << " with "
                                        << kFlagNames[set] << " set");
        // The words around the SKIP set a to 5 and then 9, so a final a of 5 means the second one
        // was skipped.
        Board board({W(0x64, 5), W(opcode, when), W(0x64, 9), kHalt});
        board.Start();
        // The flags are set after Start and before the first step, with exactly one of the four
        // flags set.
        board->v = set == 0;
        board->c = set == 1;
        board->z = set == 2;
        board->n = set == 3;
        ASSERT_TRUE(board.RunToHalt());
        // The opcodes map to flags in order from $24 (V=0, C=1, Z=2, N=3). A foreign flag leaves
        // the opcode's own flag at 0, so a skip then happens only when the immediate is 0. For
        // example, $25 #0 with Z set tests C, which is 0, so it skips and a ends at 5.
        const bool own_flag = int(opcode - 0x24) == set;
        const bool skipped = when == (own_flag ? 1u : 0u);
        EXPECT_EQ(board->a, skipped ? 5u : 9u);
      }
    }
  }
}

TEST(Cx4Instructions, BusRegistersReadAndWriteThroughMar) {
  // mar = $700010; a RAM read (wait = ram_wait + 1), WAIT, a = mdr + 1; written through mdr at
  // $700011.
  std::vector<uint16_t> program = {W(0x64, 0x70), W(0xDC, 16),   W(0xBC, 0x10), W(0xE0, 0x13), W(0x60, 0x2F),
                                   W(0x1C, 0),    W(0x60, 0x03), W(0x84, 1),    W(0xE0, 0x03), W(0x40, 0),
                                   W(0xE0, 0x2F), W(0x1C, 0),    kHalt};
  // A 2048-byte battery RAM is used, with $700010 mapping to offset 0x10, which holds 0x41. The
  // expected result is 0x42 both in a and at offset 0x11, and the bus is released when the program
  // ends.
  Board board(program, 2048);
  board.sram[0x10] = 0x41;
  board.Start();
  ASSERT_TRUE(board.RunToHalt());
  EXPECT_EQ(board->a, 0x42u);
  EXPECT_EQ(board.sram[0x11], 0x42);
  EXPECT_FALSE(board->bus_enable);
}

// With no battery RAM, reads give 0, writes vanish, and an access waits 4 cycles.
TEST(Cx4Bus, BatteryRamOfSizeZeroReadsZeroAndDropsWrites) {
  Board board;
  ASSERT_EQ(board->sram_size, 0u);
  EXPECT_EQ(cx4_bus_read(board.get(), 0x701234), 0);
  cx4_bus_write(board.get(), 0x701234, 0x55);  // dropped, no division by zero
  EXPECT_EQ(cx4_access_wait(board.get(), 0x701234), 4u);
  // A DMA from battery RAM into data RAM brings zeros.
  board->data_ram[0x20] = 0x99;
  // The 8 bytes are the source $700000, the length $0004 and the destination $006020, low byte
  // first, so data_ram[0x20] receives the first byte. Its preset 0x99 shows the copy overwrote it
  // with zero.
  const uint8_t dma[] = {0x00, 0x00, 0x70, 0x04, 0x00, 0x20, 0x60, 0x00};
  for (int k = 0; k < 8; ++k) cx4_write(board.get(), 0x7F40 + k, dma[k]);
  ASSERT_TRUE(board->dma_busy);
  ASSERT_TRUE(board.RunToHalt());
  EXPECT_EQ(board->data_ram[0x20], 0);
  EXPECT_FALSE(board->lock);
  // With RAM the offset wraps at its size.
  Board with_ram({}, 2048);
  cx4_bus_write(with_ram.get(), 0x700801, 0x66);
  EXPECT_EQ(with_ram.sram[1], 0x66);
  EXPECT_EQ(cx4_bus_read(with_ram.get(), 0x700001), 0x66);
}

// ROM offsets 0x100-0x10F hold A0-AF. Bits 6-7 of $7F5E stay set while the DMA runs and clear once
// it finishes.
TEST(Cx4Dma, RomToDataRamAndTheLock) {
  Board board;
  for (int k = 0; k < 16; ++k) board.rom[0x100 + k] = uint8_t(0xA0 + k);
  // $008100 (ROM offset $100) -> $006200, 16 bytes.
  const uint8_t copy[] = {0x00, 0x81, 0x00, 0x10, 0x00, 0x00, 0x62, 0x00};
  for (int k = 0; k < 8; ++k) cx4_write(board.get(), 0x7F40 + k, copy[k]);
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0xC0, 0xC0);
  ASSERT_TRUE(board.RunToHalt());
  for (int k = 0; k < 16; ++k) EXPECT_EQ(board->data_ram[0x200 + k], 0xA0 + k) << k;
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0xC0, 0);

  // ROM to ROM locks; $7F53 unlocks and halts.
  const uint8_t rom_to_rom[] = {0x00, 0x81, 0x00, 0x04, 0x00, 0x00, 0x82, 0x00};
  for (int k = 0; k < 8; ++k) cx4_write(board.get(), 0x7F40 + k, rom_to_rom[k]);
  for (int k = 0; k < 10; ++k) cx4_step(board.get());
  EXPECT_TRUE(board->lock);
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0xC0, 0xC0);
  // Writing $7F53 drops the lock and halts the chip; the step that follows must not take the lock
  // up again.
  cx4_write(board.get(), 0x7F53, 0);
  EXPECT_FALSE(board->lock);
  EXPECT_TRUE(board->halted);
  cx4_step(board.get());
  EXPECT_FALSE(board->lock) << "the stopped DMA does not lock again";
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0xC0, 0);
}

TEST(Cx4Cache, RunsFromPage0IntoPage1AndHaltsAtTheEndOfPage1) {
  // 512 words are 1024 bytes, two 512-byte pages. Word 256 is byte 0x200, the first word of the
  // page tagged $008200.
  std::vector<uint16_t> program(512, 0);
  program[0] = W(0x67, 1);  // p = 1: page 1 holds the next page
  program[256] = W(0x64, 0x77);
  Board board(program);
  cx4_write(board.get(), 0x7F4A, 0x80);
  cx4_write(board.get(), 0x7F48, 1);  // load pb 0 from page 1's side: fills page 0
  ASSERT_TRUE(board.RunToHalt());
  EXPECT_EQ(board->cache_tag[0], 0x008000u);
  cx4_write(board.get(), 0x7F4C, 1);  // lock page 0
  cx4_write(board.get(), 0x7F4F, 0);
  // Runs from page 0 into page 1, where word 256 sets a to 0x77, and stops when execution runs off
  // the end of page 1.
  ASSERT_TRUE(board.RunToHalt(5000));
  EXPECT_EQ(board->a, 0x77u);
  EXPECT_EQ(board->cache_page, 1);
  EXPECT_EQ(board->cache_tag[1], 0x008200u);
  EXPECT_TRUE(board->irq_pending) << "running off page 1 halts with the IRQ";
  // Writing 1 to $7F51 clears the pending IRQ along with bit 1 of $7F5E.
  cx4_write(board.get(), 0x7F51, 1);
  EXPECT_FALSE(board->irq_pending);
  EXPECT_EQ(cx4_read(board.get(), 0x7F5E) & 0x02, 0);
  // With both pages locked against a new page, the fetch halts.
  cx4_write(board.get(), 0x7F51, 0);
  // A value of 3 locks both pages, so a start from pb 2 cannot load its page; the first step halts
  // the chip and raises the IRQ.
  cx4_write(board.get(), 0x7F4C, 3);
  cx4_write(board.get(), 0x7F4D, 2);
  cx4_write(board.get(), 0x7F4F, 0);
  cx4_step(board.get());
  EXPECT_TRUE(board->halted);
  EXPECT_TRUE(board->irq_pending);
}

// clock_source points at a pointer to the master clock. An idle chip spends none of the 357,368
// cycles it is given; it only moves clock_last forward.
TEST(Cx4Clock, IdleFrameSpendsNothingAndLateResetReturnsAtOnce) {
  Board board;
  uint64_t clock = 1000;
  const uint64_t* source = &clock;
  board->clock_source = &source;
  cx4_reset(board.get());
  cx4_run_to_clock(board.get(), clock + 357368);
  EXPECT_EQ(board->owed, 0);
  EXPECT_EQ(board->clock_last, clock + 357368);

  // Thirteen hours into the run a reset anchors the chip: a frame later it owes one frame.
  Board running({W(0x08, 0)});
  clock = uint64_t(13) * 3600 * kCx4MasterHz;
  running->clock_source = &source;
  // Reset anchors clock_last at the current 13-hour clock, so the next run owes only the
  // 357,368-cycle step and not the whole run.
  cx4_reset(running.get());
  EXPECT_EQ(running->clock_last, clock);
  running.Start();
  cx4_run_to_clock(running.get(), clock + 357368);
  EXPECT_LE(running->owed, 0);
  EXPECT_EQ(running->clock_last, clock + 357368);
  // 357,368 master cycles are 332,792 HG51B cycles and a fraction.
  EXPECT_EQ(running->remainder, uint32_t((uint64_t(357368) * kCx4ClockHz) % kCx4MasterHz));
  // A clock that goes backwards only moves the anchor.
  cx4_run_to_clock(running.get(), clock);
  EXPECT_EQ(running->clock_last, clock);
  EXPECT_LE(running->owed, 0);
  // Suspension: $7F57 waits 64 cycles.
  cx4_write(running.get(), 0x7F57, 0);
  int64_t before = running->owed;
  cx4_step(running.get());
  EXPECT_EQ(running->owed, before - 64);
  EXPECT_FALSE(running->suspend_enable);
}

// A program that loops at word 0 never halts. With owed at 100000 and a limit of 1000, the guard
// fires, zeroes owed and leaves the chip running. The message appears only on the first trip in
// the process, so the second call prints nothing.
TEST(Cx4Clock, NeverHaltingProgramTripsTheGuardOnce) {
  Board board({W(0x08, 0)});
  board.Start();
  std::string first, second;
  testing::internal::CaptureStderr();
  board->owed = 100000;
  cx4_run_owed(board.get(), 1000);
  first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(board->owed, 0);
  testing::internal::CaptureStderr();
  board->owed = 100000;
  cx4_run_owed(board.get(), 1000);
  second = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
  EXPECT_EQ(second, "") << "once per process";
  EXPECT_EQ(board->owed, 0);
  EXPECT_FALSE(board->halted);
}

TEST(Cx4State, SectionRoundTripsAndMasksLoadedIndices) {
  // The CALL at word 2 jumps to word 4, and the word at 5 loops there, so 300 steps leave the
  // return word 3 in stack[0] and 9 in gpr[3].
  std::vector<uint16_t> program = {W(0x64, 9), W(0xE0, 0x63), W(0x28, 4), kHalt, W(0x66, 0x12), W(0x08, 4)};
  Board board(program);
  board.Start();
  for (int k = 0; k < 300; ++k) cx4_step(board.get());
  board->owed = 77;
  board->remainder = 1234;
  auto save = [](Cx4* chip) { return tw_test::serialize_to_bytes([&](StateStream* s) { cx4_serialize(chip, s); }); };
  std::vector<uint8_t> first = save(board.get());
  ASSERT_EQ(first.size(), kCx4SectionSize);
  // Byte 4098 of the section holds pc, and byte 4209 holds the halted flag.
  EXPECT_EQ(first[4098], board->pc);
  EXPECT_EQ(first[4208 + 1], board->halted);

  Board other;
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  cx4_serialize(other.get(), &in);
  ASSERT_FALSE(in.error);
  // Loading into a fresh Board and saving again reproduces the section byte for byte. owed is
  // restored, and the data ROM, which the section does not carry, remains the synthesized one.
  EXPECT_EQ(save(other.get()), first);
  EXPECT_EQ(other->gpr[3], 9u);
  EXPECT_EQ(other->stack[0], 3u);
  EXPECT_EQ(other->owed, 77);
  EXPECT_EQ(other->data_rom[3], 0x2AAAAAu) << "the data ROM is not in the section";

  // A measuring pass changes nothing; a hostile section is masked.
  StateStream measure = state_stream_length_only(first.size());
  // A length-only pass walks the section without writing anything into the chip.
  cx4_serialize(other.get(), &measure);
  EXPECT_EQ(save(other.get()), first);
  std::vector<uint8_t> hostile = first;
  // Loading masks each out-of-range field: 0xFF and 0xFE become the wait states 7 and 6, 0xFF
  // becomes cache page 1, pb 0xFFFF becomes 0x7FFF, and a halted byte of 0x80 reads back as 1.
  hostile[4244] = 0xFF;  // rom_wait
  hostile[4245] = 0xFE;  // ram_wait
  hostile[4249] = 0xFF;  // cache_page
  hostile[4096] = 0xFF;  // pb
  hostile[4097] = 0xFF;
  hostile[4209] = 0x80;  // halted
  StateStream bad = state_stream_memory_reader(hostile.data(), hostile.size());
  cx4_serialize(other.get(), &bad);
  EXPECT_EQ(other->rom_wait, 7);
  EXPECT_EQ(other->ram_wait, 6);
  EXPECT_EQ(other->cache_page, 1);
  EXPECT_EQ(other->pb, 0x7FFF);
  EXPECT_EQ(other->halted, 1);
  for (int k = 0; k < 1000; ++k) cx4_step(other.get());  // runs on safely
  // A truncated section leaves the chip alone.
  std::vector<uint8_t> before = save(other.get());
  // A section cut to 100 bytes is rejected as a whole, so the chip saves exactly as it did before
  // the attempt.
  StateStream cut = state_stream_memory_reader(first.data(), 100);
  cx4_serialize(other.get(), &cut);
  EXPECT_EQ(save(other.get()), before);
}

}  // namespace
