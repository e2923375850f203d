// A clock the overlay tests set by hand.
#pragma once

#include <cstdint>

#include "runtime/overlay/osd.h"

namespace overlay_test {

inline uint32_t g_ms = 0;
inline uint64_t g_counter = 0;
inline uint64_t g_frequency = 600000;

inline void install_test_clock(uint32_t ms = 0) {
  g_ms = ms;
  g_counter = 0;
  static const OverlayClock clock = {[] { return g_ms; }, [] { return g_counter; }, [] { return g_frequency; }};
  overlay_set_clock(&clock);
}

}  // namespace overlay_test
