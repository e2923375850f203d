// The APU port paths on the audio time line through machine creation and the frame driver: an SPC700
// program uploaded through the IPL handshake by 65816 code, queued writes delivered at their guest
// time, the 16-bit port read, and a minute of frames drained by a simulated audio consumer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/apu/apu.h"
#include "machine/apu/spc700.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_clock.h"
#include "runtime/audio/audio_diag.h"
#include "runtime/audio/audio_pump.h"
#include "runtime/audio/audio_ring.h"
#include "runtime/bridge/audio_ports.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_timing.h"
#include "runtime/interp_run.h"
#include "runtime/machine_api.h"
#include "runtime/runtime_hooks.h"
#include "tests/runtime/bridge/bridge_fixture.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kFramesPerSecond = 60;
constexpr int32_t kDspFramesPerGuestFrame = 534;

class AudioPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_diag_reset();
    audio_pump_reset_all();
  }
  void TearDown() override {
    bridge_test::reset_bridge_state();
    audio_diag_reset();
    audio_pump_reset_all();
  }

  // Loads the IPL fixture and runs frames until its 65816 code reports the exchange done.
  void run_fixture_to_done() {
    ASSERT_TRUE(bridge_test::load_fixture("apu_ipl_echo"));
    for (int frame = 0; frame < 30 && g_ram[0x21] != 1; ++frame) snes_run_frame(0);
    ASSERT_EQ(g_ram[0x21], 1) << "the upload never finished";
  }

  Apu* apu() { return g_snes->apu; }
};

ApuPortEvent g_events[kApuPortEventRing];

uint32_t copy_events() {
  uint64_t oldest = 0, total = 0;
  return audio_diag_copy_port_events(0, kApuPortEventRing, g_events, &oldest, &total);
}

uint64_t count_events(uint8_t kind) {
  const uint32_t n = copy_events();
  uint64_t count = 0;
  for (uint32_t i = 0; i < n; ++i) count += g_events[i].kind == kind;
  return count;
}

const ApuPortEvent* last_event(uint8_t kind) {
  for (uint32_t i = copy_events(); i > 0; --i)
    if (g_events[i - 1].kind == kind) return &g_events[i - 1];
  return nullptr;
}

TEST_F(AudioPortsTest, IplUploadThroughTheFrameDriverRunsTheProgram) {
  run_fixture_to_done();
  EXPECT_EQ(g_ram[0x22] | g_ram[0x23] << 8, 0xBBAA);  // 16-bit read: $2140 low, $2141 high
  EXPECT_EQ(g_ram[0x20], 0x5B);                      // the uploaded program answered $5A + 1
  EXPECT_EQ(apu()->aram[0x0200], 0xE4);
  EXPECT_EQ(apu()->clock_sync_active, 1) << "the writes went through the guest-time queue";
  EXPECT_GT(count_events(kApuEventCpuWriteQueued), 7u);
  EXPECT_GT(count_events(kApuEventDelivered), 7u);
  EXPECT_GT(count_events(kApuEventCpuReadNew), 3u);
}

TEST_F(AudioPortsTest, MidFrameWriteIsQueuedAndDeliveredAtItsGuestTime) {
  run_fixture_to_done();
  snes_apu_frame_start(g_cpu.master_clock, g_frame_counter);
  const uint64_t apu_at_frame_start = apu()->apu_time;
  const uint64_t frame_start = g_cpu.master_clock;
  g_cpu.master_clock = frame_start + kMasterCyclesPerFrame / 2;  // half a frame of guest code ran

  snes_apu_port_write(0x2142, 0x77);
  EXPECT_EQ(apu()->queue_tail - apu()->queue_head, 1u);
  EXPECT_NE(apu()->cpu_to_apu_ports[2], 0x77);

  // The next port read brings the APU to the guest time; the SPC700 side sees the value half a
  // frame (267 S-DSP frames) after the APU stood at the frame start, not when the CPU wrote it.
  snes_apu_sync_for_port();
  EXPECT_EQ(apu()->cpu_to_apu_ports[2], 0x77);
  EXPECT_EQ(apu()->queue_tail, apu()->queue_head);
  const ApuPortEvent* queued = last_event(kApuEventCpuWriteQueued);
  const ApuPortEvent* delivered = last_event(kApuEventDelivered);
  ASSERT_TRUE(queued && delivered);
  EXPECT_EQ(delivered->value, 0x77);
  EXPECT_EQ(delivered->sample_time - queued->sample_time, kApuCyclesPerFrame / 2 / 32);
  const uint64_t advanced = apu()->apu_time - apu_at_frame_start;
  EXPECT_GE(advanced, kApuCyclesPerFrame / 2);
  EXPECT_LE(advanced, kApuCyclesPerFrame / 2 + 8);  // at most one SPC700 instruction past it
}

TEST_F(AudioPortsTest, WithoutTheFrameClockAWriteIsLatchedAtOnce) {
  run_fixture_to_done();
  snes_reset_timing();  // frame clock off, as before the first frame
  ASSERT_FALSE(snes_frame_clock_active());
  snes_apu_port_write(0x2143, 0x66);
  EXPECT_EQ(apu()->cpu_to_apu_ports[3], 0x66);
  EXPECT_EQ(apu()->queue_tail, apu()->queue_head);
}

// A guest that never writes a port still has an APU that keeps time: the frame start puts it on
// the guest time line, so a read halfway through the frame finds it half a frame on.
TEST_F(AudioPortsTest, FrameStartPutsTheApuOnTheGuestTimeLineWithoutAnyWrite) {
  ASSERT_TRUE(bridge_test::load_fixture("apu_ipl_echo"));
  ASSERT_EQ(apu()->clock_sync_active, 0);
  snes_apu_frame_start(g_cpu.master_clock, g_frame_counter);
  ASSERT_TRUE(snes_frame_clock_active());
  EXPECT_EQ(apu()->clock_sync_active, 1);
  const uint64_t before = apu()->apu_time;
  g_cpu.master_clock += kMasterCyclesPerFrame / 2;
  snes_apu_sync_for_port();
  const uint64_t advanced = apu()->apu_time - before;
  EXPECT_GE(advanced, kApuCyclesPerFrame / 2);
  EXPECT_LE(advanced, kApuCyclesPerFrame / 2 + 8);  // at most one SPC700 instruction past it
}

// A CPU that sleeps from NMI to NMI leaves the APU alone, yet the frame boundaries alone must run
// it 534 S-DSP frames per guest frame, and a pump drained at 32,040 Hz never runs dry once primed:
// bridge_nmi never touches the APU at all, apu_sine_nmi uploads a looping sine first.
TEST_F(AudioPortsTest, ASleepingCpuStillGetsAWholeFrameOfApuTimePerFrame) {
  snes_enable_guest_clock_apu();
  struct Case {
    const char* fixture;
    int16_t loudest_at_least;
  };
  for (const Case& c : {Case{"bridge_nmi", 0}, Case{"apu_sine_nmi", 4000}}) {
    SCOPED_TRACE(c.fixture);
    audio_diag_reset();
    audio_pump_reset_all();
    ASSERT_TRUE(bridge_test::load_fixture(c.fixture));
    constexpr int kFrames = 600;
    std::vector<int16_t> block(kDspFramesPerGuestFrame * 2);
    int16_t loudest = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      snes_run_frame(0);
      snes_render_audio(block.data(), kDspFramesPerGuestFrame, 2);
      for (int16_t v : block) loudest = v > loudest ? v : loudest;
    }
    const AudioStats* stats = audio_diag_stats();
    EXPECT_NEAR((double)stats->frames_produced / kFrames, kDspFramesPerGuestFrame, 1.0);
    EXPECT_EQ(stats->underflows, 0u);
    EXPECT_EQ(stats->missing_frames, 0u);
    EXPECT_FALSE(audio_pump_state()->priming);
    EXPECT_GE(loudest, c.loudest_at_least);
  }
}

TEST_F(AudioPortsTest, SixteenBitPortReadTakesLowFromTheAddressAndHighFromTheNextPort) {
  run_fixture_to_done();
  snes_apu_frame_start(g_cpu.master_clock, g_frame_counter);  // the APU already stands at this guest time
  struct Case {
    uint16_t address;
    uint16_t word;
  };
  const Case cases[] = {{0x2140, 0x2211}, {0x2142, 0x4433}, {0x2143, 0x1144}, {0x217D, 0x3322}};
  for (const Case& c : cases) {
    const uint8_t ports[4] = {0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 4; ++i) apu()->apu_to_cpu_ports[i] = ports[i];
    EXPECT_EQ(cpu_bus_read16(&g_cpu, 0x00, c.address), c.word) << std::hex << c.address;
    EXPECT_EQ(g_cpu.open_bus, c.word >> 8) << std::hex << c.address;
  }
}

TEST_F(AudioPortsTest, SixtyFramesDrainedAt32040HzNeverUnderflow) {
  // A folder of its own: builds running side by side must not share the report file.
  const std::string stats_dir = tw_test::make_temp_dir("audio_ports");
  const std::string stats_path = stats_dir + "/stats.txt";
  setenv("KORVANE_AUDIO_STATS", stats_path.c_str(), 1);
  audio_diag_reset();
  ASSERT_TRUE(bridge_test::load_fixture("apu_ipl_echo"));

  std::vector<int16_t> block(kDspFramesPerGuestFrame * 2);
  uint32_t low = ~0u, high = 0;
  for (int frame = 0; frame < kFramesPerSecond; ++frame) {
    snes_run_frame(0);
    snes_render_audio(block.data(), kDspFramesPerGuestFrame, 2);  // one sixtieth of a second
    if (audio_pump_state()->priming) continue;
    const uint32_t held = audio_ring_frames_available(snes_audio_ring());
    low = held < low ? held : low;
    high = held > high ? held : high;
  }
  unsetenv("KORVANE_AUDIO_STATS");
  EXPECT_EQ(g_ram[0x21], 1);

  EXPECT_FALSE(audio_pump_state()->priming) << low << " " << high;
  EXPECT_GE(low, kAudioPumpTargetFill - kDspFramesPerGuestFrame - 16u);
  EXPECT_LE(high, kAudioPumpTargetFill + 16u);
  const AudioStats* stats = audio_diag_stats();
  EXPECT_EQ(stats->underflows, 0u);
  EXPECT_EQ(stats->missing_frames, 0u);
  EXPECT_EQ(stats->frames_dropped, 0u);
  EXPECT_GT(stats->priming_passes, 0u);
  // The APU may stand up to a few cycles behind the guest time line it joined mid-frame.
  EXPECT_GE(stats->frames_produced, (uint64_t)kFramesPerSecond * kDspFramesPerGuestFrame - 2);

  // The report file carries the header and at least one line whose underflow column is 0.
  FILE* file = std::fopen(stats_path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
  EXPECT_EQ(std::string(line).rfind("# ms produced consumed", 0), 0u);
  int lines = 0;
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long v[7] = {};
    ASSERT_EQ(std::sscanf(line, "%llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                          &v[6]),
              7);
    EXPECT_EQ(v[6], 0u);
    ++lines;
  }
  std::fclose(file);
  EXPECT_GE(lines, 1);
  std::filesystem::remove_all(stats_dir);
}

// One frame's APU state and audio output, hashed.
uint64_t apu_fingerprint(const std::vector<int16_t>& block, uint64_t h = 1469598103934665603ull) {
  auto mix = [&h](const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  };
  const Apu* a = g_snes->apu;
  const Spc700* spc = a->spc;
  mix(a->aram, sizeof a->aram);
  mix(&a->cycle_counter, sizeof a->cycle_counter);
  mix(a->apu_to_cpu_ports, sizeof a->apu_to_cpu_ports);
  mix(a->timers, sizeof a->timers);
  mix(&a->apu_time, sizeof a->apu_time);
  const uint8_t core[] = {spc->a, spc->x, spc->y, spc->sp, (uint8_t)spc->pc, (uint8_t)(spc->pc >> 8),
                          spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, a->spc_wait};
  mix(core, sizeof core);
  mix(block.data(), block.size() * sizeof block[0]);
  mix(&g_snes->apu_cycles_owed, sizeof g_snes->apu_cycles_owed);
  return h;
}

// The interpreter's catch-ups between port accesses may leave their APU cycles for later and run
// them in one go: the APU must end every frame exactly as when each catch-up runs them at once.
// apu_ipl_echo trades bytes through the ports, apu_sine_nmi plays a sine from a sleeping CPU.
int g_deferred_catch_ups = 0;
bool (*g_defer_catch_up)(double, bool) = nullptr;

TEST_F(AudioPortsTest, DeferredCatchUpsLeaveTheApuAsCatchUpsRunAtOnce) {
  for (const char* fixture : {"apu_ipl_echo", "apu_sine_nmi"}) {
    SCOPED_TRACE(fixture);
    auto fingerprints = [&](bool defer) {
      audio_diag_reset();
      audio_pump_reset_all();
      std::vector<uint64_t> out;
      if (!bridge_test::load_fixture(fixture)) return out;
      g_defer_catch_up = g_audio_pump_hooks.defer_catch_up;
      g_deferred_catch_ups = 0;
      bool (*counted)(double, bool) = [](double cycles, bool runs_owed) {
        const bool deferred = g_defer_catch_up(cycles, runs_owed);
        g_deferred_catch_ups += deferred;
        return deferred;
      };
      g_audio_pump_hooks.defer_catch_up = defer ? counted : nullptr;
      std::vector<int16_t> block(kDspFramesPerGuestFrame * 2);
      for (int frame = 0; frame < 120; ++frame) {
        snes_run_frame(0);
        snes_render_audio(block.data(), kDspFramesPerGuestFrame, 2);
        const uint64_t h = apu_fingerprint(block);
        out.push_back(h);
      }
      g_audio_pump_hooks.defer_catch_up = g_defer_catch_up;
      return out;
    };
    const std::vector<uint64_t> at_once = fingerprints(false);
    const std::vector<uint64_t> deferred = fingerprints(true);
    ASSERT_EQ(at_once.size(), 120u);
    EXPECT_GT(g_deferred_catch_ups, 100) << "hardly a catch-up was deferred";
    for (size_t frame = 0; frame < at_once.size(); ++frame) ASSERT_EQ(deferred[frame], at_once[frame]) << "frame " << frame;
  }
}

// A loop polling an APU port has its plain steps replayed instead of run (g_interp_loop_replay):
// every frame must end as when each step runs, the CPU's registers, clocks and bus value, WRAM, the
// machine's beam and IRQ state and the APU alike, with an NMI, a timer IRQ (taken, or polled while
// masked: the replay then ends inside a round), HDMA and the auto-joypad read inside the polling.
TEST_F(AudioPortsTest, ReplayedPollingLoopEndsEveryFrameAsWhenRun) {
  auto fingerprints = [&](uint8_t replay) {
    audio_diag_reset();
    audio_pump_reset_all();
    g_interp_loop_replay = replay;
    std::vector<uint64_t> out;
    if (!bridge_test::load_fixture("apu_port_poll")) return out;
    const uint64_t replays = g_interp_loop_replays;
    std::vector<int16_t> block(kDspFramesPerGuestFrame * 2);
    for (int frame = 0; frame < 120; ++frame) {
      snes_run_frame(0);
      snes_render_audio(block.data(), kDspFramesPerGuestFrame, 2);
      out.push_back(bridge_test::mix_cpu_and_machine(apu_fingerprint(block)));
    }
    out.push_back(g_interp_loop_replays - replays);
    g_interp_loop_replay = 1;
    return out;
  };
  const std::vector<uint64_t> run = fingerprints(0);
  const std::vector<uint64_t> replayed = fingerprints(1);
  ASSERT_EQ(run.size(), 121u);
  EXPECT_EQ(run.back(), 0u);
  EXPECT_GT(replayed.back(), 100u) << "the polling loop was hardly replayed";
  EXPECT_GE(g_ram[0x11], 100) << "the CPU saw too few port changes";
  EXPECT_GE(g_ram[0x12], 30) << "too few timer IRQs taken";
  EXPECT_GE(g_ram[0x13], 100) << "too few NMIs";
  EXPECT_GE(g_ram[0x14], 30) << "too few timer IRQs seen with IRQs masked";
  for (size_t frame = 0; frame + 1 < run.size(); ++frame) ASSERT_EQ(replayed[frame], run[frame]) << "frame " << frame;
}

}  // namespace
