// The real program's error box under Xvfb: the box opens on a real display, a key closes it, and
// a termination request (SIGTERM, SIGINT) closes it too, as it ends the launcher and the game.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace {

// Starts the program in the background, waits for its error box (the window titled after the game
// that stands once the refusal was logged), then closes it with `close` ("key" or a signal name)
// and waits at most 20 s for the program to end. Prints "box: open", "box: still running" and
// "status: N" between the program's own lines (run.txt).
// Job control on, so the background program does not start with SIGINT ignored.
const char kBoxScript[] =
    "set -m\n"
    "\"$1\" --no-launcher \"$2\" > run.txt 2>&1 &\n"
    "pid=$!\n"
    "box() { grep -q 'refused: ' run.txt && xwininfo -root -tree | grep '\"Thornwake Saga\": (' | awk '{print $1}'; }\n"
    "i=0; id=''\n"
    "while [ -z \"$id\" ] && [ $i -lt 600 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); id=$(box); done\n"
    "[ -n \"$id\" ] && echo 'box: open'\n"
    "if [ \"$3\" = key ]; then xdotool key --window \"$id\" Return; else kill -$3 $pid; fi\n"
    "i=0\n"
    "while kill -0 $pid 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done\n"
    "if kill -0 $pid 2>/dev/null; then echo 'box: still running'; kill -KILL $pid; fi\n"
    "wait $pid; echo \"status: $?\"\n"
    "cat run.txt\n";

bool CiRun() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

class ErrorBoxProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xwininfo", "/usr/bin/xdotool", "/bin/bash"}) {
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
  tw_test::ChildResult Run(const std::string& rom, const std::string& close) {
    std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_VULKAN_LIBRARY=" + dir_ + "/no_vulkan_here.so"};
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return tw_test::run_child("/usr/bin/xvfb-run", {"-a", "/bin/bash", "-c", kBoxScript, "sh", program_, rom, close},
                              env, dir_, "", 180);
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
// run ends as after OK: the "Error: " line and status 1.
TEST_F(ErrorBoxProgram, ATerminationRequestClosesTheBox) {
  const std::string notes = dir_ + "/notes.sfc";
  ASSERT_TRUE(tw_test::write_text(notes, "these are my notes, not a game\n"));
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    tw_test::ChildResult result = Run(notes, signal);
    EXPECT_TRUE(Has(result, "box: open\n")) << result.output;
    EXPECT_FALSE(Has(result, "box: still running")) << result.output;
    EXPECT_TRUE(Has(result, "status: 1\n")) << result.output;
    EXPECT_TRUE(Has(result, "Error: unable to load rom\n")) << result.output;
  }
}

}  // namespace
