// The host's own environment switches: KORVANE_<name>, else <prefix>_<name> with the title's prefix.
#pragma once

// The switch's value when set and not empty, else null.
const char* GetHostEnv(const char* name);

// The title's second prefix (the descriptor's env_prefix); null or empty means KORVANE_ only.
void SetHostEnvPrefix(const char* prefix);
