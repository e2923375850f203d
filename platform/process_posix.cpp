#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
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

namespace {

void set_error(char* error, size_t error_size, const char* text) {
  if (error && error_size) std::snprintf(error, error_size, "%s", text);
}

void close_pair(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
  fds[0] = fds[1] = -1;
}

}  // namespace

bool platform_spawn_process(const char* path, const char* const* argv, int64_t* pid_out, char* error,
                            size_t error_size) {
  return platform_spawn_process_with(path, argv, nullptr, pid_out, nullptr, error, error_size);
}

bool platform_spawn_process_with(const char* path, const char* const* argv, const PlatformSpawnOptions* options,
                                 int64_t* pid_out, int* stdout_fd, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  if (stdout_fd) *stdout_fd = -1;
  PlatformSpawnOptions none = {};
  const PlatformSpawnOptions& opt = options ? *options : none;
  if (!path || !*path || !argv || !argv[0] || (opt.stdout_pipe && !stdout_fd)) {
    set_error(error, error_size, "invalid arguments");
    return false;
  }
  // Both ends are close-on-exec here: only the copy made onto fd 0 or 1 reaches the child.
  int out_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  if ((opt.stdout_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) || (opt.stdin_until_exit && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    set_error(error, error_size, std::strerror(errno));
    close_pair(out_pipe);
    close_pair(in_pipe);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int err = posix_spawn_file_actions_init(&actions);
  if (err == 0) {
    err = posix_spawnattr_init(&attributes);
    if (err == 0) {
      if (opt.working_dir && *opt.working_dir) err = posix_spawn_file_actions_addchdir_np(&actions, opt.working_dir);
      if (err == 0 && opt.stdout_pipe) err = posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
      if (err == 0 && opt.stdin_until_exit) err = posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
      // The child gets the standard streams and nothing else the host happens to hold open.
      if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
      if (err == 0 && opt.detached) err = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
      if (err == 0) {
        char* const* envp = opt.environment ? const_cast<char* const*>(opt.environment) : environ;
        pid_t pid = 0;
        err = posix_spawn(&pid, path, &actions, &attributes, const_cast<char* const*>(argv), envp);
        if (err == 0 && pid_out) *pid_out = pid;
      }
      posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  out_pipe[1] = -1;
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  in_pipe[0] = -1;
  if (err != 0) {
    set_error(error, error_size, std::strerror(err));
    close_pair(out_pipe);
    close_pair(in_pipe);
    return false;
  }
  if (opt.stdout_pipe) *stdout_fd = out_pipe[0];
  // in_pipe[1] stays open on purpose until this process ends (close-on-exec keeps it from others).
  return true;
}

long platform_read_pipe(int fd, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) return (long)n;
    if (errno != EINTR) return -1;
  }
}

void platform_close_pipe(int fd) {
  if (fd >= 0) close(fd);
}

bool platform_find_in_path(const char* name, const char* path_list, char* out, size_t out_size) {
  if (!name || !*name || !out || out_size == 0) return false;
  out[0] = '\0';
  auto usable = [](const char* candidate) {
    struct stat st;
    return stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0;
  };
  if (std::strchr(name, '/')) {
    if (!usable(name) || std::strlen(name) >= out_size) return false;
    std::snprintf(out, out_size, "%s", name);
    return true;
  }
  const char* at = path_list ? path_list : "";
  for (;;) {
    const char* end = std::strchr(at, ':');
    size_t length = end ? (size_t)(end - at) : std::strlen(at);
    char candidate[4096];
    int n = length ? std::snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, at, name)
                   : std::snprintf(candidate, sizeof candidate, "./%s", name);
    if (n > 0 && (size_t)n < sizeof candidate && usable(candidate) && (size_t)n < out_size) {
      std::memcpy(out, candidate, (size_t)n + 1);
      return true;
    }
    if (!end) return false;
    at = end + 1;
  }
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

bool platform_use_utf8_character_type(void) {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return true;
  // Only the character type: numbers keep the "C" decimal point everywhere.
  return setlocale(LC_CTYPE, "C.UTF-8") || setlocale(LC_CTYPE, "C.utf8") || setlocale(LC_CTYPE, "en_US.UTF-8");
}
