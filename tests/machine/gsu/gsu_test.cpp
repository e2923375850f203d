// The GSU on programs assembled here byte by byte: the S-CPU registers, the pipeline and its delay
// slot, the instruction set against hand-worked cases, the code cache, the plot unit at 2, 4 and 8
// bitplanes, STOP and its IRQ, the S-CPU's view of ROM and RAM, the clock, the start ring and the
// save-state section.
#include "machine/gsu/gsu.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/gsu/gsu_internal.h"
#include "tests/support/state_bytes.h"

namespace {

struct GsuDeleter {
  void operator()(Gsu* g) const { gsu_free(g); }
};
using GsuPtr = std::unique_ptr<Gsu, GsuDeleter>;

constexpr uint8_t kStop = 0x00, kNop = 0x01, kAlt1 = 0x3D, kAlt2 = 0x3E, kAlt3 = 0x3F;

// A GSU over 128 KiB of ROM whose first bytes hold `program` (GSU address $00:0000) and 128 KiB
// of Game Pak RAM.
struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x20000, 0);
  GsuPtr chip;

  explicit Board(const std::vector<uint8_t>& program = {}, uint32_t at = 0) {
    for (size_t k = 0; k < program.size(); ++k) rom[at + k] = program[k];
    chip.reset(gsu_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size())));
  }
  Gsu* operator->() const { return chip.get(); }
  Gsu* get() const { return chip.get(); }

  // Starts at R15 = `pc` the way the S-CPU does: low byte, then high byte.
  void Start(uint16_t pc = 0) {
    gsu_write_reg(get(), 0x301E, uint8_t(pc));
    gsu_write_reg(get(), 0x301F, uint8_t(pc >> 8));
  }
  // Steps until STOP, then one stopped step so the last RAM write lands; false after `bound`.
  bool RunToStop(int bound = 100000) {
    for (int k = 0; k < bound; ++k) {
      if (!(chip->sfr & kGsuSfrG)) {
        gsu_step(get());
        return true;
      }
      gsu_step(get());
    }
    return false;
  }
  uint16_t R(int n) const { return chip->r[n].value; }
  bool Flag(uint16_t bit) const { return chip->sfr & bit; }
};

// ---- instruction set ----

struct RegValue {
  int reg;
  uint16_t value;
};

struct InstructionCase {
  const char* name;
  std::vector<RegValue> before;
  bool carry_in;
  std::vector<uint8_t> program;  // STOP is appended
  std::vector<RegValue> after;
  uint16_t flag_mask;   // flags checked
  uint16_t flag_value;  // their expected values
};

constexpr uint16_t Z = kGsuSfrZ, CY = kGsuSfrCy, S = kGsuSfrS, OV = kGsuSfrOv;
constexpr uint16_t kAllFlags = Z | CY | S | OV;

TEST(GsuInstructions, HandWorkedCases) {
  const InstructionCase cases[] = {
      {"ADD R2 overflows", {{0, 0x7FFF}, {2, 1}}, false, {0x52}, {{0, 0x8000}}, kAllFlags, S | OV},
      {"ADC R1 with carry", {{0, 0xFFFF}, {1, 1}}, true, {kAlt1, 0x51}, {{0, 0x0001}}, kAllFlags, CY},
      {"ADD #15 to zero", {{0, 0xFFF1}}, false, {kAlt2, 0x5F}, {{0, 0}}, kAllFlags, Z | CY},
      {"ADC #1 with carry", {{0, 0x7FFE}}, true, {kAlt3, 0x51}, {{0, 0x8000}}, kAllFlags, S | OV},
      {"SUB R1 overflows", {{0, 0x8000}, {1, 1}}, false, {0x61}, {{0, 0x7FFF}}, kAllFlags, CY | OV},
      {"SBC R1 borrows", {{0, 5}, {1, 5}}, false, {kAlt1, 0x61}, {{0, 0xFFFF}}, kAllFlags, S},
      {"SUB #3 to zero", {{0, 3}}, false, {kAlt2, 0x63}, {{0, 0}}, kAllFlags, Z | CY},
      {"CMP R1 stores nothing", {{0, 3}, {1, 5}}, false, {kAlt3, 0x61}, {{0, 3}}, kAllFlags, S},
      {"AND R1", {{0, 0xF0F0}, {1, 0xFF00}}, false, {0x71}, {{0, 0xF000}}, Z | S, S},
      {"BIC R1", {{0, 0xF0F0}, {1, 0xFF00}}, false, {kAlt1, 0x71}, {{0, 0x00F0}}, Z | S, 0},
      {"AND #12", {{0, 0xF0FF}}, false, {kAlt2, 0x7C}, {{0, 0x000C}}, Z | S, 0},
      {"BIC #15", {{0, 0x000F}}, false, {kAlt3, 0x7F}, {{0, 0}}, Z | S, Z},
      {"OR R1", {{0, 0x00F0}, {1, 0x8001}}, false, {0xC1}, {{0, 0x80F1}}, Z | S, S},
      {"XOR R1", {{0, 0x00FF}, {1, 0x0F0F}}, false, {kAlt1, 0xC1}, {{0, 0x0FF0}}, Z | S, 0},
      {"OR #5", {{0, 0x1000}}, false, {kAlt2, 0xC5}, {{0, 0x1005}}, Z | S, 0},
      {"XOR #3", {{0, 0x0003}}, false, {kAlt3, 0xC3}, {{0, 0}}, Z | S, Z},
      {"MULT R1 signed", {{0, 0x12FE}, {1, 0x0003}}, false, {0x81}, {{0, 0xFFFA}}, Z | S, S},
      {"UMULT R1", {{0, 0x12FE}, {1, 0x0003}}, false, {kAlt1, 0x81}, {{0, 0x02FA}}, Z | S, 0},
      {"MULT #3", {{0, 0x00FE}}, false, {kAlt2, 0x83}, {{0, 0xFFFA}}, Z | S, S},
      {"UMULT #0", {{0, 0x00FE}}, false, {kAlt3, 0x80}, {{0, 0}}, Z | S, Z},
      {"FMULT", {{0, 0x4000}, {6, 0x4000}}, false, {0x9F}, {{0, 0x1000}}, Z | S | CY, 0},
      {"LMULT", {{0, 0x8000}, {6, 0x0003}}, false, {kAlt1, 0x9F}, {{0, 0xFFFE}, {4, 0x8000}}, Z | S | CY, S | CY},
      {"MERGE", {{7, 0x1200}, {8, 0x3400}}, false, {0x70}, {{0, 0x1234}}, kAllFlags, Z | CY},
      {"MERGE high bits", {{7, 0xC000}, {8, 0x8000}}, false, {0x70}, {{0, 0xC080}}, kAllFlags, Z | CY | S | OV},
      {"DIV2 of $FFFF", {{0, 0xFFFF}}, false, {kAlt1, 0x96}, {{0, 0}}, Z | S | CY, Z | CY},
      {"ASR of $FFFF", {{0, 0xFFFF}}, false, {0x96}, {{0, 0xFFFF}}, Z | S | CY, S | CY},
      {"DIV2 of $8002", {{0, 0x8002}}, false, {kAlt1, 0x96}, {{0, 0xC001}}, Z | S | CY, S},
      {"LSR", {{0, 0x8001}}, false, {0x03}, {{0, 0x4000}}, Z | S | CY, CY},
      {"ROL with carry", {{0, 0x8000}}, true, {0x04}, {{0, 0x0001}}, Z | S | CY, CY},
      {"ROR with carry", {{0, 0x0001}}, true, {0x97}, {{0, 0x8000}}, Z | S | CY, S | CY},
      {"SWAP", {{0, 0x1234}}, false, {0x4D}, {{0, 0x3412}}, Z | S, 0},
      {"NOT", {{0, 0x00FF}}, false, {0x4F}, {{0, 0xFF00}}, Z | S, S},
      {"SEX", {{0, 0x1280}}, false, {0x95}, {{0, 0xFF80}}, Z | S, S},
      {"LOB", {{0, 0x1280}}, false, {0x9E}, {{0, 0x0080}}, Z | S, S},
      {"HIB", {{0, 0x0012}}, false, {0xC0}, {{0, 0}}, Z | S, Z},
      {"INC R3 wraps", {{3, 0xFFFF}}, false, {0xD3}, {{3, 0}}, Z | S, Z},
      {"DEC R3 wraps", {{3, 0}}, false, {0xE3}, {{3, 0xFFFF}}, Z | S, S},
      {"FROM R1 TO R2 ADD R3", {{1, 40}, {3, 2}}, false, {0xB1, 0x12, 0x53}, {{2, 42}, {0, 0}, {1, 40}}, 0, 0},
      {"WITH R1 TO R2 is MOVE", {{1, 0x8000}}, false, {0x21, 0x12}, {{2, 0x8000}}, kAllFlags, 0},
      {"WITH R2 FROM R1 is MOVES", {{1, 0x0080}}, false, {0x22, 0xB1}, {{2, 0x0080}}, Z | S | OV, OV},
      {"prefixes survive each other", {{1, 0x0100}, {5, 3}}, true, {0x14, kAlt1, 0x25, 0x51}, {{5, 0x0104}, {4, 0}},
       CY, 0},
      {"IBT sign-extends", {}, false, {0xA3, 0x80}, {{3, 0xFF80}}, 0, 0},
      {"IWT", {}, false, {0xF4, 0x34, 0x12}, {{4, 0x1234}}, 0, 0},
  };
  for (const InstructionCase& c : cases) {
    std::vector<uint8_t> program = c.program;
    program.push_back(kStop);
    Board board(program);
    for (const RegValue& v : c.before) board->r[v.reg].value = v.value;
    if (c.carry_in) board->sfr |= kGsuSfrCy;
    board.Start(0);
    ASSERT_TRUE(board.RunToStop()) << c.name;
    for (const RegValue& v : c.after) EXPECT_EQ(board.R(v.reg), v.value) << c.name << " R" << v.reg;
    EXPECT_EQ(board->sfr & c.flag_mask, c.flag_value) << c.name;
    EXPECT_EQ(board->sfr & (kGsuSfrAlt1 | kGsuSfrAlt2 | kGsuSfrB), 0) << c.name;
  }
}

TEST(GsuPipeline, StartRunsThePipedNopThenTheFirstByte) {
  Board board({0xD1, kStop}, 0x0100);
  gsu_write_reg(board.get(), 0x301E, 0x00);
  EXPECT_FALSE(board.Flag(kGsuSfrG));
  gsu_write_reg(board.get(), 0x301F, 0x01);
  EXPECT_EQ(board.R(15), 0x0100);
  EXPECT_TRUE(board.Flag(kGsuSfrG));
  EXPECT_EQ(board->pc24, 0x000100u);
  gsu_step(board.get());  // the NOP in the pipe
  EXPECT_EQ(board.R(1), 0);
  EXPECT_EQ(board.R(15), 0x0101);
  gsu_step(board.get());  // INC R1 at $0100
  EXPECT_EQ(board.R(1), 1);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_EQ(board->pipe, 1) << "STOP leaves a NOP in the pipe";
  EXPECT_EQ(board->pc24, 0xFFFFFFFFu);
}

TEST(GsuPipeline, BranchesRunTheirDelaySlot) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    uint16_t sfr;
    uint16_t r1, r2, r3;
  } cases[] = {
      // 0: BRA +2 (to 4); 2: INC R1 (delay slot); 3: INC R2 (skipped); 4: INC R3; STOP
      {"BRA", {0x05, 0x02, 0xD1, 0xD2, 0xD3, kStop}, 0, 1, 0, 1},
      {"BEQ not taken", {0x09, 0x02, 0xD1, 0xD2, 0xD3, kStop}, 0, 1, 1, 1},
      {"BEQ taken", {0x09, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrZ, 1, 0, 1},
      {"BNE taken", {0x08, 0x02, 0xD1, 0xD2, 0xD3, kStop}, 0, 1, 0, 1},
      {"BGE with S = OV", {0x06, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrS | kGsuSfrOv, 1, 0, 1},
      {"BLT with S != OV", {0x07, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrS, 1, 0, 1},
      {"BPL not taken", {0x0A, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrS, 1, 1, 1},
      {"BMI taken", {0x0B, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrS, 1, 0, 1},
      {"BCC taken", {0x0C, 0x02, 0xD1, 0xD2, 0xD3, kStop}, 0, 1, 0, 1},
      {"BCS not taken", {0x0D, 0x02, 0xD1, 0xD2, 0xD3, kStop}, 0, 1, 1, 1},
      {"BVC not taken", {0x0E, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrOv, 1, 1, 1},
      {"BVS taken", {0x0F, 0x02, 0xD1, 0xD2, 0xD3, kStop}, kGsuSfrOv, 1, 0, 1},
      // 0: IWT R12,#3; 3: IWT R13,#6; 6: INC R1; 7: LOOP; 8: INC R2 (delay slot, every pass); 9: STOP
      {"LOOP", {0xFC, 0x03, 0x00, 0xFD, 0x06, 0x00, 0xD1, 0x3C, 0xD2, kStop}, 0, 3, 3, 0},
      // 0: IBT R3,#2; 2: DEC R3; 3: BNE -3 (to 2); 5: INC R1 (delay slot, then in sequence); 6: STOP
      {"backward BNE", {0xA3, 0x02, 0xE3, 0x08, 0xFD, 0xD1, kStop}, 0, 2, 0, 0},
  };
  for (const auto& c : cases) {
    Board board(c.program);
    board->sfr = c.sfr;
    board.Start(0);
    ASSERT_TRUE(board.RunToStop()) << c.name;
    EXPECT_EQ(board.R(1), c.r1) << c.name;
    EXPECT_EQ(board.R(2), c.r2) << c.name;
    EXPECT_EQ(board.R(3), c.r3) << c.name;
  }
}

TEST(GsuPipeline, LinkJumpAndLongJump) {
  // 0: IWT R9,#$20; 3: LINK #4 (R11 = 8); 4: JMP R9; 5: INC R1 (delay); 6: INC R2 (skipped)
  // 8: INC R3; 9: STOP.   $20: INC R4; $21: JMP R11; $22: NOP (delay)
  std::vector<uint8_t> program(0x30, kNop);
  const uint8_t head[] = {0xF9, 0x20, 0x00, 0x94, 0x99, 0xD1, 0xD2, kStop, 0xD3, kStop};
  std::copy(std::begin(head), std::end(head), program.begin());
  program[0x20] = 0xD4;
  program[0x21] = 0x9B;
  Board board(program);
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_EQ(board.R(11), 8);
  EXPECT_EQ(board.R(1), 1);
  EXPECT_EQ(board.R(2), 0);
  EXPECT_EQ(board.R(3), 1);
  EXPECT_EQ(board.R(4), 1);

  // LJMP R10 (bank 1) to R0 = $8000: bank 1 is ROM offset $8000; the cache base follows.
  Board far({0xA0 | 0, 0x00, kAlt1, 0x9A, 0xD1, kStop});
  far.rom[0x8000] = 0xD5;
  far.rom[0x8001] = kStop;
  far->r[10].value = 0x0081;
  far->r[0].value = 0x8000;
  far.Start(2);
  ASSERT_TRUE(far.RunToStop());
  EXPECT_EQ(far->pbr, 0x01);
  EXPECT_EQ(far->cbr, 0x8000);
  EXPECT_EQ(far.R(1), 1) << "delay slot";
  EXPECT_EQ(far.R(5), 1);
}

TEST(GsuMemory, RomBufferLoadsAndStores) {
  // R0 = 1; ROMB; IWT R14,#$8005; TO R3 GETB; TO R4 ALT1 GETBH (R0 low byte kept);
  // TO R5 ALT2 GETBL; TO R6 ALT3 GETBS; GETC
  Board board({0xA0, 0x01, kAlt3, 0xDF, 0xFE, 0x05, 0x80, 0x13, 0xEF, 0x14, kAlt1, 0xEF, 0x15, kAlt2, 0xEF, 0x16,
               kAlt3, 0xEF, 0xDF, kStop});
  board.rom[0x8005] = 0x9C;  // bank 1, $8005
  board->r[0].value = 0x0001;
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_EQ(board->rombr, 1);
  EXPECT_EQ(board.R(3), 0x009C);
  EXPECT_EQ(board.R(4), 0x9C01);
  EXPECT_EQ(board.R(5), 0x009C);
  EXPECT_EQ(board.R(6), 0xFF9C);
  EXPECT_EQ(board->colr, 0x9C);
  EXPECT_FALSE(board.Flag(kGsuSfrR));

  // SM ($0100),R1; LM R2,($0100); IWT R0,#$ABCD; SBK (to $0100); SMS ($80),R1; LMS R3,($80);
  // IWT R5,#$0201; STW (R5) (R0); TO R6 LDW (R5); STB (R5) via ALT1 of R7; TO R8 ALT1 LDB (R5)
  Board ram({kAlt2, 0xF1, 0x00, 0x01, kAlt1, 0xF2, 0x00, 0x01, 0xF0, 0xCD, 0xAB, 0x90, kAlt2, 0xA1, 0x40, kAlt1,
             0xA3, 0x40, 0xF5, 0x01, 0x02, 0x35, 0x16, 0x45, 0x27, kAlt1, 0x35, 0x18, kAlt1, 0x45, kStop});
  ram->r[1].value = 0x1234;
  ram->r[7].value = 0x0077;
  ram.Start(0);
  ASSERT_TRUE(ram.RunToStop());
  EXPECT_EQ(ram.R(2), 0x1234);
  EXPECT_EQ(ram.ram[0x100], 0xCD) << "SBK stores at the last word address";
  EXPECT_EQ(ram.ram[0x101], 0xAB);
  EXPECT_EQ(ram.ram[0x80], 0x34);
  EXPECT_EQ(ram.ram[0x81], 0x12);
  EXPECT_EQ(ram.R(3), 0x1234);
  EXPECT_EQ(ram.ram[0x201], 0x77) << "STB replaced the low byte of the word at $0201";
  EXPECT_EQ(ram.ram[0x200], 0xAB) << "word at $0201: high byte at $0201 ^ 1";
  EXPECT_EQ(ram.R(6), 0xABCD);
  EXPECT_EQ(ram.R(8), 0x0077);

  // RAMB 1: stores go to bank $71.
  Board banked({0xA0, 0x01, kAlt2, 0xDF, kAlt2, 0xF1, 0x10, 0x00, kStop});
  banked->r[1].value = 0xBEEF;
  banked.Start(0);
  ASSERT_TRUE(banked.RunToStop());
  EXPECT_EQ(banked->rambr, 1);
  EXPECT_EQ(banked.ram[0x10010], 0xEF);
  EXPECT_EQ(banked.ram[0x10011], 0xBE);
  EXPECT_EQ(banked.ram[0x10], 0);
}

TEST(GsuMemory, ColourThroughThePlotOption) {
  struct Case {
    uint8_t por, colr_before, value, colr_after;
  } cases[] = {{0x00, 0x5A, 0xC3, 0xC3}, {0x04, 0x5A, 0xC3, 0x5C}, {0x08, 0x5A, 0xC3, 0x53}, {0x0C, 0x5A, 0xC3, 0x5C}};
  for (const Case& c : cases) {
    Board board({0x4E, kStop});
    board->por = c.por;
    board->colr = c.colr_before;
    board->r[0].value = c.value;
    board.Start(0);
    ASSERT_TRUE(board.RunToStop());
    EXPECT_EQ(board->colr, c.colr_after) << int(c.por);
  }
  // CMODE keeps five bits.
  Board board({kAlt1, 0x4E, kStop});
  board->r[0].value = 0xFF;
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_EQ(board->por, 0x1F);
}

// ---- code cache ----

TEST(GsuCache, CacheInstructionAndLinesWrittenByTheCpu) {
  // CACHE at $0123: the base becomes $0120 and the lines are dropped.
  std::vector<uint8_t> program(0x200, kNop);
  program[0x123] = 0x02;
  program[0x124] = kStop;
  Board board(program);
  board->cache_valid[5] = 1;
  board.Start(0x0123);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_EQ(gsu_read_reg(board.get(), 0x303E), 0x20);
  EXPECT_EQ(gsu_read_reg(board.get(), 0x303F), 0x01);
  EXPECT_EQ(board->cache_valid[5], 0);

  // Sixteen bytes written through $3100-$310F make line 0 valid: the GSU runs them from the cache
  // (INC R1 twice) rather than the ROM below (INC R2).
  Board cached(std::vector<uint8_t>(16, 0xD2));
  const uint8_t line[16] = {0xD1, 0xD1, kStop, kNop, kNop, kNop, kNop, kNop,
                            kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop};
  for (int k = 0; k < 15; ++k) gsu_write_reg(cached.get(), 0x3100 + k, line[k]);
  EXPECT_EQ(cached->cache_valid[0], 0);
  gsu_write_reg(cached.get(), 0x310F, line[15]);
  EXPECT_EQ(cached->cache_valid[0], 1);
  EXPECT_EQ(gsu_read_reg(cached.get(), 0x3101), 0xD1);
  cached->budget = 0;
  cached.Start(0);
  ASSERT_TRUE(cached.RunToStop());
  EXPECT_EQ(cached.R(1), 2);
  EXPECT_EQ(cached.R(2), 0);
  // Four steps of 2 cycles (one fetch each; no fill) and one stopped step of 6.
  EXPECT_EQ(cached->budget, -(4 * 2 + 6));

  // Outside the window every byte pays the ROM cost; at 21 MHz 5 instead of 6.
  Board slow({0xD1, kStop});
  slow->cbr = 0x1000;
  slow->clsr = 1;
  slow.Start(0);
  gsu_step(slow.get());
  EXPECT_EQ(slow->budget, -5);
}

TEST(GsuCache, StoppingThroughSfrDropsTheCache) {
  Board board;
  board->cbr = 0x0120;
  board->cache_valid[3] = 1;
  board.Start(0x0200);
  gsu_write_reg(board.get(), 0x3030, 0x00);
  EXPECT_FALSE(board.Flag(kGsuSfrG));
  EXPECT_EQ(board->cbr, 0);
  EXPECT_EQ(board->cache_valid[3], 0);
  // Writing PBR drops the lines as well.
  board->cache_valid[3] = 1;
  gsu_write_reg(board.get(), 0x3034, 0xFF);
  EXPECT_EQ(board->pbr, 0x7F);
  EXPECT_EQ(board->cache_valid[3], 0);
}

// ---- plot unit ----

struct PlotCase {
  const char* name;
  uint8_t scmr, por, scbr, colr;
  uint8_t x, y;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // RAM offset and its expected value
  uint16_t rpix;
  std::vector<std::pair<uint32_t, uint8_t>> preset = {};  // RAM bytes before the plot
};

TEST(GsuPlot, PixelsLandAtTheirBitplanesAndReadBack) {
  const PlotCase cases[] = {
      // 2 bpp, height 0: char (2>>3) + (3>>3)*16 = 0; row 2 at +4; pixel bit 7 - 3.
      {"2bpp", 0x00, 0x00, 0, 0x03, 3, 2, {{4, 0x10}, {5, 0x10}}, 3},
      // 4 bpp: char 1 + 1*16 = 17, 32 bytes each; row 2 at +4; planes 2-3 at +16.
      {"4bpp", 0x01, 0x00, 0, 0x0A, 9, 10, {{548, 0x00}, {549, 0x40}, {564, 0x00}, {565, 0x40}}, 0x0A},
      // 8 bpp, height 1 (20 rows of characters), screen base 1 KiB: char 0 + 2*20 = 40, 64 bytes each.
      {"8bpp", 0x07, 0x00, 1, 0x81, 17, 1, {{1024 + 2562, 0x40}, {1024 + 2563, 0}, {1024 + 2611, 0x40}}, 0x81},
      // Height 2 (24 rows): char (16>>3) + (8>>3)*24 = 26; 2 bpp.
      {"2bpp height 2", 0x20, 0x00, 0, 0x02, 8, 16, {{26 * 16, 0x00}, {26 * 16 + 1, 0x80}}, 2},
      // OBJ mode: char $200 | $100 | 0 | 0 = $300; row 3 at +6.
      {"obj", 0x00, 0x10, 0, 0x01, 0x85, 0x83, {{0x300 * 16 + 6, 0x04}, {0x300 * 16 + 7, 0x00}}, 1},
      // Height code 3 addresses like OBJ mode.
      {"height 3", 0x24, 0x00, 0, 0x01, 0x85, 0x83, {{0x300 * 16 + 6, 0x04}}, 1},
      // Transparent colour: nothing is written.
      {"transparent", 0x00, 0x00, 0, 0x10, 0, 0, {{0, 0x00}, {1, 0x00}}, 0},
      // No transparency check: colour 0 is drawn (over $FF below, so bit 7 clears).
      {"opaque zero", 0x00, 0x01, 0, 0x00, 0, 0, {{0, 0x7F}, {1, 0x7F}}, 0, {{0, 0xFF}, {1, 0xFF}}},
      // 8 bpp: $F0 is opaque unless POR bit 3 looks at the low nibble only.
      // (planes 4-7 at +32, +33, +48, +49)
      {"8bpp high nibble", 0x03, 0x00, 0, 0xF0, 0, 0, {{0, 0x00}, {32, 0x80}, {48, 0x80}, {49, 0x80}}, 0xF0},
      {"8bpp freeze", 0x03, 0x08, 0, 0xF0, 0, 0, {{48, 0xFF}, {32, 0x00}}, 0x40, {{48, 0xFF}}},
      // Dither: (x ^ y) & 1 picks the high nibble.
      {"dither odd", 0x00, 0x02, 0, 0x21, 1, 0, {{0, 0x00}, {1, 0x40}}, 2},
      {"dither even", 0x00, 0x02, 0, 0x21, 2, 0, {{0, 0x20}, {1, 0x00}}, 1},
  };
  for (const PlotCase& c : cases) {
    // PLOT; IBT R1,#x; TO R4 ALT1 RPIX; STOP
    Board board({0x4C, 0xA1, c.x, 0x14, kAlt1, 0x4C, kStop});
    for (const auto& [offset, value] : c.preset) board.ram[offset] = value;
    gsu_write_reg(board.get(), 0x303A, c.scmr);
    gsu_write_reg(board.get(), 0x3038, c.scbr);
    board->por = c.por;
    board->colr = c.colr;
    board->r[1].value = c.x;
    board->r[2].value = c.y;
    board.Start(0);
    ASSERT_TRUE(board.RunToStop()) << c.name;
    for (const auto& [offset, value] : c.bytes) EXPECT_EQ(board.ram[offset], value) << c.name << " at " << offset;
    EXPECT_EQ(board.R(4), c.rpix) << c.name;
    EXPECT_EQ(board.Flag(kGsuSfrZ), c.rpix == 0) << c.name;
  }
}

TEST(GsuPlot, PixelCachesMergePartialLinesAndWriteFullOnes) {
  // A full line of 8 pixels (colours 0-7 at 4 bpp, x = 0..7) moves to the secondary cache; plotting
  // on the next row flushes it without reading; a partial line merges with the bytes below.
  std::vector<uint8_t> program;
  program.push_back(0xA0);  // IBT R0,#1 then COLOR; PLOT eight times with colours 1..8 via INC R0
  program.push_back(0x01);
  for (int k = 0; k < 8; ++k) {
    program.push_back(0x4E);  // COLOR
    program.push_back(0x4C);  // PLOT
    program.push_back(0xD0);  // INC R0
  }
  // Row 1, x = 0: colour 1 on a row whose bytes are $FF (partial: merges).
  program.insert(program.end(), {0xA1, 0x00, 0xD2, 0xA0, 0x01, 0x4E, 0x4C});
  // Read back pixel (5, 0) (colour 6) and (0, 1) (colour 1) after the flushes.
  program.insert(program.end(), {0xA2, 0x00, 0xA1, 0x05, 0x13, kAlt1, 0x4C, 0xA2, 0x01, 0xA1, 0x00, 0x14, kAlt1, 0x4C,
                                 kStop});
  Board board(program);
  gsu_write_reg(board.get(), 0x303A, 0x01);  // 4 bpp
  for (int p : {2, 3, 18, 19}) board.ram[p] = 0xFF;
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  // Colours 1..8 at x = 0..7: plane p holds bit p of each colour, x = 0 in bit 7.
  uint8_t planes[4] = {};
  for (int x = 0; x < 8; ++x)
    for (int p = 0; p < 4; ++p)
      if (((x + 1) >> p) & 1) planes[p] |= uint8_t(0x80 >> x);
  EXPECT_EQ(board.ram[0], planes[0]);
  EXPECT_EQ(board.ram[1], planes[1]);
  EXPECT_EQ(board.ram[16], planes[2]);
  EXPECT_EQ(board.ram[17], planes[3]);
  // Row 1: colour 1 at x = 0 over $FF: plane 0 keeps all, planes 1-3 lose bit 7.
  EXPECT_EQ(board.ram[2], 0xFF);
  EXPECT_EQ(board.ram[3], 0x7F);
  EXPECT_EQ(board.ram[18], 0x7F);
  EXPECT_EQ(board.ram[19], 0x7F);
  EXPECT_EQ(board.R(3), 6);
  EXPECT_EQ(board.R(4), 1);
  EXPECT_EQ(board.R(1), 0) << "RPIX leaves R1 alone";
  EXPECT_EQ(board->pix_primary.bitpend, 0);
  EXPECT_EQ(board->pix_secondary.bitpend, 0);
}

// ---- STOP, IRQ, the S-CPU's view ----

TEST(GsuRegisters, CreationValuesAndStopIrq) {
  Board board({kStop});
  EXPECT_EQ(gsu_read_reg(board.get(), 0x303B), 4);
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3031), 0);
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3400 + 0x3B), 4) << "the window repeats every $400";
  EXPECT_EQ(board->pipe, 1);
  EXPECT_EQ(board->pix_primary.offset, 0xFFFF);

  // CFGR = $80 masks the IRQ.
  gsu_write_reg(board.get(), 0x3037, 0xFF);
  EXPECT_EQ(board->cfgr, 0xA0);
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_FALSE(gsu_irq_pending(board.get()));
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3031), 0);

  // CFGR = 0: SFR bit 15 and the line stay set until the S-CPU reads $3031.
  gsu_write_reg(board.get(), 0x3037, 0x00);
  board.Start(0);
  ASSERT_TRUE(board.RunToStop());
  EXPECT_TRUE(gsu_irq_pending(board.get()));
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3030) & kGsuSfrG, 0);
  EXPECT_TRUE(gsu_irq_pending(board.get())) << "reading the low byte does not acknowledge";
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3031), 0x80);
  EXPECT_FALSE(gsu_irq_pending(board.get()));
  EXPECT_EQ(gsu_read_reg(board.get(), 0x3031), 0x00);

  // Register widths as the S-CPU writes them.
  gsu_write_reg(board.get(), 0x3033, 0xFF);
  gsu_write_reg(board.get(), 0x3039, 0xFF);
  gsu_write_reg(board.get(), 0x303A, 0xFF);
  gsu_write_reg(board.get(), 0x3036, 0x55);
  gsu_write_reg(board.get(), 0x303B, 0x55);
  EXPECT_EQ(board->bramr, 1);
  EXPECT_EQ(board->clsr, 1);
  EXPECT_EQ(board->scmr, 0x3F);
  EXPECT_EQ(board->rombr, 0);
  EXPECT_EQ(board->vcr, 4);
  // A write to R14 starts the ROM buffer reload.
  gsu_write_reg(board.get(), 0x301C, 0x10);
  EXPECT_TRUE(board.Flag(kGsuSfrR));
  EXPECT_EQ(board->rom_wait, 5u);
  EXPECT_EQ(gsu_read_reg(board.get(), 0x301C), 0x10);
}

TEST(GsuRegisters, CpuSeesTheFixedPatternWhileTheGsuOwnsRom) {
  Board board({0x05, 0xFE, kNop});  // BRA to itself
  board.rom[0x7FEA] = 0x34;
  board.ram[0x1234] = 0x77;
  EXPECT_EQ(gsu_read_rom(board.get(), 0x7FEA), 0x34);
  gsu_write_reg(board.get(), 0x303A, 0x18);  // RON and RAN
  board.Start(0);
  const uint8_t pattern[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                               0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};
  for (uint32_t a = 0x7FE0; a < 0x8000; ++a) EXPECT_EQ(gsu_read_rom(board.get(), a), pattern[a & 0xF]) << a;
  EXPECT_EQ(gsu_read_ram(board.get(), 0x1234, 0x5A), 0x5A) << "open bus while the GSU owns the RAM";
  gsu_write_ram(board.get(), 0x1235, 0x66);
  EXPECT_EQ(board.ram[0x1235], 0x66) << "S-CPU writes always land";
  // Without RON the S-CPU sees ROM even while the GSU runs.
  gsu_write_reg(board.get(), 0x303A, 0x00);
  EXPECT_EQ(gsu_read_rom(board.get(), 0x7FEA), 0x34);
  EXPECT_EQ(gsu_read_ram(board.get(), 0x1234, 0x5A), 0x77);
}

// ---- clock ----

TEST(GsuClock, StepCapStoppedCostAndBackwardsClock) {
  // A GSU spinning on BRA-to-itself from the cache: 2,000,000 steps, then the budget carries over.
  Board board({0x05, 0xFE, kNop});
  board.Start(0);
  gsu_run_to_clock(board.get(), 100000000);
  EXPECT_EQ(board->steps, kGsuStepCap);
  EXPECT_TRUE(board.Flag(kGsuSfrG));
  int64_t left = board->budget;
  EXPECT_GT(left, 50000000);
  gsu_run_to_clock(board.get(), 100000000);
  EXPECT_EQ(board->steps, 2 * uint64_t(kGsuStepCap));
  EXPECT_LT(board->budget, left);

  // A stopped GSU spends 6 master cycles a step.
  Board idle;
  gsu_run_to_clock(idle.get(), 600);
  EXPECT_EQ(idle->steps, 100u);
  EXPECT_EQ(idle->budget, 0);
  gsu_run_to_clock(idle.get(), 1205);
  EXPECT_EQ(idle->steps, 200u);
  EXPECT_EQ(idle->budget, 5);
  gsu_run_to_clock(idle.get(), 1205);
  EXPECT_EQ(idle->steps, 200u) << "below 6 it waits";
  // A clock that goes backwards drops what was owed.
  gsu_run_to_clock(idle.get(), 1000);
  EXPECT_EQ(idle->budget, 0);
  EXPECT_EQ(idle->clock_sync, 1000u);
  gsu_run_to_clock(idle.get(), 1012);
  EXPECT_EQ(idle->budget, 0);
  EXPECT_EQ(idle->steps, 202u);
  // A stopped GSU far behind takes at most the step cap at once too; the rest waits for the next
  // catch-up.
  Board far;
  const uint64_t far_clock = 6 * uint64_t(kGsuStepCap) + 20;
  gsu_run_to_clock(far.get(), far_clock);
  EXPECT_EQ(far->steps, kGsuStepCap);
  EXPECT_EQ(far->budget, 20);
  gsu_run_to_clock(far.get(), far_clock);
  EXPECT_EQ(far->steps, kGsuStepCap + 3u);
  EXPECT_EQ(far->budget, 2);

  // The buffers advance with every cost: a pending RAM write lands while the GSU is stopped.
  idle->ram_wr_addr = 0x0042;
  idle->ram_wr_byte = 0x99;
  idle->ram_wait = 6;
  gsu_run_to_clock(idle.get(), 1018);
  EXPECT_EQ(idle.ram[0x42], 0x99);
}

TEST(GsuClock, MultiplyCostsFollowTheConfiguration) {
  struct Case {
    uint8_t op, cfgr, clsr;
    int64_t cost;  // beyond the cached fetch
  } cases[] = {{0x81, 0x00, 0, 2}, {0x81, 0x00, 1, 1}, {0x81, 0x20, 0, 0}, {0x9F, 0x00, 0, 14},
               {0x9F, 0x20, 0, 6}, {0x9F, 0x20, 1, 3}, {0x9F, 0x00, 1, 7}};
  for (const Case& c : cases) {
    Board board({c.op, kStop});
    board->cfgr = c.cfgr;
    board->clsr = c.clsr;
    board.Start(0);
    gsu_step(board.get());  // the piped NOP (and the line fill)
    int64_t before = board->budget;
    gsu_step(board.get());
    EXPECT_EQ(before - board->budget, int64_t(c.clsr ? 1 : 2) + c.cost) << int(c.op) << " " << int(c.cfgr);
  }
}

TEST(GsuClock, LateResetAndFarLoadAnchorToTheClockSource) {
  uint64_t clock = uint64_t(13) * 3600 * 21477272;
  const uint64_t* source = &clock;
  Board board;
  board->clock_source = &source;
  gsu_reset(board.get());
  EXPECT_EQ(board->clock_sync, clock);
  clock += 357368;
  gsu_run_to_clock(board.get(), clock);
  EXPECT_EQ(board->steps, 357368u / 6) << "one frame of stopped steps, not the whole run";
  EXPECT_LT(board->budget, 6);

  // A state saved a second earlier: once the whole state is in, the sync clock is anchored to the
  // loaded clock.
  auto save = [](Gsu* chip) { return tw_test::serialize_to_bytes([&](StateStream* s) { gsu_serialize(chip, s); }); };
  auto load = [](Gsu* chip, std::vector<uint8_t>& bytes) {
    StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
    gsu_serialize(chip, &in);
    ASSERT_FALSE(in.error);
  };
  board->clock_sync = clock - 21477272;
  std::vector<uint8_t> far = save(board.get());
  load(board.get(), far);
  gsu_state_loaded(board.get(), clock);
  EXPECT_EQ(board->clock_sync, clock);
  // Within a frame it is kept, so the GSU runs on where it was.
  board->clock_sync = clock - 1000;
  std::vector<uint8_t> near = save(board.get());
  load(board.get(), near);
  gsu_state_loaded(board.get(), clock);
  EXPECT_EQ(board->clock_sync, clock - 1000);
  // The check is against the loaded clock, not the clock the machine had before the load: a state
  // of two frames back (as run-ahead rolls back to) keeps its clock although the clock source is
  // still two frames on when the section goes in.
  const uint64_t loaded = clock - 2 * 357368;
  board->clock_sync = loaded;
  std::vector<uint8_t> back = save(board.get());
  load(board.get(), back);
  EXPECT_EQ(board->clock_sync, loaded);
  gsu_state_loaded(board.get(), loaded);
  EXPECT_EQ(board->clock_sync, loaded);
  // Without that call the first run checks against its own target.
  load(board.get(), far);
  gsu_run_to_clock(board.get(), clock + 600);
  EXPECT_EQ(board->clock_sync, clock + 600);
  EXPECT_LT(board->budget, 6) << "the gap of a second is neither owed nor run";
}

// ---- start ring ----

TEST(GsuStartLog, NewestStartsOldestFirstWithTheirStopClocks) {
  // 0: STOP at $0100. Each start pays a line fill (16 x 6) and two cached fetches (2 each).
  std::vector<uint8_t> program(0x120, kNop);
  program[0x100] = kStop;
  Board board(program);
  uint64_t clock = 5000;
  std::vector<uint64_t> starts;
  for (int k = 0; k < 3; ++k) {
    clock += 10000;
    gsu_run_to_clock(board.get(), clock);
    gsu_invalidate_cache(board.get());
    board->budget = 0;
    board.Start(0x0100);
    starts.push_back(clock);
    gsu_run_to_clock(board.get(), clock + 1000);
  }
  // A fourth start that has not stopped yet.
  gsu_run_to_clock(board.get(), clock + 20000);
  board.Start(0x0100);
  starts.push_back(clock + 20000);

  GsuStartRecord records[4];
  ASSERT_EQ(gsu_start_log_query(records, 4), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(records[k].start_master, starts[k]) << k;
    EXPECT_EQ(records[k].pc24, 0x000100u) << k;
    EXPECT_EQ(records[k].stop_master, k < 3 ? starts[k] + 16 * 6 + 2 + 2 : 0u) << k;
  }
  GsuStartRecord newest[2];
  ASSERT_EQ(gsu_start_log_query(newest, 2), 2u);
  EXPECT_EQ(newest[0].start_master, starts[2]);
  EXPECT_EQ(newest[1].start_master, starts[3]);
  EXPECT_EQ(gsu_start_log_query(nullptr, 4), 0u);

  // The ring keeps 4,096 entries.
  for (int k = 0; k < 5000; ++k) board.Start(0x0100);
  std::vector<GsuStartRecord> all(5000);
  EXPECT_EQ(gsu_start_log_query(all.data(), 5000), kGsuStartRingSize);

  // Another GSU's STOP leaves this GSU's newest entry open.
  Board other({kStop});
  other.Start(0);
  ASSERT_TRUE(other.RunToStop());
  board.Start(0x0100);
  Board third({kStop});
  third->sfr |= kGsuSfrG;
  ASSERT_TRUE(third.RunToStop());
  GsuStartRecord still;
  gsu_start_log_query(&still, 1);
  EXPECT_EQ(still.stop_master, 0u);
}

// ---- save-state section ----

TEST(GsuState, SectionRoundTripsMasksAndRefusesTruncation) {
  std::vector<uint8_t> program = {0xA1, 0x05, 0xA2, 0x03, 0xA0, 0x03, 0x4E, 0x4C, 0xFE, 0x10, 0x00, 0x05, 0xFE, kNop};
  Board board(program);
  gsu_write_reg(board.get(), 0x303A, 0x01);
  board.Start(0);
  for (int k = 0; k < 40; ++k) gsu_step(board.get());
  auto save = [](Gsu* chip) { return tw_test::serialize_to_bytes([&](StateStream* s) { gsu_serialize(chip, s); }); };
  std::vector<uint8_t> first = save(board.get());
  ASSERT_EQ(first.size(), kGsuSectionSize);
  EXPECT_EQ(first[4], 0x06) << "R1 after the plot";
  EXPECT_EQ(first[64] & kGsuSfrG, kGsuSfrG);
  EXPECT_EQ(first[73], 0x01) << "SCMR";

  Board other(program);
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  gsu_serialize(other.get(), &in);
  ASSERT_FALSE(in.error);
  EXPECT_EQ(save(other.get()), first);
  EXPECT_EQ(other->pc24, uint32_t(board.R(15) - 1));
  EXPECT_EQ(other->pix_primary.bitpend, board->pix_primary.bitpend);
  // Both run on alike.
  for (int k = 0; k < 40; ++k) {
    gsu_step(board.get());
    gsu_step(other.get());
  }
  EXPECT_EQ(save(other.get()), save(board.get()));

  // A measuring pass changes nothing; a hostile section is masked.
  std::vector<uint8_t> before = save(other.get());
  StateStream measure = state_stream_length_only(first.size());
  gsu_serialize(other.get(), &measure);
  EXPECT_EQ(save(other.get()), before);
  std::vector<uint8_t> hostile = first;
  hostile[84] = 0xFF;  // sreg
  hostile[85] = 0x93;  // dreg
  hostile[67] = 0xFF;  // ROMBR
  hostile[68] = 0xFF;  // RAMBR
  hostile[88] = 0xFF;  // rom_wait
  hostile[91] = 0xFF;
  hostile[96] = 0xFF;  // ram_wait
  hostile[99] = 0x7F;
  hostile[687] = 0x7F;  // budget
  StateStream bad = state_stream_memory_reader(hostile.data(), hostile.size());
  gsu_serialize(other.get(), &bad);
  EXPECT_EQ(other->sreg, 0x0F);
  EXPECT_EQ(other->dreg, 0x03);
  EXPECT_EQ(other->rombr, 0x7F);
  EXPECT_EQ(other->rambr, 1);
  EXPECT_LE(other->rom_wait, 6u);
  EXPECT_LE(other->ram_wait, 6u);
  EXPECT_LE(other->budget, int64_t(kGsuResyncDistance));
  for (int k = 0; k < 1000; ++k) gsu_step(other.get());  // runs on safely

  // A truncated section leaves the chip alone.
  before = save(other.get());
  StateStream cut = state_stream_memory_reader(first.data(), 100);
  gsu_serialize(other.get(), &cut);
  EXPECT_TRUE(cut.error);
  EXPECT_EQ(save(other.get()), before);
}

}  // namespace

// ---- on the cartridge ----

TEST(GsuCart, WindowsAndIrqLineThroughTheCartridge) {
  gsu_install_cart_ops();
  Cart* cart = cart_create(nullptr);
  ASSERT_NE(cart, nullptr);
  std::vector<uint8_t> rom(0x10000, 0);
  rom[0x0000] = 0xD1;  // INC R1; STOP at GSU $00:0000
  rom[0x0001] = kStop;
  rom[0x7FEA] = 0x34;
  cart_load(cart, kCartSuperFx, rom.data(), uint32_t(rom.size()), 0x10000);
  Gsu* chip = cart->gsu;
  ASSERT_NE(chip, nullptr);
  const CartCoprocessorOps* ops = cart_coprocessor_ops(cart);
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(cart_read(cart, 0x00, 0x303B), 4);

  cart_write(cart, 0x00, 0x303A, 0x18);
  cart_write(cart, 0x00, 0x301E, 0x00);
  cart_write(cart, 0x80, 0x301F, 0x00);
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x08) << "the IRQ vector points at $0108 while the GSU owns ROM";
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEB), 0x01);
  EXPECT_FALSE(ops->irq_pending(chip));
  cart_catch_up(cart, 2000);
  EXPECT_EQ(chip->r[1].value, 1);
  EXPECT_TRUE(ops->irq_pending(chip));
  EXPECT_EQ(cart_read(cart, 0x00, 0x3031), 0x80);
  EXPECT_FALSE(ops->irq_pending(chip));
  EXPECT_EQ(cart_read(cart, 0x00, 0xFFEA), 0x34);

  // Game Pak RAM at banks $70-$71 and at $6000-$7FFF of the system banks.
  cart_write(cart, 0x70, 0x0010, 0x55);
  EXPECT_EQ(cart->sram[0x10], 0x55);
  EXPECT_EQ(cart_read(cart, 0x80, 0x6010), 0x55);
  cart_reset(cart);
  EXPECT_EQ(chip->r[1].value, 0);
  EXPECT_EQ(chip->vcr, 4);
  cart_destroy(cart);
}

// The S-CPU's ROM as the interpreter pages it: the pointer agrees with the cartridge read wherever
// it is given, and the owner listener hears each hand-over (and resets), never a write that leaves
// the owner as it was.
TEST(GsuCart, CpuRomPointerAndOwnerListener) {
  gsu_install_cart_ops();
  Cart* cart = cart_create(nullptr);
  ASSERT_NE(cart, nullptr);
  std::vector<uint8_t> rom(0x20000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 7 + (i >> 9));
  rom[0x0000] = 0xD1;  // INC R1; STOP at GSU $00:0000
  rom[0x0001] = kStop;
  cart_load(cart, kCartSuperFx, rom.data(), uint32_t(rom.size()), 0x10000);
  ASSERT_NE(cart->gsu, nullptr);
  struct Address {
    uint8_t bank;
    uint16_t address;
    bool rom;
  } addresses[] = {{0x00, 0x8000, true},  {0x80, 0xFFEA, true},  {0x03, 0x9234, true}, {0x40, 0x1234, true},
                   {0xC1, 0xF000, true},  {0x5F, 0x0010, true},  {0x00, 0x3000, false}, {0x70, 0x0000, false},
                   {0xF1, 0x8000, false}, {0x00, 0x6000, false}, {0x00, 0x1000, false}};
  for (const Address& a : addresses) {
    const uint8_t* pointer = cart_cpu_rom_pointer(cart, a.bank, a.address);
    EXPECT_EQ(pointer != nullptr, a.rom) << int(a.bank) << ":" << a.address;
    if (pointer) {
      EXPECT_EQ(*pointer, cart_read(cart, a.bank, a.address)) << int(a.bank) << ":" << a.address;
    }
  }

  static std::vector<bool> heard;
  heard.clear();
  cart_set_rom_owner_listener([](Cart* c) { heard.push_back(cart_cpu_has_rom(c)); });
  cart_write(cart, 0x00, 0x303A, 0x18);  // RON while stopped: still the S-CPU's
  EXPECT_TRUE(heard.empty());
  cart_write(cart, 0x00, 0x301E, 0x00);
  cart_write(cart, 0x00, 0x301F, 0x00);  // start: taken
  cart_write(cart, 0x00, 0x303A, 0x08);  // RON off while running: given back
  cart_write(cart, 0x00, 0x303A, 0x18);  // and taken again
  cart_write(cart, 0x00, 0x3038, 0x00);  // SCBR: nothing changes hands
  cart_catch_up(cart, 2000);              // STOP: given back
  EXPECT_EQ(heard, (std::vector<bool>{false, true, false, true}));
  cart_reset(cart);
  EXPECT_EQ(heard.size(), 5u);
  EXPECT_TRUE(heard.back());
  cart_set_rom_owner_listener(nullptr);
  cart_destroy(cart);
}
