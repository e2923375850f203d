// STATE_TRACE files as the whole-program tests compare them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tw_test {

// The trace's lines, one per guest frame.
inline std::vector<std::string> state_trace_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = read_text(path), line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// A trace line without its leading frame number: the work-RAM CRC and the registers.
inline std::string state_trace_columns(const std::string& line) { return line.substr(line.find(',') + 1); }

}  // namespace tw_test
