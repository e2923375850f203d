// The A and B bus decode, the CPU I/O registers and the time charged for a general DMA.
#include <string>

#include "machine/dma/dma.h"
#include "tests/machine/snes/machine_fixture.h"

using machine_test::BusEvent;
using machine_test::g_recorder;

namespace {

// One call of the write-watch hook: the WRAM offset written, the value, and the tag naming the
// path it took.
struct WatchedWrite {
  uint32_t offset;
  uint8_t value;
  std::string tag;
};
std::vector<WatchedWrite> g_watched;
void watch(uint32_t offset, uint8_t value, const char* tag) { g_watched.push_back({offset, value, tag}); }

// Notes each charge and WRAM $10 at that moment; the DMA test aims its transfer at $10, so a zero
// there means the hook ran before the bytes moved.
std::vector<uint64_t> g_dma_charges;
uint8_t g_wram_byte_when_charged;
void record_dma_time(Snes* snes, uint64_t cycles) {
  g_dma_charges.push_back(cycles);
  g_wram_byte_when_charged = snes->wram[0x10];
}

TEST_F(MachineTest, StatusReadsOf4210To4212) {
  snes_->nmi_flag = 1;
  // Bit 7 is the NMI flag and is cleared by the read; the low bits read 2 either way.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4210), 0x82);
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4210), 0x02);
  snes_->nmi_in_service = 1;
  // With NMI in service, bit 7 reads set again, and the read clears nmi_in_service.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4210), 0x82);
  EXPECT_EQ(snes_->nmi_in_service, 0);

  snes_->timeup = 1;
  // TIMEUP in bit 7 is also cleared by reading.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4211), 0x80);
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4211), 0x00);

  // HVBJOY: each read outside the interpreter moves the beam 64 cycles first.
  snes_->v_counter = 230;
  snes_->h_counter = 0;
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4212), 0x80);
  EXPECT_EQ(snes_->h_counter, 64);
  snes_->v_counter = 10;
  snes_->h_counter = 1000;
  // Dot 1000 plus the 64-cycle step lies in hblank, bit 6.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4212), 0x40);
  snes_->auto_joypad_busy = 100;
  snes_->h_counter = 0;
  // Auto-joypad busy sets bit 0 and loses the 64 cycles: 100 - 64 = 36.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4212), 0x01);
  EXPECT_EQ(snes_->auto_joypad_busy, 36);
  EXPECT_EQ(snes_->master_clock, 0u);  // the busy-wait never moves the clock

  SnesRuntimeHooks runtime = {};
  runtime.in_interpreter = [] { return 1; };
  snes_set_runtime_hooks(&runtime);
  snes_->h_counter = 500;
  snes_read_cpu_reg(snes_, 0x4212);
  // Inside the interpreter the read leaves the beam where it is.
  EXPECT_EQ(snes_->h_counter, 500);
}

TEST_F(MachineTest, BusyWaitCrossesIntoVblankAndFrame) {
  snes_->v_counter = 224;
  snes_->h_counter = 1340;
  snes_->auto_joypad_enable = 1;
  // 1340 + 64 = 1404 passes the 1364-dot line by 40.
  snes_read_cpu_reg(snes_, 0x4212);  // to line 225, dot 40: NMI, snapshot and the automatic read
  EXPECT_EQ(snes_->v_counter, 225);
  EXPECT_EQ(snes_->nmi_flag, 1);
  EXPECT_EQ(g_recorder.snapshots, 1);
  // The automatic read starts at the line change, so 40 of its cycles are already spent.
  EXPECT_EQ(snes_->auto_joypad_busy, kSnesAutoJoypadCycles - 40);
  snes_->v_counter = 261;
  snes_->h_counter = 1360;
  snes_->irq.raised_this_frame = 1;
  snes_read_cpu_reg(snes_, 0x4212);
  EXPECT_EQ(snes_->v_counter, 0);
  EXPECT_EQ(snes_->nmi_flag, 0);
  EXPECT_EQ(snes_->irq.raised_this_frame, 0);
}

struct MathCase {
  uint16_t address;  // $4203 multiply or $4206 divide
  uint8_t a_lo, a_hi, operand;
  uint16_t want_quotient, want_product;
};

TEST_F(MachineTest, MultiplyAndDivide) {
  // The power-on product $FE01 is $FF x $FF.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4216) | snes_read_cpu_reg(snes_, 0x4217) << 8, 0xFE01);  // power-on
  // A multiply leaves the quotient at its reset value $0101; dividing by 0 gives $FFFF with the
  // dividend as remainder; $03E8 / 7 = 1000 / 7 = 142, remainder 6.
  const MathCase cases[] = {
      {0x4203, 0xFF, 0, 0xFF, 0x0101, 0xFE01},
      {0x4203, 12, 0, 10, 0x0101, 120},
      {0x4203, 0x80, 0, 0x00, 0x0101, 0},
      {0x4206, 0x34, 0x12, 0, 0xFFFF, 0x1234},  // divide by 0
      {0x4206, 0xE8, 0x03, 7, 142, 6},
      {0x4206, 0xFF, 0xFF, 1, 0xFFFF, 0},
  };
  for (const MathCase& c : cases) {
    // Resets between cases so each one starts from the power-on operands.
    snes_reset_machine(snes_, 0);
    if (c.address == 0x4203) {
      // A multiply takes one byte in $4202 and a divide a 16-bit dividend in $4204/$4205; writing
      // the operand register starts the operation.
      snes_write(snes_, 0x004202, c.a_lo);
    } else {
      snes_write(snes_, 0x004204, c.a_lo);
      snes_write(snes_, 0x004205, c.a_hi);
    }
    snes_write(snes_, 0x000000 | c.address, c.operand);
    uint16_t quotient = (uint16_t)(snes_read(snes_, 0x004214) | snes_read(snes_, 0x004215) << 8);
    uint16_t product = (uint16_t)(snes_read(snes_, 0x004216) | snes_read(snes_, 0x004217) << 8);
    EXPECT_EQ(quotient, c.want_quotient) << std::hex << c.address << " " << (int)c.operand;
    EXPECT_EQ(product, c.want_product) << std::hex << c.address << " " << (int)c.operand;
  }
}

TEST_F(MachineTest, WramPortWrapsAt17Bits) {
  snes_set_write_watch_hook(watch);
  g_watched.clear();
  snes_write(snes_, 0x002181, 0xFF);
  snes_write(snes_, 0x002182, 0xFF);
  snes_write(snes_, 0x002183, 0xFF);  // only bit 0 counts
  EXPECT_EQ(snes_->wram_port, 0x1FFFFu);
  // A data write stores at the port and steps it, wrapping $1FFFF to 0.
  snes_write(snes_, 0x002180, 0xAB);
  EXPECT_EQ(wram_[0x1FFFF], 0xAB);
  EXPECT_EQ(snes_->wram_port, 0u);
  wram_[0] = 0x11;
  wram_[1] = 0x22;
  // Reads through the bank $80 mirror and through B-bus $80 step the port too.
  EXPECT_EQ(snes_read(snes_, 0x802180), 0x11);
  EXPECT_EQ(snes_read_bbus(snes_, 0x80), 0x22);
  EXPECT_EQ(snes_->wram_port, 2u);
  // The same address registers are reachable as B-bus $81-$83.
  snes_write_bbus(snes_, 0x83, 0x01);
  snes_write_bbus(snes_, 0x82, 0xFF);
  snes_write_bbus(snes_, 0x81, 0xFF);
  snes_write_bbus(snes_, 0x80, 0x5A);
  EXPECT_EQ(wram_[0x1FFFF], 0x5A);
  EXPECT_EQ(snes_->wram_port, 0u);
  // Only the two data writes reach the watch hook, tagged wmdata and carrying the WRAM offset.
  ASSERT_EQ(g_watched.size(), 2u);
  EXPECT_EQ(g_watched[0].tag, "wmdata");
  EXPECT_EQ(g_watched[0].offset, 0x1FFFFu);
  // A port taken from outside keeps to 17 bits as well.
  snes_->wram_port = 0xFFFFFFFF;
  wram_[0x1FFFF] = 0x77;
  EXPECT_EQ(snes_read(snes_, 0x002180), 0x77);
  EXPECT_EQ(snes_->wram_port, 0u);
}

TEST_F(MachineTest, ABusDecode) {
  snes_set_write_watch_hook(watch);
  g_watched.clear();
  // Banks $7E/$7F address WRAM directly; $800010 goes through the low mirror and is read back from
  // bank $BF.
  snes_write(snes_, 0x7E1234, 0x12);
  snes_write(snes_, 0x7F0001, 0x34);
  snes_write(snes_, 0x800010, 0x56);
  EXPECT_EQ(wram_[0x1234], 0x12);
  EXPECT_EQ(wram_[0x10001], 0x34);
  EXPECT_EQ(snes_read(snes_, 0x001234), 0x12);  // low mirror
  EXPECT_EQ(snes_read(snes_, 0xBF0010), 0x56);
  ASSERT_EQ(g_watched.size(), 3u);
  // The tag tells a direct bank write apart from a mirror write.
  EXPECT_EQ(g_watched[0].tag, "snes_write");
  EXPECT_EQ(g_watched[1].offset, 0x10001u);
  EXPECT_EQ(g_watched[2].tag, "snes_write_mirror");

  // The fake PPU keeps registers by address & $3F, so $213F reads index $3F on both buses.
  g_recorder.ppu_registers[0x3F] = 0x9C;
  EXPECT_EQ(snes_read(snes_, 0x00213F), 0x9C);
  EXPECT_EQ(snes_read_bbus(snes_, 0x3F), 0x9C);
  // The fake APU answers $40 + port; $2140-$217F fold onto four ports, so $217F is port 3.
  EXPECT_EQ(snes_read(snes_, 0x002141), 0x41);  // APU port 1
  EXPECT_EQ(snes_read(snes_, 0x00217F), 0x43);  // mirrors every 4
  EXPECT_EQ(snes_read_bbus(snes_, 0x42), 0x42);
  // $2181 and $4200 read 0.
  EXPECT_EQ(snes_read(snes_, 0x002181), 0x00);
  EXPECT_EQ(snes_read_bbus(snes_, 0x81), 0x00);
  EXPECT_EQ(snes_read(snes_, 0x004200), 0x00);

  g_recorder.events.clear();
  snes_write(snes_, 0x002105, 0x09);
  snes_write(snes_, 0x002142, 0x77);
  snes_write_bbus(snes_, 0x41, 0x66);
  snes_write_bbus(snes_, 0x84, 0x55);  // nothing there
  // B-bus $41 is APU port 1, and $84 produces no event.
  ASSERT_EQ(g_recorder.events.size(), 3u);
  EXPECT_EQ(g_recorder.events[0], (BusEvent{'P', 0x2105, 0x09, 0}));
  EXPECT_EQ(g_recorder.events[1], (BusEvent{'A', 2, 0x77, 0}));
  EXPECT_EQ(g_recorder.events[2], (BusEvent{'A', 1, 0x66, 0}));

  // DMA registers read back through bank $80.
  snes_write(snes_, 0x004312, 0xCD);
  EXPECT_EQ(snes_read(snes_, 0x804312), 0xCD);
}

// The expected sequence is lock, sync, read hook (adds 1), diagnostic with the hooked value (port
// 3: $43 + 1 = 68), unlock.
TEST_F(MachineTest, ApuPortReadGoesThroughLockSyncAndHooks) {
  static std::string order;
  order.clear();
  SnesRuntimeHooks runtime = {};
  runtime.lock_emulator = [] { order += "L"; };
  runtime.unlock_emulator = [] { order += "U"; };
  runtime.apu_port_sync = [](Snes*) { order += "S"; };
  runtime.apu_port_read_hooks = [](uint8_t, uint8_t value) -> uint8_t {
    order += "H";
    return (uint8_t)(value + 1);
  };
  runtime.audio_diag_port_read = [](uint8_t port, uint8_t value) { order += "D" + std::to_string(port) + "=" + std::to_string(value); };
  snes_set_runtime_hooks(&runtime);
  EXPECT_EQ(snes_read(snes_, 0x002143), 0x44);
  EXPECT_EQ(order, "LSHD3=68U");
}

TEST_F(MachineTest, WrioFallingBit7LatchesPpuCountersAndSetsSelects) {
  // A $2137 read, counted by the fake PPU, happens only when bit 7 goes from 1 to 0; $4213 returns
  // the written value.
  snes_write(snes_, 0x004201, 0xC0);
  EXPECT_EQ(g_recorder.ppu_reads_2137, 0);
  EXPECT_EQ(snes_read(snes_, 0x004213), 0xC0);
  snes_write(snes_, 0x004201, 0x40);
  EXPECT_EQ(g_recorder.ppu_reads_2137, 1);
  EXPECT_EQ(snes_read(snes_, 0x004213), 0x40);
  snes_write(snes_, 0x004201, 0x00);
  EXPECT_EQ(g_recorder.ppu_reads_2137, 1);
}

TEST_F(MachineTest, NmitimenAndTimerRegisters) {
  snes_->timeup = 1;
  // $B1 sets bits 7, 5, 4 and 0 (NMI, V-IRQ, H-IRQ, auto-joypad); with an IRQ still on, TIMEUP
  // stays.
  snes_write(snes_, 0x004200, 0xB1);
  EXPECT_EQ(snes_->nmi_enable, 1);
  EXPECT_EQ(snes_->v_irq_enable, 1);
  EXPECT_EQ(snes_->h_irq_enable, 1);
  EXPECT_EQ(snes_->auto_joypad_enable, 1);
  EXPECT_EQ(snes_->timeup, 1);
  snes_->auto_joypad_busy = 10;
  // Turning both IRQs off clears TIMEUP, and turning auto-joypad off cancels a read in progress.
  snes_write(snes_, 0x004200, 0x00);
  EXPECT_EQ(snes_->timeup, 0);
  EXPECT_EQ(snes_->auto_joypad_busy, 0);

  // Only bit 0 of each high byte counts: $34 | ($FF & 1) << 8 = $134.
  snes_write(snes_, 0x004207, 0x34);
  snes_write(snes_, 0x004208, 0xFF);
  snes_write(snes_, 0x004209, 0x12);
  snes_write(snes_, 0x00420A, 0x00);
  EXPECT_EQ(snes_->htime, 0x134);
  EXPECT_EQ(snes_->vtime, 0x012);

  // A VTIME written behind the beam while V-IRQ is on is counted as late.
  snes_write(snes_, 0x004200, 0x20);
  snes_->v_counter = 100;
  snes_write(snes_, 0x004209, 50);
  EXPECT_EQ(snes_->irq.late_vtime_writes, 1u);
  EXPECT_EQ(snes_->irq.late_vtime_value, 50);
  EXPECT_EQ(snes_->irq.late_vtime_line, 100);
}

TEST_F(MachineTest, HdmaenWriteReachesLatchLogsAndUnit) {
  static uint8_t latch = 0;
  SnesRuntimeHooks runtime = {};
  runtime.set_hdmaen_latch = [](uint8_t value) { latch = value; };
  snes_set_runtime_hooks(&runtime);
  // $05 enables HDMA on channels 0 and 2.
  snes_write(snes_, 0x00420C, 0x05);
  EXPECT_EQ(latch, 0x05);
  ASSERT_EQ(g_recorder.reg_log.size(), 1u);
  EXPECT_EQ(g_recorder.reg_log[0], (std::pair<uint16_t, uint8_t>{0x420C, 0x05}));
  EXPECT_EQ(snes_->dma->channels[0].hdma_enabled, 1);
  EXPECT_EQ(snes_->dma->channels[2].hdma_enabled, 1);
  EXPECT_EQ(dma_get_hdma_init_mask(snes_->dma), 0x05);
}

// Sets channel ch up for a WRAM -> B-bus transfer of `count` bytes.
void arm_channel(Snes* snes, int ch, uint8_t b_address, uint16_t source, uint16_t count) {
  // DMAP 0 means one register, A bus to B bus, with the source in bank $7E.
  machine_test::set_dma_channel(snes, ch, 0x00, b_address, 0x7E, source, count);
}

TEST_F(MachineTest, GeneralDmaTimeIsChargedThroughTheHookBeforeTheTransfer) {
  snes_set_dma_time_hook(record_dma_time);
  g_dma_charges.clear();
  // B address $80 is WMDATA: the bytes land in WRAM through the port, so the hook can tell
  // whether the transfer already ran.
  snes_write(snes_, 0x002181, 0x10);
  snes_write(snes_, 0x002182, 0x00);
  snes_write(snes_, 0x002183, 0x00);
  wram_[0x2000] = 0xAA;
  arm_channel(snes_, 0, 0x80, 0x2000, 1);
  snes_write(snes_, 0x00420B, 0x01);
  ASSERT_EQ(g_dma_charges.size(), 1u);
  // 12 for the transfer, plus 8 per channel, plus 8 per byte: 12 + 8 + 8.
  EXPECT_EQ(g_dma_charges[0], 12u + 8 + 8);
  EXPECT_EQ(g_wram_byte_when_charged, 0x00);
  EXPECT_EQ(wram_[0x10], 0xAA);
  EXPECT_EQ(snes_->master_clock, 0u);  // the hook owns the time

  arm_channel(snes_, 1, 0x00, 0x2000, 0);  // a count of 0 moves 65,536 bytes
  arm_channel(snes_, 3, 0x00, 0x2000, 2);
  // $0A starts channels 1 and 3: 12 + (8 + 8*65536) + (8 + 8*2).
  snes_write(snes_, 0x00420B, 0x0A);
  ASSERT_EQ(g_dma_charges.size(), 2u);
  EXPECT_EQ(g_dma_charges[1], 12u + (8 + 8 * 65536) + (8 + 8 * 2));
}

TEST_F(MachineTest, GeneralDmaWithoutHookAdvancesTheMachine) {
  arm_channel(snes_, 0, 0x00, 0x2000, 0);
  snes_write(snes_, 0x00420B, 0x01);
  uint64_t duration = 12 + 8 + 8 * 65536;
  EXPECT_EQ(snes_->master_clock, duration);
  // The beam moves by the same amount, at 1364 dots per line, modulo a frame.
  EXPECT_EQ((uint64_t)snes_->v_counter * 1364 + snes_->h_counter, duration % kSnesMasterCyclesPerFrame);
  EXPECT_EQ(snes_->dma->active, 0);
  EXPECT_EQ(snes_->dma->step_budget, 0u);
}

TEST_F(MachineTest, ResetSetsPowerOnValues) {
  snes_->htime = 5;
  snes_->master_clock = 777;
  snes_->irq.raised = 3;
  snes_->hdma_in_render_pass = 1;
  wram_[5] = 1;
  int disarms = g_recorder.disarms;
  // On a soft reset (0) the replay is disarmed once; WRAM, the master clock, the IRQ count and the
  // render-pass flag survive, while registers get power-on values.
  snes_reset_machine(snes_, 0);
  EXPECT_EQ(g_recorder.disarms, disarms + 1);
  EXPECT_EQ(wram_[5], 1);
  EXPECT_EQ(snes_->htime, 0x1FF);
  EXPECT_EQ(snes_->vtime, 0x1FF);
  EXPECT_EQ(snes_->multiplicand, 0xFF);
  EXPECT_EQ(snes_->quotient, 0x0101);
  EXPECT_EQ(snes_->dividend, 0xFFFF);
  EXPECT_EQ(snes_->master_clock, 777u);
  EXPECT_EQ(snes_->irq.raised, 3u);
  EXPECT_EQ(snes_->hdma_in_render_pass, 1);
  EXPECT_EQ(snes_->cpu_regs->s, 0x0100);
  EXPECT_EQ(snes_->cpu_regs->flag_e, 1);
  EXPECT_EQ(snes_->dma->channels[4].mode, 7);
  // A hard reset (1) also clears WRAM.
  snes_reset_machine(snes_, 1);
  EXPECT_EQ(wram_[5], 0);
  // A version of 0 reads back as 10.
  snes_set_state_version(0);
  EXPECT_EQ(snes_get_state_version(), 10);
}

TEST_F(MachineTest, DefaultSeamsAnswerHonestly) {
  // Rebuilds the machine with no device hooks at all, so it runs without a PPU or APU.
  snes_destroy(snes_);
  machine_test::install_default_seams();
  snes_ = snes_create(wram_.data());
  snes_reset_machine(snes_, 1);
  EXPECT_EQ(snes_->ppu, nullptr);
  EXPECT_EQ(snes_->apu, nullptr);
  EXPECT_EQ(snes_read(snes_, 0x002137), 0);
  EXPECT_EQ(snes_read(snes_, 0x002140), 0);
  // With no devices attached, these writes and the owed-cycle run have nothing to reach.
  snes_write(snes_, 0x002140, 1);
  snes_write(snes_, 0x002100, 1);
  snes_->apu_cycles_owed = 5;
  snes_run_owed_apu_cycles(snes_);
  EXPECT_EQ(snes_read(snes_, 0x808000), 0);  // no cartridge loaded
  std::vector<uint8_t> state = machine_test::save_state(snes_);
  EXPECT_EQ(state.size(), 24u + kDmaStateSize + 96 + kSnesWramSize + 4 + 7 + 58 + 1);
}

}  // namespace
