// PLAY: the mods commit for the chosen ROM, synchronously or on one worker thread while the frame
// loop shows "Preparing game", and the close-time check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct LauncherModel;
struct ModsProvider;

struct PrepareWorker {
  std::thread thread;
  std::atomic<bool> done{false};  // the worker's last store (release); polled with acquire
  uint8_t running = 0;
  uint8_t start_pending = 0;
  uint8_t succeeded = 0;
  int32_t (*operation)(void* context, const char* path) = nullptr;
  const char* (*error_text_operation)(void* context) = nullptr;
  void* context = nullptr;
  std::string path;
  char error_text[1024] = {};
  // The preparation asked of a provider.
  const ModsProvider* prepare_provider = nullptr;
  std::string prepare_path;
  void* prepare_token = nullptr;
  uint8_t queued = 0;
  uint8_t close_after = 0;
  uint8_t prepare_failed = 0;
  char prepare_error[1024] = {};
  uint8_t close_requested = 0;

  PrepareWorker() = default;
  PrepareWorker(const PrepareWorker&) = delete;
  PrepareWorker& operator=(const PrepareWorker&) = delete;
  ~PrepareWorker();
};

void qel_commit_play(LauncherModel* model);
bool qel_close_allowed(LauncherModel* model);
bool qel_mod_job_begin(PrepareWorker* worker, int32_t (*operation)(void*, const char*),
                       const char* (*error_text_operation)(void*), void* context, const char* path);
bool qel_prepare_request(PrepareWorker* worker, const ModsProvider* provider, const char* content_path, void* token);
bool qel_prepare_token(PrepareWorker* worker, const ModsProvider* provider, void** token_out);
// 1 already prepared, 2 a job was queued, 3 failure.
int32_t qel_prepare_run(PrepareWorker* worker, const ModsProvider* provider, const char* content_path,
                        bool close_after);
void qel_prepare_worker_start(PrepareWorker* worker);
void qel_prepare_worker_main(PrepareWorker* worker);
