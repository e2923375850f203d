#include "host/host_states.h"

#include <cerrno>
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

// A session that never read its saves folder (out of reach at start) saves its state there only
// onto a free name and never beside a battery save it never read: the next start would load that
// save, then this state's blank battery RAM over it, and its exit would save the blank over it.
static bool SaveAutosaveIntoUnreadFolder(const char* path) {
  if (snes_sram_unread_save_stands()) {
    std::fprintf(stderr,
                 "[saves] %s is not written: the battery save beside it was not read at start (its folder could "
                 "not be reached then), and this state would bring blank battery RAM back over it\n",
                 path);
    return false;
  }
  char staged[128];
  std::snprintf(staged, sizeof staged, "%s.new", path);
  if (!g_host_runtime.state_save_file(staged)) return false;
  int error = 0;
  if (!platform_rename_no_replace(staged, path, &error)) {
    std::remove(staged);
    if (error == EEXIST)
      std::fprintf(stderr,
                   "[saves] %s was not read at start (its folder could not be reached then); the automatic state "
                   "is not written over it, and the next start loads it\n",
                   path);
    else
      std::fprintf(stderr, "Unable to write %s (%s)\n", path, std::strerror(error));
    return false;
  }
  // A battery save that appeared during the write: this state must not stand beside it.
  if (snes_sram_unread_save_stands()) {
    std::remove(path);
    std::fprintf(stderr,
                 "[saves] %s is not kept: the battery save beside it was not read at start, and this state would "
                 "bring blank battery RAM back over it\n",
                 path);
    return false;
  }
  return true;
}

bool HostAutosaveSave(void) {
  savestate_make_dirs();
  if (snes_saves_folder_unread()) return SaveAutosaveIntoUnreadFolder(HostAutosavePath());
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
