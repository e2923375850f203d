// Background jobs: preparing sources, rebuilding, installing the build toolchain, the FMV runs and
// compiling a BIOS each take minutes, so they run one at a time on a thread of their own while the
// window keeps drawing. The thread writes only the one job record; the UI thread's per-frame poll
// takes the finished result and applies it to the model.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/launcher_records.h"

struct LauncherModel;

enum LauncherJobKind : int32_t {
  kLauncherJobPrepare = 0,
  kLauncherJobRebuild = 1,
  kLauncherJobToolchain = 2,
  kLauncherJobFmvOptimize = 3,
  kLauncherJobFmvTiming = 4,
  kLauncherJobBiosPrepare = 5,
};

// The callbacks a job may call, copied from its model when it starts, so the thread never reads a
// model that a closing window may already have dropped.
struct LauncherJobCallbacks {
  int32_t (*prepare)(const char* input, char* output, size_t output_size, char* error, size_t error_size);
  LauncherJobStep generate;
  LauncherJobStep rebuild;
  LauncherJobStep fmv_optimize;
  LauncherJobStep fmv_timing;
  int32_t (*toolchain_ensure)(int32_t mode, const char* offline_zip, char* error, size_t error_size,
                              LauncherJobProgress progress, void* job);
  int32_t (*bios_prepare)(const char* bios_path, char* error, size_t error_size, LauncherJobProgress progress,
                          void* job);
};

// The one process-wide job record. The thread writes succeeded, output and error, then publishes
// done with release ordering; the poll reads done with acquire ordering before anything else.
// The progress fields are shared under the job lock.
struct LauncherJob {
  LauncherModel* owner;
  char input[512];
  char output[512];
  char error[256];
  char progress_message[256];
  char offline_zip[512];
  float progress;  // -1: no fraction
  int32_t kind;    // LauncherJobKind
  int32_t toolchain_mode;  // 0 offline zip, 1 download, 2 download an update
  int32_t succeeded;
  std::atomic<int32_t> done;
  int32_t progress_updated;
  LauncherJobCallbacks callbacks;
};

// Fills the model's preparation seam (g_launcher_start_prepare_job) with the real job start.
void launcher_jobs_install(void);

void launcher_jobs_start_prepare(LauncherModel* model);
void launcher_start_disc_prepare_job(LauncherModel* model, const char* path);
void launcher_start_rebuild_job(LauncherModel* model);
void launcher_start_fmv_optimize_job(LauncherModel* model);
void launcher_start_fmv_timing_job(LauncherModel* model);
void launcher_start_toolchain_job(LauncherModel* model);
void launcher_toolchain_keep_current(LauncherModel* model);
bool launcher_toolchain_step_ready(const LauncherModel* model);
bool launcher_prepare_available(const LauncherModel* model);
// Why "Generate" cannot start for a BIOS that needs preparing; null when it can (or it is not that case).
const char* launcher_generate_block_reason(const LauncherModel* model);
void launcher_generate_start(LauncherModel* model);

bool launcher_job_thread_start(LauncherModel* model);
void launcher_job_thread(LauncherJob* job);
void launcher_job_progress(void* job, float fraction, const char* message);
// Per frame on the UI thread while a job runs: progress, and the finished job's result.
void launcher_job_poll(LauncherModel* model);

// The record itself (tests read it).
LauncherJob* launcher_job_record(void);
