// Driving the built program's launcher window under Xvfb: the CI-or-skip rule for a missing
// display, and the button rectangles the launcher prints for automation (QVT_DEBUG_ITEMS).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace launcher_automation

// No X server or no GL window here: a fresh clone skips, CI fails.
#define REQUIRE_DISPLAY(condition, why)                       \
  if (!(condition)) {                                         \
    if (::launcher_automation::CiRun()) FAIL() << why;        \
    GTEST_SKIP() << why;                                      \
  }
