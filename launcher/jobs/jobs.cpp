/*
 * Runs the launcher's long tasks one at a time on a detached thread, sharing the single record
 * g_job between the UI thread that starts a job, the worker and the per-frame poll. A start
 * function checks the model, then StartJob resets the record under the lock, snapshots the model's
 * callbacks into it and spawns launcher_job_thread. The thread calls the callback matching the job
 * kind, reports progress through launcher_job_progress under the lock, and publishes done last.
 * launcher_job_poll, on the UI thread, copies progress into the owning model, takes the finished
 * result, releases the record and hands the result to an Apply function that updates status, error
 * and BIOS-switch state. A successful prepare may chain straight into a rebuild.
 */
#include "launcher/jobs/jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/model/bios.h"
#include "launcher/model/console_profile.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"

namespace {

// A non-null owner means the record belongs to a model whose result has not yet been collected by
// launcher_job_poll.
LauncherJob g_job = {};
// Guards owner, the progress fields and the reset; the worker's writes of succeeded, output and
// error are ordered by the done flag instead.
std::mutex g_job_lock;

// Null and empty text both give the fallback, so a model string left as "" shows the built-in
// wording.
const char* TextOr(const char* text, const char* fallback) { return text && *text ? text : fallback; }

void Copy(char* out, size_t size, const char* text) { launcher_copy_text(out, size, text); }

// A selected ROM whose size_text is still "--" does not count as chosen content.
bool ContentChosen(const LauncherModel* m) { return m->rom_selected && std::strcmp(m->size_text, "--") != 0; }

// Either callback is enough; the worker prefers generate when both are set.
bool HasPrepareStep(const LauncherModel* m) { return m->generate || m->prepare; }

// Clears the record for a new job of this kind; false when a thread from an earlier window is
// still writing it (its model is gone, its result not yet in).
bool ResetRecord(LauncherModel* m, LauncherJobKind kind, const char* input) {
  std::lock_guard<std::mutex> hold(g_job_lock);
  // Refuses only while a job is unfinished; a finished but uncollected record (owner set, done 1)
  // is taken over and its result is dropped.
  if (g_job.owner && !g_job.done.load(std::memory_order_acquire)) return false;
  g_job.owner = m;
  // All strings are cleared first so no output, error or zip path from an earlier job survives
  // into this one.
  g_job.input[0] = g_job.output[0] = g_job.error[0] = g_job.progress_message[0] = g_job.offline_zip[0] = '\0';
  Copy(g_job.input, sizeof g_job.input, input);
  g_job.progress = -1.0f;
  g_job.kind = kind;
  g_job.toolchain_mode = 0;
  g_job.succeeded = 0;
  // Relaxed ordering is enough because the worker thread is created only after this store.
  g_job.done.store(0, std::memory_order_relaxed);
  g_job.progress_updated = 0;
  // The worker reads these copies rather than the model, which may be gone before the job ends.
  g_job.callbacks = {m->prepare,          m->generate,        m->rebuild,     m->fmv_optimize,
                     m->fmv_timing,       m->toolchain_ensure, m->bios_prepare};
  return true;
}

// The common start: record, model display, thread.
bool StartJob(LauncherModel* m, LauncherJobKind kind, const char* input, const char* title, const char* status,
              int32_t toolchain_mode = 0, const char* offline_zip = nullptr) {
  // On refusal only the model's error changes; job_running stays as it was.
  if (!ResetRecord(m, kind, input)) {
    Copy(m->error, sizeof m->error, "The previous job is still finishing; try again in a moment.");
    return false;
  }
  // Set after ResetRecord zeroed it; only toolchain jobs pass a non-zero mode.
  g_job.toolchain_mode = toolchain_mode;
  Copy(g_job.offline_zip, sizeof g_job.offline_zip, offline_zip);
  m->job_running = 1;
  m->spinner = 0.0f;
  // -1 shows no fraction until the worker reports one.
  m->progress = -1.0f;
  m->error[0] = '\0';
  // A null title (as rebuild passes) keeps the current title, so a prepare that chains into a
  // rebuild keeps its heading; "" clears it.
  if (title) Copy(m->job_title, sizeof m->job_title, title);
  Copy(m->status, sizeof m->status, status);
  // On failure launcher_job_thread_start has already released the record and set the model's
  // error.
  return launcher_job_thread_start(m);
}

// After a failed job: the wizard comes back when setup is still being worked through.
void SetupRule(LauncherModel* m) {
  // The wizard reopens only when a setup run was waiting on this job or setup is still required;
  // the continuation flag is cleared either way.
  if (m->continue_setup_after_job || m->setup_required) {
    m->setup_wizard_open = 1;
    m->toolchain_step_satisfied = 1;
  }
  m->continue_setup_after_job = 0;
}

void Fail(LauncherModel* m, const char* error, const char* fallback) {
  // Reverting first restores settings.bios_path to bios_previous when a switch was pending, so a
  // failed job leaves the old BIOS chosen.
  launcher_bios_switch_revert(m);
  m->status[0] = '\0';
  Copy(m->error, sizeof m->error, TextOr(error, fallback));
}

// A pending BIOS switch is kept: the job that compiled it succeeded.
void EndSwitch(LauncherModel* m) {
  // Drops the switch bookkeeping without restoring the path, so the newly compiled BIOS stays
  // selected.
  m->bios_switch_pending = 0;
  m->bios_previous[0] = '\0';
  m->bios_candidate[0] = '\0';
}

void ApplyToolchain(LauncherModel* m, bool ok, const char* error) {
  // The title is cleared on both outcomes; on success a declined update is forgotten, so a later
  // update offer is shown again.
  m->job_title[0] = '\0';
  if (ok) {
    m->tools_installed = 1;
    m->update_available = 0;
    m->update_declined = 0;
    m->toolchain_step_satisfied = 1;
    m->error[0] = '\0';
    Copy(m->status, sizeof m->status, "Build tools ready — continue with BIOS and disc.");
    return;
  }
  m->status[0] = '\0';
  Copy(m->error, sizeof m->error, TextOr(error, "Toolchain install failed."));
}

void ApplyBios(LauncherModel* m, bool ok, const char* error) {
  m->job_title[0] = '\0';
  if (ok) {
    EndSwitch(m);
    // Re-verifying after the compile lets bios_needs_prepare and the other BIOS flags reflect the
    // newly built backend.
    launcher_bios_refresh(m);
    m->error[0] = '\0';
    Copy(m->status, sizeof m->status, TextOr(m->bios_ready_text, "BIOS ready."));
  } else {
    Fail(m, error, "BIOS prepare failed.");
  }
  SetupRule(m);
}

void ApplyPrepare(LauncherModel* m, bool ok, const char* output, const char* error) {
  // Success needs non-empty output, the prepared image path that is then selected; ok with empty
  // output is treated as failure.
  if (ok && output[0]) {
    launcher_select_rom(m, output);
    m->error[0] = '\0';
    // The switch is not ended here, so if the chained rebuild fails, Fail in ApplyBuild still
    // reverts the BIOS.
    if (m->build_after_prepare && m->rebuild) {
      Copy(m->status, sizeof m->status, TextOr(m->sources_ready_text, "Sources ready — starting build…"));
      // Safe to start from here because the poll has already cleared owner and job_running; the
      // rebuild takes its input from m->rom_path.
      launcher_start_rebuild_job(m);
      return;
    }
    EndSwitch(m);
    m->continue_setup_after_job = 0;
    m->sources_prepared = 1;
    Copy(m->status, sizeof m->status, TextOr(m->build_complete_text, "Disc ready."));
    return;
  }
  Fail(m, error, "Disc prepare failed.");
  SetupRule(m);
}

// The three status texts a build-type job reports: success, success followed by restart, and
// failure.
struct BuildTexts {
  const char* done;
  const char* restarting;
  const char* failed;
};

// Rebuild texts are the default; the FMV kinds replace them. Example: a successful FMV timing job
// with restart_after_build set ends with status "FMV timing applied — restarting…" and action
// kModelActionRestart.
void ApplyBuild(LauncherModel* m, int32_t kind, bool ok, const char* output, const char* error) {
  BuildTexts texts = {TextOr(m->build_complete_text, "Build complete."), "Build complete — restarting…",
                      "Rebuild failed."};
  if (kind == kLauncherJobFmvOptimize)
    texts = {TextOr(m->fmv_optimize_done, "FMV optimize complete."), "FMV optimize complete — restarting…",
             "FMV optimize failed."};
  if (kind == kLauncherJobFmvTiming)
    texts = {TextOr(m->fmv_timing_done, "FMV timing applied."), "FMV timing applied — restarting…",
             "FMV timing apply failed."};
  if (ok && output[0]) {
    Copy(m->last_build_path, sizeof m->last_build_path, output);
    EndSwitch(m);
    m->continue_setup_after_job = 0;
    // Called after last_build_path is updated so the stored paths include the new build.
    launcher_remember_paths(m);
    m->sources_prepared = 1;
    Copy(m->status, sizeof m->status, texts.done);
    m->error[0] = '\0';
    if (m->restart_after_build) {
      Copy(m->status, sizeof m->status, texts.restarting);
      m->action = kModelActionRestart;
    }
    return;
  }
  Fail(m, error, texts.failed);
  SetupRule(m);
}

}  // namespace

LauncherJob* launcher_job_record(void) { return &g_job; }

// Routes launcher_start_prepare_job in bios.cpp to launcher_jobs_start_prepare.
void launcher_jobs_install(void) { g_launcher_start_prepare_job = launcher_jobs_start_prepare; }

// The checks run in a fixed order: a BIOS compile comes first, then the toolchain, then disc
// content; only the first that applies acts.
void launcher_jobs_start_prepare(LauncherModel* m) {
  if (!m || m->job_running) return;
  // Without offered jobs nothing can compile a switched BIOS, so the switch is undone.
  if (!m->jobs_offered) {
    launcher_bios_switch_revert(m);
    m->continue_setup_after_job = 0;
    return;
  }
  // Dialogs close before either a job or the wizard is shown.
  m->setup_wizard_open = 0;
  m->bios_switch_open = 0;
  m->bios_not_ready_open = 0;
  // A BIOS path plus a bios_prepare callback starts the BIOS compile instead of a disc prepare.
  if (m->bios_prepare && m->settings.bios_path[0]) {
    char title[128];
    Copy(title, sizeof title, launcher_bios_prepare_button(m));
    StartJob(m, kLauncherJobBiosPrepare, m->settings.bios_path, title,
             TextOr(m->bios_prepare_status, "Compiling your BIOS for this build…"));
    return;
  }
  if (m->toolchain_needed) {
    // The probe can find tools installed outside the launcher and mark them installed.
    if (m->tools_check && m->tools_check()) m->tools_installed = 1;
    if (!m->tools_installed) {
      // Like SetupRule, but the toolchain step is left unsatisfied so the wizard stops on it.
      if (m->continue_setup_after_job || m->setup_required) {
        m->setup_wizard_open = 1;
        m->toolchain_step_satisfied = 0;
      }
      m->continue_setup_after_job = 0;
      // While the wizard is open the BIOS switch is kept so setup can continue after the tools are
      // installed.
      if (!m->setup_wizard_open) launcher_bios_switch_revert(m);
      return;
    }
  }
  // Missing content or no prepare callback sends the user to the wizard past the toolchain step
  // instead of starting a job.
  if (!ContentChosen(m) || !HasPrepareStep(m)) {
    launcher_bios_switch_revert(m);
    m->setup_wizard_open = 1;
    m->toolchain_step_satisfied = 1;
    m->continue_setup_after_job = 0;
    return;
  }
  launcher_remember_paths(m);
  StartJob(m, kLauncherJobPrepare, m->rom_path, "", TextOr(m->prepare_status, "Preparing disc image…"));
}

void launcher_start_disc_prepare_job(LauncherModel* m, const char* path) {
  // An empty path or missing prepare callback is ignored silently; a different path is selected
  // first so the model shows the image being prepared.
  if (!m || m->job_running || !HasPrepareStep(m) || !path || !*path) return;
  if (std::strcmp(path, m->rom_path) != 0) launcher_select_rom(m, path);
  launcher_remember_paths(m);
  StartJob(m, kLauncherJobPrepare, path, "", TextOr(m->prepare_status, "Preparing disc image…"));
}

void launcher_start_rebuild_job(LauncherModel* m) {
  if (!m || m->job_running) return;
  // No callback check here; a missing rebuild callback is reported by the worker as the job's
  // error.
  StartJob(m, kLauncherJobRebuild, m->rom_path, nullptr, TextOr(m->rebuild_status, "Building game…"));
}

void launcher_start_fmv_optimize_job(LauncherModel* m) {
  if (!m || m->job_running || !m->fmv_optimize) return;
  // The question is dismissed even when no content is chosen and the job does not start.
  m->fmv_optimize_question = 0;
  if (!ContentChosen(m)) {
    Copy(m->error, sizeof m->error, "Select a disc image before optimizing FMV.");
    return;
  }
  StartJob(m, kLauncherJobFmvOptimize, m->rom_path, "Optimize FMV Playback",
           TextOr(m->fmv_optimize_status, "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_start_fmv_timing_job(LauncherModel* m) {
  if (!m || m->job_running || !m->fmv_timing) return;
  m->fmv_timing_question = 0;
  if (!ContentChosen(m)) {
    Copy(m->error, sizeof m->error, "Select a disc image before applying FMV timing.");
    return;
  }
  StartJob(m, kLauncherJobFmvTiming, m->rom_path, "Apply FMV Timing Opt",
           TextOr(m->fmv_timing_status, "Regenerating sources and rebuilding…"));
}

void launcher_start_toolchain_job(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->toolchain_needed) {
    m->tools_installed = 1;
    m->toolchain_step_satisfied = 1;
    return;
  }
  // An update counts only when offered and not declined.
  bool update = m->update_available && !m->update_declined;
  // When tools are present and no update is wanted, no job runs and the step is simply marked
  // done.
  if (!update && (m->tools_installed || (m->tools_check && m->tools_check()))) {
    // The tools are there: the step is done, and the status says which tools the build will use.
    m->tools_installed = 1;
    m->toolchain_step_satisfied = 1;
    m->error[0] = '\0';
    m->status[0] = '\0';
    if (m->tools_describe) m->tools_describe(m->status, sizeof m->status);
    // The fallback text is used when there is no describe callback or it wrote nothing.
    if (!m->status[0]) Copy(m->status, sizeof m->status, "Using the build tools found on this machine.");
    return;
  }
  if (!m->toolchain_ensure) {
    Copy(m->error, sizeof m->error, "Toolchain install is not available in this build.");
    return;
  }
  // Offline installs need a zip; with automatic download off and no zip there is nothing to
  // install from.
  if (!m->auto_download && !m->offline_zip[0]) {
    Copy(m->error, sizeof m->error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  // Example: automatic download on with an update pending gives mode 2; download off gives mode 0
  // even for an update, installing from the chosen zip.
  int32_t mode = !m->auto_download ? 0 : update ? 2 : 1;
  const char* status = mode == 0   ? "Installing toolchain from zip…"
                       : mode == 2 ? "Downloading toolchain update…"
                                   : "Downloading portable cmake/clang…";
  // The zip path is passed only in mode 0, so download modes reach the callback with a null zip.
  StartJob(m, kLauncherJobToolchain, "", update ? "Updating build tools…" : "Installing build tools…", status, mode,
           mode == 0 ? m->offline_zip : nullptr);
}

void launcher_toolchain_keep_current(LauncherModel* m) {
  // Declining only applies when installed tools have an update on offer.
  if (!m || !m->toolchain_needed || !m->tools_installed || !m->update_available) return;
  m->update_declined = 1;
  m->toolchain_step_satisfied = 1;
  m->error[0] = '\0';
  Copy(m->status, sizeof m->status, "Keeping current toolchain — continue with BIOS and disc.");
}

bool launcher_toolchain_step_ready(const LauncherModel* m) {
  if (!m || !m->toolchain_needed) return true;
  if (m->job_running) return false;
  // Example: tools missing, automatic download off and no zip chosen gives false; choosing a zip
  // makes it true.
  bool pending = !m->tools_installed || (m->update_available && !m->update_declined);
  if (pending && !m->auto_download) return m->offline_zip[0] != '\0';
  return true;
}

bool launcher_prepare_available(const LauncherModel* m) {
  return m && m->jobs_offered && !m->setup_required && HasPrepareStep(m);
}

const char* launcher_generate_block_reason(const LauncherModel* m) {
  // Null when the BIOS needs no preparing, and also when a bios_prepare callback exists, since
  // launcher_jobs_start_prepare then compiles the BIOS before any disc work.
  if (!launcher_bios_needs_prepare(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (m->bios_prepare) return nullptr;
  if (!HasPrepareStep(m)) return "Generate is unavailable (project/SDK not found)";
  if (!ContentChosen(m)) return "Select a disc image first";
  int32_t discs = launcher_disc_count(m);
  // Example: a three-disc set with two located is blocked; a single disc skips this check.
  if (discs >= 2 && launcher_discs_present_count(m) < discs) return "Locate every disc of the set first";
  // For a disc console the code treats verdicts 0 and 3 as an image that is not accepted.
  if (m->profile && m->profile->disc_console && (m->disc_verdict == 0 || m->disc_verdict == 3))
    return "Disc image not accepted";
  return nullptr;
}

void launcher_generate_start(LauncherModel* m) {
  if (!launcher_bios_needs_prepare(m) || m->job_running || launcher_generate_block_reason(m)) return;
  // Marking the continuation makes a failed job reopen the wizard through SetupRule.
  if (m->setup_wizard_open) m->continue_setup_after_job = 1;
  launcher_start_prepare_job(m);
}

// The thread is detached, and the record it writes is a global, so it outlives the call.
bool launcher_job_thread_start(LauncherModel* m) {
  try {
    std::thread(launcher_job_thread, &g_job).detach();
    return true;
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> hold(g_job_lock);
      // Releasing the record lets the next ResetRecord proceed, and job_running is undone because
      // StartJob had set it.
      g_job.owner = nullptr;
    }
    m->job_running = 0;
    Copy(m->error, sizeof m->error, "Failed to start prepare thread.");
    m->status[0] = '\0';
    return false;
  }
}

// Reads and writes only the record, never the model.
void launcher_job_thread(LauncherJob* job) {
  job->succeeded = 0;
  job->output[0] = '\0';
  job->error[0] = '\0';
  const LauncherJobCallbacks& c = job->callbacks;
  const char* missing = nullptr;
  int32_t ok = 0;
  switch (job->kind) {
    case kLauncherJobPrepare:
      // generate receives the progress callback; the plain prepare form reports none.
      if (c.generate)
        ok = c.generate(job->input, job->output, sizeof job->output, job->error, sizeof job->error,
                        launcher_job_progress, job);
      else if (c.prepare)
        ok = c.prepare(job->input, job->output, sizeof job->output, job->error, sizeof job->error);
      else
        missing = "No prepare callback.";
      break;
    case kLauncherJobRebuild:
    case kLauncherJobFmvOptimize:
    case kLauncherJobFmvTiming: {
      LauncherJobStep step = job->kind == kLauncherJobRebuild       ? c.rebuild
                             : job->kind == kLauncherJobFmvOptimize ? c.fmv_optimize
                                                                    : c.fmv_timing;
      if (step)
        ok = step(job->input, job->output, sizeof job->output, job->error, sizeof job->error, launcher_job_progress,
                  job);
      else
        missing = job->kind == kLauncherJobRebuild       ? "No rebuild callback."
                  : job->kind == kLauncherJobFmvOptimize ? "No PGO optimize callback."
                                                         : "No FMV timing optimize callback.";
      break;
    }
    case kLauncherJobToolchain:
      if (c.toolchain_ensure)
        ok = c.toolchain_ensure(job->toolchain_mode, job->offline_zip[0] ? job->offline_zip : nullptr, job->error,
                                sizeof job->error, launcher_job_progress, job);
      else
        missing = "No toolchain ensure callback.";
      break;
    case kLauncherJobBiosPrepare:
      if (c.bios_prepare)
        ok = c.bios_prepare(job->input, job->error, sizeof job->error, launcher_job_progress, job);
      else
        missing = "No BIOS prepare callback.";
      break;
    default:
      missing = "No prepare callback.";
      break;
  }
  // Forces termination in case a callback filled a buffer to its end.
  job->output[sizeof job->output - 1] = '\0';
  job->error[sizeof job->error - 1] = '\0';
  // A missing callback overrides any result and error.
  if (missing) {
    Copy(job->error, sizeof job->error, missing);
    ok = 0;
  }
  job->succeeded = ok ? 1 : 0;
  // Toolchain and BIOS jobs have no output path, so "ok" keeps their output non-empty on success.
  if (ok && (job->kind == kLauncherJobToolchain || job->kind == kLauncherJobBiosPrepare))
    Copy(job->output, sizeof job->output, "ok");
  // Release ordering makes succeeded, output and error visible to the poll before it sees done.
  job->done.store(1, std::memory_order_release);
}

void launcher_job_progress(void* job_pointer, float fraction, const char* message) {
  LauncherJob* job = static_cast<LauncherJob*>(job_pointer);
  if (!job) return;
  // A negative fraction is stored but ignored by the poll, so a message-only update keeps the bar;
  // an empty message keeps the previous text.
  std::lock_guard<std::mutex> hold(g_job_lock);
  job->progress = fraction;
  if (message && *message) Copy(job->progress_message, sizeof job->progress_message, message);
  job->progress_updated = 1;
}

void launcher_job_poll(LauncherModel* m) {
  if (!m || !m->job_running) return;
  // The spinner phase advances 0.02 per call and wraps to 0 after passing 1, about 50 calls per
  // turn.
  m->spinner += 0.02f;
  if (m->spinner > 1.0f) m->spinner = 0.0f;
  int32_t succeeded, kind;
  char output[512], error[256];
  {
    std::lock_guard<std::mutex> hold(g_job_lock);
    // Only the owning model receives progress, so another window's job never writes its status.
    if (g_job.owner == m && g_job.progress_updated) {
      if (g_job.progress >= 0.0f) m->progress = g_job.progress;
      if (g_job.progress_message[0]) Copy(m->status, sizeof m->status, g_job.progress_message);
      g_job.progress_updated = 0;
    }
    // Returning here leaves the model still running until its own job is done.
    if (g_job.owner != m || !g_job.done.load(std::memory_order_acquire)) return;
    succeeded = g_job.succeeded;
    kind = g_job.kind;
    // The result is copied out so the Apply step runs without the lock; ApplyPrepare may start a
    // rebuild, and ResetRecord takes the same non-recursive lock.
    Copy(output, sizeof output, g_job.output);
    Copy(error, sizeof error, g_job.error);
    g_job.owner = nullptr;
  }
  // Cleared before Apply so a chained rebuild passes its job_running check.
  m->job_running = 0;
  m->progress = -1.0f;
  bool ok = succeeded != 0;
  switch (kind) {
    case kLauncherJobToolchain:
      ApplyToolchain(m, ok, error);
      break;
    case kLauncherJobBiosPrepare:
      ApplyBios(m, ok, error);
      break;
    case kLauncherJobPrepare:
      ApplyPrepare(m, ok, output, error);
      break;
    // Covers rebuild and both FMV kinds.
    default:
      ApplyBuild(m, kind, ok, output, error);
      break;
  }
}
