// Driving the built program's launcher window under Xvfb: the CI-or-skip rule for a missing
// display, and the button rectangles the launcher prints for automation (QVT_DEBUG_ITEMS).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "tests/support/xvfb.h"

namespace launcher_automation {

inline bool CiRun() {
  const char* ci = getenv("CI");
  return ci && std::string(ci) == "true";
}

// The environment of a program run under Xvfb. Under the sanitizers the X11, D-Bus and GL driver
// libraries keep allocations past exit (the driver's in no module once SDL unloads it), so leak
// detection is off there; the in-process window tests keep the driver loaded and check the
// launcher's own allocations.
inline void AddXvfbProgramEnv(std::vector<std::string>* env) {
  env->push_back("SDL_VIDEODRIVER=x11");
  const char* asan = getenv("ASAN_OPTIONS");
  env->push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
}

// The last rectangle the launcher printed for the labelled button: "[dbg] item PLAY: x0,y0 x1,y1 enabled".
inline bool LastItemRect(const std::string& output, const std::string& label, int rect[4], bool* enabled) {
  std::istringstream lines(output);
  std::string line;
  const std::string prefix = "[dbg] item " + label + ": ";
  bool found = false;
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    char state[16] = "";
    if (std::sscanf(line.c_str() + prefix.size(), "%d,%d %d,%d %15s", &rect[0], &rect[1], &rect[2], &rect[3],
                    state) != 5)
      continue;
    *enabled = std::string(state) == "enabled";
    found = true;
  }
  return found;
}

// The launcher's fonts and pictures, as the build places them beside the program.
inline void LinkAssets(const std::string& dir, const std::string& thornwake_path) {
  std::filesystem::path assets = std::filesystem::path(thornwake_path).parent_path() / "assets";
  if (std::filesystem::exists(assets)) std::filesystem::create_directory_symlink(assets, dir + "/assets");
}

// A scratch folder holding a copy of the built program, the test ROM and a link to the launcher's
// assets (its fonts, as the build places them beside the program); runs the program's launcher on
// that ROM on a private Xvfb with a QVT_SCRIPT.
struct ProgramFolder {
  std::string dir, program, rom;

  void Make(const std::string& tag, const std::string& thornwake_path) {
    dir = tw_test::make_temp_dir(tag);
    program = tw_test::copy_program(thornwake_path, dir);
    ASSERT_FALSE(program.empty());
    rom = dir + "/game.sfc";
    std::filesystem::copy_file(tw_test::fixture_path("minimal_lorom"), rom);
    LinkAssets(dir, thornwake_path);
  }
  void Remove() const { std::filesystem::remove_all(dir); }

  tw_test::ChildResult Run(const std::string& script, std::vector<std::string> env = {}) const {
    AddXvfbProgramEnv(&env);
    env.push_back("QVT_SCRIPT=" + script);
    return tw_test::run_child_on_xvfb(program, {"--launcher", rom}, env, dir, 300);
  }
  // False when the launcher said it could not open its window.
  static bool WindowOpened(const tw_test::ChildResult& result) {
    return result.output.find("launcher: action=2") == std::string::npos;
  }
};

}  // namespace launcher_automation

// No X server or no GL window here: a fresh clone skips, CI fails.
#define REQUIRE_DISPLAY(condition, why)                       \
  if (!(condition)) {                                         \
    if (::launcher_automation::CiRun()) FAIL() << why;        \
    GTEST_SKIP() << why;                                      \
  }
