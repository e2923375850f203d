// The core's own rules that the public vectors do not reach: cycle costs of the addressing modes,
// interrupt entries, WAI and STP, block moves across bank edges, decimal arithmetic, the word fast
// paths, the state block and the title's PEA flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu65816.h"
#include "machine/cpu/cpu65816_step.h"
#include "services/state_stream.h"

namespace {

// Flat 16 MiB memory covering the whole 24-bit space. It logs the order of byte writes and, when
// serve_words is set, serves word accesses and logs their address pairs and read-modify-write
// flags, so a test can tell which path the core took.
struct TestBus {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
  std::vector<uint32_t> write_order;
  // While false, both word callbacks return false and the core must fall back to byte accesses.
  bool serve_words = false;
  int word_reads = 0;
  std::vector<uint8_t> word_write_flags;
  std::vector<std::pair<uint32_t, uint32_t>> word_addresses;
};

uint8_t bus_read(void* ctx, uint32_t address) { return static_cast<TestBus*>(ctx)->mem[address & 0xFFFFFF]; }
void bus_write(void* ctx, uint32_t address, uint8_t value) {
  TestBus* bus = static_cast<TestBus*>(ctx);
  bus->mem[address & 0xFFFFFF] = value;
  bus->write_order.push_back(address);
}
// The lo and hi addresses need not be adjacent: a bank-zero wrap passes $00FFFF and $000000. The
// value is assembled low byte first.
bool bus_read_word(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  TestBus* bus = static_cast<TestBus*>(ctx);
  if (!bus->serve_words) return false;
  bus->word_reads++;
  bus->word_addresses.emplace_back(lo, hi);
  *out = (uint16_t)(bus->mem[lo] | bus->mem[hi] << 8);
  return true;
}
// The rmw argument is recorded so a test can tell a plain store from the write of a
// read-modify-write.
bool bus_write_word(void* ctx, uint32_t lo, uint32_t hi, uint16_t value, uint8_t rmw) {
  TestBus* bus = static_cast<TestBus*>(ctx);
  if (!bus->serve_words) return false;
  bus->word_write_flags.push_back(rmw);
  bus->word_addresses.emplace_back(lo, hi);
  bus->mem[lo] = (uint8_t)value;
  bus->mem[hi] = (uint8_t)(value >> 8);
  return true;
}

class Cpu65816Test : public ::testing::Test {
 protected:
  // The vectors must be in memory before cpu_reset, which takes PC from $FFFC. The word callbacks
  // are attached after creation, directly on the core.
  void SetUp() override {
    cpu = cpu_create(&bus, bus_read, bus_write);
    ASSERT_NE(cpu, nullptr);
    cpu->read_word = bus_read_word;
    cpu->write_word = bus_write_word;
    cpu_set_brk_report(cpu, 0);
    // Vectors: reset $8000, IRQ $9000, NMI $9100, BRK $9200, COP $9300, emulation BRK $9400.
    poke16(0xFFFC, 0x8000);
    poke16(0xFFEE, 0x9000);
    poke16(0xFFEA, 0x9100);
    poke16(0xFFE6, 0x9200);
    poke16(0xFFE4, 0x9300);
    poke16(0xFFFE, 0x9400);
    cpu_reset(cpu);
  }
  void TearDown() override { std::free(cpu); }

  void poke16(uint32_t address, uint16_t v) {
    bus.mem[address] = (uint8_t)v;
    bus.mem[address + 1] = (uint8_t)(v >> 8);
  }
  void load(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) bus.mem[address++ & 0xFFFFFF] = b;
  }
  // Native mode with the given M and X, code at bank:pc.
  void native(uint8_t m, uint8_t x, uint32_t pc24 = 0x008000) {
    cpu->flag_e = 0;
    cpu->s = 0x1FF0;
    // Pending interrupts, WAI and STP are cleared so that each case in a loop starts from a quiet
    // core.
    cpu->irq_wanted = cpu->nmi_wanted = cpu->waiting = cpu->stopped = 0;
    cpu_set_p(cpu, (uint8_t)(m << 5 | x << 4 | 0x04));
    cpu->pb = (uint8_t)(pc24 >> 16);
    cpu->pc = (uint16_t)pc24;
  }

  TestBus bus;
  Cpu65816* cpu = nullptr;
};

// In emulation mode the first push after reset writes $0100, then S wraps to $01FF within page one
// rather than to $00FF.
TEST_F(Cpu65816Test, ResetStartsInEmulationAtTheResetVectorAndFirstPushWrapsIntoPageOne) {
  EXPECT_EQ(cpu->pc, 0x8000);
  EXPECT_EQ(cpu->s, 0x0100);
  EXPECT_EQ(cpu->flag_e, 1);
  EXPECT_EQ(cpu->flag_m, 1);
  EXPECT_EQ(cpu->flag_x, 1);
  EXPECT_EQ(cpu->flag_i, 1);
  load(0x8000, {0x48});  // PHA
  cpu->a = 0x1242;
  EXPECT_EQ(cpu_step(cpu), 3u);
  EXPECT_EQ(bus.mem[0x0100], 0x42);
  EXPECT_EQ(cpu->s, 0x01FF);
}

struct CycleCase {
  const char* what;
  std::vector<uint8_t> code;
  std::function<void(Cpu65816*)> setup;
  uint32_t cycles;
};

TEST_F(Cpu65816Test, CycleCostsFollowWidthsDirectPageAndIndexCrossing) {
  // Costs traced from the cases: a direct-page load costs 3, one more for a 16-bit M and one more
  // when D's low byte is nonzero (D=$0001, M=0: 5; D=$0100: 3). $10FF,X pays a cycle for crossing
  // into $11xx only with 8-bit X, while 16-bit X always pays it. Stores always pay the index
  // cycle.
  const CycleCase cases[] = {
      {"LDA $12, D=$0001, M=0", {0xA5, 0x12}, [](Cpu65816* c) { c->flag_m = 0; c->d = 0x0001; }, 5},
      {"LDA $12, D=$0100, M=1", {0xA5, 0x12}, [](Cpu65816* c) { c->d = 0x0100; }, 3},
      {"LDA $10FF,X, 8-bit X=1", {0xBD, 0xFF, 0x10}, [](Cpu65816* c) { c->x = 1; }, 5},
      {"LDA $10FF,X, 8-bit X=0", {0xBD, 0xFF, 0x10}, [](Cpu65816* c) { c->x = 0; }, 4},
      {"LDA $10FF,X, 16-bit X=0", {0xBD, 0xFF, 0x10}, [](Cpu65816* c) { c->flag_x = 0; c->x = 0; }, 5},
      {"STA $10FF,X never pays the crossing", {0x9D, 0xFF, 0x10}, [](Cpu65816* c) { c->x = 1; }, 5},
      {"LDA ($10),Y crossing a page", {0xB1, 0x10},
       [](Cpu65816* c) { c->y = 0x20; static_cast<TestBus*>(c->bus_context)->mem[0x10] = 0xF0; }, 6},
      {"LDA ($10),Y same page", {0xB1, 0x10}, [](Cpu65816* c) { c->y = 0x02; }, 5},
      {"LDA #imm, M=0", {0xA9, 0x34, 0x12}, [](Cpu65816* c) { c->flag_m = 0; }, 3},
      {"LDX #imm, X=0", {0xA2, 0x34, 0x12}, [](Cpu65816* c) { c->flag_x = 0; }, 3},
      {"ASL $10, M=0", {0x06, 0x10}, [](Cpu65816* c) { c->flag_m = 0; }, 7},
      {"INC $1000,X, M=0", {0xFE, 0x00, 0x10}, [](Cpu65816* c) { c->flag_m = 0; }, 9},
      {"STA $1000, M=0", {0x8D, 0x00, 0x10}, [](Cpu65816* c) { c->flag_m = 0; }, 5},
      {"PHA, M=0", {0x48}, [](Cpu65816* c) { c->flag_m = 0; }, 4},
      {"PLX, X=0", {0xFA}, [](Cpu65816* c) { c->flag_x = 0; }, 5},
      {"PEI ($10), D=$0001", {0xD4, 0x10}, [](Cpu65816* c) { c->d = 1; }, 7},
      {"BNE taken", {0xD0, 0x10}, [](Cpu65816* c) { c->flag_z = 0; }, 3},
      {"BNE not taken", {0xD0, 0x10}, [](Cpu65816* c) { c->flag_z = 1; }, 2},
      // BRA and BRL always take the taken cycle on top of their table cost; no page-cross cycle.
      {"BRA across a page in emulation", {0x80, 0x7F},
       [](Cpu65816* c) { c->flag_e = 1; cpu_set_p(c, cpu_get_p(c)); c->pc = 0x80F0; }, 4},
      {"BRL", {0x82, 0x00, 0x10}, [](Cpu65816*) {}, 5},
      {"JSL", {0x22, 0x00, 0x90, 0x00}, [](Cpu65816*) {}, 8},
      {"REP #$30", {0xC2, 0x30}, [](Cpu65816*) {}, 3},
      {"MVN one byte", {0x54, 0x01, 0x02}, [](Cpu65816* c) { c->a = 5; }, 7},
  };
  for (const CycleCase& tc : cases) {
    native(1, 1);
    cpu->x = cpu->y = 0;
    cpu->d = 0;
    for (size_t i = 0; i < tc.code.size(); i++) bus.mem[0x8000 + i] = tc.code[i];
    tc.setup(cpu);
    // The BRA case moves PC to $80F0, so its code is copied again there.
    if (cpu->pc != 0x8000)
      for (size_t i = 0; i < tc.code.size(); i++) bus.mem[cpu->pc + i] = tc.code[i];
    EXPECT_EQ(cpu_step(cpu), tc.cycles) << tc.what;
    EXPECT_EQ(cpu->cycles, tc.cycles) << tc.what;
    // Only memory below $FF00 is cleared, so the vectors at $FFE4-$FFFF survive for the next case.
    std::fill(bus.mem.begin(), bus.mem.begin() + 0x10000 - 0x100, 0);
  }
}

struct AddressCase {
  const char* what;
  std::vector<uint8_t> code;
  std::function<void(Cpu65816*, TestBus*)> setup;
  uint32_t target;  // where the loaded byte must come from
};

TEST_F(Cpu65816Test, OperandAddressesWrapInBankZeroAndCarryIntoTheBankElsewhere) {
  // Traced: D=$FFF0 plus $20 gives $10010, which wraps to $0010 in bank 0. A (dp),Y pointer of
  // $FFF0 in bank $7E plus Y=$20 gives $7F0010. $20FFFF plus X=2 gives $210001. In emulation with
  // D=0, $FF plus X=1 reaches $0100, not $0000.
  const AddressCase cases[] = {
      {"dp,X wraps at $FFFF in bank 0", {0xB5, 0x20}, [](Cpu65816* c, TestBus*) { c->d = 0xFFF0; c->x = 0x00; },
       0x000010},
      {"(dp),Y carries into the next bank", {0xB1, 0x10},
       [](Cpu65816* c, TestBus* b) { c->db = 0x7E; c->y = 0x20; b->mem[0x10] = 0xF0; b->mem[0x11] = 0xFF; }, 0x7F0010},
      {"abs,X carries into the next bank", {0xBD, 0xF0, 0xFF}, [](Cpu65816* c, TestBus*) { c->db = 0x12; c->x = 0x20; },
       0x130010},
      {"(dp,X) reads its pointer in bank 0", {0xA1, 0x10},
       [](Cpu65816* c, TestBus* b) { c->db = 0x05; c->x = 0x04; b->mem[0x14] = 0x34; b->mem[0x15] = 0x12; }, 0x051234},
      {"[dp],Y uses the 24-bit pointer", {0xB7, 0x10},
       [](Cpu65816* c, TestBus* b) { c->y = 0x10; b->mem[0x10] = 0xF8; b->mem[0x11] = 0xFF; b->mem[0x12] = 0x40; },
       0x410008},
      {"(sr,S),Y", {0xB3, 0x02},
       [](Cpu65816* c, TestBus* b) { c->db = 0x02; c->y = 0x01; b->mem[0x1FF2] = 0x00; b->mem[0x1FF3] = 0x30; },
       0x023001},
      {"long,X carries into the next bank", {0xBF, 0xFF, 0xFF, 0x20}, [](Cpu65816* c, TestBus*) { c->x = 0x02; },
       0x210001},
      {"dp,X in emulation mode does not wrap inside the page", {0xB5, 0xFF},
       [](Cpu65816* c, TestBus*) { c->flag_e = 1; cpu_set_p(c, cpu_get_p(c)); c->x = 0x01; }, 0x000100},
  };
  // Each case plants $5A at its target and checks that it arrives in A's low byte.
  for (const AddressCase& tc : cases) {
    native(1, 1);
    cpu->x = cpu->y = 0;
    cpu->d = 0;
    cpu->db = 0;
    for (size_t i = 0; i < tc.code.size(); i++) bus.mem[0x8000 + i] = tc.code[i];
    tc.setup(cpu, &bus);
    bus.mem[tc.target] = 0x5A;
    cpu_step(cpu);
    EXPECT_EQ(cpu->a & 0xFF, 0x5A) << tc.what;
    // The target can lie outside the first $2000 bytes, so it is cleared on its own. The fill
    // below clears the direct-page pointers and the (sr,S) pointer at $1FF2.
    bus.mem[tc.target] = 0;
    std::fill(bus.mem.begin(), bus.mem.begin() + 0x2000, 0);
  }
}

// Four instructions run here with 16-bit A and index: LDA $FFFF, STA $2000, INC $2000 and LDA $FF.
TEST_F(Cpu65816Test, SixteenBitOperandsUseTheWordPathsOrByteOrderFallbacks) {
  native(0, 0);
  cpu->db = 0x12;
  load(0x8000, {0xAD, 0xFF, 0xFF, 0x8D, 0x00, 0x20, 0xEE, 0x00, 0x20, 0xA5, 0xFF});  // LDA; STA; INC; LDA dp
  bus.mem[0x12FFFF] = 0x34;
  bus.mem[0x130000] = 0x12;
  bus.serve_words = true;
  cpu_step(cpu);
  EXPECT_EQ(cpu->a, 0x1234);
  ASSERT_EQ(bus.word_addresses.size(), 1u);
  // With DB=$12, the word at $FFFF has its high byte in the next bank.
  EXPECT_EQ(bus.word_addresses[0], std::make_pair(0x12FFFFu, 0x130000u));
  cpu_step(cpu);
  cpu_step(cpu);
  // The plain store reports rmw 0 and the INC write reports 1. The INC turns $1234 into $1235, so
  // the low byte is $35.
  EXPECT_EQ(bus.word_write_flags, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(bus.mem[0x122000], 0x35);
  cpu->d = 0xFF00;
  cpu_step(cpu);  // LDA $FF with D=$FF00: bytes at $00FFFF and $000000
  EXPECT_EQ(bus.word_addresses.back(), std::make_pair(0x00FFFFu, 0x000000u));

  // Without the fast paths: a store writes low then high, a read-modify-write high then low.
  bus.serve_words = false;
  bus.write_order.clear();
  native(0, 0);
  cpu->db = 0x12;
  cpu_step(cpu);
  cpu_step(cpu);
  cpu_step(cpu);
  // The store writes $122000 then $122001; the INC writes $122001 then $122000.
  EXPECT_EQ(bus.write_order, (std::vector<uint32_t>{0x122000, 0x122001, 0x122001, 0x122000}));
}

struct InterruptCase {
  const char* what;
  uint8_t emulation;
  uint8_t is_nmi;
  uint16_t handler;
};

TEST_F(Cpu65816Test, InterruptEntriesUseTheNativeFormInBothModes) {
  const InterruptCase cases[] = {
      {"IRQ native", 0, 0, 0x9000},
      {"NMI native", 0, 1, 0x9100},
      {"IRQ emulation", 1, 0, 0x9000},
      {"NMI emulation", 1, 1, 0x9100},
  };
  for (const InterruptCase& tc : cases) {
    native(1, 1, 0x128765);
    cpu->flag_i = 0;
    cpu->flag_d = 1;
    if (tc.emulation) {
      cpu->flag_e = 1;
      cpu->s = 0x01F0;
      // cpu_set_p is called after setting flag_e so the emulation-mode rules on P and S take
      // effect.
      cpu_set_p(cpu, cpu_get_p(cpu));
    }
    const uint16_t s0 = cpu->s;
    const uint8_t p0 = cpu_get_p(cpu);
    const uint64_t insns = cpu_total_instructions();
    const uint64_t total = cpu_total_cycles();
    (tc.is_nmi ? cpu->nmi_wanted : cpu->irq_wanted) = 1;
    EXPECT_EQ(cpu_step(cpu), 8u) << tc.what;
    EXPECT_EQ(bus.mem[s0], 0x12) << tc.what;
    EXPECT_EQ(bus.mem[s0 - 1], 0x87) << tc.what;
    EXPECT_EQ(bus.mem[s0 - 2], 0x65) << tc.what;
    EXPECT_EQ(bus.mem[s0 - 3], p0) << tc.what;
    EXPECT_EQ(cpu->s, (uint16_t)(s0 - 4)) << tc.what;
    EXPECT_EQ(cpu->pb, 0) << tc.what;
    EXPECT_EQ(cpu->pc, tc.handler) << tc.what;
    EXPECT_EQ(cpu->flag_i, 1) << tc.what;
    EXPECT_EQ(cpu->flag_d, 0) << tc.what;
    EXPECT_EQ(cpu->irq_wanted | cpu->nmi_wanted, 0) << tc.what;
    EXPECT_EQ(cpu_total_instructions(), insns) << "interrupt entries are not counted";
    EXPECT_EQ(cpu_total_cycles(), total);
  }
}

// With both wanted, NMI is taken first and IRQ stays pending. The NMI entry sets I, so the IRQ
// waits until CLI has run.
TEST_F(Cpu65816Test, NmiGoesFirstAndIrqWaitsForIClear) {
  native(1, 1);
  load(0x8000, {0xEA, 0x58});  // NOP; CLI
  cpu->irq_wanted = cpu->nmi_wanted = 1;
  cpu_step(cpu);
  EXPECT_EQ(cpu->pc, 0x9100);
  EXPECT_EQ(cpu->irq_wanted, 1);
  // The NMI handler address holds zeros, so PC is pointed back at the NOP.
  cpu->pc = 0x8000;
  EXPECT_EQ(cpu_step(cpu), 2u);  // I = 1: the NOP runs, the IRQ stays wanted
  EXPECT_EQ(cpu->pc, 0x8001);
  cpu_step(cpu);  // CLI
  cpu_step(cpu);
  EXPECT_EQ(cpu->pc, 0x9000);
  EXPECT_EQ(cpu->irq_wanted, 0);
}

TEST_F(Cpu65816Test, WaiWakesOnIrqEvenWithIMaskedAndContinuesWithoutTheHandler) {
  native(1, 1);
  load(0x8000, {0xCB, 0xE8});  // WAI; INX
  cpu_step(cpu);
  EXPECT_EQ(cpu->waiting, 1);
  EXPECT_EQ(cpu_step(cpu), 1u);
  EXPECT_EQ(cpu->pc, 0x8001);
  cpu->irq_wanted = 1;
  EXPECT_EQ(cpu_step(cpu), 2u);
  EXPECT_EQ(cpu->waiting, 0);
  EXPECT_EQ(cpu->x, 1);
  EXPECT_EQ(cpu->irq_wanted, 1);

  native(1, 1);
  cpu->flag_i = 0;
  cpu_step(cpu);
  cpu->irq_wanted = 1;
  EXPECT_EQ(cpu_step(cpu), 8u);
  EXPECT_EQ(cpu->pc, 0x9000);
  // S starts at $1FF0, where PB goes, so PCH and PCL land at $1FEF and $1FEE.
  EXPECT_EQ(bus.mem[0x1FEF], 0x80);  // return address is the instruction after WAI
  EXPECT_EQ(bus.mem[0x1FEE], 0x01);
}

// A stopped core costs 1 cycle per step, ignores pending NMI and IRQ, and keeps PC. Only cpu_reset
// clears stopped and the pending NMI.
TEST_F(Cpu65816Test, StpHaltsUntilReset) {
  native(1, 1);
  load(0x8000, {0xDB});
  cpu_step(cpu);
  EXPECT_EQ(cpu->stopped, 1);
  cpu->nmi_wanted = cpu->irq_wanted = 1;
  for (int i = 0; i < 3; i++) EXPECT_EQ(cpu_step(cpu), 1u);
  EXPECT_EQ(cpu->pc, 0x8001);
  cpu_reset(cpu);
  EXPECT_EQ(cpu->stopped, 0);
  EXPECT_EQ(cpu->nmi_wanted, 0);
}

// A=2 moves three bytes, one per 7-cycle step. PC stays on the MVN until A wraps to $FFFF. X goes
// $FFFE, $FFFF, then wraps to $0000 inside source bank $12, and Y wraps from $FFFF to $0000 inside
// bank $34. DB ends as the destination bank.
TEST_F(Cpu65816Test, MvnMovesOneBytePerStepAndIndexesWrapInsideTheirBanks) {
  native(1, 0);
  load(0x8000, {0x54, 0x34, 0x12});  // MVN dst=$34 src=$12
  cpu->a = 2;
  cpu->x = 0xFFFE;
  cpu->y = 0xFFFF;
  load(0x12FFFE, {0xA1, 0xA2});
  bus.mem[0x120000] = 0xA3;
  bus.mem[0x130000] = 0xEE;  // must not be read: the source bank does not advance
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(cpu_step(cpu), 7u);
    EXPECT_EQ(cpu->pc, i < 2 ? 0x8000 : 0x8003);
  }
  EXPECT_EQ(cpu->a, 0xFFFF);
  EXPECT_EQ(cpu->x, 0x0001);
  EXPECT_EQ(cpu->y, 0x0002);
  EXPECT_EQ(cpu->db, 0x34);
  EXPECT_EQ(bus.mem[0x34FFFF], 0xA1);
  EXPECT_EQ(bus.mem[0x340000], 0xA2);
  EXPECT_EQ(bus.mem[0x340001], 0xA3);
  EXPECT_EQ(bus.mem[0x350000], 0x00);
}

// MVP decrements. The first byte is $B1 from $120001 to $340000. Y then drops from $00 to $FF, not
// $FFFF, because 8-bit indexes are cut, so the second byte lands at $3400FF.
TEST_F(Cpu65816Test, MvpWithEightBitIndexesCutsXAndYToEightBits) {
  native(0, 1);
  load(0x8000, {0x44, 0x34, 0x12});  // MVP dst=$34 src=$12
  cpu->a = 1;
  cpu->x = 0x01;
  cpu->y = 0x00;
  load(0x120000, {0xB0, 0xB1});
  cpu_step(cpu);
  cpu_step(cpu);
  EXPECT_EQ(cpu->a, 0xFFFF);
  EXPECT_EQ(bus.mem[0x340000], 0xB1);
  EXPECT_EQ(bus.mem[0x3400FF], 0xB0);
  EXPECT_EQ(cpu->x, 0x00FF);
  EXPECT_EQ(cpu->y, 0x00FE);
}

// ---- decimal mode ----

uint32_t to_bcd(uint32_t n) {
  uint32_t r = 0;
  // Packs decimal digits into nibbles: 58 gives $58 and 1234 gives $1234. Zero gives 0.
  for (int shift = 0; n; shift += 4, n /= 10) r |= (n % 10) << shift;
  return r;
}

class Cpu65816DecimalTest : public Cpu65816Test {
 protected:
  // Runs ADC #v or SBC #v in decimal mode; returns A, leaves flags in the core.
  uint16_t run(uint8_t opcode, bool wide, uint16_t a, uint16_t v, uint8_t carry) {
    // cpu_execute_opcode is handed the opcode, so PC must already point at the operand. Both
    // operand bytes are written so the same layout serves either width.
    cpu->pc = 0x8001;  // just past the opcode
    bus.mem[0x8000] = opcode;
    bus.mem[0x8001] = (uint8_t)v;
    bus.mem[0x8002] = (uint8_t)(v >> 8);
    cpu->flag_m = !wide;
    cpu->flag_d = 1;
    cpu->flag_c = carry;
    cpu->a = a;
    cpu_execute_opcode(cpu, opcode);  // not through cpu_step: keeps the sweep quick
    // In 8-bit mode the high byte of A is kept by the core, so it is masked off here.
    return wide ? cpu->a : (uint16_t)(cpu->a & 0xFF);
  }
  // Checks against plain integer arithmetic. ADC wraps modulo 100 or 10000 and sets carry when the
  // sum reaches the modulus. SBC borrows 1-carry: 3-5 with carry set is -2, read as 98 with carry
  // clear.
  void check(bool wide, uint32_t a, uint32_t v, uint8_t carry) {
    const uint32_t modulus = wide ? 10000 : 100;
    uint16_t got = run(0x69, wide, (uint16_t)to_bcd(a), (uint16_t)to_bcd(v), carry);
    uint32_t sum = a + v + carry;
    ASSERT_EQ(got, to_bcd(sum % modulus)) << "ADC " << a << "+" << v << "+" << (int)carry;
    ASSERT_EQ(cpu->flag_c, sum >= modulus) << "ADC " << a << "+" << v;
    ASSERT_EQ(cpu->flag_z, sum % modulus == 0);
    got = run(0xE9, wide, (uint16_t)to_bcd(a), (uint16_t)to_bcd(v), carry);
    int diff = (int)a - (int)v - (1 - carry);
    ASSERT_EQ(got, to_bcd((uint32_t)((diff + (int)modulus) % (int)modulus))) << "SBC " << a << "-" << v;
    ASSERT_EQ(cpu->flag_c, diff >= 0) << "SBC " << a << "-" << v << " c=" << (int)carry;
  }
};

// Traced: 58+46 is 104, giving $04 with carry. 40-13 with carry set is 27. 9999+1 wraps to $0000
// with carry.
TEST_F(Cpu65816DecimalTest, WorkedExamples) {
  native(1, 1);
  EXPECT_EQ(run(0x69, false, 0x58, 0x46, 0), 0x04);
  EXPECT_EQ(cpu->flag_c, 1);
  EXPECT_EQ(run(0xE9, false, 0x40, 0x13, 1), 0x27);
  EXPECT_EQ(cpu->flag_c, 1);
  EXPECT_EQ(run(0x69, true, 0x9999, 0x0001, 0), 0x0000);
  EXPECT_EQ(cpu->flag_c, 1);
}

TEST_F(Cpu65816DecimalTest, EightBitAdcAndSbcOverEveryBcdPairMatchDecimalArithmetic) {
  native(1, 1);
  for (uint32_t a = 0; a < 100; a++)
    for (uint32_t v = 0; v < 100; v++)
      for (uint8_t carry = 0; carry < 2; carry++) {
        check(false, a, v, carry);
        // The sweep stops at the first fatal failure rather than reporting thousands.
        if (HasFatalFailure()) return;
      }
}

TEST_F(Cpu65816DecimalTest, SixteenBitAdcAndSbcOverABcdSweepMatchDecimalArithmetic) {
  native(0, 1);
  std::vector<uint32_t> values = {0, 1, 9, 10, 99, 100, 999, 1000, 4999, 5000, 9000, 9990, 9998, 9999};
  // The edge values above are joined by every 97th number up to 9999.
  for (uint32_t n = 0; n < 10000; n += 97) values.push_back(n);
  for (uint32_t a : values)
    for (uint32_t v : values)
      for (uint8_t carry = 0; carry < 2; carry++) {
        check(true, a, v, carry);
        if (HasFatalFailure()) return;
      }
  // The high byte of A is left alone by 8-bit decimal arithmetic.
  native(1, 1);
  // $19+$01 is $20 in BCD, and the high byte $AB must stay as it was.
  run(0x69, false, 0xAB19, 0x01, 0);
  EXPECT_EQ(cpu->a, 0xAB20);
}

// ---- stack, calls, BRK/COP ----

TEST_F(Cpu65816Test, TxsInEmulationKeepsSixteenBitsAndTheNextPushWrapsIntoPageOne) {
  // In emulation, TXS with X=$FF sets S to $00FF, not $01FF. The PHA writes at $00FF, and the
  // decrement then wraps S to $01FE inside page one.
  load(0x8000, {0x9A, 0x48});  // TXS; PHA
  cpu->x = 0xFF;
  cpu->a = 0x77;
  cpu_step(cpu);
  EXPECT_EQ(cpu->s, 0x00FF);
  cpu_step(cpu);
  EXPECT_EQ(bus.mem[0x00FF], 0x77);
  EXPECT_EQ(cpu->s, 0x01FE);
}

// The JSL starts at S=$0100: PB goes to $0100, and the return address $8003 (the JSL's last byte)
// wraps to $01FF and $01FE. RTL adds one, giving $8004, and restores S to $0100.
TEST_F(Cpu65816Test, EmulationStackWrapsInPageOneForJslAndRtiPullsPb) {
  load(0x8000, {0x22, 0x00, 0x90, 0x05});  // JSL $05:9000
  cpu->s = 0x0100;
  cpu->pb = 0x00;
  cpu_step(cpu);
  EXPECT_EQ(cpu->s, 0x01FD);
  EXPECT_EQ(bus.mem[0x0100], 0x00);  // PB
  EXPECT_EQ(bus.mem[0x01FF], 0x80);  // return address high: $8003
  EXPECT_EQ(bus.mem[0x01FE], 0x03);
  EXPECT_EQ(cpu->pb, 0x05);
  load(0x059000, {0x6B});  // RTL
  cpu_step(cpu);
  EXPECT_EQ(cpu->pb, 0x00);
  EXPECT_EQ(cpu->pc, 0x8004);
  EXPECT_EQ(cpu->s, 0x0100);

  // RTI in emulation mode pulls P, PC and PB (the entry pushed PB too) and costs 7.
  cpu->s = 0x01F0;
  // With S=$01F0, pulls start at $01F1. P=$03 sets C and Z, while M stays 1 in emulation mode.
  load(0x01F1, {0x03, 0x34, 0x12, 0x7E});  // P, PCL, PCH, PB
  load(0x008004, {0x40});
  EXPECT_EQ(cpu_step(cpu), 7u);
  EXPECT_EQ(cpu->pb, 0x7E);
  EXPECT_EQ(cpu->pc, 0x1234);
  EXPECT_EQ(cpu->flag_c, 1);
  EXPECT_EQ(cpu->flag_m, 1);
  EXPECT_EQ(cpu->s, 0x01F4);
}

// Native BRK at $03:8000 pushes PB $03, then PC $8002 past the signature byte, then P, and vectors
// to $9200. After the reset, emulation BRK costs 7, pushes no PB, sets bit 4 in the pushed P and
// uses $FFFE. COP pushes four bytes even in emulation mode.
TEST_F(Cpu65816Test, BrkAndCopVectorByMode) {
  native(1, 1, 0x038000);
  load(0x038000, {0x00, 0xEE});
  cpu->flag_d = 1;
  EXPECT_EQ(cpu_step(cpu), 8u);
  EXPECT_EQ(cpu->pc, 0x9200);
  EXPECT_EQ(cpu->pb, 0);
  EXPECT_EQ(bus.mem[0x1FF0], 0x03);
  EXPECT_EQ(bus.mem[0x1FEE], 0x02);  // PC after the signature byte
  EXPECT_EQ(cpu->flag_d, 0);
  EXPECT_EQ(cpu->flag_i, 1);

  cpu_reset(cpu);
  load(0x8000, {0x00, 0xEE});
  cpu->s = 0x01F0;
  EXPECT_EQ(cpu_step(cpu), 7u);
  EXPECT_EQ(cpu->pc, 0x9400);
  EXPECT_EQ(bus.mem[0x01F0], 0x80);
  EXPECT_EQ(bus.mem[0x01EF], 0x02);
  EXPECT_EQ(bus.mem[0x01EE] & 0x10, 0x10);
  EXPECT_EQ(cpu->s, 0x01ED);

  // COP takes the native entry in emulation mode too.
  cpu_reset(cpu);
  load(0x8000, {0x02, 0x00});
  cpu->s = 0x01F0;
  EXPECT_EQ(cpu_step(cpu), 8u);
  EXPECT_EQ(cpu->pc, 0x9300);
  EXPECT_EQ(cpu->s, 0x01EC);
}

// Ten BRKs print only eight lines. rfind(..., 0) succeeds only if the first line matches exactly.
TEST_F(Cpu65816Test, BrkReportPrintsEightLinesPerProcess) {
  cpu_set_brk_report(cpu, 1);
  cpu_set_brk_report(nullptr, 1);  // ignored
  native(0, 1, 0x7E1234);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10; i++) {
    // BRK vectors to $9200, so each pass puts PC back on the BRK.
    native(0, 1, 0x7E1234);
    bus.mem[0x7E1234] = 0x00;
    cpu_step(cpu);
  }
  std::string text = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 8u);
  EXPECT_EQ(text.rfind("[brk] architectural BRK at $7E:1234 (m=0 x=1 e=0 sp=$1FF0) -- vectoring; a guest that "
                       "reaches BRK is off the rails\n",
                       0),
            0u);
}

struct PeaCase {
  uint8_t title_flag;
  uint16_t operand;
  uint16_t y_after;
};

// PEA costs 5 cycles and pushes high then low at $1FF0 and $1FEF. Y is cleared only with the flag
// set and the operand $C2AE.
TEST_F(Cpu65816Test, PeaClearsYOnlyForTheTitleOperandAndOnlyWithTheTitleFlag) {
  EXPECT_EQ(cpu->title_pea_clears_y, 0) << "off after creation";
  const PeaCase cases[] = {
      {0, 0xC2AE, 0x1234},
      {1, 0xC2AE, 0x0000},
      {1, 0xC2AF, 0x1234},
  };
  for (const PeaCase& tc : cases) {
    native(1, 0);
    cpu->title_pea_clears_y = tc.title_flag;
    cpu->y = 0x1234;
    load(0x8000, {0xF4, (uint8_t)tc.operand, (uint8_t)(tc.operand >> 8)});
    EXPECT_EQ(cpu_step(cpu), 5u);
    EXPECT_EQ(cpu->y, tc.y_after) << std::hex << tc.operand << " flag " << (int)tc.title_flag;
    EXPECT_EQ(bus.mem[0x1FF0], tc.operand >> 8);
    EXPECT_EQ(bus.mem[0x1FEF], tc.operand & 0xFF);
  }
  cpu_reset(cpu);
  // The last case left the flag set, and cpu_reset does not clear it.
  EXPECT_EQ(cpu->title_pea_clears_y, 1) << "a reset leaves the runtime's choice alone";
}

// ---- P, state, counters ----

TEST_F(Cpu65816Test, SettingPAppliesWidthAndStackRules) {
  // SEP #$10 cuts X and Y to their low bytes. XCE swaps C and E, so E becomes 1, C becomes 0 and
  // S's high byte is forced to $01. REP #$30 then cannot clear M or X.
  native(0, 0);
  cpu->x = 0x1234;
  cpu->y = 0x5678;
  load(0x8000, {0xE2, 0x10, 0x38, 0xFB, 0xC2, 0x30});  // SEP #$10; SEC; XCE; REP #$30
  cpu_step(cpu);
  EXPECT_EQ(cpu->x, 0x34);
  EXPECT_EQ(cpu->y, 0x78);
  cpu_step(cpu);
  cpu_step(cpu);
  EXPECT_EQ(cpu->flag_e, 1);
  EXPECT_EQ(cpu->flag_c, 0);
  EXPECT_EQ(cpu->s, 0x01F0);
  cpu_step(cpu);
  EXPECT_EQ(cpu->flag_m, 1) << "emulation mode keeps 8-bit registers";
  EXPECT_EQ(cpu->flag_x, 1);
}

TEST_F(Cpu65816Test, StateBlockIsTwentyEightBytesAndRoundTrips) {
  native(0, 0, 0x7E4321);
  cpu->a = 0x1111;
  cpu->x = 0x2222;
  cpu->y = 0x3333;
  cpu->d = 0x4444;
  cpu->db = 0x55;
  cpu->waiting = 1;
  cpu->irq_wanted = 1;
  cpu->cycles = 9;
  StateStream size = state_stream_size_only();
  cpu_serialize(cpu, &size);
  // A size-only stream just counts bytes, which must match kCpuStateBytes.
  EXPECT_EQ(size.position, (size_t)kCpuStateBytes);

  uint8_t buffer[kCpuStateBytes];
  StateStream out = state_stream_memory_writer(buffer, sizeof buffer);
  cpu_serialize(cpu, &out);
  ASSERT_EQ(out.error, 0);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[8], 0x21);  // PC low byte
  EXPECT_EQ(buffer[12], 0x7E);  // PB
  Cpu65816* copy = cpu_create(nullptr, bus_read, bus_write);
  StateStream in = state_stream_memory_reader(buffer, sizeof buffer);
  cpu_serialize(copy, &in);
  ASSERT_EQ(in.error, 0);
  // Every field from a up to cycles must match. cycles itself is not in the block and stays 0 in
  // the new core.
  EXPECT_EQ(std::memcmp(&copy->a, &cpu->a, offsetof(Cpu65816, cycles) - offsetof(Cpu65816, a)), 0);
  EXPECT_EQ(copy->cycles, 0) << "the cycles byte is not saved";

  // A damaged block cannot leave flag bytes outside 0/1.
  std::memset(buffer + 14, 0xFF, 14);
  in = state_stream_memory_reader(buffer, sizeof buffer);
  cpu_serialize(copy, &in);
  EXPECT_EQ(copy->flag_n, 1);
  EXPECT_EQ(copy->brk_report, 1);
  EXPECT_EQ(copy->stopped, 1);

  // A truncated block reports the error through the stream.
  in = state_stream_memory_reader(buffer, 10);
  cpu_serialize(copy, &in);
  EXPECT_NE(in.error, 0);
  std::free(copy);
}

TEST_F(Cpu65816Test, StepsCountInstructionsAndRecordTheInstructionAddress) {
  uint32_t insn_addr = 0;
  // insn_addr_out receives the 24-bit address of each instruction as it executes.
  cpu->insn_addr_out = &insn_addr;
  native(1, 1, 0x05FFFF);
  // PC wraps from $FFFF to $0000 and PB stays $05.
  bus.mem[0x05FFFF] = 0xEA;  // NOP at the end of the bank: PC wraps, PB stays
  const uint64_t insns = cpu_total_instructions();
  const uint64_t cycles = cpu_total_cycles();
  EXPECT_EQ(cpu_step(cpu), 2u);
  EXPECT_EQ(insn_addr, 0x05FFFFu);
  EXPECT_EQ(cpu->pb, 0x05);
  EXPECT_EQ(cpu->pc, 0x0000);
  EXPECT_EQ(cpu_total_instructions(), insns + 1);
  EXPECT_EQ(cpu_total_cycles(), cycles + 2);
  EXPECT_GT(monotonic_ns(), 0u);
}

// A compile-time bus (as the benchmark uses) runs the same engine as the callbacks.
struct StaticBus {
  // The hooks are static and get the core rather than a context pointer, so the memory comes from
  // this static pointer.
  static TestBus* bus;
  static uint8_t read(Cpu65816*, uint32_t address) { return bus->mem[address & 0xFFFFFF]; }
  static void write(Cpu65816*, uint32_t address, uint8_t value) { bus->mem[address & 0xFFFFFF] = value; }
  // The word hooks always decline, so the engine takes the byte path.
  static bool read_word(Cpu65816*, uint32_t, uint32_t, uint16_t*) { return false; }
  static bool write_word(Cpu65816*, uint32_t, uint32_t, uint16_t, uint8_t) { return false; }
};
TestBus* StaticBus::bus = nullptr;

// Each loop pass adds $0101 to the word at $1000+X and stores it at $2000+X, for X = $10 down to 0
// in steps of 2. Carry starts clear, so $0700+$0101 puts $01 at $2000.
TEST_F(Cpu65816Test, InlineBusAndCallbacksAgreeOnAProgram) {
  // REP #$30; LDX #$0010; loop: LDA $1000,X; ADC #$0101; STA $2000,X; DEX; DEX; BPL loop; STP
  const std::initializer_list<uint8_t> program = {0xC2, 0x30, 0xA2, 0x10, 0x00, 0xBD, 0x00, 0x10, 0x69, 0x01,
                                                  0x01, 0x9D, 0x00, 0x20, 0xCA, 0xCA, 0x10, 0xF3, 0xDB};
  TestBus second;
  StaticBus::bus = &second;
  load(0x8000, program);
  for (int i = 0; i < 0x20; i++) bus.mem[0x1000 + i] = (uint8_t)(i * 7);
  // The copy is taken after the program and data are loaded, so both buses start identical.
  second.mem = bus.mem;
  uint64_t sum_a = 0, sum_b = 0;
  native(1, 1);
  Cpu65816 other = *cpu;
  // The 200-step bound only guards against a runaway; both loops end at STP.
  for (int i = 0; i < 200 && !cpu->stopped; i++) sum_a += cpu_step(cpu);
  for (int i = 0; i < 200 && !other.stopped; i++) sum_b += cpu_step_on<StaticBus>(&other);
  EXPECT_EQ(sum_a, sum_b);
  EXPECT_EQ(cpu->a, other.a);
  EXPECT_TRUE(std::equal(bus.mem.begin() + 0x2000, bus.mem.begin() + 0x2020, second.mem.begin() + 0x2000));
  EXPECT_EQ(bus.mem[0x2000], 0x01);
}

}  // namespace
