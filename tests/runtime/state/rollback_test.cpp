// Rollback snapshots and run-ahead on the run-ahead fixture: the determinism oracle over scripted
// input at 0, 1 and 4 frames ahead, the audio ring, the trailer's refusals and the self-disabling
// failures.
#include "runtime/state/rollback.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/apu/apu.h"
#include "machine/apu/dsp.h"
#include "machine/ppu/ppu.h"
#include "machine/snes/snes.h"
#include "runtime/audio/audio_ring.h"
#include "runtime/bridge/frame_driver.h"
#include "runtime/bridge/snes_runtime.h"
#include "runtime/cpu_state.h"
#include "runtime/machine_api.h"
#include "services/digests.h"
#include "runtime/state/runtime_context.h"
#include "runtime/state/savestate.h"
#include "tests/runtime/state/state_fixture.h"
#include "tests/support/test_support.h"

namespace {

// PPU output rows are kPictureWidth 32-bit pixels, so the pitch passed in load_machine is the
// width times 4 bytes.
constexpr int kPictureWidth = 256, kPictureHeight = 224;

// The machine's memories as CRCs, in one record per host frame.
struct MachineCrcs {
  uint32_t wram, vram, cgram, oam, aram, dsp;
  bool operator==(const MachineCrcs&) const = default;
};

// ARAM is measured with kApuAramSize, not sizeof; every other memory is a fixed array measured
// with sizeof.
MachineCrcs machine_crcs() {
  const Ppu* ppu = g_snes->ppu;
  const Dsp* dsp = g_snes->apu->dsp;
  return {crc32_compute(g_ram, sizeof g_ram),       crc32_compute(ppu->vram, sizeof ppu->vram),
          crc32_compute(ppu->cgram, sizeof ppu->cgram), crc32_compute(ppu->oam, sizeof ppu->oam),
          crc32_compute(g_snes->apu->aram, kApuAramSize), crc32_compute(dsp->registers, sizeof dsp->registers)};
}

// g_pixels is the PPU's output buffer, attached again on every load_machine. g_presented is a copy
// of the picture the host would show. g_captures counts capture-hook calls, index 0 for non-final
// and 1 for final.
std::vector<uint32_t> g_pixels(kPictureWidth * kPictureHeight);
std::vector<uint32_t> g_presented;
int g_captures[2];

void render() { g_game_info->render_frame(); }

// The host's side of run-ahead: final 0 renders the real frame, final 1 renders the frame shown.
void capture_hook(void*, uint32_t final) {
  // Every call renders the current machine frame into g_pixels, but only a final call copies it as
  // the presented picture.
  g_captures[final ? 1 : 0] += 1;
  render();
  if (final) g_presented = g_pixels;
}

bool load_machine() {
  if (!state_test::load_state_fixture(nullptr, "runahead_machine")) return false;
  // A fixture load does not keep this output buffer, so it is attached again after each load, with
  // the line renderer.
  ppu_set_output(g_snes->ppu, g_pixels.data(), kPictureWidth * 4, kPpuFlagLineRenderer);
  return true;
}

// A scripted sequence: stretches of 1-24 frames, each with one of a few button words.
std::vector<uint32_t> scripted_input(int frames) {
  // The fixed seed gives every run the same sequence, so the plain run and the run-ahead runs
  // receive identical input.
  static const uint32_t kWords[] = {0, 0x10, 0x80, 0x100, 0x1, 0x90, 0x840, 0x20 | (0x100 << 12)};
  std::vector<uint32_t> input;
  uint32_t seed = 12345;
  while ((int)input.size() < frames) {
    seed = seed * 1103515245u + 12345u;
    // The run length comes from bits 16 and up of the generator state, giving 1 to 24 frames; the
    // word comes from bits 8 and up, indexing kWords.
    const int run = 1 + (int)((seed >> 16) % 24);
    const uint32_t word = kWords[(seed >> 8) % (sizeof kWords / sizeof kWords[0])];
    // The last stretch is cut short, so the result has exactly `frames` entries.
    for (int i = 0; i < run && (int)input.size() < frames; ++i) input.push_back(word);
  }
  return input;
}

struct HostFrame {
  MachineCrcs crcs;
  uint32_t ring_write;
  std::vector<uint32_t> picture;
};

// One host frame as the host runs it: run-ahead when it runs, else the plain frame and its render.
HostFrame host_frame(uint32_t input) {
  const uint64_t generation = snes_state_generation();
  const int32_t counter = g_frame_counter;
  // runahead_run_frame returns false when run-ahead is off or has just turned itself off, and then
  // the host runs and renders the plain frame itself.
  if (!runahead_run_frame(input)) {
    snes_run_frame(input);
    render();
    g_presented = g_pixels;
  }
  // Either way, one host frame advances the frame counter by exactly one and leaves the state
  // generation unchanged. Hidden frames and rollbacks must not show as extra frames or as a new
  // state.
  EXPECT_EQ(g_frame_counter, counter + 1);
  EXPECT_EQ(snes_state_generation(), generation);
  return {machine_crcs(), snes_dsp_ring_write_pos(), g_presented};
}

class Rollback : public state_test::StateFixtureTest {
 protected:
  // Every test starts from a fresh fixture load with the capture hook installed and both call
  // counts at zero.
  void SetUp() override {
    state_test::StateFixtureTest::SetUp();
    ASSERT_TRUE(load_machine()) << "fixture runahead_machine missing";
    runahead_set_frame_capture(capture_hook, nullptr);
    g_captures[0] = g_captures[1] = 0;
  }
  // Turning run-ahead off and freeing its buffers keeps the next test from inheriting a frame
  // count or a hook that points at this file's globals.
  void TearDown() override {
    runahead_set_frames(0);
    runahead_set_frame_capture(nullptr, nullptr);
    runahead_free();
    state_test::StateFixtureTest::TearDown();
  }

  // Each run reloads the fixture, so all runs start from the same machine, and each ends with
  // run-ahead off.
  std::vector<HostFrame> run(int ahead, const std::vector<uint32_t>& input) {
    EXPECT_TRUE(load_machine());
    runahead_set_frames(ahead);
    std::vector<HostFrame> frames;
    for (uint32_t word : input) frames.push_back(host_frame(word));
    runahead_set_frames(0);
    return frames;
  }
};

TEST_F(Rollback, RunAheadKeepsTheMachineAndAudioOfThePlainRunAndShowsTheFramesAhead) {
  // Eight machine frames per host frame across the three runs: the sanitizer build takes a tenth.
#ifdef TW_SANITIZE_BUILD
  const int count = 60;
#else
  const int count = 600;
#endif
  const std::vector<uint32_t> input = scripted_input(count);
  // The run at 0 frames ahead is the oracle the run-ahead runs are held to.
  const std::vector<HostFrame> plain = run(0, input);
  // The fixture really moves: its memories change over the run.
  EXPECT_NE(plain.front().crcs.vram, plain.back().crcs.vram);
  EXPECT_NE(plain.front().crcs.aram, plain.back().crcs.aram);
  EXPECT_NE(plain.front().crcs.dsp, plain.back().crcs.dsp);
  EXPECT_NE(plain.front().crcs.cgram, plain.back().crcs.cgram);
  EXPECT_NE(plain.front().ring_write, plain.back().ring_write);

  for (int ahead : {1, 4}) {
    const std::vector<HostFrame> frames = run(ahead, input);
    ASSERT_EQ(frames.size(), plain.size());
    int pictures_checked = 0;
    for (int k = 0; k < count; ++k) {
      // Machine memories and the audio ring position must match the plain run on every host frame,
      // because the hidden frames are rolled back.
      ASSERT_EQ(frames[k].crcs, plain[k].crcs) << ahead << " ahead, host frame " << k;
      ASSERT_EQ(frames[k].ring_write, plain[k].ring_write) << ahead << " ahead, host frame " << k;
      // The shown picture comes from `ahead` frames further on, so it is compared with the plain
      // run's frame k + ahead. That holds only if the input stayed the same from k through k +
      // ahead, since the hidden frames reuse the current input. Example: at 4 ahead, frame 10 is
      // checked only when input[10] through input[14] are equal.
      if (k + ahead >= count) continue;
      bool constant = true;
      for (int i = k; i <= k + ahead; ++i) constant = constant && input[i] == input[k];
      if (!constant) continue;
      ASSERT_EQ(frames[k].picture, plain[k + ahead].picture) << ahead << " ahead, host frame " << k;
      ++pictures_checked;
    }
    // Requiring more than a third of the frames to be checked keeps the picture comparison from
    // passing with almost nothing compared.
    EXPECT_GT(pictures_checked, count / 3) << ahead << " ahead";
  }
}

TEST_F(Rollback, OneFrameAheadPresentsTheHiddenFrame) {
  runahead_set_frames(1);
  std::vector<uint8_t> hidden_seen;
  g_snes->hidden_frame = 0;
  // One frame ahead makes one non-final and one final hook call, and leaves hidden_frame at 0
  // afterwards.
  ASSERT_TRUE(runahead_run_frame(0));
  EXPECT_EQ(g_captures[0], 1);
  EXPECT_EQ(g_captures[1], 1);
  EXPECT_EQ(g_snes->hidden_frame, 0);
}

TEST_F(Rollback, SnapshotsRoundTripAndKeepTheAudioMadeBeforeThem) {
  state_test::run_frames(state_test::frames(30));
  std::vector<uint8_t> snapshot(rollback_snapshot_size());
  const size_t n = rollback_save(snapshot.data(), snapshot.size());
  ASSERT_GT(n, 0u);
  const MachineCrcs at_save = machine_crcs();
  const uint64_t generation = snes_state_generation();
  const int32_t counter = g_frame_counter;
  state_test::run_frames(3);
  const uint32_t ring_write = snes_dsp_ring_write_pos();
  // The load restores memories, frame counter and state generation, but not the audio ring: its
  // write position stays where the three extra frames left it.
  ASSERT_TRUE(rollback_load(snapshot.data(), n));
  EXPECT_EQ(machine_crcs(), at_save);
  EXPECT_EQ(g_frame_counter, counter);
  EXPECT_EQ(snes_state_generation(), generation);
  // The ring is the one from before the load: the audio made after the snapshot is still there.
  EXPECT_EQ(snes_dsp_ring_write_pos(), ring_write);
  // A null buffer or one a byte short of the snapshot makes the save return 0.
  EXPECT_EQ(rollback_save(nullptr, 100), 0u);
  EXPECT_EQ(rollback_save(snapshot.data(), n - 1), 0u);
}

TEST_F(Rollback, ATrailerOfAnotherMagicOrVersionIsRefusedAndNothingLoads) {
  state_test::run_frames(10);
  std::vector<uint8_t> snapshot(rollback_snapshot_size());
  const size_t n = rollback_save(snapshot.data(), snapshot.size());
  ASSERT_GT(n, 0u);
  snapshot.resize(n);
  state_test::run_frames(2);
  const std::vector<uint8_t> before = state_test::save_state_bytes();
  // The trailer ends the snapshot: its magic is at offset 0 and its version at offset 4. Each case
  // overwrites one of them, with a different magic or a version one off, and each load must be
  // refused with the machine unchanged.
  const size_t trailer = n - sizeof(RollbackTrailer);
  struct Case {
    size_t offset;
    uint32_t value;
  } cases[] = {{0, 0x53524253u}, {4, kRollbackTrailerVersion - 1}, {4, kRollbackTrailerVersion + 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = snapshot;
    std::memcpy(&bad[trailer + c.offset], &c.value, 4);
    EXPECT_FALSE(rollback_load(bad.data(), bad.size())) << c.offset << " " << c.value;
    EXPECT_EQ(state_test::save_state_bytes(), before);
  }
  // A length that holds only a trailer and 4 more bytes is too short to load.
  EXPECT_FALSE(rollback_load(snapshot.data(), sizeof(RollbackTrailer) + 4));
  // An extra length larger than the snapshot.
  std::vector<uint8_t> bad = snapshot;
  const uint32_t huge = (uint32_t)n;
  // The 4 bytes before the trailer hold the extra's length. Setting it to n, more than the bytes
  // in front of it, must be refused.
  std::memcpy(&bad[trailer - 4], &huge, 4);
  EXPECT_FALSE(rollback_load(bad.data(), bad.size()));
  EXPECT_EQ(state_test::save_state_bytes(), before);
}

// The frame driver's resume point travels with the snapshot: after a rollback the guest goes on
// from where the snapshot was taken, not from where the hidden frames left it.
TEST_F(Rollback, TheFrameDriversResumePointIsRestored) {
  state_test::run_frames(20);
  std::vector<uint8_t> snapshot(rollback_snapshot_size());
  const size_t n = rollback_save(snapshot.data(), snapshot.size());
  ASSERT_GT(n, 0u);
  const std::vector<state_test::FrameRecord> first = state_test::run_and_record(8);
  const uint32_t resume = g_lle_resume_pc;
  ASSERT_TRUE(rollback_load(snapshot.data(), n));
  // Eight frames move the resume point, and the load puts it back, so the next eight frames replay
  // the first eight exactly.
  EXPECT_NE(g_lle_resume_pc, resume);
  EXPECT_EQ(state_test::run_and_record(8), first);
}

// Title callbacks for the extra. load_extra accepts only the 16 bytes of 0x5A that save_extra
// writes; refuse_extra always fails; both count their calls in g_extra_loads.
int g_extra_loads;
size_t extra_size() { return 16; }
size_t no_extra_size() { return 0; }
size_t save_nothing(uint8_t*, size_t) { return 0; }
size_t save_extra(uint8_t* dst, size_t capacity) {
  if (capacity < 16) return 0;
  std::memset(dst, 0x5A, 16);
  return 16;
}
bool load_extra(const uint8_t* src, size_t len) {
  ++g_extra_loads;
  return len == 16 && src[0] == 0x5A;
}
bool refuse_extra(const uint8_t*, size_t) {
  ++g_extra_loads;
  return false;
}

TEST_F(Rollback, TheTitlesExtraIsCarriedAndOnlyLoadedWhenPresent) {
  GameInfo info = state_test::title_info("rollbacktest", nullptr);
  info.rollback_load_extra = load_extra;
  snes_set_game_info(&info);
  g_extra_loads = 0;
  std::vector<uint8_t> snapshot(rollback_snapshot_size());
  size_t n = rollback_save(snapshot.data(), snapshot.size());
  ASSERT_GT(n, 0u);
  // With no size or save callback the snapshot carries no extra, so load_extra is not called even
  // though it is set.
  ASSERT_TRUE(rollback_load(snapshot.data(), n));
  EXPECT_EQ(g_extra_loads, 0);  // e = 0

  info.rollback_extra_size = extra_size;
  info.rollback_save_extra = save_extra;
  // The snapshot holds the stream capacity, the 4-byte extra length, the trailer and the 16-byte
  // extra.
  EXPECT_EQ(rollback_snapshot_size(), kRollbackStreamCapacity + 4 + sizeof(RollbackTrailer) + 16);
  n = rollback_save(snapshot.data(), snapshot.size());
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(rollback_load(snapshot.data(), n));
  EXPECT_EQ(g_extra_loads, 1);
  info.rollback_load_extra = refuse_extra;
  const uint32_t ring = snes_dsp_ring_write_pos();
  // A refused extra fails the whole load and leaves the audio ring position unchanged.
  EXPECT_FALSE(rollback_load(snapshot.data(), n));
  EXPECT_EQ(snes_dsp_ring_write_pos(), ring);
  info.rollback_load_extra = nullptr;
  // A snapshot that carries an extra cannot load once the title has no loader.
  EXPECT_FALSE(rollback_load(snapshot.data(), n));
  info.rollback_save_extra = save_nothing;
  // A save callback that writes nothing makes the whole save fail.
  EXPECT_EQ(rollback_save(snapshot.data(), snapshot.size()), 0u);
}

TEST_F(Rollback, FrameCountSettingClampsAndPrintsItsLine) {
  struct Case {
    int32_t set;
    const char* line;
  } cases[] = {{7, "[runahead] 4 frame(s)\n"}, {4, ""}, {0, "[runahead] 0 frame(s) (off)\n"},
               {-3, ""}, {2, "[runahead] 2 frame(s)\n"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    runahead_set_frames(c.set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.set;
  }
  EXPECT_EQ(runahead_frames(), 2);
  EXPECT_TRUE(runahead_active());
  // An empty KORVANE_RUNAHEAD leaves the setting alone, and 9 is clamped to 4.
  setenv("KORVANE_RUNAHEAD", "", 1);
  runahead_init_from_env();
  EXPECT_EQ(runahead_frames(), 2);
  setenv("KORVANE_RUNAHEAD", "9", 1);
  runahead_init_from_env();
  EXPECT_EQ(runahead_frames(), 4);
  unsetenv("KORVANE_RUNAHEAD");
}

// ToggleRunAhead counts up to the largest frame count and then wraps to off; the player reads the
// value it lands on.
TEST(RunaheadSetting, ToggleWrapsToOffPastTheLargestValue) {
  struct Case {
    int32_t setting, next;
    const char* text;  // of the next value
  } cases[] = {{0, 1, "Run-ahead: 1 frame"}, {1, 2, "Run-ahead: 2 frames"}, {3, 4, "Run-ahead: 4 frames"},
               {4, 0, "Run-ahead: off"},     {7, 0, "Run-ahead: off"},      {-2, 0, "Run-ahead: off"}};
  for (const Case& c : cases) {
    EXPECT_EQ(runahead_next_setting(c.setting), c.next) << c.setting;
    char text[32];
    EXPECT_STREQ(runahead_setting_text(c.next, text, sizeof text), c.text) << c.setting;
  }
  char text[32];
  EXPECT_STREQ(runahead_setting_text(9, text, sizeof text), "Run-ahead: 4 frames");  // as it runs
  // Five presses from off go round once and end off.
  int32_t setting = 0;
  // Five presses step 0 through 1, 2, 3 and 4 and back to 0.
  for (int i = 0; i < 5; ++i) setting = runahead_next_setting(setting);
  EXPECT_EQ(setting, 0);
}

TEST_F(Rollback, FailuresTurnRunAheadOffWithTheirMessages) {
  // No capture hook.
  runahead_set_frame_capture(nullptr, nullptr);
  runahead_set_frames(2);
  testing::internal::CaptureStdout();
  // Without a hook, run-ahead turns itself off at once and the frame is left to the caller.
  EXPECT_FALSE(runahead_run_frame(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[runahead] host provided no frame capture; disabling run-ahead\n");
  EXPECT_EQ(runahead_frames(), 0);

  // A title whose extra cannot be saved: 120 frames in a row turn run-ahead off.
  runahead_set_frame_capture(capture_hook, nullptr);
  GameInfo info = state_test::title_info("rollbacktest", nullptr);
  info.rollback_extra_size = no_extra_size;
  snes_set_game_info(&info);
  runahead_set_frames(1);
  testing::internal::CaptureStdout();
  const int32_t counter = g_frame_counter;
  // Saves fail when the extra has size 0, yet each call still runs one frame and returns true. The
  // 120th failure in a row turns run-ahead off. Only final hook calls happen, so no hidden frame
  // was run.
  for (int i = 0; i < 119; ++i) ASSERT_TRUE(runahead_run_frame(0));
  EXPECT_EQ(runahead_frames(), 1);
  ASSERT_TRUE(runahead_run_frame(0));
  EXPECT_EQ(runahead_frames(), 0);
  EXPECT_EQ(g_frame_counter, counter + 120);
  EXPECT_EQ(g_captures[0], 0);
  EXPECT_EQ(g_captures[1], 120);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n"),
            std::string::npos);

  // A snapshot that cannot be loaded back: the title refuses its extra.
  info.rollback_extra_size = extra_size;
  info.rollback_save_extra = save_extra;
  info.rollback_load_extra = refuse_extra;
  runahead_set_frames(3);
  testing::internal::CaptureStdout();
  // The rollback fails after the three hidden frames have already run. The call still returns
  // true, but run-ahead is turned off and the message reports those three frames.
  ASSERT_TRUE(runahead_run_frame(0));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra frame(s))\n"),
            std::string::npos);
  EXPECT_EQ(runahead_frames(), 0);
}

}  // namespace
