// A new player's first start of the built program under Xvfb: a fresh folder (no config.ini, no
// gamepad), the launcher window, PLAY. The keyboard plays the game it starts, and the window
// manager reads the launcher's title as written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/support/program_automation.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using launcher_automation::LastItemRect;
using launcher_automation::ProgramFolder;
using tw_test::ChildResult;

const char kXdotool[] = "/usr/bin/xdotool";
const char kXprop[] = "/usr/bin/xprop";

// The program on its ROM with the launcher window (driven by QVT_SCRIPT from the environment).
// Once the game's own window (titled exactly "Thornwake Saga"; this Xvfb shows nothing else) is
// mapped, X goes down through the X server's test extension and stays down until the state trace
// shows the A button; then a TERM ends the game the way closing its window does. The wait gives up
// after a minute.
const char kPlayThenHoldX[] = R"(#!/bin/sh
program=$1; rom=$2; trace=$3
"$program" --launcher "$rom" &
pid=$!
window=; tries=0
while [ -z "$window" ] && [ $tries -lt 600 ]; do
  for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
    if LC_ALL=C xprop -id "$w" WM_NAME | grep -q '"Thornwake Saga"$'; then window=$w; fi
  done
  tries=$((tries + 1)); sleep 0.2
done
if [ -z "$window" ]; then kill -TERM $pid; wait $pid; echo "press: no game window"; exit 3; fi
xdotool windowfocus --sync "$window"
xdotool keydown x
tries=0
until awk -F, '$3 == "0080" { down = 1 } END { exit !down }' "$trace" 2>/dev/null; do
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then echo "press: A never reached the game"; break; fi
  sleep 0.1
done
xdotool keyup x
kill -TERM $pid
wait $pid
)";

// The launcher window's title properties as the window manager reads them, then the script quits.
const char kLauncherTitle[] = R"(#!/bin/sh
program=$1; rom=$2
"$program" --launcher "$rom" &
pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --pid $pid | head -n 1)
if [ -n "$window" ]; then LC_ALL=C xprop -id "$window" _NET_WM_NAME WM_NAME; else echo "title: no launcher window"; fi
wait $pid
)";

class FirstPlay : public ::testing::Test {
 protected:
  void TearDown() override {
    for (ProgramFolder* folder : {&look_, &play_})
      if (!folder->dir.empty()) folder->Remove();
  }
  // The program's shell script in the folder, run under Xvfb with the launcher's script.
  ChildResult RunScript(const ProgramFolder& folder, const char* text, const std::string& launcher_script,
                        std::vector<std::string> args, std::vector<std::string> env = {}) {
    const std::string script = folder.dir + "/first_play.sh";
    EXPECT_TRUE(tw_test::write_text(script, text));
    launcher_automation::AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + launcher_script);
    args.insert(args.begin(), {script, folder.program, folder.rom});
    return tw_test::run_child_on_xvfb("/bin/sh", args, env, folder.dir, 300);
  }
  ProgramFolder look_, play_;
};

TEST_F(FirstPlay, OnAFreshFolderTheKeyboardPlaysTheGamePlayStarts) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  TW_REQUIRE_OR_SKIP(fs::exists(kXdotool) && fs::exists(kXprop), "xdotool or xprop is not installed");
  // Where PLAY is, from a first start in a folder of its own: the folder that plays stays fresh.
  look_.Make("first_play_look", TW_THORNWAKE_PATH);
  ChildResult look = look_.Run("wait:5;view:controller;player:0;wait:5;quit", {"QVT_DEBUG_ITEMS=1"});
  REQUIRE_DISPLAY(ProgramFolder::WindowOpened(look), "the launcher window could not open under Xvfb:\n" + look.output);
  int rect[4];
  bool enabled = false;
  ASSERT_TRUE(LastItemRect(look.output, "PLAY", rect, &enabled) && enabled) << look.output;
  // Player 1's card: on the keyboard, which is there.
  int card[4];
  EXPECT_TRUE(LastItemRect(look.output, "status:connected", card, &enabled)) << look.output;

  play_.Make("first_play", TW_THORNWAKE_PATH);
  fs::copy_file(tw_test::fixture_path("joypad_echo"), play_.rom, fs::copy_options::overwrite_existing);
  ASSERT_FALSE(fs::exists(play_.dir + "/config.ini"));
  const std::string trace = play_.dir + "/trace.csv";
  const std::string click =
      "click:" + std::to_string((rect[0] + rect[2]) / 2) + "," + std::to_string((rect[1] + rect[3]) / 2);
  ChildResult run = RunScript(play_, kPlayThenHoldX, "wait:5;" + click + ";wait:300", {trace},
                              {"KORVANE_STATE_TRACE=" + trace});
  ASSERT_NE(run.output.find("launcher: action=0"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("press:"), std::string::npos) << run.output;
  std::string traced = tw_test::read_text(trace);
  EXPECT_NE(traced.find(",0080,"), std::string::npos) << "the held key never reached the game\n" << run.output;
}

TEST_F(FirstPlay, TheWindowManagerReadsTheLaunchersTitleAsWritten) {
  TW_REQUIRE_OR_SKIP(fs::exists(tw_test::kXvfbProgram), "Xvfb is not installed");
  TW_REQUIRE_OR_SKIP(fs::exists(kXdotool) && fs::exists(kXprop), "xdotool or xprop is not installed");
  look_.Make("launcher_title", TW_THORNWAKE_PATH);
  ChildResult run = RunScript(look_, kLauncherTitle, "wait:20;quit", {});
  REQUIRE_DISPLAY(run.output.find("title: no launcher window") == std::string::npos,
                  "the launcher window could not open under Xvfb:\n" + run.output);
  // xprop in the "C" locale writes the em dash's UTF-8 bytes in octal.
  EXPECT_NE(run.output.find("_NET_WM_NAME(UTF8_STRING) = \"Thornwake Saga \\342\\200\\224 Launcher\""),
            std::string::npos)
      << run.output;
}

}  // namespace
