#include "host/host_states.h"

#include <cstdio>
#include <cstring>

#include "host/core/relaunch.h"
#include "host/host_loop.h"
#include "host/host_seams.h"
#include "platform/platform_fs.h"
#include "runtime/startup/rom_identity.h"
#include "runtime/state/savestate.h"
#include "services/host_report.h"

const char* HostAutosavePath(void) {
  static char path[96];
  savestate_file_path("autosave.sav", path, sizeof path);
  return path;
}
const char* HostResumeStatePath(void) { return "saves/resume.sav"; }

bool HostAutosaveLoad(void) {
  if (!file_exists(HostAutosavePath())) return false;
  return g_host_runtime.state_load_file(HostAutosavePath());
}

bool HostAutosaveSave(void) {
  savestate_make_dirs();
  return g_host_runtime.state_save_file(HostAutosavePath());
}

static bool SameFile(const char* a, const char* b) {
  char full_a[1024], full_b[1024];
  if (!platform_full_path(a, full_a, sizeof full_a) || !platform_full_path(b, full_b, sizeof full_b)) return false;
  return std::strcmp(full_a, full_b) == 0;
}

bool HostLoadResumeState(const char* path) {
  if (!path || !*path) return false;
  if (!g_host_runtime.state_load_file(path)) {
    host_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    return false;
  }
  ResyncAfterStateLoad();
  host_breadcrumb("resume state %s: %s", "loaded", path);
  if (SameFile(path, HostResumeStatePath()))
    std::remove(path);
  else
    host_breadcrumb("resume state %s is not %s; left in place", path, HostResumeStatePath());
  return true;
}
