/*
 * Checks the gamepad map, where a chain is a player index times 17 plus a button index, and a
 * binding may also need held buttons. ApplyDefaultPadBindings fills only players no line
 * configured, and FindPadCommand picks the first binding whose whole chord is held, largest chord
 * first.
 */
#include <gtest/gtest.h>

#include "host/config/host_config.h"
#include "host/input/key_map.h"

namespace {

constexpr int32_t Bit(int button) { return int32_t(1) << button; }
enum { kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kGuide = 5, kStart = 6, kL1 = 9, kR1 = 10,
       kUp = 11, kL2 = 15, kR2 = 16 };

struct PadMapTest : ::testing::Test {
  void SetUp() override {
    PadMapClear();
    SetPlayerCount(2);
  }
};

// Two players get twelve defaults each, 24 entries, and player 3 stays unbound at count 2. With a
// Controls line, player 1 keeps only that line and unconfigured player 3 gets defaults.
TEST_F(PadMapTest, DefaultBindingsForUnconfiguredPlayers) {
  ApplyDefaultPadBindings();
  EXPECT_EQ(PadMapEntryCount(), 24u);
  struct Case {
    uint32_t chain;
    KeyCommand command;
  } cases[] = {{kUp, kKeyCmd_Controls + 0},  {kBack, kKeyCmd_Controls + 4}, {kStart, kKeyCmd_Controls + 5},
               {kEast, kKeyCmd_Controls + 6}, {kSouth, kKeyCmd_Controls + 7}, {kNorth, kKeyCmd_Controls + 8},
               {kWest, kKeyCmd_Controls + 9}, {kR1, kKeyCmd_Controls + 11}, {17 + kL1, kKeyCmd_ControlsP2 + 10},
               {2 * 17 + kStart, 0}};
  for (const Case& c : cases) EXPECT_EQ(FindPadCommand(c.chain, 0), c.command) << c.chain;

  PadMapClear();
  SetPlayerCount(3);
  ASSERT_TRUE(PadMapApplyLine("Controls", "A"));
  ApplyDefaultPadBindings();
  EXPECT_EQ(PadConfiguredMask(), 1);
  EXPECT_EQ(FindPadCommand(kSouth, 0), kKeyCmd_Controls);  // player 1 took only its line
  EXPECT_EQ(FindPadCommand(kStart, 0), 0);
  EXPECT_EQ(FindPadCommand(2 * 17 + kStart, 0), kKeyCmd_ControlsP3 + 5);
}

// The chord wins only while Back is held too. With Start alone the default answers.
TEST_F(PadMapTest, ChordWinsWhileItsButtonsAreHeld) {
  ASSERT_TRUE(PadMapApplyLine("Fullscreen", "Back+Start"));
  ApplyDefaultPadBindings();
  EXPECT_EQ(FindPadCommand(kStart, Bit(kBack) | Bit(kStart)), kKeyCmd_Fullscreen);
  EXPECT_EQ(FindPadCommand(kStart, Bit(kStart)), kKeyCmd_Controls + 5);
  EXPECT_EQ(PadConfiguredMask(), 0);  // a hotkey row configures no player
}

// R1+L2 holds no L1 chord completely, so it falls back to the plain binding.
TEST_F(PadMapTest, LongerChordsComeFirstWhateverTheOrderOfBinding) {
  AddPadBinding(kSouth, 0, kKeyCmd_Controls + 7);
  AddPadBinding(kSouth, Bit(kL1), kKeyCmd_Reset);
  AddPadBinding(kSouth, Bit(kL1) | Bit(kR1) | Bit(kL2), kKeyCmd_Rewind);
  AddPadBinding(kSouth, Bit(kL1) | Bit(kR1), kKeyCmd_Pause);
  struct Case {
    int32_t held;
    KeyCommand command;
  } cases[] = {{0, kKeyCmd_Controls + 7},
               {Bit(kL1), kKeyCmd_Reset},
               {Bit(kL1) | Bit(kR1), kKeyCmd_Pause},
               {Bit(kL1) | Bit(kR1) | Bit(kL2), kKeyCmd_Rewind},
               {Bit(kR1) | Bit(kL2), kKeyCmd_Controls + 7}};
  for (const Case& c : cases) EXPECT_EQ(FindPadCommand(kSouth, c.held), c.command) << c.held;
  // Among chords of one size the newest binding comes first.
  AddPadBinding(kSouth, Bit(kR2), kKeyCmd_Screenshot);
  AddPadBinding(kSouth, Bit(kGuide), kKeyCmd_DisplayPerf);
  EXPECT_EQ(FindPadCommand(kSouth, Bit(kR2) | Bit(kGuide)), kKeyCmd_DisplayPerf);
}

// Items are trimmed and an empty one skips its slot, so l1 + r3+ x is slot 2 on West needing L1
// and R3 (bit 8). A trailing plus leaves the name unknown.
TEST_F(PadMapTest, ListParsing) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(PadMapApplyLine("ControlsP2", " dpadup , , l1 + r3+ x, Nope, Start+"));
  ASSERT_TRUE(PadMapApplyLine("Turbo", "R2, L2"));  // a count-1 row takes its first item only
  ASSERT_TRUE(PadMapApplyLine("Null", "Guide"));
  EXPECT_FALSE(PadMapApplyLine("EnableGamepad1", "true"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unknown gamepad button: 'Nope'\nUnknown gamepad button: 'Start+'\n");
  EXPECT_EQ(FindPadCommand(17 + kUp, 0), kKeyCmd_ControlsP2 + 0);
  EXPECT_EQ(FindPadCommand(17 + kWest, Bit(kL1) | Bit(8)), kKeyCmd_ControlsP2 + 2);
  EXPECT_EQ(FindPadCommand(17 + kWest, Bit(kL1)), 0);
  EXPECT_EQ(FindPadCommand(kR2, 0), kKeyCmd_Turbo);
  EXPECT_EQ(FindPadCommand(kL2, 0), 0);
  EXPECT_EQ(PadMapEntryCount(), 4u);  // including the Null row's command 0 on Guide
  EXPECT_EQ(PadConfiguredMask(), 2);
}

// Players own twelve commands each: 1..12 is player 0 and 81..92 is player 2. 0, 25..80 and 153
// have no player. Names match in any case, lb is L1, and length gives the characters matched.
TEST(PadMapNames, CommandPlayerIndexAndNames) {
  struct Case {
    KeyCommand command;
    int player;
  } cases[] = {{0, -1}, {1, 0}, {12, 0}, {13, 1}, {24, 1}, {25, -1}, {80, -1}, {81, 2}, {92, 2},
               {93, 3}, {152, 7}, {153, -1}};
  for (const Case& c : cases) EXPECT_EQ(CommandPlayerIndex(c.command), c.player) << c.command;
  size_t length = 0;
  EXPECT_EQ(FindPadButtonName("lb", &length), 9);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(FindPadButtonName("BACK", &length), 4);
  EXPECT_EQ(FindPadButtonName("DpadRight", &length), 14);
  EXPECT_EQ(FindPadButtonName("Q", &length), -1);
}

}  // namespace
