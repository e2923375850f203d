// Interpreter bookkeeping: switch parsing, the interpreted-target list, edges, dumps, resume ring.
#include "runtime/interp_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "runtime/bridge_state.h"
#include "runtime/interp_switches.h"
#include "tests/support/test_support.h"

namespace {

// Unset gives 2000000; values under the floor rise to 1000; larger values are kept as given.
TEST(InterpSwitchesTest, StepCapDefaultsAndFloor) {
  unsetenv("KORVANE_INTERP_STEP_CAP");
  interp_switches_reload();
  EXPECT_EQ(interp_switches()->step_cap, 2000000);
  setenv("KORVANE_INTERP_STEP_CAP", "5", 1);
  interp_switches_reload();
  EXPECT_EQ(interp_switches()->step_cap, 1000);
  setenv("KORVANE_INTERP_STEP_CAP", "4321", 1);
  interp_switches_reload();
  EXPECT_EQ(interp_switches()->step_cap, 4321);
  unsetenv("KORVANE_INTERP_STEP_CAP");
  interp_switches_reload();
}

TEST(InterpSwitchesTest, BounceAndShortcutSwitches) {
  // "0" turns bouncing off; for KORVANE_NO_D9FF, "0" leaves the D9 shortcut on and "yes" turns it
  // off.
  setenv("KORVANE_LLE_BOUNCE", "0", 1);
  setenv("KORVANE_NO_D9FF", "0", 1);
  interp_switches_reload();
  EXPECT_EQ(interp_switches()->bounce, 0);
  EXPECT_EQ(interp_switches()->d9_shortcut, 1);
  setenv("KORVANE_LLE_BOUNCE", "1", 1);
  setenv("KORVANE_NO_D9FF", "yes", 1);
  interp_switches_reload();
  EXPECT_EQ(interp_switches()->bounce, 1);
  EXPECT_EQ(interp_switches()->d9_shortcut, 0);
  unsetenv("KORVANE_LLE_BOUNCE");
  unsetenv("KORVANE_NO_D9FF");
  interp_switches_reload();
}

TEST(InterpSwitchesTest, FlushThreshold) {
  const struct {
    const char* text;
    uint64_t value;
  } cases[] = {{nullptr, 1024}, {"", 1024}, {"-5", 0}, {"0x100", 256}, {"77", 77}};
  for (const auto& c : cases) {
    if (c.text)
      setenv("KORVANE_LLE_APU_FLUSH_THRESH", c.text, 1);
    else
      unsetenv("KORVANE_LLE_APU_FLUSH_THRESH");
    interp_switches_reload();
    EXPECT_EQ(interp_apu_flush_threshold(), c.value) << (c.text ? c.text : "(unset)");
  }
  unsetenv("KORVANE_LLE_APU_FLUSH_THRESH");
  interp_switches_reload();
}

TEST(InterpTargetsTest, FileIsParsedSortedAndSearched) {
  const std::string dir = tw_test::make_temp_dir("targets");
  const std::string path = dir + "/targets.txt";
  {
    std::ofstream out(path);
    // One hex address per line, upper or lower case; the comment and the zz12 line are skipped,
    // and the 70 spaces make the line too long, so the ABCDEF after them is dropped.
    out << "C08000\n# not a number\nzz12\n80ffff\n" << "123456" << std::string(70, ' ') << "ABCDEF\n";
  }
  interp_load_targets_from(path.c_str());
  EXPECT_TRUE(interp_target_listed(0xC08000));
  EXPECT_TRUE(interp_target_listed(0x80FFFF));
  EXPECT_TRUE(interp_target_listed(0x123456));
  EXPECT_FALSE(interp_target_listed(0xABCDEF));  // the tail of an over-long line is not a new line
  EXPECT_FALSE(interp_target_listed(0x008000));
  // Loading a missing file leaves the list empty.
  interp_load_targets_from("/nonexistent/targets.txt");
  EXPECT_FALSE(interp_target_listed(0xC08000));
  // Neither an endless device nor a folder is read.
  interp_load_targets_from(path.c_str());
  interp_load_targets_from("/dev/zero");
  EXPECT_FALSE(interp_target_listed(0xC08000));
  interp_load_targets_from(dir.c_str());
  EXPECT_FALSE(interp_target_listed(0xC08000));
}

TEST(InterpEdgesTest, RecentDuplicateEdgesAreCounted) {
  const uint64_t before = interp_edge_count();
  // 0x1008000 is cut to 24 bits, $008000, so the second note matches the first and raises its
  // count to 2; the jump differs in kind and adds a second edge.
  interp_note_edge(0x1008000, 0x008010, kEdgeBranch, 0xD0, 0x1FF);  // cut to 24 bits
  interp_note_edge(0x008000, 0x008010, kEdgeBranch, 0xD0, 0x1FF);
  interp_note_edge(0x008000, 0x008010, kEdgeJump, 0x4C, 0x1FF);
  ASSERT_EQ(interp_edge_count(), before + 2);
  EXPECT_EQ(interp_edge(before)->count, 2u);
  EXPECT_EQ(interp_edge(before)->from, 0x008000u);
  EXPECT_STREQ(interp_edge_kind_name(kEdgeAotCall), "aot_call");
  // Kinds outside the named range come back as "?".
  EXPECT_STREQ(interp_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_edge_kind_name(9), "?");
}

TEST(InterpEdgesTest, DumpOfZeroPrintsEveryRecordedEdgeUpToTheRing) {
  // Ten more edges than the ring holds, so the oldest ten are overwritten.
  for (uint32_t i = 0; i < kInterpEdgeRing + 10; ++i) interp_note_edge(i, i + 1, kEdgeJump, 0x4C, 0);
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  interp_dump_edges(0, stream);
  std::fclose(stream);
  const std::string dump(text, size);
  std::free(text);
  size_t lines = 0;
  for (char c : dump) lines += c == '\n';
  // The header line plus one line per ring slot.
  EXPECT_EQ(lines, static_cast<size_t>(kInterpEdgeRing) + 1);
  EXPECT_NE(dump.find("[interp_edges] last 16384 control transfers"), std::string::npos);
}

TEST(BridgeStateTest, NoteResumeAppendsRecordsAndMovesTheResumePc) {
  g_bridge = BridgeState{};
  const uint64_t before = bridge_resume_count();
  // Each record runs from the previous resume pc to the new one; 0x1C08000 is cut to 24 bits, so
  // the second record starts at 0xC08000.
  bridge_note_resume(0x1C08000, kResumeQuiescent, 0x1F0);
  bridge_note_resume(0x008010, kResumeWai, 0x1EE);
  ASSERT_EQ(bridge_resume_count(), before + 2);
  const ResumeRecord* second = bridge_resume_record(before + 1);
  EXPECT_EQ(second->from, 0xC08000u);
  EXPECT_EQ(second->to, 0x008010u);
  EXPECT_EQ(second->reason, kResumeWai);
  EXPECT_EQ(bridge_resume_pc(), 0x008010u);
  EXPECT_STREQ(bridge_resume_reason_name(kResumeStepCap), "step_cap");
  EXPECT_STREQ(bridge_resume_reason_name(kResumeStop), "stp");
  // Reasons outside the named range read as "?".
  EXPECT_STREQ(bridge_resume_reason_name(17), "?");
  // take_wai returns the pending flag once and clears it.
  g_bridge.wai_pending = 1;
  EXPECT_EQ(bridge_take_wai(), 1);
  EXPECT_EQ(bridge_take_wai(), 0);
}

TEST(InterpStateTest, TrackedValueChangesCountOnlyNewValues) {
  const uint64_t before = g_interp.value_changes;
  // Only a value that differs from the last one seen at the address counts: the repeated 5 adds
  // nothing, the 6 adds one.
  interp_note_tracked_value(0x000040, 5);
  interp_note_tracked_value(0x000040, 5);
  EXPECT_EQ(g_interp.value_changes, before + 1);
  interp_note_tracked_value(0x000040, 6);
  EXPECT_EQ(g_interp.value_changes, before + 2);
}

}  // namespace
