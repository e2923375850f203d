// Input scripts in process: button names, the parse of every command, the frame-by-frame steps
// of presses, waits, pokes and "until", and the ends of a run.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/host_loop.h"
#include "host/host_seams.h"
#include "host/input_script.h"
#include "runtime/cpu_state.h"
#include "tests/support/test_support.h"

namespace {

std::vector<int32_t> g_loaded_slots;
bool RecordSlot(int32_t op, int32_t slot) {
  if (op != 1) g_loaded_slots.push_back(slot);
  return true;
}

class InputScript : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tw_test::make_temp_dir("input_script");
    InputScriptReset();
    HostSeamsReset();
    g_host_runtime.state_slot_command = RecordSlot;
    g_loaded_slots.clear();
    std::memset(g_ram, 0, kWramSize);
    g_frame_counter = 0;
  }
  void TearDown() override {
    InputScriptReset();
    HostSeamsReset();
    g_fast_forward = 0;
  }
  // Loads the script text; the loader's messages.
  std::string Load(const std::string& text) {
    const std::string path = dir_ + "/script.txt";
    EXPECT_TRUE(tw_test::write_text(path, text));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadInputScript(path.c_str()));
    return testing::internal::GetCapturedStderr();
  }
  // The script's words for the next frames, as the main loop steps it (the frame counter follows).
  std::vector<uint32_t> Steps(int frames) {
    std::vector<uint32_t> words;
    for (int i = 0; i < frames && !InputScriptStopped(); ++i) {
      words.push_back(StepInputScript());
      g_frame_counter++;
    }
    return words;
  }
  std::string dir_;
};

TEST_F(InputScript, ButtonNames) {
  struct Case {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"a+b", 0x101},     {"p2:start", 0x8000}, {"a++b", 0},        {"l,r|x", 0xE00},  {"a+", 0x100},
      {"p1:select", 0x4}, {"up+p2:down", 0x20010}, {"", 0},         {"start+bogus", 0x8},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa+b", 0},  // a part of 32 characters
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseScriptButtons(c.text), c.mask) << c.text;
    testing::internal::GetCapturedStderr();
  }
  testing::internal::CaptureStderr();
  ParseScriptButtons("bogus");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: unknown button 'bogus'\n");
}

TEST_F(InputScript, PressHoldsForItsFramesThenOneFrameWithout) {
  EXPECT_EQ(Load("press a+b 3\npress p2:start\n"), "script: loaded 2 entries from '" + dir_ + "/script.txt'\n");
  EXPECT_EQ(Steps(6), (std::vector<uint32_t>{0x101, 0x101, 0x101, 0, 0x8000, 0}));
  EXPECT_EQ(InputScriptPads(), 3u);
}

TEST_F(InputScript, WaitTenThenStartPressesOnFrameElevenOnly) {
  Load("wait 10  # ten frames of nothing\npress start\n");
  std::vector<uint32_t> words = Steps(13);
  for (int frame = 1; frame <= 13; ++frame) EXPECT_EQ(words[frame - 1], frame == 11 ? 0x8u : 0u) << frame;
}

TEST_F(InputScript, MalformedLinesAreReportedOrDroppedQuietly) {
  std::string messages = Load(
      "until 7e0010 == 5\n"
      "until 10 >= 5\n"
      "poke 100 abc\n"
      "poke 100 zz\n"
      "forcepoke 1ffff 0102\n"
      "dump\n"
      "jump 3\n");
  EXPECT_EQ(messages,
            "script: bad until line: until 7e0010 == 5\n"
            "script: bad until line: until 10 >= 5\n"
            "script: unknown command 'jump'\n");
  EXPECT_FALSE(InputScriptStopped());
  EXPECT_EQ(Steps(3), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(InputScript, OnlyAPlayerTwoPressMarksOnlyPlayerTwo) {
  Load("wait 2\npress p2:a 2\n");
  EXPECT_EQ(InputScriptPads(), 2u);
}

TEST_F(InputScript, UntilGivesUpOnTheFourthWaitingFrameOfThree) {
  Load("until 10 == 5 3\nquit\n");
  testing::internal::CaptureStderr();
  std::vector<uint32_t> words = Steps(10);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(words.size(), 4u);
  EXPECT_TRUE(InputScriptStopped());
  EXPECT_TRUE(InputScriptTimedOut());
  EXPECT_EQ(messages, "script f=3 until 00010 timed out after 3 frames\n");
}

TEST_F(InputScript, UntilSixteenWaitsForTheWordAndGoesOnAtOnce) {
  Load("until16 1fffe != 0 5\nquit\n");
  testing::internal::CaptureStderr();
  Steps(2);
  g_ram[0x1FFFF] = 0x12;
  Steps(5);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(InputScriptStopped());
  EXPECT_FALSE(InputScriptTimedOut());
  EXPECT_EQ(messages, "script f=2 until 1FFFE ok after 2 frames\nscript f=2 quit\n");
}

TEST_F(InputScript, PokesWriteOnceAndForcePokesEveryFrame) {
  Load("poke 20 abcd\nforcepoke 30 55\npokefor 40 01 0\n");
  Steps(1);
  EXPECT_EQ(g_ram[0x20], 0xAB);
  EXPECT_EQ(g_ram[0x21], 0xCD);
  Steps(2);  // the frame after the poke, then the force-poke's frame
  EXPECT_EQ(g_ram[0x30], 0);  // written around every frame from now on
  ApplyScriptForcePokes();
  EXPECT_EQ(g_ram[0x30], 0x55);
  g_ram[0x30] = 0;
  g_ram[0x20] = 0;
  ApplyScriptForcePokes();
  EXPECT_EQ(g_ram[0x30], 0x55);
  Steps(4);
  EXPECT_EQ(g_ram[0x40], 0x01);
  EXPECT_EQ(g_ram[0x20], 0);  // a plain poke is not repeated
  g_ram[0x30] = 9;
  Steps(1);  // the script is finished; its force-pokes still hold
  EXPECT_EQ(g_ram[0x30], 0x55);
}

TEST_F(InputScript, LoadstateLoadsTheSlotAndTurboFollowsTheLine) {
  Load("loadstate 17\nturbo on\nwait 1\nturbo off\n");
  testing::internal::CaptureStderr();
  Steps(1);
  EXPECT_EQ(g_loaded_slots, std::vector<int32_t>{1});  // low four bits of 17
  Steps(2);  // the frame after the load, then the instant turbo line
  EXPECT_EQ(g_fast_forward, 1);
  Steps(1);
  EXPECT_EQ(g_fast_forward, 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages, "script f=2 turbo on\nscript f=3 turbo off\n");
}

TEST_F(InputScript, AMalformedTurboLineStopsTheRunAsTimedOut) {
  EXPECT_EQ(Load("press a\nturbo fast\n"), "script: expected 'turbo on' or 'turbo off': turbo fast\n"
                                           "script: loaded 1 entries from '" + dir_ + "/script.txt'\n");
  EXPECT_TRUE(InputScriptStopped());
  EXPECT_TRUE(InputScriptTimedOut());
}

TEST_F(InputScript, AFileThatCannotBeOpenedIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadInputScript((dir_ + "/missing.txt").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "script: cannot open '" + dir_ + "/missing.txt'\n");
}

// Waits add up in 64 bits and stop at the cap: a sum past 2^31 never wraps round to an early press.
TEST_F(InputScript, WaitsPastTheIntRangeAreCappedNotWrapped) {
  EXPECT_EQ(Load("wait 2147483647\nwait 2147483647\nwait 99999999999999\npress a\n"),
            "script: waits add up to more than 2147483647 frames; capped\n"
            "script: loaded 1 entries from '" + dir_ + "/script.txt'\n");
  EXPECT_EQ(Steps(3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_FALSE(InputScriptStopped());
}

// A dump name is a path below the dump folder; one that climbs out of it or starts at the root is
// dropped with a message, and the lines after it still load.
TEST_F(InputScript, DumpNamesStayInsideTheirFolder) {
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {{"../..", false},  {"/tmp/snap", false}, {"a/../../b", false}, {"..\\b", false},
               {"sub/snap", true}, {"snap..x", true},    {"..snap", true},     {"snap", true}};
  for (const Case& c : cases) {
    InputScriptReset();
    const std::string loaded = "script: loaded 1 entries from '" + dir_ + "/script.txt'\n";
    const std::string dropped =
        std::string("script: dump name '") + c.name + "' leaves the dump folder (absolute or with '..'); line dropped\n";
    EXPECT_EQ(Load(std::string("dump ") + c.name + "\nquit\n"),
              c.kept ? "script: loaded 2 entries from '" + dir_ + "/script.txt'\n" : dropped + loaded)
        << c.name;
  }
}

// A FIFO given as the script is refused at once, not opened and waited on.
TEST_F(InputScript, AFifoIsRefusedWithoutWaitingForAWriter) {
  const std::string path = dir_ + "/pipe.txt";
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadInputScript(path.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "script: '" + path + "' is not a regular file (a folder, pipe or device); running without a script\n");
}

}  // namespace
