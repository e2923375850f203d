// The built program's controller screen under Xvfb with a virtual SDL gamepad: Auto Map All binds
// one row per press (a held trigger fills one row, not several) and Escape stops the mapping.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

using launcher_automation::LastItemRect;
using launcher_automation::ProgramFolder;
using tw_test::ChildResult;

class ControllerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Make("controller_program", TW_THORNWAKE_PATH);
    // Player 1 plays on a gamepad (a seat without SourceP1 is the keyboard's); the launcher gives
    // it the first pad it sees.
    ASSERT_TRUE(tw_test::write_text(folder_.dir + "/config.ini",
                                    "[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n"));
  }
  void TearDown() override { folder_.Remove(); }

  ProgramFolder folder_;
};

TEST_F(ControllerProgram, AutoMapAllBindsOneRowPerPressAndEscapeStopsIt) {
  TW_REQUIRE_OR_SKIP(std::filesystem::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  const std::string open = "vpad:;wait:10;view:controller;wait:10;";
  ChildResult look = folder_.Run(open + "quit", {"QVT_DEBUG_ITEMS=1"});
  TW_REQUIRE_OR_SKIP(ProgramFolder::WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  int rect[4];
  bool enabled = false;
  ASSERT_TRUE(LastItemRect(look.output, "Auto Map All", rect, &enabled)) << look.output;
  ASSERT_TRUE(enabled);

  // Up: the right trigger, held across many frames and moving; Down: button A (0) once the trigger
  // is let go (a raw -32768 is a trigger at rest); then Escape while Left waits; button B (1)
  // afterwards binds nothing.
  char click[64];
  std::snprintf(click, sizeof click, "click:%d,%d;", (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2);
  const std::string shot = folder_.dir + "/automap.png";
  ChildResult act = folder_.Run(open + click +
                        "wait:10;vpadaxis:5,30000;wait:10;vpadaxis:5,32000;wait:10;vpadaxis:5,31000;wait:10;"
                        "vpadaxis:5,-32768;wait:10;vpadbutton:0,1;wait:10;vpadbutton:0,0;wait:10;shot:" +
                        shot + ";key:escape;wait:10;vpadbutton:1,1;wait:10;vpadbutton:1,0;wait:10;quit");
  ASSERT_EQ(act.code, 0) << act.output;
  const std::string config = tw_test::read_text(folder_.dir + "/config.ini");
  EXPECT_NE(config.find("Controls = R2, A, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb"), std::string::npos)
      << config << act.output;
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
