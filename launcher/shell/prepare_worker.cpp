/*
 * Runs the mods provider's commit for the chosen ROM when PLAY is pressed, either inline on the
 * main thread or as one job on the PrepareWorker's thread. qel_commit_play and qel_prepare_auto
 * pick the route. qel_prepare_token, qel_prepare_request and qel_prepare_run record and try a
 * provider preparation, and qel_mod_job_begin only stores a job and marks it start_pending.
 * qel_prepare_worker_start then spawns the thread and qel_prepare_worker_main runs the operation
 * and stores done with release. qel_prepare_worker_poll joins the thread, clears running and turns
 * the result into PLAY or a status line on the mods screen.
 */
#include "launcher/shell/prepare_worker.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "launcher/model/bios.h"
#include "launcher/model/content.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/settings_accessors.h"
#include "launcher/shell/frame_loop.h"
#include "mods/mods_provider.h"

namespace {

// Fallback text used whenever a callback or exception supplies no message.
constexpr const char* kModOperationFailed = "The mod operation failed.";

// A message, or the stand-in when there is none, into a fixed buffer.
void set_text(char* out, size_t out_size, const char* text, const char* fallback) {
  // An empty message counts as none, so a callback returning "" still yields the fallback.
  launcher_copy_text(out, out_size, (text && *text) ? text : fallback);
}

// Every failure path writes the model's status line through this helper, so each copy is bounded
// by the field's size.
void mods_status_set(LauncherModel* model, const char* text) {
  // The status line keeps 255 characters whatever the source's length.
  launcher_copy_text(model->mods_status, sizeof(model->mods_status), text);
}

// Clears any earlier failure text before asking the frame loop for PLAY, so an old error is not
// left on screen.
void play_succeeded(LauncherModel* model) {
  model->mods_status[0] = 0;
  model->action = kModelActionPlay;
}

void report_failure(LauncherModel* model, const PrepareWorker* worker) {
  // prepare_error is preferred when set; qel_commit_play clears it before each attempt, so it only
  // holds this attempt's text. Otherwise the last job's error_text is shown, and the mods screen
  // is opened so the player sees it.
  mods_status_set(model, worker->prepare_error[0] ? worker->prepare_error : worker->error_text);
  launcher_set_screen(model, kScreenMods);
}

// Background preparation needs all of these together: the flag, the commit to run as the job,
// prepare to test readiness, and preparation_token to tell one request from the next. A null
// provider gives false.
bool provider_prepares_in_background(const ModsProvider* provider) {
  return provider && provider->background_preparation && provider->provider_commit && provider->prepare &&
         provider->preparation_token;
}

// Null when the provider has no error callback; set_text then uses the fallback.
const char* provider_error_text(const ModsProvider* provider) {
  return provider->provider_error ? provider->provider_error(provider->context) : nullptr;
}

}  // namespace

// A joinable std::thread destroyed without join calls std::terminate. Joining here blocks until a
// running job ends.
PrepareWorker::~PrepareWorker() {
  if (thread.joinable()) thread.join();
}

// Runs the commit synchronously, then rechecks the BIOS. False keeps the window open and puts the
// reason in mods_status. A null model allows the close, and a provider without a commit skips the
// first step.
bool qel_close_allowed(LauncherModel* model) {
  if (!model) return true;
  const ModsProvider* provider = model->mods_provider;
  if (provider && provider->provider_commit) {
    if (!provider->provider_commit(provider->context, launcher_chosen_rom_path(model))) {
      const char* reason = provider_error_text(provider);
      mods_status_set(model, (reason && *reason) ? reason : kModOperationFailed);
      return false;
    }
  }
  // The BIOS is rechecked only when the content needs one and a verifier is set; bios_status then
  // carries the reason.
  if (model->needs_bios && (model->verify_bios || model->verify_bios_with_context)) {
    launcher_bios_refresh(model);
    if (!model->bios_usable) {
      mods_status_set(model, model->bios_status);
      return false;
    }
  }
  return true;
}

void qel_commit_play(LauncherModel* model) {
  if (!model) return;
  PrepareWorker* worker = g_qel_prepare_worker;
  // Without a worker this behaves like closing: commit and BIOS check inline, then PLAY. While a
  // job runs, a second press is ignored below.
  if (!worker) {
    if (qel_close_allowed(model)) model->action = kModelActionPlay;
    return;
  }
  if (worker->running) return;
  const char* path = launcher_chosen_rom_path(model);
  // Both fields are cleared first so that report_failure shows only this attempt's preparation
  // error.
  worker->prepare_failed = 0;
  worker->prepare_error[0] = 0;
  const ModsProvider* provider = model->mods_provider;
  if (!provider || !provider->provider_commit) {
    play_succeeded(model);
    return;
  }
  // When hosted over a running game, or when the provider has no background preparation, the
  // commit runs inline and blocks the frame until it returns.
  if (model->hosted || !provider->background_preparation) {
    if (provider->provider_commit(provider->context, path ? path : "")) {
      play_succeeded(model);
      return;
    }
    set_text(worker->prepare_error, sizeof(worker->prepare_error), provider_error_text(provider),
             kModOperationFailed);
    report_failure(model, worker);
    return;
  }
  // Starts as failure, so a token or request that fails falls through to report_failure.
  int32_t result = 3;
  if (provider->prepare && provider->preparation_token) {
    void* token = nullptr;
    if (qel_prepare_token(worker, provider, &token) && qel_prepare_request(worker, provider, path ? path : "", token))
      result = qel_prepare_run(worker, provider, path, true);
  } else {
    // Without prepare or a token, the commit itself becomes the job. close_after makes the poll
    // set PLAY when the job succeeds.
    worker->close_after = 1;
    result = qel_mod_job_begin(worker, provider->provider_commit, provider->provider_error, provider->context, path)
                 ? 2
                 : 3;
  }
  if (result == 1) {
    play_succeeded(model);
  } else if (result == 3) {
    report_failure(model, worker);
  }
  // 2: the frame loop shows "Preparing game" and sets PLAY when the job succeeds.
}

bool qel_mod_job_begin(PrepareWorker* worker, int32_t (*operation)(void*, const char*),
                       const char* (*error_text_operation)(void*), void* context, const char* path) {
  // Only records the job; qel_prepare_worker_start spawns the thread later when it sees
  // start_pending. False while a job is still running or when no operation is given, leaving the
  // current job untouched.
  if (!worker || worker->running || !operation) return false;
  try {
    // The path is assigned first because the string assignment can throw; nothing else changes
    // unless it succeeds.
    worker->path = path ? path : "";
  } catch (const std::exception& e) {
    set_text(worker->error_text, sizeof(worker->error_text), e.what(), kModOperationFailed);
    return false;
  }
  worker->operation = operation;
  worker->error_text_operation = error_text_operation;
  worker->context = context;
  worker->error_text[0] = 0;
  worker->succeeded = 0;
  // done is cleared so the poll waits for this job's own completion.
  worker->done.store(false, std::memory_order_relaxed);
  worker->running = 1;
  worker->start_pending = 1;
  return true;
}

// Records the provider, path and token a preparation was asked for and runs nothing.
// qel_prepare_auto compares against these so the same request is not run again each frame.
bool qel_prepare_request(PrepareWorker* worker, const ModsProvider* provider, const char* content_path, void* token) {
  if (!worker) return false;
  try {
    worker->prepare_path = content_path ? content_path : "";
  } catch (const std::exception& e) {
    set_text(worker->prepare_error, sizeof(worker->prepare_error), e.what(), kModOperationFailed);
    return false;
  }
  worker->prepare_provider = provider;
  worker->prepare_token = token;
  worker->queued = 1;
  worker->prepare_failed = 0;
  return true;
}

// The token callback may throw. Any exception becomes prepare_error and prepare_failed, and
// *token_out is then left as the caller set it.
bool qel_prepare_token(PrepareWorker* worker, const ModsProvider* provider, void** token_out) {
  if (!worker || !provider || !provider->preparation_token) return false;
  try {
    void* token = provider->preparation_token(provider->context);
    if (token_out) *token_out = token;
    return true;
  } catch (const std::exception& e) {
    set_text(worker->prepare_error, sizeof(worker->prepare_error), e.what(), kModOperationFailed);
  } catch (...) {
    set_text(worker->prepare_error, sizeof(worker->prepare_error),
             "The mod preparation callback raised an exception.", kModOperationFailed);
  }
  worker->prepare_failed = 1;
  return false;
}

// prepare returns 1 when the content is ready and 0 when the commit must run as a background job;
// any other value is a failure carrying the provider's error text. With close_after false, as
// qel_prepare_auto passes, a successful job only clears the status and does not set PLAY.
int32_t qel_prepare_run(PrepareWorker* worker, const ModsProvider* provider, const char* content_path,
                        bool close_after) {
  if (!worker || !provider || !provider->prepare) return 3;
  // Cleared so that any failure text comes from this run only.
  worker->prepare_error[0] = 0;
  try {
    int32_t prepared = provider->prepare(provider->context, content_path ? content_path : "");
    if (prepared == 1) return 1;
    if (prepared == 0) {
      worker->close_after = close_after ? 1 : 0;
      return qel_mod_job_begin(worker, provider->provider_commit, provider->provider_error, provider->context,
                               content_path)
                 ? 2
                 : 3;
    }
    set_text(worker->prepare_error, sizeof(worker->prepare_error), provider_error_text(provider),
             kModOperationFailed);
    return 3;
  } catch (const std::exception& e) {
    set_text(worker->prepare_error, sizeof(worker->prepare_error), e.what(), kModOperationFailed);
  } catch (...) {
    set_text(worker->prepare_error, sizeof(worker->prepare_error),
             "The mod preparation callback raised an exception.", kModOperationFailed);
  }
  worker->prepare_failed = 1;
  return 3;
}

// Does nothing unless qel_mod_job_begin left start_pending. If the thread cannot be created, the
// failure is posted as a finished job with done set, so the next poll reports it like any other.
void qel_prepare_worker_start(PrepareWorker* worker) {
  if (!worker || !worker->start_pending) return;
  worker->start_pending = 0;
  // The previous thread was joined by the frame loop before a new job could be accepted.
  if (worker->thread.joinable()) worker->thread.join();
  try {
    worker->thread = std::thread(qel_prepare_worker_main, worker);
  } catch (const std::exception& e) {
    set_text(worker->error_text, sizeof(worker->error_text), e.what(), kModOperationFailed);
    worker->succeeded = 0;
    worker->done.store(true, std::memory_order_release);
  }
}

// Runs on the worker thread and writes only succeeded and error_text. It catches every exception,
// because one escaping the thread function would call std::terminate.
void qel_prepare_worker_main(PrepareWorker* worker) {
  try {
    int32_t result = worker->operation(worker->context, worker->path.c_str());
    worker->succeeded = result != 0;
    if (!worker->succeeded) {
      const char* reason = worker->error_text_operation ? worker->error_text_operation(worker->context) : nullptr;
      set_text(worker->error_text, sizeof(worker->error_text), reason, kModOperationFailed);
    }
  } catch (const std::exception& e) {
    worker->succeeded = 0;
    set_text(worker->error_text, sizeof(worker->error_text), e.what(), kModOperationFailed);
  } catch (...) {
    worker->succeeded = 0;
    set_text(worker->error_text, sizeof(worker->error_text), "The mod operation raised an exception.",
             kModOperationFailed);
  }
  // This release store publishes succeeded and error_text to the acquire load in the poll, so it
  // must stay the thread's last write.
  worker->done.store(true, std::memory_order_release);
}

// Returns true only when a finished job meets a pending close (close_requested or closing); the
// result is then not applied to the model. Otherwise a success clears the status and sets PLAY if
// the job was started for PLAY, and a failure shows error_text on the mods screen.
bool qel_prepare_worker_poll(PrepareWorker* worker, LauncherModel* model, bool closing) {
  if (!worker || !worker->running || !worker->done.load(std::memory_order_acquire)) return false;
  // std::thread::join raises std::system_error when called from the worker itself.
  if (worker->thread.joinable()) worker->thread.join();
  worker->running = 0;
  if (worker->close_requested || closing) return true;
  if (!model) return false;
  if (worker->succeeded) {
    model->mods_status[0] = 0;
    if (worker->close_after) model->action = kModelActionPlay;
  } else {
    mods_status_set(model, worker->error_text);
    launcher_set_screen(model, kScreenMods);
  }
  return false;
}

// Starts preparation for the selected ROM ahead of PLAY, but only while idle: no job running, no
// pending action, not hosted, and not on the netplay or sign-in screens.
void qel_prepare_auto(PrepareWorker* worker, LauncherModel* model) {
  if (!worker || !model || worker->running || model->action != kModelActionNone) return;
  if (!model->rom_selected || model->job_running || model->hosted) return;
  switch (model->screen) {
    case kScreenLobbyList:
    case kScreenLobbyRoom:
    case kScreenNetplayMode:
    case kScreenSignIn:
      return;
    default:
      break;
  }
  const ModsProvider* provider = model->mods_provider;
  if (!provider_prepares_in_background(provider)) return;
  const char* path = launcher_chosen_rom_path(model);
  if (!path || !path[0]) return;
  // A request that already failed for the same provider and path is not retried, so a failing
  // provider is not called again each frame. Choosing a different ROM or provider lifts this.
  if (worker->prepare_failed && worker->queued && worker->prepare_provider == provider && worker->prepare_path == path)
    return;
  void* token = nullptr;
  if (!qel_prepare_token(worker, provider, &token)) {
    // The request is still recorded, with a null token, so the check above matches it on the next
    // frame.
    qel_prepare_request(worker, provider, path, nullptr);
    worker->prepare_failed = 1;
    report_failure(model, worker);
    return;
  }
  // The token lets the provider signal that a new preparation is needed for the same path; a
  // request is skipped only when provider, path and token all match.
  bool same_request = worker->queued && worker->prepare_provider == provider && worker->prepare_path == path &&
                      worker->prepare_token == token;
  if (same_request) return;
  if (!qel_prepare_request(worker, provider, path, token)) {
    report_failure(model, worker);
    return;
  }
  // close_after is false here, so a background job started from this call never turns into PLAY by
  // itself.
  int32_t result = qel_prepare_run(worker, provider, path, false);
  if (result == 3) {
    report_failure(model, worker);
  } else if (result == 1) {
    model->mods_status[0] = 0;
  }
}
