#include "launcher/model/bios.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "platform/platform_fs.h"

namespace {

// Calls the verification (the form with a context first); false when there is none.
bool HasVerifier(const LauncherModel* m) { return m->verify_bios_with_context || m->verify_bios; }

bool Verify(const LauncherModel* m, const char* bios_path, LauncherBiosVerdict* result) {
  std::memset(result, 0, sizeof *result);
  if (m->verify_bios_with_context) {
    const char* content = m->rom_selected ? m->rom_path : "";
    return m->verify_bios_with_context(m->verify_bios_context, bios_path, content, result) != 0;
  }
  return m->verify_bios(bios_path, result) != 0;
}

}  // namespace

void launcher_bios_refresh(LauncherModel* m) {
  if (!m) return;
  m->bios_usable = 0;
  m->bios_second_flag = 0;
  m->bios_needs_prepare = 0;
  m->bios_settled = 0;
  m->bios_status[0] = '\0';
  if (!m->needs_bios) {
    m->bios_usable = 1;
    return;
  }
  const char* path = m->settings.bios_path;
  LauncherBiosVerdict result;
  if (path[0]) {
    if (!HasVerifier(m)) {
      m->bios_usable = platform_can_open(path) ? 1 : 0;
      if (!m->bios_usable) launcher_copy_text(m->bios_status, sizeof m->bios_status, "BIOS file not found.");
      return;
    }
    if (!Verify(m, path, &result)) {
      launcher_copy_text(m->bios_status, sizeof m->bios_status, "BIOS verification failed.");
      return;
    }
    m->bios_settled = result.settled ? 1 : 0;
    m->bios_usable = result.settled || result.accepted ? 1 : 0;
    m->bios_second_flag = result.second_flag ? 1 : 0;
    m->bios_needs_prepare = result.needs_preparing ? 1 : 0;
    result.message[sizeof result.message - 1] = '\0';
    launcher_copy_text(m->bios_status, sizeof m->bios_status, result.message);
    return;
  }
  // The built-in replacement BIOS.
  if (!HasVerifier(m)) {
    m->bios_usable = 1;
    launcher_copy_text(m->bios_status, sizeof m->bios_status, "Using OpenBIOS.");
    return;
  }
  if (!Verify(m, "", &result)) {
    launcher_copy_text(m->bios_status, sizeof m->bios_status, "BIOS verification failed.");
    return;
  }
  m->bios_settled = result.settled ? 1 : 0;
  m->bios_usable = result.settled || result.accepted ? 1 : 0;
  m->bios_second_flag = result.second_flag ? 1 : 0;
  result.message[sizeof result.message - 1] = '\0';
  if (result.message[0])
    launcher_copy_text(m->bios_status, sizeof m->bios_status, result.message);
  else if (m->bios_usable && !(m->system_file_noun && *m->system_file_noun))
    launcher_copy_text(m->bios_status, sizeof m->bios_status, "Using OpenBIOS.");
}
