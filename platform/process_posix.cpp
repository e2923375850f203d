#include "platform/process.h"

#include <errno.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char** environ;

bool platform_spawn_process(const char* path, const char* const* argv, int64_t* pid_out, char* error,
                            size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (!path || !*path || !argv || !argv[0]) {
    if (error && error_size) std::snprintf(error, error_size, "invalid arguments");
    return false;
  }
  posix_spawn_file_actions_t actions;
  int err = posix_spawn_file_actions_init(&actions);
  if (err == 0) {
    // The child gets the standard streams and nothing else the host happens to hold open.
    err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (err == 0) {
      pid_t pid = 0;
      err = posix_spawn(&pid, path, &actions, nullptr, const_cast<char* const*>(argv), environ);
      if (err == 0 && pid_out) *pid_out = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (err != 0) {
    if (error && error_size) std::snprintf(error, error_size, "%s", std::strerror(err));
    return false;
  }
  return true;
}

int platform_wait_process(int64_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid((pid_t)pid, &status, 0) >= 0) break;
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double platform_process_cpu_seconds(void) {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_stime.tv_sec +
         ((double)usage.ru_utime.tv_usec + (double)usage.ru_stime.tv_usec) / 1e6;
}

void platform_sleep_ms(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  struct timespec request = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  struct timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

int64_t platform_process_id(void) { return (int64_t)getpid(); }

bool platform_make_directory(const char* path) {
  if (!path || !*path) return false;
  if (mkdir(path, 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
