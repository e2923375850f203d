// Key names in the binding files: the text a player writes for a key, turned into an SDL scancode.
#pragma once

#include <cstdint>

// SDL's own key names first, then a few common aliases ("enter", "lshift", "esc", ...). Null,
// empty or unknown names give 0, which leaves the row unbound.
int32_t keybinds_scancode_from_name(const char* name);
