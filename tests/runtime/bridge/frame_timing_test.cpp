// Timing a game meets through the frame driver, over fixture cartridges: STP, vertical-blank
// polling, open bus, a timer IRQ per line with DMA in its handler, HDMA enabled mid-frame, and HDMA
// stopping a general DMA on its channel (the last three through the render pass).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu65816_step.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_run.h"
#include "runtime/interp_state.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"

namespace {

// The polling runs interpret every instruction of their busy loops: the sanitizer build, many
// times slower, runs a shorter stretch.
#ifdef TW_SANITIZE_BUILD
constexpr int kPollFrames = 10;
#else
constexpr int kPollFrames = 300;
#endif

class FrameTimingTest : public ::testing::Test {
 protected:
  void TearDown() override { bridge_test::reset_bridge_state(); }
};

TEST_F(FrameTimingTest, StpStopsTheCpuUntilReset) {
  ASSERT_TRUE(bridge_test::load_fixture("timing_stp"));
  uint64_t previous = 0;
  uint8_t irqs_before_stp = 0;
  for (int frame = 0; frame < 10; ++frame) {
    snes_run_frame(0);
    if (frame > 0) {
      EXPECT_EQ(g_cpu.master_clock - previous, 357368u) << "time passes while stopped";
    }
    previous = g_cpu.master_clock;
    if (frame == 0) irqs_before_stp = g_ram[0x12];
  }
  EXPECT_EQ(g_ram[0x10], 1);
  EXPECT_EQ(g_ram[0x11], 0) << "NMI woke a stopped CPU";
  // One IRQ may come between CLI and STP, as on the console; none after.
  EXPECT_LE(irqs_before_stp, 1);
  EXPECT_EQ(g_ram[0x12], irqs_before_stp) << "IRQ woke a stopped CPU";
  EXPECT_EQ(g_ram[0x13], 0) << "ran past STP";
  EXPECT_TRUE(g_snes->timeup) << "the timer IRQ is raised, only not taken";
  snes_reset(1);
  EXPECT_EQ(g_bridge.stopped, 0);
  snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 1) << "the reset code runs again";
  EXPECT_EQ(g_ram[0x13], 0);
}

// Each frame completes exactly one wait, wherever in the frame the wait starts.
TEST_F(FrameTimingTest, PollingRdnmiCompletesOneWaitPerFrame) {
  for (const char* fixture : {"timing_poll", "timing_poll_nmi"}) {
    SCOPED_TRACE(fixture);
    ASSERT_TRUE(bridge_test::load_fixture(fixture));
    for (int frame = 0; frame < 3; ++frame) snes_run_frame(0);
    auto waits = [] { return g_ram[0x10] | g_ram[0x11] << 8; };
    int previous = waits();
    const uint8_t nmis = g_ram[0x14];
    int wrong = 0;
    for (int frame = 0; frame < kPollFrames; ++frame) {
      snes_run_frame(0);
      if (waits() - previous != 1 && wrong++ == 0) ADD_FAILURE() << "frame " << frame << ": " << waits() - previous << " waits";
      previous = waits();
    }
    EXPECT_EQ(wrong, 0);
    // One NMI per frame with NMI on (the byte counter wraps).
    EXPECT_EQ(static_cast<uint8_t>(g_ram[0x14] - nmis), std::string(fixture) == "timing_poll_nmi" ? kPollFrames % 256 : 0);
  }
}

// A wait on RDNMI goes round in skipped rounds (g_interp_loop_replay): every frame must end as when
// each step runs, the CPU's registers, clocks, bus value and counts, WRAM and the machine's beam,
// NMI and IRQ state alike, with the wait starting all over the frame and an NMI, a timer IRQ, HDMA
// and the auto-joypad read landing inside it.
TEST_F(FrameTimingTest, SkippedRdnmiWaitEndsEveryFrameAsWhenRun) {
  for (const char* fixture : {"timing_poll", "timing_poll_nmi", "timing_poll_busy"}) {
    SCOPED_TRACE(fixture);
    int nmis = 0, irqs = 0;  // taken while skipping (the byte counters wrap)
    auto fingerprints = [&](uint8_t skip) {
      g_interp_loop_replay = skip;
      std::vector<uint64_t> out;
      if (!bridge_test::load_fixture(fixture)) return out;
      const uint64_t skips = g_interp_loop_replays;
      // The process-wide counts, from the load on.
      const uint64_t start[] = {g_interp.volatile_reads, g_interp.tracked_reads, g_main_cycles,
                                g_cpu_total_instructions, g_cpu_total_cycles};
      for (int frame = 0; frame < kPollFrames; ++frame) {
        const uint8_t nmi_count = g_ram[0x14], irq_count = g_ram[0x16];
        snes_run_frame(0);
        nmis += static_cast<uint8_t>(g_ram[0x14] - nmi_count);
        irqs += static_cast<uint8_t>(g_ram[0x16] - irq_count);
        uint64_t h = 1469598103934665603ull;
        const uint64_t counts[] = {g_interp.volatile_reads - start[0], g_interp.tracked_reads - start[1],
                                   g_main_cycles - start[2], g_cpu_total_instructions - start[3],
                                   g_cpu_total_cycles - start[4], g_interp.apu_pending};
        for (size_t i = 0; i < sizeof counts; ++i) h = (h ^ reinterpret_cast<const uint8_t*>(counts)[i]) * 1099511628211ull;
        out.push_back(bridge_test::mix_cpu_and_machine(h));
      }
      out.push_back(g_interp_loop_replays - skips);
      g_interp_loop_replay = 1;
      return out;
    };
    const std::vector<uint64_t> run = fingerprints(0);
    nmis = irqs = 0;
    const std::vector<uint64_t> skipped = fingerprints(1);
    ASSERT_EQ(run.size(), static_cast<size_t>(kPollFrames) + 1);
    EXPECT_EQ(run.back(), 0u);
    EXPECT_GE(skipped.back(), static_cast<uint64_t>(kPollFrames)) << "the wait was hardly skipped";
    const bool busy = std::string(fixture) == "timing_poll_busy";
    EXPECT_GE(nmis, std::string(fixture) == "timing_poll" ? 0 : kPollFrames - 1) << "too few NMIs";
    EXPECT_GE(irqs, busy ? kPollFrames - 1 : 0) << "too few timer IRQs";
    for (size_t frame = 0; frame + 1 < run.size(); ++frame) ASSERT_EQ(skipped[frame], run[frame]) << "frame " << frame;
  }
}

// One frame per vertical blank, also when a general DMA at power-on outlasts two frames: frame N
// ends where the beam starts line 225 for the N-th time (the first after 225 lines, then every
// 357,368 master cycles), and the guest takes one NMI per frame once it has switched NMI on.
TEST_F(FrameTimingTest, ALongDmaDoesNotSwallowAFrame) {
  ASSERT_TRUE(bridge_test::load_fixture("timing_long_dma"));
  const uint64_t start = g_cpu.master_clock;
  for (int frame = 1; frame <= 10; ++frame) {
    snes_run_frame(0);
    if (frame < 4) continue;  // the DMA carries the clock past the first three vblanks
    const uint64_t vblank = start + 225 * 1364 + uint64_t(frame - 1) * 357368;
    EXPECT_EQ(g_snes->v_counter, 225) << frame;
    EXPECT_GE(g_cpu.master_clock, vblank) << frame;
    EXPECT_LT(g_cpu.master_clock, vblank + 64) << frame;
  }
  EXPECT_EQ(g_ram[0x10], 6);  // NMI is switched on in frame 4 and taken at the starts of frames 5-10
}

// Reads of $2137, the write-only registers and the undriven B-bus addresses, and code run from
// there, find the open-bus byte.
TEST_F(FrameTimingTest, UndrivenBBusAddressesReadTheOpenBus) {
  ASSERT_TRUE(bridge_test::load_fixture("timing_open_bus"));
  snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 0x21) << "$2137";
  EXPECT_EQ(g_ram[0x11], 0x21) << "$2105";
  EXPECT_EQ(g_ram[0x12], 0x21) << "$21FC";
  EXPECT_EQ(g_ram[0x13], 1) << "the code run from $21FC did not return";
  EXPECT_EQ(g_ram[0x14], 0) << "BRK taken";
}

// HDMA's reads put their bytes on the bus while the render pass does the transfers: a loop reading
// $21FC soon sees one.
TEST_F(FrameTimingTest, HdmaReadsChangeTheOpenBus) {
  ASSERT_TRUE(bridge_test::load_fixture("timing_open_bus_hdma"));
  for (int frame = 0; frame < 3; ++frame) {
    snes_run_frame(0);
    g_game_info->render_frame();
  }
  EXPECT_EQ(g_ram[0x10], 0xA5);
}

// Runs `frames` frames and the render pass of the last; the picture's rows as BGR 5:5:5 words
// (row r is display line r + 1), -1 for a row that is not one colour.
std::vector<int> render_rows(int frames) {
  const std::vector<uint32_t>& pixels = bridge_test::run_and_render(frames);
  std::vector<int> rows(224);
  for (int y = 0; y < 224; ++y) {
    const uint32_t first = pixels[y * 256];
    bool uniform = true;
    for (int x = 1; x < 256; ++x) uniform = uniform && pixels[y * 256 + x] == first;
    rows[y] = uniform ? bridge_test::pixel_bgr15(first) : -1;
  }
  return rows;
}

// The H-IRQ handler's CGRAM DMA of each line shows on the next line, not the frame's last palette
// on every line.
TEST_F(FrameTimingTest, PaletteDmaFromAnHIrqLandsOnItsLine) {
  ASSERT_TRUE(bridge_test::load_fixture("timing_hirq_palette"));
  const std::vector<int> rows = render_rows(4);
  int wrong = 0;
  for (int line = 1; line <= 224; ++line)
    if (rows[line - 1] != line && wrong++ < 5) ADD_FAILURE() << "line " << line << " shows " << rows[line - 1];
  EXPECT_EQ(wrong, 0);
}

// HDMAEN written before a line's HDMA point takes effect at that point with a fresh table load;
// switched off and on within one line, the channel restarts its table.
TEST_F(FrameTimingTest, HdmaEnabledMidFrameStartsAtItsLineWithAFreshTable) {
  for (const char* fixture : {"timing_hdmaen", "timing_hdmaen_restart"}) {
    SCOPED_TRACE(fixture);
    const bool restart = std::string(fixture) == "timing_hdmaen_restart";
    ASSERT_TRUE(bridge_test::load_fixture(fixture));
    const std::vector<int> rows = render_rows(4);
    int wrong = 0;
    for (int line = 1; line <= 224; ++line) {
      int expected = line > 100 ? line - 101 : restart ? line - 1 : rows[0];
      if (rows[line - 1] != expected && wrong++ < 5)
        ADD_FAILURE() << "line " << line << " shows " << rows[line - 1] << ", expected " << expected;
    }
    EXPECT_EQ(wrong, 0);
    if (!restart) {
      EXPECT_NE(rows[0], -1);
    }
  }
}

// MDMAEN = $03 in vertical blank with channel 1 running HDMA: channel 0's 8 KiB outlast vertical
// blank, HDMA's frame set-up takes channel 1 before its general DMA begins, so channel 1 moves
// nothing, keeps its table start and count, HDMA draws its table (64 forced-blank lines, then 64
// white ones) and only channel 0's bytes are paid for.
TEST_F(FrameTimingTest, HdmaFrameSetUpStopsAGeneralDmaOnItsChannel) {
  ASSERT_TRUE(bridge_test::load_fixture("dma_hdma_stop"));
  const std::vector<int> rows = render_rows(4);
  EXPECT_EQ(g_ram[0x14], 3) << "one NMI in each of frames 2-4";
  EXPECT_EQ(bridge_test::wram_word(0x10), bridge_test::wram_word(0x18)) << "A1T1 moved";
  EXPECT_EQ(bridge_test::wram_word(0x12), 0xFFFF) << "DAS1 counted down";
  // Channel 0's 12 + 8 + 8 x 8,192 master cycles from just after line 225 began end on line 11 or
  // 12; paying for channel 1's count too would end about 1.5 frames later.
  EXPECT_GE(bridge_test::wram_word(0x16), 11);
  EXPECT_LE(bridge_test::wram_word(0x16), 12);
  int wrong = 0;
  for (int line = 1; line <= 224; ++line) {
    const int expected = line > 64 && line <= 128 ? 0x7FFF : 0;
    if (rows[line - 1] != expected && wrong++ < 5)
      ADD_FAILURE() << "line " << line << " shows " << rows[line - 1] << ", expected " << expected;
  }
  EXPECT_EQ(wrong, 0);
}

// A general DMA on channel 1 alone, started from a V-IRQ at line 100 while channel 1's HDMA table
// runs: HDMA's point on that line stops it where it stands, and only the bytes moved are paid for.
TEST_F(FrameTimingTest, HdmaStopsAGeneralDmaOnItsChannelWithinTheLine) {
  ASSERT_TRUE(bridge_test::load_fixture("dma_hdma_stop_line"));
  for (int frame = 0; frame < 2; ++frame) snes_run_frame(0);
  ASSERT_EQ(g_ram[0x14], 1);
  const int moved = 0xFFFF - bridge_test::wram_word(0x12);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, (int)kSnesMasterCyclesPerLine / 8) << "more than a line's worth of bytes";
  EXPECT_EQ((uint16_t)(bridge_test::wram_word(0x10) - bridge_test::wram_word(0x18)), moved) << "A1T1 and DAS1 disagree";
  EXPECT_EQ(bridge_test::wram_word(0x16), 100) << "the DMA's time ran past its line";
}

}  // namespace
