// Seams of the bridge to coverage capture, which is built later. Null slots mean capture is not
// built: no tier hits and no pending sites are counted. Outcomes go through the interpreter's own
// coverage seam (runtime/runtime_hooks.h).
#pragma once

#include <cstdint>

struct BridgeCoverageHooks {
  void (*tier_hit)(void);
  // outcome -1 = pending; returns the site's record index or -1.
  int (*note_site)(uint32_t site, uint32_t target, uint8_t width_key, uint8_t kind, int outcome);
};
extern BridgeCoverageHooks g_bridge_coverage_hooks;
