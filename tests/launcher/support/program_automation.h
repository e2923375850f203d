// Driving the built program's launcher window under Xvfb: the CI-or-skip rule for a missing
// display, and the button rectangles the launcher prints for automation (QVT_DEBUG_ITEMS).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace launcher_automation {

inline bool CiRun() {
  const char* ci = getenv("CI");
  return ci && std::string(ci) == "true";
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
