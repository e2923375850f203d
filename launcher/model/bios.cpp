/*
 * Keeps the model's BIOS flags in step with the chosen file: refresh recomputes usable, settled,
 * second-flag and needs-prepare from the model's verifier, or from a plain open check without one.
 * Selecting a BIOS either adopts it, rejects it, or stages a switch that must be compiled first,
 * recording bios_previous and bios_candidate so launcher_bios_switch_revert can restore the old
 * path after a failed or abandoned prepare. Prepare jobs start through the
 * g_launcher_start_prepare_job seam, null unless the jobs layer installs it. The rest are dialog
 * toggles, texts and predicates over these flags.
 */
#include "launcher/model/bios.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "platform/platform_fs.h"
#include "runtime/startup/launcher.h"

// Null leaves launcher_start_prepare_job on its fallback that undoes any pending switch.
void (*g_launcher_start_prepare_job)(LauncherModel* model) = nullptr;

namespace {

constexpr const char* kDefaultPrepareTitle = "Prepare BIOS";
constexpr const char* kDefaultPrepareButton = "Prepare this BIOS";
constexpr const char* kDefaultPrepareNote =
    "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this machine, "
    "once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";

bool HasVerifier(const LauncherModel* m) { return m->verify_bios_with_context || m->verify_bios; }

// Asks the verification (the form with a context first) into a zeroed result.
bool Verify(const LauncherModel* m, const char* bios_path, LauncherBiosVerdict* result) {
  // Zeroing first means a verifier that leaves fields unset reports no flags and an empty message.
  std::memset(result, 0, sizeof *result);
  bool ok;
  if (m->verify_bios_with_context)
    ok = m->verify_bios_with_context(m->verify_bios_context, bios_path, m->rom_selected ? m->rom_path : "",
                                     result) != 0;
  else
    ok = m->verify_bios(bios_path, result) != 0;
  result->message[sizeof result->message - 1] = '\0';
  return ok;
}

void SetStatus(LauncherModel* m, const char* text) { launcher_copy_text(m->bios_status, sizeof m->bios_status, text); }

bool HasSystemFileLabel(const LauncherModel* m) { return m->system_file_noun && *m->system_file_noun; }

// The absolute form of a BIOS path, or the text itself when it cannot be expanded.
void AbsoluteBiosPath(const char* path, char* out, size_t out_size) {
  // An empty path or one that fails to expand is stored as given.
  if (!path || !*path || !launcher_full_path(path, out, out_size)) launcher_copy_text(out, out_size, path);
}

const char* TextOr(const char* text, const char* fallback) { return text && *text ? text : fallback; }

}  // namespace

void launcher_bios_refresh(LauncherModel* m) {
  if (!m) return;
  // Every flag is reset first so each early return below leaves a consistent set.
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
      // Without a verifier an openable file is usable but never settled or in need of preparing.
      m->bios_usable = platform_can_open(path) ? 1 : 0;
      if (!m->bios_usable) SetStatus(m, "BIOS file not found.");
      return;
    }
    if (!Verify(m, path, &result)) {
      SetStatus(m, "BIOS verification failed.");
      return;
    }
    m->bios_settled = result.settled ? 1 : 0;
    // Usable when the verdict is either settled or accepted.
    m->bios_usable = result.settled || result.accepted ? 1 : 0;
    m->bios_second_flag = result.second_flag ? 1 : 0;
    m->bios_needs_prepare = result.needs_preparing ? 1 : 0;
    SetStatus(m, result.message);
    return;
  }
  // The built-in replacement BIOS.
  if (!HasVerifier(m)) {
    m->bios_usable = 1;
    SetStatus(m, "Using OpenBIOS.");
    return;
  }
  // The built-in BIOS is verified with an empty path; needs_preparing is not read, so it never
  // needs preparing.
  if (!Verify(m, "", &result)) {
    SetStatus(m, "BIOS verification failed.");
    return;
  }
  m->bios_settled = result.settled ? 1 : 0;
  m->bios_usable = result.settled || result.accepted ? 1 : 0;
  m->bios_second_flag = result.second_flag ? 1 : 0;
  // With no message, a usable built-in BIOS shows "Using OpenBIOS." only when the console has no
  // system-file label.
  if (result.message[0])
    SetStatus(m, result.message);
  else if (m->bios_usable && !HasSystemFileLabel(m))
    SetStatus(m, "Using OpenBIOS.");
}

void launcher_bios_path_set(LauncherModel* m, const char* path) {
  if (!m) return;
  AbsoluteBiosPath(path, m->settings.bios_path, sizeof m->settings.bios_path);
  // Setting a path directly ends any pending switch, so there is nothing left to revert.
  m->bios_switch_pending = 0;
  m->bios_previous[0] = '\0';
  m->bios_candidate[0] = '\0';
  launcher_bios_refresh(m);
  launcher_remember_paths(m);
}

void launcher_select_bios(LauncherModel* m, const char* path) {
  if (!m) return;
  char chosen[512];
  AbsoluteBiosPath(path, chosen, sizeof chosen);
  // File names are case-sensitive here: only the very same text is the same BIOS.
  if (std::strcmp(chosen, m->settings.bios_path) == 0) return;
  if (!HasVerifier(m)) {
    launcher_bios_path_set(m, chosen);
    return;
  }
  LauncherBiosVerdict result;
  // A failed verification of a real file is treated as needing preparation, so it leads to the
  // switch offer rather than a rejection.
  if (!Verify(m, chosen, &result)) {
    std::memset(&result, 0, sizeof result);
    result.needs_preparing = chosen[0] ? 1 : 0;
    launcher_copy_text(result.message, sizeof result.message, "BIOS verification failed.");
  }
  // An empty choice selects the built-in BIOS.
  if (!chosen[0]) {
    launcher_bios_path_set(m, "");
    return;
  }
  if (result.accepted && !result.needs_preparing) {
    launcher_bios_path_set(m, chosen);
    return;
  }
  // A rejected file leaves the current path unchanged.
  if (!result.accepted && !result.needs_preparing) {
    SetStatus(m, TextOr(result.message, "That file is not a usable BIOS."));
    m->bios_rejected = 1;
    return;
  }
  // Outside the wizard the path stays as it was; launcher_bios_switch_generate applies the
  // candidate if the user chooses to compile it.
  launcher_copy_text(m->bios_candidate, sizeof m->bios_candidate, chosen);
  SetStatus(m, TextOr(result.message,
                      "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                      "OpenBIOS)."));
  if (!m->setup_wizard_open) {
    m->bios_switch_open = 1;
    return;
  }
  // In the setup wizard the switch happens at once; the previous BIOS is kept to undo it.
  if (!m->bios_switch_pending)
    launcher_copy_text(m->bios_previous, sizeof m->bios_previous, m->settings.bios_path);
  launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, chosen);
  m->bios_switch_pending = 1;
  // Refresh clears bios_status and may leave it empty, so the candidate's message is restored in
  // that case.
  char saved[sizeof m->bios_status];
  launcher_copy_text(saved, sizeof saved, m->bios_status);
  launcher_bios_refresh(m);
  if (!m->bios_status[0]) SetStatus(m, saved);
}

void launcher_bios_switch_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_switch_open = 0;
  // The current path becomes the one to revert to, and the candidate is applied before the job
  // starts so its failure can undo it.
  launcher_copy_text(m->bios_previous, sizeof m->bios_previous, m->settings.bios_path);
  launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_candidate);
  m->bios_switch_pending = 1;
  launcher_bios_refresh(m);
  launcher_start_prepare_job(m);
}

void launcher_bios_switch_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_switch_open = 0;
  // The BIOS path is not changed here; a setup run that was waiting on a job reopens the wizard.
  m->bios_candidate[0] = '\0';
  if (m->continue_setup_after_job) {
    m->continue_setup_after_job = 0;
    m->setup_wizard_open = 1;
  }
  launcher_bios_refresh(m);
}

void launcher_bios_switch_revert(LauncherModel* m) {
  // Without a pending switch there is nothing to restore.
  if (!m || !m->bios_switch_pending) return;
  launcher_copy_text(m->settings.bios_path, sizeof m->settings.bios_path, m->bios_previous);
  m->bios_switch_pending = 0;
  m->bios_previous[0] = '\0';
  m->bios_candidate[0] = '\0';
  launcher_bios_refresh(m);
  launcher_remember_paths(m);
}

void launcher_bios_not_ready_open(LauncherModel* m) {
  if (m) m->bios_not_ready_open = 1;
}

void launcher_bios_not_ready_dismiss(LauncherModel* m) {
  if (m) m->bios_not_ready_open = 0;
}

void launcher_bios_not_ready_generate(LauncherModel* m) {
  if (!m || m->job_running) return;
  m->bios_not_ready_open = 0;
  launcher_start_prepare_job(m);
}

void launcher_bios_not_ready_use_openbios(LauncherModel* m) {
  if (!m) return;
  m->bios_not_ready_open = 0;
  // Selecting "" goes through the empty-path branch and sets the built-in BIOS.
  launcher_select_bios(m, "");
}

bool launcher_bios_prepare_offered(const LauncherModel* m) { return m && m->jobs_offered && m->bios_prepare; }

const char* launcher_bios_prepare_title(const LauncherModel* m) {
  return TextOr(m ? m->bios_prepare_title : nullptr, kDefaultPrepareTitle);
}

const char* launcher_bios_prepare_note(const LauncherModel* m) {
  return TextOr(m ? m->bios_prepare_note : nullptr, kDefaultPrepareNote);
}

const char* launcher_bios_prepare_button(const LauncherModel* m) {
  return TextOr(m ? m->bios_prepare_button : nullptr, kDefaultPrepareButton);
}

bool launcher_bios_needs_prepare(const LauncherModel* m) {
  // Needs a non-empty path, so the built-in BIOS never needs preparing.
  return m && m->jobs_offered && m->needs_bios && m->settings.bios_path[0] && m->bios_needs_prepare;
}

bool launcher_system_section_needed(const LauncherModel* m) { return m && m->needs_bios && !m->bios_settled; }

bool launcher_needs_system_file(const LauncherModel* m) {
  return m && m->needs_bios && !m->bios_settled && !m->bios_usable;
}

bool launcher_play_needs_bios_dialog(const LauncherModel* m) {
  if (!m || !m->needs_bios || m->job_running || !m->rom_selected || std::strcmp(m->size_text, "--") == 0) return false;
  if (m->profile && m->profile->disc_console && (m->disc_verdict == 0 || m->disc_verdict == 3)) return false;
  if (!m->settings.bios_path[0]) return false;
  // Reached only with sized content, no running job, an accepted disc and a user BIOS path; then
  // the dialog shows when the BIOS needs preparing or is unusable without a system-file label.
  return m->bios_needs_prepare || (!HasSystemFileLabel(m) && !m->bios_usable);
}

void launcher_start_prepare_job(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (g_launcher_start_prepare_job) {
    g_launcher_start_prepare_job(m);
    return;
  }
  // Without the jobs layer the switch is undone so no uncompiled BIOS stays selected; the message
  // appears only when jobs were offered.
  if (m->jobs_offered) std::fprintf(stderr, "[launcher] background jobs are not part of this build\n");
  launcher_bios_switch_revert(m);
  m->continue_setup_after_job = 0;
}
