// The host report's breadcrumb lines as the whole-program tests read them.
#pragma once

#include <string>
#include <vector>

#include "services/host_report.h"

namespace tw_test {

inline std::vector<std::string> host_breadcrumb_lines() {
  std::vector<std::string> lines;
  host_report_visit_breadcrumbs(
      [](void* context, uint32_t, const char* text) { ((std::vector<std::string>*)context)->push_back(text); },
      &lines);
  return lines;
}

}  // namespace tw_test
