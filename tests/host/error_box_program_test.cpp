// The real program's error box under Xvfb: the box opens on a real display, a key closes it, and
// a termination request (SIGTERM, SIGINT) closes it too, as it ends the launcher and the game.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace {

// Starts the program in the background, waits for its error box (the window titled after the game
// that stands once the refusal was logged) and the box's own processes (SDL draws the box from a
// child it forks), then closes it with `close` ("key", a signal name for the program, or
// "INT-group": SIGINT to its whole process group, as a shell's Ctrl-C) and waits at most 20 s for
// the program to end. Prints "box: open", "box: N processes of its own", "box: left after 2 s: ..."
// (processes and windows of the program still there two seconds after a signal), "box: still
// running" and "status: N" between the program's own lines (run.txt).
// Job control on, so the background program does not start with SIGINT ignored and has a process
// group of its own.
const char kBoxScript[] =
    "set -m\n"
    "\"$1\" --no-launcher \"$2\" > run.txt 2>&1 &\n"
    "pid=$!\n"
    "box() { grep -q 'refused: ' run.txt && xwininfo -root -tree | grep '\"Thornwake Saga\": (' | awk '{print $1}'; }\n"
    "i=0; id=''\n"
    "while [ -z \"$id\" ] && [ $i -lt 600 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); id=$(box); done\n"
    "[ -n \"$id\" ] && echo 'box: open'\n"
    "kids=$(grep -l \"^PPid:[[:space:]]*$pid\\$\" /proc/[0-9]*/status 2>/dev/null | cut -d/ -f3)\n"
    "echo \"box: $(echo $kids | wc -w) processes of its own\"\n"
    TW_SHELL_ALIVE_FUNCTION
    "left() { for p in $pid $kids; do alive $p && echo \"process $p\"; done;"
    " [ -n \"$id\" ] && xwininfo -id $id >/dev/null 2>&1 && echo \"window $id\";"
    " xwininfo -root -children | grep -q '^ *0x' && echo 'a window on the display'; }\n"
    "case \"$3\" in\n"
    "  key) xdotool key --window \"$id\" Return ;;\n"
    "  INT-group) kill -INT -- -$pid ;;\n"
    "  *) kill -$3 $pid ;;\n"
    "esac\n"
    "if [ \"$3\" != key ]; then\n"
    "  i=0; while [ -n \"$(left)\" ] && [ $i -lt 20 ]; do sleep 0.1; i=$((i+1)); done\n"
    "  l=$(left); [ -n \"$l\" ] && echo \"box: left after 2 s:\" $l\n"
    "fi\n"
    "i=0\n"
    "while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
    "if kill -0 $pid 2>/dev/null; then echo 'box: still running'; kill -KILL $pid; fi\n"
    "for p in $kids; do kill -KILL $p 2>/dev/null; done\n"
    "wait $pid; echo \"status: $?\"\n"
    "cat run.txt\n";

// Starts the box child with `mode` in the background and watches for its box (at most 10 s while it
// runs); a box that opens is closed with SIGTERM. Prints "box: shown" and "status: N" before the
// child's own lines.
const char kBoxChildScript[] =
    "\"$1\" \"$2\" > run.txt 2>&1 &\n"
    "pid=$!; i=0; id=''\n"
    "while [ -z \"$id\" ] && [ $i -lt 100 ] && kill -0 $pid 2>/dev/null; do\n"
    "  sleep 0.1; i=$((i+1)); id=$(xwininfo -root -tree | grep '\"Error box child\": (' | awk '{print $1}'); done\n"
    "[ -n \"$id\" ] && echo 'box: shown' && kill -TERM $pid\n"
    "i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
    "kill -KILL $pid 2>/dev/null\n"
    "wait $pid; echo \"status: $?\"\n"
    "cat run.txt\n";

bool CiRun() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

class ErrorBoxProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {tw_test::kXvfbProgram, "/usr/bin/xwininfo", "/usr/bin/xdotool", "/bin/bash"}) {
      if (access(tool, X_OK) == 0) continue;
      if (CiRun()) FAIL() << tool << " is missing (scripts/setup-deps.sh installs it)";
      GTEST_SKIP() << tool << " is missing";
    }
    dir_ = tw_test::make_temp_dir("error_box_program");
    program_ = tw_test::copy_program(TW_THORNWAKE_PATH, dir_);
    ASSERT_FALSE(program_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // The box is for a player at a display: no CI variable in the child's environment (the test
  // runner's is not passed on), the X11 driver, and no Vulkan loader for SDL to find.
  tw_test::ChildResult Run(const std::string& rom, const std::string& close, std::vector<std::string> env = {}) {
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("SDL_VULKAN_LIBRARY=" + dir_ + "/no_vulkan_here.so");
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return tw_test::run_child_on_xvfb("/bin/bash", {"-c", kBoxScript, "sh", program_, rom, close}, env, dir_, 180);
  }
  tw_test::ChildResult RunBoxChild(const std::string& mode) {
    return tw_test::run_child_on_xvfb("/bin/bash", {"-c", kBoxChildScript, "sh", TW_ERROR_BOX_CHILD_PATH, mode},
                                      {"SDL_VIDEODRIVER=x11"}, dir_, 120);
  }
  std::string dir_, program_;
};

bool Has(const tw_test::ChildResult& result, const std::string& text) {
  return result.output.find(text) != std::string::npos;
}

// A renderer the machine lacks ends the start-up with the box and its reason, not silently; the
// player's choice is no crash, so no crash report is kept.
TEST_F(ErrorBoxProgram, ARendererTheMachineLacksShowsTheBoxWithItsReason) {
  ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", "[General]\nSkipLauncher = 1\n[Graphics]\nRenderer = vulkan\n"));
  tw_test::ChildResult result = Run(tw_test::fixture_path("minimal_lorom"), "key");
  EXPECT_TRUE(Has(result, "box: open\n")) << result.output;
  EXPECT_FALSE(Has(result, "box: still running")) << result.output;
  EXPECT_TRUE(Has(result, "status: 1\n")) << result.output;
  EXPECT_TRUE(Has(result, "Cannot start the renderer \"Vulkan\": vulkan not available\n")) << result.output;
  // The refusal's breadcrumb carries the box's text (cut to the breadcrumb's length).
  EXPECT_TRUE(Has(result, "refused: unable to start the renderer: The renderer \"Vulkan\" could not start on this "
                          "computer (vulkan not available).\n\nChoose another one, such as Auto: in the launcher, "))
      << result.output;
  EXPECT_TRUE(Has(result, "Error: unable to start the renderer\n")) << result.output;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("crash_report_", 0), std::string::npos) << entry.path();
}

// SDL turns SIGTERM and SIGINT into a quit event that only the launcher's and the game's loops
// read; the box's own loop never did, so the program stayed. Now either closes the box, and the
// run ends as after OK: the "Error: " line and status 1. The box's own process (SDL draws it from
// a child) and its window go with the program: that child once kept the program's handler, shrugged
// off SIGTERM and a Ctrl-C alike, and kept the box on screen after the program had ended.
TEST_F(ErrorBoxProgram, ATerminationRequestClosesTheBox) {
  const std::string notes = dir_ + "/notes.sfc";
  ASSERT_TRUE(tw_test::write_text(notes, "these are my notes, not a game\n"));
  for (const char* close : {"TERM", "INT", "INT-group"}) {
    SCOPED_TRACE(close);
    tw_test::ChildResult result = Run(notes, close);
    EXPECT_TRUE(Has(result, "box: open\n")) << result.output;
    EXPECT_FALSE(Has(result, "box: 0 processes of its own")) << result.output;
    EXPECT_FALSE(Has(result, "box: left after 2 s")) << result.output;
    EXPECT_FALSE(Has(result, "box: still running")) << result.output;
    EXPECT_TRUE(Has(result, "status: 1\n")) << result.output;
    EXPECT_TRUE(Has(result, "Error: unable to load rom\n")) << result.output;
  }
}

// A termination request that came before the box (SDL keeps it as a quit event) has asked for the
// end already: the box never opens and the program goes on to its end. The same box without one
// opens, so the watch would have seen it.
TEST_F(ErrorBoxProgram, ARequestBeforeTheBoxEndsTheProgramWithoutIt) {
  tw_test::ChildResult asked = RunBoxChild("asked-first");
  EXPECT_FALSE(Has(asked, "box: shown")) << asked.output;
  EXPECT_TRUE(Has(asked, "status: 0\n")) << asked.output;
  EXPECT_TRUE(Has(asked, "message box: not shown, the program was asked to end\n")) << asked.output;
  EXPECT_TRUE(Has(asked, "request: 1\n")) << asked.output;
  tw_test::ChildResult plain = RunBoxChild("plain");
  EXPECT_TRUE(Has(plain, "box: shown\n")) << plain.output;
  EXPECT_TRUE(Has(plain, "status: 0\n")) << plain.output;
  EXPECT_TRUE(Has(plain, "request: 1\n")) << plain.output;
}

// The other boxes that end the start-up go the same way on SIGTERM: a renderer the machine lacks,
// a sound device that will not open (the disk driver writing into a folder stands in for it).
TEST_F(ErrorBoxProgram, EveryStartUpBoxGoesWithTheProgram) {
  std::filesystem::create_directories(dir_ + "/not_a_file");
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::string> env;
    const char* error;
  } const kCases[] = {
      {"renderer", "[General]\nSkipLauncher = 1\n[Graphics]\nRenderer = vulkan\n", {},
       "Error: unable to start the renderer\n"},
      {"sound device", "[General]\nSkipLauncher = 1\n[Sound]\nEnableAudio = 1\n",
       {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + dir_ + "/not_a_file"},
       "Error: unable to open the sound device\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tw_test::write_text(dir_ + "/config.ini", c.config));
    tw_test::ChildResult result = Run(tw_test::fixture_path("minimal_lorom"), "TERM", c.env);
    EXPECT_TRUE(Has(result, "box: open\n")) << result.output;
    EXPECT_FALSE(Has(result, "box: 0 processes of its own")) << result.output;
    EXPECT_FALSE(Has(result, "box: left after 2 s")) << result.output;
    EXPECT_FALSE(Has(result, "box: still running")) << result.output;
    EXPECT_TRUE(Has(result, "status: 1\n")) << result.output;
    EXPECT_TRUE(Has(result, c.error)) << result.output;
  }
}

}  // namespace
