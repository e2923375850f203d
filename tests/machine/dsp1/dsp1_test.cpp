// The DSP-1 on firmware assembled here from small per-format word builders: the host ports in
// 8- and 16-bit modes, a multiply command, the ALU flags against hand-worked cases, the carry each
// accumulator takes in, the clock, the firmware files and byte orders, the timing trace and the
// save-state section.
#include "machine/dsp1/dsp1.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/dsp1/dsp1_internal.h"
#include "tests/machine/dsp1/dsp1_firmware.h"
#include "tests/support/state_bytes.h"
#include "tests/support/test_support.h"

namespace {

using namespace dsp1_asm;

struct Dsp1Deleter {
  void operator()(Dsp1* d) const { dsp1_destroy(d); }
};
using Dsp1Ptr = std::unique_ptr<Dsp1, Dsp1Deleter>;

Dsp1Ptr WithProgram(const std::vector<uint32_t>& program, const std::vector<uint16_t>& data = {}) {
  Dsp1Ptr d(dsp1_create());
  std::vector<uint8_t> image = FirmwareImage(program, data, /*reversed=*/false);
  dsp1_decode_firmware(d.get(), image.data());
  d->firmware_loaded = 1;
  dsp1_reset(d.get());
  return d;
}

// Steps until RQM is set (the chip asks for or offers data); false after a bound.
bool StepUntilRequest(Dsp1* d, int bound = 1000) {
  for (int i = 0; i < bound && !d->rqm; ++i) dsp1_step(d);
  return d->rqm != 0;
}

void WriteWord(Dsp1* d, uint16_t word) {
  dsp1_write(d, 0, uint8_t(word));
  dsp1_write(d, 0, uint8_t(word >> 8));
}

uint16_t ReadWord(Dsp1* d) {
  uint8_t low = dsp1_read(d, 0);
  return uint16_t(low | dsp1_read(d, 0) << 8);
}

TEST(Dsp1, MultiplyCommandThroughThePorts) {
  Dsp1Ptr d = WithProgram(MultiplyFirmware());
  struct Case {
    int16_t k, l;
  } cases[] = {{3, 4}, {0x4000, 0x4000}, {-2, 0x7FFF}, {-32768, -32768}, {1234, -567}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.k << " x " << c.l);
    ASSERT_TRUE(StepUntilRequest(d.get()));
    EXPECT_EQ(dsp1_read(d.get(), 1) & 0x84, 0x84);  // RQM and 8-bit mode (DRC)
    dsp1_write(d.get(), 0, 0x00);                    // the command byte
    EXPECT_EQ(d->rqm, 0);
    ASSERT_TRUE(StepUntilRequest(d.get()));
    EXPECT_EQ(dsp1_read(d.get(), 1) & 0x84, 0x80);  // 16-bit mode now
    WriteWord(d.get(), uint16_t(c.k));
    ASSERT_TRUE(StepUntilRequest(d.get()));
    WriteWord(d.get(), uint16_t(c.l));
    int32_t product = int32_t(c.k) * c.l;
    ASSERT_TRUE(StepUntilRequest(d.get()));
    EXPECT_EQ(ReadWord(d.get()), uint16_t(product >> 15));
    ASSERT_TRUE(StepUntilRequest(d.get()));
    EXPECT_EQ(ReadWord(d.get()), uint16_t(uint32_t(product) << 1));
  }
}

TEST(Dsp1, EchoInEightAndSixteenBitModes) {
  Dsp1Ptr d = WithProgram(EchoFirmware());
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(StepUntilRequest(d.get()));
    dsp1_write(d.get(), 0, uint8_t(0x41 + round));
    ASSERT_TRUE(StepUntilRequest(d.get()));
    EXPECT_EQ(dsp1_read(d.get(), 0), 0x41 + round);  // 8-bit: one read clears RQM
    EXPECT_EQ(d->rqm, 0);
    ASSERT_TRUE(StepUntilRequest(d.get()));
    WriteWord(d.get(), uint16_t(0xBEEF + round));
    ASSERT_TRUE(StepUntilRequest(d.get()));
    // 16-bit: low then high; RQM clears with the second; a third read starts a new pair.
    EXPECT_EQ(dsp1_read(d.get(), 0), uint8_t(0xEF + round));
    EXPECT_EQ(d->rqm, 1);
    EXPECT_EQ(dsp1_read(d.get(), 1) & 0x10, 0x10);  // DRS between the bytes
    EXPECT_EQ(dsp1_read(d.get(), 0), 0xBE);
    EXPECT_EQ(d->rqm, 0);
    EXPECT_EQ(d->drs, 0);
    if (round == 0) {
      EXPECT_EQ(dsp1_read(d.get(), 0), uint8_t(0xEF));
      EXPECT_EQ(d->drs, 1);
      dsp1_read(d.get(), 0);
    }
  }
}

TEST(Dsp1, AluFlagsAgainstHandWorkedCases) {
  struct Case {
    const char* what;
    uint16_t q, p;
    uint8_t op, carry, old_ov1, old_s1;
    uint16_t result;
    Dsp1Flags flags;  // ov0, ov1, z, c, s0, s1
  } cases[] = {
      {"ADD 7FFF+1 overflows", 0x7FFF, 0x0001, 5, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"ADD 8000+8000 with OV1 set: back in range", 0x8000, 0x8000, 5, 0, 1, 1, 0x0000, {1, 0, 1, 1, 0, 1}},
      {"ADD FFFF+1 carries", 0xFFFF, 0x0001, 5, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"SUB 0-1 borrows", 0x0000, 0x0001, 4, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"SUB 8000-1 overflows", 0x8000, 0x0001, 4, 0, 0, 1, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"ADC with the other carry", 0x0001, 0x0001, 7, 1, 0, 0, 0x0003, {0, 0, 0, 0, 0, 0}},
      {"SBC with the other carry", 0x0005, 0x0002, 6, 1, 0, 0, 0x0002, {0, 0, 0, 0, 0, 0}},
      {"INC FFFF", 0xFFFF, 0x1234, 9, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"DEC 0", 0x0000, 0x1234, 8, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"OR keeps S1 while OV1 was set", 0x8000, 0x0001, 1, 0, 1, 0, 0x8001, {0, 0, 0, 0, 1, 0}},
      {"AND", 0xF0F0, 0x0FF0, 2, 0, 0, 0, 0x00F0, {0, 0, 0, 0, 0, 0}},
      {"XOR to zero", 0x1234, 0x1234, 3, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"CMP", 0x00FF, 0x0000, 10, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"SHR1 keeps the sign", 0x8001, 0x0000, 11, 0, 1, 0, 0xC000, {0, 0, 0, 1, 1, 0}},
      {"SHL1 shifts the carry in", 0x8001, 0x0000, 12, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"SHL2", 0x4001, 0x0000, 13, 0, 0, 0, 0x0007, {0, 0, 0, 0, 0, 0}},
      {"SHL4", 0x1234, 0x0000, 14, 0, 0, 0, 0x234F, {0, 0, 0, 0, 0, 0}},
      {"XCHG", 0x12F4, 0x0000, 15, 0, 0, 0, 0xF412, {0, 0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dsp1Flags f = {1, c.old_ov1, 1, 1, 1, c.old_s1};
    uint16_t r = dsp1_alu(c.q, c.p, c.op, c.carry, &f);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(f.ov0, c.flags.ov0);
    EXPECT_EQ(f.ov1, c.flags.ov1);
    EXPECT_EQ(f.z, c.flags.z);
    EXPECT_EQ(f.c, c.flags.c);
    EXPECT_EQ(f.s0, c.flags.s0);
    EXPECT_EQ(f.s1, c.flags.s1);
  }
}

// ADC, SBC and SHL1 take the carry of the other accumulator: an OP on A reads B's C flag and one
// on B reads A's. Each run sets only one of the two flags.
TEST(Dsp1, CarryInComesFromTheOtherAccumulator) {
  struct Case {
    const char* what;
    uint8_t alu;
    uint16_t q, p;
    uint16_t with_carry, without_carry;
  } cases[] = {
      {"SBC", 6, 0x0010, 0x0001, 0x000E, 0x000F},
      {"ADC", 7, 0x0010, 0x0001, 0x0012, 0x0011},
      {"SHL1", 12, 0x4000, 0x0000, 0x8001, 0x8000},
  };
  constexpr uint16_t kOther = 0x5A5A;
  for (const Case& c : cases) {
    for (uint8_t use_b : {0, 1}) {
      for (bool other_carry : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.what << " on " << (use_b ? "B" : "A") << " with only "
                                        << ((use_b != 0) == other_carry ? "A" : "B") << "'s carry set");
        Dsp1Ptr d = WithProgram({Op(c.alu, kPSource, kSrcTr, kDstNone, 0, 0, 0, use_b)});
        uint16_t& own = use_b ? d->b : d->a;
        uint16_t& other = use_b ? d->a : d->b;
        own = c.q;
        other = kOther;
        d->tr = c.p;
        (use_b ? d->flag_a : d->flag_b).c = other_carry;
        (use_b ? d->flag_b : d->flag_a).c = !other_carry;
        dsp1_step(d.get());
        EXPECT_EQ(own, other_carry ? c.with_carry : c.without_carry);
        EXPECT_EQ(other, kOther);
      }
    }
  }
}

TEST(Dsp1, InstructionDetails) {
  // A call with SP = 15 stores at stack[15] and wraps SP to 0; RT comes back.
  Dsp1Ptr d = WithProgram({Jp(kCall, 10)});
  d->sp = 15;
  dsp1_step(d.get());
  EXPECT_EQ(d->stack[15], 1);
  EXPECT_EQ(d->sp, 0);
  EXPECT_EQ(d->pc, 10);

  // An SR write cannot change RQM or DRS.
  Dsp1Ptr s = WithProgram({Ld(0xFFFF, kDstSr)});
  dsp1_step(s.get());
  EXPECT_EQ(dsp1_status_register(s.get()), 0x6F83);
  EXPECT_EQ(s->rqm, 0);
  EXPECT_EQ(s->drs, 0);

  // DP low nibble steps and high-nibble mask; RP decrements; K and L from ROM and RAM.
  Dsp1Ptr p = WithProgram({Ld(0x0025, kDstDp), Op(0, 0, kSrcA, kDstNone, 1, 0x3, 1), Ld(0x0002, kDstRp),
                           Op(0, 0, kSrcA, kDstKlr, 0, 0, 0), Op(0, 0, kSrcB, kDstKlm, 0, 0, 0)},
                          {0x1111, 0x2222, 0x3333});
  dsp1_step(p.get());
  dsp1_step(p.get());
  EXPECT_EQ(p->dp, 0x16);  // low 5 + 1, high 2 ^ 3
  EXPECT_EQ(p->rp, 0x3FF);  // 0 - 1
  dsp1_step(p.get());
  p->a = 0x0007;
  p->b = 0x0009;
  p->data_ram[0x56] = 0x5656;
  dsp1_step(p.get());
  EXPECT_EQ(p->k, 0x0007);
  EXPECT_EQ(p->l, 0x3333);  // data ROM[RP = 2]
  dsp1_step(p.get());
  EXPECT_EQ(p->l, 0x0009);
  EXPECT_EQ(p->k, 0x5656);  // RAM[DP | $40]
  // The multiplier follows every instruction.
  EXPECT_EQ(p->m, uint16_t((0x5656 * 9) >> 15));
}

TEST(Dsp1, ClockOwesSevenPointSixMillionStepsPerSecond) {
  Dsp1Ptr d = WithProgram({Jp(kAlways, 0)});
  dsp1_run_to_clock(d.get(), 21477272);
  EXPECT_EQ(d->instructions, 7600000u);
  EXPECT_EQ(d->clock_remainder, 0u);
  dsp1_run_to_clock(d.get(), 21477272 + 1000);
  EXPECT_EQ(d->instructions, 7600000u + 353);  // 1,000 x 7.6 MHz / 21,477,272 = 353.86
  EXPECT_EQ(d->clock_remainder, 1000ull * 7600000 % 21477272);
  dsp1_run_to_clock(d.get(), 5);  // backwards: only re-anchors
  EXPECT_EQ(d->instructions, 7600000u + 353);
  dsp1_run_to_clock(d.get(), 5 + 21477272);
  EXPECT_EQ(d->instructions, 2 * 7600000u + 353);  // the carried 0.86 step does not complete one

  // A late reset anchors to the machine's clock: it owes nothing for the time before.
  uint64_t machine_clock = 10000000000ull;
  d->clock_source = &machine_clock;
  dsp1_reset(d.get());
  uint64_t before = d->instructions;
  dsp1_run_to_clock(d.get(), machine_clock + 357368);
  EXPECT_EQ(d->instructions - before, 357368ull * 7600000 / 21477272);
}

TEST(Dsp1, WithoutFirmwareNothingRunsAndItSaysSoOnce) {
  Dsp1Ptr d(dsp1_create());
  testing::internal::CaptureStderr();
  dsp1_run_to_clock(d.get(), 1000000);
  dsp1_run_to_clock(d.get(), 2000000);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d->instructions, 0u);
  EXPECT_EQ(d->steps_owed, 0);
  EXPECT_EQ(err,
            "[dsp1] firmware missing; DSP-1 will not execute. Set KORVANE_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(dsp1_read(d.get(), 1), 0);
  EXPECT_EQ(dsp1_read(d.get(), 0), 0);
}

struct Dsp1Files : ::testing::Test {
  std::string dir, saved_cwd;
  void SetUp() override {
    dir = tw_test::make_temp_dir("dsp1");
    char cwd[4096];
    saved_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    unsetenv("KORVANE_DSP1_ROM");
  }
  void TearDown() override {
    unsetenv("KORVANE_DSP1_ROM");
    EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
  }
  std::string Load(Dsp1* d) {
    testing::internal::CaptureStderr();
    dsp1_load_firmware(d);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Dsp1Files, CandidatesSizesAndByteOrders) {
  std::vector<uint32_t> program = MultiplyFirmware();
  std::vector<uint16_t> data = {0x1234, 0xABCD};
  std::vector<uint8_t> little = FirmwareImage(program, data, false);
  std::vector<uint8_t> reversed = FirmwareImage(program, data, true);
  ASSERT_TRUE(tw_test::write_file("short.bin", std::vector<uint8_t>(8191, 0)));
  ASSERT_TRUE(tw_test::write_file("dsp1b.rom", std::vector<uint8_t>(9000, 0)));
  std::filesystem::create_directories("firmware");
  ASSERT_TRUE(tw_test::write_file("firmware/dsp1.rom", reversed));
  setenv("KORVANE_DSP1_ROM", "short.bin", 1);
  Dsp1Ptr d(dsp1_create());
  std::string err = Load(d.get());
  EXPECT_EQ(err,
            "[dsp1] implementation=LLE (build-fixed)\n"
            "[dsp1] short.bin is 8191 bytes, expected 8192 - ignoring\n"
            "[dsp1] dsp1b.rom is 8193 bytes, expected 8192 - ignoring\n"
            "[dsp1] loaded firmware/dsp1.rom (reversed firmware byte order)\n");
  EXPECT_EQ(d->firmware_loaded, 1u);
  for (size_t i = 0; i < program.size(); ++i) ASSERT_EQ(d->program_rom[i], program[i]) << i;
  EXPECT_EQ(d->data_rom[1], 0xABCD);

  ASSERT_TRUE(tw_test::write_file("mine.rom", little));
  setenv("KORVANE_DSP1_ROM", "mine.rom", 1);
  Dsp1Ptr e(dsp1_create());
  EXPECT_NE(Load(e.get()).find("[dsp1] loaded mine.rom (little-endian firmware byte order)\n"), std::string::npos);
  EXPECT_EQ(e->program_rom[0], program[0]);

  // The marker word $97C000 decides either way.
  std::vector<uint8_t> marked = little;
  marked[0] = 0x00, marked[1] = 0xC0, marked[2] = 0x97;
  Dsp1Ptr m(dsp1_create());
  EXPECT_STREQ(dsp1_decode_firmware(m.get(), marked.data()), "little-endian");
  EXPECT_EQ(m->program_rom[0], 0x97C000u);
  std::swap(marked[0], marked[2]);
  EXPECT_STREQ(dsp1_decode_firmware(m.get(), marked.data()), "reversed");
  EXPECT_EQ(m->program_rom[0], 0x97C000u);

  unsetenv("KORVANE_DSP1_ROM");
  std::filesystem::remove("firmware/dsp1.rom");
  Dsp1Ptr none(dsp1_create());
  EXPECT_NE(Load(none.get()).find("[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set "
                                  "KORVANE_DSP1_ROM or place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute "
                                  "without firmware.\n"),
            std::string::npos);
  EXPECT_EQ(none->firmware_loaded, 0u);
}

TEST(Dsp1, TimingTraceOfAKnownCommand) {
  setenv("KORVANE_DSP1_TIMING_TRACE", "1", 1);
  dsp1_trace_reload();
  Dsp1Ptr d = WithProgram(MultiplyFirmware());
  testing::internal::CaptureStderr();
  uint64_t clock = 0;
  auto run = [&] {
    clock += 2000;
    dsp1_run_to_clock(d.get(), clock);
  };
  run();
  dsp1_write(d.get(), 0, 0x00);  // command $00: two input words, one pair of results
  run();
  WriteWord(d.get(), 0x0003);
  run();
  WriteWord(d.get(), 0x0004);
  run();
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("KORVANE_DSP1_TIMING_TRACE");
  dsp1_trace_reload();
  EXPECT_NE(err.find("[dsp1-timing] command=00 stage=1 dsp_cycles="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1-timing] command=00 stage=2 dsp_cycles="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1-timing] command=00 stage=3 dsp_cycles="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1-compute] command=00 input=0003,0004 dsp_cycles="), std::string::npos) << err;
}

TEST(Dsp1, SectionRoundTripsAndLoadsWithinRange) {
  Dsp1Ptr d = WithProgram(MultiplyFirmware());
  for (int i = 0; i < 57; ++i) dsp1_step(d.get());
  d->data_ram[7] = 0x7777;
  d->steps_owed = 12;
  auto save = [](Dsp1* unit) { return tw_test::serialize_to_bytes([&](StateStream* s) { dsp1_serialize(unit, s); }); };
  std::vector<uint8_t> first = save(d.get());
  EXPECT_EQ(first.size(), kDsp1SectionSize);
  Dsp1Ptr e = WithProgram(MultiplyFirmware());
  StateStream in = state_stream_memory_reader(first.data(), first.size());
  dsp1_serialize(e.get(), &in);
  EXPECT_EQ(save(e.get()), first);
  EXPECT_EQ(e->data_ram[7], 0x7777);

  // A size-only pass changes nothing; out-of-range registers are masked on load.
  StateStream measure = state_stream_length_only(first.size());
  dsp1_serialize(e.get(), &measure);
  EXPECT_EQ(save(e.get()), first);
  std::vector<uint8_t> hostile = first;
  for (size_t i = 512 + 32; i < 512 + 32 + 8; ++i) hostile[i] = 0xFF;  // PC, RP, DP, SP
  hostile[512 + 32 + 30] = 7;                                          // P0 as 7
  StateStream bad = state_stream_memory_reader(hostile.data(), hostile.size());
  dsp1_serialize(e.get(), &bad);
  EXPECT_EQ(e->pc, 0x7FF);
  EXPECT_EQ(e->rp, 0x3FF);
  EXPECT_EQ(e->dp, 0xFF);
  EXPECT_EQ(e->sp, 0xF);
  EXPECT_EQ(e->p0, 1);
  for (int i = 0; i < 100; ++i) dsp1_step(e.get());  // runs without leaving its memories
}

// A loaded "steps owed" is outside input: a crafted debt must not run the chip for hours at the
// next catch-up. Anything past about a frame of the chip's time is cut to that.
TEST(Dsp1, ALoadedDebtIsBoundedToAboutAFrame) {
  Dsp1Ptr d = WithProgram({Jp(kAlways, 0)});
  auto save = [](Dsp1* unit) { return tw_test::serialize_to_bytes([&](StateStream* s) { dsp1_serialize(unit, s); }); };
  const std::vector<uint8_t> saved = save(d.get());
  const size_t owed_offset = 512 + 32 + 30 + 14 + 12;
  struct Case {
    int64_t loaded;
    uint64_t runs;
  };
  const int64_t bound = int64_t(1) << 17;
  for (const Case& c : {Case{12, 12}, Case{bound, uint64_t(bound)}, Case{int64_t(1) << 24, uint64_t(bound)},
                        Case{-5, 0}}) {
    std::vector<uint8_t> crafted = saved;
    for (int i = 0; i < 8; ++i) crafted[owed_offset + i] = uint8_t(uint64_t(c.loaded) >> (8 * i));
    Dsp1Ptr e = WithProgram({Jp(kAlways, 0)});
    StateStream in = state_stream_memory_reader(crafted.data(), crafted.size());
    dsp1_serialize(e.get(), &in);
    ASSERT_FALSE(in.error);
    const uint64_t before = e->instructions;
    dsp1_run_to_clock(e.get(), e->last_clock);  // no time passes: only the debt runs
    EXPECT_EQ(e->instructions - before, c.runs) << c.loaded;
  }
}

}  // namespace
