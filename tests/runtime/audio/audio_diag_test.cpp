/*
 * Exercises the audio diagnostics counters. Each on_sample call counts a produced frame and tracks
 * drops, drop runs, occupancy and the producer mark. The pump and the APU code feed the consume,
 * underflow, priming and dropped-cycle counters, and a port-event ring keeps the newest events
 * with their beam position and frame. KORVANE_AUDIO_STATS switches reporting, which writes a
 * header and then lines to stderr or to a named file. The fixture clears the switch and the
 * counters around every test, so no test sees another's state.
 */
#include "runtime/audio/audio_diag.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/audio/audio_pump.h"
#include "tests/runtime/audio/test_ring.h"
#include "tests/support/test_support.h"

namespace {

class AudioDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KORVANE_AUDIO_STATS");
    audio_diag_reset();
  }
  // The reset here also closes any report file that the test opened.
  void TearDown() override {
    unsetenv("KORVANE_AUDIO_STATS");
    audio_diag_reset();
  }
};

TEST_F(AudioDiag, DroppedFramesCountRunsAndAudibleOnes) {
  audio_diag_on_sample(0, 0, false, 10);
  audio_diag_on_sample(300, 0, true, 8192);   // opens a run; audible
  audio_diag_on_sample(10, -256, true, 8192);  // same run; within -256..256 is inaudible
  audio_diag_on_sample(0, 0, false, 8000);     // closes the run
  audio_diag_on_sample(0, -257, true, 8192);   // a second run; audible
  const AudioStats* s = audio_diag_stats();
  // Every call counts as produced, dropped or not; 3 were dropped, and only the one at −256 is
  // inaudible.
  EXPECT_EQ(s->frames_produced, 5u);
  EXPECT_EQ(s->frames_dropped, 3u);
  EXPECT_EQ(s->dropped_audible, 2u);
  EXPECT_EQ(s->drop_runs, 2u);
  EXPECT_EQ(s->high_water, 8192u);
}

// A run opened at event 1 stays open through 16384 more port events; one event past that starts a
// new run, with no kept frame between.
TEST_F(AudioDiag, ALongDropRunCountsAgainAfter16384Events) {
  audio_diag_on_sample(0, 0, true, 8192);  // run opens at event 1
  for (int i = 0; i < 16384; ++i) audio_diag_log_port_event(kApuEventCpuWriteQueued, 0, 0);
  audio_diag_on_sample(0, 0, true, 8192);  // 16,384 events since: still the same run
  EXPECT_EQ(audio_diag_stats()->drop_runs, 1u);
  audio_diag_log_port_event(kApuEventCpuWriteQueued, 0, 0);
  audio_diag_on_sample(0, 0, true, 8192);  // 16,385: a new run
  EXPECT_EQ(audio_diag_stats()->drop_runs, 2u);
  audio_diag_on_dsp_write(0x4C, 1);  // an S-DSP write closes the run
  audio_diag_on_sample(0, 0, true, 8192);
  EXPECT_EQ(audio_diag_stats()->drop_runs, 3u);
}

// Mark 1 counts on the CPU side, mark 2 on the audio side, and mark 0 on neither, though the frame
// still counts as produced; high_water is the largest occupancy, 3.
TEST_F(AudioDiag, ProducerMarkSplitsTheProducedFrames) {
  audio_diag_set_producer(1);
  audio_diag_on_sample(0, 0, false, 1);
  audio_diag_on_sample(0, 0, false, 2);
  audio_diag_set_producer(2);
  audio_diag_on_sample(0, 0, false, 3);
  audio_diag_set_producer(0);
  audio_diag_on_sample(0, 0, false, 1);
  EXPECT_EQ(audio_diag_stats()->produced_cpu_side, 2u);
  EXPECT_EQ(audio_diag_stats()->produced_audio_side, 1u);
  EXPECT_EQ(audio_diag_stats()->frames_produced, 4u);
  EXPECT_EQ(audio_diag_stats()->high_water, 3u);
}

TEST_F(AudioDiag, PumpFeedsConsumeUnderflowAndPrimingCounters) {
  audio_pump_reset_all();
  TestRing ring;
  std::vector<int16_t> block(2 * 600);
  ring.fill(2000, 1000, 1000);
  // This call only primes: priming_passes becomes 1, and it is not among consume_calls.
  snes_audio_rate_control(&ring.view, block.data(), 600);  // priming
  // Brings what was put in to 2500, which the frames_consumed check uses.
  ring.fill(500, 1000, 1000);
  int calls = 1;
  // The cap of ten calls makes a pump that never underflows fail the count check instead of
  // looping.
  while (audio_diag_stats()->underflows == 0 && calls < 10) {
    snes_audio_rate_control(&ring.view, block.data(), 600);
    calls++;
  }
  const AudioStats* s = audio_diag_stats();
  EXPECT_EQ(calls, 6);  // priming, four full blocks, then the one the ring cannot cover
  EXPECT_EQ(s->priming_passes, 1u);
  EXPECT_EQ(s->underflows, 1u);
  // Five consumes: four full 600-frame blocks and the short one, which comes up less than a block
  // short.
  EXPECT_EQ(s->consume_calls, 5u);
  EXPECT_EQ(s->frames_consumed, 2500u - ring.available());
  EXPECT_GT(s->missing_frames, 0u);
  EXPECT_LT(s->missing_frames, 600u);
  audio_pump_reset_all();
}

TEST_F(AudioDiag, DroppedApuCyclesAddUp) {
  audio_diag_add_apu_cycles_dropped(1500.5);
  audio_diag_add_apu_cycles_dropped(-3);  // nothing dropped
  audio_diag_add_apu_cycles_dropped(499.5);
  // Negative amounts add nothing: 1500.5 + 499.5 = 2000.
  EXPECT_EQ(audio_diag_stats()->apu_cycles_dropped, 2000.0);
}

// The column names, in the order of each report line's 15 numbers; every report starts with this
// line.
const char* kHeader =
    "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater prod_cpu "
    "prod_audio missing_frames priming apu_dropped_cycles\n";

TEST_F(AudioDiag, ReportGoesToAFileNamedByTheSwitch) {
  const std::string dir = tw_test::make_temp_dir("audio_stats");
  const std::string path = dir + "/0x";  // "0" followed by more is a file name
  setenv("KORVANE_AUDIO_STATS", path.c_str(), 1);
  audio_diag_add_apu_cycles_dropped(4096);
  // This host pull shows in the report as one underflow with 800 missing frames and no consume
  // call.
  audio_diag_on_host_pull(10, 800);
  audio_diag_on_sample(500, 0, true, 8192);
  audio_diag_on_sample(0, 0, false, 7);  // within the same second: no second line
  // The file is read before the reset closes it, so the line must already be written when the
  // first sample comes in.
  const std::vector<uint8_t> bytes = tw_test::read_file(path);
  const std::string text(bytes.begin(), bytes.end());
  audio_diag_reset();  // closes the file
  std::filesystem::remove_all(dir);
  ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
  std::istringstream line(text.substr(strlen(kHeader)));
  std::vector<unsigned long long> fields;
  unsigned long long value;
  while (line >> value) fields.push_back(value);
  ASSERT_EQ(fields.size(), 15u) << text;
  std::vector<unsigned long long> expected = {1, 0, 1, 1, 1, 1, 0, 8192, 8192, 0, 0, 800, 0, 4096};
  // The ms column depends on when the test runs and is skipped. The rest are the first sample's
  // counts: one frame produced, dropped, audible and in one run, occupancy and high water of 8192,
  // and 4096 dropped cycles.
  EXPECT_EQ(std::vector<unsigned long long>(fields.begin() + 1, fields.end()), expected);
}

struct SwitchCase {
  const char* value;
  bool to_stderr;
};

// Derives from the fixture, so each value starts from an unset switch and cleared counters.
class AudioDiagSwitch : public AudioDiag, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AudioDiagSwitch, OneMeansStderrAndZeroOrEmptyMeansOff) {
  if (GetParam().value) setenv("KORVANE_AUDIO_STATS", GetParam().value, 1);
  testing::internal::CaptureStderr();
  audio_diag_on_sample(0, 0, false, 1);
  std::string err = testing::internal::GetCapturedStderr();
  if (GetParam().to_stderr) EXPECT_EQ(err.rfind(kHeader, 0), 0u) << err;
  else EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(Values, AudioDiagSwitch,
                         ::testing::Values(SwitchCase{"1", true}, SwitchCase{"0", false}, SwitchCase{"", false},
                                           SwitchCase{nullptr, false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// A report path that cannot be opened writes nothing to stderr, on the first sample or on the
// next.
TEST_F(AudioDiag, UnopenableStatsFileTurnsReportingOff) {
  setenv("KORVANE_AUDIO_STATS", "/nonexistent-dir/for/stats.txt", 1);
  testing::internal::CaptureStderr();
  audio_diag_on_sample(0, 0, false, 1);
  audio_diag_on_sample(0, 0, false, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AudioDiag, PortEventRingKeepsTheNewest65536) {
  // Event n carries port n & 3 and the low byte of n >> 2, so each copied event can be matched to
  // its number.
  for (uint32_t n = 0; n < 70000; ++n) audio_diag_log_port_event(kApuEventCpuWriteQueued, n & 3, (uint8_t)(n >> 2));
  std::vector<ApuPortEvent> out(10);
  uint64_t oldest = 0, total = 0;
  uint32_t count = audio_diag_copy_port_events(0, 10, out.data(), &oldest, &total);
  EXPECT_EQ(count, 10u);
  // 70000 − 65536 = 4464, so copying from 0 starts at the oldest kept event.
  EXPECT_EQ(oldest, 4464u);
  EXPECT_EQ(total, 70000u);
  EXPECT_EQ(out[0].port, 4464 & 3);
  EXPECT_EQ(out[0].value, (uint8_t)(4464 >> 2));
  count = audio_diag_copy_port_events(69995, 10, out.data(), &oldest, &total);
  // Only 69995 to 69999 exist, so the copy stops at the newest event.
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(out[4].value, (uint8_t)(69999 >> 2));
}

// Fixed beam and frame sources, stamped on each logged event.
void beam(uint16_t* v, uint16_t* h) {
  *v = 120;
  *h = 340;
}
int32_t frame_number(void) { return 77; }

TEST_F(AudioDiag, PortHooksLogOnlyNewValuesOrFreshDeliveries) {
  audio_diag_set_beam_source(beam);
  audio_diag_set_frame_source(frame_number);
  // One sample comes first, so the events carry sample_time 1.
  audio_diag_on_sample(0, 0, false, 0);
  audio_diag_on_port_write_queued(1, 0x11);    // 4
  audio_diag_on_port_delivered(1, 0x11);       // 8, marks port 1 delivered
  audio_diag_on_spc_port_read(1, 0x11);        // 5: freshly delivered
  audio_diag_on_spc_port_read(1, 0x11);        // same value, mark cleared: nothing
  audio_diag_on_spc_port_read(1, 0x12);        // 5: new value
  audio_diag_on_spc_port_write(2, 0x00);       // same as the last written (0): nothing, marks port 2
  audio_diag_on_cpu_port_read(2, 0x00);        // 7: freshly written
  audio_diag_on_cpu_port_read(2, 0x00);        // nothing
  audio_diag_on_spc_port_write(2, 0x40);       // 6
  audio_diag_on_cpu_port_read(2, 0x40);        // 7
  // Cleared so that later tests do not call these stubs.
  audio_diag_set_beam_source(nullptr);
  audio_diag_set_frame_source(nullptr);
  std::vector<ApuPortEvent> out(16);
  uint64_t oldest = 0, total = 0;
  uint32_t count = audio_diag_copy_port_events(0, 16, out.data(), &oldest, &total);
  std::vector<uint8_t> kinds;
  for (uint32_t i = 0; i < count; ++i) kinds.push_back(out[i].kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{4, 8, 5, 5, 7, 6, 7}));
  EXPECT_EQ(out[0].sample_time, 1u);
  EXPECT_EQ(out[0].frame, 77);
  EXPECT_EQ(out[0].v_counter, 120);
  EXPECT_EQ(out[0].h_counter, 340);
  EXPECT_EQ(out[3].value, 0x12);
  uint32_t audio_count = 5;
  // No audio events were logged, so the copy returns 0 and sets the count to 0, even from 5.
  EXPECT_EQ(audio_diag_copy_audio_events(0, 16, nullptr, &audio_count), 0u);
  EXPECT_EQ(audio_count, 0u);
}

}  // namespace
