// The rewind ring on the save-state fixture: the switches, the captures, the browser and commit.
#include "runtime/state/rewind.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/bridge/snes_runtime.h"
#include "services/digests.h"
#include "runtime/cpu_state.h"
#include "runtime/state/savestate.h"
#include "tests/runtime/state/state_fixture.h"

namespace {

class Rewind : public state_test::StateFixtureTest {
 protected:
  void SetUp() override {
    state_test::StateFixtureTest::SetUp();
    // Clearing the three switches keeps the environment or an earlier test from choosing the
    // ring's depth, interval or on/off state, and freeing the ring makes every test start with
    // none allocated.
    for (const char* name : {"KORVANE_REWIND", "KORVANE_REWIND_DEPTH", "KORVANE_REWIND_INTERVAL"}) unsetenv(name);
    snes_rewind_free();
  }
  void TearDown() override {
    for (const char* name : {"KORVANE_REWIND", "KORVANE_REWIND_DEPTH", "KORVANE_REWIND_INTERVAL"}) unsetenv(name);
    snes_rewind_free();
    // Tests call snes_rewind_configure with other values (2 and 90, or all zeros), and that
    // setting would outlast the test, so the defaults are put back before the next one.
    snes_rewind_configure(1, kRewindDefaultDepth, kRewindDefaultInterval);
    state_test::StateFixtureTest::TearDown();
  }
  // One host frame: the guest frame, a thumbnail, the capture.
  static void host_frame() {
    state_test::run_frames(1);
    // Every pixel holds the frame counter, so a slot's thumbnail can be matched to the frame it
    // was captured on.
    std::vector<uint32_t> picture(256 * 224, (uint32_t)g_frame_counter);
    snes_rewind_capture_thumb(picture.data(), 256, 224);
    // The thumbnail is handed over before the capture; CapturesEveryIntervalButNotWhileBrowsing
    // finds it in the newest slot.
    snes_rewind_capture();
  }
};

TEST_F(Rewind, SwitchesClampAndTurnItOff) {
  struct Case {
    const char* depth;
    const char* interval;
    int32_t want_depth, want_interval;
  } cases[] = {{"2", "0", 4, 1}, {"1000", "99", 240, 60}, {"", "", 60, 6}, {"30", "3", 30, 3}};
  for (const Case& c : cases) {
    setenv("KORVANE_REWIND_DEPTH", c.depth, 1);
    setenv("KORVANE_REWIND_INTERVAL", c.interval, 1);
    snes_rewind_init();
    EXPECT_EQ(snes_rewind_ring()->depth, c.want_depth) << c.depth;
    EXPECT_EQ(snes_rewind_ring()->interval, c.want_interval) << c.interval;
    EXPECT_TRUE(snes_rewind_ring()->active);
    snes_rewind_free();
  }
  // Configured values are taken as they are; the switches win over them.
  unsetenv("KORVANE_REWIND_DEPTH");
  unsetenv("KORVANE_REWIND_INTERVAL");
  // Depth 2 is below the switches' floor of 4 and interval 90 above their ceiling of 60, yet both
  // are kept as configured.
  snes_rewind_configure(1, 2, 90);
  snes_rewind_init();
  EXPECT_EQ(snes_rewind_ring()->depth, 2);
  EXPECT_EQ(snes_rewind_ring()->interval, 90);
  snes_rewind_free();

  // An empty KORVANE_REWIND leaves rewind on with slots allocated; "0" turns it off with no slots,
  // and so does a configured 0 with no switch set.
  setenv("KORVANE_REWIND", "", 1);
  snes_rewind_init();
  EXPECT_TRUE(snes_rewind_ring()->active && snes_rewind_ring()->slots);
  snes_rewind_free();
  setenv("KORVANE_REWIND", "0", 1);
  snes_rewind_init();
  EXPECT_FALSE(snes_rewind_ring()->active);
  EXPECT_EQ(snes_rewind_ring()->slots, nullptr);
  snes_rewind_free();
  unsetenv("KORVANE_REWIND");
  snes_rewind_configure(0, 0, 0);
  snes_rewind_init();
  EXPECT_FALSE(snes_rewind_ring()->active);
}

TEST_F(Rewind, CapturesEveryIntervalButNotWhileBrowsing) {
  setenv("KORVANE_REWIND_INTERVAL", "3", 1);
  snes_rewind_init();
  // At interval 3, two host frames make no snapshot and the third makes the first.
  for (int i = 0; i < 2; ++i) host_frame();
  EXPECT_EQ(snes_rewind_ring()->count, 0);
  host_frame();
  EXPECT_EQ(snes_rewind_ring()->count, 1);
  // The thumbnail is the frame's picture, alpha forced.
  const RewindSlot* newest = snes_rewind_slot_at(0);
  ASSERT_NE(newest, nullptr);
  EXPECT_TRUE(newest->has_thumbnail);
  EXPECT_EQ(newest->thumbnail[0], 0xFF000000u | (uint32_t)g_frame_counter);
  // Browsing needs at least two snapshots.
  EXPECT_FALSE(snes_rewind_open());  // one snapshot is not enough
  for (int i = 0; i < 3; ++i) host_frame();
  EXPECT_EQ(snes_rewind_ring()->count, 2);
  ASSERT_TRUE(snes_rewind_open());
  // Nine host frames, three intervals' worth, add nothing while the browser is open.
  for (int i = 0; i < 9; ++i) host_frame();
  EXPECT_EQ(snes_rewind_ring()->count, 2);
  EXPECT_EQ(snes_rewind_cancel(), 0);
  EXPECT_FALSE(snes_rewind_is_browsing());
}

TEST_F(Rewind, StepClampsAndCommitMakesTheChosenSnapshotNewest) {
  setenv("KORVANE_REWIND_INTERVAL", "2", 1);
  snes_rewind_init();
  std::vector<uint32_t> crc_at_capture;
  std::vector<std::vector<state_test::FrameRecord>> after_capture;
  // At interval 2 each round of two host frames makes one snapshot. crc_at_capture[i] is the RAM
  // right after snapshot i, and cursor c names snapshot 9 - c, so cursor 3 is snapshot 6.
  for (int i = 0; i < 10; ++i) {
    host_frame();
    host_frame();
    crc_at_capture.push_back(crc32_compute(g_ram, sizeof g_ram));
  }
  ASSERT_EQ(snes_rewind_ring()->count, 10);
  // What followed capture 6 (cursor 3) the first time: the frames up to capture 7.
  const std::vector<state_test::FrameRecord> followed = [&] {
    std::vector<uint8_t> now = state_test::save_state_bytes();
    const RewindSlot* slot = snes_rewind_slot_at(3);
    // The flag is cleared again straight after, so later loads in the test still go through the
    // sealed-state check.
    savestate_set_memory_snapshot(true);  // ring snapshots are not sealed with a CRC
    EXPECT_TRUE(savestate_load_memory(slot->data, slot->length));
    savestate_set_memory_snapshot(false);
    std::vector<state_test::FrameRecord> records = state_test::run_and_record(2);
    EXPECT_TRUE(savestate_load_memory(now.data(), now.size()));
    return records;
  }();

  ASSERT_TRUE(snes_rewind_open());
  // Stepping toward newer at the newest stays at cursor 0; fifteen steps back stop at 9, the
  // oldest of ten.
  snes_rewind_step(1);
  EXPECT_EQ(snes_rewind_ring()->cursor, 0);
  for (int i = 0; i < 15; ++i) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_ring()->cursor, 9);
  // An argument of 0 also moves one toward the newest: six steps take the cursor from 9 to 3.
  for (int i = 0; i < 6; ++i) snes_rewind_step(0);
  EXPECT_EQ(snes_rewind_ring()->cursor, 3);
  // Committing at cursor 3 drops the three newer snapshots, so 10 becomes 7. The chosen snapshot
  // becomes cursor 0, RAM matches snapshot 6, and the next two frames replay what followed it.
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_browsing());
  EXPECT_EQ(snes_rewind_ring()->count, 7);
  EXPECT_EQ(snes_rewind_ring()->cursor, 0);
  EXPECT_EQ(crc32_compute(g_ram, sizeof g_ram), crc_at_capture[6]);
  EXPECT_EQ(state_test::run_and_record(2), followed);
  // The ring goes on from there: the next capture is the newest, the old newest stays dropped.
  snes_rewind_capture();
  snes_rewind_capture();
  EXPECT_EQ(snes_rewind_ring()->count, 8);
}

TEST_F(Rewind, ARefusedSnapshotLeavesThePlayerInPlace) {
  setenv("KORVANE_REWIND_INTERVAL", "1", 1);
  snes_rewind_init();
  for (int i = 0; i < 4; ++i) host_frame();
  // The cast lets the test damage the ring's own copy in place.
  RewindSlot* slot = const_cast<RewindSlot*>(snes_rewind_slot_at(2));
  slot->data[0] ^= 0xFF;  // the header no longer names a state
  const std::vector<uint8_t> before = state_test::save_state_bytes();
  ASSERT_TRUE(snes_rewind_open());
  // Two steps back from the newest reach cursor 2, the damaged slot.
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  testing::internal::CaptureStderr();
  snes_rewind_commit();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[snes_rewind] snapshot 2 refused; staying put\n"),
            std::string::npos);
  EXPECT_EQ(snes_rewind_ring()->count, 4);
  EXPECT_FALSE(snes_rewind_is_browsing());
  // A refused commit keeps all four snapshots, ends browsing, and leaves the machine byte for byte
  // as before.
  EXPECT_EQ(state_test::save_state_bytes(), before);
}

TEST_F(Rewind, FreeForgetsTheRingAndInitBuildsItAgain) {
  snes_rewind_init();
  for (int i = 0; i < 12; ++i) host_frame();
  // At the default interval, twelve host frames make two snapshots.
  EXPECT_EQ(snes_rewind_ring()->count, 2);
  snes_rewind_free();
  EXPECT_EQ(snes_rewind_ring()->count, 0);
  EXPECT_EQ(snes_rewind_ring()->slots, nullptr);
  snes_rewind_capture();  // nothing allocated: nothing happens
  snes_rewind_init();
  // Init after free builds a new, empty ring.
  EXPECT_NE(snes_rewind_ring()->slots, nullptr);
  EXPECT_EQ(snes_rewind_ring()->count, 0);
}

}  // namespace
