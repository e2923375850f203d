// Beam advance, timer IRQ, NMI flag and the distances the frame driver asks for.
#include <cmath>
#include <cctype>
#include <string>

#include "machine/joypad/joypad.h"
#include "tests/machine/snes/machine_fixture.h"

using machine_test::g_recorder;

namespace {

// One row of the advance table. The beam position h counts master cycles, 1,364 to a line, while
// HTIME counts dots of 4 cycles each. The row gives the start, the IRQ setup, the cycles offered,
// and the cycles consumed, end position and TIMEUP expected back.
struct BeamCase {
  const char* name;
  uint16_t v, h;
  uint8_t h_irq, v_irq;
  uint16_t htime, vtime;
  uint32_t advance;
  uint32_t want_consumed;
  uint16_t want_v, want_h;
  uint8_t want_timeup;
};

const BeamCase kBeamCases[] = {
    {"plain step within a line", 10, 0, 0, 0, 0x1FF, 0x1FF, 100, 100, 10, 100, 0},
    {"HDMA point crossing", 10, 1000, 0, 0, 0x1FF, 0x1FF, 100, 100, 10, 1100, 0},
    {"line wrap", 10, 1300, 0, 0, 0x1FF, 0x1FF, 100, 100, 11, 36, 0},
    {"frame wrap", 261, 1363, 0, 0, 0x1FF, 0x1FF, 1, 1, 0, 0, 0},
    {"H-IRQ at dot 10 stops the advance one past it", 0, 0, 1, 0, 10, 0x1FF, 1364, 41, 0, 41, 1},
    {"H-IRQ at the very position", 3, 40, 1, 0, 10, 0x1FF, 5, 1, 3, 41, 1},
    {"H-IRQ behind the beam fires next line", 3, 50, 1, 0, 10, 0x1FF, 1364, 1355, 4, 41, 1},
    {"HTIME 341 never fires", 0, 0, 1, 0, 341, 0x1FF, kSnesMasterCyclesPerFrame, kSnesMasterCyclesPerFrame, 0, 0, 0},
    {"HTIME 340 is past the last dot and never fires", 0, 0, 1, 0, 340, 0x1FF, kSnesMasterCyclesPerFrame,
     kSnesMasterCyclesPerFrame, 0, 0, 0},
    {"HTIME 339 fires at dot 1356", 0, 0, 1, 0, 339, 0x1FF, 1364, 1357, 0, 1357, 1},
    {"V-IRQ at line 100, dot 0", 0, 0, 0, 1, 0x1FF, 100, kSnesMasterCyclesPerFrame, 100 * 1364 + 1, 100, 1, 1},
    {"H and V IRQ", 0, 0, 1, 1, 200, 5, kSnesMasterCyclesPerFrame, 5 * 1364 + 801, 5, 801, 1},
    {"VTIME 300 never matches", 0, 0, 0, 1, 0x1FF, 300, kSnesMasterCyclesPerFrame, kSnesMasterCyclesPerFrame, 0, 0, 0},
};

// Each row runs on a fresh machine from MachineTest::SetUp, so no IRQ or beam state carries over
// between rows.
class BeamTest : public MachineTest, public ::testing::WithParamInterface<BeamCase> {};

// The fields are set directly, with no register writes. The return value is the number of cycles
// actually run, which falls short of the request when a timer IRQ stops the advance.
TEST_P(BeamTest, AdvanceMatchesTable) {
  const BeamCase& c = GetParam();
  snes_->v_counter = c.v;
  snes_->h_counter = c.h;
  snes_->h_irq_enable = c.h_irq;
  snes_->v_irq_enable = c.v_irq;
  snes_->htime = c.htime;
  snes_->vtime = c.vtime;
  EXPECT_EQ(snes_advance_timing(snes_, c.advance), c.want_consumed);
  EXPECT_EQ(snes_->v_counter, c.want_v);
  EXPECT_EQ(snes_->h_counter, c.want_h);
  EXPECT_EQ(snes_->timeup, c.want_timeup);
}

// Test names may hold only letters, digits and '_', so every other character of a row's name
// becomes '_'. The rows' names stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Table, BeamTest, ::testing::ValuesIn(kBeamCases),
                         [](const ::testing::TestParamInfo<BeamCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return name;
                         });

TEST_F(MachineTest, LineTwoTwentyFiveRaisesNmiAndStartsAutoJoypadOnTheNextAdvance) {
  snes_->auto_joypad_enable = 1;
  snes_->port1_word = 0x0001;  // B
  snes_->v_counter = 224;
  snes_->h_counter = 1363;
  EXPECT_EQ(snes_advance_timing(snes_, 1), 1u);
  EXPECT_EQ(snes_->v_counter, 225);
  EXPECT_EQ(snes_->h_counter, 0);
  EXPECT_EQ(snes_->nmi_flag, 1);
  EXPECT_EQ(snes_->in_vblank, 1);
  EXPECT_EQ(g_recorder.snapshots, 1);
  EXPECT_EQ(snes_->auto_joypad_busy, 0);
  snes_advance_timing(snes_, 1);
  EXPECT_EQ(snes_->auto_joypad_busy, kSnesAutoJoypadCycles - 1);
  EXPECT_EQ(snes_->latched_port_word[0], 0x0001);
  // The first read of $4210 returns bit 7 (the NMI flag) with the low bits, and the read clears
  // it, so the second read returns only the low bits.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4210), 0x82);
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4210), 0x02);
}

TEST_F(MachineTest, TimerIrqRepeatsEveryLineWhateverTimeupSays) {
  snes_->h_irq_enable = 1;
  snes_->htime = 10;
  EXPECT_EQ(snes_advance_timing(snes_, 1364), 41u);
  EXPECT_EQ(snes_cycles_to_irq(snes_), 0u);  // TIMEUP still set
  snes_advance_timing(snes_, 1364);
  EXPECT_EQ(snes_->v_counter, 1);
  EXPECT_EQ(snes_->h_counter, 41);
  EXPECT_EQ(snes_->irq.raised, 2u);
  // Reading $4211 returns TIMEUP in bit 7 and clears it. Only then does the distance go back to a
  // real count: from cycle 41 to cycle 40 of the next line is 1363.
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4211), 0x80);
  EXPECT_EQ(snes_read_cpu_reg(snes_, 0x4211), 0x00);
  EXPECT_EQ(snes_cycles_to_irq(snes_), 1364u - 1);  // dot 40 of the next line, from dot 41
}

TEST_F(MachineTest, SuppressedTimerIrqsNeverFire) {
  // This switch is global rather than per machine. All 5,000 cycles run and TIMEUP stays clear
  // even though the H-IRQ is enabled.
  snes_set_timer_irqs_enabled(0);
  snes_->h_irq_enable = 1;
  snes_->htime = 10;
  EXPECT_EQ(snes_advance_timing(snes_, 5000), 5000u);
  EXPECT_EQ(snes_->timeup, 0);
}

TEST_F(MachineTest, MissedIrqPositionIsRecordedOnce) {
  snes_->h_irq_enable = 1;
  snes_->htime = 10;
  snes_->h_counter = 100;
  snes_advance_timing(snes_, 10);
  snes_advance_timing(snes_, 10);
  EXPECT_EQ(snes_->irq.missed, 1u);
  EXPECT_EQ(snes_->irq.last_missed_line, 0);
  EXPECT_EQ(snes_->irq.last_missed_lateness, 60);
  EXPECT_EQ(snes_->irq.last_missed_position, 40u);
}

TEST_F(MachineTest, FrameWithoutIrqIsCounted) {
  snes_->v_irq_enable = 1;
  snes_->vtime = 300;
  snes_advance_timing(snes_, kSnesMasterCyclesPerFrame);
  EXPECT_EQ(snes_->irq.frames_without_irq, 1u);
  EXPECT_EQ(snes_->irq.vtime_at_frame_end, 300);
  EXPECT_EQ(snes_->nmi_flag, 0);  // cleared at the wrap
}

// One row of the distance table: the beam position, the IRQ setup, and the expected cycles from
// there to the next timer IRQ (0 when none can come).
struct IrqDistanceCase {
  uint16_t v, h;
  uint8_t h_irq, v_irq;
  uint16_t htime, vtime;
  uint32_t want;
};

TEST_F(MachineTest, CyclesToIrqTable) {
  const IrqDistanceCase cases[] = {
      {0, 0, 0, 0, 10, 10, 0},                   // nothing enabled
      {0, 0, 1, 0, 341, 0, 0},                   // position past the line
      {0, 0, 1, 0, 340, 0, 0},                   // the first dot past the line's last
      {0, 0, 1, 0, 339, 0, 1356},                // the line's last dot
      {0, 0, 0, 1, 0, 262, 0},                   // VTIME past the frame
      {0, 0, 1, 0, 10, 0, 40},                   // H only, ahead
      {0, 40, 1, 0, 10, 0, 1364},                // H only, equal counts as next line
      {0, 100, 1, 0, 10, 0, 1304},               // H only, behind
      {0, 0, 1, 1, 200, 5, 5 * 1364 + 800},      // both, ahead
      {10, 0, 0, 1, 0, 5, 257 * 1364},           // V behind: next frame
      {5, 0, 1, 1, 200, 5, 800},                 // same line, ahead
      {5, 900, 1, 1, 200, 5, 262 * 1364 - 100},  // same line, behind
      {5, 800, 1, 1, 200, 5, 262 * 1364},        // same line, exactly there: next frame's
      {5, 0, 0, 1, 0, 5, 262 * 1364},            // V only at dot 0 of its line: next frame's
  };
  for (const IrqDistanceCase& c : cases) {
    snes_->v_counter = c.v;
    snes_->h_counter = c.h;
    snes_->h_irq_enable = c.h_irq;
    snes_->v_irq_enable = c.v_irq;
    snes_->htime = c.htime;
    snes_->vtime = c.vtime;
    // TIMEUP is cleared for every row, because a set TIMEUP makes the distance 0 whatever the
    // position.
    snes_->timeup = 0;
    EXPECT_EQ(snes_cycles_to_irq(snes_), c.want) << "v=" << c.v << " h=" << c.h << " htime=" << c.htime;
  }
}

TEST_F(MachineTest, CyclesToLine) {
  EXPECT_EQ(snes_cycles_to_line(snes_, 225), 225u * 1364);
  EXPECT_EQ(snes_cycles_to_line(snes_, 0), 0u);  // exactly there
  EXPECT_EQ(snes_cycles_to_line(snes_, 262), 0u);
  snes_->v_counter = 230;
  snes_->h_counter = 5;
  EXPECT_EQ(snes_cycles_to_line(snes_, 225), (262u - 230 + 225) * 1364 - 5);
  EXPECT_EQ(snes_cycles_to_line(snes_, 230), 262u * 1364 - 5);
}

TEST_F(MachineTest, RunToClockStopsShortOnIrqAndGoesBackWithoutMovingTheBeam) {
  snes_->master_clock = 1000;
  snes_run_to_clock(snes_, 500);
  EXPECT_EQ(snes_->master_clock, 500u);
  EXPECT_EQ(snes_->h_counter, 0);
  snes_->h_irq_enable = 1;
  snes_->htime = 100;
  snes_run_to_clock(snes_, 500 + 2000);
  EXPECT_EQ(snes_->master_clock, 500u + 401);
  EXPECT_EQ(snes_->timeup, 1);
  snes_->h_irq_enable = 0;
  snes_run_to_clock(snes_, 500 + 2000);
  EXPECT_EQ(snes_->master_clock, 2500u);
  EXPECT_EQ(snes_->v_counter, 1);
  EXPECT_EQ(snes_->h_counter, 2000 - 1364);
}

// The machine hands its owed counter to the audio unit (which runs at most 10,000 cycles and
// counts the rest as dropped) and keeps what is left; a NaN or negative debt owes nothing.
TEST_F(MachineTest, OwedApuCyclesGoToTheAudioUnit) {
  // The recording device logs each amount it is handed. The NaN and the negative debt each reach
  // it as 0. After the three calls the machine keeps 0.25.
  snes_->apu_cycles_owed = 12345.75;
  snes_run_owed_apu_cycles(snes_);
  snes_->apu_cycles_owed = std::nan("");
  snes_run_owed_apu_cycles(snes_);
  snes_->apu_cycles_owed = -3;
  snes_run_owed_apu_cycles(snes_);
  EXPECT_EQ(g_recorder.apu_owed_seen, (std::vector<double>{12345.75, 0.0, 0.0}));
  EXPECT_DOUBLE_EQ(snes_->apu_cycles_owed, 0.25);
}

TEST_F(MachineTest, InlineHdmaRunsAtTheHdmaPoint) {
  // Channel 0: direct mode 0 to $2100 from a WRAM table of one repeat entry.
  wram_[0x100] = 0x81;
  // The table sits at $7E:0100. DMA registers $4300-$4304 set channel 0 to mode 0, B address $00
  // (that is, $2100) and A address $7E0100. $420C enables HDMA on channel 0.
  wram_[0x101] = 0x0F;
  wram_[0x102] = 0x00;
  snes_write(snes_, 0x004300, 0x00);
  snes_write(snes_, 0x004301, 0x00);
  snes_write(snes_, 0x004302, 0x00);
  snes_write(snes_, 0x004303, 0x01);
  snes_write(snes_, 0x004304, 0x7E);
  snes_write(snes_, 0x00420C, 0x01);
  snes_set_inline_hdma(snes_, 1);
  snes_advance_timing(snes_, kSnesMasterCyclesPerFrame);  // the frame wrap sets the channel up
  g_recorder.events.clear();
  snes_advance_timing(snes_, 1023);
  EXPECT_TRUE(g_recorder.events.empty());
  snes_advance_timing(snes_, 1);
  ASSERT_EQ(g_recorder.events.size(), 1u);
  EXPECT_EQ(g_recorder.events[0], (machine_test::BusEvent{'P', 0x2100, 0x0F, 2}));
  snes_set_inline_hdma(snes_, 0);
  EXPECT_EQ(snes_->hdma_in_render_pass, 1);
}

}  // namespace
