// SuperFX cartridges through the whole stack: the S-CPU starts GSU programs from WRAM, takes the
// IRQ of their STOP and acknowledges it; the Game Pak RAM then holds what the programs drew and
// computed. The plot program's pictures are checked against an encoder of the bitplane layout
// written here; the arithmetic program's results against values worked out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/cart/cart.h"
#include "machine/gsu/gsu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "services/state_stream.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/state_bytes.h"

namespace {

// The fixtures' WRAM bytes (gsu.inc).
constexpr int kIrqCount = 0x200;
constexpr int kSfrHigh = 0x201;
constexpr int kDone = 0x202;
constexpr int kRomSeen = 0x203;

constexpr uint32_t kRamSize = 128 * 1024;  // the header's expansion RAM

// Loads a fixture and runs frames until its S-CPU says it is done (at most `frames`).
void run_fixture(const std::string& name, int frames) {
  ASSERT_TRUE(bridge_test::load_fixture(name));
  ASSERT_EQ(g_snes->cart->type, kCartSuperFx);
  ASSERT_NE(g_snes->cart->gsu, nullptr);
  ASSERT_EQ(g_snes->cart->sram_size, kRamSize);
  for (int f = 0; f < frames && !g_ram[kDone]; ++f) snes_run_frame(0);
  ASSERT_EQ(g_ram[kDone], 1) << "the S-CPU never came back from the GSU";
}

// What the S-CPU saw of the GSU runs: `starts` IRQs taken, the last one's acknowledgement reading
// the IRQ flag and clearing the line, and the fixed ROM pattern while the GSU ran (its IRQ vector
// and the ROM's lead to the same WRAM handler).
void expect_irqs_taken(int starts) {
  EXPECT_EQ(g_ram[kIrqCount], starts) << "one IRQ per STOP";
  EXPECT_EQ(g_ram[kSfrHigh] & 0x80, 0x80) << "the acknowledgement read the IRQ flag";
  Gsu* gsu = g_snes->cart->gsu;
  EXPECT_FALSE(gsu_irq_pending(gsu)) << "acknowledged at $3031";
  EXPECT_EQ(gsu->sfr & kGsuSfrG, 0);
  EXPECT_EQ(g_ram[kRomSeen] | g_ram[kRomSeen + 1] << 8, 0x0104) << "$8004 while the GSU owned the ROM";
  EXPECT_NE(snes_read(g_snes, 0x8004) | snes_read(g_snes, 0x8005) << 8, 0x0104) << "the ROM's own bytes";
  EXPECT_EQ(snes_read(g_snes, 0xFFEE) | snes_read(g_snes, 0xFFEF) << 8, 0x010C) << "the ROM's IRQ vector";
}

// ---- The plot encoder: where a pixel's bits lie in Game Pak RAM, from SCBR, SCMR and POR. ----

struct Screen {
  uint8_t scbr, scmr, por;
};

int bitplanes(const Screen& s) {
  static const int kPlanes[4] = {2, 4, 4, 8};
  return kPlanes[s.scmr & 3];
}

bool eight_bit(const Screen& s) { return (s.scmr & 3) == 3; }

// RAM offset (from $70:0000) of bitplane p's byte holding pixel (x, y).
uint32_t plane_byte(const Screen& s, int x, int y, int p) {
  const int height = ((s.scmr >> 5) & 1) * 2 + ((s.scmr >> 2) & 1);
  uint32_t character;
  if ((s.por & 0x10) || height == 3) {
    character = ((y & 0x80) << 2) | ((x & 0x80) << 1) | ((y & 0x78) << 1) | ((x >> 3) & 0xF);
  } else {
    static const int kColumn[3] = {16, 20, 24};
    character = (y >> 3) + (x >> 3) * kColumn[height];
  }
  return s.scbr * 1024u + character * bitplanes(s) * 8u + (y & 7) * 2u + (p >> 1) * 16u + (p & 1);
}

// Game Pak RAM as the program leaves it, pixel by pixel; `owner` records which row wrote each bit
// so that the test can insist the rows never share one (every row's picture stays checkable).
struct PlotModel {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
  std::map<uint32_t, int> owner;  // RAM offset * 8 + bit -> row
  uint8_t colr = 0;
  int row = 0;
  bool shared = false;

  void claim(uint32_t offset, int bit) {
    auto [it, fresh] = owner.emplace(offset * 8 + bit, row);
    if (!fresh && it->second != row) shared = true;
  }

  void color(const Screen& s, uint8_t value) {
    if (s.por & 0x04) colr = (uint8_t)((colr & 0xF0) | (value >> 4));
    else if (s.por & 0x08) colr = (uint8_t)((colr & 0xF0) | (value & 0x0F));
    else colr = value;
  }

  void plot(const Screen& s, int x, int y) {
    x &= 0xFF;
    y &= 0xFF;
    if (!(s.por & 0x01)) {
      const bool transparent =
          eight_bit(s) ? ((s.por & 0x08) ? (colr & 0xF) == 0 : colr == 0) : (colr & 0xF) == 0;
      if (transparent) return;
    }
    uint8_t colour = colr;
    if ((s.por & 0x02) && !eight_bit(s)) colour = ((x ^ y) & 1) ? (uint8_t)(colr >> 4) : (uint8_t)(colr & 0xF);
    const int bit = 7 - (x & 7);
    for (int p = 0; p < bitplanes(s); ++p) {
      const uint32_t at = plane_byte(s, x, y, p);
      ram[at] = (uint8_t)((ram[at] & ~(1 << bit)) | (((colour >> p) & 1) << bit));
      claim(at, bit);
    }
  }

  uint8_t rpix(const Screen& s, int x, int y) const {
    uint8_t colour = 0;
    for (int p = 0; p < bitplanes(s); ++p)
      colour |= (uint8_t)(((ram[plane_byte(s, x & 0xFF, y & 0xFF, p)] >> (7 - (x & 7))) & 1) << p);
    return colour;
  }

  void store_byte(uint32_t offset, uint8_t value) {
    ram[offset] = value;
    for (int bit = 0; bit < 8; ++bit) claim(offset, bit);
  }
};

// One row of the plot fixture's table (file offset $6000): R1-R10, SCBR, SCMR.
struct PlotRow {
  uint16_t r[11];  // r[1]..r[10]
  uint8_t scbr, scmr;
};

constexpr uint32_t kPlotRowsOffset = 0x6000;
constexpr int kPlotRows = 16;
constexpr int kPlotRowSize = 22;

std::vector<PlotRow> plot_rows(const std::vector<uint8_t>& rom) {
  std::vector<PlotRow> rows;
  for (int k = 0; k < kPlotRows; ++k) {
    const uint8_t* b = rom.data() + kPlotRowsOffset + k * kPlotRowSize;
    PlotRow row = {};
    for (int i = 1; i <= 10; ++i) row.r[i] = (uint16_t)(b[(i - 1) * 2] | b[(i - 1) * 2 + 1] << 8);
    row.scbr = b[20];
    row.scmr = b[21];
    rows.push_back(row);
  }
  return rows;
}

// What the GSU program does with one row, on the model: the run of 8 pixels through PLOT's R1
// increment and its read-back, then the walk and its read-back.
void model_row(PlotModel* m, const PlotRow& row) {
  const Screen s = {row.scbr, row.scmr, (uint8_t)(row.r[3] & 0x1F)};
  uint16_t results = row.r[4];
  uint16_t colour = row.r[5];
  for (int i = 0; i < 8; ++i) {
    m->color(s, (uint8_t)colour++);
    m->plot(s, row.r[1] + i, row.r[2]);
  }
  for (int i = 0; i < 8; ++i) m->store_byte(results++, m->rpix(s, row.r[1] + i, row.r[2]));
  auto walk = [&](bool drawing) {
    uint16_t x = row.r[6], y = row.r[7];
    for (int i = 0; i < 32; ++i) {
      if (drawing) {
        m->color(s, (uint8_t)colour++);
        m->plot(s, x, y);
      } else {
        m->store_byte(results++, m->rpix(s, x, y));
      }
      x = (uint16_t)(x + row.r[8]);
      y = (uint16_t)(y + row.r[9]);
      if (y >= row.r[10]) y = (uint16_t)(y - row.r[10]);
    }
  };
  walk(true);
  walk(false);
}

TEST(GsuProgram, PlotsEveryDepthHeightAndObjModeAsTheEncoderLaysThemOut) {
  const std::vector<uint8_t> rom = bridge_test::fixture_bytes("gsu_plot");
  ASSERT_GE(rom.size(), kPlotRowsOffset + kPlotRows * kPlotRowSize);
  run_fixture("gsu_plot", 120);
  if (HasFatalFailure()) return;

  PlotModel model;
  const std::vector<PlotRow> rows = plot_rows(rom);
  for (int k = 0; k < kPlotRows; ++k) {
    model.row = k;
    model_row(&model, rows[k]);
  }
  ASSERT_FALSE(model.shared) << "two rows of the fixture draw on the same bits";
  // Every depth, every screen height and OBJ mode is covered.
  std::map<int, int> covered;
  for (const PlotRow& row : rows) {
    const int height = (row.r[3] & 0x10) ? 4 : ((row.scmr >> 5) & 1) * 2 + ((row.scmr >> 2) & 1);
    covered[bitplanes({row.scbr, row.scmr, 0}) * 8 + height]++;
  }
  for (int planes : {2, 4, 8})
    for (int height = 0; height <= 4; ++height)
      EXPECT_TRUE(covered.count(planes * 8 + height)) << planes << " bitplanes, height " << height;

  const uint8_t* ram = g_snes->cart->sram;
  // The read-backs first: a wrong address or colour shows here with its row and pixel.
  for (int k = 0; k < kPlotRows; ++k)
    for (int i = 0; i < 40; ++i) {
      const uint32_t at = (uint32_t)rows[k].r[4] + i;
      EXPECT_EQ(ram[at], model.ram[at]) << "row " << k << ", read-back " << i;
    }
  int differences = 0;
  for (uint32_t at = 0; at < kRamSize; ++at) {
    if (ram[at] == model.ram[at]) continue;
    if (++differences <= 16) {
      auto owner = model.owner.lower_bound(at * 8);
      const int row = (owner != model.owner.end() && owner->first / 8 == at) ? owner->second : -1;
      ADD_FAILURE() << "RAM $" << std::hex << at << " is $" << int(ram[at]) << ", the encoder gives $"
                    << int(model.ram[at]) << std::dec << " (row " << row << ")";
    }
  }
  EXPECT_EQ(differences, 0);

  expect_irqs_taken(kPlotRows);
  bridge_test::reset_bridge_state();
}

// ---- The arithmetic program ----

struct Flags {
  bool z, cy, s, ov;
};

struct Sum {
  uint16_t value;
  Flags flags;
};

Sum add(uint16_t a, uint16_t b, int carry) {
  const uint32_t sum = (uint32_t)a + b + carry;
  const uint16_t r = (uint16_t)sum;
  return {r, {r == 0, sum > 0xFFFF, (r & 0x8000) != 0, (~(a ^ b) & (a ^ r) & 0x8000) != 0}};
}

Sum subtract(uint16_t a, uint16_t b, int borrow) {
  const int32_t difference = (int32_t)a - b - borrow;
  const uint16_t r = (uint16_t)difference;
  return {r, {r == 0, difference >= 0, (r & 0x8000) != 0, ((a ^ r) & (a ^ b) & 0x8000) != 0}};
}

Sum merge(uint16_t r7, uint16_t r8) {
  const uint16_t r = (uint16_t)((r7 & 0xFF00) | (r8 >> 8));
  return {r, {(r & 0xF0F0) != 0, (r & 0xE0E0) != 0, (r & 0x8080) != 0, (r & 0xC0C0) != 0}};
}

Sum shift_right(uint16_t v, bool div2) {
  const uint16_t r = (div2 && v == 0xFFFF) ? 0 : (uint16_t)((int16_t)v >> 1);
  return {r, {r == 0, (v & 1) != 0, (r & 0x8000) != 0, false}};
}

uint16_t mult(uint16_t a, uint16_t b) { return (uint16_t)((int8_t)(a & 0xFF) * (int8_t)(b & 0xFF)); }
uint16_t umult(uint16_t a, uint16_t b) { return (uint16_t)((a & 0xFF) * (b & 0xFF)); }

struct Product {
  uint16_t high, low;
  Flags flags;
};

Product fmult(uint16_t a, uint16_t r6) {
  const int32_t p = (int32_t)(int16_t)a * (int16_t)r6;
  const uint16_t high = (uint16_t)((uint32_t)p >> 16), low = (uint16_t)p;
  return {high, low, {high == 0, (low & 0x8000) != 0, p < 0, false}};
}

// Bytes of the cartridge as the GSU's bus maps them: banks $00-$3F 32 KiB each, $40-$5F linear.
uint8_t gsu_rom_byte(const std::vector<uint8_t>& rom, uint8_t bank, uint16_t address) {
  const uint32_t mask = (uint32_t)rom.size() - 1;
  if (bank < 0x40) return rom[((uint32_t)bank * 0x8000 + (address & 0x7FFF)) & mask];
  return rom[(((uint32_t)bank << 16) | address) & mask];
}

TEST(GsuProgram, ArithmeticRomBufferAndRamResultsMatchTheirDefinitions) {
  const std::vector<uint8_t> rom = bridge_test::fixture_bytes("gsu_alu");
  ASSERT_EQ(rom.size(), 0x10000u);
  run_fixture("gsu_alu", 30);
  if (HasFatalFailure()) return;

  // The words the program stores from RAM $0100, in its order.
  std::vector<std::pair<std::string, uint16_t>> want;
  auto value = [&](const std::string& name, uint16_t v) { want.emplace_back(name, v); };
  auto flag = [&](const std::string& name, bool set) { want.emplace_back(name, set ? 1 : 0); };
  auto all_flags = [&](const std::string& name, const Flags& f) {
    flag(name + " Z", f.z);
    flag(name + " CY", f.cy);
    flag(name + " S", f.s);
    flag(name + " OV", f.ov);
  };

  for (auto [r7, r8] : {std::pair<uint16_t, uint16_t>{0x1200, 0x3400}, {0x0F00, 0x07FF}, {0xC5FF, 0x8000}}) {
    const Sum m = merge(r7, r8);
    value("MERGE", m.value);
    all_flags("MERGE", m.flags);
  }
  for (auto [v, div2] : {std::pair<uint16_t, bool>{0xFFFF, true}, {0xFFFF, false}}) {
    const Sum r = shift_right(v, div2);
    value(div2 ? "DIV2 $FFFF" : "ASR $FFFF", r.value);
    flag("Z", r.flags.z);
    flag("CY", r.flags.cy);
    flag("S", r.flags.s);
  }
  const Sum div2_negative = shift_right(0xFFFB, true);
  value("DIV2 $FFFB", div2_negative.value);
  flag("DIV2 $FFFB CY", div2_negative.flags.cy);
  flag("DIV2 $FFFB S", div2_negative.flags.s);
  const Sum div2_even = shift_right(0x4002, true);
  value("DIV2 $4002", div2_even.value);
  flag("DIV2 $4002 CY", div2_even.flags.cy);

  const Sum overflow = add(0x7FFF, 1, 0);
  value("ADD", overflow.value);
  all_flags("ADD", overflow.flags);
  const Sum carry_out = add(0xFFFF, 2, 0);
  const Sum carry_in = add(carry_out.value, 2, carry_out.flags.cy);
  value("ADD carry out", carry_out.value);
  value("ADC", carry_in.value);
  all_flags("ADC", carry_in.flags);
  const Sum add_imm = add(0xFFFF, 1, 0);
  all_flags("ADD #1", add_imm.flags);
  const Sum adc_imm = add(add_imm.value, 15, add_imm.flags.cy);
  value("ADC #15", adc_imm.value);
  all_flags("ADC #15", adc_imm.flags);
  const Sum borrow = subtract(1, 2, 0);
  value("SUB", borrow.value);
  all_flags("SUB", borrow.flags);
  const Sum sbc_borrow = subtract(0x8000, 1, borrow.flags.cy ? 0 : 1);
  value("SBC borrow in", sbc_borrow.value);
  all_flags("SBC borrow in", sbc_borrow.flags);
  const Sum sbc = subtract(0x8000, 1, sbc_borrow.flags.cy ? 0 : 1);
  value("SBC", sbc.value);
  all_flags("SBC", sbc.flags);
  const Sum sub_imm = subtract(1, 2, 0);
  value("SUB #2", sub_imm.value);
  all_flags("SUB #2", sub_imm.flags);
  all_flags("CMP", subtract(1, 0x8000, 0).flags);

  const uint16_t signed_product = mult(0x12FE, 0x3403);
  value("MULT", signed_product);
  flag("MULT Z", signed_product == 0);
  flag("MULT S", (signed_product & 0x8000) != 0);
  value("UMULT", umult(0x12FE, 0x3403));
  value("MULT #7", mult(0x12FE, 7));
  value("UMULT #7", umult(0x12FE, 7));
  value("MULT $81 x $FF", mult(0x81, 0xFF));
  const uint16_t unsigned_product = umult(0x81, 0xFF);
  value("UMULT $81 x $FF", unsigned_product);
  flag("UMULT Z", unsigned_product == 0);
  flag("UMULT S", (unsigned_product & 0x8000) != 0);

  const Product f = fmult(0x1234, 0x4000);
  value("FMULT", f.high);
  flag("FMULT Z", f.flags.z);
  flag("FMULT CY", f.flags.cy);
  flag("FMULT S", f.flags.s);
  for (auto [a, r6] : {std::pair<uint16_t, uint16_t>{0x1357, 0xF123}, {0x0100, 0x0080}}) {
    const Product l = fmult(a, r6);
    value("LMULT high", l.high);
    value("LMULT low (R4)", l.low);
    flag("LMULT Z", l.flags.z);
    flag("LMULT CY", l.flags.cy);
    flag("LMULT S", l.flags.s);
  }

  // ROMBR $01 with R14 at $8000 onwards, then $40 (linear) and $00.
  value("GETB", gsu_rom_byte(rom, 0x01, 0x8000));
  value("GETBH", (uint16_t)(gsu_rom_byte(rom, 0x01, 0x8001) << 8 | 0x34));
  value("GETBL", (uint16_t)(0x1200 | gsu_rom_byte(rom, 0x01, 0x8002)));
  value("GETBS", (uint16_t)(int8_t)gsu_rom_byte(rom, 0x01, 0x8003));
  value("GETB from bank $40", gsu_rom_byte(rom, 0x40, 0x8004));
  value("GETBS from bank $00", (uint16_t)(int8_t)gsu_rom_byte(rom, 0x00, 0xE000));
  // The bank bytes are distinct, so a wrong bank cannot pass.
  EXPECT_NE(gsu_rom_byte(rom, 0x40, 0x8004), gsu_rom_byte(rom, 0x00, 0x8004));

  value("LMS after SMS", 0xA55B);
  value("LDW at an odd address", 0xBEEF);
  value("LDB", 0x00EF);

  const uint16_t a = 0x96C3, b = 0x0F5A;
  auto negative = [](uint16_t v) { return (v & 0x8000) != 0; };
  value("AND", a & b);
  flag("AND Z", (a & b) == 0);
  value("BIC", a & ~b);
  value("OR", a | b);
  value("XOR", a ^ b);
  flag("XOR S", negative(a ^ b));
  value("AND #6", a & 6);
  value("BIC #3", a & ~3);
  value("OR #8", a | 8);
  value("XOR #15", a ^ 15);
  value("NOT", (uint16_t)~a);
  value("SWAP", (uint16_t)(a << 8 | a >> 8));
  const uint16_t extended = (uint16_t)(int8_t)(a & 0xFF);
  value("SEX", extended);
  flag("SEX S", negative(extended));
  value("LOB", a & 0xFF);
  flag("LOB S", (a & 0x80) != 0);
  value("HIB", a >> 8);
  flag("HIB S", (a & 0x8000) != 0);
  value("LSR", a >> 1);
  flag("LSR Z", (a >> 1) == 0);
  flag("LSR CY", a & 1);
  flag("LSR S", false);
  value("ROL", (uint16_t)(a << 1 | (a & 1)));
  flag("ROL CY", negative(a));
  const uint16_t rotated = (uint16_t)((negative(a) ? 0x8000 : 0) | a >> 1);
  value("ROR", rotated);
  flag("ROR CY", a & 1);
  flag("ROR S", negative(rotated));
  value("MOVES", a);
  flag("MOVES Z", a == 0);
  flag("MOVES S", negative(a));
  flag("MOVES OV", (a & 0x80) != 0);
  value("INC $FFFF", 0);
  flag("INC Z", true);
  value("DEC 0", 0xFFFF);
  flag("DEC S", true);
  value("the LINK/JMP subroutine", 0x5AA5);
  value("the code in bank 1", 0xF00D);

  const uint8_t* ram = g_snes->cart->sram;
  for (size_t i = 0; i < want.size(); ++i) {
    const uint32_t at = 0x100 + 2 * (uint32_t)i;
    EXPECT_EQ(ram[at] | ram[at + 1] << 8, want[i].second) << "word " << i << " at $" << std::hex << at << ": "
                                                           << want[i].first;
  }
  EXPECT_EQ(ram[0x100 + 2 * want.size()], 0) << "the program stored more than the test expects";

  // RAM written by SBK, SMS, STW/STB and through RAMB.
  struct Byte {
    uint32_t at;
    uint8_t value;
    const char* what;
  };
  for (const Byte& b : {Byte{0x40, 0x5B, "SBK low"}, Byte{0x41, 0xA5, "SBK high"}, Byte{0x44, 0x5B, "SMS low"},
                        Byte{0x45, 0xA5, "SMS high"}, Byte{0x48, 0x13, "SBK at an odd address, high"},
                        Byte{0x49, 0x57, "SBK at an odd address, low"}, Byte{0x4A, 0xEF, "STB"},
                        Byte{0x4B, 0x00, "STB leaves the next byte"}, Byte{0x10050, 0xDE, "RAMB 1, low"},
                        Byte{0x10051, 0xC0, "RAMB 1, high"}, Byte{0x50, 0x00, "RAMB 1 leaves bank $70"}})
    EXPECT_EQ(ram[b.at], b.value) << b.what;

  expect_irqs_taken(1);
  EXPECT_EQ(g_snes->cart->gsu->pbr, 0) << "the long jump back";
  bridge_test::reset_bridge_state();
}

// The whole machine saved while the GSU is in the middle of a program (pixels pending in its
// caches, the ROM buffer and RAM write in flight): save, load, save gives the same bytes, and the
// loaded GSU carries on to draw the same RAM as one never saved.
TEST(GsuProgram, MachineStateWithTheGsuMidProgramRoundTrips) {
  ASSERT_TRUE(bridge_test::load_fixture("gsu_plot_loop"));
  Gsu* gsu = g_snes->cart->gsu;
  ASSERT_NE(gsu, nullptr);
  // Frames end wherever the GSU is; the fixture keeps it busy most of the time.
  for (int f = 0; f < 60 && !(gsu->sfr & kGsuSfrG && gsu->pix_primary.bitpend); ++f) snes_run_frame(0);
  ASSERT_TRUE(gsu->sfr & kGsuSfrG && gsu->pix_primary.bitpend) << "no frame ended with pixels pending";
  auto save = [] { return tw_test::serialize_to_bytes([](StateStream* s) { snes_serialize(g_snes, s); }); };
  auto load = [](const std::vector<uint8_t>& bytes) {
    StateStream in = state_stream_memory_reader(bytes.data(), bytes.size());
    snes_serialize(g_snes, &in);
    return !in.error;
  };
  auto section = [] {
    const Gsu* chip = g_snes->cart->gsu;
    const uint8_t* block = reinterpret_cast<const uint8_t*>(chip->r);
    return std::vector<uint8_t>(block, block + kGsuSectionSize);
  };
  auto ram = [] { return std::vector<uint8_t>(g_snes->cart->sram, g_snes->cart->sram + g_snes->cart->sram_size); };
  const std::vector<uint8_t> first = save();
  ASSERT_TRUE(load(first));
  EXPECT_EQ(save(), first);
  EXPECT_TRUE(g_snes->cart->gsu->sfr & kGsuSfrG);

  const uint64_t later = g_cpu.master_clock + 200000;
  cart_catch_up(g_snes->cart, later);
  const std::vector<uint8_t> ram_on = ram(), gsu_on = section();
  ASSERT_TRUE(load(first));
  cart_catch_up(g_snes->cart, later);
  EXPECT_TRUE(ram() == ram_on) << "the loaded GSU drew something else";
  EXPECT_TRUE(section() == gsu_on) << "the loaded GSU ended elsewhere";
  bridge_test::reset_bridge_state();
}

}  // namespace
