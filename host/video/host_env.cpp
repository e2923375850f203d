/*
 * Looks up a host switch as KORVANE_<name>, then as <prefix>_<name> when a prefix is set; an empty
 * value counts as unset.
 */
#include "host/video/host_env.h"

#include <cstdio>
#include <cstdlib>

static const char* g_env_prefix = nullptr;

void SetHostEnvPrefix(const char* prefix) { g_env_prefix = prefix; }

const char* GetHostEnv(const char* name) {
  char variable[96];
  // Names longer than the buffer are cut off.
  std::snprintf(variable, sizeof(variable), "KORVANE_%s", name);
  const char* value = std::getenv(variable);
  if (value && *value) return value;
  if (g_env_prefix && *g_env_prefix) {
    std::snprintf(variable, sizeof(variable), "%s_%s", g_env_prefix, name);
    value = std::getenv(variable);
    if (value && *value) return value;
  }
  return nullptr;
}
