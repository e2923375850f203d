// Seams of the bridge to coverage capture (runtime/coverage/coverage.h fills them). Null slots
// count no tier hits and no pending sites. Outcomes go through the interpreter's own coverage seam
// (runtime/runtime_hooks.h).
#pragma once

#include <cstdint>

struct BridgeCoverageHooks {
  void (*tier_hit)(void);
  // outcome -1 = pending; returns the site's record index or -1.
  int (*note_site)(uint32_t site, uint32_t target, uint8_t width_key, uint8_t kind, int outcome);
};
extern BridgeCoverageHooks g_bridge_coverage_hooks;
