// The frame driver over fixture cartridges: reset vector first, NMI each later frame, timer IRQs
// out of WAI on their line, the idle step, and the runtime's frame and reset entries.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cart/cart.h"
#include "machine/joypad/joypad.h"
#include "machine/snes/snes.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/bridge_state.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

class FrameDriverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_snes_runtime_seams = SnesRuntimeSeams{};
    bridge_test::reset_bridge_state();
  }
};

TEST_F(FrameDriverTest, NmiCounterAfterSixtyFramesAndAWholeFramePerFrame) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  uint64_t previous = 0;
  for (int frame = 0; frame < 60; ++frame) {
    snes_run_frame(0);
    if (frame > 0) {
      EXPECT_EQ(g_cpu.master_clock - previous, 357368u) << frame;
    }
    EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock) << frame;
    previous = g_cpu.master_clock;
  }
  EXPECT_EQ(g_ram[0x10], 59);
  EXPECT_EQ(g_frame_counter, 60);
}

TEST_F(FrameDriverTest, WithNmiOffTheHandlerNeverRuns) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi_off"));
  for (int frame = 0; frame < 60; ++frame) snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 0);
  EXPECT_NE(g_lle_resume_pc, 0u);
}

TEST_F(FrameDriverTest, TimerIrqWakesWaiOnItsLine) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_irq_wai"));
  for (int frame = 0; frame < 5; ++frame) {
    snes_run_frame(0);
    if (frame == 0) continue;  // the first frame starts mid-screen at the reset vector
    EXPECT_EQ(g_ram[0x10] | (g_ram[0x11] << 8), 100) << frame;
  }
  EXPECT_GE(g_ram[0x12], 4);
  EXPECT_LE(g_ram[0x12], 5);
}

TEST_F(FrameDriverTest, WithIMaskedTheIrqWakesWaiWithoutEnteringTheHandler) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_irq_masked"));
  for (int frame = 0; frame < 5; ++frame) snes_run_frame(0);
  EXPECT_EQ(g_ram[0x12], 0);  // the handler never ran
  EXPECT_GE(g_ram[0x13], 4);  // the main loop woke once per IRQ
  EXPECT_LE(g_ram[0x13], 5);
  EXPECT_EQ(g_cpu.flag_i, 1);
}

// The instruction after CLI, PLP or REP #$04 runs before the pending IRQ is taken: the handler
// finds the A that instruction loaded.
TEST_F(FrameDriverTest, AnIrqWaitsOneInstructionAfterIIsCleared) {
  ASSERT_TRUE(bridge_test::load_fixture("irq_after_cli"));
  for (int frame = 0; frame < 5; ++frame) snes_run_frame(0);
  ASSERT_EQ(g_ram[0x13], 1) << "the fixture did not run to its end";
  const char* const kClearing[] = {"CLI", "PLP", "REP #$04"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_ram[0x10 + i], 2) << kClearing[i];
}

// The frame driver's own check holds the IRQ back as well when a run ended right after CLI.
TEST_F(FrameDriverTest, AGuestResumedRightAfterCliRunsOneInstructionBeforeTheIrq) {
  ASSERT_TRUE(bridge_test::load_fixture("irq_after_cli"));
  snes_run_frame(0);
  g_ram[0x10] = 0;
  g_lle_resume_pc = bridge_test::wram_word(0x18);  // LDA #2, right after CLI
  g_lle_wai_pending = 0;
  g_cpu.a = 1;
  g_cpu.x = 0;
  g_cpu.flag_i = 0;
  g_bridge.irq_poll_deferred = 1;
  g_snes->timeup = 1;
  snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 2);
}

// H-IRQ positions are the line's dots 0-339: HTIME 340 and above never fire.
TEST_F(FrameDriverTest, HIrqFiresOnlyAtTheLinesDots) {
  const struct {
    uint16_t htime;
    int per_frame;
  } kCases[] = {{0, 262}, {339, 262}, {340, 0}, {341, 0}, {511, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.htime);
    ASSERT_TRUE(bridge_test::load_fixture("hirq_position"));
    g_ram[0x20] = (uint8_t)c.htime;
    g_ram[0x21] = (uint8_t)(c.htime >> 8);
    for (int frame = 0; frame < 2; ++frame) snes_run_frame(0);
    const int before = bridge_test::wram_word(0x10);
    snes_run_frame(0);
    EXPECT_NEAR(bridge_test::wram_word(0x10) - before, c.per_frame, c.per_frame ? 1 : 0);
  }
}

// An NMI handler that never returns ends each frame at the deadline and goes on in the next (the
// next NMI nests on top of it, as on the console): every host frame runs one frame of guest time.
TEST_F(FrameDriverTest, AnInterruptHandlerThatOutlastsItsFrameGoesOnInTheNext) {
  ASSERT_TRUE(bridge_test::load_fixture("nmi_never_returns"));
  snes_run_frame(0);
  const uint64_t start = g_cpu.master_clock;
  int stalled = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const uint16_t before = bridge_test::wram_word(0x10);
    snes_run_frame(0);
    if (bridge_test::wram_word(0x10) == before && stalled++ == 0) ADD_FAILURE() << "no count in frame " << frame;
  }
  EXPECT_EQ(stalled, 0);
  EXPECT_NEAR((double)(g_cpu.master_clock - start), 60.0 * kSnesMasterCyclesPerFrame, 64.0);
}

TEST_F(FrameDriverTest, IdleStep) {
  EXPECT_EQ(lle_idle_step(5), 6u);
  EXPECT_EQ(lle_idle_step(0), 1364u);
  EXPECT_EQ(lle_idle_step(1363), 1364u);
  EXPECT_EQ(lle_idle_step(5000), 1364u);
}

TEST_F(FrameDriverTest, ConsoleResetRestartsTheGuestAtTheResetVector) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  for (int frame = 0; frame < 10; ++frame) snes_run_frame(0);
  ASSERT_EQ(g_ram[0x10], 9);
  const uint64_t generation = snes_state_generation();
  const uint64_t clock = g_cpu.master_clock;
  snes_reset(1);
  EXPECT_EQ(snes_state_generation(), generation + 1);
  EXPECT_EQ(g_lle_resume_pc, 0u);
  EXPECT_EQ(g_bridge.resume_pc, 0u);
  EXPECT_EQ(g_cpu.flag_e, 1);
  EXPECT_EQ(g_cpu.s, 0x01FF);
  EXPECT_EQ(g_cpu.wram, g_ram);
  EXPECT_EQ(g_cpu.master_clock, clock);  // time keeps running
  EXPECT_EQ(g_frame_counter, 0);
  EXPECT_EQ(g_ram[0x10], 0);  // work RAM cleared
  // The reset code runs again (it clears the counter and re-enables NMI): 10 frames count 9.
  for (int frame = 0; frame < 10; ++frame) snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 9);
}

// A machine created in place of another (the host's next run in the same process) starts its guest
// at the reset vector, not where the first machine's guest stopped.
TEST_F(FrameDriverTest, ASecondMachineStartsItsGuestAtTheResetVector) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  for (int frame = 0; frame < 10; ++frame) snes_run_frame(0);
  ASSERT_NE(g_lle_resume_pc, 0u);
  const std::vector<uint8_t> rom = bridge_test::fixture_bytes("bridge_nmi");
  ASSERT_NE(SnesInit(rom.data(), (int32_t)rom.size()), nullptr);
  EXPECT_EQ(g_lle_resume_pc, 0u);
  for (int frame = 0; frame < 10; ++frame) snes_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 9);
}

TEST_F(FrameDriverTest, IdentityHashCoversTheDumpAsLoaded) {
  std::vector<uint8_t> rom = bridge_test::fixture_bytes("bridge_nmi");
  ASSERT_EQ(rom.size(), 32768u);
  rom.resize(49152, 0x5A);  // 48 KiB: the cartridge mirrors it up to 64 KiB
  static std::string seen;
  seen.clear();
  g_snes_runtime_seams.cov_set_identity = [](const char* hex, const char*, const char*, const char*) { seen = hex; };
  ASSERT_TRUE(bridge_test::load_rom(rom));
  ASSERT_EQ(g_snes->cart->rom_size, 65536u);
  EXPECT_EQ(seen, tw_test::sha256_hex(rom));
}

TEST_F(FrameDriverTest, InputWordsReachThePortsWithOppositeDirectionsCleared) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  // Player 1: B, Up+Down (cleared), Left. Player 2: Left+Right (cleared), A.
  const uint32_t input = 0x001u | 0x030u | 0x040u | ((0x0C0u | 0x100u) << 12);
  snes_run_frame(input);
  EXPECT_EQ(g_snes->port1_word, 0x041);
  EXPECT_EQ(g_snes->port2_word, 0x100);
  EXPECT_EQ(joypad_block()->pad[0], 0x041);
  EXPECT_EQ(joypad_block()->pad[1], 0x100);
  snes_set_joypad(0, 0xF0F0);
  EXPECT_EQ(g_snes->port1_word, 0x000);
}

bool g_filter_calls = false;
TEST_F(FrameDriverTest, RefusedInputSkipsTheWholeFrame) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  static GameInfo info = *g_game_info;
  info.filter_input = [](uint32_t*) {
    g_filter_calls = true;
    return false;
  };
  snes_set_game_info(&info);
  const uint64_t clock = g_cpu.master_clock;
  snes_run_frame(0);
  EXPECT_TRUE(g_filter_calls);
  EXPECT_EQ(g_frame_counter, 0);
  EXPECT_EQ(g_cpu.master_clock, clock);
}

TEST_F(FrameDriverTest, EmptyMachineBatteryRamAndResetFlags) {
  static bool identity_set = false;
  g_snes_runtime_seams.cov_set_identity = [](const char*, const char*, const char*, const char*) {
    identity_set = true;
  };
  bridge_test::reset_bridge_state();
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_FALSE(identity_set);
  ASSERT_EQ(g_sram_size, 2048u);
  for (uint32_t i = 0; i < g_sram_size; ++i) g_sram[i] = static_cast<uint8_t>(i * 3 + 1);
  const uint64_t generation = snes_state_generation();
  snes_reset(1);
  bool kept = true;
  for (uint32_t i = 0; i < g_sram_size; ++i) kept &= g_sram[i] == static_cast<uint8_t>(i * 3 + 1);
  EXPECT_TRUE(kept);
  snes_reset(0);
  bool zeroed = true;
  for (uint32_t i = 0; i < g_sram_size; ++i) zeroed &= g_sram[i] == 0;
  EXPECT_TRUE(zeroed);
  EXPECT_EQ(snes_state_generation(), generation + 2);
}

TEST_F(FrameDriverTest, MultitapSwitchIsReadOnceAtTheFirstFrame) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi"));
  setenv("SNES_MULTITAP", "both", 1);
  testing::internal::CaptureStderr();
  snes_run_frame(0);
  snes_run_frame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "korvane: multitap port1=1 port2=1 (8 seats)\n");
  EXPECT_EQ(snes_input_seat_count(), 8);

  snes_runtime_reload_switches();
  joypad_set_multitap(0, 0);
  joypad_set_multitap(1, 0);
  setenv("SNES_MULTITAP", "Both", 1);
  testing::internal::CaptureStderr();
  snes_run_frame(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SNES_MULTITAP=Both not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n");
  EXPECT_EQ(snes_input_seat_count(), 2);
  unsetenv("SNES_MULTITAP");
}

TEST_F(FrameDriverTest, WramTraceWritesEveryByteOnceThenOnlyChanges) {
  ASSERT_TRUE(bridge_test::load_fixture("bridge_nmi_off"));
  const std::string path = tw_test::make_temp_dir("wram_trace") + "/trace.jsonl";
  setenv("KORVANE_WRAM_TRACE_FILE", path.c_str(), 1);
  snes_runtime_reload_switches();
  snes_run_frame(0);  // the reset code clears $10
  snes_run_frame(0);  // nothing changes
  g_ram[0x1234] = 0x77;
  snes_run_frame(0);
  snes_runtime_reload_switches();  // closes the file
  unsetenv("KORVANE_WRAM_TRACE_FILE");
  const std::vector<uint8_t> bytes = tw_test::read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 8192u + 1u);
  EXPECT_NE(text.find("{\"f\":1,\"adr\":\"0x00000\",\"old\":\"0x00\",\"val\":"), std::string::npos);
  EXPECT_NE(text.find("{\"f\":3,\"adr\":\"0x01234\",\"old\":\"0x00\",\"val\":\"0x77\"}\n"), std::string::npos);
  EXPECT_EQ(text.find("\"f\":2,"), std::string::npos);
}

int g_deferred_calls = 0;
TEST_F(FrameDriverTest, DeferredHostCallbackDoesNotReenterAndPausesUnderRunAhead) {
  g_deferred_calls = 0;
  snes_set_deferred_host_callback([] {
    ++g_deferred_calls;
    snes_run_deferred_host_callback();  // re-entry is refused
  });
  snes_run_deferred_host_callback();
  EXPECT_EQ(g_deferred_calls, 1);
  snes_set_runahead_active(1);
  snes_run_deferred_host_callback();
  EXPECT_EQ(g_deferred_calls, 1);
  snes_set_runahead_active(0);
  snes_set_deferred_host_callback(nullptr);
  snes_run_deferred_host_callback();
  EXPECT_EQ(g_deferred_calls, 1);
}

}  // namespace
