// Shared between the table lookups and the dispatch.
#pragma once

#include <cstdint>

inline bool aot_is_power_of_two(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }
